#include "IKernel/System/CTaskThread.h"

#include "IKernel/System/CTaskListener.h"

namespace Orvane::Engine
{
    CTaskThread::CTaskThread(std::atomic<std::uint32_t>& wake, std::atomic<std::uint32_t>& finishedRuns)
        : m_wake(wake), m_finishedRuns(finishedRuns), m_sliceIndex(-1), m_listener(nullptr), m_context(nullptr),
          m_sliceCount(0)
    {
    }

    CTaskThread::~CTaskThread() = default;

    void CTaskThread::setTask(std::int32_t sliceIndex, CTaskListener* listener, void* context, std::uint32_t sliceCount)
    {
        m_sliceIndex = sliceIndex;
        m_listener = listener;
        m_context = context;
        m_sliceCount = sliceCount;
    }

    void CTaskThread::hand(std::atomic<std::uint32_t>* left)
    {
        m_left = left;
        m_handed.store(true, std::memory_order_release);
    }

    std::exception_ptr CTaskThread::takeFailure()
    {
        std::exception_ptr failure = m_failure;
        m_failure = nullptr;
        return failure;
    }

    void CTaskThread::run()
    {
        m_started.unlock();
        for (;;)
        {
            // The word is read before the hand-over flag: a slice handed after this read changes the word,
            // and the wait below returns.
            const std::uint32_t seen = m_wake.load(std::memory_order_acquire);
            if (m_handed.exchange(false, std::memory_order_acquire))
            {
                std::atomic<std::uint32_t>* left = m_left;
                try
                {
                    if (m_sliceIndex != -1)
                    {
                        m_listener->executeTask(static_cast<std::uint32_t>(m_sliceIndex), m_context, m_sliceCount);
                    }
                }
                catch (...)
                {
                    // Handed to the manager, which rethrows it to the caller of the run.
                    m_failure = std::current_exception();
                }
                // The count lives with the run's caller, who may return as soon as it reaches 0: nothing of
                // the run is touched after it.
                if (left->fetch_sub(1, std::memory_order_acq_rel) == 1)
                {
                    m_finishedRuns.fetch_add(1, std::memory_order_release);
                    m_finishedRuns.notify_all();
                }
                continue;
            }
            if (isStopRequested())
            {
                return;
            }
            m_wake.wait(seen, std::memory_order_acquire);
        }
    }

    std::int32_t CTaskThread::stop()
    {
        m_stopRequested.store(1);
        m_sliceIndex = -1;
        m_wake.fetch_add(1, std::memory_order_release);
        m_wake.notify_all();
        return _waitUntilFinished();
    }
} // namespace Orvane::Engine
