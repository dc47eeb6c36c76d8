#pragma once

#include <cstdint>
#include <memory>

namespace Orvane::Engine
{
    class C2DImage;
    class CNameTag;
    class CResourceLocation;
    class CStream;

    // The 18-byte file header, fields in file order.
    struct STGAHeader
    {
        uint8_t idLength = 0;
        uint8_t colorMapType = 0;
        uint8_t imageType = 0;
        uint16_t colorMapFirst = 0;
        uint16_t colorMapLength = 0;
        uint8_t colorMapEntrySize = 0;
        uint16_t originX = 0;
        uint16_t originY = 0;
        uint16_t width = 0;
        uint16_t height = 0;
        uint8_t pixelDepth = 0;
        uint8_t descriptor = 0;
    };

    // Reader of the image chain: a new image (one reference for the caller) or null. An unrecognised image
    // type leaves the stream where it was; run-length data that overruns the image throws
    // CInternalErrorException.
    C2DImage* loadImageTGA(const CNameTag& name, CResourceLocation* location, CStream& stream);
    C2DImage* readTGAColorMapped(const CNameTag& name, CResourceLocation* location, CStream& stream,
                                 const STGAHeader& header);
    C2DImage* readTGATrueColor(const CNameTag& name, CResourceLocation* location, CStream& stream,
                               const STGAHeader& header);
    C2DImage* readTGAGreyscale(const CNameTag& name, CResourceLocation* location, CStream& stream,
                               const STGAHeader& header);
    // width × height × bytesPerPixel decoded bytes; null when the stream ends first.
    std::unique_ptr<uint8_t[]> decodeTGARLE(CStream& stream, const STGAHeader& header, uint32_t bytesPerPixel);

    // Run-length 32-bit true colour with bottom-left origin and the 2.0 extension area and footer.
    void saveImageTGA(const CNameTag& name, CStream& stream, uint32_t format, const void* pixels, uint32_t width,
                      uint32_t height);
    // Packets of one row of pixels (memory order R, G, B, A for 4 bytes) written with red and blue exchanged.
    void encodeTGARLERow(CStream& output, const uint8_t* pixels, uint32_t bytesPerPixel, uint32_t width);
} // namespace Orvane::Engine
