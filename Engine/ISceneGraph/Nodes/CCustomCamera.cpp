/*
 * Feeds a caller's view and projection to a custom frustum. Because updateMatrices is overridden,
 * a transform update resends the stored matrices instead of rebuilding the view.
 */
#include "ISceneGraph/Nodes/CCustomCamera.h"

namespace Orvane::Engine
{
    CCustomCamera::CCustomCamera(CNameTag name, CScene* scene) : CCamera(name, scene)
    {
        _addTypeBit(CustomCameraBit);
        // Must exist from construction on, as updateMatrices uses it without a null test.
        m_frustum = new CCustomFrustum();
    }

    CCustomCamera::CCustomCamera(const CCustomCamera& source) : CCamera(source)
    {
        _addTypeBit(CustomCameraBit);
        m_frustum = new CCustomFrustum(*static_cast<const CCustomFrustum*>(source.m_frustum));
    }

    void CCustomCamera::updateMatrices()
    {
        auto* frustum = static_cast<CCustomFrustum*>(m_frustum);
        frustum->setView(m_viewMatrix);
        frustum->setProjection(m_projectionMatrix);
    }

    void CCustomCamera::setMatrices(const SMatrix44D& view, const SMatrix44F& projection)
    {
        m_viewMatrix = view;
        m_projectionMatrix = projection;
        updateMatrices();
    }
} // namespace Orvane::Engine
