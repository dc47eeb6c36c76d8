/*
 * Computes the corner points of a viewing pyramid from an aspect ratio and a vertical angle. The
 * setters store a value and mark the cached geometry stale; _update later rebuilds points and
 * planes together. Quads at a chosen depth are worked out afresh instead of being read from the
 * cached points.
 */
#include "IKernel/Maths/3D/CPerspectiveFrustum.h"

#include <cmath>

namespace Orvane::Engine
{
    void CPerspectiveFrustum::setAspectRatio(double aspectRatio)
    {
        m_aspectRatio = aspectRatio;
        _markForUpdate();
    }

    void CPerspectiveFrustum::setFieldOfView(double fieldOfView)
    {
        m_fieldOfView = fieldOfView;
        _markForUpdate();
    }

    void CPerspectiveFrustum::_update() const
    {
        m_updateNeeded = false;
        const double a = m_aspectRatio;
        const double f = m_fieldOfView;
        // The near corners sit at near·cos(a·f/2), not at near itself.
        const double z = m_near * std::cos(a * f * 0.5);
        const double h = m_near * std::tan(f * 0.5);
        const double w = a * h;
        m_points[0] = m_position;
        m_points[1] = _toWorld(SVec3DD(-w, h, z));
        m_points[2] = _toWorld(SVec3DD(w, h, z));
        m_points[3] = _toWorld(SVec3DD(w, -h, z));
        m_points[4] = _toWorld(SVec3DD(-w, -h, z));

        const double farH = m_far * std::tan(f * 0.5);
        const double farW = a * farH;
        m_points[5] = _toWorld(SVec3DD(-farW, farH, m_far));
        m_points[6] = _toWorld(SVec3DD(farW, farH, m_far));
        m_points[7] = _toWorld(SVec3DD(farW, -farH, m_far));
        m_points[8] = _toWorld(SVec3DD(-farW, -farH, m_far));
        // The planes come last, once all nine points are in place.
        _buildPlanes();
    }

    void CPerspectiveFrustum::genQuad(double depth, SVec3DD quad[4]) const
    {
        // Refreshes stale state before _toWorld is used, so even this const call can write to the
        // object.
        _updateIfNeeded();
        // With an angle of pi/2, aspect 2 and depth 10, h is 10 and w is 20.
        const double h = std::tan(m_fieldOfView * 0.5) * depth;
        const double w = m_aspectRatio * h;
        quad[0] = _toWorld(SVec3DD(-w, h, depth));
        quad[1] = _toWorld(SVec3DD(w, h, depth));
        quad[2] = _toWorld(SVec3DD(w, -h, depth));
        quad[3] = _toWorld(SVec3DD(-w, -h, depth));
    }
} // namespace Orvane::Engine
