#include "IRenderer/3DRenderer/SRenderTargetBinding.h"

#include "IRenderer/3DRenderer/C3DRenderer.h"

namespace Orvane::Engine
{
    SRenderTargetBinding::SRenderTargetBinding(C3DRenderer* renderer) : m_renderer(renderer)
    {
        m_renderer->getRenderTargets(MaxTargets, m_count, m_views, m_depth);
    }

    SRenderTargetBinding::~SRenderTargetBinding()
    {
        try
        {
            restore();
        }
        catch (...)
        {
            // The saved binding was accepted once; a scope unwinding must not throw again.
        }
    }

    void SRenderTargetBinding::restore()
    {
        m_renderer->setRenderTargets(m_count, m_views, m_depth);
    }
} // namespace Orvane::Engine
