/*
 * Answers overlap, containment and side-of-plane questions for a sphere, mostly by comparing
 * squared distances so that no root is needed. Frustum overlap and the ray test are handed to the
 * other shape or to the sphere struct. The frustum and box classifications share one pattern: rule
 * out disjoint shapes first, then look for a corner outside the sphere.
 */
#include "IKernel/Maths/3D/CSphereVolume.h"

#include "IKernel/Maths/3D/CFrustum.h"

#include <cmath>

namespace Orvane::Engine
{
    bool CSphereVolume::intersectsFrustum(const CFrustum& frustum) const
    {
        return frustum.intersectsSphere(m_sphere);
    }

    int CSphereVolume::classifyPlane(const SPlane3DD& plane) const
    {
        // Signed distance of the centre for a unit normal; a sphere that just touches the plane
        // falls through to 2.
        const double s = m_sphere.center.dot(plane.normal) + plane.d;
        if (s > m_sphere.radius)
        {
            return 0;
        }
        if (s < -m_sphere.radius)
        {
            return 1;
        }
        return 2;
    }

    bool CSphereVolume::intersectsSphere(const SSphere3DD& sphere) const
    {
        const double r = m_sphere.radius;
        const double r2 = sphere.radius;
        // The right side is (r + r2) squared, expanded: radii 3 and 2 give (6 + 2) * 2 + 9 = 25,
        // so centres exactly 5 apart do not intersect.
        return m_sphere.center.squaredDistance(sphere.center) < (2.0 * r + r2) * r2 + r * r;
    }

    bool CSphereVolume::intersectsBox(const SBox3DD& box) const
    {
        const SVec3DD& c = m_sphere.center;
        // Clamping the centre to the box on each axis gives the nearest box point; a centre inside
        // the box is its own nearest point, at distance 0.
        const SVec3DD nearest(c.x > box.min.x ? (c.x < box.max.x ? c.x : box.max.x) : box.min.x,
                              c.y > box.min.y ? (c.y < box.max.y ? c.y : box.max.y) : box.min.y,
                              c.z > box.min.z ? (c.z < box.max.z ? c.z : box.max.z) : box.min.z);
        return nearest.squaredDistance(c) <= m_sphere.radius * m_sphere.radius;
    }

    bool CSphereVolume::intersectsRay(const SRay3DD& ray, double& distance) const
    {
        return m_sphere.intersectRay(ray, distance);
    }

    int CSphereVolume::classifyFrustum(const CFrustum& frustum) const
    {
        if (!frustum.intersectsSphere(m_sphere))
        {
            return 0;
        }
        const double squaredRadius = m_sphere.radius * m_sphere.radius;
        // Counts from 1 because index 0 of a perspective frustum's points is its position, not one
        // of the eight near and far corners. A sphere is convex, so holding all eight means
        // holding everything between them.
        for (unsigned int i = 1; i <= 8; ++i)
        {
            if (frustum.getCorner(i).squaredDistance(m_sphere.center) > squaredRadius)
            {
                return 2;
            }
        }
        return 1;
    }

    int CSphereVolume::classifySphere(const SSphere3DD& sphere) const
    {
        const double distance = std::sqrt(m_sphere.center.squaredDistance(sphere.center));
        if (distance > m_sphere.radius + sphere.radius)
        {
            return 0;
        }
        // With radii 5 and 2, a distance of 3 gives 1, 3.5 gives 2 and 7.1 gives 0. When the other
        // sphere is larger the difference is negative and 1 cannot be returned.
        if (distance <= m_sphere.radius - sphere.radius)
        {
            return 1;
        }
        return 2;
    }

    int CSphereVolume::classifyBox(const SBox3DD& box) const
    {
        if (!box.intersectsSphere(m_sphere))
        {
            return 0;
        }
        SVec3DD corners[8];
        box.getCorners(corners);
        const double squaredRadius = m_sphere.radius * m_sphere.radius;
        for (const SVec3DD& corner : corners)
        {
            if (corner.squaredDistance(m_sphere.center) > squaredRadius)
            {
                return 2;
            }
        }
        return 1;
    }

    bool CSphereVolume::containsPoint(const SVec3DD& point) const
    {
        return point.squaredDistance(m_sphere.center) < m_sphere.radius * m_sphere.radius;
    }

    void CSphereVolume::transform(const SMatrix44D& matrix)
    {
        m_sphere.center = matrix.transformPoint(m_sphere.center);
    }

    void CSphereVolume::transform(const SMatrix44F& matrix)
    {
        m_sphere.center = matrix.transformPoint(m_sphere.center);
    }
} // namespace Orvane::Engine
