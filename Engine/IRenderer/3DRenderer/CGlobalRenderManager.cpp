/*
 * Hands out ids for render objects through two process-wide managers, one counting upwards and the
 * other reading the name tag of the object it is given.
 */
#include "IRenderer/3DRenderer/CGlobalRenderManager.h"

#include "IKernel/Patterns/CNamed.h"

#include <atomic>

namespace Orvane::Engine::IRenderer
{
    namespace
    {
        std::atomic<std::uint32_t> s_nextMeshID{0};
        CGlobalRenderManager s_renderManager;
        CGlobalRenderInstanceManager s_instanceManager;
    } // namespace

    std::uint32_t CGlobalRenderManager::add(CManaged*)
    {
        // fetch_add returns the value before the increment, so the first call gives 0 + 1 = 1, and
        // concurrent callers get different ids.
        return s_nextMeshID.fetch_add(1) + 1;
    }

    CGlobalRenderManager& CGlobalRenderManager::getInstance()
    {
        return s_renderManager;
    }

    std::uint32_t CGlobalRenderInstanceManager::add(CManaged* object)
    {
        const CNamed* named = dynamic_cast<const CNamed*>(object);
        // A null pointer or an object that is not a CNamed ends up here with NoID.
        return named != nullptr ? named->getName().getID() : CManaged::NoID;
    }

    CGlobalRenderInstanceManager& CGlobalRenderInstanceManager::getInstance()
    {
        return s_instanceManager;
    }
} // namespace Orvane::Engine::IRenderer
