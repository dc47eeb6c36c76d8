#pragma once
// The one OpenGL context of a device lives on a thread of its own; every call that touches OpenGL is a
// command posted to that thread, in order. Commands from the immediate context are posted without
// waiting; maps and read-backs wait for the commands before them, query reads for none.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace Orvane::D3D11
{
    class CGLExecutor;
    using TGLCommand = std::function<void(CGLExecutor&)>;

    class CGLQueue : public std::enable_shared_from_this<CGLQueue>
    {
    public:
        // Starts the thread and makes a headless OpenGL 4.5 core context current on it. Null with a
        // message when no context can be had.
        static std::shared_ptr<CGLQueue> start(std::string& error);
        // The device that used the queue is gone. An idle, healthy queue is kept (a few at most) for the next
        // device that starts one: a new context would build every program and llvmpipe shader variant again.
        // Otherwise, or from the queue's own thread, the queue stops.
        static void retire(std::shared_ptr<CGLQueue> queue);
        ~CGLQueue();

        // Queues a command; answers its sequence number.
        std::uint64_t post(TGLCommand command);
        // Runs a command and waits until it (and everything before it) has run.
        void sync(TGLCommand command);
        // Runs a command before the commands still waiting (after the one running and any run ahead before
        // it) and waits for it. The command must touch nothing that a queued command sets up or uses.
        void syncAhead(TGLCommand command);
        void waitFor(std::uint64_t sequence);
        bool isDone(std::uint64_t sequence) const;
        std::uint64_t lastPosted() const;
        // Commands not yet started, in the queue and ahead of it.
        std::size_t waiting() const;
        bool onGLThread() const;
        // Drops the queued commands not yet started (the one running finishes, a command list stopping
        // before its next command; those run ahead, whose callers wait for them, still run) and lets go of
        // what they hold, on the calling thread; they count as done.
        void discardPending();
        // Ends the thread once the queue is empty. From the thread itself it only asks it to end.
        void stop();

        const std::string& renderer() const { return m_renderer; }
        const std::string& version() const { return m_version; }

    private:
        CGLQueue() = default;
        void _run(std::shared_ptr<CGLQueue> self, std::string* error, std::mutex* startLock,
                  std::condition_variable* started, bool* ready);

        mutable std::mutex m_lock;
        std::condition_variable m_wake;
        mutable std::condition_variable m_done;
        std::deque<std::pair<std::uint64_t, TGLCommand>> m_queue;
        // Commands run ahead of the queue, in their own order and count.
        std::deque<TGLCommand> m_ahead;
        std::uint64_t m_aheadPosted = 0;
        std::uint64_t m_aheadCompleted = 0;
        std::uint64_t m_posted = 0;
        std::uint64_t m_completed = 0;
        // The last sequence number discarded while a command ran: done once that command is.
        std::uint64_t m_discarded = 0;
        bool m_running = false;
        bool m_stop = false;
        std::thread m_thread;
        std::thread::id m_threadId;
        std::unique_ptr<CGLExecutor> m_executor;
        std::string m_renderer;
        std::string m_version;
    };
} // namespace Orvane::D3D11
