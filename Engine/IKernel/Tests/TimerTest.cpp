#include "IKernel/System/CTimer.h"
#include "IKernel/TestSupport/CHeldTimerClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace Orvane::Engine;

TEST(Timer, ElapsedKeepsTheStartAndLapMovesIt)
{
    CTimer timer;
    timer.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    float first = timer.getElapsed();
    float second = timer.getElapsed();
    EXPECT_GE(first, 0.02f);
    EXPECT_LT(first, 5.0f);
    EXPECT_GE(second, first);

    float lap = timer.lap();
    EXPECT_GE(lap, second);
    // Two laps in a row: the second is near zero (fastest of a few, against preemption).
    float nextLap = 1.0f;
    for (int run = 0; run < 3; ++run)
    {
        timer.lap();
        nextLap = std::min(nextLap, timer.lap());
    }
    EXPECT_GE(nextLap, 0.0f);
    EXPECT_LT(nextLap, 0.001f);
}

TEST(Timer, CounterIsMonotonicNanoseconds)
{
    EXPECT_EQ(1e9, CTimer::getFrequency());
    auto before = std::chrono::steady_clock::now();
    std::int64_t first = CTimer::getCounter();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::int64_t second = CTimer::getCounter();
    auto after = std::chrono::steady_clock::now();
    EXPECT_GE(second - first, 5000000);
    EXPECT_LE(second - first, std::chrono::duration_cast<std::chrono::nanoseconds>(after - before).count());
}

// A held clock stops the timers of its own thread only, moves them by exactly what it is advanced, and gives
// the thread the real clock back when it goes.
TEST(Timer, AHeldClockStopsOnlyItsOwnThreadsTimers)
{
    CTimer timer;
    float otherThread = 0.0f;
    {
        CHeldTimerClock clock;
        timer.start();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(timer.getElapsed(), 0.0f);
        clock.advance(0.05);
        EXPECT_EQ(timer.getElapsed(), 0.05f);
        std::thread(
            [&]
            {
                CTimer own;
                own.start();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                otherThread = own.getElapsed();
            })
            .join();
        EXPECT_EQ(timer.lap(), 0.05f);
        EXPECT_EQ(timer.getElapsed(), 0.0f);
    }
    EXPECT_GE(otherThread, 0.005f);
    timer.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(timer.getElapsed(), 0.005f);
}
