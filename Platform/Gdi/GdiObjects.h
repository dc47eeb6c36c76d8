#pragma once
// Inside the GDI stand-in: the objects behind its handles, shared by the font, raster and font-file calls.

#include "Platform/Gdi/GdiTypes.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace Orvane::Platform
{
    struct SGdiFont
    {
        FT_Face face = nullptr;
        std::string family;
        std::uint32_t charSet = DefaultCharset;
        std::int32_t requestedWeight = 400;
        bool requestedItalic = false;
        // Text output is antialiased unless the quality asks for none.
        bool antialiased = true;
        // Pixels per font unit.
        double scale = 1.0;
        double em = 12.0;
        STextMetricA metrics;
        std::vector<SKerningPair> kerningPairs;
    };

    // A device-dependent bitmap of 32 bits per pixel: rows from the top, bytes blue, green, red, unused.
    struct SGdiBitmap
    {
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::vector<std::uint8_t> bits;
    };

    struct SGdiDeviceContext
    {
        HFONT font = nullptr;
        HBITMAP bitmap = nullptr;
        std::uint32_t textColor = 0x000000;
        std::uint32_t backgroundColor = 0xFFFFFF;
        int backgroundMode = BkModeOpaque;
    };

    namespace GdiDetail
    {
        // FreeType objects are not safe to share between threads: every call goes through this lock.
        std::mutex& libraryMutex();
        FT_Library library();
    } // namespace GdiDetail
} // namespace Orvane::Platform
