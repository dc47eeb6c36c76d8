#include "IKernel/Debugging/CException.h"
#include "IKernel/System/CSystem.h"
#include "IKernel/System/CTaskListener.h"
#include "IKernel/System/CTaskManager.h"
#include "IKernel/TestSupport/OneProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    // Records every call; with waitForAll set, each slice waits until all have started, which proves
    // that the slices really run at the same time on distinct threads.
    class CRecordingTask : public CTaskListener
    {
    public:
        explicit CRecordingTask(bool waitForAll = false) : m_waitForAll(waitForAll) {}

        void executeTask(std::uint32_t sliceIndex, void* context, std::uint32_t sliceCount) override
        {
            {
                std::lock_guard<std::mutex> guard(m_lock);
                m_slices.push_back(sliceIndex);
                m_threads.insert(std::this_thread::get_id());
                m_contextsMatch = m_contextsMatch && context == &m_context;
                m_counts.insert(sliceCount);
            }
            ++*m_started;
            if (m_waitForAll)
            {
                std::uint32_t target = m_target != 0 ? m_target : sliceCount;
                auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (m_started->load() < target && std::chrono::steady_clock::now() < deadline)
                {
                    std::this_thread::yield();
                }
            }
            if (sliceIndex == m_failingSlice || m_failingSlice == 0xFFFFFFFFu)
            {
                throw std::runtime_error("slice " + std::to_string(sliceIndex) + " failed");
            }
        }

        std::vector<std::uint32_t> sortedSlices()
        {
            std::lock_guard<std::mutex> guard(m_lock);
            std::vector<std::uint32_t> result = m_slices;
            std::sort(result.begin(), result.end());
            return result;
        }

        bool m_waitForAll;
        int m_context = 0;
        std::uint32_t m_failingSlice = 0xFFFFFFFEu;
        std::mutex m_lock;
        std::vector<std::uint32_t> m_slices;
        std::set<std::thread::id> m_threads;
        std::set<std::uint32_t> m_counts;
        bool m_contextsMatch = true;
        std::atomic<std::uint32_t> m_ownStarted{0};
        // Slices started so far, and how many must have started before any slice goes on (0: this
        // run's count). Two tasks sharing one counter hold both runs open at the same time.
        std::atomic<std::uint32_t>* m_started = &m_ownStarted;
        std::uint32_t m_target = 0;
    };

    // Counts the runs of each slice (up to 64) and adds up the counts passed.
    class CSliceCountingTask : public CTaskListener
    {
    public:
        void executeTask(std::uint32_t sliceIndex, void* context, std::uint32_t sliceCount) override
        {
            (void)context;
            m_seen[sliceIndex].fetch_add(1);
            m_total.fetch_add(sliceCount);
        }
        std::atomic<std::uint32_t> m_seen[64] = {};
        std::atomic<std::uint32_t> m_total{0};
    };

    std::vector<std::uint32_t> range(std::uint32_t count)
    {
        std::vector<std::uint32_t> result;
        for (std::uint32_t i = 0; i < count; ++i)
        {
            result.push_back(i);
        }
        return result;
    }
} // namespace

TEST(TaskManager, OneSliceRunsOnTheCallerAndZeroRunsNothing)
{
    CTaskManager manager;
    CRecordingTask none;
    manager.run(&none, &none.m_context, 0);
    EXPECT_TRUE(none.m_slices.empty());

    CRecordingTask one;
    manager.run(&one, &one.m_context, 1);
    EXPECT_EQ(one.m_slices, std::vector<std::uint32_t>{0});
    EXPECT_EQ(one.m_counts, std::set<std::uint32_t>{1});
    EXPECT_EQ(one.m_threads, std::set<std::thread::id>{std::this_thread::get_id()});
    EXPECT_EQ(manager.getWorkerCount(), 0u);
}

TEST(TaskManager, WorkersAreCreatedOnDemandAndReused)
{
    CTaskManager manager;
    CRecordingTask first(true);
    manager.run(&first, &first.m_context, 8);
    EXPECT_EQ(first.sortedSlices(), range(8));
    EXPECT_EQ(first.m_threads.size(), 8u);
    EXPECT_EQ(first.m_threads.count(std::this_thread::get_id()), 0u) << "the caller only waits";
    EXPECT_EQ(first.m_counts, std::set<std::uint32_t>{8});
    EXPECT_TRUE(first.m_contextsMatch);
    EXPECT_EQ(manager.getWorkerCount(), 8u);

    CRecordingTask second(true);
    manager.run(&second, &second.m_context, 8);
    EXPECT_EQ(manager.getWorkerCount(), 8u);
    EXPECT_EQ(second.m_threads, first.m_threads) << "the same workers run again";

    CRecordingTask third(true);
    manager.run(&third, &third.m_context, 10);
    EXPECT_EQ(third.sortedSlices(), range(10));
    EXPECT_EQ(manager.getWorkerCount(), 10u);
}

TEST(TaskManager, MinusOneMeansOneSlicePerProcessor)
{
    CTaskManager manager;
    CRecordingTask task;
    manager.run(&task, &task.m_context, 0xFFFFFFFFu);
    std::uint32_t processors = CSystem::getProcessorCount();
    EXPECT_EQ(task.sortedSlices(), range(processors));
    EXPECT_EQ(task.m_counts, std::set<std::uint32_t>{processors});
}

TEST(TaskManager, ConcurrentRunsGetDisjointWorkers)
{
    CTaskManager manager;
    CRecordingTask a(true);
    CRecordingTask b(true);
    std::atomic<std::uint32_t> started{0};
    a.m_started = &started;
    b.m_started = &started;
    a.m_target = 8;
    b.m_target = 8;
    std::thread other([&] { manager.run(&b, &b.m_context, 4); });
    manager.run(&a, &a.m_context, 4);
    other.join();
    EXPECT_EQ(a.sortedSlices(), range(4));
    EXPECT_EQ(b.sortedSlices(), range(4));
    for (const std::thread::id& thread : a.m_threads)
    {
        EXPECT_EQ(b.m_threads.count(thread), 0u);
    }
    EXPECT_EQ(manager.getWorkerCount(), 8u);
}

// Short runs back to back from several threads: every run sees each of its slices once, and none waits
// for good on a wake-up that went to another run.
TEST(TaskManager, ManyShortRunsFromSeveralThreadsEachRunEverySliceOnce)
{
    CTaskManager manager;
    std::vector<std::thread> callers;
    std::atomic<std::uint32_t> wrong{0};
    for (std::uint32_t caller = 0; caller < 3; ++caller)
    {
        callers.emplace_back([&, caller] {
            for (std::uint32_t round = 0; round < 300; ++round)
            {
                const std::uint32_t count = 2 + (round + caller) % 4;
                CSliceCountingTask task;
                manager.run(&task, nullptr, count);
                for (std::uint32_t slice = 0; slice < 5; ++slice)
                {
                    wrong += task.m_seen[slice].load() != (slice < count ? 1u : 0u) ? 1 : 0;
                }
                wrong += task.m_total.load() != count * count ? 1 : 0;
            }
        });
    }
    for (std::thread& caller : callers)
    {
        caller.join();
    }
    EXPECT_EQ(wrong.load(), 0u);
    EXPECT_LE(manager.getWorkerCount(), 15u);
}

// One slice far dearer than the rest: workers done with their own slices run those whose workers are not
// up yet, so rounds mix slices run by their own workers and by others. Every slice still runs exactly
// once, never on the caller, the run returns only after the dear one, and a cheap slice's exception
// reaches the caller whoever ran it.
TEST(TaskManager, UnevenSlicesEachRunOnceOnWorkersAndFailuresReachTheCaller)
{
    class CUnevenTask : public CTaskListener
    {
    public:
        void executeTask(std::uint32_t sliceIndex, void* context, std::uint32_t sliceCount) override
        {
            (void)context;
            (void)sliceCount;
            m_seen[sliceIndex].fetch_add(1);
            if (std::this_thread::get_id() == m_caller)
            {
                m_onCaller.store(true);
            }
            if (sliceIndex == m_dear)
            {
                const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(300);
                while (std::chrono::steady_clock::now() < end)
                {
                }
                m_dearDone.store(true);
            }
            if (sliceIndex == m_failing)
            {
                throw std::runtime_error("slice " + std::to_string(sliceIndex) + " failed");
            }
        }
        std::thread::id m_caller = std::this_thread::get_id();
        std::uint32_t m_dear = 0;
        std::uint32_t m_failing = 0xFFFFFFFFu;
        std::atomic<std::uint32_t> m_seen[8] = {};
        std::atomic<bool> m_onCaller{false};
        std::atomic<bool> m_dearDone{false};
    };
    CTaskManager manager;
    std::uint32_t wrong = 0;
    for (std::uint32_t round = 0; round < 200; ++round)
    {
        CUnevenTask task;
        task.m_dear = round % 8;
        task.m_failing = round % 3 == 0 ? (round + 3) % 8 : 0xFFFFFFFFu;
        std::string thrown;
        try
        {
            manager.run(&task, nullptr, 8);
        }
        catch (const std::runtime_error& exception)
        {
            thrown = exception.what();
        }
        for (const std::atomic<std::uint32_t>& seen : task.m_seen)
        {
            wrong += seen.load() != 1 ? 1 : 0;
        }
        wrong += task.m_onCaller.load() || !task.m_dearDone.load() ? 1 : 0;
        const std::string expected =
            task.m_failing == 0xFFFFFFFFu ? std::string() : "slice " + std::to_string(task.m_failing) + " failed";
        wrong += thrown != expected ? 1 : 0;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(manager.getWorkerCount(), 8u);
}

// Idle workers look for their next slice and take it as soon as it is handed, while the caller may still be
// handing the run's others. Runs of many empty slices back to back must each end with every slice run
// once; a run that never ends leaves its manager behind.
TEST(TaskManager, RunsEndWhenWorkersTakeSlicesWhileOthersAreStillBeingHanded)
{
    CTaskManager* manager = new CTaskManager();
    std::atomic<bool> finished{false};
    std::atomic<std::uint32_t> wrong{0};
    std::thread rounds([&] {
        for (std::uint32_t round = 0; round < 5000; ++round)
        {
            CSliceCountingTask task;
            manager->run(&task, nullptr, 64);
            for (const std::atomic<std::uint32_t>& seen : task.m_seen)
            {
                wrong += seen.load() != 1 ? 1 : 0;
            }
        }
        finished.store(true);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!finished.load() && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!finished.load())
    {
        rounds.detach();
        FAIL() << "a run never ended";
    }
    rounds.join();
    delete manager;
    EXPECT_EQ(wrong.load(), 0u);
}

TEST(TaskManager, SliceExceptionsReachTheCallerAndTheWorkersStayUsable)
{
    CTaskManager manager;
    CRecordingTask failing(true);
    failing.m_failingSlice = 2;
    try
    {
        manager.run(&failing, &failing.m_context, 4);
        ADD_FAILURE() << "nothing thrown";
    }
    catch (const std::runtime_error& exception)
    {
        EXPECT_STREQ(exception.what(), "slice 2 failed");
    }
    EXPECT_EQ(failing.sortedSlices(), range(4)) << "every slice still ran";

    CRecordingTask allFail;
    allFail.m_failingSlice = 0xFFFFFFFFu;
    EXPECT_THROW(manager.run(&allFail, &allFail.m_context, 3), CAggregateException);

    CRecordingTask after(true);
    manager.run(&after, &after.m_context, 4);
    EXPECT_EQ(after.sortedSlices(), range(4));
    EXPECT_EQ(manager.getWorkerCount(), 4u);
}

// A run with more slices than processors keeps one worker per processor awake, and those run the other
// slices. Cheap slices still each run once, and slices that wait for each other still all start, each on its
// own worker, off the caller.
TEST(TaskManager, RunsWiderThanTheProcessorsRunEverySliceOnceAndSlicesThatWaitForEachOtherAllStart)
{
    for (const int processors : {1, 2})
    {
        if (static_cast<int>(CSystem::getProcessorCount()) < processors)
        {
            continue;
        }
        std::string problems;
        std::thread pinned([&] {
            // The workers are made by this thread and keep its affinity.
            if (!Orvane::Testing::narrowToProcessors(processors) ||
                CSystem::getProcessorCount() != static_cast<std::uint32_t>(processors))
            {
                problems = "could not narrow the thread";
                return;
            }
            CTaskManager manager;
            for (std::uint32_t round = 0; round < 100; ++round)
            {
                CSliceCountingTask task;
                manager.run(&task, nullptr, 8);
                for (std::uint32_t slice = 0; slice < 8; ++slice)
                {
                    if (task.m_seen[slice].load() != 1)
                    {
                        problems += "round " + std::to_string(round) + " ran slice " + std::to_string(slice) + " " +
                                    std::to_string(task.m_seen[slice].load()) + " times; ";
                    }
                }
            }
            CRecordingTask waiting(true);
            const auto start = std::chrono::steady_clock::now();
            manager.run(&waiting, &waiting.m_context, 8);
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(5))
            {
                problems += "the waiting slices started only as their own waits gave up; ";
            }
            if (waiting.sortedSlices() != range(8) || waiting.m_threads.size() != 8 ||
                waiting.m_threads.count(std::this_thread::get_id()) != 0)
            {
                problems += "the waiting slices did not run once each on 8 workers; ";
            }
        });
        pinned.join();
        EXPECT_EQ(problems, "") << processors << " processors";
    }
}

TEST(TaskManager, DestroyingTheManagerStopsEveryWorker)
{
    CTaskManager* manager = new CTaskManager();
    CTaskManager::setInstance(manager);
    CRecordingTask task(true);
    manager->run(&task, &task.m_context, 6);
    EXPECT_EQ(CTaskManager::getInstance(), manager);
    delete manager;
    EXPECT_EQ(CTaskManager::getInstance(), nullptr);

    // A manager that never ran anything has nothing to stop.
    delete new CTaskManager();
}
