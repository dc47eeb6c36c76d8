/*
 * Converts rotations between matrices, quaternions and axis-angle form, and rotates and
 * interpolates with quaternions. Both matrix constructors share one template, and toMatrix uses
 * the same row-vector sign convention, so the two directions match. toMatrix and rotate expect a
 * unit quaternion and do not normalise it themselves.
 */
#include "IKernel/Maths/3D/SQuaternionF.h"

#include "IKernel/Maths/3D/SMatrix44D.h"
#include "IKernel/Maths/MathUtils.h"

#include <cmath>

namespace Orvane::Engine
{
    namespace
    {
        // Trace method when the trace is positive, else from the largest diagonal element; in the
        // matrix's own precision. Writes x, y, z, w.
        template <typename TMatrix, typename TReal>
        void quaternionOfRotation(const TMatrix& a, TReal out[4])
        {
            const TReal trace = a(0, 0) + a(1, 1) + a(2, 2);
            if (trace > TReal(0))
            {
                // For a rotation the trace is 4w² - 1, so s is 2w and k is 1 / (4w). A quarter
                // turn about z has trace 1, which gives w = z = 0.7071.
                const TReal s = std::sqrt(trace + TReal(1));
                out[3] = s * TReal(0.5);
                const TReal k = TReal(0.5) / s;
                out[0] = (a(1, 2) - a(2, 1)) * k;
                out[1] = (a(2, 0) - a(0, 2)) * k;
                out[2] = (a(0, 1) - a(1, 0)) * k;
                return;
            }

            // Ties keep the lower index.
            int i = 0;
            if (a(1, 1) > a(0, 0))
            {
                i = 1;
            }
            if (a(2, 2) > a(i, i))
            {
                i = 2;
            }
            const int j = (i + 1) % 3;
            const int k = (j + 1) % 3;
            // Here s is twice the size of component i, the largest of x, y and z, which keeps the
            // divisor away from 0 for a rotation. A half turn about x has diagonal (1, -1, -1), so
            // s = 2 and x = 1.
            TReal s = std::sqrt(a(i, i) - a(j, j) - a(k, k) + TReal(1));
            out[i] = s * TReal(0.5);
            // When s is 0 it stays 0 and the products below become 0 instead of dividing by it.
            if (s != TReal(0))
            {
                s = TReal(0.5) / s;
            }
            out[3] = (a(j, k) - a(k, j)) * s;
            out[j] = (a(i, j) + a(j, i)) * s;
            out[k] = (a(i, k) + a(k, i)) * s;
        }
    }

    SQuaternionF::SQuaternionF(const SMatrix44F& rotation)
    {
        float q[4];
        quaternionOfRotation(rotation, q);
        x = q[0];
        y = q[1];
        z = q[2];
        w = q[3];
    }

    SQuaternionF::SQuaternionF(const SMatrix44D& rotation)
    {
        double q[4];
        quaternionOfRotation(rotation, q);
        x = static_cast<float>(q[0]);
        y = static_cast<float>(q[1]);
        z = static_cast<float>(q[2]);
        w = static_cast<float>(q[3]);
    }

    SMatrix44F SQuaternionF::toMatrix() const
    {
        SMatrix44F result;
        // Each term multiplies two components, so q and -q give the same matrix.
        result(0, 0) = 1.0f - 2.0f * y * y - 2.0f * z * z;
        result(0, 1) = 2.0f * x * y + 2.0f * w * z;
        result(0, 2) = 2.0f * x * z - 2.0f * w * y;
        result(1, 0) = 2.0f * x * y - 2.0f * w * z;
        result(1, 1) = 1.0f - 2.0f * x * x - 2.0f * z * z;
        result(1, 2) = 2.0f * y * z + 2.0f * w * x;
        result(2, 0) = 2.0f * x * z + 2.0f * w * y;
        result(2, 1) = 2.0f * y * z - 2.0f * w * x;
        result(2, 2) = 1.0f - 2.0f * x * x - 2.0f * y * y;
        return result;
    }

    SVec3DF SQuaternionF::rotate(const SVec3DF& v) const
    {
        const SVec3DF u(x, y, z);
        const SVec3DF c = u.cross(v);
        // Expands the quaternion product into two cross products, with the same result as a row
        // vector times toMatrix() for a unit quaternion.
        return v + c.scaled(2.0f * w) + u.cross(c).scaled(2.0f);
    }

    SQuaternionF& SQuaternionF::normalize()
    {
        const float len = std::sqrt(x * x + y * y + z * z + w * w);
        // A zero quaternion is left as it is.
        if (len != 0.0f)
        {
            const float k = 1.0f / len;
            x *= k;
            y *= k;
            z *= k;
            w *= k;
        }
        return *this;
    }

    float SQuaternionF::length() const
    {
        return std::sqrt(x * x + y * y + z * z + w * w);
    }

    SQuaternionF SQuaternionF::normalized() const
    {
        const float l = length();
        return l == 0.0f ? *this : SQuaternionF(x / l, y / l, z / l, w / l);
    }

    SQuaternionF SQuaternionF::slerp(const SQuaternionF& q1, const SQuaternionF& q2, float t)
    {
        // Rounding can push the dot product of unit quaternions just past 1, where acos would
        // return NaN.
        float d = MClamp(q1.x * q2.x + q1.y * q2.y + q1.z * q2.z + q1.w * q2.w, -1.0f, 1.0f);
        SQuaternionF target = q2;
        if (d < 0.0f)
        {
            d = -d;
            // q and -q are the same rotation, so flipping the sign takes the shorter arc.
            target = SQuaternionF(-q2.x, -q2.y, -q2.z, -q2.w);
        }
        t = MClamp(t, 0.0f, 1.0f);

        float k1 = 1.0f - t;
        float k2 = t;
        // Nearly equal inputs keep the linear weights, because sin(angle) approaches 0 as a
        // divisor. For d = 0 and t = 0.5 the angle is a quarter circle and both weights are
        // 0.7071.
        if (1.0f - d > 1e-5f)
        {
            const float angle = std::acos(d);
            const float s = std::sin(angle);
            k1 = static_cast<float>(std::sin(static_cast<double>((1.0f - t) * angle))) / s;
            k2 = std::sin(t * angle) / s;
        }
        return SQuaternionF(k1 * q1.x + k2 * target.x, k1 * q1.y + k2 * target.y, k1 * q1.z + k2 * target.z,
                            k1 * q1.w + k2 * target.w);
    }

    float quaternionToAxisAngle(const SQuaternionF& q, SVec3DF& axis)
    {
        const float angle = 2.0f * std::acos(q.w);
        const float wSquared = q.w * q.w;
        // At w = 1 or -1 the square root would be 0, so the vector part is taken unscaled; for the
        // identity that is the zero vector.
        const float k = wSquared >= 1.0f ? 1.0f : 1.0f / std::sqrt(1.0f - wSquared);
        axis = SVec3DF(q.x, q.y, q.z).scaled(k);
        axis.normalize();
        return angle;
    }
} // namespace Orvane::Engine
