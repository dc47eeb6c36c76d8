/*
 * Tests the half-space dot(normal, p) + d >= 0 against other shapes by comparing signed plane
 * values. For a frustum the question is turned round: the frustum classifies this plane. The ray
 * and point tests concern the bounding surface, not the space behind it. Classifying a sphere, box
 * or frustum raises an exception, so for those shapes the intersects methods are the ones to call.
 */
#include "IKernel/Maths/3D/CPlaneVolume.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/3D/CFrustum.h"

#include <cmath>

namespace Orvane::Engine
{
    namespace
    {
        constexpr double PlaneVolumeParallel = 9.99999974737875e-6; // the float 1e-5
    }

    bool CPlaneVolume::intersectsFrustum(const CFrustum& frustum) const
    {
        return frustum.classifyPlane(m_plane) != 1;
    }

    int CPlaneVolume::classifyPlane(const SPlane3DD& other) const
    {
        const SVec3DD crossed = m_plane.normal.cross(other.normal);
        // Planes that are not parallel cross somewhere, so the half-space reaches both sides of
        // the other plane.
        if (crossed.dot(crossed) >= 1.1920928955078125e-7)
        {
            return 2;
        }
        // Parallel: with other.normal = k·normal, the other plane's value over this half-space
        // (dot(normal, p) >= -d) is bounded below by other.d - k·d when k > 0, above when k < 0, and
        // unbounded on the other side.
        const double k = m_plane.normal.dot(other.normal) / m_plane.normal.dot(m_plane.normal);
        const double bound = other.d - k * m_plane.d;
        // For the half-space z >= 5 (d = -5) and the other plane z - 2, k is 1 and bound is 3,
        // giving 0. For the other plane -z + 2, k is -1 and bound is -3, giving 1.
        if (k >= 0.0)
        {
            return bound > 0.0 ? 0 : 2;
        }
        return bound < 0.0 ? 1 : 2;
    }

    bool CPlaneVolume::intersectsSphere(const SSphere3DD& sphere) const
    {
        const double s = m_plane.normal.dot(sphere.center) + m_plane.d;
        return sphere.radius < s || s >= -sphere.radius;
    }

    bool CPlaneVolume::intersectsBox(const SBox3DD& box) const
    {
        const SVec3DD& n = m_plane.normal;
        // The signs of the normal pick the corners with the lowest and highest plane value, so two
        // corners stand for all eight.
        const SVec3DD nearCorner(n.x >= 0.0 ? box.min.x : box.max.x, n.y >= 0.0 ? box.min.y : box.max.y,
                                 n.z >= 0.0 ? box.min.z : box.max.z);
        const SVec3DD farCorner(n.x >= 0.0 ? box.max.x : box.min.x, n.y >= 0.0 ? box.max.y : box.min.y,
                                n.z >= 0.0 ? box.max.z : box.min.z);
        return n.dot(nearCorner) + m_plane.d > 0.0 || n.dot(farCorner) + m_plane.d >= 0.0;
    }

    bool CPlaneVolume::intersectsRay(const SRay3DD& ray, double& distance) const
    {
        distance = 0.0;
        const double along = ray.direction.dot(m_plane.normal);
        if (std::fabs(along) < PlaneVolumeParallel)
        {
            return false;
        }
        // For the plane z = 5 and a ray from z = 1 along +z this gives (5 - 1) / 1 = 4, in lengths
        // of the direction vector.
        distance = (-m_plane.d - ray.origin.dot(m_plane.normal)) / along;
        if (distance >= 0.0)
        {
            return true;
        }
        // An origin a hair past the surface still hits, at 0; beyond that the call fails with the
        // negative distance left in the output.
        if (distance >= -PlaneVolumeParallel)
        {
            distance = 0.0;
            return true;
        }
        return false;
    }

    int CPlaneVolume::classifyFrustum(const CFrustum& /*frustum*/) const
    {
        ORVANE_RAISE(CNotSupportedException, "Operation not supported yet\n");
    }

    int CPlaneVolume::classifySphere(const SSphere3DD& /*sphere*/) const
    {
        ORVANE_RAISE(CNotSupportedException, "Operation not supported yet\n");
    }

    int CPlaneVolume::classifyBox(const SBox3DD& /*box*/) const
    {
        ORVANE_RAISE(CNotSupportedException, "Operation not supported yet\n");
    }

    bool CPlaneVolume::containsPoint(const SVec3DD& point) const
    {
        return std::fabs(m_plane.distance(point)) < 2.220446049250313e-16;
    }

    void CPlaneVolume::transform(const SMatrix44D& matrix)
    {
        m_plane = m_plane.transformed(matrix);
    }

    void CPlaneVolume::transform(const SMatrix44F& matrix)
    {
        m_plane = m_plane.transformed(matrix);
    }
} // namespace Orvane::Engine
