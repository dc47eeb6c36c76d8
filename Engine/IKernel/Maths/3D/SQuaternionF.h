#pragma once

#include "IKernel/Maths/3D/SMatrix44F.h"

namespace Orvane::Engine
{
    // w is the scalar part, stored last; a rotation is a unit quaternion. Same layout as SVec4DF.
    struct SQuaternionF
    {
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
        float w = 1.0f;

        // The identity rotation.
        constexpr SQuaternionF() = default;
        constexpr SQuaternionF(float x, float y, float z, float w) : x(x), y(y), z(z), w(w) {}
        // From the upper 3x3 of a rotation matrix.
        explicit SQuaternionF(const SMatrix44F& rotation);

        // Assumes a unit quaternion; the inverse of the matrix constructor up to the quaternion's sign.
        SMatrix44F toMatrix() const;
        // Equals vector·toMatrix().
        SVec3DF rotate(const SVec3DF& vector) const;
        // Scales to unit length unless the length is exactly 0.
        SQuaternionF& normalize();

        // Shortest-arc interpolation from q1 towards q2; t is clamped to [0, 1]; not renormalised.
        static SQuaternionF slerp(const SQuaternionF& q1, const SQuaternionF& q2, float t);
    };

    // Returns the angle in radians and writes the unit axis (or zero) into axis.
    float quaternionToAxisAngle(const SQuaternionF& quaternion, SVec3DF& axis);
} // namespace Orvane::Engine
