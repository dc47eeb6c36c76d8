#include "IKernel/System/CSemaphore.h"

#include "IKernel/Debugging/CException.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace Orvane::Engine
{
    namespace
    {
        // Units are usually given back within microseconds (a task manager's slices): looking a while
        // first saves the sleep and the wake-up, which cost tens of microseconds on a busy machine.
        constexpr int semaphoreSpins = 4096;

        void semaphorePause()
        {
#if defined(__x86_64__) || defined(__i386__)
            _mm_pause();
#elif defined(__aarch64__)
            asm volatile("yield");
#endif
        }
    } // namespace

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
        for (int spin = 0; spin < semaphoreSpins; ++spin)
        {
            if (_tryTake())
            {
                return;
            }
            semaphorePause();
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
