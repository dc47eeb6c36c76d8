/*
 * Builds single-precision 4x4 transforms, from axis rotations to projections, and applies or
 * inverts them. Each builder starts from the default identity and overwrites the elements it
 * needs, except perspective, which clears the matrix first. The double overloads read the same
 * float elements but do the arithmetic in double. Inversion writes to a separate result, and
 * invert is inverse assigned back.
 */
#include "IKernel/Maths/3D/SMatrix44F.h"

#include "IKernel/Maths/3D/MatrixAlgebra.h"
#include "IKernel/Maths/3D/SMatrix44D.h"

#include <cmath>
#include <utility>

namespace Orvane::Engine
{
    SMatrix44F::SMatrix44F(const float* source)
    {
        if (source == nullptr)
        {
            return;
        }
        for (int r = 0; r < 4; ++r)
        {
            for (int c = 0; c < 4; ++c)
            {
                // The swapped indices move source[3], source[7] and source[11] into the
                // translation row, m[12] to m[14].
                m[4 * r + c] = source[4 * c + r];
            }
        }
    }

    SMatrix44F::SMatrix44F(const SMatrix44D& other)
    {
        for (int i = 0; i < 16; ++i)
        {
            m[i] = static_cast<float>(other.m[i]);
        }
    }

    SMatrix44F SMatrix44F::operator*(const SMatrix44F& other) const
    {
        SMatrix44F result;
        MatrixAlgebra::multiply(m, other.m, result.m);
        return result;
    }

    SVec3DF SMatrix44F::transformPoint(const SVec3DF& p) const
    {
        return SVec3DF(p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
                       p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]);
    }

    SVec3DD SMatrix44F::transformPoint(const SVec3DD& p) const
    {
        return SVec3DD(p.x * double(m[0]) + p.y * double(m[4]) + p.z * double(m[8]) + double(m[12]),
                       p.x * double(m[1]) + p.y * double(m[5]) + p.z * double(m[9]) + double(m[13]),
                       p.x * double(m[2]) + p.y * double(m[6]) + p.z * double(m[10]) + double(m[14]));
    }

    SVec3DD SMatrix44F::rotateVector(const SVec3DD& v) const
    {
        return SVec3DD(v.x * double(m[0]) + v.y * double(m[4]) + v.z * double(m[8]),
                       v.x * double(m[1]) + v.y * double(m[5]) + v.z * double(m[9]),
                       v.x * double(m[2]) + v.y * double(m[6]) + v.z * double(m[10]));
    }

    SMatrix44F& SMatrix44F::transpose()
    {
        for (int r = 0; r < 4; ++r)
        {
            // Starting right of the diagonal swaps each pair once; a full loop would swap twice
            // and undo itself.
            for (int c = r + 1; c < 4; ++c)
            {
                std::swap(m[4 * r + c], m[4 * c + r]);
            }
        }
        return *this;
    }

    SMatrix44F SMatrix44F::inverse() const
    {
        SMatrix44F result;
        // A uniform scale of 1e-9 has determinant 1e-27 and is inverted; 1e-11 gives 1e-33 and the
        // original is returned.
        if (!MatrixAlgebra::invert(m, result.m, 1e-30))
        {
            return *this;
        }
        return result;
    }

    SMatrix44F& SMatrix44F::invert()
    {
        *this = inverse();
        return *this;
    }

    SMatrix44F SMatrix44F::translation(const SVec3DF& offset)
    {
        SMatrix44F result;
        result.m[12] = offset.x;
        result.m[13] = offset.y;
        result.m[14] = offset.z;
        return result;
    }

    // A positive angle turns +y towards +z: at 90 degrees row 1 becomes (0, 0, 1).
    SMatrix44F SMatrix44F::rotationX(float angle)
    {
        const float c = std::cos(angle);
        const float s = std::sin(angle);
        SMatrix44F result;
        result(1, 1) = c;
        result(1, 2) = s;
        result(2, 1) = -s;
        result(2, 2) = c;
        return result;
    }

    // A positive angle turns +z towards +x, which puts the minus sign in row 0 instead of row 2.
    SMatrix44F SMatrix44F::rotationY(float angle)
    {
        const float c = std::cos(angle);
        const float s = std::sin(angle);
        SMatrix44F result;
        result(0, 0) = c;
        result(0, 2) = -s;
        result(2, 0) = s;
        result(2, 2) = c;
        return result;
    }

    // A positive angle turns +x towards +y.
    SMatrix44F SMatrix44F::rotationZ(float angle)
    {
        const float c = std::cos(angle);
        const float s = std::sin(angle);
        SMatrix44F result;
        result(0, 0) = c;
        result(0, 1) = s;
        result(1, 0) = -s;
        result(1, 1) = c;
        return result;
    }

    // Rodrigues formula: products of axis components times 1 - cos, plus sine terms of opposite
    // sign across the diagonal. The axis (0, 0, 1) reduces it to rotationZ; an axis that is not of
    // unit length would not give a pure rotation.
    SMatrix44F SMatrix44F::rotationAxisAngle(const SVec3DF& axis, float angle)
    {
        const float c = std::cos(angle);
        const float s = std::sin(angle);
        const float t = 1.0f - c;
        const float x = axis.x;
        const float y = axis.y;
        const float z = axis.z;
        SMatrix44F result;
        result(0, 0) = x * x * t + c;
        result(0, 1) = x * y * t + z * s;
        result(0, 2) = x * z * t - y * s;
        result(1, 0) = x * y * t - z * s;
        result(1, 1) = y * y * t + c;
        result(1, 2) = y * z * t + x * s;
        result(2, 0) = x * z * t + y * s;
        result(2, 1) = y * z * t - x * s;
        result(2, 2) = z * z * t + c;
        return result;
    }

    SMatrix44F SMatrix44F::lookAtRotation(const SVec3DF& eye, const SVec3DF& target, const SVec3DF& up)
    {
        // Degenerate input leaves a zero or unnormalised row rather than failing.
        SVec3DF forward = target - eye;
        forward.normalize();
        SVec3DF right = up.cross(forward);
        right.normalize();
        // Crossing again makes the second row perpendicular to the other two even when up leans
        // towards forward.
        SVec3DF newUp = forward.cross(right);
        newUp.normalize();

        SMatrix44F result;
        const SVec3DF* rows[3] = {&right, &newUp, &forward};
        for (int r = 0; r < 3; ++r)
        {
            result(r, 0) = rows[r]->x;
            result(r, 1) = rows[r]->y;
            result(r, 2) = rows[r]->z;
        }
        return result;
    }

    SMatrix44F SMatrix44F::perspective(float fieldOfView, float aspectRatio, float nearPlane, float farPlane)
    {
        const float h = 1.0f / std::tan(fieldOfView * 0.5f);
        SMatrix44F result;
        // The identity's 1 at (3, 3) has to go, because the resulting w must be the view depth
        // alone.
        for (float& element : result.m)
        {
            element = 0.0f;
        }
        result(0, 0) = h / aspectRatio;
        result(1, 1) = h;
        // The two planes must differ. With near 1 and far 101 this is 1.01 and element (3, 2) is
        // -1.01, so after division by w a depth of 1 gives 0 and a depth of 101 gives 101 / 101 =
        // 1.
        result(2, 2) = farPlane / (farPlane - nearPlane);
        result(2, 3) = 1.0f;
        result(3, 2) = -nearPlane * farPlane / (farPlane - nearPlane);
        return result;
    }

    SMatrix44F SMatrix44F::orthoOffCenter(float left, float right, float bottom, float top, float nearPlane,
                                          float farPlane)
    {
        SMatrix44F result;
        result(0, 0) = 2.0f / (right - left);
        result(1, 1) = 2.0f / (top - bottom);
        result(2, 2) = 1.0f / (farPlane - nearPlane);
        // The offsets centre the range: left 0 and right 800 give a scale of 0.0025 and an offset
        // of -1, so x = 0 lands on -1 and x = 800 on 1.
        result(3, 0) = (left + right) / (left - right);
        result(3, 1) = (top + bottom) / (bottom - top);
        result(3, 2) = nearPlane / (nearPlane - farPlane);
        result(3, 3) = 1.0f;
        return result;
    }
} // namespace Orvane::Engine
