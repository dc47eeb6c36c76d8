#include "IKernel/System/CThreadPool.h"

#include "IKernel/Debugging/CLog.h"
#include "IKernel/System/CSpinLock.h"
#include "IKernel/System/CSpinLockGuard.h"
#include "IKernel/Types/CArray.h"

#include <condition_variable>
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

        class CThreadPool
        {
        public:
            void submit(SThreadPoolWork* work)
            {
                std::unique_lock<std::mutex> guard(m_mutex);
                m_queue.push_back(work);
                if (m_idle < m_queue.size() && m_threads < maximumThreads)
                {
                    ++m_threads;
                    try
                    {
                        std::thread(&CThreadPool::_run, this).detach();
                        return;
                    }
                    catch (const std::system_error&)
                    {
                        // Out of threads: the waiting work goes to the next free one.
                        --m_threads;
                    }
                }
                m_wake.notify_one();
            }

        private:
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

            std::mutex m_mutex;
            std::condition_variable m_wake;
            std::deque<SThreadPoolWork*> m_queue;
            std::size_t m_idle = 0;
            std::size_t m_threads = 0;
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
