#pragma once

#include "IKernel/System/CSemaphore.h"
#include "IKernel/System/CThread.h"

#include <atomic>
#include <cstdint>
#include <exception>

namespace Orvane::Engine
{
    class CTaskListener;
    class CTaskThread;

    // One run's hand-over, kept by its caller until every slice is done.
    struct STaskRun
    {
        // Slices not yet done; the worker that ends the last one wakes the caller.
        std::atomic<std::uint32_t> left{0};
        // The next of the run's workers to wake.
        std::atomic<std::uint32_t> nextToWake{0};
        // Set once every slice is handed: before that, a worker whose slice is not handed yet would look
        // taken to the wake-ups.
        std::atomic<bool> handedOver{false};
        // How many of the run's workers the chain wakes at most: the processors. Beyond, the caller wakes the
        // next worker each time its wait for the run's end times out.
        std::uint32_t awake = 1;
        // Workers that took their own slice.
        std::atomic<std::uint32_t> started{0};

        // A run with more slices than workers it keeps awake.
        bool isWide() const { return count > awake; }
        // The run's workers, one per slice, each with its slice set.
        CTaskThread* const* workers = nullptr;
        std::uint32_t count = 0;
    };

    // A task manager's worker: sleeps until a slice is handed to it and it is woken, wakes the next worker
    // of its run when the chain woke it and fewer than the run keeps awake have started, runs the slice,
    // then runs the slices of its run that no worker has taken yet, and counts its run down. Before it
    // sleeps again it looks a short while for its next slice. Its slice fields change only under the
    // manager's lock.
    class CTaskThread : public CThread
    {
    public:
        // finishedRuns: the word that the callers of runs wait on; activeWorkers: how many of the manager's
        // workers run slices or look for one before they sleep. Both belong to the manager and outlive the worker.
        CTaskThread(std::atomic<std::uint32_t>& finishedRuns, std::atomic<std::uint32_t>& activeWorkers);
        ~CTaskThread() override;

        void run() override;
        // Wakes the worker with no slice and waits until its body has returned.
        std::int32_t stop() override;
        virtual void setTask(std::int32_t sliceIndex, CTaskListener* listener, void* context, std::uint32_t sliceCount);
        // Hands over the slice that setTask gave, without waking the worker (wakeNext does).
        void hand(STaskRun* run);
        // Wakes the next worker of the run whose slice nobody has taken yet, if any.
        static void wakeNext(STaskRun& run);
        // Starts the run's wake-up chain unless the workers that took their slices while it was handed
        // already fill the processors.
        static void startChain(STaskRun& run);
        // Waits until finishedRuns is no longer seen or the time-out passes; false on the time-out. A
        // caller of a wide run waits so, and the worker that ends the run wakes it.
        static bool waitForFinishedRuns(std::atomic<std::uint32_t>& finishedRuns, std::uint32_t seen,
                                        std::int64_t timeoutNanoseconds);

        std::int32_t getSliceIndex() const { return m_sliceIndex; }
        // What the last slice threw, if anything; taken by the manager once the slice is done.
        std::exception_ptr takeFailure();

        CSemaphore m_started;

    private:
        void _wake();
        // Takes the handed slice unless another worker took it first.
        bool _take();
        // Runs this worker's slice, on whichever worker of its run took it.
        void _runSlice();
        // Takes and runs the slices of the run that nobody has taken yet; how many.
        static std::uint32_t _runUntakenSlices(STaskRun& run);
        // Waits briefly without sleeping, while fewer workers than processors run slices or look; true once a
        // slice or a wake-up has come since the word was seen.
        bool _lookForSlice(std::uint32_t seen);

        std::atomic<std::uint32_t>& m_finishedRuns;
        std::atomic<std::uint32_t>& m_activeWorkers;
        // Changed to wake the worker, which then looks at the hand-over and the stop request.
        std::atomic<std::uint32_t> m_wakeWord{0};
        std::atomic<bool> m_handed{false};
        // Set by the wake-up chain before it wakes this worker: only a worker it woke goes on with it.
        std::atomic<bool> m_chainWoken{false};
        STaskRun* m_run = nullptr;
        std::int32_t m_sliceIndex;
        CTaskListener* m_listener;
        void* m_context;
        std::uint32_t m_sliceCount;
        std::exception_ptr m_failure;
    };
} // namespace Orvane::Engine
