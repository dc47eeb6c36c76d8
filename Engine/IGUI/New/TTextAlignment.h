#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    enum class TTextAlignment : std::int32_t
    {
        Left = 0,
        Right = 1,
        Center = 2,
        Justify = 3,
    };

    // How the height of a line of text is decided.
    enum class TLineStackingStrategy : std::int32_t
    {
        BlockLineHeight = 0,
        MaxHeight = 1,
    };
} // namespace Orvane::Engine
