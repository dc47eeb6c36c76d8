#include "ISceneGraph/CScene.h"

#include "IRenderer/3DRenderer/C3DRenderer.h"

namespace Orvane::Engine
{
    CScene::CScene(C3DRenderer* renderer) : m_renderer(renderer)
    {
        if (m_renderer != nullptr)
        {
            m_renderer->addRef();
        }
        m_invalidator = new CTransformNodeInvalidator(this);
        m_invalidator->m_filterMask = CSceneResource::TransformNodeBit;
    }

    CScene::~CScene()
    {
        m_invalidator->release();
        if (m_renderer != nullptr)
        {
            m_renderer->release();
        }
    }
} // namespace Orvane::Engine
