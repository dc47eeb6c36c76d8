/*
 * Checks thread start, stop, affinity and priority, and the main-thread record, against the real
 * Linux scheduler. The thread bodies publish their progress through atomics, and the tests poll
 * those or the thread's own state before they assert. Affinity and nice values are read back from
 * the kernel by thread id, so a setter's own result is not taken as proof. The recorded main
 * thread id and the main-thread instance are shared by the whole process, so tests that use them
 * first assert that they are unset and leave them so at the end.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/System/CMainThread.h"
#include "IKernel/System/CThread.h"
#include "IKernel/System/CTimer.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

using namespace Orvane::Engine;

namespace
{
    // Polls on the calling thread and gives up after ten seconds, so a thread that never gets
    // there fails the test instead of hanging it. The condition is tested before the deadline, so
    // one that already holds returns true without sleeping.
    bool threadWaitUntil(const std::function<bool()>& condition)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition())
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

    // Loops like the engine's thread bodies until asked to stop.
    class CLoopThread : public CThread
    {
    public:
        void run() override
        {
            // Not reset between starts, so the restart test expects 1 after the first round and 2
            // after the second.
            m_runs.fetch_add(1);
            while (!isStopRequested())
            {
                m_iterations.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }

        std::atomic<int> m_runs{0};
        std::atomic<int> m_iterations{0};
    };

    // Ends without being asked, which lets a test reach the finished state before it calls stop().
    class CShortThread : public CThread
    {
    public:
        void run() override { m_ran.store(true); }
        std::atomic<bool> m_ran{false};
    };

    // Linux keeps a nice value per thread, so a thread id is accepted where getpriority asks for a
    // process.
    int niceOf(std::uint32_t threadId)
    {
        errno = 0;
        return getpriority(PRIO_PROCESS, static_cast<id_t>(threadId));
    }

    // Records a main thread for the test's duration and forgets it after.
    struct SMainThreadRecord
    {
        explicit SMainThreadRecord(std::uint32_t id) { g_mainThreadID = id; }
        ~SMainThreadRecord() { g_mainThreadID = 0; }
    };
} // namespace

TEST(Thread, RunsUntilStoppedAndCanBeStartedAgain)
{
    CLoopThread thread;
    EXPECT_TRUE(thread.isStopRequested()); // a new object counts as stopped
    EXPECT_FALSE(thread.isFinished());

    for (int round = 1; round <= 2; ++round)
    {
        thread.start();
        EXPECT_FALSE(thread.isStopRequested());
        EXPECT_FALSE(thread.isFinished());
        // Read without waiting: the id must be known by the time start() returns.
        EXPECT_NE(0u, thread.getThreadId());
        EXPECT_NE(CThread::getCurrentThreadId(), thread.getThreadId());
        ASSERT_TRUE(threadWaitUntil([&] { return thread.m_iterations.load() > 2; }));

        EXPECT_EQ(1, thread.stop());
        EXPECT_TRUE(thread.isFinished());
        EXPECT_EQ(round, thread.m_runs.load());
    }
}

TEST(Thread, StopReturnsAtOnceWhenTheBodyHasEnded)
{
    // Fastest of a few threads: one preempted stop on a busy machine must not fail the test.
    float fastest = 1.0f;
    // The starting 1.0 lies above the limit, so at least one run has to beat it: 0.012, 0.0004 and
    // 0.0006 give 0.0004, which passes.
    for (int run = 0; run < 3; ++run)
    {
        CShortThread thread;
        thread.start();
        // The body must be over before the timer starts, so that only the cost of stop() is
        // measured.
        ASSERT_TRUE(threadWaitUntil([&] { return thread.isFinished(); }));
        EXPECT_TRUE(thread.m_ran.load());

        CTimer timer;
        timer.start();
        EXPECT_EQ(1, thread.stop());
        fastest = std::min(fastest, timer.getElapsed());
    }
    EXPECT_LT(fastest, 0.005f); // no 10 ms sleep

    // A never-started thread has no body to wait for: returns at once instead of waiting forever.
    CShortThread idle;
    EXPECT_EQ(0, idle.stop());
}

TEST(Thread, AffinityTakesTheIndexModuloTheProcessorCount)
{
    long count = sysconf(_SC_NPROCESSORS_ONLN);
    cpu_set_t allowed;
    ASSERT_EQ(0, sched_getaffinity(0, sizeof(allowed), &allowed));
    if (count < 2 || !CPU_ISSET(1, &allowed))
    {
        GTEST_SKIP() << "needs processor 1";
    }

    Testing::CLogCapture log;
    CLoopThread thread;
    thread.start();
    // With 8 processors this passes 9, and 9 % 8 = 1. With a single processor the result would be
    // 0, hence the skip above.
    thread.setAffinity(static_cast<std::uint32_t>(count) + 1);
    cpu_set_t set;
    ASSERT_EQ(0, sched_getaffinity(static_cast<pid_t>(thread.getThreadId()), sizeof(set), &set));
    EXPECT_EQ(1, CPU_COUNT(&set));
    EXPECT_TRUE(CPU_ISSET(1, &set));
    thread.stop();
    // An exact match, so starting and stopping the thread must log nothing. The id has to stay
    // readable after stop().
    EXPECT_EQ("Thread " + std::to_string(thread.getThreadId()) + " set to cpu 1\n", log.read());
}

TEST(Thread, AffinityFailureIsOnlyLogged)
{
    Testing::CLogCapture log;
    CLoopThread neverStarted;
    neverStarted.setAffinity(0);
    // The system's error follows: no such thread.
    EXPECT_EQ("Can't set thread affinity mask\n### Win32 error code: " + std::to_string(ESRCH) + " ###\n" +
                  std::strerror(ESRCH) + "\n",
              log.read());
}

TEST(Thread, PriorityLevelsMapThroughTheTable)
{
    // Each level on a fresh thread: a lowered priority cannot be raised again without the right to.
    struct SCase
    {
        std::uint32_t level;
        int nice;
    };
    const SCase cases[] = {{0, 19}, {1, 10}, {2, 5},  {3, 5},   {4, 0},   {5, 0},
                           {6, 0},  {7, -5}, {8, -5}, {9, -10}, {10, -20}};
    for (const SCase& c : cases)
    {
        CLoopThread thread;
        thread.start();
        // A new thread inherits its creator's nice value, so it is read, not assumed to be 0. From
        // 0, a refused level 7 passes because -5 < 0, while a refused level 2 fails because 5 is
        // not.
        int before = niceOf(thread.getThreadId());
        if (thread.setPriority(c.level))
        {
            EXPECT_EQ(c.nice, niceOf(thread.getThreadId())) << "level " << c.level;
        }
        else
        {
            // Only a raise may be refused, where the process has no right to raise priorities.
            EXPECT_LT(c.nice, before) << "level " << c.level;
        }
        thread.stop();
    }
}

TEST(Thread, PriorityAboveTenThrowsAndChangesNothing)
{
    CLoopThread thread;
    thread.start();
    ASSERT_TRUE(thread.setPriority(0)); // lowering is always allowed
    int before = niceOf(thread.getThreadId());
    try
    {
        thread.setPriority(11);
        // Does not leave the test as FAIL() would, so the nice check and stop() below still run.
        ADD_FAILURE() << "no exception";
    }
    catch (const CInvalidArgumentException& exception)
    {
        EXPECT_STREQ("Thread priority must be in 0-10 range\n", exception.getMessage().getBuffer());
        EXPECT_STREQ("System/CThread", exception.getSourceFile().getBuffer());
    }
    EXPECT_EQ(before, niceOf(thread.getThreadId()));
    thread.stop();
}

TEST(Thread, IsMainThreadHoldsEverywhereUntilOneIsRecorded)
{
    ASSERT_EQ(0u, g_mainThreadID.load());
    bool onOther = false;
    // join() orders the write before the read, so a plain bool is enough.
    std::thread([&] { onOther = CThread::isMainThread(); }).join();
    EXPECT_TRUE(onOther);
    EXPECT_TRUE(CThread::isMainThread());

    SMainThreadRecord record(CThread::getCurrentThreadId());
    std::thread([&] { onOther = CThread::isMainThread(); }).join();
    EXPECT_FALSE(onOther);
    EXPECT_TRUE(CThread::isMainThread());
}

TEST(Thread, MainThreadObjectStandsForItsThread)
{
    ASSERT_EQ(nullptr, CMainThread::getInstance());
    {
        CMainThread main;
        EXPECT_EQ(&main, CMainThread::getInstance());
        EXPECT_EQ(CThread::getCurrentThreadId(), main.getThreadId());
        EXPECT_FALSE(main.isStopRequested());
        EXPECT_FALSE(main.isFinished());
        {
            CMainThread second;
            EXPECT_EQ(&main, CMainThread::getInstance()); // the first registration stays
        }
        // The second object's destructor must not clear a registration that belongs to the first.
        EXPECT_EQ(&main, CMainThread::getInstance());
        EXPECT_EQ(0, main.stop()); // not a thread of ours: nothing to wait for
    }
    EXPECT_EQ(nullptr, CMainThread::getInstance());
}
