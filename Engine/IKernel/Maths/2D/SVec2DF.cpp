/*
 * The float vector operations that need a guard or a square root. Division refuses a zero divisor
 * component, and both normalizing methods rest on length, so (3, 4) has length 5 and becomes (0.6,
 * 0.8).
 */
#include "IKernel/Maths/2D/SVec2DF.h"

#include "IKernel/Debugging/CException.h"

#include <cmath>

namespace Orvane::Engine
{
    SVec2DF SVec2DF::operator/(const SVec2DF& divisor) const
    {
        if (divisor.x == 0.0f || divisor.y == 0.0f)
        {
            ORVANE_RAISE(CInvalidOperationException, "Division by zero!\n");
        }
        return SVec2DF(x / divisor.x, y / divisor.y);
    }

    float SVec2DF::length() const
    {
        return std::sqrt(x * x + y * y);
    }

    float SVec2DF::normalize()
    {
        const float len = length();
        if (len > 0.0f)
        {
            *this *= 1.0f / len;
        }
        return len;
    }

    SVec2DF SVec2DF::normalized() const
    {
        SVec2DF result = *this;
        // Negated so that a NaN length, for which every comparison is false, also gives the zero
        // vector.
        if (!(result.normalize() > 0.0f))
        {
            return Zero;
        }
        return result;
    }
} // namespace Orvane::Engine
