/*
 * Horizontal and vertical placement choices, numbered alike on both axes.
 */
#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    enum class TUIHorizontalAlignment : std::int32_t
    {
        Left = 0,
        // Center is 1 here but 2 in TTextAlignment, so values cannot be cast across.
        Center = 1,
        Right = 2,
        Stretch = 3,
    };

    enum class TUIVerticalAlignment : std::int32_t
    {
        Top = 0,
        Center = 1,
        Bottom = 2,
        Stretch = 3,
    };
} // namespace Orvane::Engine
