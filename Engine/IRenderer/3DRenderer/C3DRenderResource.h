#pragma once

#include "IKernel/Patterns/CManaged.h"
#include "IKernel/Patterns/CNamed.h"

namespace Orvane::Engine
{
    class C3DRenderer;

    // A named object made by a renderer: it knows the renderer that owns it (not counted: the
    // renderer outlives everything it made).
    class C3DRenderResource : public CNamed
    {
    public:
        C3DRenderResource(C3DRenderer* renderer, CNameTag name, CNameTag type);
        ~C3DRenderResource() override = default;

        C3DRenderer* getRenderer() const { return m_renderer; }

    protected:
        C3DRenderer* m_renderer;
    };

    // The same for objects that never carry a name.
    class C3DRenderResourceNameless : public CManaged
    {
    public:
        explicit C3DRenderResourceNameless(C3DRenderer* renderer) : m_renderer(renderer) {}
        ~C3DRenderResourceNameless() override = default;

        C3DRenderer* getRenderer() const { return m_renderer; }

    protected:
        C3DRenderer* m_renderer;
    };
} // namespace Orvane::Engine
