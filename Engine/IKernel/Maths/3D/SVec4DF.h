/*
 * Provides four-component float arithmetic in which w is treated like the other three components,
 * with no homogeneous divide. Values arrive from single floats, an SVec3DF plus w, or a narrowed
 * SVec4DD.
 */
#pragma once

#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Maths/3D/SVec4DD.h"

namespace Orvane::Engine
{
    // Same layout as SColorF and SQuaternionF; needs no alignment.
    struct SVec4DF
    {
        // The order x, y, z, w is part of the layout shared with the other types, so it must not
        // change.
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
        float w = 0.0f;

        // Only declared here because the type is still incomplete; the inline definitions below
        // the struct give the values.
        static const SVec4DF Zero;
        static const SVec4DF One;

        constexpr SVec4DF() = default;
        constexpr SVec4DF(float x, float y, float z, float w) : x(x), y(y), z(z), w(w) {}
        constexpr explicit SVec4DF(float value) : x(value), y(value), z(value), w(value) {}
        constexpr SVec4DF(const SVec3DF& xyz, float w) : x(xyz.x), y(xyz.y), z(xyz.z), w(w) {}
        // Narrowing, rounded to nearest.
        constexpr explicit SVec4DF(const SVec4DD& other)
            : x(static_cast<float>(other.x)), y(static_cast<float>(other.y)), z(static_cast<float>(other.z)),
              w(static_cast<float>(other.w))
        {
        }

        SVec4DF operator+(const SVec4DF& other) const
        {
            // Adding two points with w = 1 gives w = 2.
            return SVec4DF(x + other.x, y + other.y, z + other.z, w + other.w);
        }

        // Scales w as well: (2, 4, 6, 1) by 0.5 gives (1, 2, 3, 0.5).
        SVec4DF scaled(float factor) const { return SVec4DF(x * factor, y * factor, z * factor, w * factor); }

        SVec4DF& operator*=(float factor)
        {
            x *= factor;
            y *= factor;
            z *= factor;
            w *= factor;
            return *this;
        }

        // Component-wise product in place.
        SVec4DF& operator*=(const SVec4DF& other)
        {
            // Each component is read before it is overwritten, so multiplying a vector by itself
            // works.
            x *= other.x;
            y *= other.y;
            z *= other.z;
            w *= other.w;
            return *this;
        }

        // Divides each component directly, so a divisor of 0 yields infinities or not-a-numbers.
        SVec4DF operator/(float divisor) const { return SVec4DF(x / divisor, y / divisor, z / divisor, w / divisor); }

        // Component-wise product.
        SVec4DF operator*(const SVec4DF& other) const
        {
            return SVec4DF(x * other.x, y * other.y, z * other.z, w * other.w);
        }

        // The unit vector over all four components, or the zero vector when the length is not positive.
        SVec4DF normalized() const;
    };

    inline constexpr SVec4DF SVec4DF::Zero{0.0f, 0.0f, 0.0f, 0.0f};
    inline constexpr SVec4DF SVec4DF::One{1.0f, 1.0f, 1.0f, 1.0f};
} // namespace Orvane::Engine
