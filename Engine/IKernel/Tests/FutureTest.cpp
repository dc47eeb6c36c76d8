/*
 * Exercises the thread pool, promises and futures, and the parallel loops built on worker threads.
 * Work is queued from the test thread, counts itself in atomics, and the test spins with a
 * deadline until the counts are complete before it looks at results, so a hang shows up as a
 * failure. The future tests follow a result or exception from promise or task through wait, get,
 * then and whenAll. The loop tests check that each item runs once and that failures come back to
 * the caller. The pool outlives a single test, so limits on its size allow for threads it already
 * has.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Patterns/CFuture.h"
#include "IKernel/Patterns/CPromise.h"
#include "IKernel/System/CThreadPool.h"
#include "IKernel/System/CWaitHandle.h"
#include "IKernel/Types/CArray.h"
#include "AffinityTestSupport.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    using TClock = std::chrono::steady_clock;

    // Spins (as the engine's callers do) until the condition holds or 10 s pass.
    template <typename F> bool spinUntil(F condition)
    {
        // A steady clock is used because a change of the system time must not stretch or cut the
        // limit. The limit also applies to conditions polled inside pool items, so a failed test
        // does not leave a worker spinning for good.
        TClock::time_point deadline = TClock::now() + std::chrono::seconds(10);
        while (!condition())
        {
            if (TClock::now() > deadline)
            {
                return false;
            }
            std::this_thread::yield();
        }
        return true;
    }

    // How many items' run counts are not exactly one.
    std::ptrdiff_t itemsNotRunOnce(const std::vector<std::atomic<int>>& runs)
    {
        // Counts items that were skipped as well as items that ran twice, so a lost item and a
        // duplicated one cannot cancel out as they could in a plain total.
        return std::count_if(runs.begin(), runs.end(), [](const std::atomic<int>& count) { return count.load() != 1; });
    }

    // Turns the outcome of an action into text so that engine and standard exceptions can be
    // compared in the same way. The marker returned at the end makes a missing exception fail the
    // comparison instead of passing silently.
    template <typename F> std::string futureMessageOf(F action)
    {
        try
        {
            action();
        }
        catch (const CException& exception)
        {
            return exception.getMessage().getBuffer();
        }
        catch (const std::exception& exception)
        {
            return exception.what();
        }
        return "<nothing thrown>";
    }
} // namespace

TEST(ThreadPool, WorkRunsOnOtherThreadsAndSpinningWorkCannotStarveIt)
{
    // Every item spins until all of them run at once: the pool must grow past the processor count.
    constexpr int items = 12;
    std::atomic<int> running{0};
    std::atomic<int> finished{0};
    std::atomic<int> onCaller{0};
    std::thread::id caller = std::this_thread::get_id();
    for (int i = 0; i < items; ++i)
    {
        ASSERT_TRUE(queueThreadPoolWork(
            [&]
            {
                // An item run inline by the queueing call would be on the test thread, and would
                // spin there before the remaining items were queued.
                if (std::this_thread::get_id() == caller)
                {
                    ++onCaller;
                }
                // The count only rises, so once the twelfth item arrives every spinning item sees
                // 12 and leaves, in whatever order they are scheduled.
                ++running;
                spinUntil([&] { return running.load() == items; });
                ++finished;
            }));
    }
    ASSERT_TRUE(spinUntil([&] { return finished.load() == items; }));
    EXPECT_EQ(running.load(), items);
    EXPECT_EQ(onCaller.load(), 0);
}

TEST(ThreadPool, ABurstOfShortItemsStaysOnAFewThreads)
{
    // Thousands of short items (one per image row, say) must not each get a thread of their own.
    constexpr int items = 4000;
    std::mutex lock;
    std::set<std::thread::id> threads;
    std::atomic<int> finished{0};
    for (int i = 0; i < items; ++i)
    {
        ASSERT_TRUE(queueThreadPoolWork(
            [&]
            {
                {
                    std::lock_guard<std::mutex> guard(lock);
                    threads.insert(std::this_thread::get_id());
                }
                // Counted after the id is stored, so when the test sees 4000 the set holds the id
                // of every thread that took part.
                ++finished;
            }));
    }
    ASSERT_TRUE(spinUntil([&] { return finished.load() == items; }));
    std::lock_guard<std::mutex> guard(lock);
    // A loose ceiling: it leaves room for machines with many processors but is far below one
    // thread per item.
    EXPECT_LT(threads.size(), 64u);
}

TEST(ThreadPool, RepeatedBurstsNeitherGrowThePoolNorLoseAWakeUp)
{
    // Large bursts of empty items, then trickles of a few with pauses between them so that the workers
    // fall asleep and have to be woken again. Every item must run, and a burst whose items all keep
    // starting must not be taken for starved work: the pool stays near one thread per processor.
    const std::size_t processors = std::max(2u, std::thread::hardware_concurrency());
    // Earlier tests may already have enlarged the shared pool, so growth is measured from its
    // present size or the processor count, whichever is larger.
    const std::size_t before = std::max(getThreadPoolThreadCount(), processors);
    std::atomic<int> done{0};
    int expected = 0;
    for (int round = 0; round < 120; ++round)
    {
        // Rounds 0, 10, 20 and so on queue 50000 items; the others queue 1 to 7. Round 13, for
        // example, queues 13 % 7 + 1 = 7.
        const int items = round % 10 == 0 ? 50000 : round % 7 + 1;
        for (int i = 0; i < items; ++i)
        {
            ASSERT_TRUE(queueThreadPoolWork([&] { done.fetch_add(1); }));
        }
        expected += items;
        // Waiting after each round keeps rounds apart, so a lost wake-up shows in the round where
        // it happens and is not hidden by the next burst waking the workers.
        ASSERT_TRUE(spinUntil([&] { return done.load() == expected; })) << "round " << round;
        // Pausing after only every third round mixes items that meet sleeping workers with items
        // that meet workers still looking for work.
        if (round % 3 == 0)
        {
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    }
    EXPECT_LE(getThreadPoolThreadCount(), before + 8);
}

TEST(ThreadPool, ThreadsAddedForBlockedItemsLeaveOnceIdleWhileShortBurstsGoOn)
{
    // Like the entity manager's start-up check: items that block until many of them run at once make the pool
    // add a thread for each. Idle again, those threads must leave, even while bursts of a few items keep waking
    // workers every few milliseconds, as a game's frames do; wake-ups taken in turn by every sleeper kept them
    // all for good. A burst's workers, woken again and again, may stay.
    const std::chrono::milliseconds previousDelay = setThreadPoolIdleExitDelay(std::chrono::milliseconds(1000));
    const std::size_t processors = getThreadPoolProcessorCount();
    constexpr int burst = 6;
    // The allowed remainder is the base size plus two bursts' worth of workers. With 8 processors
    // that is 7 + 12 = 19, so at least 21 of the 40 or more threads have to leave.
    const std::size_t kept = std::max<std::size_t>(2, processors - 1) + 2 * burst;
    constexpr int blocked = 40;
    std::vector<std::shared_ptr<CWaitHandle>> gates;
    std::atomic<int> started{0};
    std::atomic<int> released{0};
    for (int i = 0; i < blocked; ++i)
    {
        // Each item has a gate of its own, created unset. The item's copy of the shared pointer
        // keeps the handle alive until the item has returned from its wait.
        gates.push_back(std::make_shared<CWaitHandle>(false));
        ASSERT_TRUE(queueThreadPoolWork(
            [&, gate = gates.back()]
            {
                started.fetch_add(1);
                gate->wait();
                released.fetch_add(1);
            }));
    }
    // Every item now sits in its wait and occupies a thread, so the count read next must be at
    // least 40.
    ASSERT_TRUE(spinUntil([&] { return started.load() == blocked; }));
    const std::size_t grown = getThreadPoolThreadCount();
    for (const std::shared_ptr<CWaitHandle>& gate : gates)
    {
        gate->set();
    }
    // All items must be past their gates before the idle phase begins; a thread still blocked
    // could not leave.
    ASSERT_TRUE(spinUntil([&] { return released.load() == blocked; }));

    std::atomic<int> done{0};
    int expected = 0;
    std::size_t threads = grown;
    const TClock::time_point deadline = TClock::now() + std::chrono::seconds(10);
    // The loop ends early once enough threads have left. Running into the deadline is not a
    // failure here; the check of the final count decides.
    while (threads > kept && TClock::now() < deadline)
    {
        for (int i = 0; i < burst; ++i)
        {
            ASSERT_TRUE(queueThreadPoolWork([&] { done.fetch_add(1); }));
        }
        expected += burst;
        // Each burst is finished before the pause, so the workers really go idle and the next
        // burst has to wake them again.
        ASSERT_TRUE(spinUntil([&] { return done.load() == expected; }));
        // Long enough for the workers to fall asleep.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        threads = getThreadPoolThreadCount();
    }
    setThreadPoolIdleExitDelay(previousDelay);
    EXPECT_GE(grown, static_cast<std::size_t>(blocked));
    EXPECT_LE(threads, kept) << "grown to " << grown;
}

TEST(ThreadPool, ABacklogBeyondTheRingRunsEveryBodyOnce)
{
    // Items wait at a gate until all are queued, so the backlog outgrows the lock-free ring and spills
    // into the overflow list; every body must still run exactly once.
    constexpr int items = 200000;
    // Sized once up front, because atomics cannot be moved and the items keep references to the
    // elements.
    std::vector<std::atomic<int>> runs(items);
    std::atomic<bool> gate{false};
    std::atomic<int> done{0};
    for (int i = 0; i < items; ++i)
    {
        ASSERT_TRUE(queueThreadPoolWork(
            [&, i]
            {
                while (!gate.load())
                {
                    std::this_thread::yield();
                }
                // The item's own count goes up before the total, so when the total is complete all
                // the individual counts can be read.
                runs[i].fetch_add(1);
                done.fetch_add(1);
            }));
    }
    gate.store(true);
    ASSERT_TRUE(spinUntil([&] { return done.load() == items; }));
    EXPECT_EQ(itemsNotRunOnce(runs), 0);
}

TEST(ThreadPool, ItemsWaitingOnTheirSuccessorsInABacklogAllRun)
{
    // In a backlog, idle workers take many items at once and run them one after the other. Each even item
    // here waits for the odd one queued after it, so a worker stuck on one must have its remaining items
    // taken over by others, or the pair never ends.
    constexpr int items = 1024;
    std::vector<std::atomic<int>> runs(items);
    std::atomic<int> done{0};
    for (int i = 0; i < items; ++i)
    {
        ASSERT_TRUE(queueThreadPoolWork(
            [&, i]
            {
                // The item count is even, so the last waiting item is 1022 and its partner 1023
                // still exists. Odd items wait for nothing, so every pair can finish if its odd
                // half gets a thread.
                if (i % 2 == 0)
                {
                    spinUntil([&] { return runs[i + 1].load() != 0; });
                }
                runs[i].fetch_add(1);
                done.fetch_add(1);
            }));
    }
    ASSERT_TRUE(spinUntil([&] { return done.load() == items; }));
    EXPECT_EQ(itemsNotRunOnce(runs), 0);
}

TEST(ThreadPool, ThrowingWorkDoesNotStopThePool)
{
    std::atomic<int> after{0};
    ASSERT_TRUE(queueThreadPoolWork([] { throw std::runtime_error("work failed"); }));
    // Calling an empty std::function throws as well. It is accepted into the queue, and neither it
    // nor the item before it may take a worker out of service.
    ASSERT_TRUE(queueThreadPoolWork(std::function<void()>()));
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_TRUE(queueThreadPoolWork([&] { ++after; }));
    }
    EXPECT_TRUE(spinUntil([&] { return after.load() == 4; }));
}

TEST(ThreadPool, ProcessorCountFollowsTheAffinity)
{
    // Affinity belongs to the thread, so the narrowing happens on a thread of its own.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // Process id 0 stands for the calling thread, so this reads the mask that the pool's count is
    // compared with.
    ASSERT_EQ(0, sched_getaffinity(0, sizeof(allowed), &allowed));
    EXPECT_EQ(static_cast<std::size_t>(CPU_COUNT(&allowed)), getThreadPoolProcessorCount());
    // Stays 0 if the thread cannot be pinned, so the test then fails instead of passing without
    // having checked anything.
    std::size_t narrowed = 0;
    std::thread([&]
                {
                    if (Testing::pinCallingThreadToOneProcessor())
                    {
                        narrowed = getThreadPoolProcessorCount();
                    }
                })
        .join();
    EXPECT_EQ(1u, narrowed);
}

TEST(ThreadPool, RecordsAreRecycled)
{
    std::atomic<bool> done{false};
    // Running one item first makes sure that a used record exists to be handed out again.
    ASSERT_TRUE(queueThreadPoolWork([&] { done = true; }));
    ASSERT_TRUE(spinUntil([&] { return done.load(); }));
    // The record goes back to the free list before its body runs, so an idle record is there now.
    SThreadPoolData* first = acquireThreadPoolWork();
    ASSERT_NE(first, nullptr);
    // A recycled record must come back without its old body; otherwise that body's captures would
    // live on, or it could run again.
    EXPECT_FALSE(first->m_body);
    std::atomic<bool> again{false};
    first->m_body = [&] { again = true; };
    // An acquired record belongs to the caller until it is submitted. Submitting passes the
    // embedded work item, not the record itself.
    submitThreadPoolWork(first->m_work);
    ASSERT_TRUE(spinUntil([&] { return again.load(); }));
    SThreadPoolData* second = acquireThreadPoolWork();
    // The same address shows that the record was reused and not allocated anew.
    EXPECT_EQ(second, first);
    // The record goes back to the free list only by being submitted, so it gets a body that does
    // nothing.
    second->m_body = [] {};
    submitThreadPoolWork(second->m_work);
}

TEST(Future, PromiseHandsAValueToAnotherThread)
{
    CPromise<int> promise;
    CFuture<int> future = promise.getFuture();
    EXPECT_FALSE(future.isSignalled());
    // A timeout of 0 only polls: it returns false at once while no value is there.
    EXPECT_FALSE(future.waitFor(0));
    std::thread producer(
        [&]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            promise.setValue(42);
        });
    // Blocks until the producer sets the value. Reading does not use it up: the wait two lines
    // below still reports 2, a finished result that is still present.
    EXPECT_EQ(future.get(), 42);
    EXPECT_TRUE(future.isSignalled());
    EXPECT_EQ(future.wait(), 2u);
    producer.join();

    // With several types the future yields a tuple, in the order of the template arguments; with a
    // single type it yields the plain value.
    CPromise<void*, unsigned char*> pair;
    CFuture<void*, unsigned char*> pairFuture = pair.getFuture();
    int a = 0;
    unsigned char b = 0;
    pair.setValue(&a, &b);
    EXPECT_EQ(pairFuture.get(), std::make_tuple(static_cast<void*>(&a), &b));
}

TEST(Future, ShortAndLongTimedWaitsOnAPendingFuture)
{
    CPromise<> promise;
    CFuture<> future = promise.getFuture();
    for (std::int64_t timeout : {std::int64_t(1999999), std::int64_t(2000000), std::int64_t(5000000)})
    {
        TClock::time_point start = TClock::now();
        EXPECT_FALSE(future.waitFor(timeout));
        // Timeouts are in nanoseconds, but only whole milliseconds are promised as the minimum:
        // 1999999 / 1000000 * 1000000 gives 1000000, so waiting 1 ms is enough there, while
        // 2000000 must last the full 2 ms.
        EXPECT_GE(TClock::now() - start, std::chrono::nanoseconds(timeout / 1000000 * 1000000)) << timeout;
    }
    std::thread producer(
        [&]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            promise.setValue();
        });
    // The limit is 10 s and the value comes after about 5 ms, so the wait must be ended by the
    // value and return true.
    EXPECT_TRUE(future.waitFor(10000000000ll));
    producer.join();
}

TEST(Future, StoredExceptionIsRaisedAgainOnEveryWaitingPath)
{
    CPromise<int> promise;
    CFuture<int> future = promise.getFuture();
    // Counts as completion: the future is signalled although it has no value.
    promise.setException(std::make_exception_ptr(std::runtime_error("broken")));
    EXPECT_TRUE(future.isSignalled());
    EXPECT_EQ(futureMessageOf([&] { future.wait(); }), "broken");
    // A poll raises the exception too instead of returning true, so a caller that only uses
    // waitFor still learns of the failure. The exception stays stored, which lets each of the four
    // calls raise it again.
    EXPECT_EQ(futureMessageOf([&] { future.waitFor(0); }), "broken");
    EXPECT_EQ(futureMessageOf([&] { future.waitFor(5000000); }), "broken");
    EXPECT_EQ(futureMessageOf([&] { future.get(); }), "broken");
}

TEST(Future, MisuseMessages)
{
    CPromise<int> promise;
    {
        // The inner scope ends this future's life. While it exists, a second getFuture on the same
        // promise is refused.
        CFuture<int> first = promise.getFuture();
        EXPECT_EQ(futureMessageOf([&] { promise.getFuture(); }), "A future has already been created for the promise.");
    }
    // Once the earlier future is gone the promise may hand out another.
    CFuture<int> future = promise.getFuture();
    EXPECT_TRUE(future.isValid());
}

TEST(Future, StateAndInvalidFutureMessages)
{
    std::shared_ptr<CFutureState<int>> state = CFutureState<int>::create();
    // Still pending, so neither a value nor an exception can be read. These are calls on the state
    // itself, which report the error at once instead of waiting.
    EXPECT_EQ(futureMessageOf([&] { state->getValue(); }),
              "Trying to receive a value from a future that doesn't have a valid value.");
    EXPECT_EQ(futureMessageOf([&] { state->getException(); }),
              "Trying to receive an exception from a future that doesn't have a valid exception.");
    state->setReady(1);
    // A state is completed once. Both a second value and a late exception are refused, and the
    // first value, 1, remains readable.
    EXPECT_EQ(futureMessageOf([&] { state->setReady(2); }), "The future is in an invalid state.");
    EXPECT_EQ(futureMessageOf([&] { state->setException(std::make_exception_ptr(std::runtime_error("x"))); }),
              "The future is in an invalid state.");
    EXPECT_EQ(state->getValue(), 1);

    // A default-constructed future has no state behind it. Only isValid may be asked; every other
    // call in the list below raises the same message.
    CFuture<int> invalid;
    EXPECT_FALSE(invalid.isValid());
    for (const std::string& message : {futureMessageOf([&] { invalid.wait(); }), futureMessageOf([&] { invalid.waitFor(0); }),
                                       futureMessageOf([&] { invalid.isSignalled(); }), futureMessageOf([&] { invalid.get(); }),
                                       futureMessageOf([&] { invalid.then([] {}); })})
    {
        EXPECT_EQ(message, "The future is in an invalid state.");
    }
    CPromise<> promise;
    CFuture<> future = promise.getFuture();
    // The callback is checked when it is attached, so the error reaches the code that passed the
    // empty function, not the thread that later completes the promise.
    EXPECT_EQ(futureMessageOf([&] { future.then(std::function<void()>()); }), "Invalid continuation callback.");
}

TEST(Future, ThenOnAReadyFutureRunsAtOnceOnTheCaller)
{
    CPromise<> promise;
    CFuture<> future = promise.getFuture();
    promise.setValue();
    std::thread::id ranOn;
    // The result is already there, so the continuation has finished by the time then returns, and
    // the plain thread id can be read without synchronisation.
    CFuture<> next = future.then([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_TRUE(next.isSignalled());
    // Attaching a continuation uses up the source: its wait reports 0 where the new future reports
    // 2, and another then is refused.
    EXPECT_EQ(future.wait(), 0u) << "the continuation consumed the result";
    EXPECT_EQ(next.wait(), 2u);
    EXPECT_EQ(futureMessageOf([&] { future.then([] {}); }),
              "The future is in an invalid state and cannot set a continuation callback.");
}

TEST(Future, ThenOnAPendingFutureRunsOnTheCompletingThread)
{
    CPromise<> promise;
    CFuture<> future = promise.getFuture();
    std::atomic<int> calls{0};
    std::thread::id ranOn;
    CFuture<> next = future.then(
        [&]
        {
            ++calls;
            ranOn = std::this_thread::get_id();
        });
    // The first continuation stays attached after the refused attempt, and the count of 1 further
    // down confirms that it still runs.
    EXPECT_EQ(futureMessageOf([&] { future.then([] {}); }), "A continuation has already been set on this future.");
    std::thread::id producerId;
    std::thread producer(
        [&]
        {
            producerId = std::this_thread::get_id();
            promise.setValue();
        });
    // Joining comes before the ids are read, because both are plain variables written on the
    // producer thread.
    producer.join();
    EXPECT_EQ(next.wait(), 2u);
    EXPECT_EQ(calls.load(), 1);
    // Continuations run inside setValue. Code that completes a promise therefore also pays for
    // whatever others attached to its future.
    EXPECT_EQ(ranOn, producerId);
}

TEST(Future, ThenCarriesTheSourceExceptionOrTheContinuationsOwn)
{
    CPromise<> failing;
    CFuture<> failed = failing.getFuture();
    bool ran = false;
    CFuture<> afterFailure = failed.then([&] { ran = true; });
    failing.setException(std::make_exception_ptr(std::runtime_error("source failed")));
    // Can be checked right away: a continuation would have run on this thread, within
    // setException. A failed source skips it and passes the exception on to the next future.
    EXPECT_FALSE(ran);
    EXPECT_EQ(futureMessageOf([&] { afterFailure.wait(); }), "source failed");

    CPromise<> promise;
    CFuture<> future = promise.getFuture();
    // The middle future is a temporary that is gone after this statement, yet the failure of the
    // first continuation must still travel through the second, which is skipped.
    CFuture<> chained = future.then([] { throw std::runtime_error("continuation failed"); }).then([] {});
    promise.setValue();
    EXPECT_EQ(futureMessageOf([&] { chained.wait(); }), "continuation failed");
}

TEST(Future, RunAsyncRunsOnThePoolAndCarriesExceptions)
{
    std::thread::id ranOn;
    CFuture<> done = runAsync([&] { ranOn = std::this_thread::get_id(); });
    // Waiting also makes the write to the thread id visible here, so it needs no atomic.
    EXPECT_EQ(done.wait(), 2u);
    EXPECT_NE(ranOn, std::this_thread::get_id());

    // Thrown on a pool thread and caught below by its own class, which shows that the type
    // survives the transfer, not only the text.
    CFuture<> failed = runAsync([] { throw CInvalidDataException(CString("bad data\n"), "Tests/FutureTest", 1); });
    try
    {
        failed.wait();
        ADD_FAILURE() << "nothing thrown";
    }
    catch (const CInvalidDataException& exception)
    {
        EXPECT_STREQ(exception.getMessage().getBuffer(), "bad data\n");
    }
}

TEST(Future, WhenAllWaitsForEveryWaitable)
{
    // Nothing to wait for means finished at once. A null array counts as empty even with a count
    // of 3, and so does a valid array with a count of 0.
    CFuture<> none = whenAll(nullptr, 3);
    EXPECT_TRUE(none.isSignalled());
    IWaitable* empty[1] = {nullptr};
    EXPECT_TRUE(whenAll(empty, 0).isSignalled());

    std::atomic<bool> release{false};
    // This task is held back by a flag, so the test controls the moment at which it ends.
    CFuture<> slow = runAsync([&] { spinUntil([&] { return release.load(); }); });
    CFuture<> quick = runAsync([] {});
    CWaitHandle handle(false);
    IWaitable* waitables[] = {&quick, &slow, &handle};
    CFuture<> all = whenAll(waitables, 3);
    // Only 20 ms, since a pending result has to sit out the whole timeout. The waits that should
    // succeed get 10 s.
    EXPECT_FALSE(all.waitFor(20000000));
    release = true;
    // Makes sure the task is done, so that the handle alone keeps the combined future pending in
    // the next check.
    EXPECT_EQ(slow.wait(), 2u);
    EXPECT_FALSE(all.waitFor(20000000)) << "the wait handle is not set yet";
    handle.set();
    EXPECT_TRUE(all.waitFor(10000000000ll));

    CFuture<> failing = runAsync([] { throw std::runtime_error("one failed"); });
    IWaitable* withFailure[] = {&quick, &failing};
    // One waitable succeeds and one fails; the combined future raises the failure, with its own
    // message because there is just one.
    CFuture<> failedAll = whenAll(withFailure, 2);
    EXPECT_EQ(futureMessageOf([&] { failedAll.wait(); }), "one failed");
}

TEST(ParallelFor, EveryItemRunsOnceAndTheCallerStartsTheRange)
{
    struct SCase
    {
        std::uint32_t processors;
        std::int32_t first;
        std::int32_t count;
    };
    // Covers a range not starting at 0, fewer items than processors, a negative start, a single
    // processor, a long range and a single item.
    const SCase cases[] = {{4, 0, 10}, {4, 100, 10}, {8, 0, 3}, {8, -5, 17}, {1, 5, 4}, {3, 7, 100000}, {64, 0, 1}};
    for (const SCase& entry : cases)
    {
        std::vector<std::atomic<int>> runs(static_cast<std::size_t>(entry.count));
        std::mutex lock;
        std::set<std::thread::id> threads;
        std::thread::id firstRunner;
        parallelForOn(entry.processors, entry.first, entry.count,
                      [&](std::int32_t index)
                      {
                          // Shifts the index to start at 0: with first = -5 and count = 17 the
                          // indices -5 to 11 map to slots 0 to 16.
                          ++runs[static_cast<std::size_t>(index - entry.first)];
                          // Thread ids are sampled, every 1024th item, so that the lock does not
                          // slow the whole loop. A sample can miss a thread but never add one, so
                          // the upper limit below still holds.
                          if (index == entry.first || (index - entry.first) % 1024 == 0)
                          {
                              std::lock_guard<std::mutex> guard(lock);
                              threads.insert(std::this_thread::get_id());
                              if (index == entry.first)
                              {
                                  firstRunner = std::this_thread::get_id();
                              }
                          }
                      });
        for (std::size_t k = 0; k < runs.size(); ++k)
        {
            ASSERT_EQ(runs[k].load(), 1) << "item " << k << " of " << entry.count << " on " << entry.processors;
        }
        // The calling thread takes part in the work, so the loop can progress even when no pool
        // thread is free.
        EXPECT_EQ(firstRunner, std::this_thread::get_id()) << "the caller works and starts with the first item";
        EXPECT_LE(threads.size(), entry.processors);
    }

    // A plain int is enough, because an empty or negative count must not run the body at all.
    int calls = 0;
    parallelForOn(4, 0, 0, [&](std::int32_t) { ++calls; });
    parallelFor(3, 0, [&](std::int32_t) { ++calls; });
    parallelForOn(4, 0, -3, [&](std::int32_t) { ++calls; });
    EXPECT_EQ(calls, 0);

    // A caller's std::function is still taken, and called once per item.
    std::atomic<int> sum{0};
    const std::function<void(std::int32_t)> add = [&](std::int32_t index) { sum += index; };
    parallelFor(0, 100, add);
    // The last two numbers are start and count, not start and end: this covers 100 to 199 and adds
    // 14950 to the 4950 of the first loop, 19900 in total.
    parallelForOn(2, 100, 100, add);
    EXPECT_EQ(sum.load(), 19900);
}

TEST(ParallelFor, ItemsOfVeryUnevenCostEachRunOnce)
{
    // One item costs a thousand times the others; wherever it falls, every item runs exactly once.
    constexpr std::int32_t count = 20000;
    // The expensive item is placed first, inside and last in the range, since the way a range is
    // divided may treat its ends differently.
    for (std::int32_t heavy : {0, 1234, count - 1})
    {
        std::vector<std::atomic<int>> runs(count);
        std::atomic<std::uint64_t> sink{0};
        auto work = [&](std::int32_t index)
        {
            std::uint64_t x = static_cast<std::uint64_t>(index) + 1;
            const int rounds = index == heavy ? 100000 : 100;
            for (int r = 0; r < rounds; ++r)
            {
                x = x * 6364136223846793005ull + 1442695040888963407ull;
            }
            // Using the result keeps the compiler from removing the loop. The sum is never
            // checked, so relaxed ordering is enough.
            sink.fetch_add(x & 1, std::memory_order_relaxed);
            ++runs[static_cast<std::size_t>(index)];
        };
        parallelForOn(4, 0, count, work);
        for (std::int32_t k = 0; k < count; ++k)
        {
            ASSERT_EQ(runs[static_cast<std::size_t>(k)].load(), 1) << "item " << k << ", heavy " << heavy;
        }
    }
}

TEST(ParallelFor, NestedLoopsInsideTasksFinish)
{
    // Every pool thread may be inside an outer item when the inner loops start: their callers run the
    // inner items themselves rather than wait for a thread.
    const std::uint32_t processors = std::max<std::uint32_t>(4, static_cast<std::uint32_t>(getThreadPoolProcessorCount()));
    std::atomic<int> inner{0};
    CFuture<> task = runAsync(
        [&]
        {
            parallelForOn(processors, 0, 64,
                          [&](std::int32_t)
                          {
                              parallelForOn(processors, 0, 100, [&](std::int32_t) { ++inner; });
                          });
        });
    // A deadlock would leave the task pending for ever, so the wait is limited. On success 64
    // outer items have each run 100 inner ones, giving 6400.
    ASSERT_TRUE(task.waitFor(10000000000ll)) << "the nested loops did not finish";
    EXPECT_EQ(inner.load(), 6400);
}

TEST(ParallelFor, ExceptionsReachTheCallerAfterEverySliceFinished)
{
    std::atomic<int> calls{0};
    try
    {
        parallelForOn(4, 0, 8,
                      [&](std::int32_t index)
                      {
                          ++calls;
                          // Only the last item fails, so no later item in its chunk can be skipped
                          // and all 8 calls must have happened before the exception arrives. A
                          // single failure comes back as the original exception, not wrapped.
                          if (index == 7)
                          {
                              throw std::runtime_error("slice on the pool failed");
                          }
                      });
        ADD_FAILURE() << "nothing thrown";
    }
    catch (const std::runtime_error& exception)
    {
        EXPECT_STREQ(exception.what(), "slice on the pool failed");
    }
    EXPECT_EQ(calls.load(), 8);

    calls = 0;
    try
    {
        parallelForOn(4, 0, 8,
                      [&](std::int32_t index)
                      {
                          ++calls;
                          // How many failures there are depends on how the range is cut. Four
                          // chunks of two items would fail at 0, 2, 4 and 6 after one call each;
                          // eight chunks of one item would give the same failures with 8 calls.
                          if (index % 2 == 0)
                          {
                              throw std::runtime_error("failed " + std::to_string(index));
                          }
                      });
        ADD_FAILURE() << "nothing thrown";
    }
    catch (const CAggregateException& exception)
    {
        // In index order, so the caller's first item leads.
        std::string details = exception.getDetails().getBuffer();
        // Item 0 is the first of its chunk, so it always runs and always fails, which makes its
        // entry number 0 whatever the division.
        EXPECT_NE(details.find("Exception 0 ********************************\nfailed 0"), std::string::npos) << details;
        for (const char* odd : {"failed 1", "failed 3", "failed 5", "failed 7"})
        {
            EXPECT_EQ(details.find(odd), std::string::npos) << details;
        }
    }
    catch (const std::runtime_error& exception)
    {
        // Every item in one chunk: it stopped at its first failure.
        EXPECT_STREQ(exception.what(), "failed 0");
    }
    // The exact number depends on the chunks, so only the limits are checked: 1 if a single chunk
    // stops at item 0, and 8 if each item is a chunk of its own.
    EXPECT_GE(calls.load(), 1);
    EXPECT_LE(calls.load(), 8) << "a chunk stops at its first failure";
}
