#pragma once

#include "IKernel/Maths/3D/SBox3DD.h"
#include "IKernel/Maths/3D/SMatrix44D.h"
#include "IKernel/Maths/3D/TVolumeType.h"

namespace Orvane::Engine
{
    class CFrustum;

    // A bounding volume that can be tested against any other. classifyPlane answers 0 when the whole
    // volume lies on the plane's positive side, 1 when wholly on the negative side, 2 when on both; the
    // other classifications answer 0 when disjoint, 1 when the argument lies inside this volume, 2 when
    // they overlap only partly.
    class CVolume
    {
    public:
        virtual ~CVolume() = default;

        virtual bool intersectsFrustum(const CFrustum& frustum) const = 0;
        virtual bool intersects(const CVolume& other) const;
        virtual int classifyPlane(const SPlane3DD& plane) const = 0;
        virtual bool intersectsSphere(const SSphere3DD& sphere) const = 0;
        virtual bool intersectsBox(const SBox3DD& box) const = 0;
        virtual bool intersectsRay(const SRay3DD& ray, double& distance) const = 0;
        virtual int classifyFrustum(const CFrustum& frustum) const = 0;
        virtual int classify(const CVolume& other) const;
        virtual int classifySphere(const SSphere3DD& sphere) const = 0;
        virtual int classifyBox(const SBox3DD& box) const = 0;
        virtual bool containsPoint(const SVec3DD& point) const = 0;
        virtual TVolumeType getType() const = 0;
        virtual void transform(const SMatrix44D& matrix) = 0;
        virtual void transform(const SMatrix44F& matrix) = 0;
        virtual bool isEmpty() const = 0;
        virtual bool isInfinite() const = 0;
        virtual SVec3DD getCenter() const = 0;

    protected:
        CVolume() = default;
        CVolume(const CVolume&) = default;
        CVolume& operator=(const CVolume&) = default;
    };
} // namespace Orvane::Engine
