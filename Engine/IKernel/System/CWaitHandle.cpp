/*
 * Implements a manual-reset event as a heap block, owned by the handle, that holds a mutex, a
 * condition variable, a flag and a count of set() calls. A waiter notes the count under the mutex,
 * then sleeps until the flag is up or the count has moved. Moving a handle passes the block on and
 * leaves null behind, so waiting, setting and resetting test for null first.
 */
#include "IKernel/System/CWaitHandle.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/System/CThreadPool.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Orvane::Engine
{
    struct CWaitHandle::SEvent
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool signalled = false;
        // Counts the set() calls, so that a waiter released by one still leaves after a quick reset().
        std::uint64_t setCount = 0;
    };

    namespace
    {
        // Beyond this a wait is as good as endless, and the deadline arithmetic stays in range.
        constexpr std::int64_t C_LONGEST_WAIT_MS = std::int64_t(1) << 40;
    } // namespace

    CWaitHandle::CWaitHandle(bool initiallySignalled) : m_event(new SEvent)
    {
        m_event->signalled = initiallySignalled;
    }

    CWaitHandle::CWaitHandle(CWaitHandle&& other) noexcept : m_event(other.m_event)
    {
        other.m_event = nullptr;
    }

    CWaitHandle& CWaitHandle::operator=(CWaitHandle&& other) noexcept
    {
        if (this != &other)
        {
            // The old event is destroyed here, so no thread may still be waiting on this handle
            // when it is assigned to.
            delete m_event;
            m_event = other.m_event;
            other.m_event = nullptr;
        }
        return *this;
    }

    CWaitHandle::~CWaitHandle()
    {
        delete m_event;
    }

    bool CWaitHandle::waitFor(std::int64_t timeoutNs)
    {
        if (m_event == nullptr)
        {
            return false;
        }
        // 1,999,999 ns becomes 1 ms, and 999,999 ns becomes 0, which only tests the flag. The
        // upper limit of 2^40 ms is about 1.1e18 ns, which still fits a signed 64-bit count.
        std::int64_t milliseconds = std::clamp<std::int64_t>(timeoutNs / 1000000, 0, C_LONGEST_WAIT_MS);
        std::unique_lock<std::mutex> guard(m_event->mutex);
        if (m_event->signalled || milliseconds == 0)
        {
            return m_event->signalled;
        }
        const std::uint64_t setCount = m_event->setCount;
        return m_event->changed.wait_for(guard, std::chrono::milliseconds(milliseconds),
                                         [&] { return m_event->signalled || m_event->setCount != setCount; });
    }

    std::uint32_t CWaitHandle::wait()
    {
        if (m_event == nullptr)
        {
            return C_WAIT_FAILED;
        }
        std::unique_lock<std::mutex> guard(m_event->mutex);
        // Read before the mutex is released below: a set() and reset() that both fall in that gap
        // leave the flag down but the count changed, so the final wait returns at once.
        const std::uint64_t setCount = m_event->setCount;
        if (!m_event->signalled)
        {
            // The pool may start a thread in this call, so the mutex is not held across it and
            // set() can proceed meanwhile.
            guard.unlock();
            threadPoolThreadWillBlock();
            guard.lock();
        }
        m_event->changed.wait(guard, [&] { return m_event->signalled || m_event->setCount != setCount; });
        return C_WAIT_OBJECT_0;
    }

    bool CWaitHandle::isSignalled()
    {
        return waitFor(0);
    }

    void CWaitHandle::set()
    {
        if (m_event == nullptr)
        {
            return;
        }
        std::lock_guard<std::mutex> guard(m_event->mutex);
        m_event->signalled = true;
        ++m_event->setCount;
        // Notified under the mutex: a released waiter may destroy the handle at once.
        m_event->changed.notify_all();
    }

    void CWaitHandle::reset()
    {
        if (m_event == nullptr)
        {
            return;
        }
        std::lock_guard<std::mutex> guard(m_event->mutex);
        m_event->signalled = false;
    }

    // The result of each wait() is dropped, so a null handle counts as done. A handle reset before
    // its turn comes is waited for again.
    void CWaitHandle::waitAll(CWaitHandle* handles, std::uint32_t numHandles)
    {
        ORVANE_ASSERT(numHandles <= MAXIMUM_WAIT_OBJECTS);
        // Waiting on each in turn: events only set by their owners stay signalled once set.
        for (std::uint32_t i = 0; i < numHandles; ++i)
        {
            handles[i].wait();
        }
    }

    // Null pointers in the array are skipped.
    void CWaitHandle::waitAll(CWaitHandle** handles, std::uint32_t numHandles)
    {
        ORVANE_ASSERT(numHandles <= MAXIMUM_WAIT_OBJECTS);
        for (std::uint32_t i = 0; i < numHandles; ++i)
        {
            if (handles[i] != nullptr)
            {
                handles[i]->wait();
            }
        }
    }
} // namespace Orvane::Engine
