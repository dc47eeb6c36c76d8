#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    // The primitive under a fractal noise.
    enum class TNoiseType : int32_t
    {
        Simplex = 0,
        Improved = 1,
        Value = 2,
        FeaturePoints = 3,
        Hash = 4,
        Texture = 5,
    };
}
