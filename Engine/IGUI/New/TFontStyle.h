/*
 * Slant choices for a font, with the upright face as 0.
 */
#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    enum class TFontStyle : std::int32_t
    {
        Normal = 0,
        Italic = 1,
        Oblique = 2,
    };
} // namespace Orvane::Engine
