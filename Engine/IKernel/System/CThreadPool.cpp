#include "IKernel/System/CThreadPool.h"

#include "IKernel/Debugging/CLog.h"
#include "IKernel/System/CSpinLock.h"
#include "IKernel/System/CSpinLockGuard.h"
#include "IKernel/Types/CArray.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

namespace Orvane::Engine
{
    struct SThreadPoolWork
    {
        TThreadPoolWorkCallback callback;
        void* context;
    };

    namespace
    {
        // A generous ceiling; beyond it work queues until a thread is free.
        constexpr std::size_t maximumThreads = 512;
        // How long queued work may sit without any item starting before one more thread is added.
        constexpr auto starvationDelay = std::chrono::milliseconds(5);

        // Keeps one thread per processor busy; more threads are injected only while queued work stops
        // making progress (items that block or spin-wait on later items), as the system pool does, so a
        // burst of thousands of short items does not become hundreds of threads.
        class CThreadPool
        {
        public:
            CThreadPool()
                : m_coreThreads(std::max<std::size_t>(2, std::thread::hardware_concurrency()))
            {
            }

            void submit(SThreadPoolWork* work)
            {
                std::unique_lock<std::mutex> guard(m_mutex);
                m_queue.push_back(work);
                if (m_idle < m_queue.size() && m_threads < m_coreThreads)
                {
                    if (_addThread())
                    {
                        return;
                    }
                }
                m_wake.notify_one();
                if (!m_monitorStarted)
                {
                    m_monitorStarted = true;
                    try
                    {
                        std::thread(&CThreadPool::_monitor, this).detach();
                    }
                    catch (const std::system_error&)
                    {
                        m_monitorStarted = false;
                    }
                }
                m_monitorWake.notify_one();
            }

        private:
            // Called with the lock held.
            bool _addThread()
            {
                ++m_threads;
                try
                {
                    std::thread(&CThreadPool::_run, this).detach();
                    return true;
                }
                catch (const std::system_error&)
                {
                    // Out of threads: the waiting work goes to the next free one.
                    --m_threads;
                    return false;
                }
            }

            void _monitor()
            {
                std::unique_lock<std::mutex> guard(m_mutex);
                std::uint64_t lastStarted = m_started;
                for (;;)
                {
                    if (m_queue.empty())
                    {
                        m_monitorWake.wait(guard);
                        lastStarted = m_started;
                        continue;
                    }
                    m_monitorWake.wait_for(guard, starvationDelay);
                    if (!m_queue.empty() && m_started == lastStarted && m_idle < m_queue.size() &&
                        m_threads < maximumThreads)
                    {
                        _addThread();
                    }
                    lastStarted = m_started;
                }
            }

            void _run()
            {
                std::unique_lock<std::mutex> guard(m_mutex);
                for (;;)
                {
                    while (m_queue.empty())
                    {
                        ++m_idle;
                        m_wake.wait(guard);
                        --m_idle;
                    }
                    SThreadPoolWork* work = m_queue.front();
                    m_queue.pop_front();
                    ++m_started;
                    guard.unlock();
                    try
                    {
                        work->callback(nullptr, work->context, work);
                    }
                    catch (...)
                    {
                        // An exception must not end the process from a pool thread; the engine's own
                        // bodies hand theirs to whoever waits, this only catches foreign ones.
                        logPrintLevel(3, "Unhandled exception in a thread-pool work item\n");
                    }
                    guard.lock();
                }
            }

            const std::size_t m_coreThreads;
            std::mutex m_mutex;
            std::condition_variable m_wake;
            std::condition_variable m_monitorWake;
            std::deque<SThreadPoolWork*> m_queue;
            std::size_t m_idle = 0;
            std::size_t m_threads = 0;
            std::uint64_t m_started = 0;
            bool m_monitorStarted = false;
        };

        CThreadPool& pool()
        {
            // Never destroyed: pool threads may still be running when the process exits.
            static CThreadPool* instance = new CThreadPool();
            return *instance;
        }

        struct SFreeList
        {
            CSpinLock lock{10000};
            CArray<SThreadPoolData*> records;
        };

        SFreeList& freeList()
        {
            // Never destroyed, for the same reason as the pool.
            static SFreeList* instance = new SFreeList();
            return *instance;
        }
    } // namespace

    SThreadPoolWork* createThreadPoolWork(TThreadPoolWorkCallback callback, void* context)
    {
        return new (std::nothrow) SThreadPoolWork{callback, context};
    }

    void submitThreadPoolWork(SThreadPoolWork* work)
    {
        pool().submit(work);
    }

    void closeThreadPoolWork(SThreadPoolWork* work)
    {
        delete work;
    }

    SThreadPoolData* acquireThreadPoolWork()
    {
        SThreadPoolData* record = nullptr;
        {
            SFreeList& list = freeList();
            CSpinLockGuard guard(&list.lock);
            if (list.records.getSize() > 0)
            {
                record = list.records.removeLast();
            }
        }
        if (record != nullptr)
        {
            return record;
        }
        record = new (std::nothrow) SThreadPoolData();
        if (record == nullptr)
        {
            return nullptr;
        }
        record->m_work = createThreadPoolWork(&threadPoolWorkCallback, record);
        if (record->m_work == nullptr)
        {
            delete record;
            return nullptr;
        }
        return record;
    }

    bool queueThreadPoolWork(std::function<void()> body)
    {
        SThreadPoolData* record = acquireThreadPoolWork();
        if (record == nullptr)
        {
            return false;
        }
        record->m_body = std::move(body);
        submitThreadPoolWork(record->m_work);
        return true;
    }

    void threadPoolWorkCallback(void* instance, void* context, SThreadPoolWork* work)
    {
        (void)instance;
        (void)work;
        SThreadPoolData* record = static_cast<SThreadPoolData*>(context);
        std::function<void()> body = std::move(record->m_body);
        record->m_body = nullptr;
        {
            SFreeList& list = freeList();
            CSpinLockGuard guard(&list.lock);
            list.records.add(record);
        }
        // The record is reusable from here on; the body runs from the local copy.
        body();
    }

    void deleteThreadPoolWork(SThreadPoolData* data)
    {
        if (data == nullptr)
        {
            return;
        }
        data->m_body = nullptr;
        closeThreadPoolWork(data->m_work);
        delete data;
    }
} // namespace Orvane::Engine
