/*
 * Takes the lock with a compare-exchange and, after a failed try, spends one back-off step that
 * grows from processor pauses to yields to 1 ms sleeps.
 */
#include "IKernel/System/CSpinLock.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/System/CSpinWait.h"

#include <sched.h>

#include <chrono>
#include <thread>

namespace Orvane::Engine
{
    void CSpinWait::step()
    {
        if (m_spins < m_spinCount)
        {
            ++m_spins;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
            __asm__ __volatile__("yield");
#endif
            return;
        }
        // Starts a new run of pauses: with a spin count of 100, calls 1 to 100 pause and call 101
        // yields or sleeps.
        m_spins = 0;
        if (m_yields < C_YIELDS_BEFORE_SLEEP)
        {
            sched_yield();
        }
        else
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ++m_yields;
    }

    void CSpinLock::lock()
    {
        CSpinWait wait(m_spinCount);
        for (;;)
        {
            // Reading first keeps the cache line shared while another thread holds the lock.
            std::uint8_t expected = 0;
            if (m_locked.load(std::memory_order_relaxed) == 0 && m_locked.compare_exchange_strong(expected, 1))
            {
                return;
            }
            wait.step();
        }
    }

    void CSpinLock::unlock()
    {
        if (m_locked.load() == 0)
        {
            ORVANE_RAISE(CInternalErrorException, "Trying to unlock a spin lock that isn't locked.");
        }
        // The release store pairs with the compare-exchange in lock, so the next holder sees what
        // this one wrote.
        m_locked.store(0, std::memory_order_release);
    }
} // namespace Orvane::Engine
