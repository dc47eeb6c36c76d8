#include "IKernel/System/CThread.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

namespace Orvane::Engine
{
    std::atomic<std::uint32_t> g_mainThreadID{0};

    namespace
    {
        // Counts the ends of every CThread's run, so that a stop can sleep until a thread has ended: a
        // finished thread must not touch its object, which may be gone, but may touch this.
        std::atomic<std::uint32_t> g_threadEndings{0};
    } // namespace

    CThread::CThread() : m_stopRequested(1), m_finished(0), m_threadId(0) {}

    CThread::~CThread()
    {
        // Forget the thread; the system reclaims it when it ends.
        if (m_ownsHandle)
        {
            pthread_detach(m_handle);
        }
    }

    void CThread::start()
    {
        m_stopRequested.store(0);
        m_finished.store(0);
        if (m_ownsHandle)
        {
            // The previous run's thread is forgotten, as the destructor would.
            pthread_detach(m_handle);
            m_ownsHandle = false;
        }
        m_hasHandle = false;
        m_threadId.store(0);

        pthread_t handle;
        if (pthread_create(&handle, nullptr, &CThread::_threadEntry, this) != 0)
        {
            ORVANE_RAISE(CInvalidOperationException, "Couldn't create a new thread\n");
        }
        m_handle = handle;
        m_hasHandle = true;
        m_ownsHandle = true;
        // A created thread has an id at once: wait the few microseconds until it has published it.
        m_threadId.wait(0);
    }

    void* CThread::_threadEntry(void* argument)
    {
        CThread* thread = static_cast<CThread*>(argument);
        thread->m_threadId.store(getCurrentThreadId());
        thread->m_threadId.notify_all();
        thread->run();
        // The object may be gone as soon as the owner sees this: touch nothing after it.
        thread->m_finished.fetch_add(1);
        g_threadEndings.fetch_add(1);
        g_threadEndings.notify_all();
        return nullptr;
    }

    std::int32_t CThread::stop()
    {
        m_stopRequested.fetch_add(1);
        if (!m_ownsHandle)
        {
            // Never started here: no body to wait for.
            return m_finished.load();
        }
        return _waitUntilFinished();
    }

    std::int32_t CThread::_waitUntilFinished() const
    {
        for (;;)
        {
            // The count is read before the finished flag: an end after that read changes the count, and the
            // wait returns.
            const std::uint32_t endings = g_threadEndings.load();
            const std::int32_t finished = m_finished.load();
            if (finished != 0)
            {
                return finished;
            }
            g_threadEndings.wait(endings);
        }
    }

    void CThread::setAffinity(std::uint32_t processorIndex)
    {
        long count = sysconf(_SC_NPROCESSORS_ONLN);
        std::uint32_t processor = count <= 1 ? 0 : processorIndex % static_cast<std::uint32_t>(count);

        int error = ESRCH;
        if (m_hasHandle)
        {
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(processor, &set);
            error = pthread_setaffinity_np(m_handle, sizeof(set), &set);
        }
        if (error == 0)
        {
            logPrint("Thread %d set to cpu %d\n", static_cast<int>(getThreadId()), static_cast<int>(processor));
        }
        else
        {
            logPrint("Can't set thread affinity mask\n");
            errno = error;
            CLog::logLastWin32Error();
        }
    }

    int CThread::getNiceForLevel(std::uint32_t level)
    {
        // Level -> Win32 priority -> the nice value standing for it.
        static constexpr int C_NICE_OF_LEVEL[] = {
            19,  // 0: idle
            10,  // 1: lowest
            5,   // 2: below normal
            5,   // 3: below normal
            0,   // 4: normal
            0,   // 5: normal
            0,   // 6: normal
            -5,  // 7: above normal
            -5,  // 8: above normal
            -10, // 9: highest
            -20, // 10: time critical
        };
        if (level > 10)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Thread priority must be in 0-10 range\n");
        }
        return C_NICE_OF_LEVEL[level];
    }

    bool CThread::setPriority(std::uint32_t level)
    {
        int nice = getNiceForLevel(level);
        std::uint32_t threadId = getThreadId();
        // A kernel id is reused once its thread has ended: never touch an ended thread's id.
        if (threadId == 0 || m_finished.load() != 0)
        {
            return false;
        }
        // Linux keeps a nice value per thread; raising it above normal needs the right to.
        return setpriority(PRIO_PROCESS, static_cast<id_t>(threadId), nice) == 0;
    }

    bool CThread::isStopRequested() const
    {
        return m_stopRequested.load() != 0;
    }

    bool CThread::isFinished() const
    {
        return m_finished.load() != 0;
    }

    std::uint32_t CThread::getThreadId() const
    {
        return m_threadId.load();
    }

    bool CThread::isMainThread()
    {
        std::uint32_t mainThreadId = g_mainThreadID.load(std::memory_order_relaxed);
        return mainThreadId == 0 || mainThreadId == getCurrentThreadId();
    }

    std::uint32_t CThread::getCurrentThreadId()
    {
        thread_local std::uint32_t threadId = static_cast<std::uint32_t>(gettid());
        return threadId;
    }

    void CThread::_adoptCurrentThread()
    {
        m_handle = pthread_self();
        m_hasHandle = true;
        m_ownsHandle = false;
        m_threadId.store(getCurrentThreadId());
        m_stopRequested.store(0);
        m_finished.store(0);
    }
} // namespace Orvane::Engine
