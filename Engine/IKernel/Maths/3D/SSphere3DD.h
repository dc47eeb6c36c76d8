#pragma once

#include "IKernel/Maths/3D/SRay3DD.h"

namespace Orvane::Engine
{
    struct SBox3DD;

    struct SSphere3DD
    {
        SVec3DD center;
        double radius = 0.0;

        // Bounds of objects without extent.
        static const SSphere3DD Infinite;

        constexpr SSphere3DD() = default;
        constexpr SSphere3DD(const SVec3DD& center, double radius) : center(center), radius(radius) {}

        // Centred on the box with half its diagonal as radius; an empty box gives radius -1 at the origin.
        static SSphere3DD fromBox(const SBox3DD& box);

        // The ray must have a unit direction. True with the distance to the entry point, or 0 when the
        // origin lies inside or on the sphere; false (distance 0) when the ray misses or the sphere lies
        // behind the origin.
        bool intersectRay(const SRay3DD& ray, double& distance) const;
    };

    inline constexpr SSphere3DD SSphere3DD::Infinite{SVec3DD(0.0, 0.0, 0.0), 999999999999.0};
} // namespace Orvane::Engine
