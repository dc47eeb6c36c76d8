/*
 * Stores four signed 32-bit integers, all zero by default, and offers no arithmetic or conversion
 * of its own.
 */
#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    struct SVec4DI
    {
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::int32_t z = 0;
        std::int32_t w = 0;

        constexpr SVec4DI() = default;
        constexpr SVec4DI(std::int32_t x, std::int32_t y, std::int32_t z, std::int32_t w) : x(x), y(y), z(z), w(w) {}
    };
} // namespace Orvane::Engine
