/*
 * Draws single lines of text and plain rectangles into 32-bit bitmaps held in memory, and hands
 * the pixels back as bytes. A caller creates a bitmap, selects it into a context that also holds a
 * font, draws, then copies the bits out. Text goes from UTF-16 to code points, then to whole-pixel
 * advances, then to glyphs that FreeType renders and that are blended in by coverage. Measuring
 * and drawing share the same advance computation, so the extent reported for a string matches the
 * pen movement when it is drawn. Pixel writes are clipped to the bitmap, so coordinates may lie
 * partly or wholly outside it.
 */
#include "Platform/Gdi/CGdiRaster.h"

#include "Platform/Gdi/GdiObjects.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace Orvane::Platform
{
    namespace GdiRasterDetail
    {
        // The code points of count UTF-16 units; unpaired surrogates stand for themselves.
        std::vector<std::uint32_t> codePoints(const char16_t* text, int count)
        {
            std::vector<std::uint32_t> codes;
            for (int i = 0; text != nullptr && i < count; ++i)
            {
                std::uint32_t unit = text[i];
                // The check on i + 1 comes before the read of the next unit, so a high surrogate
                // at the very end is kept as it is and nothing past count is touched.
                if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
                {
                    // Each surrogate carries ten bits: 0xD83D 0xDE00 gives 0x10000 + 0xF400 +
                    // 0x200 = 0x1F600. The extra increment then skips the low half.
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
                    ++i;
                }
                codes.push_back(unit);
            }
            return codes;
        }

        // The advance of the character in whole pixels, as the ABC widths give it; 0 when it cannot load.
        std::int32_t advanceOf(const SGdiFont& font, std::uint32_t code)
        {
            const FT_UInt index = FT_Get_Char_Index(font.face, code);
            // Unscaled loading reports the advance in font units, so the result does not depend on
            // the size drawGlyph last set on the face. A character the font lacks has index 0 and
            // is measured as the font's missing glyph.
            if (FT_Load_Glyph(font.face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) != 0)
            {
                return 0;
            }
            return static_cast<std::int32_t>(std::lround(font.face->glyph->metrics.horiAdvance * font.scale));
        }

        void putPixel(SGdiBitmap& bitmap, std::int32_t x, std::int32_t y, std::uint32_t color)
        {
            if (x < 0 || y < 0 || x >= bitmap.width || y >= bitmap.height)
            {
                return;
            }
            // Rows are packed without padding, four bytes a pixel: in a bitmap 16 wide, (3, 2)
            // starts at byte (2 * 16 + 3) * 4 = 140. Colours hold blue in the high byte, so
            // 0x112233 is stored as 11 22 33 00.
            std::uint8_t* p = &bitmap.bits[(static_cast<std::size_t>(y) * bitmap.width + x) * 4];
            p[0] = static_cast<std::uint8_t>((color >> 16) & 0xFF);
            p[1] = static_cast<std::uint8_t>((color >> 8) & 0xFF);
            p[2] = static_cast<std::uint8_t>(color & 0xFF);
            p[3] = 0;
        }

        // Mixes the colour into the pixel by coverage 0..255.
        void blendPixel(SGdiBitmap& bitmap, std::int32_t x, std::int32_t y, std::uint32_t color, unsigned coverage)
        {
            if (x < 0 || y < 0 || x >= bitmap.width || y >= bitmap.height || coverage == 0)
            {
                return;
            }
            std::uint8_t* p = &bitmap.bits[(static_cast<std::size_t>(y) * bitmap.width + x) * 4];
            const unsigned channels[3] = {(color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF};
            for (int c = 0; c < 3; ++c)
            {
                // Adding 127 rounds to nearest: colour 100 over 0 at coverage 99 gives 10027 / 255
                // = 39, where plain division would give 38. Coverage 255 yields exactly the new
                // colour. The fourth byte is left alone.
                p[c] = static_cast<std::uint8_t>((p[c] * (255 - coverage) + channels[c] * coverage + 127) / 255);
            }
        }

        void fill(SGdiBitmap& bitmap, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                  std::uint32_t color)
        {
            // Clamping first keeps the loops within the bitmap however large the rectangle is.
            // Right and bottom are exclusive, and an empty or inverted rectangle paints nothing.
            left = std::max(left, 0);
            top = std::max(top, 0);
            right = std::min(right, bitmap.width);
            bottom = std::min(bottom, bitmap.height);
            for (std::int32_t y = top; y < bottom; ++y)
            {
                for (std::int32_t x = left; x < right; ++x)
                {
                    putPixel(bitmap, x, y, color);
                }
            }
        }

        // Renders the loaded glyph and mixes it into the bitmap with its origin at (penX, baseline).
        void drawGlyph(SGdiBitmap& bitmap, const SGdiFont& font, std::uint32_t code, std::int32_t penX,
                       std::int32_t baseline, std::uint32_t color)
        {
            FT_Face face = font.face;
            const FT_UInt index = FT_Get_Char_Index(face, code);
            const FT_Int32 flags = FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP |
                                   (font.antialiased ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO);
            // The size is in 1/64 points, and at 72 dpi a point is a pixel, so an em of 12.0 is
            // passed as 768. This changes the shared face, hence the caller must hold the library
            // lock. On failure the glyph is left out, but textOutW still moves the pen by its
            // advance.
            if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(font.em * 64.0)), 72, 72) != 0 ||
                FT_Load_Glyph(face, index, flags) != 0 ||
                FT_Render_Glyph(face->glyph, font.antialiased ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) != 0)
            {
                return;
            }
            const FT_GlyphSlot slot = face->glyph;
            const FT_Bitmap& glyph = slot->bitmap;
            for (unsigned row = 0; row < glyph.rows; ++row)
            {
                // The pitch is the byte distance between rows and can differ from the width,
                // through padding or because monochrome rows pack eight pixels in a byte.
                const unsigned char* line = glyph.buffer + static_cast<std::ptrdiff_t>(row) * glyph.pitch;
                for (unsigned column = 0; column < glyph.width; ++column)
                {
                    unsigned coverage = 0;
                    if (glyph.pixel_mode == FT_PIXEL_MODE_MONO)
                    {
                        // The leftmost pixel is the highest bit: column 10 is byte 1, mask 0x20.
                        coverage = (line[column / 8] & (0x80u >> (column % 8))) != 0 ? 255u : 0u;
                    }
                    else
                    {
                        coverage = line[column];
                    }
                    // bitmap_top counts upwards from the baseline while y grows downwards, so it
                    // is subtracted: baseline 20 and top 9 put the first row at y = 11. A negative
                    // bitmap_left lets a glyph reach left of the pen.
                    blendPixel(bitmap, penX + slot->bitmap_left + static_cast<std::int32_t>(column),
                               baseline - slot->bitmap_top + static_cast<std::int32_t>(row), color, coverage);
                }
            }
        }
    } // namespace GdiRasterDetail

    HBITMAP CGdiRaster::createBitmap(std::int32_t width, std::int32_t height, std::uint32_t planes,
                                     std::uint32_t bitsPerPixel, const void* bits)
    {
        if (width <= 0 || height <= 0 || planes != 1 || bitsPerPixel != 32)
        {
            return nullptr;
        }
        auto* bitmap = new SGdiBitmap();
        bitmap->width = width;
        bitmap->height = height;
        // The product is taken in size_t so large dimensions do not overflow 32 bits. Without
        // initial bits the bitmap stays all zero, which is black.
        bitmap->bits.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
        if (bits != nullptr)
        {
            // The source must hold at least width * height * 4 bytes, with no padding between
            // rows.
            std::memcpy(bitmap->bits.data(), bits, bitmap->bits.size());
        }
        return bitmap;
    }

    bool CGdiRaster::deleteObject(HBITMAP bitmap)
    {
        // Contexts keep a plain pointer that is not cleared here, so select another bitmap into
        // them before deleting this one. Null is accepted and answers false.
        delete bitmap;
        return bitmap != nullptr;
    }

    HBITMAP CGdiRaster::selectObject(HDC context, HBITMAP bitmap)
    {
        if (context == nullptr)
        {
            return nullptr;
        }
        // Ownership stays with the caller. Selecting null is allowed and makes later drawing calls
        // on the context answer false.
        HBITMAP previous = context->bitmap;
        context->bitmap = bitmap;
        return previous;
    }

    std::int32_t CGdiRaster::getBitmapBits(HBITMAP bitmap, std::int32_t count, void* bits)
    {
        if (bitmap == nullptr || bits == nullptr || count <= 0)
        {
            return 0;
        }
        const auto copied = static_cast<std::int32_t>(std::min<std::size_t>(static_cast<std::size_t>(count), bitmap->bits.size()));
        std::memcpy(bits, bitmap->bits.data(), static_cast<std::size_t>(copied));
        return copied;
    }

    bool CGdiRaster::rectangle(HDC context, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom)
    {
        if (context == nullptr || context->bitmap == nullptr)
        {
            return false;
        }
        SGdiBitmap& bitmap = *context->bitmap;
        constexpr std::uint32_t pen = 0x000000;
        constexpr std::uint32_t brush = 0xFFFFFF;
        // The fill also covers the border pixels, so the outline has to come after it. For left 0
        // and right 4 the vertical edges land on columns 0 and 3.
        GdiRasterDetail::fill(bitmap, left, top, right, bottom, brush);
        for (std::int32_t x = left; x < right; ++x)
        {
            GdiRasterDetail::putPixel(bitmap, x, top, pen);
            GdiRasterDetail::putPixel(bitmap, x, bottom - 1, pen);
        }
        for (std::int32_t y = top; y < bottom; ++y)
        {
            GdiRasterDetail::putPixel(bitmap, left, y, pen);
            GdiRasterDetail::putPixel(bitmap, right - 1, y, pen);
        }
        return true;
    }

    std::uint32_t CGdiRaster::setTextColor(HDC context, std::uint32_t color)
    {
        if (context == nullptr)
        {
            return GdiError;
        }
        return std::exchange(context->textColor, color & 0xFFFFFF);
    }

    std::uint32_t CGdiRaster::setBkColor(HDC context, std::uint32_t color)
    {
        if (context == nullptr)
        {
            return GdiError;
        }
        return std::exchange(context->backgroundColor, color & 0xFFFFFF);
    }

    int CGdiRaster::setBkMode(HDC context, int mode)
    {
        // Rejecting other values keeps the stored mode to the two textOutW distinguishes; 0
        // reports the failure.
        if (context == nullptr || (mode != BkModeOpaque && mode != BkModeTransparent))
        {
            return 0;
        }
        return std::exchange(context->backgroundMode, mode);
    }

    bool CGdiRaster::textOutW(HDC context, std::int32_t x, std::int32_t y, const char16_t* text, int count)
    {
        if (context == nullptr || context->font == nullptr || context->bitmap == nullptr || count < 0)
        {
            return false;
        }
        // Held for the whole call because each glyph load overwrites the face's single glyph slot.
        // The helpers rely on this lock and must not take it themselves, as the mutex is not
        // recursive.
        std::lock_guard lock(GdiDetail::libraryMutex());
        const SGdiFont& font = *context->font;
        const std::vector<std::uint32_t> codes = GdiRasterDetail::codePoints(text, count);
        // All advances are measured before drawing, since the background needs the total width and
        // must be painted before the first glyph. Null or empty text gives width 0, draws nothing
        // and still succeeds.
        std::vector<std::int32_t> advances;
        std::int32_t width = 0;
        for (std::uint32_t code : codes)
        {
            advances.push_back(GdiRasterDetail::advanceOf(font, code));
            width += advances.back();
        }
        SGdiBitmap& bitmap = *context->bitmap;
        if (context->backgroundMode == BkModeOpaque)
        {
            GdiRasterDetail::fill(bitmap, x, y, x + width, y + font.metrics.tmHeight, context->backgroundColor);
        }
        std::int32_t pen = x;
        for (std::size_t i = 0; i < codes.size(); ++i)
        {
            // With y = 10 and an ascent of 12 the baseline is 22. From x = 5, advances of 7 and 6
            // put the glyphs at 5 and 12 and leave the pen at 18, the right edge of the filled
            // background.
            GdiRasterDetail::drawGlyph(bitmap, font, codes[i], pen, y + font.metrics.tmAscent, context->textColor);
            pen += advances[i];
        }
        return true;
    }

    bool CGdiRaster::getTextExtentPointW(HDC context, const char16_t* text, int count, SSize* size)
    {
        if (context == nullptr || context->font == nullptr || size == nullptr || count < 0)
        {
            return false;
        }
        std::lock_guard lock(GdiDetail::libraryMutex());
        const SGdiFont& font = *context->font;
        std::int32_t width = 0;
        // No bitmap is needed to measure. Empty text gives a width of 0 but still the full cell
        // height.
        for (std::uint32_t code : GdiRasterDetail::codePoints(text, count))
        {
            width += GdiRasterDetail::advanceOf(font, code);
        }
        size->cx = width;
        size->cy = font.metrics.tmHeight;
        return true;
    }
} // namespace Orvane::Platform
