#include "IKernel/Maths/MathUtils.h"

#include "IKernel/Maths/Rand.h"

#include <cmath>

namespace Orvane::Engine
{
    float MRandRange(float a, float b)
    {
        const float unit = static_cast<float>(Orvane::Engine::rand()) / static_cast<float>(RAND_MAXIMUM);
        return unit * (b - a) + a;
    }

    float MPow(float base, float exponent)
    {
        return std::pow(base, exponent);
    }
} // namespace Orvane::Engine
