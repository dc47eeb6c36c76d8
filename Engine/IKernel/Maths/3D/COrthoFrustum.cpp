/*
 * Builds the box-shaped frustum of a parallel projection, whose four edges keep the same offsets
 * at every depth. The setters store an edge and mark the frustum; the next query that needs the
 * geometry runs _update, which carries eight corners to the world and derives the planes from
 * them. genQuad places one cross-section the same way without changing the stored corners.
 */
#include "IKernel/Maths/3D/COrthoFrustum.h"

namespace Orvane::Engine
{
    void COrthoFrustum::setLeft(double left)
    {
        m_left = left;
        _markForUpdate();
    }

    void COrthoFrustum::setRight(double right)
    {
        m_right = right;
        _markForUpdate();
    }

    void COrthoFrustum::setBottom(double bottom)
    {
        m_bottom = bottom;
        _markForUpdate();
    }

    void COrthoFrustum::setTop(double top)
    {
        m_top = top;
        _markForUpdate();
    }

    void COrthoFrustum::_update() const
    {
        m_updateNeeded = false;
        // Slot 0 takes the position, although the parallel sides do not meet there.
        m_points[0] = m_position;
        const double depths[2] = {m_near, m_far};
        for (int k = 0; k < 2; ++k)
        {
            const double z = depths[k];
            // k 0 fills points 1 to 4 at near, k 1 points 5 to 8 at far.
            m_points[1 + 4 * k] = _toWorld(SVec3DD(m_left, m_top, z));
            m_points[2 + 4 * k] = _toWorld(SVec3DD(m_right, m_top, z));
            m_points[3 + 4 * k] = _toWorld(SVec3DD(m_right, m_bottom, z));
            m_points[4 + 4 * k] = _toWorld(SVec3DD(m_left, m_bottom, z));
        }
        _buildPlanes();
    }

    void COrthoFrustum::genQuad(double depth, SVec3DD quad[4]) const
    {
        _updateIfNeeded();
        quad[0] = _toWorld(SVec3DD(m_left, m_top, depth));
        quad[1] = _toWorld(SVec3DD(m_right, m_top, depth));
        quad[2] = _toWorld(SVec3DD(m_right, m_bottom, depth));
        quad[3] = _toWorld(SVec3DD(m_left, m_bottom, depth));
    }
} // namespace Orvane::Engine
