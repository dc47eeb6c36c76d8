#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    // One IEEE 754 half: sign, 5-bit exponent (bias 15), 10-bit mantissa.
    struct SFloat16
    {
        uint16_t m_bits = 0;

        SFloat16() = default;
        // Rounds to nearest with ties away from zero; magnitudes below 2^-24 give +0.
        explicit SFloat16(float value);

        // IEEE rounding: to nearest with ties to even, subnormals down to 2^-24, overflow to infinity,
        // NaNs keep their payload's top bits (a quiet NaN when none are left).
        static SFloat16 nearestEven(float value);

        static SFloat16 fromBits(uint16_t bits)
        {
            SFloat16 half;
            half.m_bits = bits;
            return half;
        }

        // Exact: denormals are normalised, infinities and NaNs keep their mantissa.
        float toFloat() const;
    };

    struct SVec2DF16
    {
        SFloat16 x;
        SFloat16 y;
    };

    struct SVec4DF16
    {
        SFloat16 x;
        SFloat16 y;
        SFloat16 z;
        SFloat16 w;
    };
} // namespace Orvane::Engine
