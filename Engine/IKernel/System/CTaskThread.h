#pragma once

#include "IKernel/System/CSemaphore.h"
#include "IKernel/System/CThread.h"

#include <cstdint>
#include <exception>

namespace Orvane::Engine
{
    class CTaskListener;

    // A task manager's worker: waits on its go semaphore, runs the slice it was given and reports on
    // its done semaphore. Its slice fields change only under the manager's lock.
    class CTaskThread : public CThread
    {
    public:
        CTaskThread();
        ~CTaskThread() override;

        void run() override;
        // Wakes the worker with no slice and waits until its body has returned.
        std::int32_t stop() override;
        virtual void setTask(std::int32_t sliceIndex, CTaskListener* listener, void* context, std::uint32_t sliceCount);

        std::int32_t getSliceIndex() const { return m_sliceIndex; }
        // What the last slice threw, if anything; taken by the manager once the slice is done.
        std::exception_ptr takeFailure();

        CSemaphore m_go;
        CSemaphore m_done;
        CSemaphore m_started;

    private:
        std::int32_t m_sliceIndex;
        CTaskListener* m_listener;
        void* m_context;
        std::uint32_t m_sliceCount;
        std::exception_ptr m_failure;
    };
} // namespace Orvane::Engine
