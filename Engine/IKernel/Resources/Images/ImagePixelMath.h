#pragma once

// Pixel arithmetic shared by the image's pixel path and its resampler.

#include <cstdint>
#include <cstring>

namespace Orvane::Engine::ImagePixelMath
{
    constexpr float BYTE_SCALE = 0.003921569f;

    template <typename T> T load(const uint8_t* bytes)
    {
        T value;
        std::memcpy(&value, bytes, sizeof(T));
        return value;
    }

    template <typename T> void store(uint8_t* bytes, T value)
    {
        std::memcpy(bytes, &value, sizeof(T));
    }

    inline float saturate(float x)
    {
        return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
    }

    // x × 255 rounded to the nearest integer, ties to even, through the float's low mantissa byte.
    inline uint8_t unormByte(float x)
    {
        const float shifted = saturate(x) * 255.0f + 12582912.0f;
        return static_cast<uint8_t>(load<uint32_t>(reinterpret_cast<const uint8_t*>(&shifted)) & 0xFF);
    }
} // namespace Orvane::Engine::ImagePixelMath
