/*
 * Stops the calling thread's timers by pointing them at m_count, so that advance only has to
 * change that field.
 */
#include "IKernel/TestSupport/CHeldTimerClock.h"

#include "IKernel/System/CTimer.h"
#include "IKernel/System/ThreadTimerHold.h"

#include <cmath>

namespace Orvane::Engine
{
    CHeldTimerClock::CHeldTimerClock() : m_count(CTimer::getCounter())
    {
        holdThreadTimerCounter(&m_count);
    }

    // Must run on the thread that made the object, because the hold belongs to a thread.
    CHeldTimerClock::~CHeldTimerClock()
    {
        holdThreadTimerCounter(nullptr);
    }

    void CHeldTimerClock::advance(double seconds)
    {
        m_count += static_cast<std::int64_t>(std::llround(seconds * CTimer::getFrequency()));
    }
} // namespace Orvane::Engine
