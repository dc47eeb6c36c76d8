#include "IKernel/System/CTimer.h"
#include "IKernel/System/ThreadTimerHold.h"

#include <atomic>
#include <ctime>

namespace Orvane::Engine
{
    namespace
    {
        // Counts per second of getCounter, 0.0 until first needed.
        std::atomic<double> s_frequency{0.0};
        // The calling thread's held counter, null while it reads the clock.
        thread_local const std::int64_t* t_heldCounter = nullptr;

        float secondsBetween(std::int64_t from, std::int64_t to)
        {
            return static_cast<float>(static_cast<double>(to - from) / CTimer::getFrequency());
        }
    } // namespace

    void initTimerFrequency()
    {
        // The counter is in nanoseconds; sleeps are already fine-grained here, so there is no
        // system timer resolution to raise.
        s_frequency.store(1e9, std::memory_order_relaxed);
    }

    void holdThreadTimerCounter(const std::int64_t* count)
    {
        t_heldCounter = count;
    }

    std::int64_t CTimer::getCounter()
    {
        if (const std::int64_t* held = t_heldCounter)
        {
            return *held;
        }
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
    }

    double CTimer::getFrequency()
    {
        double frequency = s_frequency.load(std::memory_order_relaxed);
        if (frequency == 0.0)
        {
            initTimerFrequency();
            frequency = s_frequency.load(std::memory_order_relaxed);
        }
        return frequency;
    }

    void CTimer::start()
    {
        if (s_frequency.load(std::memory_order_relaxed) == 0.0)
        {
            initTimerFrequency();
        }
        m_startCount = getCounter();
    }

    float CTimer::getElapsed() const
    {
        return secondsBetween(m_startCount, getCounter());
    }

    float CTimer::lap()
    {
        std::int64_t now = getCounter();
        float elapsed = secondsBetween(m_startCount, now);
        m_startCount = now;
        return elapsed;
    }
} // namespace Orvane::Engine
