#pragma once

#include "IKernel/Maths/3D/SVec3DD.h"

namespace Orvane::Engine
{
    struct SMatrix44D;
    struct SMatrix44F;

    // The points p with dot(normal, p) + d = 0; the positive side is where the sum is positive.
    struct SPlane3DD
    {
        SVec3DD normal;
        double d = 0.0;

        constexpr SPlane3DD() = default;
        constexpr SPlane3DD(const SVec3DD& normal, double d) : normal(normal), d(d) {}

        // Signed distance when the normal has unit length.
        double distance(const SVec3DD& point) const { return normal.dot(point) + d; }
        // The foot of the perpendicular from the point, for a normal of any length; a zero normal
        // leaves the point as it is.
        SVec3DD projectPoint(const SVec3DD& point) const;

        // The plane through the point with that normal: d = -dot(normal, point).
        static SPlane3DD fromNormalAndPoint(const SVec3DD& normal, const SVec3DD& point)
        {
            return SPlane3DD(normal, -normal.dot(point));
        }

        // The plane carried through the matrix: the normal by its upper 3x3 (not renormalised), a point
        // of the plane with the translation. Exact for rotations and translations.
        SPlane3DD transformed(const SMatrix44D& matrix) const;
        SPlane3DD transformed(const SMatrix44F& matrix) const;
    };

    // normal = normalize((r - q) x (p - q)), left as it is when that has zero length; d = -dot(normal, p).
    SPlane3DD makePlaneFromPoints(const SVec3DD& p, const SVec3DD& q, const SVec3DD& r);
} // namespace Orvane::Engine
