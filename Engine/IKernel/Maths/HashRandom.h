#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    // Seeded random numbers that come out the same on every machine: procedural content (the galaxy,
    // star fields, ring maps, asteroid fields, particles, game rules) draws from explicit seeds
    // instead of a running generator. All are pure and safe on any thread. A caller that needs several
    // numbers from one seed s uses s, s + 1, s + 2, ...

    // 32-bit integer hash, wrap-around arithmetic and logical shifts throughout.
    constexpr std::uint32_t hashInt(std::uint32_t a)
    {
        const std::uint32_t p = ((a * 0x68FE3A29u + 2u) >> 24) + 1u;
        const std::uint32_t q = (1u - a * 0x015F6463u) ^ ((1u - a * 0x4763776Bu) >> 16);
        return p * q;
    }

    // A float in [minimum, maximum] from the low 29 bits of the twice-hashed seed; maximum itself
    // comes out only when rounding to single precision reaches 2^29.
    // Inline: rejection loops draw millions of these.
    inline float hashRandom(std::uint32_t seed, float minimum, float maximum)
    {
        const float unit = static_cast<float>(hashInt(hashInt(seed)) & 0x1FFFFFFFu) * (1.0f / 536870912.0f);
        return unit * (maximum - minimum) + minimum;
    }

    // minimum + the twice-hashed seed modulo (maximum - minimum + 1), taken unsigned so that ranges
    // such as [-d, d] work; maximum must not be below minimum.
    std::int32_t hashRandomInt(std::uint32_t seed, std::int32_t minimum, std::int32_t maximum);
} // namespace Orvane::Engine
