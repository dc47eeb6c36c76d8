#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

namespace Orvane::Engine
{
    // Id of the thread the game's start-up runs on (kernel thread id), 0 until it is recorded.
    extern std::atomic<std::uint32_t> g_mainThreadID;

    // A thread with a cooperative stop request. Subclasses implement run(), which loops until
    // isStopRequested() is true; the owner calls stop() from another thread before destroying the object.
    class CThread
    {
    public:
        // Win32 priorities of the levels 0 to 10, the scale setPriority maps through.
        static constexpr int C_PRIORITY_IDLE = -15;
        static constexpr int C_PRIORITY_LOWEST = -2;
        static constexpr int C_PRIORITY_BELOW_NORMAL = -1;
        static constexpr int C_PRIORITY_NORMAL = 0;
        static constexpr int C_PRIORITY_ABOVE_NORMAL = 1;
        static constexpr int C_PRIORITY_HIGHEST = 2;
        static constexpr int C_PRIORITY_TIME_CRITICAL = 15;

        CThread();
        CThread(const CThread&) = delete;
        CThread& operator=(const CThread&) = delete;

        virtual void run() = 0;
        // Forgets the thread without stopping or waiting for it.
        virtual ~CThread();
        // Clears both counters and starts a new thread running run().
        virtual void start();
        // Raises the stop request and blocks until run() has returned; returns the finished count
        // (0 only for a thread that was never started, which returns at once).
        virtual std::int32_t stop();
        // Pins the thread to one processor: the index modulo the processor count.
        virtual void setAffinity(std::uint32_t processorIndex);
        // Level 0 (idle) to 10 (time critical); returns whether the system took the priority.
        virtual bool setPriority(std::uint32_t level);

        bool isStopRequested() const;
        bool isFinished() const;
        // Kernel id of the started thread, 0 before the first start.
        std::uint32_t getThreadId() const;

        // True when no main thread is recorded yet or when called on it.
        static bool isMainThread();
        // Kernel id of the calling thread.
        static std::uint32_t getCurrentThreadId();
        // The scheduler's nice value that stands for a level's Win32 priority; throws
        // CInvalidArgumentException above 10.
        static int getNiceForLevel(std::uint32_t level);

    protected:
        // Takes over an already running thread (the main-thread object).
        void _adoptCurrentThread();
        // Blocks until run() has returned on the started thread; the finished count.
        std::int32_t _waitUntilFinished() const;

        std::atomic<std::int32_t> m_stopRequested;
        std::atomic<std::int32_t> m_finished;

    private:
        static void* _threadEntry(void* argument);

        pthread_t m_handle{};
        // A handle is held once started or adopted; only a started thread is ours to detach.
        bool m_hasHandle = false;
        bool m_ownsHandle = false;
        std::atomic<std::uint32_t> m_threadId;
    };
} // namespace Orvane::Engine
