#include "IKernel/System/CSemaphore.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/System/CThreadPool.h"

namespace Orvane::Engine
{
    CSemaphore::CSemaphore() = default;

    CSemaphore::~CSemaphore() = default;

    bool CSemaphore::_tryTake()
    {
        std::uint32_t count = m_count.load(std::memory_order_relaxed);
        while (count > 0)
        {
            if (m_count.compare_exchange_weak(count, count - 1, std::memory_order_acquire, std::memory_order_relaxed))
            {
                return true;
            }
        }
        return false;
    }

    void CSemaphore::lock()
    {
        // Units are mostly given back within microseconds (a task manager's slices): looking a while saves
        // the sleep and the wake-up. On one processor the holder cannot give it back while this thread looks.
        if (_tryTake())
        {
            return;
        }
        if (getThreadPoolProcessorCount() > 1)
        {
            CShortWait wait(false);
            while (wait.keepLooking())
            {
                if (_tryTake())
                {
                    return;
                }
            }
        }
        if (_tryTake())
        {
            return;
        }
        std::unique_lock<std::mutex> guard(m_mutex);
        ++m_sleepers;
        m_available.wait(guard, [this] { return _tryTake(); });
        --m_sleepers;
    }

    void CSemaphore::unlock()
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            std::uint32_t count = m_count.load(std::memory_order_relaxed);
            if (count < C_MAXIMUM_COUNT)
            {
                // Under the mutex, so a sleeper cannot look between this and its wait.
                m_count.fetch_add(1, std::memory_order_release);
                if (m_sleepers > 0)
                {
                    m_available.notify_one();
                }
                return;
            }
        }
        ORVANE_RAISE(CInvalidOperationException, "Cannot unlock semaphore\n");
    }
} // namespace Orvane::Engine
