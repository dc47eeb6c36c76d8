#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    struct SColorB
    {
        std::uint8_t r = 0;
        std::uint8_t g = 0;
        std::uint8_t b = 0;
        std::uint8_t a = 0;

        constexpr SColorB() = default;
        constexpr SColorB(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) : r(r), g(g), b(b), a(a) {}
    };

    // Scales four bytes to [0, 1], normalises them as one 4-vector ((0, 0, 0, 1) when its length is not
    // positive) and turns each value back into a byte, rounded to nearest with ties to even. For packed
    // mesh vectors.
    void normalizeUByte4(const std::uint8_t input[4], std::uint8_t output[4]);
} // namespace Orvane::Engine
