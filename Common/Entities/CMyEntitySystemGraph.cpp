#include "Common/Entities/CMyEntitySystemGraph.h"

#include "Common/Entities/CMyEntityManager.h"
#include "Common/Entities/WeakList.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/System/CCriticalSectionGuard.h"
#include "IKernel/System/CSystem.h"
#include "IKernel/System/CThreadPool.h"

#include <algorithm>
#include <memory>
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

    // One frame's run, shared by the caller and the pool threads that help it. Each system's entities
    // are cut into the jobs updateEntities would make; every participant takes jobs of any ready system,
    // those with the longest chain of dependents behind them first, and the thread that ends a system's
    // last job readies the systems that ran after it. So no system waits for a helper of its own, and
    // helpers stay for the frame instead of one wake-up per system. The frame lives on the heap and is
    // counted, so that a helper the pool starts late finds nothing to do and lets go of it without the
    // caller waiting for it.
    struct CMyEntitySystemGraph::SFrame
    {
        struct alignas(64) SEntry
        {
            CMyEntitySystem* system = nullptr;
            // How many systems run after this one, one after another, at most.
            std::uint32_t rank = 0;
            bool ranked = false;
            // Runs after no system of the frame: ready from the start.
            bool root = false;
            SEntityJobPlan plan;
            std::atomic<std::uint32_t> nextJob{0};
            std::atomic<std::uint32_t> jobsLeft{0};
        };

        SFrame(CMyEntitySystemGraph* owner, std::uint64_t frameStamp, std::uint32_t systemCount, std::uint32_t processorCount)
            : graph(owner), stamp(frameStamp), processors(processorCount), entryCount(systemCount),
              entries(new SEntry[systemCount]), ready(new std::atomic<SEntry*>[systemCount])
        {
            for (std::uint32_t i = 0; i < systemCount; ++i)
            {
                ready[i].store(nullptr, std::memory_order_relaxed);
            }
            unreadied.store(systemCount, std::memory_order_relaxed);
            unfinished.store(systemCount, std::memory_order_relaxed);
        }

        CMyEntitySystemGraph* graph;
        std::uint64_t stamp;
        std::uint32_t processors;
        std::uint32_t entryCount;
        std::unique_ptr<SEntry[]> entries;
        // Systems in the order they became ready; a slot is null until its system is stored.
        std::unique_ptr<std::atomic<SEntry*>[]> ready;
        alignas(64) std::atomic<std::uint32_t> readyCount{0};
        std::atomic<std::uint32_t> unreadied{0};
        std::atomic<std::uint32_t> unfinished{0};
        // The caller and the helpers in the frame or on their way.
        std::atomic<std::uint32_t> participants{1};
        std::atomic<std::uint32_t> references{1};
        // Changes whenever a system becomes ready or the last one finishes: what a waiting caller watches.
        alignas(64) std::atomic<std::uint32_t> signal{0};
        std::atomic<std::uint32_t> callerSleeps{0};

        SEntry& entryOf(CMyEntitySystem* system) { return entries[system->m_graphNode.m_frameSlot]; }

        bool inFrame(const CMyEntitySystem* system) const
        {
            return system != nullptr && system->m_graphNode.m_frame == stamp;
        }

        std::uint32_t rankOf(SEntry& entry)
        {
            if (!entry.ranked)
            {
                std::uint32_t rank = 0;
                const auto& parents = entry.system->m_graphNode.m_depParents;
                for (std::uint64_t i = 0; i < parents.getSize(); ++i)
                {
                    CMyEntitySystem* parent = parents[i].get();
                    if (inFrame(parent))
                    {
                        rank = std::max(rank, rankOf(entryOf(parent)) + 1);
                    }
                }
                entry.rank = rank;
                entry.ranked = true;
            }
            return entry.rank;
        }

        void wake()
        {
            signal.fetch_add(1);
            if (callerSleeps.load())
            {
                signal.notify_one();
            }
        }

        // Cuts the system into its jobs and offers them; a system without entities ends at once.
        void makeReady(SEntry& entry)
        {
            CMyEntitySystem* system = entry.system;
            entry.plan = planEntityJobs(system->m_threadingMode, system->m_threadBatchCount, processors,
                                        static_cast<std::uint32_t>(system->m_entities.getSize()));
            if (system->m_proc == nullptr)
            {
                entry.plan.m_jobs = 0;
            }
            if (entry.plan.m_jobs == 0)
            {
                unreadied.fetch_sub(1, std::memory_order_acq_rel);
                end(entry);
                return;
            }
            entry.jobsLeft.store(entry.plan.m_jobs, std::memory_order_relaxed);
            ready[readyCount.fetch_add(1, std::memory_order_acq_rel)].store(&entry, std::memory_order_release);
            unreadied.fetch_sub(1, std::memory_order_acq_rel);
            wake();
            helpWith(entry.plan.m_jobs);
        }

        // The ready system with jobs left and the highest rank, and one of its jobs.
        bool take(SEntry*& taken, std::uint32_t& job)
        {
            for (;;)
            {
                SEntry* best = nullptr;
                const std::uint32_t count = readyCount.load(std::memory_order_acquire);
                for (std::uint32_t i = 0; i < count; ++i)
                {
                    SEntry* entry = ready[i].load(std::memory_order_acquire);
                    if (entry != nullptr && entry->nextJob.load(std::memory_order_relaxed) < entry->plan.m_jobs &&
                        (best == nullptr || entry->rank > best->rank))
                    {
                        best = entry;
                    }
                }
                if (best == nullptr)
                {
                    return false;
                }
                job = best->nextJob.fetch_add(1, std::memory_order_relaxed);
                if (job < best->plan.m_jobs)
                {
                    taken = best;
                    return true;
                }
            }
        }

        void runJob(SEntry& entry, std::uint32_t job)
        {
            CMyEntitySystem* system = entry.system;
            const SEntityRange range = entry.plan.range(job);
            try
            {
                system->runJob({system, job, &system->m_entities, range.m_first, range.m_count, graph->m_dt});
            }
            catch (...)
            {
                // Dependents still run and the frame still ends; run rethrows it then.
                graph->_recordFailure(std::current_exception());
            }
            if (entry.jobsLeft.fetch_sub(1, std::memory_order_acq_rel) == 1)
            {
                end(entry);
            }
        }

        void end(SEntry& entry)
        {
            const auto& parents = entry.system->m_graphNode.m_depParents;
            for (std::uint64_t i = 0; i < parents.getSize(); ++i)
            {
                CMyEntitySystem* parent = parents[i].get();
                if (inFrame(parent) && parent->m_graphNode.m_waiting.fetch_sub(1, std::memory_order_acq_rel) == 1)
                {
                    makeReady(entryOf(parent));
                }
            }
            if (unfinished.fetch_sub(1, std::memory_order_acq_rel) == 1)
            {
                wake();
            }
        }

        // Asks the pool for helpers while the new jobs outnumber the participants; helpers beyond the idle
        // pool threads would start only after the jobs they came for have run.
        void helpWith(std::uint32_t jobs)
        {
            std::uint32_t present = participants.load(std::memory_order_relaxed);
            const std::uint32_t wanted = std::min(jobs, processors);
            if (present >= wanted)
            {
                return;
            }
            const std::uint32_t idle = static_cast<std::uint32_t>(std::min<std::size_t>(getThreadPoolIdleCount(), processors));
            for (std::uint32_t asked = 0; asked < idle && present < wanted; ++asked)
            {
                if (!participants.compare_exchange_weak(present, present + 1, std::memory_order_relaxed))
                {
                    continue;
                }
                ++present;
                references.fetch_add(1, std::memory_order_relaxed);
                if (!queueThreadPoolWork(
                        [this]
                        {
                            work(false);
                            release();
                        }))
                {
                    participants.fetch_sub(1, std::memory_order_relaxed);
                    release();
                    return;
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

        // Runs jobs as they become ready. A helper leaves once every system is ready and no job is left to
        // take, or after a short wait for one; the caller stays until every system has ended, sleeping
        // while the remaining jobs run elsewhere.
        void work(bool caller)
        {
            CShortWait wait;
            for (;;)
            {
                const std::uint32_t seen = signal.load();
                SEntry* entry = nullptr;
                std::uint32_t job = 0;
                if (take(entry, job))
                {
                    runJob(*entry, job);
                    wait.restart();
                    continue;
                }
                if (caller ? unfinished.load(std::memory_order_acquire) == 0
                           : unreadied.load(std::memory_order_acquire) == 0)
                {
                    break;
                }
                if (wait.keepLooking())
                {
                    continue;
                }
                if (!caller)
                {
                    break;
                }
                callerSleeps.store(1);
                if (signal.load() == seen)
                {
                    threadPoolThreadWillBlock();
                    signal.wait(seen);
                }
                wait.restart();
            }
            if (!caller)
            {
                participants.fetch_sub(1, std::memory_order_relaxed);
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
        // entities are made and dropped. Instead no entity goes while the frame runs: a last release then
        // leaves the entity to the frame, which destroys it at its end, so no system's list changes and no
        // entity goes while procedures read them.
        {
            CCriticalSectionGuard guard(&manager->m_lock);
            for (std::uint64_t i = 0; i < manager->m_systems.getSize(); ++i)
            {
                if (CMyEntitySystem* system = manager->m_systems[static_cast<unsigned int>(i)].get())
                {
                    m_systems.add(CRefPtr<CMyEntitySystem>(system));
                }
            }
            if (m_systems.isEmpty())
            {
                return;
            }
            manager->beginSystemsFrame();
        }
        // Ends the frame on every way out, and the entities left to it with it.
        struct SFrameEnd
        {
            CMyEntityManager* manager;
            ~SFrameEnd()
            {
                CArray<CMyEntity*> ending;
                {
                    CCriticalSectionGuard guard(&manager->m_lock);
                    ending = manager->endSystemsFrame();
                }
                for (std::uint64_t i = 0; i < ending.getSize(); ++i)
                {
                    ending[i]->_destroyKept();
                }
            }
        } frameEnd{manager};
        // Only links between systems of this frame count: one removed since the last rebuild holds back nothing.
        const std::uint64_t stamp = ++m_frameStamp;
        const auto count = static_cast<std::uint32_t>(m_systems.getSize());
        for (std::uint32_t i = 0; i < count; ++i)
        {
            m_systems[i]->m_graphNode.m_frame = stamp;
            m_systems[i]->m_graphNode.m_frameSlot = i;
        }
        // Read once a frame: the affinity is a system call.
        auto* frame = new SFrame(this, stamp, count, CSystem::getProcessorCount());
        for (std::uint32_t i = 0; i < count; ++i)
        {
            auto& node = m_systems[i]->m_graphNode;
            frame->entries[i].system = m_systems[i].get();
            std::int32_t waiting = 0;
            for (std::uint64_t d = 0; d < node.m_depChildren.getSize(); ++d)
            {
                waiting += frame->inFrame(node.m_depChildren[d].get()) ? 1 : 0;
            }
            node.m_waiting.store(waiting, std::memory_order_relaxed);
            frame->entries[i].root = waiting == 0;
        }
        for (std::uint32_t i = 0; i < count; ++i)
        {
            frame->rankOf(frame->entries[i]);
        }
        for (std::uint32_t i = 0; i < count; ++i)
        {
            if (frame->entries[i].root)
            {
                frame->makeReady(frame->entries[i]);
            }
        }
        frame->work(true);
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
} // namespace Orvane::Engine
