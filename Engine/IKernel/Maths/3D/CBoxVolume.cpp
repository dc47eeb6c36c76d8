/*
 * Answers the volume queries for an axis-aligned box, forwarding most of them to the stored box or
 * to the frustum's plane tests. The frustum and sphere classifications work in two stages: a
 * rejection test returns 0, then a containment test separates 1, the other shape wholly inside,
 * from 2, partly inside.
 */
#include "IKernel/Maths/3D/CBoxVolume.h"

#include "IKernel/Maths/3D/CFrustum.h"

namespace Orvane::Engine
{
    bool CBoxVolume::intersectsFrustum(const CFrustum& frustum) const
    {
        return frustum.intersectsBox(m_box);
    }

    int CBoxVolume::classifyPlane(const SPlane3DD& plane) const
    {
        return m_box.classifyPlane(plane);
    }

    bool CBoxVolume::intersectsSphere(const SSphere3DD& sphere) const
    {
        return m_box.intersectsSphere(sphere);
    }

    bool CBoxVolume::intersectsBox(const SBox3DD& o) const
    {
        return m_box.max.x > o.min.x && m_box.min.x < o.max.x && m_box.max.y > o.min.y && m_box.min.y < o.max.y &&
               m_box.max.z > o.min.z && m_box.min.z < o.max.z;
    }

    bool CBoxVolume::intersectsRay(const SRay3DD& ray, double& /*distance*/) const
    {
        return m_box.intersectRay(ray);
    }

    int CBoxVolume::classifyFrustum(const CFrustum& frustum) const
    {
        if (!frustum.intersectsBox(m_box))
        {
            return 0;
        }
        // The box is convex, so eight corners inside put the whole frustum inside. Ids start at 1
        // because 0 is the apex, which is not part of the frustum's body.
        for (unsigned int i = 1; i <= 8; ++i)
        {
            if (!containsPoint(frustum.getCorner(i)))
            {
                return 2;
            }
        }
        return 1;
    }

    int CBoxVolume::classifySphere(const SSphere3DD& sphere) const
    {
        const SVec3DD& c = sphere.center;
        const double r = sphere.radius;
        // Clamps the centre to the box, which gives the box's closest point to it: on an axis from
        // 0 to 10, a centre at 12 gives 10 and one at 4 stays 4.
        const SVec3DD nearest(m_box.min.x < c.x ? (c.x < m_box.max.x ? c.x : m_box.max.x) : m_box.min.x,
                              m_box.min.y < c.y ? (c.y < m_box.max.y ? c.y : m_box.max.y) : m_box.min.y,
                              m_box.min.z < c.z ? (c.z < m_box.max.z ? c.z : m_box.max.z) : m_box.min.z);
        if (nearest.squaredDistance(c) > r * r)
        {
            return 0;
        }
        const double centre[3] = {c.x, c.y, c.z};
        const double low[3] = {m_box.min.x, m_box.min.y, m_box.min.z};
        const double high[3] = {m_box.max.x, m_box.max.y, m_box.max.z};
        for (int axis = 0; axis < 3; ++axis)
        {
            // On an axis from 0 to 10 with radius 2, centres from 2 to 8 pass and 1.9 is partial.
            // The last test makes a sphere of radius 0 partial where the box is flat.
            if (centre[axis] < low[axis] + r || centre[axis] > high[axis] - r || r >= high[axis] - low[axis])
            {
                return 2;
            }
        }
        return 1;
    }

    int CBoxVolume::classifyBox(const SBox3DD& box) const
    {
        return m_box.testBox(box);
    }

    bool CBoxVolume::containsPoint(const SVec3DD& p) const
    {
        return m_box.min.x <= p.x && p.x <= m_box.max.x && m_box.min.y <= p.y && p.y <= m_box.max.y &&
               m_box.min.z <= p.z && p.z <= m_box.max.z;
    }

    void CBoxVolume::transform(const SMatrix44D& matrix)
    {
        m_box = m_box.transformed(matrix);
    }

    void CBoxVolume::transform(const SMatrix44F& matrix)
    {
        // Widened to double so that both overloads go through the same box transformation.
        m_box = m_box.transformed(SMatrix44D(matrix));
    }
} // namespace Orvane::Engine
