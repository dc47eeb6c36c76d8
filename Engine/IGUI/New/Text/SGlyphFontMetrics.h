/*
 * Plain values for font measurements: the full set of a font, and the smaller set kept with a
 * line. A design value becomes a length as value * fontEmSize / designUnitsPerEm, so 1024 units of
 * a 2048-unit em at size 12 make 6.
 */
#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    // A font's design metrics, in design units.
    struct SGlyphFontMetrics
    {
        // CDirectWriteGlyphFont::getMetrics fills this struct by position, so the field order must
        // stay in step with it.
        std::uint16_t designUnitsPerEm = 0;
        std::uint16_t ascent = 0;
        std::uint16_t descent = 0;
        std::int16_t lineGap = 0;
        std::uint16_t capHeight = 0;
        std::uint16_t xHeight = 0;
        std::int16_t underlinePosition = 0;
        std::uint16_t underlineThickness = 0;
        std::int16_t strikethroughPosition = 0;
        std::uint16_t strikethroughThickness = 0;
        // From here on the fields stay 0 when the system offers only the basic metrics.
        std::int16_t glyphBoxLeft = 0;
        std::int16_t glyphBoxTop = 0;
        std::int16_t glyphBoxRight = 0;
        std::int16_t glyphBoxBottom = 0;
        std::int16_t subscriptPositionX = 0;
        std::int16_t subscriptPositionY = 0;
        std::int16_t subscriptSizeX = 0;
        std::int16_t subscriptSizeY = 0;
        std::int16_t superscriptPositionX = 0;
        std::int16_t superscriptPositionY = 0;
        std::int16_t superscriptSizeX = 0;
        std::int16_t superscriptSizeY = 0;
        bool hasTypographicMetrics = false;
    };

    // The font metrics a line was begun with.
    struct SGlyphLineMetrics
    {
        // The size that scales the design values below.
        float fontEmSize = 0.0f;
        std::uint16_t designUnitsPerEm = 0;
        std::uint16_t ascent = 0;
        std::uint16_t descent = 0;
        std::int16_t lineGap = 0;
        std::uint16_t capHeight = 0;
        std::uint16_t xHeight = 0;
    };
} // namespace Orvane::Engine
