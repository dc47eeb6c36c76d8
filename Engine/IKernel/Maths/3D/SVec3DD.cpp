/*
 * Implements the double vector's length, scaling, random and comparison operations. Both
 * normalized and randomDirection rest on normalize, whose returned old length tells whether any
 * scaling took place.
 */
#include "IKernel/Maths/3D/SVec3DD.h"

#include "IKernel/Maths/3D/SVec4DD.h"
#include "IKernel/Maths/MathUtils.h"

#include <cmath>

namespace Orvane::Engine
{
    SVec4DD& SVec3DD::setWithW(SVec4DD& output, double w) const
    {
        return output.set(x, y, z, w);
    }

    double SVec3DD::length() const
    {
        return std::sqrt(x * x + y * y + z * z);
    }

    double SVec3DD::distance(const SVec3DD& other) const
    {
        return (*this - other).length();
    }

    double SVec3DD::normalize()
    {
        const double len = length();
        if (len > 0.0)
        {
            *this *= 1.0 / len;
        }
        return len;
    }

    SVec3DD SVec3DD::normalized() const
    {
        SVec3DD result = *this;
        if (!(result.normalize() > 0.0))
        {
            return Zero;
        }
        return result;
    }

    SVec3DD& SVec3DD::randomDirection(double len)
    {
        // The order z, y, x decides which draw lands in which component. Should all three map to
        // 0, normalize changes nothing and the result has length 0, not len.
        z = MRandRange(0.0f, 1.0f) * 2.0f - 1.0f;
        y = MRandRange(0.0f, 1.0f) * 2.0f - 1.0f;
        x = MRandRange(0.0f, 1.0f) * 2.0f - 1.0f;
        normalize();
        *this *= len;
        return *this;
    }

    bool SVec3DD::operator==(const SVec3DD& other) const
    {
        // Equality is not transitive: 0 equals 1e-7 and 1e-7 equals 2e-7, yet 0 differs from 2e-7.
        constexpr double tolerance = 1.1920928955078125e-7;
        return std::fabs(x - other.x) <= tolerance && std::fabs(y - other.y) <= tolerance &&
               std::fabs(z - other.z) <= tolerance;
    }
} // namespace Orvane::Engine
