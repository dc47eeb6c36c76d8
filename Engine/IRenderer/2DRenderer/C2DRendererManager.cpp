/*
 * Keeps the registered 2D renderers in a pool of slots and runs their destroy hooks together. The
 * constructor and destructor also maintain the shared instance pointer, so a second manager made
 * while one is set leaves it alone.
 */
#include "IRenderer/2DRenderer/C2DRendererManager.h"

#include "IRenderer/2DRenderer/C2DRenderer.h"

namespace Orvane::Engine
{
    namespace RendererManager2DDetail
    {
        C2DRendererManager* s_instance = nullptr;
    } // namespace RendererManager2DDetail

    C2DRendererManager::C2DRendererManager()
    {
        if (RendererManager2DDetail::s_instance == nullptr)
        {
            RendererManager2DDetail::s_instance = this;
        }
    }

    C2DRendererManager::~C2DRendererManager()
    {
        if (RendererManager2DDetail::s_instance == this)
        {
            RendererManager2DDetail::s_instance = nullptr;
        }
        // A hook that calls getInstance from here no longer gets this manager.
        disposeAll();
    }

    C2DRendererManager* C2DRendererManager::getInstance()
    {
        return RendererManager2DDetail::s_instance;
    }

    std::uint32_t C2DRendererManager::add(CManaged* object)
    {
        return m_renderers.add(static_cast<C2DRenderer*>(object));
    }

    void C2DRendererManager::remove(CManaged* object)
    {
        const std::uint32_t slot = object->getManagedID();
        // Cleared before the slot is freed, because disposeAll walks all slots and skips the null
        // ones.
        m_renderers.set(slot, nullptr);
        m_renderers.free(slot);
    }

    void C2DRendererManager::disposeAll()
    {
        for (std::uint64_t i = 0; i < m_renderers.getSize(); ++i)
        {
            if (C2DRenderer* renderer = m_renderers[static_cast<std::uint32_t>(i)])
            {
                // Keeps the renderer alive until its hook has returned, even if the hook drops
                // another reference.
                renderer->addRef();
                renderer->_onDestroy();
                renderer->release();
            }
        }
    }
} // namespace Orvane::Engine
