#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    // The widths of the glyph engine's stretch scale, same numbers.
    enum class TFontStretch : std::int32_t
    {
        Undefined = 0,
        UltraCondensed = 1,
        ExtraCondensed = 2,
        Condensed = 3,
        SemiCondensed = 4,
        Normal = 5,
        SemiExpanded = 6,
        Expanded = 7,
        ExtraExpanded = 8,
        UltraExpanded = 9,
    };
} // namespace Orvane::Engine
