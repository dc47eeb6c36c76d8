#pragma once

#include "IKernel/Maths/3D/CVolume.h"

namespace Orvane::Engine
{
    class CBoxVolume : public CVolume
    {
    public:
        // Empty.
        CBoxVolume() = default;
        explicit CBoxVolume(const SBox3DD& box) : m_box(box) {}

        const SBox3DD& getBox() const { return m_box; }

        bool intersectsFrustum(const CFrustum& frustum) const override;
        int classifyPlane(const SPlane3DD& plane) const override;
        bool intersectsSphere(const SSphere3DD& sphere) const override;
        // Boxes that only touch do not intersect.
        bool intersectsBox(const SBox3DD& box) const override;
        // The distance is left as the caller set it.
        bool intersectsRay(const SRay3DD& ray, double& distance) const override;
        int classifyFrustum(const CFrustum& frustum) const override;
        // A sphere touching a face from inside counts as inside.
        int classifySphere(const SSphere3DD& sphere) const override;
        int classifyBox(const SBox3DD& box) const override;
        // Bounds included.
        bool containsPoint(const SVec3DD& point) const override;
        TVolumeType getType() const override { return TVolumeType::Box; }
        void transform(const SMatrix44D& matrix) override;
        void transform(const SMatrix44F& matrix) override;
        bool isEmpty() const override { return m_box.isEmpty(); }
        bool isInfinite() const override { return !(m_box.max.x < SBox3DD::EmptyThreshold); }
        SVec3DD getCenter() const override { return m_box.getCenter(); }

        SBox3DD m_box;
    };
} // namespace Orvane::Engine
