#pragma once

#include <bit>
#include <cstdint>
#include <emmintrin.h>

namespace Orvane::Engine
{
    // Conversions that compile to one instruction. The nearest-integer forms follow the processor's current
    // rounding mode (round half to even by default); the kernel install checks that they give what the
    // engine expects before anything relies on them.

    inline std::int32_t MFastFloatToInt(float value)
    {
        return _mm_cvttss_si32(_mm_set_ss(value));
    }

    inline std::int32_t MFastDoubleToInt(double value)
    {
        return _mm_cvttsd_si32(_mm_set_sd(value));
    }

    inline std::int32_t MFastFloatToNearestInt(float value)
    {
        return _mm_cvtss_si32(_mm_set_ss(value));
    }

    inline std::int32_t MFastDoubleToNearestInt(double value)
    {
        return _mm_cvtsd_si32(_mm_set_sd(value));
    }

    // The nearest integer to value - 0.5: floor(value) except at odd integers, in one conversion.
    inline float MFastFloor(float value)
    {
        return static_cast<float>(MFastFloatToNearestInt(value - 0.5f));
    }

    // The power of two just above the highest set bit, so always greater than value (1 for 0); 0 when
    // no 32-bit power of two is greater.
    inline std::uint32_t MNextPowerOfTwo(std::uint32_t value)
    {
        const int shift = std::bit_width(value);
        return shift < 32 ? 1u << shift : 0u;
    }

    // Rounds values from 0 to 255 to the nearest byte: adding 1.5 * 2^23 puts the integer part in the
    // low bits of the sum's mantissa.
    inline std::uint8_t MFastFloatToByte(float value)
    {
        const float sum = value + 12582912.0f;
        return static_cast<std::uint8_t>(std::bit_cast<std::uint32_t>(sum));
    }
} // namespace Orvane::Engine
