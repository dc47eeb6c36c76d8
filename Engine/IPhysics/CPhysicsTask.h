#pragma once

#include "IKernel/System/CThreadPool.h"

#include <cstdint>
#include <mutex>

namespace Orvane::Engine
{
    class CPhysics;
    class CWaitHandle;

    enum class TPhysicsTaskState : std::uint32_t
    {
        Waiting = 0,
        Running = 1,
        Finished = 2,
    };

    // Runs one fixed step of its world on the thread pool and lets the world's thread wait for it.
    class CPhysicsTask
    {
    public:
        explicit CPhysicsTask(CPhysics* physics);
        virtual ~CPhysicsTask();
        CPhysicsTask(const CPhysicsTask&) = delete;
        CPhysicsTask& operator=(const CPhysicsTask&) = delete;

        // Shifts the body states, calls onPreStep and hands the step to the pool.
        virtual void start();
        virtual bool isIdle();
        // Waits for a started step, takes its results and calls onPostStep; nothing when none started.
        virtual void finish();
        // Waits for a started step without taking its results.
        virtual void waitUntilDone();

        TPhysicsTaskState getState();
        bool hasWaitHandle();

    protected:
        // The pool's work record for the next step; null when none can be had.
        virtual SThreadPoolData* _acquireWork();

    private:
        void _run();

        CPhysics* m_physics;
        std::recursive_mutex m_lock;
        TPhysicsTaskState m_state = TPhysicsTaskState::Waiting;
        CWaitHandle* m_syncTask = nullptr;
    };
} // namespace Orvane::Engine
