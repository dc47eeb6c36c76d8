#pragma once

#include "IKernel/Maths/3D/SPlane3DD.h"
#include "IKernel/Maths/3D/SRay3DD.h"
#include "IKernel/Maths/3D/SSphere3DD.h"

namespace Orvane::Engine
{
    struct SBox3DF;
    struct SMatrix44D;

    // Axis-aligned box. Empty is marked by min.x at or above 99999999998 (setEmpty writes one unit more,
    // so that extending an empty box by p gives exactly [p, p]).
    struct SBox3DD
    {
        SVec3DD min;
        SVec3DD max;

        static constexpr double EmptyMarker = 99999999999.0;
        static constexpr double EmptyThreshold = 99999999998.0;
        // Bounds of objects without extent.
        static const SBox3DD Infinite;

        // An empty box.
        constexpr SBox3DD() : min(EmptyMarker, EmptyMarker, EmptyMarker), max(-EmptyMarker, -EmptyMarker, -EmptyMarker)
        {
        }
        constexpr SBox3DD(const SVec3DD& min, const SVec3DD& max) : min(min), max(max) {}
        explicit SBox3DD(const SBox3DF& other);

        SBox3DD& setEmpty()
        {
            *this = SBox3DD();
            return *this;
        }

        // A min.x that is not a number counts as empty.
        bool isEmpty() const { return !(min.x < EmptyThreshold); }

        SBox3DD& extend(const SVec3DD& point);
        // An empty other box changes nothing; an empty box becomes a copy of the other.
        SBox3DD& merge(const SBox3DD& other);
        SBox3DD& extend(const SBox3DD& other) { return merge(other); }
        SVec3DD getCenter() const { return (min + max).scaled(0.5); }
        SVec3DD getSize() const { return max - min; }

        // (m,m,m), (M,m,m), (M,m,M), (m,m,M), (m,M,m), (M,M,m), (M,M,M), (m,M,M) with m = min, M = max.
        void getCorners(SVec3DD corners[8]) const;

        // The eight children around a point inside the box (bounds included): child k is upper on x
        // when bit 0 is set, on z for bit 1 and on y for bit 2. A point outside the box is logged and
        // raises CInvalidOperationException, leaving the output alone.
        void split(const SVec3DD& point, SBox3DD children[8]) const;

        // 0 disjoint (touching is not), 1 the other box lies inside this one, 2 overlapping.
        int testBox(const SBox3DD& other) const;
        // 0 the whole box on the plane's positive side, 1 wholly on the negative side, 2 straddling.
        int classifyPlane(const SPlane3DD& plane) const;
        // The box point nearest the centre lies within the radius.
        bool intersectsSphere(const SSphere3DD& sphere) const;

        // Slab test; a ray that only grazes an edge misses.
        bool intersectRay(const SRay3DD& ray) const;
        // The entry point of the ray (the origin when it starts inside); the output may be null.
        bool intersectRayPoint(const SVec3DD& origin, const SVec3DD& direction, SVec3DD* entry) const;

        // The axis-aligned box enclosing this box carried through the matrix; an empty box stays as it is.
        SBox3DD transformed(const SMatrix44D& matrix) const;
    };

    inline constexpr SBox3DD SBox3DD::Infinite{SVec3DD(-999999999999.0, -999999999999.0, -999999999999.0),
                                               SVec3DD(999999999999.0, 999999999999.0, 999999999999.0)};
} // namespace Orvane::Engine
