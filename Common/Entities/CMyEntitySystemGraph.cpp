#include "Common/Entities/CMyEntitySystemGraph.h"

#include "Common/Entities/CMyEntityManager.h"
#include "Common/Entities/WeakList.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/System/CCriticalSectionGuard.h"
#include "IKernel/System/CThreadPool.h"

#include <string>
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
            node.m_depThreadID = -1;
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

    void CMyEntitySystemGraph::run(float dt)
    {
        CMyEntityManager* manager = m_entityMgr.get();
        if (manager == nullptr)
        {
            return;
        }
        m_dt = dt;
        m_slotCursor.store(0);
        m_failure = nullptr;
        {
            CCriticalSectionGuard guard(&manager->m_lock);
            for (std::uint64_t i = 0; i < manager->m_systems.getSize(); ++i)
            {
                if (CMyEntitySystem* system = manager->m_systems[static_cast<unsigned int>(i)].get())
                {
                    m_systems.add(CRefPtr<CMyEntitySystem>(system));
                }
            }
        }
        std::uint64_t links = 0;
        for (std::uint64_t i = 0; i < m_systems.getSize(); ++i)
        {
            auto& node = m_systems[i]->m_graphNode;
            node.m_depThreadID = -1;
            node.m_promise = CPromise<>();
            node.m_future = node.m_promise.getFuture();
            node.m_deps = CFuture<>();
            node.m_doneEvent.reset();
            links += node.m_depChildren.getSize();
        }
        m_waitSlots.setSize(links);
        m_finishedCount.store(0);
        m_runCount = m_systems.getSize();
        m_allFinished.reset();

        std::vector<CWaitHandle*> waitList;
        for (std::uint64_t i = 0; i < m_systems.getSize(); ++i)
        {
            CMyEntitySystem* system = m_systems[i].get();
            auto& node = system->m_graphNode;
            node.m_lock.lock();
            if (node.m_depCount == 0 && node.m_depThreadID == -1)
            {
                startSystem(system, true);
            }
            else
            {
                node.m_lock.unlock();
            }
            if (node.m_depParents.isEmpty())
            {
                ORVANE_ASSERT_TEXT(system->m_graphNode.m_future.isValid(), "system->m_graphNode.m_future != nullptr");
                waitList.push_back(&node.m_doneEvent);
            }
        }
        // One wait takes at most 64 events; more systems without dependents are waited for in groups.
        for (std::size_t start = 0; start < waitList.size(); start += CWaitHandle::MAXIMUM_WAIT_OBJECTS)
        {
            const std::size_t count = std::min<std::size_t>(CWaitHandle::MAXIMUM_WAIT_OBJECTS, waitList.size() - start);
            CWaitHandle::waitAll(waitList.data() + start, static_cast<std::uint32_t>(count));
        }
        // A finished system may still be looking at its dependents; the next frame renews them.
        if (!m_systems.isEmpty())
        {
            m_allFinished.wait();
        }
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

    void CMyEntitySystemGraph::startSystem(CMyEntitySystem* system, bool submit)
    {
        ORVANE_ASSERT(system->m_graphNode.m_depThreadID == -1);
        system->m_graphNode.m_depThreadID = 0;
        system->m_graphNode.m_lock.unlock();
        if (!submit || !queueThreadPoolWork([this, system]() { scheduleSystem(system); }))
        {
            scheduleSystem(system);
        }
    }

    void CMyEntitySystemGraph::scheduleSystem(CMyEntitySystem* system)
    {
        auto& node = system->m_graphNode;
        const std::uint32_t c = static_cast<std::uint32_t>(node.m_depChildren.getSize());
        const std::uint32_t first = m_slotCursor.fetch_add(c);
        for (std::uint32_t i = 0; i < c; ++i)
        {
            CMyEntitySystem* child = node.m_depChildren[i].get();
            auto& childNode = child->m_graphNode;
            childNode.m_lock.lock();
            if (childNode.m_depThreadID == -1)
            {
                startSystem(child, false);
            }
            else
            {
                childNode.m_lock.unlock();
            }
            m_waitSlots[first + i] = &childNode.m_future;
        }
        CFuture<> deps = whenAll(c > 0 ? m_waitSlots.getData() + first : nullptr, c);
        ORVANE_ASSERT_TEXT(!system->m_graphNode.m_deps.isValid(), "system->m_graphNode.m_deps == nullptr");
        node.m_deps = deps;
        deps.then([this, system]() { runSystem(system); });
    }

    void CMyEntitySystemGraph::runSystem(CMyEntitySystem* system)
    {
        // Read before counting this system: once all are counted, the run goes on and clears the list.
        const std::uint64_t total = m_runCount;
        _runSystem(system);
        if (m_finishedCount.fetch_add(1) + 1 == total)
        {
            m_allFinished.set();
        }
    }

    void CMyEntitySystemGraph::_runSystem(CMyEntitySystem* system)
    {
        auto& node = system->m_graphNode;
        try
        {
            CCriticalSectionGuard guard(&system->m_lock);
            system->updateEntities(m_dt, system->m_entities);
        }
        catch (...)
        {
            // Dependents still run and the frame still ends; update rethrows it then.
            _recordFailure(std::current_exception());
        }
        node.m_promise.setValue();
        node.m_doneEvent.set();

        const std::uint64_t h = node.m_depParents.getSize();
        if (h == 0)
        {
            return;
        }
        if (h == 1)
        {
            CMyEntitySystem* parent = node.m_depParents[0].get();
            auto& parentNode = parent->m_graphNode;
            if (parentNode.m_depChildren.getSize() == 1)
            {
                ORVANE_ASSERT_TEXT(parent->m_graphNode.m_depChildren.get(0).get() == system,
                                   "parent->m_graphNode.m_depChildren.get(0) == system");
                parentNode.m_lock.lock();
                if (parentNode.m_depThreadID == -1)
                {
                    parentNode.m_depThreadID = 0;
                    parentNode.m_lock.unlock();
                    runSystem(parent);
                }
                else
                {
                    parentNode.m_lock.unlock();
                }
                return;
            }
        }
        for (std::uint64_t i = 0; i < h; ++i)
        {
            CMyEntitySystem* parent = node.m_depParents[i].get();
            auto& parentNode = parent->m_graphNode;
            parentNode.m_lock.lock();
            if (parentNode.m_depThreadID == -1)
            {
                parentNode.m_depThreadID = 0;
                parentNode.m_lock.unlock();
                scheduleSystem(parent);
            }
            else
            {
                parentNode.m_lock.unlock();
            }
        }
    }
} // namespace Orvane::Engine
