/*
 * Implements growing, splitting, classifying, ray testing and transforming of axis-aligned boxes.
 * Emptiness is judged from min.x alone, so the operations that would be misled by the marker
 * values check for it before doing arithmetic. Overlap tests work axis by axis, while plane and
 * sphere tests reduce the box to the one or two points that decide the answer. Bounds are treated
 * as closed in most tests, so shapes that merely touch usually count as meeting.
 */
#include "IKernel/Maths/3D/SBox3DD.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Maths/3D/SBox3DF.h"
#include "IKernel/Maths/3D/SMatrix44D.h"
#include "IKernel/Maths/MathUtils.h"

namespace Orvane::Engine
{
    SBox3DD::SBox3DD(const SBox3DF& other) : min(other.min), max(other.max) {}

    SBox3DD& SBox3DD::extend(const SVec3DD& point)
    {
        min = SVec3DD(MMin(min.x, point.x), MMin(min.y, point.y), MMin(min.z, point.z));
        max = SVec3DD(MMax(max.x, point.x), MMax(max.y, point.y), MMax(max.z, point.z));
        return *this;
    }

    SBox3DD& SBox3DD::merge(const SBox3DD& other)
    {
        // Without this check the marker values of an empty box would be taken as real corners and
        // stretch this box to about 1e11 on every side.
        if (other.isEmpty())
        {
            return *this;
        }
        // Only min.x marks a box as empty, so its other coordinates may hold anything; copying
        // keeps them out of the result.
        if (isEmpty())
        {
            *this = other;
            return *this;
        }
        return extend(other.min).extend(other.max);
    }

    void SBox3DD::getCorners(SVec3DD corners[8]) const
    {
        corners[0] = SVec3DD(min.x, min.y, min.z);
        corners[1] = SVec3DD(max.x, min.y, min.z);
        corners[2] = SVec3DD(max.x, min.y, max.z);
        corners[3] = SVec3DD(min.x, min.y, max.z);
        corners[4] = SVec3DD(min.x, max.y, min.z);
        corners[5] = SVec3DD(max.x, max.y, min.z);
        corners[6] = SVec3DD(max.x, max.y, max.z);
        corners[7] = SVec3DD(min.x, max.y, max.z);
    }

    void SBox3DD::split(const SVec3DD& point, SBox3DD children[8]) const
    {
        // A coordinate that is not a number fails these comparisons and is rejected like a point
        // outside.
        const bool inside = min.x <= point.x && point.x <= max.x && min.y <= point.y && point.y <= max.y &&
                            min.z <= point.z && point.z <= max.z;
        if (!inside)
        {
            logPrint("Split Box: %.3f %.3f %.3f -> %.3f %.3f %.3f\n", min.x, min.y, min.z, max.x, max.y, max.z);
            logPrint("At: %.3f %.3f %.3f\n", point.x, point.y, point.z);
            ORVANE_RAISE(CInvalidOperationException, "Splitting point is not in box\n");
        }
        // For a box from 0 to 10 on each axis split at (5, 5, 5), child 3 has bits 0 and 1 set and
        // spans x 5..10, y 0..5, z 5..10. A point on a bound produces flat children. The output
        // must not include this box itself, because min and max are read again for each child.
        for (int k = 0; k < 8; ++k)
        {
            SBox3DD& child = children[k];
            const bool upperX = (k & 1) != 0;
            const bool upperZ = (k & 2) != 0;
            const bool upperY = (k & 4) != 0;
            child.min = SVec3DD(upperX ? point.x : min.x, upperY ? point.y : min.y, upperZ ? point.z : min.z);
            child.max = SVec3DD(upperX ? max.x : point.x, upperY ? max.y : point.y, upperZ ? max.z : point.z);
        }
    }

    int SBox3DD::testBox(const SBox3DD& other) const
    {
        // One axis with a gap is enough to separate the boxes. The comparisons are strict, so x
        // ranges 0..10 and 10..12 get past this test and end as 2.
        if (max.x < other.min.x || min.x > other.max.x || max.y < other.min.y || min.y > other.max.y ||
            max.z < other.min.z || min.z > other.max.z)
        {
            return 0;
        }
        if (other.min.x < min.x || max.x < other.max.x)
        {
            return 2;
        }
        // The x range is already known to be contained here, leaving y and z; an identical box
        // counts as inside.
        if (other.min.y >= min.y && other.max.y <= max.y && other.min.z >= min.z && other.max.z <= max.z)
        {
            return 1;
        }
        return 2;
    }

    int SBox3DD::classifyPlane(const SPlane3DD& plane) const
    {
        const SVec3DD& n = plane.normal;
        // nearCorner has the lowest plane value of the box and farCorner the highest. For the box
        // 0..1 on each axis with normal (1, 0, -1) and d = 0, they are (0, 0, 1) with -1 and (1,
        // 1, 0) with 1, so the plane cuts the box and the result is 2.
        const SVec3DD nearCorner(n.x >= 0.0 ? min.x : max.x, n.y >= 0.0 ? min.y : max.y, n.z >= 0.0 ? min.z : max.z);
        const SVec3DD farCorner(n.x >= 0.0 ? max.x : min.x, n.y >= 0.0 ? max.y : min.y, n.z >= 0.0 ? max.z : min.z);
        if (n.dot(nearCorner) + plane.d > 0.0)
        {
            return 0;
        }
        if (n.dot(farCorner) + plane.d >= 0.0)
        {
            return 2;
        }
        return 1;
    }

    bool SBox3DD::intersectsSphere(const SSphere3DD& sphere) const
    {
        const SVec3DD& c = sphere.center;
        // Clamps the centre into the box. For the box 0..1 on each axis and a centre at (3, 0.5,
        // 0.5) this is (1, 0.5, 0.5), so a radius of 2 just reaches it.
        const SVec3DD nearest(MMin(MMax(c.x, min.x), max.x), MMin(MMax(c.y, min.y), max.y),
                              MMin(MMax(c.z, min.z), max.z));
        return nearest.squaredDistance(c) <= sphere.radius * sphere.radius;
    }

    bool SBox3DD::intersectRay(const SRay3DD& ray) const
    {
        if (isEmpty())
        {
            return false;
        }
        // A zero component becomes an infinity. If the origin lies strictly between the bounds on
        // that axis, the slab runs from minus to plus infinity and sets no limit; if it lies
        // outside, both ends are the same infinity and the final comparison fails.
        const SVec3DD inverse(1.0 / ray.direction.x, 1.0 / ray.direction.y, 1.0 / ray.direction.z);
        const SVec3DD t1 = (min - ray.origin) * inverse;
        const SVec3DD t2 = (max - ray.origin) * inverse;
        const double entry = MMax(MMax(MMin(t1.x, t2.x), MMin(t1.y, t2.y)), MMin(t1.z, t2.z));
        const double exit = MMin(MMin(MMax(t1.x, t2.x), MMax(t1.y, t2.y)), MMax(t1.z, t2.z));
        // A negative exit means the box is behind the origin. A negative entry is allowed, because
        // that is what an origin inside the box gives.
        return exit > entry && exit >= 0.0;
    }

    bool SBox3DD::intersectRayPoint(const SVec3DD& origin, const SVec3DD& direction, SVec3DD* entry) const
    {
        if (isEmpty())
        {
            return false;
        }
        const double o[3] = {origin.x, origin.y, origin.z};
        const double d[3] = {direction.x, direction.y, direction.z};
        const double low[3] = {min.x, min.y, min.z};
        const double high[3] = {max.x, max.y, max.z};

        // Marks the axes on which the origin is already between the bounds; the others get the
        // face that the origin looks at as their candidate.
        bool middle[3];
        double candidate[3] = {};
        bool inside = true;
        for (int i = 0; i < 3; ++i)
        {
            middle[i] = false;
            if (o[i] < low[i])
            {
                candidate[i] = low[i];
                inside = false;
            }
            else if (o[i] > high[i])
            {
                candidate[i] = high[i];
                inside = false;
            }
            else
            {
                middle[i] = true;
            }
        }
        if (inside)
        {
            if (entry != nullptr)
            {
                *entry = origin;
            }
            return true;
        }

        double t[3];
        for (int i = 0; i < 3; ++i)
        {
            // The -1 marks an axis with no face to reach, and it loses against any axis that has
            // one ahead.
            t[i] = !middle[i] && d[i] != 0.0 ? (candidate[i] - o[i]) / d[i] : -1.0;
        }
        // The ray is inside the box only after passing the last of its candidate faces, so the
        // largest t is the entry. For the box 0..10 on each axis, origin (-5, -2, 5) and direction
        // (1, 1, 0), t is (5, 2, -1), and the hit is (0, 3, 5).
        int axis = 0;
        if (t[1] > t[axis])
        {
            axis = 1;
        }
        if (t[2] > t[axis])
        {
            axis = 2;
        }
        if (t[axis] < 0.0)
        {
            return false;
        }

        double hit[3];
        for (int i = 0; i < 3; ++i)
        {
            if (i == axis)
            {
                // Takes the face coordinate itself, so that rounding cannot move the hit off the
                // face.
                hit[i] = candidate[i];
                continue;
            }
            hit[i] = o[i] + t[axis] * d[i];
            if (hit[i] < low[i] || hit[i] > high[i])
            {
                return false;
            }
        }
        if (entry != nullptr)
        {
            *entry = SVec3DD(hit[0], hit[1], hit[2]);
        }
        return true;
    }

    SBox3DD SBox3DD::transformed(const SMatrix44D& matrix) const
    {
        // Transforming the marker values could bring min.x below the threshold and make an empty
        // box look filled.
        if (isEmpty())
        {
            return *this;
        }
        const double low[3] = {min.x, min.y, min.z};
        const double high[3] = {max.x, max.y, max.z};
        // Starts from the translation, which sits in row 3 because points are multiplied as row
        // vectors. The fourth column is not read, so the matrix is taken as affine.
        double newLow[3] = {matrix(3, 0), matrix(3, 1), matrix(3, 2)};
        double newHigh[3] = {newLow[0], newLow[1], newLow[2]};
        for (int i = 0; i < 3; ++i)
        {
            for (int j = 0; j < 3; ++j)
            {
                const double a = matrix(j, i) * low[j];
                const double b = matrix(j, i) * high[j];
                // Each product is sorted separately, which handles negative factors. With x from 0
                // to 3, a factor of -2 and a translation of 1, the new range is 1 - 6 = -5 to 1 +
                // 0 = 1.
                newLow[i] += MMin(a, b);
                newHigh[i] += MMax(a, b);
            }
        }
        SBox3DD result;
        result = SBox3DD(SVec3DD(newLow[0], newLow[1], newLow[2]), SVec3DD(newHigh[0], newHigh[1], newHigh[2]));
        return result;
    }
} // namespace Orvane::Engine
