/*
 * Runs commands on one thread that owns an EGL context, so callers on other threads hand work over
 * instead of calling OpenGL. A posted command gets a number and a place in a deque; the thread's
 * loop takes run-ahead commands first, then numbered ones, runs them without the lock and moves
 * the completion counters that waiters watch. Starting hands out a parked queue if there is one,
 * otherwise it makes a thread and waits until its context is ready or has failed. Retiring parks
 * an idle queue or stops it. The deques, counters and flags are shared under m_lock.
 */
#include "Platform/D3D11/CGLQueue.h"

#include "Platform/D3D11/CGLExecutor.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <vector>

namespace Orvane::D3D11
{
    namespace
    {
        // The rasteriser takes and frees the working memory of every draw (vertex outputs, bins) by the
        // megabyte. With glibc's defaults freed memory went back to the kernel at once and each draw faulted
        // its pages in and zeroed them again: a terrain descent spent a third of its CPU time so. Freed memory
        // up to these sizes now stays with the process for the next draw.
        void keepFreedMemory()
        {
            static std::once_flag once;
            std::call_once(once,
                           []
                           {
                               // Blocks under 4 MiB come from the heap rather than from a mapping
                               // of their own, which free() would unmap at once. Up to 64 MiB of
                               // free memory may then gather at the top of the heap before it is
                               // trimmed. Both settings hold for the whole process.
                               mallopt(M_MMAP_THRESHOLD, 4 << 20);
                               mallopt(M_TRIM_THRESHOLD, 64 << 20);
                           });
        }

        // One display for the process, initialised once and kept.
        EGLDisplay sharedDisplay(std::string& error)
        {
            static std::once_flag once;
            static EGLDisplay display = EGL_NO_DISPLAY;
            static std::string failure;
            // A failed first attempt is not repeated: later calls get the same message and
            // EGL_NO_DISPLAY.
            std::call_once(once,
                           []
                           {
                               // An extension function has to be looked up by name, and the lookup
                               // may answer null; the default display below is the fallback for
                               // that and for a refused surfaceless platform.
                               auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
                                   eglGetProcAddress("eglGetPlatformDisplayEXT"));
                               EGLDisplay d = EGL_NO_DISPLAY;
                               if (getPlatformDisplay != nullptr)
                               {
                                   d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
                               }
                               if (d == EGL_NO_DISPLAY)
                               {
                                   d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
                               }
                               EGLint major = 0;
                               EGLint minor = 0;
                               if (d == EGL_NO_DISPLAY || eglInitialize(d, &major, &minor) != EGL_TRUE)
                               {
                                   char text[160];
                                   std::snprintf(
                                       text, sizeof(text),
                                       "no EGL display could be created (EGL error 0x%x); the Mesa EGL and DRI drivers "
                                       "(libegl-mesa0, libgl1-mesa-dri) are needed",
                                       static_cast<unsigned>(eglGetError()));
                                   failure = text;
                                   return;
                               }
                               // Set only after eglInitialize succeeded, so callers see either an
                               // initialised display or EGL_NO_DISPLAY.
                               display = d;
                           });
            error = failure;
            return display;
        }

        // Queues whose device went, waiting for the next one. Test programs make a device per test or
        // fixture; each new context compiled again every program and llvmpipe variant the last one had made
        // (most of a drawing suite's time in machine-code generation). Stopped at exit, while the display and
        // the driver are still there.
        constexpr std::size_t KeptQueues = 2;

        struct SKeptQueues
        {
            std::mutex m_lock;
            std::vector<std::shared_ptr<CGLQueue>> m_queues;
            ~SKeptQueues()
            {
                // The queues are swapped out first because stop() joins a thread, and the lock
                // should not be held for that long.
                std::vector<std::shared_ptr<CGLQueue>> queues;
                {
                    std::lock_guard lock(m_lock);
                    queues.swap(m_queues);
                }
                for (const std::shared_ptr<CGLQueue>& q : queues)
                {
                    q->stop();
                }
            }
        };

        SKeptQueues& keptQueues()
        {
            static SKeptQueues kept;
            return kept;
        }
    } // namespace

    // Parks the queue only if it is idle after all its commands have run; every other case falls
    // through to stop().
    void CGLQueue::retire(std::shared_ptr<CGLQueue> queue)
    {
        if (!queue)
        {
            return;
        }
        bool keep = false;
        // The queue's own thread cannot wait for itself to finish, so a call from there leaves
        // keep false.
        if (!queue->onGLThread())
        {
            queue->waitFor(queue->lastPosted());
            bool stopping = false;
            {
                // Looked at again under the lock, since another thread may have posted or stopped
                // the queue after the wait above.
                std::lock_guard lock(queue->m_lock);
                stopping = queue->m_stop || !queue->m_ahead.empty() || !queue->m_queue.empty();
            }
            keep = !stopping && !queue->m_executor->measuresPasses();
        }
        if (keep)
        {
            // Runs on the OpenGL thread and is waited for before the queue is parked, so start()
            // cannot hand the queue out until beginDevice is through.
            queue->sync([](CGLExecutor& e) { e.beginDevice(); });
            SKeptQueues& kept = keptQueues();
            std::lock_guard lock(kept.m_lock);
            // Tested under the list's lock, as several devices may retire at once. With two queues
            // parked, a third is not moved from and reaches stop() below.
            if (kept.m_queues.size() < KeptQueues)
            {
                kept.m_queues.push_back(std::move(queue));
                return;
            }
        }
        queue->stop();
    }

    std::shared_ptr<CGLQueue> CGLQueue::start(std::string& error)
    {
        keepFreedMemory();
        {
            SKeptQueues& kept = keptQueues();
            std::lock_guard lock(kept.m_lock);
            if (!kept.m_queues.empty())
            {
                // The queue retired last goes out first. Its sequence numbers run on from where
                // they were.
                std::shared_ptr<CGLQueue> queue = std::move(kept.m_queues.back());
                kept.m_queues.pop_back();
                return queue;
            }
        }
        // The constructor is private, which rules out std::make_shared.
        std::shared_ptr<CGLQueue> queue(new CGLQueue());
        // These locals are lent to the new thread by address. It touches them only while holding
        // startLock and before its command loop, so they outlive their use there.
        std::mutex startLock;
        std::condition_variable started;
        bool ready = false;
        std::string failure;
        // The thread gets a shared pointer of its own, which keeps the queue alive for as long as
        // _run is at work.
        queue->m_thread = std::thread(&CGLQueue::_run, queue.get(), queue, &failure, &startLock, &started, &ready);
        {
            std::unique_lock lock(startLock);
            // The predicate covers a notification sent before this wait began as well as a
            // spurious wake-up.
            started.wait(lock, [&] { return ready; });
        }
        if (!failure.empty())
        {
            // On failure _run returns without entering its loop, so this join is short.
            queue->m_thread.join();
            error = failure;
            return nullptr;
        }
        return queue;
    }

    CGLQueue::~CGLQueue()
    {
        // Destroying a joinable std::thread ends the program. The last reference can be the one
        // _run drops at its end, and a thread cannot join itself, hence the detach.
        if (m_thread.joinable())
        {
            m_thread.detach();
        }
    }

    // Makes the context, reports the result to start(), serves commands until stopped and empty,
    // then takes the context down on the same thread.
    void CGLQueue::_run(std::shared_ptr<CGLQueue> self, std::string* error, std::mutex* startLock,
                        std::condition_variable* started, bool* ready)
    {
        // Read without a lock by onGLThread(). The handshake with start() puts this write before
        // any other thread gets the queue.
        m_threadId = std::this_thread::get_id();
        EGLContext context = EGL_NO_CONTEXT;
        {
            std::string failure;
            EGLDisplay display = sharedDisplay(failure);
            if (display != EGL_NO_DISPLAY)
            {
                // The bound API is per thread and starts as OpenGL ES, so without this
                // eglCreateContext would not make a desktop context.
                eglBindAPI(EGL_OPENGL_API);
                const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                             4,
                                             EGL_CONTEXT_MINOR_VERSION,
                                             5,
                                             EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                             EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                             EGL_NONE};
                context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
                if (context == EGL_NO_CONTEXT)
                {
                    char text[120];
                    std::snprintf(text, sizeof(text), "no OpenGL 4.5 core context could be created (EGL error 0x%x)",
                                  static_cast<unsigned>(eglGetError()));
                    failure = text;
                }
                else if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) != EGL_TRUE)
                {
                    failure = "the OpenGL context could not be made current without a surface";
                    // Setting the context back to EGL_NO_CONTEXT sends this case down the same
                    // failure path as a context that was not created.
                    eglDestroyContext(display, context);
                    context = EGL_NO_CONTEXT;
                }
            }
            std::lock_guard lock(*startLock);
            if (context == EGL_NO_CONTEXT)
            {
                *error = failure;
                *ready = true;
                // Notified with the lock still held: start() cannot return and destroy these
                // variables before this block lets go.
                started->notify_all();
                return;
            }
            // The executor and both strings are ready before start() returns, so other threads may
            // read the strings without a lock.
            m_executor = std::make_unique<CGLExecutor>(display, context);
            m_renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
            m_version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
            *ready = true;
            started->notify_all();
        }

        for (;;)
        {
            std::pair<std::uint64_t, TGLCommand> item;
            bool ahead = false;
            {
                std::unique_lock lock(m_lock);
                m_wake.wait(lock, [&] { return m_stop || !m_queue.empty() || !m_ahead.empty(); });
                if (!m_ahead.empty())
                {
                    ahead = true;
                    item.second = std::move(m_ahead.front());
                    m_ahead.pop_front();
                }
                else if (m_queue.empty())
                {
                    // Reached only when both deques are empty, which the wait lets through only
                    // after stop(). Commands queued before the stop have therefore run.
                    break;
                }
                else
                {
                    item = std::move(m_queue.front());
                    m_queue.pop_front();
                    // Set for numbered commands only; discardPending() uses it to tell whether the
                    // completed count may move at once.
                    m_running = true;
                }
            }
            // Run without the lock, so a command may itself post or ask for the queue's state.
            item.second(*m_executor);
            // The command's captures (and the objects they keep alive) go before it counts as done.
            item.second = nullptr;
            {
                std::lock_guard lock(m_lock);
                if (ahead)
                {
                    ++m_aheadCompleted;
                }
                else
                {
                    // If 5 ran while 6 to 8 were discarded, m_discarded is 8 and the count goes
                    // from 4 to 8. With nothing discarded it becomes 5.
                    m_completed = std::max(item.first, m_discarded);
                    m_running = false;
                    // Cleared under the same lock that sets it, so the mark does not carry over to
                    // the next command.
                    m_executor->m_runningDropped = false;
                }
            }
            m_done.notify_all();
        }
        // Fetched before the executor goes, as the calls after it still need the display.
        EGLDisplay display = static_cast<EGLDisplay>(m_executor->eglDisplay());
        // Destroyed while the context is still current. The context is then unbound first, because
        // EGL puts off destroying one that is current.
        m_executor.reset();
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display, context);
        eglReleaseThread();
        // This may delete the queue itself, so no member may be used after it.
        self.reset();
    }

    std::uint64_t CGLQueue::post(TGLCommand command)
    {
        std::uint64_t sequence;
        {
            std::lock_guard lock(m_lock);
            // Numbering and queueing share one lock, so the deque stays in number order. The first
            // number is 1; waiting for 0 returns at once.
            sequence = ++m_posted;
            m_queue.emplace_back(sequence, std::move(command));
        }
        m_wake.notify_one();
        return sequence;
    }

    void CGLQueue::sync(TGLCommand command)
    {
        // On the OpenGL thread a wait would block the very thread that has to do the work, so the
        // command runs here, before those still queued.
        if (onGLThread())
        {
            command(*m_executor);
            return;
        }
        waitFor(post(std::move(command)));
    }

    void CGLQueue::syncAhead(TGLCommand command)
    {
        if (onGLThread())
        {
            command(*m_executor);
            return;
        }
        std::unique_lock lock(m_lock);
        m_ahead.push_back(std::move(command));
        // Run-ahead commands finish in the order they were added, so a plain count is enough: the
        // second one waits until two have completed.
        const std::uint64_t ticket = ++m_aheadPosted;
        m_wake.notify_one();
        m_done.wait(lock, [&] { return m_aheadCompleted >= ticket; });
    }

    void CGLQueue::waitFor(std::uint64_t sequence)
    {
        if (onGLThread())
        {
            return;
        }
        // From here the caller sleeps until the number is reached, whether its command ran or was
        // discarded.
        std::unique_lock lock(m_lock);
        m_done.wait(lock, [&] { return m_completed >= sequence; });
    }

    void CGLQueue::discardPending()
    {
        // Declared outside the locked block so that the commands outlive the lock.
        std::deque<std::pair<std::uint64_t, TGLCommand>> dropped;
        {
            std::lock_guard lock(m_lock);
            if (m_running)
            {
                m_executor->m_runningDropped = true;
            }
            if (m_queue.empty())
            {
                return;
            }
            dropped.swap(m_queue);
            if (m_running)
            {
                // The running command must still count as unfinished, so the loop applies this
                // number when it ends.
                m_discarded = dropped.back().first;
            }
            else
            {
                // Nothing numbered is running, so the count can jump: with 4 completed and 5 to 7
                // dropped it becomes 7.
                m_completed = std::max(m_completed, dropped.back().first);
            }
        }
        m_done.notify_all();
        // Outside the lock: letting go of a resource may post the deletion of its OpenGL object.
        dropped.clear();
    }

    bool CGLQueue::isDone(std::uint64_t sequence) const
    {
        std::lock_guard lock(m_lock);
        return m_completed >= sequence;
    }

    std::uint64_t CGLQueue::lastPosted() const
    {
        std::lock_guard lock(m_lock);
        // Other threads may post right after this, so the number is a lower bound by the time it
        // is used.
        return m_posted;
    }

    std::size_t CGLQueue::waiting() const
    {
        std::lock_guard lock(m_lock);
        return m_queue.size() + m_ahead.size();
    }

    bool CGLQueue::onGLThread() const
    {
        return std::this_thread::get_id() == m_threadId;
    }

    void CGLQueue::stop()
    {
        {
            std::lock_guard lock(m_lock);
            m_stop = true;
        }
        m_wake.notify_one();
        // A second stop finds the thread already joined or detached and has nothing left to do.
        if (!m_thread.joinable())
        {
            return;
        }
        if (onGLThread())
        {
            // The loop goes on after this until the deques are empty, with the thread's own
            // reference keeping the queue alive.
            m_thread.detach();
        }
        else
        {
            // Waits for the commands still queued and for the context to be taken down.
            m_thread.join();
        }
    }
} // namespace Orvane::D3D11
