#include "IKernel/System/CTaskManager.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/System/CSystem.h"
#include "IKernel/System/CTaskListener.h"
#include "IKernel/System/CTaskThread.h"
#include "IKernel/System/CThreadPool.h"
#include "IKernel/Types/CArray.h"

#include <atomic>

namespace Orvane::Engine
{
    namespace
    {
        std::atomic<CTaskManager*> g_instance{nullptr};
        // How long the caller of a run wider than the processors lets its slices run before it starts one
        // more worker.
        constexpr std::int64_t C_WIDE_RUN_WAKE_NANOSECONDS = 5000000;
    } // namespace

    CTaskManager* CTaskManager::getInstance()
    {
        return g_instance.load();
    }

    void CTaskManager::setInstance(CTaskManager* manager)
    {
        g_instance.store(manager);
    }

    CTaskManager::CTaskManager() : m_workers(new CArray<CTaskThread*>()) {}

    CTaskManager::~CTaskManager()
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        CTaskManager* self = this;
        g_instance.compare_exchange_strong(self, nullptr);
        for (std::uint64_t i = 0; i < m_workers->getSize(); ++i)
        {
            CTaskThread* worker = (*m_workers)[i];
            worker->stop();
            delete worker;
        }
        delete m_workers;
        m_workers = nullptr;
    }

    std::uint32_t CTaskManager::getWorkerCount()
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        return static_cast<std::uint32_t>(m_workers->getSize());
    }

    CTaskThread* CTaskManager::_createWorker()
    {
        CTaskThread* worker = new CTaskThread(m_finishedRuns, m_activeWorkers);
        worker->m_started.lock();
        m_workers->add(worker);
        try
        {
            worker->start();
        }
        catch (...)
        {
            // A worker without a thread would never take its slice: the run would wait for it.
            m_workers->removeLast();
            delete worker;
            throw;
        }
        worker->m_started.lock();
        return worker;
    }

    void CTaskManager::run(CTaskListener* listener, void* context, std::uint32_t count)
    {
        if (count == 0)
        {
            return;
        }
        if (count == 0xFFFFFFFFu)
        {
            count = CSystem::getProcessorCount();
        }
        if (count == 1)
        {
            listener->executeTask(0, context, 1);
            return;
        }

        STaskRun handOver;
        handOver.left.store(count, std::memory_order_relaxed);
        // Workers beyond the processors would only take turns with those running slices, which run the
        // run's other slices themselves; the caller's timed wait starts one more in case a slice waits for one.
        handOver.awake = CSystem::getProcessorCount();
        CArray<CTaskThread*> picked;
        {
            std::lock_guard<std::recursive_mutex> guard(m_lock);
            for (std::uint64_t i = 0; i < m_workers->getSize() && picked.getSize() < count; ++i)
            {
                if ((*m_workers)[i]->getSliceIndex() == -1)
                {
                    picked.add((*m_workers)[i]);
                }
            }
            while (picked.getSize() < count)
            {
                picked.add(_createWorker());
            }
            if (picked.getSize() != count)
            {
                ORVANE_RAISE(CInvalidOperationException, "Invalid number of tasks\n");
            }
            for (std::uint32_t j = 0; j < count; ++j)
            {
                if (picked[j]->getSliceIndex() != -1)
                {
                    ORVANE_RAISE(CInvalidOperationException, "This task is already being used\n");
                }
            }
            // Every slice is set before any is handed: a worker may run its run's other slices.
            for (std::uint32_t j = 0; j < count; ++j)
            {
                picked[j]->setTask(static_cast<std::int32_t>(j), listener, context, count);
            }
            handOver.workers = picked.getData();
            handOver.count = count;
            for (std::uint32_t j = 0; j < count; ++j)
            {
                picked[j]->hand(&handOver);
            }
            handOver.handedOver.store(true, std::memory_order_release);
        }

        // The caller wakes one worker, and each worker it or the chain woke wakes the next: a wake-up
        // costs its waker some microseconds, so waking all at once held the caller for tens of them and
        // woke workers whose slices another had run by then.
        CTaskThread::startChain(handOver);
        bool looked = false;
        for (;;)
        {
            // The word is read before the count: a run ending after this read changes the word.
            const std::uint32_t finished = m_finishedRuns.load(std::memory_order_acquire);
            const std::uint32_t left = handOver.left.load(std::memory_order_acquire);
            if (left == 0)
            {
                break;
            }
            // With fewer slices left than processors one is free: the caller looks for the run's end there
            // instead of sleeping, since waking it costs tens of microseconds after the last slice. The
            // worker whose slice brings the run below the processors wakes it for that.
            if (!looked && left < handOver.awake)
            {
                looked = true;
                CShortWait wait;
                while (handOver.left.load(std::memory_order_acquire) != 0 && wait.keepLooking())
                {
                }
                continue;
            }
            if (!handOver.isWide())
            {
                m_finishedRuns.wait(finished, std::memory_order_acquire);
            }
            else if (!CTaskThread::waitForFinishedRuns(m_finishedRuns, finished, C_WIDE_RUN_WAKE_NANOSECONDS))
            {
                CTaskThread::wakeNext(handOver);
            }
        }

        CArray<std::exception_ptr> failures;
        {
            std::lock_guard<std::recursive_mutex> guard(m_lock);
            for (std::uint32_t j = 0; j < count; ++j)
            {
                picked[j]->setTask(-1, nullptr, nullptr, 0);
                std::exception_ptr failure = picked[j]->takeFailure();
                if (failure)
                {
                    failures.add(failure);
                }
            }
        }
        if (failures.getSize() == 1)
        {
            std::rethrow_exception(failures[0]);
        }
        if (failures.getSize() > 1)
        {
            throw CAggregateException(failures);
        }
    }
} // namespace Orvane::Engine
