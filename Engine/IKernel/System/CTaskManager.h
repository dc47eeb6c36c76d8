#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace Orvane::Engine
{
    class CTaskListener;
    class CTaskThread;
    template <typename T> class CArray;

    // Runs one task split into slices on worker threads that are made on demand and kept for the
    // manager's life. Concurrent runs get disjoint workers. A run's workers wake one another as they take
    // their slices, up to one per processor (beyond, the caller wakes one more each 5 ms the run lasts), a
    // worker done with its slice runs those of the run that nobody took yet, and the caller sleeps until
    // fewer slices are left than processors, then looks a while for the run's end on the processor now
    // free. Idle workers look a short while for a next slice before they sleep, while fewer workers than
    // the processors the process may use run slices or look.
    class CTaskManager
    {
    public:
        CTaskManager();
        CTaskManager(const CTaskManager&) = delete;
        CTaskManager& operator=(const CTaskManager&) = delete;
        // Stops and deletes every worker.
        virtual ~CTaskManager();

        // Calls executeTask once per slice 0 .. count - 1 and returns when all have returned. 0 does
        // nothing, 0xFFFFFFFF means one slice per processor, 1 runs on the calling thread. A slice's
        // exception reaches the caller after every slice is done (several as a CAggregateException).
        virtual void run(CTaskListener* listener, void* context, std::uint32_t count);

        std::uint32_t getWorkerCount();

        // The process-wide task manager (null when none is registered).
        static CTaskManager* getInstance();
        static void setInstance(CTaskManager* manager);

    private:
        CTaskThread* _createWorker();

        CArray<CTaskThread*>* m_workers;
        std::recursive_mutex m_lock;
        // Changed by the worker that finishes the last slice of a run.
        std::atomic<std::uint32_t> m_finishedRuns{0};
        std::atomic<std::uint32_t> m_activeWorkers{0};
    };
} // namespace Orvane::Engine
