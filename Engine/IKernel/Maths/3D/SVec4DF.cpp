/*
 * Computes a unit vector over four components; the negated comparison sends a not-a-number length
 * to Zero too.
 */
#include "IKernel/Maths/3D/SVec4DF.h"

#include <cmath>

namespace Orvane::Engine
{
    SVec4DF SVec4DF::normalized() const
    {
        const float len = std::sqrt(x * x + y * y + z * z + w * w);
        if (!(len > 0.0f))
        {
            return Zero;
        }
        return scaled(1.0f / len);
    }
} // namespace Orvane::Engine
