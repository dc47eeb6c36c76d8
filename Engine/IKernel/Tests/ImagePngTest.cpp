/*
 * Tests reading and writing of PNG and JPEG files, with outside programs as the judge: Python
 * makes or inspects the files and ImageMagick handles the JPEG side. Other tests feed in
 * truncated, altered or random bytes and expect a null image together with the right log text. For
 * one of them malloc is replaced in the whole test program; it records sizes only while
 * g_watchMalloc is set. The last test goes through streams in memory and needs no files.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Resources/Images/ImageFile.h"
#include "IKernel/Types/CString.h"

#include "ImageFileTestSupport.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <sstream>
#include <zlib.h>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

// The largest single malloc while a test watches, to show what a file made the PNG library ask for.
// glibc's own allocator stays underneath; sanitizer builds bring their own malloc and skip the check.
// Clang names its sanitizers through __has_feature only; GCC defines the macros.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ORVANE_SANITIZED_MALLOC 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(ORVANE_SANITIZED_MALLOC)
#define ORVANE_WATCH_MALLOC 0
#else
#define ORVANE_WATCH_MALLOC 1
#endif

namespace
{
    // Atomic because any thread may call malloc. Both are constant-initialised, so they are valid
    // even for allocations made before the dynamic initialisers run.
    std::atomic<bool> g_watchMalloc{false};
    std::atomic<size_t> g_largestMalloc{0};
}

#if ORVANE_WATCH_MALLOC
// glibc's own entry point. The replacement has to forward to it, since calling malloc by name
// would recurse without end.
extern "C" void* __libc_malloc(size_t size);
// Only malloc is replaced; memory still comes from glibc, so the ordinary free matches. Requests
// made through calloc or realloc are not recorded. The body must not allocate, or it would
// re-enter itself.
extern "C" void* malloc(size_t size)
{
    if (g_watchMalloc.load(std::memory_order_relaxed))
    {
        size_t seen = g_largestMalloc.load(std::memory_order_relaxed);
        // Raises the maximum without a lock. A failed exchange reloads seen, so the loop ends once
        // this size is stored or another thread has stored one at least as large.
        while (size > seen && !g_largestMalloc.compare_exchange_weak(seen, size))
        {
        }
    }
    return __libc_malloc(size);
}
#endif

namespace
{
    // The script ends up inside double quotes in a shell command, so it must use single quotes for
    // its strings and avoid $ and backticks. Error output is merged in, which puts a Python
    // traceback into the failure message.
    std::string python(const std::string& script, int* status)
    {
        return runCommand("/usr/bin/python3 -c \"" + script + "\" 2>&1", status);
    }

    // Makes files with Pillow in one run, each by its own statements with `path` naming it.
    void makeWithPillow(const CTempFolder& folder, const std::vector<std::pair<std::string, std::string>>& files)
    {
        std::string script = "from PIL import Image, PngImagePlugin";
        for (const auto& [file, make] : files)
        {
            // Each file begins on a new line with its path assigned first; the statements after it
            // share that line, so they must be simple ones joined by semicolons.
            script += "\npath = '" + (folder / file) + "'; " + make;
        }
        // A value other than 0 to begin with, so that a run that never reports a status counts as
        // failed.
        int status = -1;
        const std::string output = python(script, &status);
        EXPECT_EQ(status, 0) << output;
    }

    CRefPtr<CImage> readFile(const CTempFolder& folder, const std::string& file)
    {
        // The file name goes along as the name that log messages quote.
        return readImage(readBytesOf(folder / file), file.c_str());
    }
} // namespace

TEST(ImagePngTest, TransformsOfFilesMadeByPillow)
{
    CTempFolder folder;
    // rgb16.png is assembled chunk by chunk: length, type, data and a CRC over type and data, all
    // big-endian. Its single row begins with filter byte 0, then holds one black pixel and one
    // with three distinct samples, so swapped bytes or channels are visible.
    makeWithPillow(
        folder, {
                    {"rgb16.png",
                     "import struct, zlib; raw = b'\\x00' + struct.pack('>6H', 0, 0, 0, 0x1234, 0xABCD, 7); "
                     "chunk = lambda t, d: struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d)); "
                     "open(path, 'wb').write(b'\\x89PNG\\r\\n\\x1a\\n' + "
                     "chunk(b'IHDR', struct.pack('>IIBBBBB', 2, 1, 16, 2, 0, 0, 0)) + chunk(b'gAMA', struct.pack('>I', "
                     "45455)) + "
                     "chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))"},
                    {"grey1.png", "im = Image.new('1', (3, 1)); im.putpixel((1, 0), 1); im.save(path)"},
                    {"palette.png", "im = Image.new('P', (2, 1)); im.putpalette([10, 20, 30, 40, 50, 60]); "
                                    "im.putpixel((1, 0), 1); im.save(path, transparency=bytes([128, 255]))"},
                });

    // 16-bit RGB: format 11, little-endian samples, alpha 65535.
    CRefPtr<CImage> image = readFile(folder, "rgb16.png");
    ASSERT_NE(image.get(), nullptr);
    EXPECT_EQ(image->getFormat(), 11u);
    const uint16_t expected[4] = {0x1234, 0xABCD, 7, 65535};
    uint16_t pixel[4];
    // Skips the black first pixel: four 16-bit channels take 8 bytes.
    std::memcpy(pixel, image->getPixels() + 8, 8);
    EXPECT_EQ(std::vector<uint16_t>(pixel, pixel + 4), std::vector<uint16_t>(expected, expected + 4));
    // The gAMA chunk stores the exponent × 100000, so 45455 means 0.45455, and 1 / 0.45455 is 2.2.
    EXPECT_NEAR(image->getGamma(), 2.2f, 0.001f);

    // 1-bit grey: 8-bit RGBA, r = g = b.
    image = readFile(folder, "grey1.png");
    ASSERT_NE(image.get(), nullptr);
    EXPECT_EQ(image->getFormat(), 29u);
    EXPECT_FLOAT_EQ(image->getGamma(), 2.4f);
    EXPECT_EQ(std::vector<uint8_t>(image->getPixels(), image->getPixels() + 8),
              std::vector<uint8_t>({0, 0, 0, 255, 255, 255, 255, 255}));

    // Palette with transparency: the palette's alpha.
    image = readFile(folder, "palette.png");
    ASSERT_NE(image.get(), nullptr);
    EXPECT_EQ(std::vector<uint8_t>(image->getPixels(), image->getPixels() + 8),
              std::vector<uint8_t>({10, 20, 30, 128, 40, 50, 60, 255}));
}

TEST(ImagePngTest, WrittenFilesAreReadByPillow)
{
    CAliasScope aliases;
    CTempFolder folder;
    // Each expected line gives the colour type, the bit depth and the first pixel's samples.
    // Format 2 is saved with 16 bits, where 0.5 × 65535 = 32767.5 is stored as 32767. The single
    // channel of id 61 is spread over red, green and blue with full alpha.
    const struct
    {
        uint32_t format;
        const char* expected;
    } cases[] = {
        {28, "RGBA 8 (10, 20, 30, 40)"}, {2, "RGBA 16 (65535, 0, 32767, 65535)"}, {61, "RGBA 8 (10, 10, 10, 255)"}};
    std::string paths;
    for (const auto& entry : cases)
    {
        C2DImage image(CNameTag("written"), 3, 2, entry.format, nullptr, 1, 1);
        // Multiples of 1/255 are used for the byte formats so that 10, 20, 30 and 40 come back
        // without rounding doubts.
        const SVec4DF value{entry.format == 2 ? 1.0f : 10.0f / 255.0f, entry.format == 2 ? 0.0f : 20.0f / 255.0f,
                            entry.format == 2 ? 0.5f : 30.0f / 255.0f, entry.format == 2 ? 1.0f : 40.0f / 255.0f};
        for (size_t i = 0; i < 6; ++i)
        {
            CImage::writePixel(image.getPixels(), entry.format, i, value);
        }
        const std::string path = folder / ("w" + std::to_string(entry.format) + ".png");
        ASSERT_TRUE(saveImage(image, CString(path.c_str()), 0));
        paths += " '" + path + "'";
    }
    // Raw samples, most significant byte first for 16 bits: one line per file, in the cases' order.
    int status = -1;
    // Pillow only confirms that the file loads; the samples come from the inflated IDAT data,
    // which keeps all 16 bits. Offsets 24 and 25 are the bit depth and colour type in IHDR, and a
    // chunk spans its data plus 12 bytes. raw[0] is the row's filter byte. The first pixel of the
    // first row has no neighbours, so each PNG filter leaves it unchanged and no unfiltering is
    // needed.
    const std::string output =
        runCommand("/usr/bin/python3 -c \"import struct, sys, zlib\n"
                   "for path in sys.argv[1:]:\n"
                   "    d = open(path, 'rb').read(); bits = d[24]; idat = b''; i = 8\n"
                   "    while i < len(d):\n"
                   "        n = struct.unpack('>I', d[i:i+4])[0]; t = d[i+4:i+8]\n"
                   "        if t == b'IDAT': idat += d[i+8:i+8+n]\n"
                   "        i += 12 + n\n"
                   "    from PIL import Image; im = Image.open(path); im.load(); "
                   "raw = zlib.decompress(idat); step = 2 if bits == 16 else 1; "
                   "first = [int.from_bytes(raw[1 + k*step:1 + (k+1)*step], 'big') for k in range(4)]; "
                   "print('RGBA' if d[25] == 6 else d[25], bits, tuple(first))\"" +
                       paths + " 2>&1",
                   &status);
    EXPECT_EQ(status, 0) << output;
    std::istringstream lines(output);
    for (const auto& entry : cases)
    {
        std::string line;
        std::getline(lines, line);
        EXPECT_EQ(line, entry.expected) << entry.format << ": " << output;
    }
    std::string rest;
    // A further line would be a warning or an extra record, and either one fails the test.
    EXPECT_FALSE(std::getline(lines, rest)) << output;
}

TEST(ImagePngTest, JpegRoundTripThroughImageMagick)
{
    CAliasScope aliases;
    CTempFolder folder;
    C2DImage image(CNameTag("photo"), 16, 8, 28, nullptr, 1, 1);
    for (uint32_t i = 0; i < 16 * 8; ++i)
    {
        // One flat colour, so that lossy compression can shift it only slightly; the check below
        // allows 3 steps.
        const uint8_t pixel[4] = {200, 100, 50, 255};
        std::memcpy(image.getPixels() + i * 4, pixel, 4);
    }
    const std::string path = folder / "photo.jpg";
    ASSERT_TRUE(saveImage(image, CString(path.c_str()), 95));
    int status = -1;
    const std::string output = runCommand("identify -format '%m %w %h %[fx:int(255*p{3,3}.r+0.5)]' '" + path + "'",
                                          &status);
    EXPECT_EQ(status, 0);
    // The prefix is exactly 10 characters. Asserting it first keeps std::stoi from throwing on an
    // error message.
    ASSERT_EQ(output.substr(0, 10), "JPEG 16 8 ");
    EXPECT_NEAR(std::stoi(output.substr(10)), 200, 3);

    runCommand("convert -size 5x3 xc:gray40 -colorspace Gray '" + (folder / "grey.jpg") + "'", &status);
    ASSERT_EQ(status, 0);
    CRefPtr<CImage> grey = readImage(readBytesOf(folder / "grey.jpg"));
    ASSERT_NE(grey.get(), nullptr);
    EXPECT_EQ(grey->getFormat(), 29u);
    EXPECT_EQ(grey->getWidth(), 5u);
    // A JPEG comes back with gamma 1 though its format is the sRGB id 29, while the grey PNG above
    // gives 2.4 for the same format.
    EXPECT_FLOAT_EQ(grey->getGamma(), 1.0f);
    // Pixel 7 is column 2 of the second row in an image 5 wide, so the row stride is checked along
    // with the grey expansion.
    const uint8_t* pixel = grey->getPixels() + 4 * 7;
    EXPECT_EQ(pixel[0], pixel[1]);
    EXPECT_EQ(pixel[1], pixel[2]);
    EXPECT_EQ(pixel[3], 255);
}

TEST(ImagePngTest, BrokenFilesFailCleanly)
{
    CAliasScope aliases;
    CTempFolder folder;
    CLogCapture log;
    C2DImage image(CNameTag("cut"), 32, 32, 28, nullptr, 1, 1);
    for (uint32_t i = 0; i < image.getDataSize(); ++i)
    {
        image.getPixels()[i] = static_cast<uint8_t>(i * 13);
    }
    ASSERT_TRUE(saveImage(image, CString((folder / "cut.png").c_str()), 0));
    std::vector<unsigned char> bytes = readBytesOf(folder / "cut.png");
    bytes.resize(bytes.size() / 2);
    // Each case has its own name, so a message left in the log by an earlier case cannot satisfy a
    // later check.
    EXPECT_EQ(readImage(bytes, "cut").get(), nullptr);
    EXPECT_NE(log.read().find("Failed to load PNG 'cut'!\n"), std::string::npos);

    // A header declaring a huge image is refused by the limits, not allocated. The message is passed
    // as an argument, so a '%' in it prints as it is.
    std::vector<unsigned char> huge = readBytesOf(folder / "cut.png");
    // Byte 16 follows the 8-byte signature, the chunk length and the type: it is the top byte of
    // the width, which goes from 32 to 0x7F000020.
    huge[16] = 0x7F;
    EXPECT_EQ(readImage(huge, "huge").get(), nullptr);
    EXPECT_NE(log.read().find("Failed to load PNG 'huge'!\n"), std::string::npos);

    // Random bytes are declined by both readers without their own log lines.
    std::vector<unsigned char> noise(300);
    for (size_t i = 0; i < noise.size(); ++i)
    {
        // The first byte is 11, which begins neither a PNG nor a JPEG signature.
        noise[i] = static_cast<unsigned char>(i * 37 + 11);
    }
    EXPECT_EQ(readImage(noise, "noise").get(), nullptr);
    const std::string text = log.read();
    EXPECT_EQ(text.find("Failed to load PNG 'noise'"), std::string::npos);
    EXPECT_EQ(text.find("Failed to load JPEG 'noise'"), std::string::npos);

    // A JPEG cut after its header still gives an image (missing rows are what the decoder makes).
    ASSERT_TRUE(saveImage(image, CString((folder / "cut.jpg").c_str()), 80));
    std::vector<unsigned char> jpeg = readBytesOf(folder / "cut.jpg");
    jpeg.resize(jpeg.size() * 2 / 3);
    CRefPtr<CImage> partial = readImage(jpeg, "cutjpeg");
    // Unlike the cut PNG above, which yields null, a JPEG with missing data counts as readable.
    ASSERT_NE(partial.get(), nullptr);
    EXPECT_EQ(partial->getWidth(), 32u);
}

TEST(ImagePngTest, AHugeDeclaredChunkIsNotAllocated)
{
#if !ORVANE_WATCH_MALLOC
    GTEST_SKIP() << "malloc is the sanitizer's";
#endif
    CLogCapture log;
    // A 1 x 1 header, then a text chunk that declares 1.3 GB and holds a few bytes.
    auto chunk = [](const char* type, const std::string& data, uint32_t declared)
    {
        // The length field takes the declared value whatever the data holds; this is how the text
        // chunk can claim far more than it brings.
        std::string bytes = {char(declared >> 24), char(declared >> 16), char(declared >> 8), char(declared)};
        bytes += std::string(type, 4) + data;
        // The PNG checksum covers type and data but not the length, hence the offset of 4.
        const uint32_t crc =
            static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data() + 4),
                                        static_cast<uInt>(bytes.size() - 4)));
        return bytes + std::string{char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)};
    };
    // The explicit length of 13 is needed because the literal contains zero bytes, at which a
    // plain string constructor would stop. It describes a 1×1 image with 8 bits and colour type 6.
    const std::string header("\0\0\0\1\0\0\0\1\x08\x06\0\0\0", 13);
    const std::string file = std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header, 13) +
                             chunk("tEXt", std::string("Comment\0", 8) + std::string(60, 'x'), 1300000000u);
    const std::vector<unsigned char> bytes(file.begin(), file.end());
    // Reset before the watch starts and switched off right after the call, so the maximum reflects
    // the read and not the building of the input or the log check.
    g_largestMalloc = 0;
    g_watchMalloc = true;
    CRefPtr<CImage> image = readImage(bytes, "greedy");
    g_watchMalloc = false;
    EXPECT_EQ(image.get(), nullptr);
    // 16 MiB is far more than a 1×1 image needs and far below the declared 1.3 GB, so the limit
    // does not depend on the library's exact buffer sizes.
    EXPECT_LT(g_largestMalloc.load(), size_t(16) << 20) << "asked for " << g_largestMalloc.load() << " bytes";
    EXPECT_NE(log.read().find("Failed to load PNG 'greedy'!\n"), std::string::npos);
}

TEST(ImagePngTest, SavingIntoAReadWriteMemoryStreamWritesTheFile)
{
    C2DImage image(CNameTag("shot"), 5, 3, 28, nullptr, 1, 1);
    for (uint32_t i = 0; i < image.getDataSize(); ++i)
    {
        image.getPixels()[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    CRefPtr<CMemoryStream> stream = CRefPtr<CMemoryStream>::adopt(new CMemoryStream(16));
    ASSERT_EQ(stream->getAccess(), TStreamAccess::ReadWrite);
    serializeImage(image, *stream, static_cast<uint32_t>(TImageFileType::Png), 0);
    ASSERT_GT(stream->getSize(), 8u);
    // Writing leaves the position at the end; without going back the reader would find no data.
    stream->setPosition(0);
    // deserializeImage returns a raw pointer, and adopt takes over its reference so the image is
    // released with the CRefPtr.
    CRefPtr<CImage> read = CRefPtr<CImage>::adopt(deserializeImage(CNameTag("back"), nullptr, stream.get()));
    ASSERT_NE(read.get(), nullptr);
    ASSERT_EQ(read->getDataSize(), image.getDataSize());
    // PNG is lossless, so the varied pixels, alpha included, must return byte for byte.
    EXPECT_EQ(std::memcmp(read->getPixels(), image.getPixels(), image.getDataSize()), 0);

    // A stream that takes nothing: the save says so instead of passing for done.
    CLogCapture log;
    // One element because C++ has no zero-length arrays; the stream is given a size of 0.
    unsigned char none[1] = {};
    CRefPtr<CMemoryStream> full =
        CRefPtr<CMemoryStream>::adopt(new CMemoryStream(none, 0, 0, false, TStreamAccess::Read));
    EXPECT_THROW(serializeImage(image, *full, static_cast<uint32_t>(TImageFileType::Png), 0),
                 CInvalidOperationException);
}
