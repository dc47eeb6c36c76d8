#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace Orvane::Engine
{
    // The process's default thread pool. Work objects are created once and submitted any number of
    // times; each submission runs the callback once on a pool thread, never on the submitter. The
    // pool keeps one thread per processor but one (two at least), the submitter's, and adds one whenever
    // queued work has started nothing for a few milliseconds, so work that spins waiting for other work
    // cannot starve it; threads beyond that count leave again after some seconds without work.
    struct SThreadPoolWork;
    using TThreadPoolWorkCallback = void (*)(void* instance, void* context, SThreadPoolWork* work);

    // Null when no work object can be made.
    SThreadPoolWork* createThreadPoolWork(TThreadPoolWorkCallback callback, void* context);
    void submitThreadPoolWork(SThreadPoolWork* work);
    // Frees a work object that has no submission pending.
    void closeThreadPoolWork(SThreadPoolWork* work);

    // The engine's work record: one pool work object and the body of one pending submission.
    // Idle records wait in a process-wide free list, so work objects are only made for new peaks.
    struct SThreadPoolData
    {
        SThreadPoolWork* m_work = nullptr;
        std::function<void()> m_body;
        // The next idle record while this one is in the free list.
        std::atomic<SThreadPoolData*> m_nextFree{nullptr};
    };

    SThreadPoolData* acquireThreadPoolWork();
    // Runs the body once on the pool; false (and the body dropped unrun) when it cannot be queued.
    bool queueThreadPoolWork(std::function<void()> body);
    void threadPoolWorkCallback(void* instance, void* context, SThreadPoolWork* work);
    void deleteThreadPoolWork(SThreadPoolData* data);

    // The pool's threads at this moment, for diagnostics and tests.
    std::size_t getThreadPoolThreadCount();
    // About how many pool threads would take queued work at once now: a hint for how many helpers to ask
    // for, since helpers queued behind busy threads would start only after the work they came for is done.
    std::size_t getThreadPoolIdleCount();
    // The processors this process may run on (its affinity, at least 1): work split wider only takes turns.
    std::size_t getThreadPoolProcessorCount();
    // How long a thread added beyond the processor count stays idle before it leaves (5 s unless set; 1 ms at
    // least); returns the delay it replaces. For tests and tools: a thread already asleep keeps its old delay.
    std::chrono::milliseconds setThreadPoolIdleExitDelay(std::chrono::milliseconds delay);
    // How a thread waiting for work that other threads are finishing spends the wait: some tens of
    // microseconds looking, as such work mostly ends within them, then yields for up to a millisecond, then
    // it sleeps. A wake-up costs tens of microseconds and, on a busy machine, a turn in the run queue.
    class CShortWait
    {
    public:
        // Without yields the wait ends after the looking: for threads that may wait long, such as idle workers.
        explicit CShortWait(bool yields = true) : m_yields(yields) {}

        // Pauses or yields once and returns true while the wait is still short; false once the caller
        // should sleep.
        bool keepLooking();
        // After progress the next wait starts short again.
        void restart() { m_rounds = 0; }

    private:
        bool m_yields;
        std::uint32_t m_rounds = 0;
        std::chrono::steady_clock::time_point m_start;
    };

    // Called before a thread blocks on an event: on a pool thread with work waiting and no idle thread
    // to take it, one more thread starts now rather than after the starvation delay.
    void threadPoolThreadWillBlock();
} // namespace Orvane::Engine
