/*
 * Holds four doubles that SVec3DD::setWithW fills through set and SVec4DF narrows to float.
 */
#pragma once

namespace Orvane::Engine
{
    // Double quaternions and homogeneous points.
    struct SVec4DD
    {
        double x = 0.0;
        double y = 0.0;
        double z = 0.0;
        // Starts at 0, unlike SQuaternionF's w of 1, so a default value is not the identity
        // rotation.
        double w = 0.0;

        static const SVec4DD Zero;
        static const SVec4DD One;

        constexpr SVec4DD() = default;
        constexpr SVec4DD(double x, double y, double z, double w) : x(x), y(y), z(z), w(w) {}

        SVec4DD& set(double newX, double newY, double newZ, double newW)
        {
            x = newX;
            y = newY;
            z = newZ;
            w = newW;
            // Returning the object lets setWithW hand its output straight back.
            return *this;
        }
    };

    inline constexpr SVec4DD SVec4DD::Zero{0.0, 0.0, 0.0, 0.0};
    inline constexpr SVec4DD SVec4DD::One{1.0, 1.0, 1.0, 1.0};
} // namespace Orvane::Engine
