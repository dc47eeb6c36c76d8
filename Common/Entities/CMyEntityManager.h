#pragma once

#include "Common/Entities/CMyEntity.h"
#include "Common/Entities/CMyEntityComponentManager.h"
#include "Common/Entities/CMyEntitySystem.h"
#include "Common/Entities/CMyEntitySystemGraph.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CPool.h"

#include <atomic>
#include <mutex>

namespace Orvane::Engine
{
    // Owns the entities' ids, the component table and one system per declaration, and once a frame
    // settles changed entities and runs the systems.
    class CMyEntityManager : public CReferenced
    {
    public:
        // Creates the declared systems, then checks that the thread pool runs work submitted from
        // blocked work.
        CMyEntityManager();
        ~CMyEntityManager() override;
        CMyEntityManager(const CMyEntityManager&) = delete;
        CMyEntityManager& operator=(const CMyEntityManager&) = delete;

        virtual void update(float dt);

        CRefPtr<CMyEntity> createEntity();
        void markEntityDirty(CMyEntity* entity);
        void removeEntity(CMyEntity* entity);
        // Takes the entity out of every system it belongs to; called with the manager lock held.
        void leaveSystems(CMyEntity* entity);
        // An entity's last release, counted in m_lastReleases when counted is true: true when a frame of the
        // systems runs, which then destroys it at its end; otherwise the entity leaves its systems at once.
        bool keepThroughFrame(CMyEntity* entity, bool counted);
        // The graph's frame: from its start no entity goes until it ends. The start takes out of the systems
        // the entities whose last release has already begun; both are called with the manager lock held.
        void beginSystemsFrame();
        // The entities left to the frame and still without a reference, out of the systems, to be destroyed by
        // the caller.
        CArray<CMyEntity*> endSystemsFrame();

        CRefPtr<CMyEntitySystem> createSystem(const CNameTag& nameTag, TEntitySystemProc proc,
                                              const SEntityComponentAccess& access,
                                              const CArray<CNameTag>& dependencies, std::int32_t threadingMode,
                                              std::uint32_t threadBatchCount);
        void removeSystem(CMyEntitySystem* system);
        // The live system of that name, else null.
        CMyEntitySystem* findSystem(const CNameTag& name);
        void validate();

        std::recursive_mutex m_lock;
        CPool<CWeakPtr<CMyEntitySystem>> m_systems;
        CPool<CWeakPtr<CMyEntity>> m_entities;
        CArray<CWeakPtr<CMyEntity>> m_dirtyEntities;
        CMyEntityComponentManager m_compMgr;
        std::uint32_t m_systemsFrames = 0;
        // Releases that may be the last, from before the entity's count can reach 0 until they hold m_lock.
        std::atomic<std::uint32_t> m_lastReleases{0};
        CArray<CMyEntity*> m_keptEntities;
        CMyEntitySystemGraph m_graph;
    };
} // namespace Orvane::Engine
