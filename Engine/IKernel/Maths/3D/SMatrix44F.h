#pragma once

#include "IKernel/Maths/3D/SVec3DD.h"

namespace Orvane::Engine
{
    struct SMatrix44D;

    // Row-major: element (r, c) is m[4r + c]. Vectors are rows multiplied from the left (p' = p·M), rows
    // 0-2 are the images of the axes and row 3 holds the translation; A·B applies A first.
    // Projections are left-handed with clip depth 0 at near and 1 at far.
    struct SMatrix44F
    {
        float m[16] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};

        // The identity.
        constexpr SMatrix44F() = default;
        // Reads 16 floats column by column: element (r, c) = source[4c + r]. Null gives the identity.
        explicit SMatrix44F(const float* source);
        // Narrowing of every element.
        explicit SMatrix44F(const SMatrix44D& other);

        float& operator()(int row, int column) { return m[4 * row + column]; }
        float operator()(int row, int column) const { return m[4 * row + column]; }

        SMatrix44F operator*(const SMatrix44F& other) const;

        // p·M including the translation row.
        SVec3DF transformPoint(const SVec3DF& point) const;
        // p·M including the translation row, computed in double.
        SVec3DD transformPoint(const SVec3DD& point) const;
        // p·M with rows 0-2 only, computed in double.
        SVec3DD rotateVector(const SVec3DD& vector) const;

        // The first three elements of a row (0-3).
        SVec3DF getRowXYZ(int row) const { return SVec3DF(m[4 * row], m[4 * row + 1], m[4 * row + 2]); }

        SMatrix44F& transpose();
        // The inverse by cofactors. A matrix whose determinant is below 1e-30 in magnitude is
        // returned (or kept) unchanged.
        SMatrix44F inverse() const;
        SMatrix44F& invert();

        static SMatrix44F translation(const SVec3DF& offset);
        // Rotations by an angle in radians about one axis.
        static SMatrix44F rotationX(float angle);
        static SMatrix44F rotationY(float angle);
        static SMatrix44F rotationZ(float angle);
        // Rotation by an angle in radians about a unit axis.
        static SMatrix44F rotationAxisAngle(const SVec3DF& axis, float angle);
        // Rows right, up and forward looking from the eye at the target; no translation.
        static SMatrix44F lookAtRotation(const SVec3DF& eye, const SVec3DF& target, const SVec3DF& up);
        static SMatrix44F perspective(float fieldOfView, float aspectRatio, float nearPlane, float farPlane);
        static SMatrix44F orthoOffCenter(float left, float right, float bottom, float top, float nearPlane,
                                         float farPlane);
    };
} // namespace Orvane::Engine
