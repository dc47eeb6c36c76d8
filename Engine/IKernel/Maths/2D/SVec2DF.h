#pragma once

namespace Orvane::Engine
{
    struct SVec2DF
    {
        float x = 0.0f;
        float y = 0.0f;

        static const SVec2DF Zero;
        static const SVec2DF One;

        constexpr SVec2DF() = default;
        constexpr SVec2DF(float x, float y) : x(x), y(y) {}
        // Both components set to one value.
        constexpr explicit SVec2DF(float value) : x(value), y(value) {}

        SVec2DF operator+(const SVec2DF& other) const { return SVec2DF(x + other.x, y + other.y); }
        SVec2DF operator-(const SVec2DF& other) const { return SVec2DF(x - other.x, y - other.y); }

        SVec2DF& operator+=(const SVec2DF& other)
        {
            x += other.x;
            y += other.y;
            return *this;
        }

        SVec2DF& operator-=(const SVec2DF& other)
        {
            x -= other.x;
            y -= other.y;
            return *this;
        }

        SVec2DF scaled(float factor) const { return SVec2DF(x * factor, y * factor); }
        // Component-wise quotient; a zero divisor component throws CInvalidOperationException.
        SVec2DF operator/(const SVec2DF& divisor) const;

        SVec2DF& operator*=(float factor)
        {
            x *= factor;
            y *= factor;
            return *this;
        }

        float length() const;
        // Scales to unit length when the length is positive; otherwise leaves the vector as it is.
        // Returns the length before.
        float normalize();
        // The unit vector, or the zero vector when the length is not positive.
        SVec2DF normalized() const;
    };

    inline constexpr SVec2DF SVec2DF::Zero{0.0f, 0.0f};
    inline constexpr SVec2DF SVec2DF::One{1.0f, 1.0f};
} // namespace Orvane::Engine
