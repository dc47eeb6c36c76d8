/*
 * Checks the BMP reader and writer with hand-built files decoded to exact RGBA bytes, damaged
 * files that must be refused, a written file whose header is compared byte by byte, and files
 * exchanged with Python's PIL in both directions. The hand-built files come from one builder that
 * fills in the headers, so a case lists just its own fields, palette and rows. The exchange tests
 * work because C++ and Python compute the same pixel pattern, so a formula or size changed on one
 * side must change on the other.
 */
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Resources/CMemoryStream.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Resources/Images/ImageBMP.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"
#include "ImageCodecTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing::ImageCodec;

namespace
{
    // A refused file comes back as an empty reference, so the tests check the result for truth
    // before they touch the image.
    CRefPtr<C2DImage> loadBmp(CStream& stream)
    {
        return CRefPtr<C2DImage>::adopt(loadImageBMP(CNameTag("test"), nullptr, stream));
    }

    // Stores v lowest byte first, so 78 becomes 4E 00 00 00. Nothing checks the range: at + 3 must
    // lie inside b.
    void put32(Bytes& b, size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
        {
            b[at + i] = static_cast<uint8_t>(v >> (8 * i));
        }
    }

    // A bitmap of the given header fields, palette and already padded rows.
    Bytes bitmap(uint32_t infoSize, int32_t width, int32_t height, uint16_t bits, uint32_t compression,
                 uint32_t coloursUsed, const Bytes& palette, const Bytes& rows)
    {
        // The file header takes 14 bytes and the information header follows. The last field set
        // below ends at byte 50, so infoSize must be at least 36. Bytes not set here stay zero,
        // including the whole tail of a 124-byte header.
        Bytes b(14 + infoSize, 0);
        b[0] = 'B';
        b[1] = 'M';
        put32(b, 2, static_cast<uint32_t>(b.size() + palette.size() + rows.size()));
        // The offset of the first row, counted from the start of the file. With a 40-byte header
        // and two palette entries of 4 bytes it is 14 + 40 + 8 = 62.
        put32(b, 10, static_cast<uint32_t>(14 + infoSize + palette.size()));
        put32(b, 14, infoSize);
        // The cast keeps the bits of a negative number: -2 is stored as FE FF FF FF. That is how
        // top-down heights and the invalid negative sizes get into a file.
        put32(b, 18, static_cast<uint32_t>(width));
        put32(b, 22, static_cast<uint32_t>(height));
        b[26] = 1;
        // Just the low byte is written, which is enough for depths up to 32; byte 29 stays zero.
        b[28] = static_cast<uint8_t>(bits);
        put32(b, 30, compression);
        put32(b, 46, coloursUsed);
        b.insert(b.end(), palette.begin(), palette.end());
        b.insert(b.end(), rows.begin(), rows.end());
        return b;
    }

} // namespace

TEST(ImageBmpTest, ReadsEachDepthWithPaddedRows)
{
    // Each palette entry is blue, green, red and an unused byte. The first one therefore decodes
    // to 30, 20, 10, and its zero fourth byte must not turn into alpha: 255 is expected.
    const Bytes twoColours = {10, 20, 30, 0, 40, 50, 60, 0};
    Bytes sixteen;
    for (uint8_t i = 0; i < 16; ++i)
    {
        // Each channel has its own offset, so a swapped channel or a wrong index shows up. Entry
        // 15 is 15, 115, 215 in the file and 215, 115, 15 once decoded.
        sixteen.insert(sixteen.end(), {i, static_cast<uint8_t>(i + 100), static_cast<uint8_t>(i + 200), 0});
    }
    struct SCase
    {
        const char* what;
        Bytes file;
        Bytes expected;
    };
    // Rows are padded to a multiple of 4 bytes, and the padding often holds values such as 0xEE
    // that would show if they were read as pixels. In the 16-bit case the third pixel is 0x4210,
    // which holds 16 in each 5-bit channel; widening gives 16 * 8 + 16 / 4 = 132.
    const SCase cases[] = {
        // 9 pixels of 1 bit: rows of 4 bytes; the last pixel is the top bit of the second byte.
        {"1-bit 9 wide", bitmap(40, 9, 1, 1, 0, 0, twoColours, {0xAA, 0x80, 0xEE, 0xEE}),
         {60, 50, 40, 255, 30, 20, 10, 255, 60, 50, 40, 255, 30, 20, 10, 255, 60, 50, 40, 255,
          30, 20, 10, 255, 60, 50, 40, 255, 30, 20, 10, 255, 60, 50, 40, 255}},
        // Colours used 0 at 4 bits: a 16-entry palette; high nibble first.
        {"4-bit, 16 entries", bitmap(40, 3, 1, 4, 0, 0, sixteen, {0xF1, 0x20, 0, 0}),
         {215, 115, 15, 255, 201, 101, 1, 255, 202, 102, 2, 255}},
        // 8-bit 5 wide: rows of 8 bytes; index 3 lies past the 2 entries read and gives opaque black.
        {"8-bit 5 wide", bitmap(40, 5, 1, 8, 0, 2, twoColours, {0, 1, 1, 0, 3, 9, 9, 9}),
         {30, 20, 10, 255, 60, 50, 40, 255, 60, 50, 40, 255, 30, 20, 10, 255, 0, 0, 0, 255}},
        // 16-bit 3 wide: rows of 8 bytes; 5-bit channels widened.
        {"16-bit 3 wide", bitmap(40, 3, 1, 16, 0, 0, {}, {0x00, 0x7C, 0xE0, 0x03, 0x10, 0x42, 0xEE, 0xEE}),
         {255, 0, 0, 255, 0, 255, 0, 255, 132, 132, 132, 255}},
        // 24-bit 3 wide: rows of 12 bytes; height 2 is bottom-up, so the rows swap.
        {"24-bit bottom-up", bitmap(40, 3, 2, 24, 0, 0, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0,
                                                             11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0}),
         {13, 12, 11, 255, 16, 15, 14, 255, 19, 18, 17, 255, 3, 2, 1, 255, 6, 5, 4, 255, 9, 8, 7, 255}},
        {"24-bit top-down", bitmap(40, 1, -2, 24, 0, 0, {}, {1, 2, 3, 0, 4, 5, 6, 0}),
         {3, 2, 1, 255, 6, 5, 4, 255}},
        // A 124-byte header with compression 3: masks are not read, the bytes are blue, green, red, alpha.
        {"32-bit, 124-byte header", bitmap(124, 2, 1, 32, 3, 0, {}, {1, 2, 3, 4, 5, 6, 7, 8}),
         {3, 2, 1, 4, 7, 6, 5, 8}},
    };
    for (const SCase& c : cases)
    {
        CRefPtr<CMemoryStream> stream = streamOf(c.file);
        CRefPtr<C2DImage> image = loadBmp(*stream);
        ASSERT_TRUE(image) << c.what;
        // Whatever the depth of the file, the image has the same format of four bytes a pixel. The
        // comparison of the pixels below relies on that.
        EXPECT_EQ(image->getFormat(), 28u) << c.what;
        EXPECT_FLOAT_EQ(image->getGamma(), 2.4f) << c.what;
        EXPECT_EQ(pixelsOf(*image), c.expected) << c.what;
    }
}

TEST(ImageBmpTest, RefusedFilesLeaveTheStreamWhereItWas)
{
    struct SCase
    {
        const char* what;
        Bytes file;
    };
    // Sizes that matter here: a row of two 24-bit pixels takes 6 bytes, padded to 8, so "short
    // rows" holds 8 of the 16 bytes it needs. The huge case asks for 180000 * 60000 bytes, which
    // does not fit in 32 bits, while the large one asks for 400000000, which does. The most
    // negative height has no positive counterpart in int32_t.
    const SCase cases[] = {
        {"not a bitmap", {'B', 'X', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"short file header", {'B', 'M', 0}},
        {"run-length compression", bitmap(40, 1, 1, 8, 1, 0, {0, 0, 0, 0}, {0, 0, 0, 0})},
        {"zero width", bitmap(40, 0, 1, 24, 0, 0, {}, {0, 0, 0, 0})},
        {"zero height", bitmap(40, 1, 0, 24, 0, 0, {}, {0, 0, 0, 0})},
        {"negative width", bitmap(40, -1, 1, 24, 0, 0, {}, {0, 0, 0, 0})},
        {"most negative height", bitmap(40, 1, INT32_MIN, 24, 0, 0, {}, {0, 0, 0, 0})},
        {"2 bits", bitmap(40, 1, 1, 2, 0, 0, {}, {0, 0, 0, 0})},
        {"short rows", bitmap(40, 2, 2, 24, 0, 0, {}, {1, 2, 3, 4, 5, 6, 0, 0})},
        {"short information header", Bytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0}},
        {"huge size, tiny file", bitmap(40, 60000, 60000, 24, 0, 0, {}, {1, 2, 3, 0})},
        {"large size, tiny file", bitmap(40, 10000, -10000, 32, 0, 0, {}, {1, 2, 3, 4})},
    };
    for (const SCase& c : cases)
    {
        // Two bytes in front make the bitmap start at position 2. A reader that went back to 0 on
        // failure, instead of to where it began, would not pass.
        Bytes file = concat({0xAA, 0xBB}, c.file);
        CRefPtr<CMemoryStream> stream = streamOf(file);
        stream->setPosition(2);
        EXPECT_FALSE(loadBmp(*stream)) << c.what;
        EXPECT_EQ(stream->getPosition(), 2u) << c.what;
    }
}

TEST(ImageBmpTest, WrittenFileIsBottomUpWithItsRealSizeAndReadsBackUpright)
{
    const Bytes pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    // The finished file is 78 bytes, longer than the 64 given here.
    CRefPtr<CMemoryStream> out = CRefPtr<CMemoryStream>::adopt(new CMemoryStream(64));
    saveImageBMP(*out, 28, pixels.data(), 3, 2);
    const Bytes file = bytesOf(*out);
    // 14 + 40 header bytes, then 3 * 2 pixels of 4 bytes. Rows of 32-bit pixels need no padding.
    ASSERT_EQ(file.size(), 54u + 24u);
    // Built without rows, this header records a size of 54, so the real size of 78 has to be put
    // in afterwards.
    Bytes expectedHeader = bitmap(40, 3, 2, 32, 0, 0, {}, {});
    put32(expectedHeader, 2, 78);
    // The two resolution fields grow with the image: 3 * 24383 = 73149 across and 2 * 24383 =
    // 48766 down.
    put32(expectedHeader, 38, 3 * 24383);
    put32(expectedHeader, 42, 2 * 24383);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 54), expectedHeader);
    // The bottom row first, blue before red.
    EXPECT_EQ(Bytes(file.begin() + 54, file.begin() + 58), (Bytes{15, 14, 13, 16}));

    CRefPtr<CMemoryStream> in = streamOf(file);
    CRefPtr<C2DImage> image = loadBmp(*in);
    ASSERT_TRUE(image);
    // Every source byte differs, so a flipped row, swapped channel or lost alpha would break this
    // comparison.
    EXPECT_EQ(pixelsOf(*image), pixels);

    // A read-only stream gets nothing.
    CRefPtr<CMemoryStream> readOnly =
        CRefPtr<CMemoryStream>::adopt(new CMemoryStream(nullptr, 0, 0, false, TStreamAccess::Read));
    saveImageBMP(*readOnly, 28, pixels.data(), 3, 2);
    EXPECT_EQ(readOnly->getSize(), 0u);
}

TEST(ImageBmpTest, FilesOfAnOutsideWriterReadBackToTheSamePixels)
{
    TempFolder folder;
    // At 24 bits a row takes 39 bytes and is stored as 40, at 8 bits 13 become 16, and at 1 bit 2
    // become 4.
    const uint32_t w = 13; // odd width: padded rows at every depth
    const uint32_t h = 6;
    // The script repeats the width and height as literals, so they must change together with w and
    // h. It finds the folder from its own path in sys.argv[0].
    ASSERT_EQ(runPython(folder,
                        "w, h = 13, 6\n"
                        "folder = sys.argv[0].rsplit('/', 1)[0]\n"
                        "im = Image.new('RGBA', (w, h))\n"
                        "im.putdata([pattern(x, y) for y in range(h) for x in range(w)])\n"
                        "im.save(folder + '/rgba.bmp')\n"
                        "im.convert('RGB').save(folder + '/rgb.bmp')\n"
                        "p = Image.new('P', (w, h))\n"
                        "p.putpalette([c for i in range(256) for c in ((i * 3) & 255, (i * 7) & 255, (i * 11) & 255)])\n"
                        "p.putdata([(x * 5 + y * 3) % 256 for y in range(h) for x in range(w)])\n"
                        "p.save(folder + '/palette.bmp')\n"
                        "b = Image.new('1', (w, h))\n"
                        "b.putdata([255 * ((x + y) % 2) for y in range(h) for x in range(w)])\n"
                        "b.save(folder + '/mono.bmp')\n"),
              0)
        << "needs /usr/bin/python3 with PIL (Debian python3-pil)";

    enum class TKind { Rgba, Rgb, Palette, Mono };
    const std::pair<const char*, TKind> files[] = {
        {"rgba.bmp", TKind::Rgba}, {"rgb.bmp", TKind::Rgb}, {"palette.bmp", TKind::Palette}, {"mono.bmp", TKind::Mono}};
    for (const auto& [name, kind] : files)
    {
        CRefPtr<CMemoryStream> stream = streamOf(readFile(folder.file(name)));
        CRefPtr<C2DImage> image = loadBmp(*stream);
        ASSERT_TRUE(image) << name;
        // The loops below index the pixels with w and h, so a wrong size has to stop the test
        // before they run.
        ASSERT_EQ(image->getWidth(), w) << name;
        ASSERT_EQ(image->getHeight(), h) << name;
        int mismatches = 0;
        for (uint32_t y = 0; y < h; ++y)
        {
            for (uint32_t x = 0; x < w; ++x)
            {
                uint8_t e[4];
                patternPixel(x, y, e);
                if (kind == TKind::Rgb)
                {
                    // The conversion to RGB dropped the alpha, so the reader has to supply an
                    // opaque one.
                    e[3] = 255;
                }
                else if (kind == TKind::Palette)
                {
                    // The same index and palette formulas as in the script; the casts wrap as &
                    // 255 does there. Pixel 12, 5 has index 75 and so the colour 225, 13, 57.
                    const uint32_t i = (x * 5 + y * 3) % 256;
                    e[0] = static_cast<uint8_t>(i * 3);
                    e[1] = static_cast<uint8_t>(i * 7);
                    e[2] = static_cast<uint8_t>(i * 11);
                    e[3] = 255;
                }
                else if (kind == TKind::Mono)
                {
                    e[0] = e[1] = e[2] = static_cast<uint8_t>(255 * ((x + y) % 2));
                    e[3] = 255;
                }
                const uint8_t* got = image->getPixels() + (y * w + x) * 4;
                // The counter goes up on every mismatch, but only the first three are printed, so
                // a broken reader does not flood the log.
                if (std::memcmp(got, e, 4) != 0 && mismatches++ < 3)
                {
                    ADD_FAILURE() << name << " pixel " << x << "," << y << ": " << int(got[0]) << " " << int(got[1])
                                  << " " << int(got[2]) << " " << int(got[3]);
                }
            }
        }
        // Reports the full count, which the three printed pixels don't show.
        EXPECT_EQ(mismatches, 0) << name;
    }
}

TEST(ImageBmpTest, WrittenFilesReadInAnOutsideReaderUprightWithTheSamePixels)
{
    TempFolder folder;
    const uint32_t w = 11;
    const uint32_t h = 5;
    Bytes pixels;
    for (uint32_t y = 0; y < h; ++y)
    {
        for (uint32_t x = 0; x < w; ++x)
        {
            uint8_t p[4];
            patternPixel(x, y, p);
            // Rows are appended from the top without gaps, the layout the writer is given.
            pixels.insert(pixels.end(), p, p + 4);
        }
    }
    CRefPtr<CMemoryStream> stream = CRefPtr<CMemoryStream>::adopt(new CMemoryStream(64));
    saveImageBMP(*stream, 28, pixels.data(), w, h);
    const Bytes file = bytesOf(*stream);
    // The script opens this name in its own folder. It exits with 1 at the first wrong pixel,
    // which makes the expectation below fail.
    writeFile(folder.file("ours.bmp"), file);
    // The outside reader decides on colour and orientation; the alpha byte it may take as padding.
    EXPECT_EQ(runPython(folder,
                        "import os\n"
                        "folder = sys.argv[0].rsplit('/', 1)[0]\n"
                        "path = folder + '/ours.bmp'\n"
                        "im = Image.open(path)\n"
                        "assert im.size == (11, 5), im.size\n"
                        "rgb = im.convert('RGB')\n"
                        "for y in range(5):\n"
                        "    for x in range(11):\n"
                        "        e = pattern(x, y)[:3]\n"
                        "        g = rgb.getpixel((x, y))\n"
                        "        if g != e:\n"
                        "            print('pixel', x, y, g, 'expected', e)\n"
                        "            sys.exit(1)\n"),
              0);
}
