/*
 * A pair of doubles that starts at zero, with constexpr constructors so that its shared constants
 * can be built at compile time.
 */
#pragma once

namespace Orvane::Engine
{
    struct SVec2DD
    {
        double x = 0.0;
        double y = 0.0;

        static const SVec2DD Zero;
        static const SVec2DD One;

        constexpr SVec2DD() = default;
        constexpr SVec2DD(double x, double y) : x(x), y(y) {}

        SVec2DD& set(double newX, double newY)
        {
            x = newX;
            y = newY;
            return *this;
        }
    };

    // Defined after the struct because a constexpr object needs its complete type.
    inline constexpr SVec2DD SVec2DD::Zero{0.0, 0.0};
    inline constexpr SVec2DD SVec2DD::One{1.0, 1.0};
} // namespace Orvane::Engine
