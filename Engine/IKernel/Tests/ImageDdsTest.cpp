/*
 * Tests DDS reading and writing at two levels: the mapping from header fields to a format number,
 * and whole files that pass through the image loader. Files are assembled in memory from a header,
 * an optional DX10 extension and filler data, so a case can make any field wrong by itself.
 * ImageMagick and Pillow act as independent writer and reader, and cubes and volumes are written
 * and read back. Refused files give a null image and a log message, except for a non-square cube,
 * which throws.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Resources/Images/C3DImage.h"
#include "IKernel/Resources/Images/CCubeImage.h"
#include "IKernel/Resources/Images/ImageFile.h"
#include "IKernel/Types/CString.h"

#include "ImageFileTestSupport.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // Packs four characters with the first in the lowest byte, so "DXT1" becomes 0x31545844. The
    // casts to uint8_t keep a negative char from spreading its sign into the higher bytes.
    constexpr uint32_t fourCC(const char* text)
    {
        return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
               uint32_t(uint8_t(text[3])) << 24;
    }

    // Lays out the magic, the header, the extension if there is one, and then dataBytes of fill.
    // Pixel data starts at byte 128 without an extension.
    std::vector<unsigned char> ddsFile(const SDDSHeader& header, const SDDSHeaderDX10* extension, size_t dataBytes,
                                       unsigned char fill = 0)
    {
        std::vector<unsigned char> bytes(4 + sizeof(header) + (extension ? sizeof(*extension) : 0) + dataBytes, fill);
        // Stored lowest byte first, this spells "DDS " at the start of the file.
        const uint32_t magic = 0x20534444;
        std::memcpy(bytes.data(), &magic, 4);
        std::memcpy(bytes.data() + 4, &header, sizeof(header));
        if (extension != nullptr)
        {
            std::memcpy(bytes.data() + 128, extension, sizeof(*extension));
        }
        return bytes;
    }

    // Flag 4 marks the four-character code as the valid format description. A caller that wants
    // channel masks must replace the flags and set the masks itself.
    SDDSHeader ddsHeader(uint32_t width, uint32_t height, uint32_t mips, uint32_t fourCCValue)
    {
        SDDSHeader h;
        h.m_size = 124;
        h.m_width = width;
        h.m_height = height;
        h.m_mipCount = mips;
        h.m_formatSize = 32;
        h.m_formatFlags = 4;
        h.m_fourCC = fourCCValue;
        return h;
    }

} // namespace

TEST(ImageDdsTest, LegacyFormatMapping)
{
    // A non-zero code decides alone, with masks left at zero; otherwise bit count and masks must
    // match together. Result 0 means unsupported. Dropping the alpha mask changes 87 into 88, and
    // exchanging red and blue in the entry for 28 gives 0.
    const struct
    {
        uint32_t fourCC;
        uint32_t bits, r, g, b, a;
        uint32_t format;
    } cases[] = {
        {fourCC("DXT1"), 0, 0, 0, 0, 0, 71},          {fourCC("DXT3"), 0, 0, 0, 0, 0, 74},
        {fourCC("DXT4"), 0, 0, 0, 0, 0, 77},          {fourCC("ATI2"), 0, 0, 0, 0, 0, 83},
        {fourCC("BC4S"), 0, 0, 0, 0, 0, 81},          {113, 0, 0, 0, 0, 0, 10},
        {36, 0, 0, 0, 0, 0, 11},                      {fourCC("XYZW"), 0, 0, 0, 0, 0, 0},
        {0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 28}, {0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0},
        {0, 32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF, 87}, {0, 32, 0xFF000000, 0xFF0000, 0xFF00, 0, 88},
        {0, 16, 0xF800, 0x07E0, 0x1F, 0, 85},         {0, 8, 0, 0, 0, 0xFF, 65},
        {0, 8, 0xFF, 0, 0, 0, 61},                    {0, 24, 0xFF0000, 0xFF00, 0xFF, 0, 0},
    };
    for (const auto& entry : cases)
    {
        SDDSHeader h = ddsHeader(4, 4, 1, entry.fourCC);
        // 4 selects the code and 0x40 the masks, so each entry exercises one of the two paths.
        h.m_formatFlags = entry.fourCC != 0 ? 4 : 0x40;
        h.m_bitCount = entry.bits;
        h.m_redMask = entry.r;
        h.m_greenMask = entry.g;
        h.m_blueMask = entry.b;
        h.m_alphaMask = entry.a;
        EXPECT_EQ(getDDSPixelFormat(h, SDDSHeaderDX10(), false), entry.format) << entry.fourCC << " " << entry.r;
    }
}

TEST(ImageDdsTest, GammaIsKeptOnlyForFormat29)
{
    const struct
    {
        uint32_t format;
        float gamma;
    } cases[] = {{29, 2.4f}, {28, 1.0f}, {72, 1.0f}};
    for (const auto& entry : cases)
    {
        SDDSHeaderDX10 extension;
        extension.m_format = entry.format;
        extension.m_resourceDimension = 3;
        extension.m_arraySize = 1;
        // Exactly one level of data, although the header below stores a mip count of 0. A reader
        // that expected a full chain would find the file too short.
        const size_t bytes = CPixelFormat::getMipChainBytes(8, 8, entry.format, 1);
        CRefPtr<CImage> image = readImage(ddsFile(ddsHeader(8, 8, 0, fourCC("DX10")), &extension, bytes));
        ASSERT_NE(image.get(), nullptr);
        EXPECT_EQ(image->getFormat(), entry.format);
        EXPECT_EQ(image->getMipCount(), 1u); // a stored 0 is one level
        EXPECT_FLOAT_EQ(image->getGamma(), entry.gamma);
    }
}

TEST(ImageDdsTest, ReadsADxt5ChainMadeByImageMagick)
{
    CAliasScope aliases;
    CTempFolder folder;
    const std::string path = folder / "t.dds";
    int status = -1;
    // Eight mipmaps besides the base make nine levels, the full chain from 256 down to 1. The
    // convert program must be installed for this test.
    runCommand("convert -size 256x256 gradient:red-blue -alpha set -channel A -fx 'i/w' +channel "
               "-define dds:compression=dxt5 -define dds:mipmaps=8 '" + path + "' 2>&1",
               &status);
    ASSERT_EQ(status, 0);
    CRefPtr<CImage> image = readImage(readBytesOf(path));
    ASSERT_NE(image.get(), nullptr);
    EXPECT_EQ(image->getImageType(), 0u);
    EXPECT_EQ(image->getFormat(), 77u);
    EXPECT_EQ(image->getMipCount(), 9u);
    EXPECT_EQ(image->getArraySize(), 1u);
    EXPECT_FLOAT_EQ(image->getGamma(), 1.0f);
}

TEST(ImageDdsTest, OursIsReadBackByPillow)
{
    CAliasScope aliases;
    CTempFolder folder;
    C2DImage image(CNameTag("ours"), 4, 2, 28, nullptr, 1, 1);
    for (uint32_t i = 0; i < 8; ++i)
    {
        // Each channel follows its own formula, so the position and the channel order can both be
        // told from one pixel. The largest value, 7 * 30 = 210, still fits a byte.
        const uint8_t pixel[4] = {uint8_t(i * 30), uint8_t(200 - i), uint8_t(i), 255};
        std::memcpy(image.getPixels() + i * 4, pixel, 4);
    }
    ASSERT_TRUE(saveImage(image, CString((folder / "ours.dds").c_str()), 0));
    int status = -1;
    const std::string output = runCommand("/usr/bin/python3 -c \"from PIL import Image; "
                                          "im = Image.open('" + (folder / "ours.dds") + "').convert('RGBA'); "
                                          "print(im.size, list(im.getdata())[5])\" 2>&1",
                                          &status);
    EXPECT_EQ(status, 0) << output;
    // List entry 5 is the second pixel of the second row: 5 * 30 = 150, 200 - 5 = 195, then 5 and
    // an opaque alpha.
    EXPECT_EQ(output, "(4, 2) (150, 195, 5, 255)\n");
}

TEST(ImageDdsTest, CubeMapsVolumesAndArrays)
{
    // A legacy cube with only +X and -Z: two chains back to back go to slices 0 and 5.
    SDDSHeader cube = ddsHeader(4, 4, 1, 0);
    // Replaces the flag for a four-character code, which ddsHeader sets, so that the masks below
    // describe the format.
    cube.m_formatFlags = 0x41;
    cube.m_bitCount = 32;
    cube.m_redMask = 0xFF;
    cube.m_greenMask = 0xFF00;
    cube.m_blueMask = 0xFF0000;
    cube.m_alphaMask = 0xFF000000;
    // The cube bit, then the bits for +X and -Z. Each face is 4 * 4 pixels of 4 bytes, so the two
    // faces fill the 128 data bytes.
    cube.m_caps2 = 0x200 | 0x400 | 0x8000;
    std::vector<unsigned char> bytes = ddsFile(cube, nullptr, 128, 0);
    std::memset(bytes.data() + 128, 0x11, 64);
    std::memset(bytes.data() + 192, 0x55, 64);
    CRefPtr<CImage> read = readImage(bytes);
    ASSERT_NE(read.get(), nullptr);
    ASSERT_EQ(read->getImageType(), 2u);
    EXPECT_EQ(read->getPixels()[0], 0x11);
    // Slice 5 starts at 5 * 64 = 320 in the image, although its data came second in the file.
    // Faces are placed by their bit, not by their order of arrival.
    EXPECT_EQ(read->getPixels()[5 * 64], 0x55);

    // Ours round-trip: two cubes, a volume, an array.
    CCubeImage cubes(CNameTag("cubes"), 4, 28, 3, 2);
    CRefPtr<CMemoryStream> stream = CRefPtr<CMemoryStream>::adopt(new CMemoryStream(64));
    serializeImage(cubes, *stream, 4, 0);
    // Writing leaves the position behind the file, so it must go back before the same stream is
    // read.
    stream->setPosition(0);
    read = CRefPtr<CImage>::adopt(deserializeImage(CNameTag("c"), nullptr, stream.get()));
    ASSERT_NE(read.get(), nullptr);
    EXPECT_EQ(read->getImageType(), 2u);
    // The array size counts faces, so two cubes give 2 * 6 = 12.
    EXPECT_EQ(read->getArraySize(), 12u);
    EXPECT_EQ(read->getMipCount(), 3u);

    C3DImage volume(CNameTag("volume"), 4, 4, 4, 2, nullptr, 2, 1);
    stream = CRefPtr<CMemoryStream>::adopt(new CMemoryStream(64));
    serializeImage(volume, *stream, 4, 0);
    stream->setPosition(0);
    read = CRefPtr<CImage>::adopt(deserializeImage(CNameTag("v"), nullptr, stream.get()));
    ASSERT_NE(read.get(), nullptr);
    EXPECT_EQ(read->getImageType(), 1u);
    EXPECT_EQ(static_cast<C3DImage*>(read.get())->getDepth(), 4u);
    EXPECT_EQ(read->getDataSize(), volume.getDataSize());
}

TEST(ImageDdsTest, MalformedHeadersAreRefusedCleanly)
{
    CLogCapture log;
    SDDSHeaderDX10 extension;
    extension.m_format = 28;
    extension.m_arraySize = 1;
    // Apart from the truncated case, a message alone tells which check refused the file. A 4 x 4
    // image has three levels, 4, 2 and 1, and at 4 bytes a pixel they need 84 bytes; the 4096
    // supplied are plenty, so 40 levels must be refused for their number.
    const struct
    {
        const char* what;
        SDDSHeader h;
        bool dx10;
        size_t dataBytes;
        const char* message;
    } cases[] = {
        {"zero width", ddsHeader(0, 4, 1, fourCC("DXT1")), false, 8, "Invalid image size in bad: 0x4\n"},
        {"unknown fourCC", ddsHeader(4, 4, 1, fourCC("ABCD")), false, 64,
         "Failed to load image bad due to unsupported pixel format: 0\n"},
        {"truncated data", ddsHeader(64, 64, 1, 0), true, 100, "Invalid or truncated DDS image bad"},
        {"huge size", ddsHeader(0x7FFFFFFF, 0x7FFFFFFF, 1, 0), true, 64, "Invalid or truncated DDS image bad"},
        {"too many mips", ddsHeader(4, 4, 40, 0), true, 4096, "Invalid or truncated DDS image bad"},
        {"huge array", ddsHeader(4, 4, 1, 0), true, 4096, "Invalid or truncated DDS image bad"},
        // From 2^31 up, counting the chain length never ended.
        {"width 2^31", ddsHeader(0x80000000u, 4, 1, 0), true, 64, "Invalid or truncated DDS image bad"},
        {"height 2^32-1", ddsHeader(4, 0xFFFFFFFFu, 1, 0), true, 64, "Invalid or truncated DDS image bad"},
        {"depth 2^31", ddsHeader(4, 4, 1, 0), true, 64, "Invalid or truncated DDS image bad"},
    };
    // Taken by value because the header is altered below and the table is const.
    for (auto entry : cases)
    {
        SDDSHeaderDX10 ext = extension;
        // The case is picked by its text, so a renamed entry in the table would silently lose its
        // special array size. The same holds for the depth case.
        if (std::strcmp(entry.what, "huge array") == 0)
        {
            ext.m_arraySize = 0xFFFFFFFF;
        }
        if (std::strcmp(entry.what, "depth 2^31") == 0)
        {
            // Marks the file as a volume, without which the depth field would not come into play.
            entry.h.m_caps2 = 0x200000;
            entry.h.m_depth = 0x80000000u;
        }
        if (entry.dx10)
        {
            // Set here for the entries built with code 0, so that the reader looks for the
            // extension.
            entry.h.m_fourCC = fourCC("DX10");
        }
        std::vector<unsigned char> bytes = ddsFile(entry.h, entry.dx10 ? &ext : nullptr, entry.dataBytes);
        EXPECT_EQ(readImage(bytes, "bad").get(), nullptr) << entry.what;
        EXPECT_NE(log.read().find(entry.message), std::string::npos) << entry.what;
    }
    // A header cut short is no crash either.
    std::vector<unsigned char> bytes = ddsFile(ddsHeader(4, 4, 1, fourCC("DXT1")), nullptr, 0);
    // Keeps the magic and 56 of the 124 header bytes.
    bytes.resize(60);
    EXPECT_EQ(readImage(bytes, "bad").get(), nullptr);

    SDDSHeader oblong = ddsHeader(8, 4, 1, fourCC("DXT1"));
    // All six faces are present and the data is ample: 8 x 4 in DXT1 takes two blocks of 8 bytes,
    // 96 bytes for six faces. That leaves the unequal sides as the reason for the exception.
    oblong.m_caps2 = 0x200 | 0xFC00;
    CRefPtr<CMemoryStream> stream = streamOver(ddsFile(oblong, nullptr, 1024));
    EXPECT_THROW(deserializeImage(CNameTag("bad"), nullptr, stream.get()), CInvalidOperationException);
}
