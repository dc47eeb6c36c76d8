#pragma once

#include "Common/Entities/CMyEntitySystemDeclaration.h"
#include "IKernel/Patterns/CFuture.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Patterns/CWeakPtr.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace Orvane::Engine
{
    class CMyEntity;
    class CMyEntityManager;
    class CMyEntitySystem;

    // One job's share of a system's entities.
    struct SEntityJob
    {
        CMyEntitySystem* m_system = nullptr;
        std::uint32_t m_jobIndex = 0;
        const CArray<CWeakPtr<CMyEntity>>* m_entities = nullptr;
        std::uint32_t m_first = 0;
        std::uint32_t m_count = 0;
        float m_dt = 0.0f;
    };

    // A range of list positions [first, first + count).
    struct SEntityRange
    {
        std::uint32_t m_first;
        std::uint32_t m_count;
    };

    // How updateEntities cuts n entities into jobs: how many, and each one's range, found without
    // building the list.
    struct SEntityJobPlan
    {
        std::uint32_t m_jobs = 0;
        std::uint32_t m_entities = 0;
        float m_share = 0.0f;

        SEntityRange range(std::uint32_t job) const;
    };

    SEntityJobPlan planEntityJobs(std::int32_t threadingMode, std::uint32_t threadBatchCount, std::uint32_t processors,
                                  std::uint32_t n);
    // The same plan's ranges for the given mode, batch count and processor count: consecutive ranges
    // covering 0..n-1 once each; one range means the caller runs them.
    CArray<SEntityRange> splitEntityJobs(std::int32_t threadingMode, std::uint32_t threadBatchCount,
                                         std::uint32_t processors, std::uint32_t n);

    // A system's record in the graph: its links, made by the graph's rebuild, and its state in the frame
    // being run.
    struct SEntitySystemGraphNode
    {
        CArray<CWeakPtr<CMyEntitySystem>> m_depParents;
        CArray<CWeakPtr<CMyEntitySystem>> m_depChildren;
        std::int32_t m_depCount = 0;
        // The frame this system takes part in, its place in that frame's run, and how many systems it
        // runs after have not finished in it.
        std::uint64_t m_frame = 0;
        std::uint32_t m_frameSlot = 0;
        std::atomic<std::int32_t> m_waiting{0};
    };

    // Runs one procedure over every entity that carries the system's required components and none
    // of its excluded ones.
    class CMyEntitySystem : public CReferenced
    {
    public:
        CMyEntitySystem(CMyEntityManager* manager, std::int32_t systemID, const CNameTag& nameTag, TEntitySystemProc proc,
                        const SEntityComponentAccess& access, const CArray<CNameTag>& dependencies,
                        std::int32_t threadingMode, std::uint32_t threadBatchCount);
        ~CMyEntitySystem() override;
        CMyEntitySystem(const CMyEntitySystem&) = delete;
        CMyEntitySystem& operator=(const CMyEntitySystem&) = delete;

        virtual void update(float dt);
        // Called with the system lock held; the graph's frame runs the same jobs through runJob itself.
        // An exception of the procedure reaches the caller once every job has finished.
        virtual void updateEntities(float dt, const CArray<CWeakPtr<CMyEntity>>& entities);
        virtual void updateSerial(float dt);
        virtual void runJob(const SEntityJob& job);
        virtual void addEntity(CMyEntity* entity);
        virtual void removeEntity(CMyEntity* entity);
        virtual void refreshEntity(CMyEntity* entity);
        virtual void clearEntities();
        // True when the manager has a system of that name; flags the graph either way.
        virtual bool addDependency(const CNameTag& name);
        // Removes the first occurrence; flags the graph when the list was not empty.
        virtual bool removeDependency(const CNameTag& name);

        bool matches(const CMyEntity* entity) const;

        CWeakPtr<CMyEntityManager> m_entityMgr;
        std::int32_t m_systemID = -1;
        CNameTag m_nameTag;
        CString m_name;
        std::recursive_mutex m_lock;
        CArray<CWeakPtr<CMyEntity>> m_entities;
        SEntityComponentAccess m_access;
        CArray<CNameTag> m_dependencies;
        TEntitySystemProc m_proc = nullptr;
        std::int32_t m_threadingMode = Serial;
        std::uint32_t m_threadBatchCount = 0;
        bool m_ownedByManager = false;
        SEntitySystemGraphNode m_graphNode;
    };
} // namespace Orvane::Engine
