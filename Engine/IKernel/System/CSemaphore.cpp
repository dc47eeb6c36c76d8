/*
 * Blocks takers on a condition variable until the count is above zero; the count changes only
 * under the mutex, so one returned unit lets one waiter through.
 */
#include "IKernel/System/CSemaphore.h"

#include "IKernel/Debugging/CException.h"

namespace Orvane::Engine
{
    CSemaphore::CSemaphore() = default;

    CSemaphore::~CSemaphore() = default;

    void CSemaphore::lock()
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        m_available.wait(guard, [this] { return m_count > 0; });
        --m_count;
    }

    void CSemaphore::unlock()
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            if (m_count < C_MAXIMUM_COUNT)
            {
                ++m_count;
                m_available.notify_one();
                return;
            }
        }
        // Reached after the guard's scope has ended, so the mutex is free again.
        ORVANE_RAISE(CInvalidOperationException, "Cannot unlock semaphore\n");
    }
} // namespace Orvane::Engine
