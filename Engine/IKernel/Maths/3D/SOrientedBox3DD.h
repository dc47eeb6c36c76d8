#pragma once

#include "IKernel/Maths/3D/SMatrix44D.h"
#include "IKernel/Maths/3D/SRay3DD.h"

namespace Orvane::Engine
{
    struct SOrientedBox3DD
    {
        SVec3DD center;
        // Unit vectors: the box's local x, y and z.
        SVec3DF axes[3];
        // Half sizes along each axis.
        double extents[3] = {0.0, 0.0, 0.0};

        // Zero centre, axes and extents.
        SOrientedBox3DD() = default;
        // The axes are rows 0-2 of the rotation, normalised.
        SOrientedBox3DD(const SVec3DD& center, const SMatrix44F& rotation, const SVec3DD& extents);

        // centre ± a0·e0 ± a1·e1 ± a2·e2 with the signs (-,-,-), (+,-,-), (+,-,+), (-,-,+), (-,+,-),
        // (+,+,-), (+,+,+), (-,+,+).
        void getCorners(SVec3DD corners[8]) const;
        // Rows 0-2 the axes, row 3 the centre; not scaled by the extents.
        SMatrix44D getMatrix() const;
        // The box carried through the matrix; the extents come back rounded to float.
        SOrientedBox3DD transformed(const SMatrix44D& matrix) const;

        // Separating-axis test over 15 axes (Gottschalk, Lin and Manocha).
        bool intersects(const SOrientedBox3DD& other) const;
        // Slab test in the box frame, in float; unlike the axis-aligned test a ray grazing an edge hits.
        // The distance is the entry, or 0 from inside.
        bool intersectRay(const SRay3DD& ray, double& distance) const;
    };
} // namespace Orvane::Engine
