#pragma once

namespace Orvane::Engine
{
    class CFile;
    struct SMatrix44D;
    struct SVec3DD;

    // Exactly three floats: arrays of these are tightly packed vertex positions.
    struct SVec3DF
    {
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;

        static const SVec3DF Zero;
        static const SVec3DF One;

        constexpr SVec3DF() = default;
        constexpr SVec3DF(float x, float y, float z) : x(x), y(y), z(z) {}
        constexpr explicit SVec3DF(float value) : x(value), y(value), z(value) {}
        // Narrowing, rounded to nearest; defined with SVec3DD.
        inline explicit SVec3DF(const SVec3DD& other);

        SVec3DF operator+(const SVec3DF& other) const { return SVec3DF(x + other.x, y + other.y, z + other.z); }
        SVec3DF operator-(const SVec3DF& other) const { return SVec3DF(x - other.x, y - other.y, z - other.z); }

        SVec3DF& operator+=(const SVec3DF& other)
        {
            x += other.x;
            y += other.y;
            z += other.z;
            return *this;
        }

        SVec3DF& operator-=(const SVec3DF& other)
        {
            x -= other.x;
            y -= other.y;
            z -= other.z;
            return *this;
        }

        SVec3DF scaled(float factor) const { return SVec3DF(x * factor, y * factor, z * factor); }

        SVec3DF& operator*=(float factor)
        {
            x *= factor;
            y *= factor;
            z *= factor;
            return *this;
        }

        SVec3DF operator/(float divisor) const { return SVec3DF(x / divisor, y / divisor, z / divisor); }

        // (1 - t)·a + t·b, component by component.
        static SVec3DF lerp(const SVec3DF& a, const SVec3DF& b, float t)
        {
            const float s = 1.0f - t;
            return SVec3DF(s * a.x + t * b.x, s * a.y + t * b.y, s * a.z + t * b.z);
        }

        SVec3DF& operator/=(float divisor)
        {
            x /= divisor;
            y /= divisor;
            z /= divisor;
            return *this;
        }

        // Component-wise product.
        SVec3DF operator*(const SVec3DF& other) const { return SVec3DF(x * other.x, y * other.y, z * other.z); }

        // Flips every sign bit, so 0 becomes -0.
        SVec3DF negated() const { return SVec3DF(-x, -y, -z); }

        float dot(const SVec3DF& other) const { return x * other.x + y * other.y + z * other.z; }

        SVec3DF cross(const SVec3DF& other) const
        {
            return SVec3DF(y * other.z - z * other.y, z * other.x - x * other.z, x * other.y - y * other.x);
        }

        float length() const;
        // Scales to unit length when the length is positive; otherwise (zero, not a number) leaves the
        // vector as it is. Returns the length before.
        float normalize();
        // The unit vector, or the zero vector when the length is not positive.
        SVec3DF normalized() const;
        // A direction drawn from the engine's rand (z, then y, then x), uniform in the cube rather than
        // on the sphere, scaled to the given length.
        SVec3DF& randomDirection(float length);
        // Componentwise floor by truncation: a value outside the 32-bit integer range (or not a number)
        // is left as it is.
        SVec3DF floor() const;
        // p·M including the translation row, computed in double and narrowed.
        SVec3DF transformPoint(const SMatrix44D& matrix) const;

        // x, y and z as three 4-byte little-endian floats, one write each.
        void write(CFile& file) const;
    };

    inline SVec3DF operator*(float factor, const SVec3DF& vector)
    {
        return vector.scaled(factor);
    }

    inline constexpr SVec3DF SVec3DF::Zero{0.0f, 0.0f, 0.0f};
    inline constexpr SVec3DF SVec3DF::One{1.0f, 1.0f, 1.0f};
} // namespace Orvane::Engine
