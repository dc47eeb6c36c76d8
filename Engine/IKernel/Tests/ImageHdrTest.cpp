/*
 * Checks the loader for Radiance HDR pictures, from the decoding of one pixel to a file written by
 * another program. Most cases assemble a text header and scanline bytes in memory, pass them
 * through loadHdr, and look up the resulting floats with pixel(). The bytes cover both scanline
 * layouts: run-length, with each channel stored apart, and flat, with four bytes per pixel and
 * repeat markers. Files that must be refused are expected to give a null image.
 */
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Resources/CMemoryStream.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Resources/Images/ImageHDR.h"
#include "IKernel/Tests/PythonRunner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    using Bytes = std::vector<uint8_t>;

    CRefPtr<CMemoryStream> hdrStreamOf(const Bytes& bytes)
    {
        CRefPtr<CMemoryStream> stream = CRefPtr<CMemoryStream>::adopt(new CMemoryStream(bytes.size() + 1));
        stream->writeBytes(bytes.data(), bytes.size());
        // Writing leaves the position behind the last byte, so the loader would find nothing to
        // read without this.
        stream->setPosition(0);
        return stream;
    }

    Bytes hdrFile(const std::string& header, const Bytes& scanlines)
    {
        Bytes bytes(header.begin(), header.end());
        bytes.insert(bytes.end(), scanlines.begin(), scanlines.end());
        return bytes;
    }

    CRefPtr<C2DImage> loadHdr(const Bytes& bytes)
    {
        CRefPtr<CMemoryStream> stream = hdrStreamOf(bytes);
        // A refused file comes back as an empty reference, which the tests check for before they
        // use the image.
        return CRefPtr<C2DImage>::adopt(loadImageHDR(CNameTag("test"), nullptr, *stream));
    }

    // Four floats per pixel, row after row. The pointer goes into the image's own memory, so the
    // image must outlive it.
    const float* pixel(const C2DImage& image, uint32_t x, uint32_t y)
    {
        return reinterpret_cast<const float*>(image.getPixels()) + (y * image.getWidth() + x) * 4;
    }

    // One run-length scanline of `width` equal pixels.
    Bytes rleScanline(uint32_t width, const uint8_t rgbe[4])
    {
        // Two bytes of 2 mark a run-length scanline, followed by its width with the high byte
        // first.
        Bytes b = {2, 2, static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width)};
        for (int c = 0; c < 4; ++c)
        {
            // A count above 128 means a run of count - 128 equal bytes: width 8 is written as 136.
            // One run per channel fits only widths up to 127, the limit of a single byte.
            b.push_back(static_cast<uint8_t>(128 + width));
            b.push_back(rgbe[c]);
        }
        return b;
    }
} // namespace

TEST(ImageHdrTest, SharedExponentPixelsDecode)
{
    struct SCase
    {
        Bytes rgbe;
        float expected[4];
    };
    // A channel is (m + 0.5) / 256 × 2^(e - 128). With e = 136 the scale cancels and 128 gives
    // 128.5; with e = 128 it stays 128.5 / 256. Exponent 0 means black whatever the other bytes
    // hold, and alpha is 1 throughout.
    const SCase cases[] = {
        {{128, 64, 32, 136}, {128.5f, 64.5f, 32.5f, 1.0f}},
        {{0, 0, 0, 0}, {0.0f, 0.0f, 0.0f, 1.0f}},
        {{200, 7, 9, 0}, {0.0f, 0.0f, 0.0f, 1.0f}},
        {{255, 0, 127, 128}, {255.5f / 256, 0.5f / 256, 127.5f / 256, 1.0f}},
    };
    for (const SCase& c : cases)
    {
        float out[4];
        rgbeToFloat(out, c.rgbe.data());
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_FLOAT_EQ(out[i], c.expected[i]) << int(c.rgbe[0]) << " channel " << i;
        }
    }
}

TEST(ImageHdrTest, HeaderExposureFormatAndResolution)
{
    const uint8_t a[4] = {128, 64, 32, 136};
    const uint8_t b[4] = {10, 20, 30, 137};
    // Run-length RGBE, exposure 2, "-Y 2 +X 8": an 8 × 2 image of half the decoded values, rows in file order.
    CRefPtr<C2DImage> image = loadHdr(hdrFile("#?RGBE\nFORMAT=32-bit_rle_rgbe\nEXPOSURE=2\n\n-Y 2 +X 8\n",
                                        [&] {
                                            Bytes s = rleScanline(8, a);
                                            Bytes t = rleScanline(8, b);
                                            s.insert(s.end(), t.begin(), t.end());
                                            return s;
                                        }()));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getWidth(), 8u);
    EXPECT_EQ(image->getHeight(), 2u);
    EXPECT_EQ(image->getFormat(), 2u);
    EXPECT_FLOAT_EQ(image->getGamma(), 1.0f);
    // Exposure is divided out of the colours: 128.5 / 2 = 64.25. Alpha is left at 1.
    EXPECT_FLOAT_EQ(pixel(*image, 7, 0)[0], 64.25f);
    EXPECT_FLOAT_EQ(pixel(*image, 7, 0)[2], 16.25f);
    EXPECT_FLOAT_EQ(pixel(*image, 7, 0)[3], 1.0f);
    // Exponent 137 doubles the mantissa: 20.5 × 2 = 41, and exposure 2 brings it back to 20.5.
    EXPECT_FLOAT_EQ(pixel(*image, 0, 1)[1], 20.5f);

    // Two exposures multiply; a colour-correction line is only warned about; "+Y 4 -X 3" is 3 wide and 4 high,
    // read flat; a (1, 1, 1, n) pixel repeats the one before.
    Bytes flat = {128, 64, 32, 136, 1, 1, 1, 2};
    for (int row = 1; row < 4; ++row)
    {
        // Twelve bytes fill a row of three flat pixels. The first pixel carries the row number,
        // which shows later where each row ended up.
        flat.insert(flat.end(), {static_cast<uint8_t>(row), 0, 0, 136, 0, 0, 0, 0, 0, 0, 0, 0});
    }
    image = loadHdr(hdrFile("#?RADIANCE\n# comment\nexposure= 2\nEXPOSURE=4\nCOLORCORR=1 1 1\n\n+Y 4 -X 3\n", flat));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getWidth(), 3u);
    EXPECT_EQ(image->getHeight(), 4u);
    // The exposures multiply to 2 × 4 = 8. Pixel 2 exists only through the repeat marker, whose
    // count of 2 fills the rest of row 0.
    EXPECT_FLOAT_EQ(pixel(*image, 2, 0)[0], 128.5f / 8);
    EXPECT_FLOAT_EQ(pixel(*image, 2, 0)[1], 64.5f / 8);
    // The last row in the file is still row 3, and its first pixel still at x = 0: the signs of
    // "+Y 4 -X 3" do not flip the picture.
    EXPECT_FLOAT_EQ(pixel(*image, 0, 3)[0], 3.5f / 8);
    EXPECT_FLOAT_EQ(pixel(*image, 1, 3)[0], 0.0f);
}

TEST(ImageHdrTest, XyzPixelsBecomeRgb)
{
    // X = Y = Z = 128.5 / 128, clamped negatives stay 0.
    const uint8_t xyz[4] = {128, 128, 128, 129};
    const uint8_t negative[4] = {0, 0, 255, 136}; // mostly Z: red comes out negative
    Bytes scanlines = rleScanline(8, xyz);
    Bytes second = rleScanline(8, negative);
    scanlines.insert(scanlines.end(), second.begin(), second.end());
    CRefPtr<C2DImage> image = loadHdr(hdrFile("#?RADIANCE\nFORMAT=32-bit_rle_xyze\n\n-Y 2 +X 8\n", scanlines));
    ASSERT_TRUE(image);
    // Exponent 129 gives 128.5 / 256 × 2.
    const float v = 128.5f / 128;
    // With X, Y and Z equal, each colour is that value times the sum of its row in the conversion
    // matrix, so red comes out above the input and blue below.
    EXPECT_NEAR(pixel(*image, 3, 0)[0], 1.2048f * v, 1e-4);
    EXPECT_NEAR(pixel(*image, 3, 0)[1], 0.9483f * v, 1e-4);
    EXPECT_NEAR(pixel(*image, 3, 0)[2], 0.9089f * v, 1e-4);
    // Exactly 0 rather than nearly, because the negative red is clamped and not merely small.
    EXPECT_EQ(pixel(*image, 0, 1)[0], 0.0f);
    EXPECT_GT(pixel(*image, 0, 1)[2], 0.0f);
}

TEST(ImageHdrTest, NarrowScanlinesAreFlatAndRepeatsStayInside)
{
    // Width 4 starting 2, 2: flat pixels; a repeat of 200 is cut at the end of the scanline.
    CRefPtr<C2DImage> image = loadHdr(hdrFile("#?RGBE\n\n-Y 2 +X 4\n", {2, 2, 0, 136, 1, 1, 1, 200, 5, 5, 5, 136,
                                                                   1, 1, 1, 2, 1, 1, 1, 1, 7, 7, 7, 136}));
    ASSERT_TRUE(image);
    // A scanline of 4 is too narrow for run-length coding, so the leading 2, 2 is colour: 2.5
    // comes from the repeated first pixel.
    EXPECT_FLOAT_EQ(pixel(*image, 3, 0)[0], 2.5f);
    // The count of 200 must not spill over into this row, or this pixel would be 2.5.
    EXPECT_FLOAT_EQ(pixel(*image, 0, 1)[0], 5.5f);
    // The two repeats count 2 and then 1 × 256, cut at the scanline's end.
    EXPECT_FLOAT_EQ(pixel(*image, 3, 1)[0], 5.5f);
}

TEST(ImageHdrTest, RefusedAndBrokenFiles)
{
    // Another format: declined with the stream where it was.
    Bytes other = {'#', '?', 'R', 'G', 'B', 'X', '\n'};
    CRefPtr<CMemoryStream> stream = hdrStreamOf(other);
    // Starting at 1 instead of 0 tells a restored position apart from a simple rewind.
    stream->setPosition(1);
    EXPECT_EQ(loadImageHDR(CNameTag("x"), nullptr, *stream), nullptr);
    EXPECT_EQ(stream->getPosition(), 1u);

    const char* badHeaders[] = {
        "#?RADIANCE\n\n-Y 2\n",                // no X
        "#?RADIANCE\n\n-Y 0 +X 4\n",           // zero height
        "#?RADIANCE\n\n-Y 60000 +X 60000\n",   // larger than an image can hold
        "#?RADIANCE\n\n-Y 30000 +X 30\n",      // more rows than the file has bytes for
        "#?RADIANCE\n",                        // ends in the header
    };
    for (const char* header : badHeaders)
    {
        // 64 zero bytes follow each header, so the refusals come from what the header says, not
        // from a lack of any data.
        EXPECT_FALSE(loadHdr(hdrFile(header, Bytes(64, 0)))) << header;
    }

    // A run-length scanline that names another width fails; the next row is still read.
    const uint8_t a[4] = {128, 64, 32, 136};
    Bytes scanlines = rleScanline(9, a);
    Bytes good = rleScanline(8, a);
    scanlines.insert(scanlines.end(), good.begin(), good.end());
    CRefPtr<C2DImage> image = loadHdr(hdrFile("#?RADIANCE\n\n-Y 2 +X 8\n", scanlines));
    // One bad scanline does not cost the whole image; its first pixel just reads 0.
    ASSERT_TRUE(image);
    EXPECT_EQ(pixel(*image, 0, 0)[0], 0.0f);
}

TEST(ImageHdrTest, FilesOfAnOutsideWriterReadBackToTheSamePixels)
{
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a string literal.
    char folderTemplate[] = "/tmp/orvane_hdr_XXXXXX";
    const std::string folder = mkdtemp(folderTemplate);
    const std::string script = folder + "/make.py";
    // The temporary stream closes at the end of the statement, so the script is fully on disk
    // before Python runs it.
    std::ofstream(script) << "import sys\nfrom PIL import Image\n"
                             "im = Image.new('RGB', (20, 3))\n"
                             "im.putdata([((x*37+y*11)&255, (x*5+y*71+3)&255, (x*13+y*3+7)&255)"
                             " for y in range(3) for x in range(20)])\n"
                             "im.save(sys.argv[1])\n";
    ASSERT_EQ(Orvane::Engine::Testing::runPython("/usr/bin/python3 '" + script + "' '" + folder + "/p.png'"), 0)
        << "needs python3-pil";
    ASSERT_EQ(std::system(("/usr/bin/convert '" + folder + "/p.png' '" + folder + "/p.hdr'").c_str()), 0)
        << "needs imagemagick";
    std::ifstream in(folder + "/p.hdr", std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::system(("rm -rf '" + folder + "'").c_str());

    CRefPtr<C2DImage> image = loadHdr(bytes);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->getWidth(), 20u);
    ASSERT_EQ(image->getHeight(), 3u);
    for (uint32_t y = 0; y < 3; ++y)
    {
        for (uint32_t x = 0; x < 20; ++x)
        {
            // The same formula as in the script above; the two must be changed together.
            const float expected[3] = {((x * 37 + y * 11) & 255) / 255.0f, ((x * 5 + y * 71 + 3) & 255) / 255.0f,
                                       ((x * 13 + y * 3 + 7) & 255) / 255.0f};
            // For a brightest channel of 1.0 the shared step is 2 / 256, about 0.0078, and it is
            // finer for darker pixels, so 0.01 covers the rounding.
            for (int c = 0; c < 3; ++c)
            {
                // Eight bits of mantissa shared by the three channels.
                EXPECT_NEAR(pixel(*image, x, y)[c], expected[c], 0.01f) << x << "," << y << " channel " << c;
            }
        }
    }
}
