#include "IKernel/System/CTaskThread.h"

#include "IKernel/System/CSpinWait.h"
#include "IKernel/System/CSystem.h"
#include "IKernel/System/CTaskListener.h"
#include "IKernel/System/CThreadPool.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

namespace Orvane::Engine
{
    CTaskThread::CTaskThread(std::atomic<std::uint32_t>& finishedRuns, std::atomic<std::uint32_t>& activeWorkers)
        : m_finishedRuns(finishedRuns), m_activeWorkers(activeWorkers), m_sliceIndex(-1), m_listener(nullptr),
          m_context(nullptr), m_sliceCount(0)
    {
    }

    CTaskThread::~CTaskThread() = default;

    void CTaskThread::setTask(std::int32_t sliceIndex, CTaskListener* listener, void* context, std::uint32_t sliceCount)
    {
        m_sliceIndex = sliceIndex;
        m_listener = listener;
        m_context = context;
        m_sliceCount = sliceCount;
    }

    void CTaskThread::hand(STaskRun* run)
    {
        m_run = run;
        m_handed.store(true, std::memory_order_release);
    }

    void CTaskThread::wakeNext(STaskRun& run)
    {
        for (;;)
        {
            const std::uint32_t next = run.nextToWake.fetch_add(1, std::memory_order_relaxed);
            if (next >= run.count)
            {
                return;
            }
            // A worker whose slice another has taken needs no wake-up; the next one may.
            CTaskThread* worker = run.workers[next];
            if (worker->m_handed.load(std::memory_order_relaxed))
            {
                worker->m_chainWoken.store(true, std::memory_order_relaxed);
                worker->_wake();
                return;
            }
        }
    }

    void CTaskThread::startChain(STaskRun& run)
    {
        std::uint32_t taken = 0;
        for (std::uint32_t j = 0; j < run.count; ++j)
        {
            taken += run.workers[j]->m_handed.load(std::memory_order_relaxed) ? 0 : 1;
        }
        if (taken < run.awake)
        {
            wakeNext(run);
        }
    }

    bool CTaskThread::waitForFinishedRuns(std::atomic<std::uint32_t>& finishedRuns, std::uint32_t seen,
                                          std::int64_t timeoutNanoseconds)
    {
        // std::atomic::wait has no time-out; the futex is the same word, woken by wakeTimedWaiters.
        timespec timeout{static_cast<time_t>(timeoutNanoseconds / 1000000000),
                         static_cast<long>(timeoutNanoseconds % 1000000000)};
        const long result = syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&finishedRuns), FUTEX_WAIT_PRIVATE,
                                    seen, &timeout, nullptr, 0);
        return result == 0 || errno != ETIMEDOUT;
    }

    namespace
    {
        void wakeTimedWaiters(std::atomic<std::uint32_t>& finishedRuns)
        {
            syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&finishedRuns), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr,
                    nullptr, 0);
        }
    } // namespace

    void CTaskThread::_wake()
    {
        m_wakeWord.fetch_add(1, std::memory_order_release);
        m_wakeWord.notify_one();
    }

    bool CTaskThread::_take()
    {
        return m_handed.load(std::memory_order_relaxed) && m_handed.exchange(false, std::memory_order_acquire);
    }

    std::exception_ptr CTaskThread::takeFailure()
    {
        std::exception_ptr failure = m_failure;
        m_failure = nullptr;
        return failure;
    }

    void CTaskThread::_runSlice()
    {
        try
        {
            if (m_sliceIndex != -1)
            {
                m_listener->executeTask(static_cast<std::uint32_t>(m_sliceIndex), m_context, m_sliceCount);
            }
        }
        catch (...)
        {
            // Kept with the slice's own worker, from which the manager rethrows it to the run's caller.
            m_failure = std::current_exception();
        }
    }

    std::uint32_t CTaskThread::_runUntakenSlices(STaskRun& run)
    {
        // A worker whose wake-up is late (a busy machine, or more slices than processors) would hold the
        // run up; one that is already running takes its slice instead. Taken from the last, since the
        // wake-ups go from the first: a worker woken for a slice taken by then wakes nobody else.
        std::uint32_t taken = 0;
        for (std::uint32_t j = run.count; j-- > 0;)
        {
            CTaskThread* other = run.workers[j];
            if (other->_take())
            {
                other->_runSlice();
                ++taken;
            }
        }
        return taken;
    }

    bool CTaskThread::_lookForSlice(std::uint32_t seen)
    {
        // One processor is left to the callers, and workers running slices count too: a looking worker that
        // shares a processor with one takes turns with it at every yield.
        const std::uint32_t lookers = CSystem::getProcessorCount() - 1;
        bool found = false;
        if (m_activeWorkers.fetch_add(1, std::memory_order_relaxed) < lookers)
        {
            CShortWait wait;
            while (!found && wait.keepLooking())
            {
                found = m_wakeWord.load(std::memory_order_relaxed) != seen || m_handed.load(std::memory_order_relaxed);
            }
        }
        m_activeWorkers.fetch_sub(1, std::memory_order_relaxed);
        return found;
    }

    void CTaskThread::run()
    {
        m_started.unlock();
        bool mayLook = false;
        for (;;)
        {
            // The word is read before the hand-over flag: a wake-up after this read changes the word, and
            // the wait below returns.
            const std::uint32_t seen = m_wakeWord.load(std::memory_order_acquire);
            // A worker whose slice was taken by another touches nothing of the run, which may be over.
            if (_take())
            {
                // Nothing of the run is touched after the count of the slices this worker ran is taken
                // from it: the count lives with the run's caller, who may return as soon as it reaches 0.
                STaskRun& run = *m_run;
                // A worker that was looking may take its slice while the caller still hands the others.
                CSpinWait handing;
                while (!run.handedOver.load(std::memory_order_acquire))
                {
                    handing.step();
                }
                // Counted with the looking workers, which leave the processors to it.
                m_activeWorkers.fetch_add(1, std::memory_order_relaxed);
                const bool wide = run.isWide();
                const std::uint32_t awake = run.awake;
                // A worker that found its slice while looking was not woken by the chain and does not go on
                // with it: when each such worker woke one more, two workers shared a processor for the run.
                const bool chained = m_chainWoken.exchange(false, std::memory_order_relaxed);
                const bool fewStarted = run.started.fetch_add(1, std::memory_order_relaxed) + 1 < awake;
                if (chained && fewStarted)
                {
                    wakeNext(run);
                }
                _runSlice();
                const std::uint32_t done = 1 + _runUntakenSlices(run);
                m_activeWorkers.fetch_sub(1, std::memory_order_relaxed);
                const std::uint32_t before = run.left.fetch_sub(done, std::memory_order_acq_rel);
                // The caller is woken when its run ends, and before that when the run gets below the
                // processors: it then looks for the end on the processor now free. The word so changes without
                // a run ending; callers look at their own runs. Each caller waits for its own run only, so
                // the one way its caller waits is woken.
                if (before == done || (before >= awake && before - done < awake))
                {
                    m_finishedRuns.fetch_add(1, std::memory_order_release);
                    if (wide)
                    {
                        wakeTimedWaiters(m_finishedRuns);
                    }
                    else
                    {
                        m_finishedRuns.notify_all();
                    }
                }
                mayLook = true;
                continue;
            }
            if (isStopRequested())
            {
                return;
            }
            // Runs come in bursts (a galaxy pass splits node after node), and a sleeping worker costs its
            // waker and itself some tens of microseconds more than one still awake.
            if (mayLook)
            {
                mayLook = false;
                if (_lookForSlice(seen))
                {
                    continue;
                }
            }
            m_wakeWord.wait(seen, std::memory_order_acquire);
            mayLook = true;
        }
    }

    std::int32_t CTaskThread::stop()
    {
        m_stopRequested.store(1);
        m_sliceIndex = -1;
        _wake();
        return _waitUntilFinished();
    }
} // namespace Orvane::Engine
