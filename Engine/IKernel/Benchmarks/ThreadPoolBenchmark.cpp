// Bursts of empty items through the engine's pool, beside TBB's task group in the same program, and beside
// items enqueued to a TBB arena, which like the pool never runs them on the thread that queues them.
#include "IKernel/System/CThreadPool.h"

#include <benchmark/benchmark.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <atomic>
#include <cstdint>
#include <thread>

using namespace Orvane::Engine;

namespace
{
    // Every item only counts itself, so the figure is the queue's own cost per item. The items are handed to
    // queue, and the thread that queued them waits for them without running any.
    template <typename TQueue>
    void runDetachedBurst(benchmark::State& state, TQueue queue)
    {
        const std::int64_t items = state.range(0);
        for (auto _ : state)
        {
            std::atomic<std::int64_t> done{0};
            for (std::int64_t i = 0; i < items; ++i)
            {
                queue([&done] { done.fetch_add(1, std::memory_order_relaxed); });
            }
            while (done.load(std::memory_order_acquire) != items)
            {
                std::this_thread::yield();
            }
        }
        state.SetItemsProcessed(state.iterations() * items);
    }

    void BM_ThreadPoolBurst(benchmark::State& state)
    {
        runDetachedBurst(state, [](auto&& body) { queueThreadPoolWork(body); });
        state.counters["threads"] = static_cast<double>(getThreadPoolThreadCount());
    }
    BENCHMARK(BM_ThreadPoolBurst)->Arg(10000)->Arg(100000)->Arg(300000)->Unit(benchmark::kMillisecond)->UseRealTime();

    void BM_TbbTaskGroupBurst(benchmark::State& state)
    {
        const std::int64_t items = state.range(0);
        for (auto _ : state)
        {
            std::atomic<std::int64_t> done{0};
            tbb::task_group group;
            for (std::int64_t i = 0; i < items; ++i)
            {
                group.run([&done] { done.fetch_add(1, std::memory_order_relaxed); });
            }
            group.wait();
        }
        state.SetItemsProcessed(state.iterations() * items);
    }
    BENCHMARK(BM_TbbTaskGroupBurst)->Arg(10000)->Arg(100000)->Arg(300000)->Unit(benchmark::kMillisecond)->UseRealTime();

    // The group's waiter runs most of the items itself; an arena's enqueued items run on its workers only.
    void BM_TbbArenaEnqueueBurst(benchmark::State& state)
    {
        tbb::task_arena arena;
        runDetachedBurst(state, [&arena](auto&& body) { arena.enqueue(body); });
    }
    BENCHMARK(BM_TbbArenaEnqueueBurst)->Arg(10000)->Arg(100000)->Arg(300000)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
