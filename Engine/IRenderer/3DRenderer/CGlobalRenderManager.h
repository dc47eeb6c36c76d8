#pragma once

#include "IKernel/Patterns/CManager.h"

namespace Orvane::Engine::IRenderer
{
    // Owns the render meshes read from mesh files. Ids come from one process-wide counter (1, 2, ...).
    class CGlobalRenderManager final : public CManager
    {
    public:
        std::uint32_t add(CManaged* object) override;
        // Nothing to unregister; the base's destroyObject deletes the object.
        void remove(CManaged*) override {}

        static CGlobalRenderManager& getInstance();
    };

    // Owns render-mesh and static-mesh instances; an instance's id is its own name tag.
    class CGlobalRenderInstanceManager final : public CManager
    {
    public:
        std::uint32_t add(CManaged* object) override;
        void remove(CManaged*) override {}

        static CGlobalRenderInstanceManager& getInstance();
    };
} // namespace Orvane::Engine::IRenderer
