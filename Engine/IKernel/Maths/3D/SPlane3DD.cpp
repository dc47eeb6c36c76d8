#include "IKernel/Maths/3D/SPlane3DD.h"

#include "IKernel/Maths/3D/SMatrix44D.h"

namespace Orvane::Engine
{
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
