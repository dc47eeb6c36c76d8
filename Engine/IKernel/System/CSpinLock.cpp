#include "IKernel/System/CSpinLock.h"

#include "IKernel/Debugging/CException.h"

#include <sched.h>

#include <chrono>
#include <thread>

namespace Orvane::Engine
{
    namespace
    {
        // Yields with a plain yield this many times before settling into 1 ms sleeps.
        constexpr std::uint32_t C_YIELDS_BEFORE_SLEEP = 32768;

        inline void processorPause()
        {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
            __asm__ __volatile__("yield");
#endif
        }
    } // namespace

    void CSpinLock::lock()
    {
        const std::uint32_t spinCount = m_spinCount != 0 ? m_spinCount : C_DEFAULT_SPIN_COUNT;
        std::uint32_t spins = 0;
        std::uint32_t yields = 0;
        for (;;)
        {
            // Reading first keeps the cache line shared while another thread holds the lock.
            std::uint8_t expected = 0;
            if (m_locked.load(std::memory_order_relaxed) == 0 && m_locked.compare_exchange_strong(expected, 1))
            {
                return;
            }
            if (spins < spinCount)
            {
                ++spins;
                processorPause();
                continue;
            }
            spins = 0;
            if (yields < C_YIELDS_BEFORE_SLEEP)
            {
                sched_yield();
            }
            else
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ++yields;
        }
    }

    void CSpinLock::unlock()
    {
        if (m_locked.load() == 0)
        {
            ORVANE_RAISE(CInternalErrorException, "Trying to unlock a spin lock that isn't locked.");
        }
        m_locked.store(0, std::memory_order_release);
    }
} // namespace Orvane::Engine
