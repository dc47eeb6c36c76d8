/*
 * Out-of-line scalar helpers: a random draw scaled to a range, a power, and a blend whose share is
 * compounded by an exponent.
 */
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

    double MLerpDecay(double a, double b, double c, double power)
    {
        const double d = std::pow(1.0 - c, power);
        // a = 0, b = 10, c = 0.5, power = 2: d = 0.25, result 7.5.
        return (1.0 - (1.0 - d)) * a + (1.0 - d) * b;
    }
} // namespace Orvane::Engine
