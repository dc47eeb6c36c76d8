#pragma once

#include "Platform/Gdi/GdiTypes.h"

#include <cstdint>

namespace Orvane::Platform
{
    // The raster calls of the GDI the bitmap fonts render characters with: 32-bit bitmaps selected into
    // memory contexts, a filled rectangle with the context's default pen (black) and brush (white), text
    // colours and background mode, one line of text drawn with FreeType into the bitmap, its bits read
    // back and the text extent. Text is placed as GDI's default alignment does: (x, y) is the top left
    // of the character cell, the baseline lies the font's ascent below it. Glyphs are unhinted, at the
    // font's integer advances (the ABC widths), with grey antialiasing unless the font's quality is
    // NonAntialiasedQuality; there is no ClearType sub-pixel rendering and no bold or italic simulation.
    class CGdiRaster
    {
    public:
        // Only 1 plane of 32 bits per pixel is made; the optional bits are rows from the top.
        static HBITMAP createBitmap(std::int32_t width, std::int32_t height, std::uint32_t planes,
                                    std::uint32_t bitsPerPixel, const void* bits);
        static bool deleteObject(HBITMAP bitmap);
        // Selects the bitmap into the context; answers the bitmap it held before.
        static HBITMAP selectObject(HDC context, HBITMAP bitmap);
        // Copies up to count bytes of the bitmap's rows from the top; the bytes copied.
        static std::int32_t getBitmapBits(HBITMAP bitmap, std::int32_t count, void* bits);

        // Outline with the default pen and fill with the default brush; the right and bottom edges are
        // outside. False without a bitmap.
        static bool rectangle(HDC context, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
        // Colours are 0x00BBGGRR; each answers the previous value.
        static std::uint32_t setTextColor(HDC context, std::uint32_t color);
        static std::uint32_t setBkColor(HDC context, std::uint32_t color);
        static int setBkMode(HDC context, int mode);
        // Draws count UTF-16 units; an opaque background fills the text's extent first. False without a
        // font or a bitmap.
        static bool textOutW(HDC context, std::int32_t x, std::int32_t y, const char16_t* text, int count);
        // The sum of the advances and the font's cell height.
        static bool getTextExtentPointW(HDC context, const char16_t* text, int count, SSize* size);
    };
} // namespace Orvane::Platform
