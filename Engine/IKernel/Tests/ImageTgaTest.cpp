/*
 * Tests the reading and writing of TGA images in memory streams. Input files are put together byte
 * by byte from an 18-byte header and pixel data, loaded, and compared with upright RGBA pixels;
 * the writer's output is checked by its packets and then loaded again. Colours lie in the file as
 * blue, green, red and alpha, and rows run from the bottom up unless the descriptor has 0x20. A
 * file that is refused gives no image and leaves the stream position as it was. The last two tests
 * exchange files with Python's PIL through a temporary folder.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Resources/CMemoryStream.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Resources/Images/ImageTGA.h"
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
    // A refused file comes back as an empty pointer, so callers test the result before they use
    // it.
    CRefPtr<C2DImage> loadTga(CStream& stream)
    {
        return CRefPtr<C2DImage>::adopt(loadImageTGA(CNameTag("test"), nullptr, stream));
    }

    // Builds the header with two-byte numbers low byte first: a width of 300 becomes 0x2C, 0x01.
    // The first byte, the length of the id, stays 0 and is patched by the one test that needs it.
    // Nothing is checked, so a test can ask for a header that contradicts itself.
    Bytes header(uint8_t colorMapType, uint8_t type, uint16_t mapLength, uint8_t entrySize, uint16_t width,
                 uint16_t height, uint8_t depth, uint8_t descriptor)
    {
        return {0,
                colorMapType,
                type,
                0,
                0,
                static_cast<uint8_t>(mapLength),
                static_cast<uint8_t>(mapLength >> 8),
                entrySize,
                0,
                0,
                0,
                0,
                static_cast<uint8_t>(width),
                static_cast<uint8_t>(width >> 8),
                static_cast<uint8_t>(height),
                static_cast<uint8_t>(height >> 8),
                depth,
                descriptor};
    }

} // namespace

TEST(ImageTgaTest, RowPacketsFollowRunsAndRawStretches)
{
    struct SCase
    {
        std::vector<uint32_t> row; // pixel values (distinct numbers stand for distinct colours)
        Bytes headers;             // packet header bytes in order
    };
    std::vector<uint32_t> distinct(300);
    for (uint32_t i = 0; i < 300; ++i)
    {
        distinct[i] = i;
    }
    // A header is the pixel count less one, with 0x80 added for a run. 300 distinct pixels split
    // into raw packets of 128, 128 and 44, hence 127, 127 and 43; 130 equal ones become runs of
    // 128 and 2, hence 0xFF and 0x81. Two equal neighbours are enough for a run, and a lone pixel
    // is raw.
    const SCase cases[] = {
        {{1, 2, 2, 3}, {0x00, 0x81, 0x00}},
        {distinct, {127, 127, 43}},
        {{5, 5, 5}, {0x82}},
        {{1, 2, 3, 3, 3, 4, 5}, {0x01, 0x82, 0x01}},
        {std::vector<uint32_t>(130, 9), {0xFF, 0x81}},
        {{7}, {0x00}},
    };
    for (const SCase& c : cases)
    {
        Bytes pixels;
        for (uint32_t v : c.row)
        {
            // The number is spread over red and green because 300 distinct values do not fit into
            // one byte: 256 becomes 0, 1. Blue and alpha are fixed but differ, so that mixing them
            // up shows.
            const uint8_t rgba[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), 0x40, 0x80};
            pixels.insert(pixels.end(), rgba, rgba + 4);
        }
        CRefPtr<CMemoryStream> out = CRefPtr<CMemoryStream>::adopt(new CMemoryStream(64));
        encodeTGARLERow(*out, pixels.data(), 4, static_cast<uint32_t>(c.row.size()));
        const Bytes written = bytesOf(*out);

        // Walk the packets: headers as expected, pixels back in order with red and blue exchanged.
        Bytes headers;
        Bytes decoded;
        for (size_t at = 0; at < written.size();)
        {
            const uint8_t h = written[at++];
            headers.push_back(h);
            const uint32_t n = (h & 0x7F) + 1;
            for (uint32_t i = 0; i < n; ++i)
            {
                // A run stores its pixel once, so the offset stays at 0 for each repeat, while a
                // raw packet moves on four bytes per pixel. The step after the loop follows the
                // same rule; otherwise pixel bytes would be read as headers.
                const uint8_t* p = &written[at + ((h & 0x80) ? 0 : i * 4)];
                const uint8_t rgba[4] = {p[2], p[1], p[0], p[3]};
                decoded.insert(decoded.end(), rgba, rgba + 4);
            }
            at += (h & 0x80) ? 4 : n * 4;
        }
        // Both checks are needed: a different split into packets could still decode to the right
        // pixels.
        EXPECT_EQ(headers, c.headers) << "row of " << c.row.size();
        EXPECT_EQ(decoded, pixels) << "row of " << c.row.size();
    }
}

TEST(ImageTgaTest, WrittenFileHasBottomUpRowsFooterAndReadsBackUpright)
{
    // 2 × 2 of one colour: one run per row, since packets never cross rows.
    const Bytes same(16, 0x11);
    CRefPtr<CMemoryStream> out = CRefPtr<CMemoryStream>::adopt(new CMemoryStream(64));
    saveImageTGA(CNameTag("same"), *out, 28, same.data(), 2, 2);
    Bytes file = bytesOf(*out);
    // 18 bytes of header, two rows of one packet byte and one four-byte pixel, a 495-byte
    // extension area and a 26-byte footer. The offsets below follow from this: the second row
    // begins at 18 + 5 = 23 and the extension area at 18 + 10 = 28.
    ASSERT_EQ(file.size(), 18u + 10u + 495u + 26u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 18), header(0, 10, 0, 0, 2, 2, 32, 0x08));
    EXPECT_EQ(file[18], 0x81);
    EXPECT_EQ(file[23], 0x81);
    const uint8_t* extension = &file[28];
    // The area opens with its own length, low byte first. The texts sit at fixed offsets and must
    // each end in a zero for these comparisons.
    EXPECT_EQ(extension[0] | (extension[1] << 8), 495);
    EXPECT_STREQ(reinterpret_cast<const char*>(extension + 2), "Orvane Engine");
    EXPECT_STREQ(reinterpret_cast<const char*>(extension + 43), "Who knows? Only time.");
    EXPECT_STREQ(reinterpret_cast<const char*>(extension + 426), "Orvane Engine");
    EXPECT_EQ(extension[467], 100);
    EXPECT_EQ(extension[469], 0x20);
    EXPECT_EQ(extension[494], 3);
    const uint8_t* footer = &file[file.size() - 26];
    // The footer points back to the extension area, so this number depends on how many bytes the
    // pixel data took.
    EXPECT_EQ(footer[0] | (footer[1] << 8), 28);
    // The 16 characters are compared without an ending zero, because a full stop, 0x2E, comes next
    // and the zero only after it.
    EXPECT_EQ(std::memcmp(footer + 8, "TRUEVISION-XFILE", 16), 0);
    EXPECT_EQ(footer[24], 0x2E);
    EXPECT_EQ(footer[25], 0);

    // Distinct rows: the bottom row is written first and the reader puts it back at the bottom.
    Bytes rows;
    for (uint32_t y = 0; y < 3; ++y)
    {
        for (uint32_t x = 0; x < 4; ++x)
        {
            uint8_t p[4];
            patternPixel(x, y, p);
            rows.insert(rows.end(), p, p + 4);
        }
    }
    out = CRefPtr<CMemoryStream>::adopt(new CMemoryStream(64));
    saveImageTGA(CNameTag("rows"), *out, 28, rows.data(), 4, 3);
    file = bytesOf(*out);
    uint8_t bottomLeft[4];
    patternPixel(0, 2, bottomLeft);
    EXPECT_EQ(file[18], 3); // raw packet of four pixels
    // Byte 19 is the blue of the first pixel and byte 21 its red, while patternPixel fills in red
    // first.
    EXPECT_EQ(file[19], bottomLeft[2]);
    EXPECT_EQ(file[21], bottomLeft[0]);

    CRefPtr<CMemoryStream> in = streamOf(file);
    CRefPtr<C2DImage> image = loadTga(*in);
    ASSERT_TRUE(image);
    // The reader returns format 29 although the writer was given 28; the pixel bytes still match
    // one to one.
    EXPECT_EQ(image->getFormat(), 29u);
    EXPECT_FLOAT_EQ(image->getGamma(), 2.4f);
    EXPECT_EQ(pixelsOf(*image), rows);
}

TEST(ImageTgaTest, ReadsEachKindAndDepth)
{
    struct SCase
    {
        const char* what;
        Bytes file;
        uint16_t width;
        uint16_t height;
        Bytes expected;
    };
    // In the first case 0x10, 0x42 is 0x4210, which is 16 in each 5-bit channel and widens to 16 ×
    // 8 + 16 / 4 = 132. In the first colour mapped case the file lists the bottom row, 1 and 5,
    // first, so the expected top row is entries 0 and 1. The 16-bit palette entry 0x7C00 has only
    // its red bits set. In the last case one raw packet fills two rows of one pixel, so the reader
    // has to accept packets that cross rows, though the writer makes none.
    const SCase cases[] = {
        // 16-bit: 5-bit channels widened to 8 bits, bit 15 ignored; bottom-up, so rows swap.
        {"16-bit true colour",
         concat(header(0, 2, 0, 0, 1, 2, 16, 0), {0xFF, 0xFF, 0x10, 0x42}),
         1, 2,
         {132, 132, 132, 255, 255, 255, 255, 255}},
        {"24-bit true colour top-down",
         concat(header(0, 2, 0, 0, 2, 1, 24, 0x20), {1, 2, 3, 4, 5, 6}),
         2, 1,
         {3, 2, 1, 255, 6, 5, 4, 255}},
        {"32-bit true colour bottom-up",
         concat(header(0, 2, 0, 0, 1, 2, 32, 0), {1, 2, 3, 4, 5, 6, 7, 8}),
         1, 2,
         {7, 6, 5, 8, 3, 2, 1, 4}},
        {"RLE 24-bit",
         concat(header(0, 10, 0, 0, 3, 1, 24, 0x20), {0x81, 1, 2, 3, 0x00, 9, 8, 7}),
         3, 1,
         {3, 2, 1, 255, 3, 2, 1, 255, 7, 8, 9, 255}},
        // Palette of 24-bit entries; index 5 is past the palette and reads as opaque black.
        {"colour mapped bottom-up",
         concat(header(1, 1, 2, 24, 2, 2, 8, 0), {10, 20, 30, 40, 50, 60, 1, 5, 0, 1}),
         2, 2,
         {30, 20, 10, 255, 60, 50, 40, 255, 60, 50, 40, 255, 0, 0, 0, 255}},
        {"colour mapped RLE 16-bit palette",
         concat(header(1, 9, 1, 16, 2, 1, 8, 0x20), {0x00, 0x7C, 0x81, 0}),
         2, 1,
         {255, 0, 0, 255, 255, 0, 0, 255}},
        // A 16-bit grey value of 1000 is clamped to 255.
        {"grey 16-bit",
         concat(header(0, 3, 0, 0, 2, 1, 16, 0x20), {0xE8, 0x03, 7, 0}),
         2, 1,
         {255, 255, 255, 255, 7, 7, 7, 255}},
        {"grey RLE 8-bit bottom-up",
         concat(header(0, 11, 0, 0, 1, 2, 8, 0), {0x01, 9, 200}),
         1, 2,
         {200, 200, 200, 255, 9, 9, 9, 255}},
    };
    for (const SCase& c : cases)
    {
        CRefPtr<CMemoryStream> stream = streamOf(c.file);
        CRefPtr<C2DImage> image = loadTga(*stream);
        // Stops the test on an empty pointer, which the lines after it would follow.
        ASSERT_TRUE(image) << c.what;
        EXPECT_EQ(image->getWidth(), c.width) << c.what;
        EXPECT_EQ(image->getHeight(), c.height) << c.what;
        EXPECT_EQ(image->getFormat(), 29u) << c.what;
        EXPECT_EQ(pixelsOf(*image), c.expected) << c.what;
    }
}

TEST(ImageTgaTest, IdBytesAreSkipped)
{
    Bytes file = header(0, 2, 0, 0, 1, 1, 24, 0);
    // The id lies between header and pixels. If its length were ignored, 'a', 'b', 'c' would be
    // read as the pixel.
    file[0] = 3;
    file = concat(file, {'a', 'b', 'c', 1, 2, 3});
    CRefPtr<CMemoryStream> stream = streamOf(file);
    CRefPtr<C2DImage> image = loadTga(*stream);
    ASSERT_TRUE(image);
    EXPECT_EQ(pixelsOf(*image), (Bytes{3, 2, 1, 255}));
}

TEST(ImageTgaTest, RefusedFilesLeaveTheStreamWhereItWas)
{
    struct SCase
    {
        const char* what;
        Bytes file;
    };
    // 2 × 2 pixels at 24 bits need 12 bytes and get 6. The RLE data that ends early has a run of
    // two and then a raw packet that promises 6 bytes but has one. 65535 × 65535 × 3 is
    // 12,884,508,675 bytes, more than 32 bits can hold, whereas 16000 × 16000 × 3 = 768,000,000
    // does fit, so the two plain sizes try the check on both sides of that limit.
    const SCase cases[] = {
        {"unknown image type", concat(header(0, 4, 0, 0, 1, 1, 24, 0), {1, 2, 3})},
        {"zero width", concat(header(0, 2, 0, 0, 0, 1, 24, 0), {1, 2, 3})},
        {"true colour with a colour map", concat(header(1, 10, 0, 24, 1, 1, 24, 0), {0x80, 1, 2, 3})},
        {"colour mapped without a colour map", concat(header(0, 1, 0, 24, 1, 1, 8, 0), {0})},
        {"unsupported palette entry size", concat(header(1, 1, 1, 8, 1, 1, 8, 0), {0, 0})},
        {"unsupported true colour depth", concat(header(0, 2, 0, 0, 1, 1, 8, 0), {0})},
        {"short plain pixels", concat(header(0, 2, 0, 0, 2, 2, 24, 0), {1, 2, 3, 4, 5, 6})},
        {"short palette", concat(header(1, 1, 4, 24, 1, 1, 8, 0), {1, 2, 3})},
        {"RLE data that ends early", concat(header(0, 10, 0, 0, 4, 1, 24, 0), {0x81, 1, 2, 3, 0x01, 4})},
        // The header asks for 65535 × 65535 pixels: refused from the header alone.
        {"huge header, tiny file", concat(header(0, 2, 0, 0, 0xFFFF, 0xFFFF, 24, 0), {1, 2, 3})},
        {"large header, tiny file", concat(header(0, 2, 0, 0, 16000, 16000, 24, 0), {1, 2, 3})},
        {"huge RLE header, tiny file", concat(header(0, 10, 0, 0, 0xFFFF, 0xFFFF, 32, 0), {0xFF, 1, 2, 3, 4})},
        {"short header", {0, 0, 2, 0}},
    };
    for (const SCase& c : cases)
    {
        // Two bytes in front make the start of the image differ from the start of the stream, so a
        // reader that went back to 0 on refusal would fail here.
        Bytes file = concat({0xAA, 0xBB}, c.file);
        CRefPtr<CMemoryStream> stream = streamOf(file);
        stream->setPosition(2);
        EXPECT_FALSE(loadTga(*stream)) << c.what;
        EXPECT_EQ(stream->getPosition(), 2u) << c.what;
    }
}

TEST(ImageTgaTest, RunLengthDataOverrunningTheImageThrows)
{
    // Two pixels, but the run packet stands for three.
    CRefPtr<CMemoryStream> stream = streamOf(concat(header(0, 10, 0, 0, 2, 1, 24, 0), {0x82, 1, 2, 3}));
    try
    {
        loadTga(*stream);
        FAIL() << "no exception";
    }
    catch (const CInternalErrorException& e)
    {
        // Searches inside the message, so other words around this text do not matter.
        EXPECT_NE(std::string(e.getMessage().getBuffer()).find("Buffer overflow!"), std::string::npos);
    }
    STGAHeader h;
    h.width = 1;
    h.height = 1;
    EXPECT_THROW(decodeTGARLE(*stream, h, 5), CInvalidOperationException);
}

TEST(ImageTgaTest, FilesOfAnOutsideWriterReadBackToTheSamePixels)
{
    TempFolder folder;
    const uint32_t w = 150; // wider than one packet
    const uint32_t h = 7;
    // The script repeats the size, the colour formulas and the run in row 3 that the loop below
    // expects, so a change on one side needs the same change on the other. A failed script ends
    // the test here, as the files may not exist.
    ASSERT_EQ(runPython(folder,
                        "w, h = 150, 7\n"
                        "im = Image.new('RGBA', (w, h))\n"
                        "im.putdata([pattern(x, y) for y in range(h) for x in range(w)])\n"
                        "# runs as well as raw stretches\n"
                        "for x in range(40, 90):\n"
                        "    im.putpixel((x, 3), (1, 2, 3, 4))\n"
                        "folder = sys.argv[0].rsplit('/', 1)[0]\n"
                        "im.save(folder + '/rgba.tga')\n"
                        "im.save(folder + '/rgba_rle.tga', compression='tga_rle')\n"
                        "im.save(folder + '/rgba_top.tga', orientation=1)\n"
                        "im.convert('RGB').save(folder + '/rgb_rle.tga', compression='tga_rle')\n"
                        "im.convert('RGB').save(folder + '/rgb.tga')\n"
                        "g = Image.new('L', (w, h))\n"
                        "g.putdata([(x * 9 + y * 17) & 255 for y in range(h) for x in range(w)])\n"
                        "g.save(folder + '/grey.tga')\n"
                        "g.save(folder + '/grey_rle.tga', compression='tga_rle')\n"
                        "p = Image.new('P', (w, h))\n"
                        "p.putpalette([c for i in range(256) for c in ((i * 3) & 255, (i * 7) & 255, (i * 11) & 255)])\n"
                        "p.putdata([(x * 5 + y * 3) % 256 for y in range(h) for x in range(w)])\n"
                        "p.save(folder + '/palette.tga')\n"
                        "p.save(folder + '/palette_rle.tga', compression='tga_rle')\n"),
              0)
        << "needs /usr/bin/python3 with PIL (Debian python3-pil)";

    // Selects the expected colours: the pattern as it is, the pattern with alpha 255, or the grey
    // or palette formula of the script.
    enum class TKind { Rgba, Rgb, Grey, Palette };
    const std::pair<const char*, TKind> files[] = {
        {"rgba.tga", TKind::Rgba},       {"rgba_rle.tga", TKind::Rgba}, {"rgba_top.tga", TKind::Rgba},
        {"rgb_rle.tga", TKind::Rgb},     {"rgb.tga", TKind::Rgb},       {"grey.tga", TKind::Grey},
        {"grey_rle.tga", TKind::Grey},   {"palette.tga", TKind::Palette}, {"palette_rle.tga", TKind::Palette},
    };
    for (const auto& [name, kind] : files)
    {
        CRefPtr<CMemoryStream> stream = streamOf(readFile(folder.file(name)));
        // 18 bytes are the header alone, so a file no longer than that has no pixels to compare.
        ASSERT_GT(stream->getSize(), 18u) << name;
        CRefPtr<C2DImage> image = loadTga(*stream);
        ASSERT_TRUE(image) << name;
        ASSERT_EQ(image->getWidth(), w) << name;
        ASSERT_EQ(image->getHeight(), h) << name;
        int mismatches = 0;
        for (uint32_t y = 0; y < h; ++y)
        {
            for (uint32_t x = 0; x < w; ++x)
            {
                uint8_t e[4];
                patternPixel(x, y, e);
                // The run is laid over the pattern first and the kind is applied after it. RGB
                // files therefore keep the colours of the run but get alpha 255, while grey and
                // palette files, which the script fills separately, replace it entirely.
                if (y == 3 && x >= 40 && x < 90)
                {
                    const uint8_t run[4] = {1, 2, 3, 4};
                    std::memcpy(e, run, 4);
                }
                if (kind == TKind::Rgb)
                {
                    e[3] = 255;
                }
                else if (kind == TKind::Grey)
                {
                    // The cast keeps the low 8 bits, as & 255 does in the script: x = 149 and y =
                    // 6 give 1341 + 102 = 1443, and so 163.
                    const uint8_t v = static_cast<uint8_t>(x * 9 + y * 17);
                    e[0] = e[1] = e[2] = v;
                    e[3] = 255;
                }
                else if (kind == TKind::Palette)
                {
                    // This is the palette index, not yet a colour. The products below wrap like
                    // the script's palette: index 100 gives red 300 − 256 = 44.
                    const uint32_t i = (x * 5 + y * 3) % 256;
                    e[0] = static_cast<uint8_t>(i * 3);
                    e[1] = static_cast<uint8_t>(i * 7);
                    e[2] = static_cast<uint8_t>(i * 11);
                    e[3] = 255;
                }
                const uint8_t* got = image->getPixels() + (y * w + x) * 4;
                // The order of the conditions matters: the counter moves only for a pixel that
                // differs. Every such pixel counts, but only the first three of a file are
                // reported, which keeps the output short when a whole image is wrong.
                if (std::memcmp(got, e, 4) != 0 && mismatches++ < 3)
                {
                    ADD_FAILURE() << name << " pixel " << x << "," << y << ": " << int(got[0]) << " " << int(got[1])
                                  << " " << int(got[2]) << " " << int(got[3]);
                }
            }
        }
        EXPECT_EQ(mismatches, 0) << name;
    }
}

TEST(ImageTgaTest, WrittenFilesReadInAnOutsideReaderUprightWithTheSamePixels)
{
    TempFolder folder;
    // One packet holds at most 128 pixels, so each row of 140 needs at least two.
    const uint32_t w = 140;
    const uint32_t h = 5;
    Bytes pixels;
    for (uint32_t y = 0; y < h; ++y)
    {
        for (uint32_t x = 0; x < w; ++x)
        {
            uint8_t p[4];
            patternPixel(x, y, p);
            // The script below expects the same row, columns and colour, so these numbers have to
            // change together.
            if (y == 2 && x < 100)
            {
                p[0] = 200; // a run longer than one packet
                p[1] = p[2] = p[3] = 50;
            }
            pixels.insert(pixels.end(), p, p + 4);
        }
    }
    CRefPtr<CMemoryStream> stream = CRefPtr<CMemoryStream>::adopt(new CMemoryStream(64));
    saveImageTGA(CNameTag("ours"), *stream, 28, pixels.data(), w, h);
    writeFile(folder.file("ours.tga"), bytesOf(*stream));
    // The script exits with 1 at the first wrong pixel, and a failed size assertion also ends it
    // with a code other than 0. PIL counts y from the top, so an image that came out upside down
    // would not match the pattern.
    EXPECT_EQ(runPython(folder,
                        "folder = sys.argv[0].rsplit('/', 1)[0]\n"
                        "im = Image.open(folder + '/ours.tga').convert('RGBA')\n"
                        "assert im.size == (140, 5), im.size\n"
                        "for y in range(5):\n"
                        "    for x in range(140):\n"
                        "        e = (200, 50, 50, 50) if y == 2 and x < 100 else pattern(x, y)\n"
                        "        g = im.getpixel((x, y))\n"
                        "        if g != e:\n"
                        "            print('pixel', x, y, g, 'expected', e)\n"
                        "            sys.exit(1)\n"),
              0);
}
