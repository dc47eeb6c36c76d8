#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    class C2DImage;
    class CNameTag;
    class CResourceLocation;
    class CStream;

    // Reader of the image chain: uncompressed bitmaps of 1 to 32 bits as 8-bit RGBA, or null with the stream
    // where it was.
    C2DImage* loadImageBMP(const CNameTag& name, CResourceLocation* location, CStream& stream);
    // A 32-bit bottom-up bitmap; nothing is written to a stream that cannot be written.
    void saveImageBMP(CStream& stream, uint32_t format, const void* pixels, uint32_t width, uint32_t height);
} // namespace Orvane::Engine
