#pragma once

#include "IKernel/Maths/3D/SVec3DF.h"

namespace Orvane::Engine
{
    struct SVec4DD;

    // World positions.
    struct SVec3DD
    {
        double x = 0.0;
        double y = 0.0;
        double z = 0.0;

        static const SVec3DD Zero;
        static const SVec3DD One;

        constexpr SVec3DD() = default;
        constexpr SVec3DD(double x, double y, double z) : x(x), y(y), z(z) {}
        constexpr explicit SVec3DD(double value) : x(value), y(value), z(value) {}
        constexpr explicit SVec3DD(const SVec3DF& other) : x(other.x), y(other.y), z(other.z) {}

        // Writes this vector and w into the output and returns it.
        SVec4DD& setWithW(SVec4DD& output, double w) const;

        SVec3DD operator+(const SVec3DD& other) const { return SVec3DD(x + other.x, y + other.y, z + other.z); }
        SVec3DD operator-(const SVec3DD& other) const { return SVec3DD(x - other.x, y - other.y, z - other.z); }
        SVec3DD operator+(double value) const { return SVec3DD(x + value, y + value, z + value); }

        SVec3DD& operator+=(const SVec3DD& other)
        {
            x += other.x;
            y += other.y;
            z += other.z;
            return *this;
        }

        SVec3DD& operator-=(const SVec3DD& other)
        {
            x -= other.x;
            y -= other.y;
            z -= other.z;
            return *this;
        }

        SVec3DD scaled(double factor) const { return SVec3DD(x * factor, y * factor, z * factor); }

        SVec3DD& operator*=(double factor)
        {
            x *= factor;
            y *= factor;
            z *= factor;
            return *this;
        }

        // A true division of each component (not a product with the reciprocal), so that the
        // results match exactly where callers compare them.
        SVec3DD operator/(double divisor) const { return SVec3DD(x / divisor, y / divisor, z / divisor); }

        // (1 - t)·a + t·b, component by component.
        static SVec3DD lerp(const SVec3DD& a, const SVec3DD& b, double t)
        {
            const double s = 1.0 - t;
            return SVec3DD(s * a.x + t * b.x, s * a.y + t * b.y, s * a.z + t * b.z);
        }

        SVec3DD& operator/=(double divisor)
        {
            x /= divisor;
            y /= divisor;
            z /= divisor;
            return *this;
        }

        // Component-wise product.
        SVec3DD operator*(const SVec3DD& other) const { return SVec3DD(x * other.x, y * other.y, z * other.z); }

        // Flips every sign bit, so 0 becomes -0.
        SVec3DD negated() const { return SVec3DD(-x, -y, -z); }

        double dot(const SVec3DD& other) const { return x * other.x + y * other.y + z * other.z; }

        SVec3DD cross(const SVec3DD& other) const
        {
            return SVec3DD(y * other.z - z * other.y, z * other.x - x * other.z, x * other.y - y * other.x);
        }

        double length() const;
        double distance(const SVec3DD& other) const;

        double squaredDistance(const SVec3DD& other) const
        {
            const SVec3DD difference = *this - other;
            return difference.dot(difference);
        }

        // Scales to unit length when the length is positive; otherwise (zero, not a number) leaves the
        // vector as it is. Returns the length before.
        double normalize();
        // The unit vector, or the zero vector when the length is not positive.
        SVec3DD normalized() const;
        // As SVec3DF::randomDirection: drawn in float, then widened.
        SVec3DD& randomDirection(double length);

        // Equal when no component differs by more than 2^-23 (absolute).
        bool operator==(const SVec3DD& other) const;
    };

    inline SVec3DD operator*(double factor, const SVec3DD& vector)
    {
        return vector.scaled(factor);
    }

    inline constexpr SVec3DD SVec3DD::Zero{0.0, 0.0, 0.0};
    inline constexpr SVec3DD SVec3DD::One{1.0, 1.0, 1.0};

    inline SVec3DF::SVec3DF(const SVec3DD& other)
        : x(static_cast<float>(other.x)), y(static_cast<float>(other.y)), z(static_cast<float>(other.z))
    {
    }
} // namespace Orvane::Engine
