/*
 * Maps entity and system ids to objects through pools of weak pointers and drives the work of each
 * frame. markEntityDirty queues an entity; update rebuilds the system graph when it is marked,
 * tests the queued entities against the systems and then runs the graph. A last release passes
 * through keepThroughFrame, which settles it at once or leaves it to the frame bracketed by
 * beginSystemsFrame and endSystemsFrame. Where both locks are held, the manager lock is taken
 * before a system lock.
 */
#include "Common/Entities/CMyEntityManager.h"

#include "Common/Entities/WeakList.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/System/CCriticalSectionGuard.h"
#include "IKernel/System/CThreadPool.h"

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace Orvane::Engine
{
    namespace
    {
        void flushLog()
        {
            if (CLog* log = CLog::getMainLog())
            {
                log->flush();
            }
        }
    }

    CMyEntityManager::CMyEntityManager() : m_compMgr(this), m_graph(this)
    {
        const CArray<CMyEntitySystemDeclaration>& declarations = getEntitySystemDeclarations();
        for (std::uint64_t i = 0; i < declarations.getSize(); ++i)
        {
            const CMyEntitySystemDeclaration& declaration = declarations[i];
            CNameTag nameTag(declaration.m_name);
            CRefPtr<CMyEntitySystem> system = createSystem(nameTag, declaration.m_proc, declaration.m_access,
                                                           declaration.m_dependencies, declaration.m_threadingMode,
                                                           declaration.m_threadBatchCount);
            system->m_ownedByManager = true;
            // The pool entry is weak and the local reference ends with this pass, so this extra
            // count is what keeps a declared system alive until the destructor releases it.
            system->addRef();
        }
        validate();
    }

    CMyEntityManager::~CMyEntityManager()
    {
        std::vector<CMyEntitySystem*> owned;
        {
            CCriticalSectionGuard guard(&m_lock);
            for (std::uint64_t i = 0; i < m_entities.getSize(); ++i)
            {
                if (CMyEntity* entity = m_entities[static_cast<unsigned int>(i)].get())
                {
                    entity->m_entityMgr.reset();
                    entity->m_entityID = -1;
                }
            }
            for (std::uint64_t i = 0; i < m_systems.getSize(); ++i)
            {
                if (CMyEntitySystem* system = m_systems[static_cast<unsigned int>(i)].get())
                {
                    // With the link cleared first, the system's own destructor finds no manager
                    // and does not call removeSystem on one that is being destroyed.
                    system->m_entityMgr.reset();
                    system->m_systemID = -1;
                    if (system->m_ownedByManager)
                    {
                        system->m_ownedByManager = false;
                        owned.push_back(system);
                    }
                }
            }
        }
        for (CMyEntitySystem* system : owned)
        {
            system->release();
        }
    }

    CRefPtr<CMyEntity> CMyEntityManager::createEntity()
    {
        CRefPtr<CMyEntity> entity = CRefPtr<CMyEntity>::adopt(new CMyEntity());
        CCriticalSectionGuard guard(&m_lock);
        // The pool index is the entity id, and it also selects the entity's row in the component
        // table.
        const unsigned int id = m_entities.alloc();
        entity->m_entityMgr = this;
        entity->m_entityID = static_cast<std::int32_t>(id);
        m_entities[id] = entity.get();
        return entity;
    }

    // Membership does not change here: the entity waits in m_dirtyEntities until the next update
    // tests it against the systems. A set flag means it is already queued, so several changes
    // between two updates cost one test.
    void CMyEntityManager::markEntityDirty(CMyEntity* entity)
    {
        if (entity->m_entityDirty)
        {
            return;
        }
        CCriticalSectionGuard guard(&m_lock);
        entity->m_entityDirty = true;
        m_dirtyEntities.add(CWeakPtr<CMyEntity>(entity));
    }

    void CMyEntityManager::leaveSystems(CMyEntity* entity)
    {
        // removeEntity on the system clears the bit just visited, so each search starts one past
        // it. With bits 2 and 5 set, the loop visits 2, searches from 3, visits 5, searches from 6
        // and ends on a negative result.
        for (int bit = entity->m_entitySystems.findNextSet(0); bit >= 0;
             bit = entity->m_entitySystems.findNextSet(static_cast<std::uint32_t>(bit) + 1))
        {
            const std::uint64_t systemID = static_cast<std::uint64_t>(bit);
            ORVANE_ASSERT(systemID < m_systems.getSize());
            if (systemID < m_systems.getSize())
            {
                if (CMyEntitySystem* system = m_systems[static_cast<unsigned int>(systemID)].get())
                {
                    system->removeEntity(entity);
                }
            }
        }
    }

    // Decides under the manager lock who ends the entity. On false the caller does; on true the
    // entity keeps its system memberships and waits in m_keptEntities for endSystemsFrame.
    bool CMyEntityManager::keepThroughFrame(CMyEntity* entity, bool counted)
    {
        CCriticalSectionGuard guard(&m_lock);
        if (counted)
        {
            // Counted down only once the lock is held. beginSystemsFrame runs under the same lock,
            // so it either sees this release still counted and searches for its entity, or comes
            // after the entity was dealt with here.
            m_lastReleases.fetch_sub(1);
        }
        if (m_systemsFrames == 0)
        {
            // Out of the systems before the lock goes: a frame that starts before the destruction reaches
            // removeEntity does not run on it.
            leaveSystems(entity);
            return false;
        }
        // Taken up again and dropped once more in the same frame, it is kept once.
        if (!entity->m_keptForFrame)
        {
            entity->m_keptForFrame = true;
            m_keptEntities.add(entity);
        }
        return true;
    }

    void CMyEntityManager::beginSystemsFrame()
    {
        // A count rather than a flag, so frames may overlap; keepThroughFrame keeps entities while
        // it is above zero.
        ++m_systemsFrames;
        // Entities without references otherwise leave the systems before the lock goes; only a counted last
        // release still waiting for the lock needs the look through all of them.
        if (m_lastReleases.load() == 0)
        {
            return;
        }
        for (std::uint64_t i = 0; i < m_entities.getSize(); ++i)
        {
            // Its last release waits for this lock to leave the manager.
            CMyEntity* entity = m_entities[static_cast<unsigned int>(i)].get();
            if (entity != nullptr && entity->getRefCount() == 0 && !entity->m_keptForFrame)
            {
                // When the waiting release gets the lock it finds a frame running and puts the
                // entity in m_keptEntities, so it is destroyed at the frame's end although no
                // system lists it any more.
                leaveSystems(entity);
            }
        }
    }

    CArray<CMyEntity*> CMyEntityManager::endSystemsFrame()
    {
        CArray<CMyEntity*> ending;
        // Only the last of overlapping frames settles the kept entities: with two running, the
        // first end takes the count from 2 to 1 and returns an empty list.
        if (--m_systemsFrames != 0)
        {
            return ending;
        }
        for (std::uint64_t i = 0; i < m_keptEntities.getSize(); ++i)
        {
            CMyEntity* entity = m_keptEntities[i];
            entity->m_keptForFrame = false;
            // One taken up again goes with its next last release.
            if (entity->getRefCount() == 0)
            {
                // Its memberships were left alone while the frame ran, so they are undone here,
                // before the caller destroys it.
                leaveSystems(entity);
                ending.add(entity);
            }
        }
        m_keptEntities.clear();
        return ending;
    }

    // Undoes the entity's ties in an order that matters: systems first, then components, whose
    // slots are found through m_entityID, and only then the id itself. Freeing the id earlier
    // would let a new entity receive the same table row while old components were still in it.
    void CMyEntityManager::removeEntity(CMyEntity* entity)
    {
        CCriticalSectionGuard guard(&m_lock);
        leaveSystems(entity);
        for (int compTypeID = entity->m_entityComps.findNextSet(0); compTypeID >= 0;
             compTypeID = entity->m_entityComps.findNextSet(static_cast<std::uint32_t>(compTypeID) + 1))
        {
            CMyEntityComponent** slot =
                m_compMgr.getComponentSlot(static_cast<std::uint32_t>(compTypeID), static_cast<std::uint32_t>(entity->m_entityID));
            if (slot != nullptr && *slot != nullptr)
            {
                entity->removeComponent(*slot);
            }
            else
            {
                // A bit without a stored component is cleared directly, since there is nothing to
                // pass to removeComponent.
                entity->m_entityComps.set(static_cast<std::uint32_t>(compTypeID), false);
            }
        }
        const unsigned int id = static_cast<unsigned int>(entity->m_entityID);
        // The signed test is needed because an id of -1 turns into a huge unsigned index.
        if (entity->m_entityID >= 0 && id < m_entities.getSize())
        {
            m_entities[id] = nullptr;
            m_entities.free(id);
        }
        entity->m_entityID = -1;
        entity->m_entityMgr.reset();
        // Comes after the components are gone, so a dirty mark set while they were being removed
        // is taken back as well.
        if (entity->m_entityDirty)
        {
            entity->m_entityDirty = false;
            const std::int64_t idToRemove = findWeak(m_dirtyEntities, entity);
            ORVANE_ASSERT(idToRemove != -1);
            if (idToRemove != -1)
            {
                m_dirtyEntities.removeAt(static_cast<std::uint64_t>(idToRemove));
            }
        }
    }

    void CMyEntityManager::update(float dt)
    {
        if (m_graph.m_graphDirty.load())
        {
            logPrint("Rebuilding entity system graph...\n");
            // Cleared before the rebuild, not after: a dependency change that arrives meanwhile
            // sets the flag again and gets its own rebuild on the next update.
            m_graph.m_graphDirty.exchange(false);
            m_graph.rebuild();
        }
        {
            CCriticalSectionGuard guard(&m_lock);
            for (std::uint64_t i = 0; i < m_dirtyEntities.getSize(); ++i)
            {
                CMyEntity* entity = m_dirtyEntities[i].get();
                if (entity == nullptr)
                {
                    continue;
                }
                ORVANE_ASSERT(entity->m_entityDirty);
                for (std::uint64_t s = 0; s < m_systems.getSize(); ++s)
                {
                    if (CMyEntitySystem* system = m_systems[static_cast<unsigned int>(s)].get())
                    {
                        // Keeps the membership test and the list change together under one hold of
                        // the system's lock.
                        CCriticalSectionGuard systemGuard(&system->m_lock);
                        system->refreshEntity(entity);
                    }
                }
                entity->m_entityDirty = false;
            }
            m_dirtyEntities.clear();
        }
        // Runs after the queue is settled, so the systems work on lists that match the entities'
        // components. The manager lock taken above is released by now; createEntity and
        // markEntityDirty need it, and a procedure calling them from a pool thread would otherwise
        // wait on this method.
        m_graph.run(dt);
    }

    CRefPtr<CMyEntitySystem> CMyEntityManager::createSystem(const CNameTag& nameTag, TEntitySystemProc proc,
                                                            const SEntityComponentAccess& access,
                                                            const CArray<CNameTag>& dependencies,
                                                            std::int32_t threadingMode, std::uint32_t threadBatchCount)
    {
        CRefPtr<CMyEntitySystem> system;
        {
            CCriticalSectionGuard guard(&m_lock);
            // The id is drawn first because the system's constructor takes it; the weak pool entry
            // follows once the object exists.
            const unsigned int id = m_systems.alloc();
            system = CRefPtr<CMyEntitySystem>::adopt(new CMyEntitySystem(
                this, static_cast<std::int32_t>(id), nameTag, proc, access, dependencies, threadingMode, threadBatchCount));
            m_systems[id] = system.get();
        }
        CCriticalSectionGuard systemGuard(&system->m_lock);
        if (!system->m_dependencies.isEmpty())
        {
            m_graph.m_graphDirty.store(true);
        }
        return system;
    }

    void CMyEntityManager::removeSystem(CMyEntitySystem* system)
    {
        // Must come before the id is given up: clearEntities uses m_systemID to clear each
        // member's bit, and a bit left behind would later point at whichever system reuses the id.
        system->clearEntities();
        {
            CCriticalSectionGuard guard(&m_lock);
            const unsigned int id = static_cast<unsigned int>(system->m_systemID);
            if (system->m_systemID >= 0 && id < m_systems.getSize())
            {
                m_systems[id] = nullptr;
                m_systems.free(id);
            }
            system->m_systemID = -1;
            // Also stops the system's destructor from removing it a second time after an explicit
            // call.
            system->m_entityMgr.reset();
        }
        CCriticalSectionGuard systemGuard(&system->m_lock);
        if (!system->m_dependencies.isEmpty())
        {
            m_graph.m_graphDirty.store(true);
        }
    }

    // Searches the pool in id order, so the lowest id wins if two systems share a name. The result
    // carries no reference; the caller must know that something else keeps the system alive.
    CMyEntitySystem* CMyEntityManager::findSystem(const CNameTag& name)
    {
        CCriticalSectionGuard guard(&m_lock);
        for (std::uint64_t i = 0; i < m_systems.getSize(); ++i)
        {
            CMyEntitySystem* system = m_systems[static_cast<unsigned int>(i)].get();
            if (system != nullptr && system->m_nameTag == name)
            {
                return system;
            }
        }
        return nullptr;
    }

    // Queues 64 jobs that each queue an inner job and block until it has run. A pool that cannot
    // start the inner jobs while the outer ones occupy its threads never finishes them, and since
    // the final wait has no time limit, the constructor does not return.
    void CMyEntityManager::validate()
    {
        logPrint("Starting ECS validation..\n");
        // Written out before the wait, so a start that hangs here still shows this line in the
        // log.
        flushLog();
        constexpr std::uint32_t C_HANDLES = 64;
        std::vector<std::shared_ptr<CWaitHandle>> outer;
        std::vector<CWaitHandle*> handles;
        for (std::uint32_t i = 0; i < C_HANDLES; ++i)
        {
            auto handle = std::make_shared<CWaitHandle>(false);
            outer.push_back(handle);
            handles.push_back(handle.get());
            // The job holds its own share of the handle, because waitAll may return and the
            // vectors go away while set is still finishing on the pool thread.
            auto body = [handle]() {
                auto inner = std::make_shared<CWaitHandle>(false);
                if (!queueThreadPoolWork([inner]() {
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                        inner->set();
                    }))
                {
                    // If the pool refuses the inner job, the handle is set here; otherwise the
                    // wait below would never end.
                    inner->set();
                }
                inner->wait();
                handle->set();
            };
            if (!queueThreadPoolWork(body))
            {
                // A refused outer job runs on this thread, so its handle still gets set before
                // waitAll.
                body();
            }
        }
        CWaitHandle::waitAll(handles.data(), C_HANDLES);
        logPrint("ECS validated..\n");
        flushLog();
    }
} // namespace Orvane::Engine
