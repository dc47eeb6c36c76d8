#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    // The calling thread's timers stand still at the moment the clock is made and move only by advance();
    // the thread reads the real clock again once the object goes. Other threads are not affected.
    class CHeldTimerClock
    {
    public:
        CHeldTimerClock();
        ~CHeldTimerClock();
        CHeldTimerClock(const CHeldTimerClock&) = delete;
        CHeldTimerClock& operator=(const CHeldTimerClock&) = delete;

        void advance(double seconds);

    private:
        std::int64_t m_count = 0;
    };
} // namespace Orvane::Engine
