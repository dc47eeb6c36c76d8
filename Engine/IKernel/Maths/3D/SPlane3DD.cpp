#include "IKernel/Maths/3D/SPlane3DD.h"

#include "IKernel/Maths/3D/SMatrix44D.h"

namespace Orvane::Engine
{
    SVec3DD SPlane3DD::projectPoint(const SVec3DD& point) const
    {
        // Divided by |n|^2 rather than moved along the unit normal by the plane value: the same for a
        // unit normal, and still a point of the plane for any other.
        const double squaredLength = normal.dot(normal);
        if (squaredLength == 0.0)
        {
            return point;
        }
        return point - normal.scaled(distance(point) / squaredLength);
    }

    SPlane3DD SPlane3DD::transformed(const SMatrix44D& matrix) const
    {
        const SVec3DD onPlane = normal.scaled(-d);
        const SVec3DD newNormal = matrix.rotateVector(normal);
        const SVec3DD newPoint = matrix.transformPoint(onPlane);
        return SPlane3DD(newNormal, -newNormal.dot(newPoint));
    }

    SPlane3DD SPlane3DD::transformed(const SMatrix44F& matrix) const
    {
        return transformed(SMatrix44D(matrix));
    }

    SPlane3DD makePlaneFromPoints(const SVec3DD& p, const SVec3DD& q, const SVec3DD& r)
    {
        SVec3DD normal = (r - q).cross(p - q);
        normal.normalize();
        return SPlane3DD(normal, -normal.dot(p));
    }
} // namespace Orvane::Engine
