#include "IKernel/Entities/CEntityManager.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Entities/CEntity.h"
#include "IKernel/System/CCriticalSectionGuard.h"
#include "IKernel/System/CSystem.h"
#include "IKernel/System/CThreadPool.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CPool.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace Orvane::Engine
{
    namespace
    {
        // A dependency count at or above this is corrupt, or marks an entity already scheduled.
        constexpr std::uint32_t maximumDependencyCount = 100000;

        // The queue runs of one update still under way. The caller looks briefly, as runs mostly end within
        // microseconds, then sleeps until the last run wakes it: spinning through a long update took a
        // processor from the runs themselves. The count changes under the lock, so that the caller cannot
        // leave (and end this) before the last run has let go of it.
        class CPendingRuns
        {
        public:
            void add()
            {
                std::lock_guard guard(m_lock);
                ++m_count;
            }

            void finish()
            {
                std::lock_guard guard(m_lock);
                if (--m_count == 0)
                {
                    m_done.notify_one();
                }
            }

            void waitForAll()
            {
                CShortWait wait;
                while (wait.keepLooking())
                {
                    std::lock_guard guard(m_lock);
                    if (m_count == 0)
                    {
                        return;
                    }
                }
                threadPoolThreadWillBlock();
                std::unique_lock lock(m_lock);
                m_done.wait(lock, [this] { return m_count == 0; });
            }

        private:
            std::mutex m_lock;
            std::condition_variable m_done;
            std::int32_t m_count = 0;
        };
    } // namespace

    // One queue's run on a pool thread; freed by the run.
    struct CEntityManager::SQueueWork
    {
        std::uint32_t index;
        CPendingRuns* pending;
        CArray<CRefPtr<CEntity>>* queue;
        std::exception_ptr* failure;
        float dt;
    };

    CEntityManager::CEntityManager(std::uint32_t maxThreads)
        : m_threadCount(std::min(CSystem::getProcessorCount(), maxThreads)), m_pool(new CPool<CEntity*>()),
          m_queues(new CArray<CRefPtr<CEntity>>[m_threadCount]), m_loads(new CArray<unsigned int>(m_threadCount)),
          m_failures(new std::exception_ptr[m_threadCount])
    {
        for (std::uint32_t t = 0; t < m_threadCount; ++t)
        {
            (*m_loads)[t] = 0;
        }
    }

    CEntityManager::~CEntityManager()
    {
        CCriticalSectionGuard guard(&m_criticalSection);
        // The temporary reference keeps each entity alive while it unlinks, which may drop references
        // to other entities of this manager.
        for (std::uint64_t i = 0; i < m_pool->getSize(); ++i)
        {
            CEntity* entity = (*m_pool)[static_cast<unsigned int>(i)];
            if (entity != nullptr && entity->_tryAddRef())
            {
                CRefPtr<CEntity> held = CRefPtr<CEntity>::adopt(entity);
                entity->removeAllDependencies();
            }
        }
        for (std::uint64_t i = 0; i < m_pool->getSize(); ++i)
        {
            if (CEntity* entity = (*m_pool)[static_cast<unsigned int>(i)])
            {
                entity->setManager(nullptr);
            }
        }
        _clearQueues();
        delete m_pool;
        delete[] m_queues;
        delete m_loads;
        delete[] m_failures;
        m_pool = nullptr;
        m_queues = nullptr;
        m_loads = nullptr;
        m_failures = nullptr;
    }

    std::uint32_t CEntityManager::add(CManaged* object)
    {
        CCriticalSectionGuard guard(&m_criticalSection);
        CEntity* r = dynamic_cast<CEntity*>(object);
        ORVANE_ASSERT(r != nullptr);
        return m_pool->add(r);
    }

    std::uint32_t CEntityManager::addWithID(CManaged* object, std::uint32_t requestedID)
    {
        CCriticalSectionGuard guard(&m_criticalSection);
        CEntity* r = dynamic_cast<CEntity*>(object);
        ORVANE_ASSERT(r != nullptr);
        m_pool->setAt(requestedID, r);
        return requestedID;
    }

    void CEntityManager::remove(CManaged* object)
    {
        CCriticalSectionGuard guard(&m_criticalSection);
        const std::uint32_t id = object->getManagedID();
        m_pool->set(id, nullptr);
        m_pool->free(id);
    }

    CEntity* CEntityManager::getEntity(std::uint32_t id) const
    {
        CCriticalSectionGuard guard(&m_criticalSection);
        return id < m_pool->getSize() ? (*m_pool)[id] : nullptr;
    }

    std::uint32_t CEntityManager::getSlotCount() const
    {
        CCriticalSectionGuard guard(&m_criticalSection);
        return static_cast<std::uint32_t>(m_pool->getSize());
    }

    void CEntityManager::getEntities(CArray<CEntity*>& entities) const
    {
        CCriticalSectionGuard guard(&m_criticalSection);
        for (std::uint64_t i = 0; i < m_pool->getSize(); ++i)
        {
            if (CEntity* entity = (*m_pool)[static_cast<unsigned int>(i)])
            {
                entities.add(entity);
            }
        }
    }

    void CEntityManager::update(float dt)
    {
        _clearQueues();
        try
        {
            {
                CCriticalSectionGuard guard(&m_criticalSection);
                const std::uint64_t count = m_pool->getSize();
                for (std::uint64_t i = 0; i < count; ++i)
                {
                    if (CEntity* entity = (*m_pool)[static_cast<unsigned int>(i)])
                    {
                        entity->m_depCount = entity->m_depChildren != nullptr
                                                 ? static_cast<std::int32_t>(entity->m_depChildren->getSize())
                                                 : 0;
                        entity->m_depThreadID = CEntity::NoThread;
                    }
                }
                for (std::uint64_t i = 0; i < count; ++i)
                {
                    CEntity* entity = (*m_pool)[static_cast<unsigned int>(i)];
                    if (entity != nullptr && entity->m_depCount == 0)
                    {
                        _assignThread(entity, CEntity::NoThread);
                        _scheduleEntity(entity);
                    }
                }
                // Entities on or above a cycle were never scheduled: they run now, in index order. Updates
                // may register or drop entities, so the pool is re-read; entities appended meanwhile were
                // not counted and wait for the next frame.
                for (std::uint64_t i = 0; i < std::min(count, m_pool->getSize()); ++i)
                {
                    CEntity* entity = (*m_pool)[static_cast<unsigned int>(i)];
                    if (entity != nullptr && entity->m_depCount != -1 && entity->_tryAddRef())
                    {
                        CRefPtr<CEntity> held = CRefPtr<CEntity>::adopt(entity);
                        entity->update(dt);
                    }
                }
            }
            _runQueues(dt);
        }
        catch (...)
        {
            _clearQueues();
            throw;
        }
        _clearQueues();
    }

    void CEntityManager::_runQueues(float dt)
    {
        if (m_threadCount == 1)
        {
            CArray<CRefPtr<CEntity>>& queue = m_queues[0];
            for (std::uint64_t i = 0; i < queue.getSize(); ++i)
            {
                queue[i]->update(dt);
            }
            return;
        }

        CPendingRuns pending;
        std::exception_ptr submitFailure;
        for (std::uint32_t t = 0; t < m_threadCount; ++t)
        {
            try
            {
                SQueueWork* work = new SQueueWork{t, &pending, &m_queues[t], &m_failures[t], dt};
                pending.add();
                if (!queueThreadPoolWork([work]() { _runQueueWork(work); }))
                {
                    // No pool record to be had: the queue still runs, here.
                    _runQueueWork(work);
                }
            }
            catch (...)
            {
                // The queues already submitted refer to this frame: they must end before we leave.
                submitFailure = std::current_exception();
                break;
            }
        }
        pending.waitForAll();
        if (submitFailure)
        {
            for (std::uint32_t t = 0; t < m_threadCount; ++t)
            {
                m_failures[t] = nullptr;
            }
            std::rethrow_exception(submitFailure);
        }

        for (std::uint32_t t = 0; t < m_threadCount; ++t)
        {
            if (m_failures[t])
            {
                std::exception_ptr failure = m_failures[t];
                for (std::uint32_t k = t; k < m_threadCount; ++k)
                {
                    m_failures[k] = nullptr;
                }
                std::rethrow_exception(failure);
            }
        }
    }

    void CEntityManager::_runQueueWork(SQueueWork* work)
    {
        // A failed update ends its queue (what follows may depend on it); the failure goes to the
        // caller, and the counter is released whatever happens.
        try
        {
            CArray<CRefPtr<CEntity>>& queue = *work->queue;
            for (std::uint64_t i = 0; i < queue.getSize(); ++i)
            {
                queue[i]->update(work->dt);
            }
        }
        catch (...)
        {
            *work->failure = std::current_exception();
        }
        CPendingRuns* pending = work->pending;
        delete work;
        pending->finish();
    }

    void CEntityManager::_scheduleEntity(CEntity* entity)
    {
        // Also refuses an index beyond the queues, which only a corrupt or foreign entity could carry.
        if (entity->m_depThreadID >= m_threadCount)
        {
            ORVANE_RAISE(CInvalidOperationException, "Invalid entity dependency thread ID\n");
        }
        // An entity whose last reference is being dropped on another thread is waiting to be removed:
        // it is scheduled for its dependents' sake but neither held nor updated.
        if (entity->_tryAddRef())
        {
            m_queues[entity->m_depThreadID].add(CRefPtr<CEntity>::adopt(entity));
        }
        entity->m_depCount = -1;
        if (entity->m_depParents == nullptr)
        {
            return;
        }
        for (std::uint64_t i = 0; i < entity->m_depParents->getSize(); ++i)
        {
            CEntity* parent = (*entity->m_depParents)[i];
            ORVANE_ASSERT(parent->m_depCount > 0);
            if (--parent->m_depCount == 0)
            {
                _scheduleEntity(parent);
            }
        }
    }

    std::uint32_t CEntityManager::_assignThread(CEntity* entity, std::uint32_t wanted)
    {
        if (wanted >= m_threadCount && wanted != CEntity::NoThread)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid thread ID\n");
        }
        if (entity->m_depThreadID != CEntity::NoThread)
        {
            return entity->m_depThreadID;
        }
        entity->m_depThreadID = CEntity::AssigningThread;

        std::uint32_t chosen = CEntity::NoThread;
        if (entity->m_depParents != nullptr)
        {
            for (std::uint64_t i = 0; i < entity->m_depParents->getSize(); ++i)
            {
                CEntity* parent = (*entity->m_depParents)[i];
                if (static_cast<std::uint32_t>(parent->m_depCount) >= maximumDependencyCount)
                {
                    ORVANE_RAISE(CInvalidOperationException, "Invalid dependency count for parent\n");
                }
                const std::uint32_t result = _assignThread(parent, chosen != CEntity::NoThread ? chosen : wanted);
                if (chosen == CEntity::NoThread && result != CEntity::AssigningThread)
                {
                    chosen = result;
                }
            }
        }
        if (chosen != CEntity::NoThread)
        {
            entity->m_depThreadID = chosen;
            ++(*m_loads)[chosen];
            return chosen;
        }

        std::uint32_t thread = wanted;
        if (thread == CEntity::NoThread)
        {
            thread = 0;
            for (std::uint32_t t = 1; t < m_threadCount; ++t)
            {
                if ((*m_loads)[t] < (*m_loads)[thread])
                {
                    thread = t;
                }
            }
        }
        if (thread >= m_threadCount)
        {
            ORVANE_RAISE(CInvalidOperationException, "Invalid thread ID\n");
        }
        entity->m_depThreadID = thread;
        ++(*m_loads)[thread];
        return thread;
    }

    void CEntityManager::_clearQueues()
    {
        for (std::uint32_t t = 0; t < m_threadCount; ++t)
        {
            m_queues[t].clear();
            (*m_loads)[t] = 0;
        }
    }
} // namespace Orvane::Engine
