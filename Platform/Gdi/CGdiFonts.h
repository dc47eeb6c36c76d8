#pragma once

#include "Platform/Gdi/GdiTypes.h"

#include <cstdint>

namespace Orvane::Platform
{
    // The font calls of the GDI the classic GUI draws text with, over fontconfig and FreeType.
    // Fonts are matched by face, weight, italic and character set among TrueType-outline faces only;
    // an empty face gives the default sans face. Heights follow GDI's rule: a positive height is the
    // cell height (ascent plus descent of the OS/2 windows metrics), a negative one the em height.
    // Outlines are unhinted. Everything runs without a display.
    class CGdiFonts
    {
    public:
        // A memory context; the argument (the screen, or null) is not used.
        static HDC createCompatibleDC(HDC reference);
        static bool deleteDC(HDC context);

        static HFONT createFontA(std::int32_t height, std::int32_t width, std::int32_t escapement,
                                 std::int32_t orientation, std::int32_t weight, std::uint32_t italic,
                                 std::uint32_t underline, std::uint32_t strikeOut, std::uint32_t charSet,
                                 std::uint32_t outPrecision, std::uint32_t clipPrecision, std::uint32_t quality,
                                 std::uint32_t pitchAndFamily, const char* faceName);
        static bool deleteObject(HFONT font);
        // Selects the font into the context; answers the font it held before.
        static HFONT selectObject(HDC context, HFONT font);

        // The selected font's family name; the count of characters copied (without the terminator).
        static int getTextFaceA(HDC context, int count, char* faceName);
        static bool getTextMetricsA(HDC context, STextMetricA* metrics);
        // Without a buffer the number of pairs; with one, the number copied (at most count). Pairs
        // are character codes, sorted by first then second code.
        static std::uint32_t getKerningPairsA(HDC context, std::uint32_t count, SKerningPair* pairs);
        static bool getCharABCWidthsW(HDC context, std::uint32_t first, std::uint32_t last, SAbc* widths);
        // GgoNative only. Without a buffer the size the outline needs (0 for a blank glyph); with one,
        // the size written. GdiError when the character or the format cannot be served.
        static std::uint32_t getGlyphOutlineW(HDC context, std::uint32_t character, std::uint32_t format,
                                              SGlyphMetrics* metrics, std::uint32_t bufferSize, void* buffer,
                                              const SMat2* transform);
    };
} // namespace Orvane::Platform
