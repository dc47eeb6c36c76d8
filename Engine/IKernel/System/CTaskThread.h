#pragma once

#include "IKernel/System/CSemaphore.h"
#include "IKernel/System/CThread.h"

#include <atomic>
#include <cstdint>
#include <exception>

namespace Orvane::Engine
{
    class CTaskListener;

    // A task manager's worker: waits on its manager's wake word until a slice is handed to it, runs the
    // slice and counts its run down. Its slice fields change only under the manager's lock.
    class CTaskThread : public CThread
    {
    public:
        // wake: the word the manager's idle workers wait on; finishedRuns: the word that the callers of
        // runs wait on. Both belong to the manager and outlive the worker.
        CTaskThread(std::atomic<std::uint32_t>& wake, std::atomic<std::uint32_t>& finishedRuns);
        ~CTaskThread() override;

        void run() override;
        // Wakes the worker with no slice and waits until its body has returned.
        std::int32_t stop() override;
        virtual void setTask(std::int32_t sliceIndex, CTaskListener* listener, void* context, std::uint32_t sliceCount);
        // Hands over the slice that setTask gave: the worker takes it at the next change of the wake word
        // and then takes one from left, the count of its run's slices not yet done.
        void hand(std::atomic<std::uint32_t>* left);

        std::int32_t getSliceIndex() const { return m_sliceIndex; }
        // What the last slice threw, if anything; taken by the manager once the slice is done.
        std::exception_ptr takeFailure();

        CSemaphore m_started;

    private:
        std::atomic<std::uint32_t>& m_wake;
        std::atomic<std::uint32_t>& m_finishedRuns;
        std::atomic<bool> m_handed{false};
        std::atomic<std::uint32_t>* m_left = nullptr;
        std::int32_t m_sliceIndex;
        CTaskListener* m_listener;
        void* m_context;
        std::uint32_t m_sliceCount;
        std::exception_ptr m_failure;
    };
} // namespace Orvane::Engine
