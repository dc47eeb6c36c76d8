#include "IKernel/System/CTimer.h"
#include "IKernel/System/CWaitHandle.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    // Fastest of a few timed calls: one preempted call on a busy machine must not fail the test.
    template <typename TCall> float fastestOf(TCall call)
    {
        float fastest = 1.0f;
        for (int run = 0; run < 5; ++run)
        {
            CTimer timer;
            timer.start();
            call();
            fastest = std::min(fastest, timer.getElapsed());
        }
        return fastest;
    }
} // namespace

TEST(WaitHandle, TimedWaitsRunWholeMilliseconds)
{
    CWaitHandle handle;

    // 999,999 ns is 0 ms: only tests.
    EXPECT_LT(fastestOf([&] { EXPECT_FALSE(handle.waitFor(999999)); }), 0.000999f);

    CTimer timer;
    timer.start();
    EXPECT_FALSE(handle.waitFor(2500000)); // 2 ms
    EXPECT_GE(timer.getElapsed(), 0.002f);

    // Negative: only tests, never an endless wait.
    EXPECT_LT(fastestOf([&] { EXPECT_FALSE(handle.waitFor(-5000000)); }), 0.000999f);
    handle.set();
    EXPECT_TRUE(handle.waitFor(-5000000));
}

TEST(WaitHandle, OwnerSetsAndResetsTheEvent)
{
    CWaitHandle handle;
    EXPECT_FALSE(handle.isSignalled());

    std::thread owner(
        [&]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            handle.set();
        });
    EXPECT_EQ(IWaitable::C_WAIT_OBJECT_0, handle.wait());
    owner.join();

    // Manual reset: it stays signalled for every later wait until reset.
    EXPECT_TRUE(handle.isSignalled());
    EXPECT_TRUE(handle.waitFor(1000000000));
    handle.reset();
    EXPECT_FALSE(handle.isSignalled());

    CWaitHandle initiallySet(true);
    EXPECT_TRUE(initiallySet.isSignalled());
}

TEST(WaitHandle, TimedWaitReturnsWhenSignalledInTime)
{
    CWaitHandle handle;
    std::thread owner(
        [&]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            handle.set();
        });
    CTimer timer;
    timer.start();
    EXPECT_TRUE(handle.waitFor(10000000000)); // 10 s, ended early by the set
    EXPECT_LT(timer.getElapsed(), 5.0f);
    owner.join();
}

TEST(WaitHandle, MovedFromHandleFailsAtOnce)
{
    CWaitHandle handle(true);
    CWaitHandle taken(std::move(handle));
    EXPECT_TRUE(handle.isNull());
    EXPECT_EQ(IWaitable::C_WAIT_FAILED, handle.wait());
    EXPECT_FALSE(handle.waitFor(1000000));
    EXPECT_TRUE(taken.isSignalled());
}

TEST(WaitHandle, WaitAllWaitsForEveryHandle)
{
    constexpr std::uint32_t C_COUNT = 8;
    std::vector<CWaitHandle> handles(C_COUNT);
    std::atomic<std::uint32_t> setCount{0};
    std::vector<std::thread> owners;
    for (std::uint32_t i = 0; i < C_COUNT; ++i)
    {
        owners.emplace_back(
            [&, i]
            {
                // Set in reverse order so that the first handles come last.
                std::this_thread::sleep_for(std::chrono::milliseconds(2 * (C_COUNT - i)));
                setCount.fetch_add(1);
                handles[i].set();
            });
    }
    CWaitHandle::waitAll(handles.data(), C_COUNT);
    EXPECT_EQ(C_COUNT, setCount.load());
    for (std::thread& owner : owners)
    {
        owner.join();
    }

    std::vector<CWaitHandle*> pointers;
    for (CWaitHandle& handle : handles)
    {
        pointers.push_back(&handle);
    }
    CWaitHandle::waitAll(pointers.data(), C_COUNT);
    CWaitHandle::waitAll(static_cast<CWaitHandle**>(nullptr), 0);
}

TEST(WaitHandle, WaitAllOverTheLimitStillWaitsForAll)
{
    // More than 64 handles is reported as a failed assertion; the wait is still made in full instead of
    // returning at once while the work behind the handles goes on.
    Testing::CLogCapture log;
    constexpr std::uint32_t C_COUNT = 65;
    std::vector<CWaitHandle> handles(C_COUNT);
    for (std::uint32_t i = 0; i + 1 < C_COUNT; ++i)
    {
        handles[i].set();
    }
    std::atomic<bool> lastSet{false};
    std::thread owner(
        [&]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            lastSet = true;
            handles[C_COUNT - 1].set();
        });
    CWaitHandle::waitAll(handles.data(), C_COUNT);
    EXPECT_TRUE(lastSet.load());
    owner.join();
    std::string text = log.read();
    EXPECT_NE(std::string::npos, text.find("Assert failed: numHandles <= MAXIMUM_WAIT_OBJECTS (System/CWaitHandle:"));
}
