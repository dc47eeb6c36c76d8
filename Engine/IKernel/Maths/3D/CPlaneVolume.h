#pragma once

#include "IKernel/Maths/3D/CVolume.h"

namespace Orvane::Engine
{
    // The half-space on the plane's positive side.
    class CPlaneVolume : public CVolume
    {
    public:
        CPlaneVolume() = default;
        explicit CPlaneVolume(const SPlane3DD& plane) : m_plane(plane) {}

        bool intersectsFrustum(const CFrustum& frustum) const override;
        int classifyPlane(const SPlane3DD& plane) const override;
        bool intersectsSphere(const SSphere3DD& sphere) const override;
        bool intersectsBox(const SBox3DD& box) const override;
        bool intersectsRay(const SRay3DD& ray, double& distance) const override;
        // The three classifications raise CNotSupportedException.
        int classifyFrustum(const CFrustum& frustum) const override;
        int classifySphere(const SSphere3DD& sphere) const override;
        int classifyBox(const SBox3DD& box) const override;
        // Only points on the plane itself.
        bool containsPoint(const SVec3DD& point) const override;
        TVolumeType getType() const override { return TVolumeType::Plane; }
        void transform(const SMatrix44D& matrix) override;
        void transform(const SMatrix44F& matrix) override;
        bool isEmpty() const override { return false; }
        bool isInfinite() const override { return true; }
        // The point of the plane nearest the origin.
        SVec3DD getCenter() const override { return m_plane.normal.scaled(-m_plane.d); }

        SPlane3DD m_plane;
    };
} // namespace Orvane::Engine
