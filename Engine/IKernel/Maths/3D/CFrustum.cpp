/*
 * Tests planes, spheres, boxes, points, rays and other frustums against a convex body held as
 * eight corners and six inward-facing planes. A derived class's _update supplies the corners, and
 * the queries refresh them before use. Spheres, boxes, points and rays are tested against the
 * planes, a plane against the corners, and two frustums by a GJK search over both corner sets. The
 * sphere, box and frustum classifications return 0 for outside, 1 for wholly inside and 2 for
 * partial.
 */
#include "IKernel/Maths/3D/CFrustum.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/3D/SGJKSimplex.h"

#include <cfloat>
#include <cmath>

namespace Orvane::Engine
{
    namespace
    {
        constexpr double FrustumTolerance = 9.99999974737875e-6; // the float 1e-5

        // Corners p, q, r of each plane, in the order near, top, right, bottom, left, far; reversed when
        // the corners' centre falls on the negative side.
        constexpr int FrustumPlaneCorners[6][3] = {{3, 2, 1}, {6, 5, 1}, {7, 6, 2}, {8, 7, 3}, {5, 8, 4}, {6, 7, 5}};
    } // namespace

    SVec3DD CFrustum::_toWorld(const SVec3DD& point) const
    {
        return m_position + m_orientation.transformPoint(point);
    }

    void CFrustum::_buildPlanes() const
    {
        SVec3DD centre;
        for (int i = 1; i <= 8; ++i)
        {
            centre += m_points[i];
        }
        centre *= 0.125;
        for (int i = 0; i < 6; ++i)
        {
            const SVec3DD& p = m_points[FrustumPlaneCorners[i][0]];
            const SVec3DD& q = m_points[FrustumPlaneCorners[i][1]];
            const SVec3DD& r = m_points[FrustumPlaneCorners[i][2]];
            m_planes[i] = makePlaneFromPoints(p, q, r);
            // The mean of the corners lies inside the convex body, so a negative distance means
            // that the normal points outward, as a mirroring orientation can cause. Taking the
            // three points in reverse flips it.
            if (m_planes[i].distance(centre) < 0.0)
            {
                m_planes[i] = makePlaneFromPoints(r, q, p);
            }
        }
    }

    SVec3DD CFrustum::getCorner(unsigned int id) const
    {
        // One comparison is enough: a negative argument converts to a large unsigned value and is
        // refused too.
        if (id >= 9)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid frustum corner ID\n");
        }
        _updateIfNeeded();
        return m_points[id];
    }

    const SPlane3DD& CFrustum::getPlane(int index) const
    {
        if (index < 0 || index >= 6)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid frustum plane index\n");
        }
        _updateIfNeeded();
        return m_planes[index];
    }

    // Only stores and marks, as the other setters do, so a run of setter calls costs one rebuild
    // at the next query.
    void CFrustum::setPosition(const SVec3DD& position)
    {
        m_position = position;
        _markForUpdate();
    }

    void CFrustum::setOrientation(const SMatrix44F& orientation)
    {
        m_orientation = orientation;
        _markForUpdate();
    }

    void CFrustum::setNear(double nearDistance)
    {
        m_near = nearDistance;
        _markForUpdate();
    }

    void CFrustum::setFar(double farDistance)
    {
        m_far = farDistance;
        _markForUpdate();
    }

    int CFrustum::classifyPlane(const SPlane3DD& plane) const
    {
        _updateIfNeeded();
        bool positive = false;
        bool negative = false;
        for (int i = 1; i <= 8; ++i)
        {
            // A corner exactly on the plane counts as negative, so a frustum touching the plane
            // from its positive side gives 2, not 0.
            if (plane.distance(m_points[i]) > 0.0)
            {
                positive = true;
            }
            else
            {
                negative = true;
            }
            if (positive && negative)
            {
                return 2;
            }
        }
        return positive ? 0 : 1;
    }

    int CFrustum::classifySphere(const SSphere3DD& sphere) const
    {
        _updateIfNeeded();
        int inside = 0;
        for (const SPlane3DD& plane : m_planes)
        {
            const double s = plane.distance(sphere.center);
            if (s < -sphere.radius)
            {
                return 0;
            }
            if (s > sphere.radius)
            {
                ++inside;
            }
        }
        // Partial can also mean a near miss at an edge: with radius 2 and a centre 1.9 outside two
        // perpendicular planes, neither plane rejects the sphere, although the edge is about 2.69
        // away.
        return inside == 6 ? 1 : 2;
    }

    bool CFrustum::intersectsSphere(const SSphere3DD& sphere) const
    {
        return classifySphere(sphere) != 0;
    }

    int CFrustum::classifyBox(const SBox3DD& box) const
    {
        _updateIfNeeded();
        bool partial = false;
        for (const SPlane3DD& plane : m_planes)
        {
            // Side 1 puts the box wholly behind this plane, which settles the answer; side 2 means
            // that the plane cuts it. A box beyond an edge but behind no single plane is still
            // reported as partial.
            const int side = box.classifyPlane(plane);
            if (side == 1)
            {
                return 0;
            }
            partial |= side == 2;
        }
        return partial ? 2 : 1;
    }

    bool CFrustum::intersectsBox(const SBox3DD& box) const
    {
        return classifyBox(box) != 0;
    }

    bool CFrustum::containsPoint(const SVec3DD& point) const
    {
        _updateIfNeeded();
        for (const SPlane3DD& plane : m_planes)
        {
            // The tolerance keeps surface points inside despite rounding: a distance of -0.000005
            // passes, -0.00002 does not.
            if (plane.distance(point) < -FrustumTolerance)
            {
                return false;
            }
        }
        return true;
    }

    bool CFrustum::intersectsRay(const SRay3DD& ray, double& distance) const
    {
        // Besides settling an origin inside, this call brings the planes up to date for the loop
        // below.
        if (containsPoint(ray.origin))
        {
            distance = 0.0;
            return true;
        }
        // The entry never starts below the smallest positive double, so a hit behind the origin is
        // never reported.
        double entry = DBL_MIN;
        double exit = DBL_MAX;
        for (const SPlane3DD& plane : m_planes)
        {
            const double along = ray.direction.dot(plane.normal);
            const double s = ray.origin.dot(plane.normal) + plane.d;
            // The ray runs parallel to the plane, so its side never changes: an origin outside
            // can't hit, and one inside gets no bound from this plane.
            if (std::fabs(along) < FrustumTolerance)
            {
                if (s < 0.0)
                {
                    return false;
                }
                continue;
            }
            // Solves s + t * along = 0, with t in multiples of the direction's length. Planes
            // crossed inward raise entry, planes crossed outward lower exit, and the ray misses
            // once they pass each other: s -4 and along 0.5 give entry 8, then s 6 and along -1
            // give t 6, a miss.
            const double t = -s / along;
            if (along > 0.0)
            {
                if (t > exit)
                {
                    return false;
                }
                entry = t > entry ? t : entry;
            }
            else
            {
                if (t < entry)
                {
                    return false;
                }
                exit = t < exit ? t : exit;
            }
        }
        distance = entry;
        return true;
    }

    bool CFrustum::intersectsFrustum(const CFrustum& other) const
    {
        _updateIfNeeded();
        other._updateIfNeeded();
        const SVec3DD* mine = m_points;
        const SVec3DD* theirs = other.m_points;

        // GJK on the Minkowski difference of the two corner sets.
        SGJKSimplex simplex;
        SVec3DD v = mine[1] - theirs[1];
        // Nearly coinciding first corners would leave no usable search direction, so another
        // corner is taken.
        if (v.dot(v) < FrustumTolerance)
        {
            v = mine[1] - theirs[2];
        }
        double previous = DBL_MAX;
        for (;;)
        {
            int a = 1;
            int b = 1;
            // Finds my corner farthest against v and their corner farthest along v. Their
            // difference w is the point of the Minkowski difference with the smallest dot product
            // with v.
            double bestA = mine[1].dot(v.negated());
            double bestB = theirs[1].dot(v);
            for (int i = 2; i <= 8; ++i)
            {
                const double valueA = mine[i].dot(v.negated());
                if (valueA > bestA)
                {
                    bestA = valueA;
                    a = i;
                }
                const double valueB = theirs[i].dot(v);
                if (valueB > bestB)
                {
                    bestB = valueB;
                    b = i;
                }
            }
            const SVec3DD w = mine[a] - theirs[b];
            // If even the smallest product is positive, the whole difference lies on one side of
            // the origin and the frustums share no point.
            if (v.dot(w) > 0.0)
            {
                return false; // a separating direction
            }

            // Adds w and reduces the simplex to the part nearest the origin; v becomes that
            // nearest point and the next search direction.
            const int slot = simplex.addPoint(w);
            gjkSubsetDeterminants(simplex, slot);
            gjkClosestSubset(simplex, slot);
            v = simplex.v;

            const double squaredLength = v.dot(v);
            // No more progress. Written so that a distance that is not a number (corners that are not
            // numbers) also stops the loop instead of running it for ever.
            if (!(previous - squaredLength > previous * FrustumTolerance))
            {
                // With previous at 4, a new value of 3.99999 ends here, its gain of 0.00001 being
                // below 0.00004, and counts as no overlap.
                return false;
            }
            // 15 has all four slot bits set: a full tetrahedron, which encloses the origin.
            // Otherwise v has to be close to zero relative to maxNorm2; at 100, the squared length
            // must fall below 0.004.
            if (simplex.bits == 15 || squaredLength < simplex.maxNorm2 * 4e-5)
            {
                return true;
            }
            previous = squaredLength;
        }
    }

    int CFrustum::classifyFrustum(const CFrustum& other) const
    {
        if (!intersectsFrustum(other))
        {
            return 0;
        }
        for (unsigned int i = 1; i <= 8; ++i)
        {
            if (!containsPoint(other.getCorner(i)))
            {
                return 2;
            }
        }
        return 1;
    }

    void CFrustum::transform(const SMatrix44D& matrix)
    {
        // The points and planes have to be current before they are moved, since the cleared mark
        // means that no rebuild follows until a setter is called.
        _updateIfNeeded();
        for (SVec3DD& point : m_points)
        {
            point = matrix.transformPoint(point);
        }
        for (SPlane3DD& plane : m_planes)
        {
            plane = plane.transformed(matrix);
        }
        m_position = matrix.transformPoint(m_position);
        // The translation is already in m_position; kept here as well, _toWorld would apply it
        // twice.
        m_orientation = m_orientation * SMatrix44F(matrix.withoutTranslation());
    }

    void CFrustum::transform(const SMatrix44F& matrix)
    {
        _updateIfNeeded();
        for (SVec3DD& point : m_points)
        {
            point = matrix.transformPoint(point);
        }
        for (SPlane3DD& plane : m_planes)
        {
            plane = plane.transformed(matrix);
        }
        m_position = matrix.transformPoint(m_position);
        SMatrix44F rotation = matrix;
        // These three entries hold the translation, which m_position has already taken.
        rotation(3, 0) = 0.0f;
        rotation(3, 1) = 0.0f;
        rotation(3, 2) = 0.0f;
        m_orientation = m_orientation * rotation;
    }

    SVec3DD CFrustum::genRay(double u, double v) const
    {
        SVec3DD quad[4];
        genQuad(m_far, quad);
        // Starts at the bottom-left corner; u steps toward the bottom-right, v toward the
        // top-left. With far edges at x -10 and 10, u 0.75 gives x 5.
        const SVec3DD point = quad[3] + (quad[2] - quad[3]).scaled(u) + (quad[0] - quad[3]).scaled(v);
        SVec3DD direction = point - m_position;
        direction.normalize();
        return direction;
    }
} // namespace Orvane::Engine
