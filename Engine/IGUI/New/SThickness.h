#pragma once

namespace Orvane::Engine
{
    // One value per side of a box: padding and border widths.
    template <typename T>
    struct SThickness
    {
        T left{};
        T top{};
        T right{};
        T bottom{};
    };
} // namespace Orvane::Engine
