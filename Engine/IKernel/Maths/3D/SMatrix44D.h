#pragma once

#include "IKernel/Maths/3D/SMatrix44F.h"

namespace Orvane::Engine
{
    // Row-major doubles with the conventions of SMatrix44F; scene transforms.
    struct SMatrix44D
    {
        double m[16] = {1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0};

        static const SMatrix44D Identity;

        // The identity.
        constexpr SMatrix44D() = default;
        // Widening of every element.
        explicit SMatrix44D(const SMatrix44F& other);

        SMatrix44D& setIdentity();

        double& operator()(int row, int column) { return m[4 * row + column]; }
        double operator()(int row, int column) const { return m[4 * row + column]; }

        SMatrix44D operator*(const SMatrix44D& other) const;

        // p·M including the translation row.
        SVec3DD transformPoint(const SVec3DD& point) const;
        // (x, y, z, 1)·M with the first three components divided by the fourth; w = 0 is not tested.
        SVec3DD transformPointProjective(const SVec3DD& point) const;
        // p·M with rows 0-2 only.
        SVec3DD rotateVector(const SVec3DD& vector) const;
        SVec3DF rotateVector(const SVec3DF& vector) const;

        // A copy with elements 12, 13 and 14 set to 0.
        SMatrix44D withoutTranslation() const;
        // The first three elements of a row (0-3).
        SVec3DD getRow(int row) const;
        SMatrix44D& setRow(int row, const SVec3DD& value);

        // The inverse by cofactors. A matrix whose determinant is below 1e-40 in magnitude is returned
        // unchanged; callers never learn that it was singular.
        SMatrix44D inverse() const;

        static SMatrix44D makeTranslation(const SVec3DD& offset);
        // The scale on the diagonal, 1 in the last element.
        static SMatrix44D makeScale(const SVec3DD& scale);
        static SMatrix44D makeLookAtRotation(const SVec3DD& eye, const SVec3DD& target, const SVec3DD& up);
    };

    inline constexpr SMatrix44D SMatrix44D::Identity{};
} // namespace Orvane::Engine
