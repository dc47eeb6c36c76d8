/*
 * Builds an off-centre orthographic projection from four extents and keeps the camera's frustum in
 * step with it. setExtents() stores the extents and calls updateMatrices(), which writes the
 * matrix and the frustum from the same values and then hands on to CCamera.
 */
#include "ISceneGraph/Nodes/COrthoCamera.h"

namespace Orvane::Engine
{
    COrthoCamera::COrthoCamera(CNameTag name, CScene* scene) : CCamera(name, scene)
    {
        _addTypeBit(OrthoCameraBit);
        m_frustum = new COrthoFrustum(m_left, m_right, m_bottom, m_top);
    }

    COrthoCamera::COrthoCamera(const COrthoCamera& source)
        : CCamera(source), m_left(source.m_left), m_right(source.m_right), m_bottom(source.m_bottom),
          m_top(source.m_top)
    {
        _addTypeBit(OrthoCameraBit);
        // A new frustum rather than the source's pointer, so changing one camera's extents leaves
        // the other's frustum alone.
        m_frustum = new COrthoFrustum(*static_cast<const COrthoFrustum*>(source.m_frustum));
    }

    void COrthoCamera::updateMatrices()
    {
        // Nothing below runs with a dirty transform, because the frustum takes its position and
        // orientation from it.
        if (m_transformDirty)
        {
            updateTransform();
            return;
        }
        float nearPlane = 0.0f;
        float farPlane = 0.0f;
        _projectionPlanes(nearPlane, farPlane);
        m_projectionMatrix =
            SMatrix44F::orthoOffCenter(static_cast<float>(m_left), static_cast<float>(m_right),
                                       static_cast<float>(m_bottom), static_cast<float>(m_top), nearPlane, farPlane);
        auto* frustum = static_cast<COrthoFrustum*>(m_frustum);
        frustum->setLeft(m_left);
        frustum->setRight(m_right);
        frustum->setBottom(m_bottom);
        frustum->setTop(m_top);
        frustum->setNear(m_nearPlane);
        frustum->setFar(m_farPlane);
        frustum->setPosition(m_worldPosition);
        frustum->setOrientation(_worldRotation());
        CCamera::updateMatrices();
    }

    void COrthoCamera::copyFrom(CCamera* source)
    {
        // Another kind of camera leaves the extents as they are; copied ones are in place before
        // CCamera::copyFrom() runs.
        if ((source->getTypeMask() & OrthoCameraBit) != 0)
        {
            auto* ortho = static_cast<COrthoCamera*>(source);
            m_left = ortho->m_left;
            m_right = ortho->m_right;
            m_bottom = ortho->m_bottom;
            m_top = ortho->m_top;
        }
        CCamera::copyFrom(source);
    }

    void COrthoCamera::setExtents(double left, double right, double bottom, double top)
    {
        m_left = left;
        m_right = right;
        m_bottom = bottom;
        m_top = top;
        updateMatrices();
    }
} // namespace Orvane::Engine
