/*
 * Derives a frustum's geometry from a view and a projection matrix. The setters store a matrix and
 * mark the frustum; the next query that needs the geometry runs _update, which overwrites the
 * base's position and orientation as well as the corners and planes.
 */
#include "IKernel/Maths/3D/CCustomFrustum.h"

#include "IKernel/Debugging/CException.h"

namespace Orvane::Engine
{
    void CCustomFrustum::setView(const SMatrix44D& view)
    {
        m_view = view;
        _markForUpdate();
    }

    void CCustomFrustum::setProjection(const SMatrix44F& projection)
    {
        m_projection = projection;
        _markForUpdate();
    }

    void CCustomFrustum::_update() const
    {
        m_updateNeeded = false;
        // The view takes the world to eye space, where the eye is the origin, so its inverse takes
        // the origin to the eye's world position.
        m_position = m_view.inverse().transformPoint(SVec3DD::Zero);
        m_orientation = SMatrix44F(m_view.withoutTranslation());

        // Clip space back to the world; depth runs from 0 at near to 1 at far.
        const SMatrix44D clipToWorld = (m_view * SMatrix44D(m_projection)).inverse();
        m_points[0] = m_position;
        const double corners[4][2] = {{-1.0, 1.0}, {1.0, 1.0}, {1.0, -1.0}, {-1.0, -1.0}};
        for (int k = 0; k < 2; ++k)
        {
            for (int i = 0; i < 4; ++i)
            {
                // k is both the clip depth and the corner group: 0 fills points 1 to 4, 1 fills
                // points 5 to 8.
                m_points[1 + 4 * k + i] =
                    clipToWorld.transformPointProjective(SVec3DD(corners[i][0], corners[i][1], double(k)));
            }
        }
        // Comes last because it reads the corners just written.
        _buildPlanes();
    }

    void CCustomFrustum::genQuad(double /*depth*/, SVec3DD /*quad*/[4]) const
    {
        _updateIfNeeded();
        ORVANE_RAISE(CNotImplementedException, "Custom frustum genQuad's not implemented yet\n");
    }

    SVec3DD CCustomFrustum::genRay(double /*u*/, double /*v*/) const
    {
        _updateIfNeeded();
        ORVANE_RAISE(CNotImplementedException, "Custom frustum genRay's not implemented yet\n");
    }
} // namespace Orvane::Engine
