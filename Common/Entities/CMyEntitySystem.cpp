/*
 * Keeps the list of entities that fit a system's component masks and runs the system's procedure
 * over it, alone or split into parallel jobs. The manager calls refreshEntity for changed
 * entities, which compares masks and adds or removes the entity. On update, planEntityJobs chooses
 * a job count and share, the ranges are cut from that plan, and updateEntities hands them out.
 * Membership is recorded twice, in m_entities and as a bit in the entity's m_entitySystems, and
 * the two must change together.
 */
#include "Common/Entities/CMyEntitySystem.h"

#include "Common/Entities/CMyEntity.h"
#include "Common/Entities/CMyEntityManager.h"
#include "Common/Entities/WeakList.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/System/CCriticalSectionGuard.h"
#include "IKernel/System/CSystem.h"
#include "IKernel/Patterns/CFuture.h"

#include <algorithm>
#include <exception>
#include <mutex>

namespace Orvane::Engine
{
    // Each job starts where the one before it ends, so the ranges neither overlap nor leave gaps.
    // With 10 entities in 4 jobs the share is 2.5 and the ends fall at 2, 5, 7 and 10, giving
    // counts of 2, 3, 2 and 3.
    SEntityRange SEntityJobPlan::range(std::uint32_t job) const
    {
        // Job k ends where trunc((k + 1) x share) falls, within the list; the last ends with the list.
        auto end = [this](std::uint32_t k)
        {
            if (k + 1 == m_jobs)
            {
                return m_entities;
            }
            return std::min(static_cast<std::uint32_t>(static_cast<float>(k + 1) * m_share), m_entities);
        };
        const std::uint32_t first = job == 0 ? 0 : end(job - 1);
        return {first, std::max(end(job), first) - first};
    }

    SEntityJobPlan planEntityJobs(std::int32_t threadingMode, std::uint32_t threadBatchCount, std::uint32_t processors,
                                  std::uint32_t n)
    {
        SEntityJobPlan plan;
        plan.m_entities = n;
        // Zero has to leave here: below it would give zero jobs to divide by, and n - 1 would wrap
        // around.
        if (n == 0)
        {
            return plan;
        }
        // One job over the whole list is the fallback for the cases that return early below.
        plan.m_jobs = 1;
        plan.m_share = static_cast<float>(n);
        if (threadingMode == Serial)
        {
            return plan;
        }
        std::uint32_t nbJobs = 0;
        float batchCount = 0.0f;
        if (threadingMode == PerProcessor)
        {
            // At least one job even if the processor count is reported as 0, at most 8, and never
            // more jobs than entities, so no job is empty.
            nbJobs = std::min({std::max(processors, 1u), 8u, n});
            batchCount = static_cast<float>(n) / static_cast<float>(nbJobs);
        }
        else if (threadingMode == FixedBatches)
        {
            ORVANE_ASSERT_TEXT(threadBatchCount >= 1, "m_threadBatchCount >= 1");
            if (threadBatchCount >= 1)
            {
                batchCount = static_cast<float>(threadBatchCount);
                // Rounds up without the overflow that adding to n first could cause: 10 entities
                // in batches of 4 give 9 / 4 + 1 = 3 jobs, of 4, 4 and 2.
                nbJobs = (n - 1) / threadBatchCount + 1;
            }
        }
        else
        {
            nbJobs = n;
            batchCount = 1.0f;
        }
        ORVANE_ASSERT(batchCount > 0);
        ORVANE_ASSERT(nbJobs > 0);
        // A batch count of 0 leaves both values at zero and, if the assertions let it continue,
        // ends up here with the single job.
        if (nbJobs <= 1 || !(batchCount > 0))
        {
            return plan;
        }
        plan.m_jobs = nbJobs;
        plan.m_share = batchCount;
        return plan;
    }

    CArray<SEntityRange> splitEntityJobs(std::int32_t threadingMode, std::uint32_t threadBatchCount,
                                         std::uint32_t processors, std::uint32_t n)
    {
        const SEntityJobPlan plan = planEntityJobs(threadingMode, threadBatchCount, processors, n);
        CArray<SEntityRange> ranges;
        for (std::uint32_t k = 0; k < plan.m_jobs; ++k)
        {
            ranges.add(plan.range(k));
        }
        return ranges;
    }

    CMyEntitySystem::CMyEntitySystem(CMyEntityManager* manager, std::int32_t systemID, const CNameTag& nameTag,
                                     TEntitySystemProc proc, const SEntityComponentAccess& access,
                                     const CArray<CNameTag>& dependencies, std::int32_t threadingMode,
                                     std::uint32_t threadBatchCount)
        : m_entityMgr(manager), m_systemID(systemID), m_nameTag(nameTag), m_access(access), m_dependencies(dependencies),
          m_proc(proc), m_threadingMode(threadingMode), m_threadBatchCount(threadBatchCount)
    {
        ORVANE_ASSERT_TEXT(m_entityMgr.get() != nullptr, "m_entityMgr != nullptr");
        ORVANE_ASSERT(m_proc != nullptr);
        m_name = nameTag.getString();
        logPrint("Creating entity system: '%s' (%u)\n", m_name.getBuffer(), nameTag.getID());
    }

    CMyEntitySystem::~CMyEntitySystem()
    {
        // Without the system lock held: removeSystem takes the manager lock, which comes first.
        if (CMyEntityManager* manager = m_entityMgr.get())
        {
            manager->removeSystem(this);
        }
    }

    // Holds the system lock for the whole pass. Jobs on other threads read m_entities without
    // taking it, so this hold is what keeps addEntity and removeEntity from changing the list
    // under them.
    void CMyEntitySystem::update(float dt)
    {
        CCriticalSectionGuard guard(&m_lock);
        updateEntities(dt, m_entities);
    }

    // Ignores the threading mode and runs the procedure on the calling thread, entity by entity.
    // An exception leaves at once and skips the remaining entities.
    void CMyEntitySystem::updateSerial(float dt)
    {
        CCriticalSectionGuard guard(&m_lock);
        for (std::uint64_t i = 0; i < m_entities.getSize(); ++i)
        {
            m_proc(dt, m_entities[i].get());
        }
    }

    void CMyEntitySystem::runJob(const SEntityJob& job)
    {
        for (std::uint32_t i = job.m_first; i < job.m_first + job.m_count; ++i)
        {
            m_proc(job.m_dt, (*job.m_entities)[i].get());
        }
    }

    void CMyEntitySystem::updateEntities(float dt, const CArray<CWeakPtr<CMyEntity>>& entities)
    {
        const std::uint32_t n = static_cast<std::uint32_t>(entities.getSize());
        if (n == 0 || m_proc == nullptr)
        {
            return;
        }
        CArray<SEntityRange> ranges = splitEntityJobs(m_threadingMode, m_threadBatchCount, CSystem::getProcessorCount(), n);
        // With a single range the procedure runs directly on this thread, and an exception passes
        // straight to the caller.
        if (ranges.getSize() <= 1)
        {
            for (std::uint32_t i = 0; i < n; ++i)
            {
                m_proc(dt, entities[i].get());
            }
            return;
        }

        // The caller runs jobs too; a job's failure reaches it once every job has finished.
        const std::uint32_t nbJobs = static_cast<std::uint32_t>(ranges.getSize());
        std::mutex failureLock;
        std::exception_ptr failure;
        parallelForOn(nbJobs, 0, static_cast<std::int32_t>(nbJobs),
                      [&](std::int32_t k)
                      {
                          const auto job = static_cast<std::uint32_t>(k);
                          try
                          {
                              runJob({this, job, &entities, ranges[job].m_first, ranges[job].m_count, dt});
                          }
                          catch (...)
                          {
                              std::lock_guard<std::mutex> guard(failureLock);
                              // Only the first failure is kept. A failing job skips the rest of
                              // its own range, while the other jobs still run theirs.
                              if (!failure)
                              {
                                  failure = std::current_exception();
                              }
                          }
                      });
        if (failure)
        {
            std::rethrow_exception(failure);
        }
    }

    // Every required bit must be present and no excluded one. With components 0111, required 0101
    // passes because 0101 & ~0111 is 0, but excluded 0010 fails because 0010 & 0111 is not 0.
    // Fields may differ in length: words past the end count as zero, so a required bit beyond the
    // entity's words fails. Two empty masks match every entity.
    bool CMyEntitySystem::matches(const CMyEntity* entity) const
    {
        const CBitField& comps = entity->m_entityComps;
        const std::uint64_t* have = comps.getWords();
        const std::uint16_t haveCount = have != nullptr ? comps.getWordCount() : 0;
        auto covers = [&](const CBitField& mask, bool wanted) {
            const std::uint64_t* words = mask.getWords();
            const std::uint16_t count = words != nullptr ? mask.getWordCount() : 0;
            const std::uint16_t longer = std::max(count, haveCount);
            for (std::uint16_t w = 0; w < longer; ++w)
            {
                const std::uint64_t bits = w < count ? words[w] : 0;
                const std::uint64_t present = w < haveCount ? have[w] : 0;
                if (wanted ? (bits & ~present) != 0 : (bits & present) != 0)
                {
                    return false;
                }
            }
            return true;
        };
        return covers(m_access.m_requiredMask, true) && covers(m_access.m_excludedMask, false);
    }

    // Acts only when the match and the recorded membership differ, so repeated calls neither add
    // an entity twice nor remove one that is not listed.
    void CMyEntitySystem::refreshEntity(CMyEntity* entity)
    {
        if (m_systemID < 0)
        {
            return;
        }
        const bool member = entity->m_entitySystems.test(static_cast<std::uint32_t>(m_systemID));
        const bool match = matches(entity);
        if (match && !member)
        {
            addEntity(entity);
        }
        else if (!match && member)
        {
            removeEntity(entity);
        }
    }

    void CMyEntitySystem::addEntity(CMyEntity* entity)
    {
        {
            CCriticalSectionGuard guard(&m_lock);
            m_entities.add(CWeakPtr<CMyEntity>(entity));
        }
        // leaveSystems finds an entity's systems through these bits alone; without this one the
        // entity would stay in the list when it is removed.
        entity->m_entitySystems.set(static_cast<std::uint32_t>(m_systemID), true);
    }

    void CMyEntitySystem::removeEntity(CMyEntity* entity)
    {
        {
            CCriticalSectionGuard guard(&m_lock);
            const std::int64_t id = findWeak(m_entities, entity);
            ORVANE_ASSERT(id != -1);
            if (id != -1)
            {
                // The last entry fills the gap, which avoids shifting the list but does not keep
                // its order: removing B from A, B, C, D leaves A, D, C.
                const std::uint64_t last = m_entities.getSize() - 1;
                if (static_cast<std::uint64_t>(id) != last)
                {
                    m_entities[static_cast<std::uint64_t>(id)] = m_entities[last];
                }
                m_entities.setSize(last);
            }
        }
        if (m_systemID >= 0)
        {
            entity->m_entitySystems.set(static_cast<std::uint32_t>(m_systemID), false);
        }
    }

    // Needs a valid m_systemID to clear the members' bits, so removeSystem calls it before
    // resetting the id.
    void CMyEntitySystem::clearEntities()
    {
        CCriticalSectionGuard guard(&m_lock);
        for (std::uint64_t i = 0; i < m_entities.getSize(); ++i)
        {
            if (CMyEntity* entity = m_entities[i].get(); entity != nullptr && m_systemID >= 0)
            {
                entity->m_entitySystems.set(static_cast<std::uint32_t>(m_systemID), false);
            }
        }
        m_entities.clear();
    }

    // The name is stored even when no such system exists yet; the result only tells whether one is
    // there now.
    bool CMyEntitySystem::addDependency(const CNameTag& name)
    {
        {
            CCriticalSectionGuard guard(&m_lock);
            m_dependencies.add(name);
        }
        // The look-up takes the manager lock, which is never taken inside a system lock.
        bool found = false;
        if (CMyEntityManager* manager = m_entityMgr.get())
        {
            found = manager->findSystem(name) != nullptr;
            manager->m_graph.m_graphDirty.store(true);
        }
        return found;
    }

    // Marks the graph whenever there were dependencies, even if this name was not among them.
    // Setting the flag needs no manager lock, so it can be done while the system lock is held.
    bool CMyEntitySystem::removeDependency(const CNameTag& name)
    {
        CCriticalSectionGuard guard(&m_lock);
        const bool hadAny = !m_dependencies.isEmpty();
        const bool found = m_dependencies.removeElement(name) != -1;
        if (hadAny)
        {
            if (CMyEntityManager* manager = m_entityMgr.get())
            {
                manager->m_graph.m_graphDirty.store(true);
            }
        }
        return found;
    }
} // namespace Orvane::Engine
