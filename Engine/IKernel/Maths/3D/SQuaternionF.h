#pragma once

#include "IKernel/Maths/3D/SMatrix44F.h"

namespace Orvane::Engine
{
    struct SMatrix44D;
}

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
        // From the upper 3x3 of a rotation matrix; the double form computes in double, then narrows.
        explicit SQuaternionF(const SMatrix44F& rotation);
        explicit SQuaternionF(const SMatrix44D& rotation);

        // The Hamilton product, left operand first: parent * local turns by local, then by parent,
        // so (p * q).toMatrix() = q.toMatrix() * p.toMatrix().
        SQuaternionF operator*(const SQuaternionF& q) const
        {
            return SQuaternionF(w * q.x + x * q.w + y * q.z - z * q.y, w * q.y - x * q.z + y * q.w + z * q.x,
                                w * q.z + x * q.y - y * q.x + z * q.w, w * q.w - x * q.x - y * q.y - z * q.z);
        }

        // Assumes a unit quaternion; the inverse of the matrix constructor up to the quaternion's sign.
        SMatrix44F toMatrix() const;
        // Equals vector·toMatrix().
        SVec3DF rotate(const SVec3DF& vector) const;
        // Scales to unit length unless the length is exactly 0.
        SQuaternionF& normalize();
        // The square root of the sum of the four squared components.
        float length() const;
        // A copy scaled to unit length; a quaternion of length exactly 0 comes back unchanged.
        SQuaternionF normalized() const;
        // The same rotation with w >= 0.
        SQuaternionF positiveW() const { return w < 0.0f ? SQuaternionF(-x, -y, -z, -w) : *this; }
        // The sum of the squared component differences.
        float squaredDifference(const SQuaternionF& q) const
        {
            return (x - q.x) * (x - q.x) + (y - q.y) * (y - q.y) + (z - q.z) * (z - q.z) + (w - q.w) * (w - q.w);
        }

        // Shortest-arc interpolation from q1 towards q2; t is clamped to [0, 1]; not renormalised.
        static SQuaternionF slerp(const SQuaternionF& q1, const SQuaternionF& q2, float t);
    };

    // Returns the angle in radians and writes the unit axis (or zero) into axis.
    float quaternionToAxisAngle(const SQuaternionF& quaternion, SVec3DF& axis);
} // namespace Orvane::Engine
