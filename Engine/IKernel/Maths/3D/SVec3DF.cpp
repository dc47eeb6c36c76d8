/*
 * Implements the single-precision vector's length, random, rounding, transform and file output
 * operations. Transforming goes through SVec3DD, so the matrix product runs in double and only its
 * result is narrowed.
 */
#include "IKernel/Maths/3D/SVec3DF.h"

#include "IKernel/Maths/3D/SMatrix44D.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/MathUtils.h"
#include "IKernel/System/CFile.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>

namespace Orvane::Engine
{
    float SVec3DF::length() const
    {
        return std::sqrt(x * x + y * y + z * z);
    }

    float SVec3DF::normalize()
    {
        const float len = length();
        // Squares of very small components underflow to 0 in float, so a vector such as (1e-23, 0,
        // 0) counts as having no length and stays unscaled.
        if (len > 0.0f)
        {
            *this *= 1.0f / len;
        }
        return len;
    }

    SVec3DF SVec3DF::normalized() const
    {
        SVec3DF result = *this;
        if (!(result.normalize() > 0.0f))
        {
            return Zero;
        }
        return result;
    }

    SVec3DF SVec3DF::transformPoint(const SMatrix44D& matrix) const
    {
        return SVec3DF(matrix.transformPoint(SVec3DD(*this)));
    }

    SVec3DF& SVec3DF::randomDirection(float len)
    {
        // The draw order fixes the sequence for a given seed.
        z = MRandRange(0.0f, 1.0f) * 2.0f - 1.0f;
        y = MRandRange(0.0f, 1.0f) * 2.0f - 1.0f;
        x = MRandRange(0.0f, 1.0f) * 2.0f - 1.0f;
        normalize();
        *this *= len;
        return *this;
    }

    namespace
    {
        float floorComponent(float value)
        {
            // The range test also lets a value that is not a number through unchanged.
            if (!(value >= -2147483648.0f && value < 2147483648.0f))
            {
                // Converting such a value to int would be undefined. Finite floats this large have
                // no fraction, so they are their own floor.
                return value;
            }
            const float truncated = static_cast<float>(static_cast<int>(value));
            // Truncation rounds towards zero, so negative fractions need one step down: -2.5
            // truncates to -2 and gives -3, while -2.0 stays -2.
            return (value < 0.0f && truncated != value) ? truncated - 1.0f : truncated;
        }
    } // namespace

    SVec3DF SVec3DF::floor() const
    {
        return SVec3DF(floorComponent(x), floorComponent(y), floorComponent(z));
    }

    void SVec3DF::write(CFile& file) const
    {
        for (const float component : {x, y, z})
        {
            // Shifting the bit pattern fixes the byte order whatever the host's: 1.0f is
            // 0x3F800000 and is written as 00 00 80 3F.
            const std::uint32_t bits = std::bit_cast<std::uint32_t>(component);
            const unsigned char bytes[4] = {static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
                                            static_cast<unsigned char>(bits >> 16),
                                            static_cast<unsigned char>(bits >> 24)};
            file.write(bytes, 4);
        }
    }
} // namespace Orvane::Engine
