#include "Common/Entities/CMyEntitySystemGraph.h"

#include "Common/Entities/CMyEntityManager.h"
#include "Common/Entities/WeakList.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/System/CCriticalSectionGuard.h"
#include "IKernel/System/CSystem.h"
#include "IKernel/System/CThreadPool.h"

#include <algorithm>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>


namespace Orvane::Engine
{
    namespace
    {
        void printTree(CMyEntitySystem* system, int depth)
        {
            std::string indent(static_cast<std::size_t>(depth) * 4, ' ');
            logPrint("%s%s\n", indent.c_str(), system->m_name.getBuffer());
            const auto& parents = system->m_graphNode.m_depParents;
            for (std::uint64_t i = 0; i < parents.getSize(); ++i)
            {
                if (CMyEntitySystem* parent = parents[i].get())
                {
                    printTree(parent, depth + 1);
                }
            }
        }

        void unlink(CArray<CWeakPtr<CMyEntitySystem>>& links, CMyEntitySystem* system)
        {
            const std::int64_t index = findWeak(links, system);
            if (index >= 0)
            {
                links.removeAt(static_cast<std::uint64_t>(index));
            }
        }
    }

    void CMyEntitySystemGraph::rebuild()
    {
        CMyEntityManager* manager = m_entityMgr.get();
        if (manager == nullptr)
        {
            return;
        }
        CCriticalSectionGuard managerGuard(&manager->m_lock);
        logPrint("Updating ECS dependencies\n");
        std::vector<CMyEntitySystem*> systems;
        std::unordered_map<std::uint32_t, CMyEntitySystem*> byName;
        for (std::uint64_t i = 0; i < manager->m_systems.getSize(); ++i)
        {
            CMyEntitySystem* system = manager->m_systems[static_cast<unsigned int>(i)].get();
            if (system == nullptr)
            {
                continue;
            }
            logPrint("    System %d: %s\n", system->m_systemID, system->m_name.getBuffer());
            auto& node = system->m_graphNode;
            node.m_depParents.clear();
            node.m_depChildren.clear();
            node.m_depCount = 0;
            byName.emplace(system->m_nameTag.getID(), system);
            systems.push_back(system);
        }
        for (CMyEntitySystem* system : systems)
        {
            CCriticalSectionGuard systemGuard(&system->m_lock);
            for (std::uint64_t d = 0; d < system->m_dependencies.getSize(); ++d)
            {
                const CNameTag& name = system->m_dependencies[d];
                auto found = byName.find(name.getID());
                if (found == byName.end())
                {
                    // Nothing would ever complete this link.
                    logPrint("ECS dependency '%s' of '%s' names no system\n", name.getString().getBuffer(),
                             system->m_name.getBuffer());
                    continue;
                }
                system->m_graphNode.m_depChildren.add(found->second);
                found->second->m_graphNode.m_depParents.add(system);
            }
        }

        // A system on a cycle would wait for itself: drop the link that closes each cycle.
        std::unordered_map<CMyEntitySystem*, int> state;
        std::function<void(CMyEntitySystem*)> visit = [&](CMyEntitySystem* system) {
            state[system] = 1;
            auto& children = system->m_graphNode.m_depChildren;
            for (std::uint64_t i = 0; i < children.getSize();)
            {
                CMyEntitySystem* child = children[i].get();
                if (child != nullptr && state[child] == 1)
                {
                    logPrint("ECS dependency cycle through '%s'\n", child->m_name.getBuffer());
                    children.removeAt(i);
                    unlink(child->m_graphNode.m_depParents, system);
                    continue;
                }
                if (child != nullptr && state[child] == 0)
                {
                    visit(child);
                }
                ++i;
            }
            state[system] = 2;
        };
        for (CMyEntitySystem* system : systems)
        {
            if (state[system] == 0)
            {
                visit(system);
            }
        }
        for (CMyEntitySystem* system : systems)
        {
            system->m_graphNode.m_depCount = static_cast<std::int32_t>(system->m_graphNode.m_depChildren.getSize());
        }

        logPrint("Dependencies graph:\n");
        for (CMyEntitySystem* system : systems)
        {
            if (system->m_graphNode.m_depCount == 0)
            {
                printTree(system, 1);
            }
        }
    }

    void CMyEntitySystemGraph::_recordFailure(std::exception_ptr failure)
    {
        std::lock_guard<std::mutex> guard(m_failureLock);
        if (!m_failure)
        {
            m_failure = failure;
        }
    }

    // One frame's run, shared by the caller and the pool threads that help it. It lives on the heap and
    // is counted, so that a helper the pool starts late finds nothing to do and lets go of it without
    // the caller waiting for it.
    struct CMyEntitySystemGraph::SFrame
    {
        CMyEntitySystemGraph* graph = nullptr;
        std::uint64_t stamp = 0;
        std::atomic<std::uint32_t> references{1};
        std::mutex readyLock;
        std::vector<CMyEntitySystem*> ready;
        std::atomic<std::uint64_t> unfinished{0};
        // Changes whenever a system becomes ready or the last one finishes: what a waiting caller watches.
        std::atomic<std::uint32_t> signal{0};
        std::atomic<std::uint32_t> callerSleeps{0};

        CMyEntitySystem* pop()
        {
            std::lock_guard<std::mutex> guard(readyLock);
            if (ready.empty())
            {
                return nullptr;
            }
            CMyEntitySystem* system = ready.back();
            ready.pop_back();
            return system;
        }

        bool hasReady()
        {
            std::lock_guard<std::mutex> guard(readyLock);
            return !ready.empty();
        }

        void wake()
        {
            signal.fetch_add(1);
            if (callerSleeps.load())
            {
                signal.notify_one();
            }
        }

        // Runs ready systems until none is left.
        void drain()
        {
            while (CMyEntitySystem* system = pop())
            {
                finish(system);
            }
        }

        void finish(CMyEntitySystem* system)
        {
            graph->_runSystem(system);
            std::uint32_t woken = 0;
            const auto& parents = system->m_graphNode.m_depParents;
            for (std::uint64_t i = 0; i < parents.getSize(); ++i)
            {
                CMyEntitySystem* parent = parents[i].get();
                if (parent != nullptr && parent->m_graphNode.m_frame == stamp &&
                    parent->m_graphNode.m_waiting.fetch_sub(1, std::memory_order_acq_rel) == 1)
                {
                    std::lock_guard<std::mutex> guard(readyLock);
                    ready.push_back(parent);
                    ++woken;
                }
            }
            if (woken > 0)
            {
                // This thread goes on with one of them; the others go to the pool.
                helpWith(woken - 1);
                wake();
            }
            if (unfinished.fetch_sub(1, std::memory_order_acq_rel) == 1)
            {
                wake();
            }
        }

        // Helpers beyond the idle pool threads would start only after the systems they came for have run.
        void helpWith(std::uint32_t helpers)
        {
            if (getThreadPoolIdleCount() == 0)
            {
                return;
            }
            for (std::uint32_t i = 0; i < helpers; ++i)
            {
                references.fetch_add(1, std::memory_order_relaxed);
                if (!queueThreadPoolWork(
                        [this]
                        {
                            drain();
                            release();
                        }))
                {
                    release();
                }
            }
        }

        void release()
        {
            if (references.fetch_sub(1, std::memory_order_acq_rel) == 1)
            {
                delete this;
            }
        }

        // The caller runs ready systems too, and waits only while every remaining one runs elsewhere.
        void runAsCaller()
        {
            CShortWait wait;
            for (;;)
            {
                drain();
                const std::uint32_t seen = signal.load();
                if (unfinished.load(std::memory_order_acquire) == 0)
                {
                    return;
                }
                if (hasReady())
                {
                    wait.restart();
                    continue;
                }
                if (!wait.keepLooking())
                {
                    callerSleeps.store(1);
                    if (signal.load() == seen)
                    {
                        threadPoolThreadWillBlock();
                        signal.wait(seen);
                    }
                    wait.restart();
                }
            }
        }
    };

    void CMyEntitySystemGraph::run(float dt)
    {
        CMyEntityManager* manager = m_entityMgr.get();
        if (manager == nullptr)
        {
            return;
        }
        m_dt = dt;
        m_failure = nullptr;
        // The procedures run without the system locks, as they take the game's own locks, under which
        // entities are made and dropped. Instead the frame holds every entity of a system until it ends,
        // so no system's list changes and no entity goes while procedures read them; one whose last
        // release has already begun leaves its systems now. Dropped on this thread once all have run.
        CArray<CRefPtr<CMyEntity>> held;
        {
            CCriticalSectionGuard guard(&manager->m_lock);
            for (std::uint64_t i = 0; i < manager->m_systems.getSize(); ++i)
            {
                if (CMyEntitySystem* system = manager->m_systems[static_cast<unsigned int>(i)].get())
                {
                    m_systems.add(CRefPtr<CMyEntitySystem>(system));
                }
            }
            for (std::uint64_t i = 0; i < manager->m_entities.getSize(); ++i)
            {
                CMyEntity* entity = manager->m_entities[static_cast<unsigned int>(i)].get();
                if (entity == nullptr || entity->m_entitySystems.findNextSet(0) < 0)
                {
                    continue;
                }
                if (entity->_tryAddRef())
                {
                    held.add(CRefPtr<CMyEntity>::adopt(entity));
                }
                else
                {
                    manager->leaveSystems(entity);
                }
            }
        }
        if (m_systems.isEmpty())
        {
            return;
        }
        // Only links between systems of this frame count: one removed since the last rebuild holds back nothing.
        const std::uint64_t stamp = ++m_frameStamp;
        for (std::uint64_t i = 0; i < m_systems.getSize(); ++i)
        {
            m_systems[i]->m_graphNode.m_frame = stamp;
        }
        auto* frame = new SFrame();
        frame->graph = this;
        frame->stamp = stamp;
        frame->unfinished.store(m_systems.getSize(), std::memory_order_relaxed);
        // Reversed, so that the stack hands out the first declared system first.
        for (std::uint64_t i = m_systems.getSize(); i-- > 0;)
        {
            auto& node = m_systems[i]->m_graphNode;
            std::int32_t waiting = 0;
            for (std::uint64_t d = 0; d < node.m_depChildren.getSize(); ++d)
            {
                CMyEntitySystem* child = node.m_depChildren[d].get();
                waiting += child != nullptr && child->m_graphNode.m_frame == stamp ? 1 : 0;
            }
            node.m_waiting.store(waiting, std::memory_order_relaxed);
            if (waiting == 0)
            {
                frame->ready.push_back(m_systems[i].get());
            }
        }
        const auto helpers = static_cast<std::uint32_t>(
            std::min<std::size_t>(frame->ready.size(), CSystem::getProcessorCount()) - 1);
        frame->helpWith(helpers);
        frame->runAsCaller();
        frame->release();
        m_systems.clear();

        std::exception_ptr failure;
        {
            std::lock_guard<std::mutex> guard(m_failureLock);
            failure = m_failure;
            m_failure = nullptr;
        }
        if (failure)
        {
            std::rethrow_exception(failure);
        }
    }

    void CMyEntitySystemGraph::_runSystem(CMyEntitySystem* system)
    {
        try
        {
            system->updateEntities(m_dt, system->m_entities);
        }
        catch (...)
        {
            // Dependents still run and the frame still ends; update rethrows it then.
            _recordFailure(std::current_exception());
        }
    }
} // namespace Orvane::Engine
