#pragma once

#include "IKernel/Patterns/CManaged.h"
#include "IKernel/Patterns/CManager.h"
#include "IKernel/Patterns/CRefPtr.h"

#include <cstdint>
#include <exception>
#include <mutex>

namespace Orvane::Engine
{
    class CEntity;
    template <typename T> class CArray;
    template <typename T> class CPool;

    // Registers entities as their manager and updates them once a frame in dependency order: entities
    // are grouped into one queue per thread so that an entity follows its dependencies in its queue, and
    // the queues run on the thread pool (or on the caller with one thread). Entities on or above a
    // dependency cycle are updated first, on the caller.
    class CEntityManager : public CManaged, public CManager
    {
    public:
        // The thread count is the smaller of the processor count and the cap.
        explicit CEntityManager(std::uint32_t maxThreads);
        // Unlinks every registered entity, then leaves the survivors unmanaged.
        ~CEntityManager() override;
        CEntityManager(const CEntityManager&) = delete;
        CEntityManager& operator=(const CEntityManager&) = delete;

        // Returns when every entity has been updated. The first failure of an update is thrown on
        // after all queues have finished.
        virtual void update(float dt);

        std::uint32_t addWithID(CManaged* object, std::uint32_t requestedID) override;
        std::uint32_t add(CManaged* object) override;
        void remove(CManaged* object) override;

        // Appends every registered entity in index order.
        void getEntities(CArray<CEntity*>& entities) const;
        // The entity registered under an id, null for a free or unknown one; and the slot count
        // (free slots included), for walks in slot order that tolerate changes on the way.
        CEntity* getEntity(std::uint32_t id) const;
        std::uint32_t getSlotCount() const;
        std::uint32_t getThreadCount() const { return m_threadCount; }

    private:
        struct SQueueWork;

        void _scheduleEntity(CEntity* entity);
        std::uint32_t _assignThread(CEntity* entity, std::uint32_t wanted);
        void _runQueues(float dt);
        static void _runQueueWork(SQueueWork* work);
        // Drops the queues' references and zeroes the loads.
        void _clearQueues();

        std::uint32_t m_threadCount;
        CPool<CEntity*>* m_pool;
        // One queue, load and failure slot per thread.
        CArray<CRefPtr<CEntity>>* m_queues;
        CArray<unsigned int>* m_loads;
        std::exception_ptr* m_failures;
        mutable std::recursive_mutex m_criticalSection;
    };
} // namespace Orvane::Engine
