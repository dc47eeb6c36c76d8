#pragma once

#include "IKernel/Maths/3D/CFrustum.h"

namespace Orvane::Engine
{
    // The frustum that a view and a projection matrix describe; the projection's depth runs from 0 at
    // near to 1 at far. A singular matrix is used as it is, without an error.
    class CCustomFrustum : public CFrustum
    {
    public:
        CCustomFrustum() = default;
        CCustomFrustum(const CCustomFrustum&) = default;
        CCustomFrustum& operator=(const CCustomFrustum&) = default;

        TVolumeType getType() const override { return TVolumeType::CustomFrustum; }
        void _update() const override;
        // Neither is available for a custom frustum: both raise CNotImplementedException.
        void genQuad(double depth, SVec3DD quad[4]) const override;
        SVec3DD genRay(double u, double v) const override;

        const SMatrix44D& getView() const { return m_view; }
        const SMatrix44F& getProjection() const { return m_projection; }
        void setView(const SMatrix44D& view);
        void setProjection(const SMatrix44F& projection);

    private:
        SMatrix44D m_view;
        SMatrix44F m_projection;
    };
} // namespace Orvane::Engine
