#include "IKernel/System/CTaskThread.h"

#include "IKernel/System/CTaskListener.h"

namespace Orvane::Engine
{
    CTaskThread::CTaskThread() : m_sliceIndex(-1), m_listener(nullptr), m_context(nullptr), m_sliceCount(0) {}

    CTaskThread::~CTaskThread() = default;

    void CTaskThread::setTask(std::int32_t sliceIndex, CTaskListener* listener, void* context, std::uint32_t sliceCount)
    {
        m_sliceIndex = sliceIndex;
        m_listener = listener;
        m_context = context;
        m_sliceCount = sliceCount;
    }

    std::exception_ptr CTaskThread::takeFailure()
    {
        std::exception_ptr failure = m_failure;
        m_failure = nullptr;
        return failure;
    }

    void CTaskThread::run()
    {
        // Each later release of the done semaphore then stands for one finished wake-up.
        m_done.lock();
        m_started.unlock();
        if (isStopRequested())
        {
            return;
        }
        for (;;)
        {
            try
            {
                m_go.lock();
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
            m_done.unlock();
            if (isStopRequested())
            {
                return;
            }
        }
    }

    std::int32_t CTaskThread::stop()
    {
        m_stopRequested.store(1);
        m_sliceIndex = -1;
        m_go.unlock();
        return _waitUntilFinished();
    }
} // namespace Orvane::Engine
