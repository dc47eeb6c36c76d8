#include "IKernel/Maths/2D/SVec2DF.h"

#include <cmath>

namespace Orvane::Engine
{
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
        if (!(result.normalize() > 0.0f))
        {
            return Zero;
        }
        return result;
    }
} // namespace Orvane::Engine
