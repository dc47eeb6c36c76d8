/*
 * Builds a bounding sphere from a box and finds where a unit-direction ray enters a sphere,
 * keeping to squared lengths until the final root.
 */
#include "IKernel/Maths/3D/SSphere3DD.h"

#include "IKernel/Maths/3D/SBox3DD.h"

#include <cmath>

namespace Orvane::Engine
{
    SSphere3DD SSphere3DD::fromBox(const SBox3DD& box)
    {
        if (box.isEmpty())
        {
            return SSphere3DD(SVec3DD(0.0, 0.0, 0.0), -1.0);
        }
        return SSphere3DD(box.getCenter(), box.min.distance(box.max) * 0.5);
    }

    bool SSphere3DD::intersectRay(const SRay3DD& ray, double& distance) const
    {
        distance = 0.0;
        const SVec3DD toCenter = center - ray.origin;
        const double squaredDistance = toCenter.dot(toCenter);
        const double squaredRadius = radius * radius;
        if (squaredDistance <= squaredRadius)
        {
            return true;
        }
        const double along = toCenter.dot(ray.direction);
        if (!(along >= 0.0) || squaredRadius < squaredDistance - along * along)
        {
            return false;
        }
        // Centre (5, 3, 0), radius 5, ray from the origin along +x: along is 5, the squared offset
        // 34 - 25 = 9, so the entry is at 5 - 4 = 1.
        distance = along - std::sqrt(squaredRadius - (squaredDistance - along * along));
        return true;
    }
} // namespace Orvane::Engine
