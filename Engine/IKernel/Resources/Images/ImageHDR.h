#pragma once

#include <cstdint>
#include <string>

namespace Orvane::Engine
{
    class C2DImage;
    class CNameTag;
    class CResourceLocation;
    class CStream;

    // Reader of the image chain: Radiance RGBE or XYZE pictures as float RGBA with gamma 1 and the file's
    // exposure removed; null when declined (stream restored) or broken.
    C2DImage* loadImageHDR(const CNameTag& name, CResourceLocation* location, CStream& stream);
    // Appends the bytes up to the next newline (not kept) or the end; returns how many were appended.
    uint32_t readHDRLine(CStream& stream, std::string& line);
    // One scanline of width pixels into row (four floats a pixel); false when it cannot be read.
    bool readHDRScanline(float* row, uint8_t* buffer, uint32_t width, CStream& stream);
    bool readHDRScanlineRLE(uint8_t* buffer, uint32_t width, CStream& stream);
    bool readHDRScanlineFlat(uint8_t* buffer, uint32_t width, CStream& stream);
    void rgbeToFloat(float* out, const uint8_t* rgbe);
} // namespace Orvane::Engine
