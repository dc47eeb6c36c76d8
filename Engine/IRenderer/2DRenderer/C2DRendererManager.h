#pragma once

#include "IKernel/Patterns/CManager.h"
#include "IKernel/Types/CPool.h"

namespace Orvane::Engine
{
    class C2DRenderer;

    // The registry of 2D renderers, made by the renderer module's install.
    class C2DRendererManager : public CManager
    {
    public:
        C2DRendererManager();
        // Runs every renderer's hook and frees the slots; the renderers themselves are not deleted here.
        virtual ~C2DRendererManager();
        C2DRendererManager(const C2DRendererManager&) = delete;
        C2DRendererManager& operator=(const C2DRendererManager&) = delete;

        // The first registry created while none was.
        static C2DRendererManager* getInstance();

        // The last freed slot, else a new one.
        std::uint32_t add(CManaged* object) override;
        void remove(CManaged* object) override;
        void onDestroyAll() override { disposeAll(); }
        // Runs the hook of every registered renderer under a temporary reference.
        void disposeAll();

        std::uint64_t getSlotCount() const { return m_renderers.getSize(); }

    private:
        CPool<C2DRenderer*> m_renderers;
    };
} // namespace Orvane::Engine
