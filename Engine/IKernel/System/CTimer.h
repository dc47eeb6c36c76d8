#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    // Stopwatch on the system's monotonic counter; durations are float seconds.
    class CTimer
    {
    public:
        // Starts the stopwatch now.
        void start();
        // Seconds since the start; the start stays where it is.
        float getElapsed() const;
        // Seconds since the start, and the start moves to now.
        float lap();

        // The monotonic counter and its counts per second (the same for the whole process).
        static std::int64_t getCounter();
        static double getFrequency();

    private:
        std::int64_t m_startCount = 0;
    };

    // Sets the process-wide counter frequency; start() calls it when it is still unset.
    void initTimerFrequency();
} // namespace Orvane::Engine
