#include "IKernel/System/CThreadPool.h"

#include "IKernel/Debugging/CLog.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include <immintrin.h>
#include <sched.h>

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
        // Threads beyond the processor count leave after this long without work, unless set otherwise.
        constexpr auto defaultIdleExitDelay = std::chrono::milliseconds(5000);
        // How often an idle worker looks at the queue again before it sleeps: some tens of microseconds,
        // so that a burst submitted item by item does not put workers to sleep and wake them per item.
        constexpr int idleSpins = 1024;
        // Each worker's spin shrinks to this after spins that found nothing, and grows back once looking
        // pays again: work that comes now and then would otherwise cost every idle worker the whole spin
        // after every item, a core's worth while other processes wait for the processors.
        constexpr int fewestSpins = 32;
        // Looks before an idle worker counts itself as spinning.
        constexpr int quietSpins = 64;
        // After the spin one idle worker at a time, the watch, yields for up to this long before it sleeps: a
        // wake-up costs the woken worker some tens of microseconds before it runs, which work that comes in
        // bursts a little apart would pay at every burst. One watch is enough to take the next burst's first
        // item and wake helpers for the rest; every idle worker yielding cost a server ticking at 64 Hz most
        // of its processor time in system calls, and other processes the processors they wanted.
        constexpr std::int64_t longestWatchMicros = 500;
        // The watch shrinks by half after a watch that found nothing, to this, and doubles again after one
        // that found work: at the end of a frame or tick the last watch finds nothing, within one they pay.
        constexpr std::int64_t shortestWatchMicros = 50;
        // Yields between looks at the clock.
        constexpr int idleYields = 8;
        // Only one worker at a time, the lead, takes each item as it comes. The others take work that has waited
        // this long: spread over several threads, items of a few hundred nanoseconds cost more in the lines
        // their threads hand each other than they take to run, while a longer item holds the lead only this
        // long before the next item starts elsewhere.
        constexpr auto helpDelay = std::chrono::microseconds(10);
        // A helper facing at least this many waiting items takes half of them at once, up to this many: they
        // run one after the other on its thread, and others may take them over once it stalls on one.
        constexpr std::size_t rangeItems = 64;
        constexpr std::size_t ringSlots = std::size_t(1) << 16;
        constexpr std::size_t prefetchDistance = 8;
        constexpr std::size_t cacheLine = 64;

        // Whether this thread is one of the pool's workers.
        thread_local bool t_worker = false;

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORVANE_POOL_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define ORVANE_POOL_TSAN 1
#endif

        // A sequentially consistent fence. On x86-64 a locked no-op on the stack orders the same as mfence
        // at a fraction of its cost, which on AMD processors was most of a submission's time. The thread
        // sanitizer only understands the standard fence.
        inline void fullFence()
        {
#if defined(__x86_64__) && !defined(ORVANE_POOL_TSAN)
            asm volatile("lock orq $0, (%%rsp)" ::: "memory", "cc");
#else
            std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
        }

        // One queued item: a work object submitted by its owner, or a body queued without a work record.
        struct SQueuedItem
        {
            SThreadPoolWork* work = nullptr;
            std::function<void()> body;
        };

        // Work waiting for a thread: a lock-free ring (bounded, many producers and consumers, each slot
        // carrying a sequence number that says whose turn it is), and a locked overflow list for the rare
        // burst that fills the ring. Once items overflow, new items follow them there until the list
        // drains, so work still starts in about the order it came. Bodies travel inside the slots, so
        // queueing one touches no record that another thread has just written.
        class CWorkQueue
        {
        public:
            CWorkQueue() : m_slots(new SSlot[ringSlots])
            {
                for (std::size_t i = 0; i < ringSlots; ++i)
                {
                    m_slots[i].sequence.store(i, std::memory_order_relaxed);
                }
            }

            // False only when the ring is full and the overflow list cannot grow; the item is then dropped.
            bool push(SQueuedItem&& item)
            {
                if (m_overflowSize.load(std::memory_order_relaxed) == 0 && _tryPushRing(item))
                {
                    return true;
                }
                std::lock_guard<std::mutex> guard(m_overflowMutex);
                try
                {
                    m_overflow.push_back(std::move(item));
                }
                catch (const std::bad_alloc&)
                {
                    return false;
                }
                m_overflowSize.fetch_add(1);
                return true;
            }

            bool pop(SQueuedItem& item)
            {
                if (_tryPopRing(item))
                {
                    return true;
                }
                if (m_overflowSize.load() == 0)
                {
                    return false;
                }
                std::lock_guard<std::mutex> guard(m_overflowMutex);
                if (m_overflow.empty())
                {
                    return false;
                }
                item = std::move(m_overflow.front());
                m_overflow.pop_front();
                m_overflowSize.fetch_sub(1);
                m_overflowTaken.fetch_add(1, std::memory_order_relaxed);
                return true;
            }

            // May see an item whose producer has not finished publishing it; the caller then looks again.
            bool hasWork() const
            {
                return m_tail.load() != m_head.load() || m_overflowSize.load() != 0;
            }

            // About how many items wait in the ring.
            std::size_t waiting() const
            {
                const std::size_t tail = m_tail.load(std::memory_order_relaxed);
                const std::size_t head = m_head.load(std::memory_order_relaxed);
                return tail > head ? tail - head : 0;
            }

            // How many items have been taken so far: the starvation monitor's measure of progress.
            std::size_t taken() const
            {
                return m_head.load(std::memory_order_relaxed) + m_overflowTaken.load(std::memory_order_relaxed);
            }

            std::size_t head() const { return m_head.load(std::memory_order_relaxed); }
            std::size_t tail() const { return m_tail.load(std::memory_order_relaxed); }
            bool overflowing() const { return m_overflowSize.load(std::memory_order_relaxed) != 0; }

            // Claims up to the given number of the ring's oldest items at once and returns how many, the first at
            // first; each is then taken with takeAt, by this thread or one it hands them to.
            std::size_t claim(std::size_t most, std::size_t& first)
            {
                std::size_t head = m_head.load(std::memory_order_relaxed);
                for (;;)
                {
                    const std::size_t tail = m_tail.load(std::memory_order_relaxed);
                    const std::size_t count = std::min(most, tail > head ? tail - head : 0);
                    if (count == 0)
                    {
                        return 0;
                    }
                    if (m_head.compare_exchange_weak(head, head + count, std::memory_order_relaxed))
                    {
                        first = head;
                        return count;
                    }
                }
            }

            // Takes the claimed item at a ring position, waiting for its producer to finish publishing it.
            void takeAt(std::size_t position, SQueuedItem& item)
            {
                SSlot& slot = m_slots[position & (ringSlots - 1)];
                CShortWait wait;
                while (slot.sequence.load(std::memory_order_acquire) != position + 1)
                {
                    if (!wait.keepLooking())
                    {
                        std::this_thread::yield();
                    }
                }
                _moveOut(slot, position, item);
            }

        private:
            // A cache line each, so that consumers finishing neighbouring slots do not share a line.
            struct alignas(cacheLine) SSlot
            {
                std::atomic<std::size_t> sequence;
                SQueuedItem item;
            };

            // Moves a taken item out of its slot and hands the slot to the producer of the next lap.
            static void _moveOut(SSlot& slot, std::size_t position, SQueuedItem& item)
            {
                item.work = slot.item.work;
                item.body = std::move(slot.item.body);
                slot.sequence.store(position + ringSlots, std::memory_order_release);
            }

            bool _tryPushRing(SQueuedItem& item)
            {
                std::size_t position = m_tail.load(std::memory_order_relaxed);
                for (;;)
                {
                    SSlot& slot = m_slots[position & (ringSlots - 1)];
                    const std::size_t sequence = slot.sequence.load(std::memory_order_acquire);
                    const auto difference = static_cast<std::ptrdiff_t>(sequence - position);
                    if (difference == 0)
                    {
                        if (m_tail.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
                        {
                            slot.item.work = item.work;
                            slot.item.body = std::move(item.body);
                            slot.sequence.store(position + 1, std::memory_order_release);
                            // The slot this producer most likely fills a few items later: its line is on
                            // its way back from the consumer that emptied it by then.
                            __builtin_prefetch(&m_slots[(position + prefetchDistance) & (ringSlots - 1)], 1);
                            return true;
                        }
                    }
                    else if (difference < 0)
                    {
                        return false;
                    }
                    else
                    {
                        position = m_tail.load(std::memory_order_relaxed);
                    }
                }
            }

            bool _tryPopRing(SQueuedItem& item)
            {
                std::size_t position = m_head.load(std::memory_order_relaxed);
                for (;;)
                {
                    SSlot& slot = m_slots[position & (ringSlots - 1)];
                    const std::size_t sequence = slot.sequence.load(std::memory_order_acquire);
                    const auto difference = static_cast<std::ptrdiff_t>(sequence - (position + 1));
                    if (difference == 0)
                    {
                        if (m_head.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
                        {
                            _moveOut(slot, position, item);
                            return true;
                        }
                    }
                    else if (difference < 0)
                    {
                        return false;
                    }
                    else
                    {
                        position = m_head.load(std::memory_order_relaxed);
                    }
                }
            }

            const std::unique_ptr<SSlot[]> m_slots;
            alignas(cacheLine) std::atomic<std::size_t> m_tail{0};
            alignas(cacheLine) std::atomic<std::size_t> m_head{0};
            alignas(cacheLine) std::atomic<std::size_t> m_overflowSize{0};
            std::atomic<std::size_t> m_overflowTaken{0};
            std::mutex m_overflowMutex;
            std::deque<SQueuedItem> m_overflow;
        };

        // Keeps one thread per processor but one; more threads are injected only while queued work stops making
        // progress for the starvation delay although every thread is inside an item (items that block or
        // spin-wait on later items), as the system pool does, and those extra threads leave again once
        // they have been idle for a while. A busy machine that merely delays the workers adds none. A wake-up
        // goes to the worker that fell asleep last, so the workers a steady load needs are the ones it keeps
        // waking and the rest stay asleep long enough to leave: woken in turn, the dozens of threads a burst
        // of blocked items had added each found work often enough to stay for good.
        //
        // Sleeping and waking: an idle worker counts itself in m_sleepers and then looks at the queue once
        // more; a submitter publishes its item and then looks at m_sleepers. Both sides use sequentially
        // consistent operations, so at least one of them sees the other. A submitter that sees a sleeper
        // claims it (takes it off the count) and hands it one wake token; a worker that finds work after
        // counting itself takes itself off the count again, or, when a submitter claimed it first, takes
        // the token that is on its way. Idle workers first spin (counted in m_spinning) and a submitter wakes
        // no sleeper while the spinners are at least as many as the waiting items; the spinner stops counting
        // itself before it sleeps, and the same ordering argument covers that step. Submitting touches no lock
        // unless every idle worker sleeps.
        //
        // Taking work: one awake worker at a time, the lead, takes items as they come. The other workers help
        // only with items that have waited the help delay: either the lead is inside a long item (the helper
        // then takes the role over), or items come faster than one thread runs them. A helper facing a long
        // backlog claims a range of it at once. A range whose worker has not finished it within the help delay
        // is shared out to idle workers, and the starvation monitor wakes a sleeper for one that stops moving.
        class CThreadPool
        {
        public:
            CThreadPool() : m_coreThreads(_processorCount()), m_oneProcessor(getThreadPoolProcessorCount() == 1)
            {
                m_asleep.reserve(maximumThreads);
            }

            bool submit(SQueuedItem&& item)
            {
                if (!m_queue.push(std::move(item)))
                {
                    return false;
                }
                fullFence();
                // A worker that is looking for work will find this item; none needs waking for it. Items beyond
                // the looking workers wake sleepers now: a woken worker takes tens of microseconds to start,
                // and a burst would otherwise spread over the pool one wake-up after the other.
                const std::int64_t spinning = m_spinning.load();
                if (spinning == 0 || (m_sleepers.load(std::memory_order_relaxed) > 0 &&
                                      static_cast<std::int64_t>(m_queue.waiting()) > spinning))
                {
                    if (_claimSleeper())
                    {
                        _wakeOne();
                    }
                    else if (m_threads.load(std::memory_order_relaxed) < m_coreThreads)
                    {
                        _addThread(m_coreThreads);
                    }
                }
                if (m_monitorParked.load(std::memory_order_relaxed) && m_monitorParked.exchange(false))
                {
                    m_monitorParked.notify_one();
                }
                if (!m_monitorStarted.load(std::memory_order_relaxed))
                {
                    _startMonitor();
                }
                return true;
            }

            std::size_t threadCount() const { return m_threads.load(); }

            std::chrono::milliseconds setIdleExitDelay(std::chrono::milliseconds delay)
            {
                return std::chrono::milliseconds(m_idleExitMs.exchange(std::max<std::int64_t>(1, delay.count())));
            }

            // Workers looking for work or asleep, and threads not made yet below the processor count.
            std::size_t idleCount() const
            {
                const std::size_t threads = m_threads.load(std::memory_order_relaxed);
                const std::int64_t idle = std::max<std::int64_t>(0, m_sleepers.load(std::memory_order_relaxed)) +
                                          std::max<std::int64_t>(0, m_spinning.load(std::memory_order_relaxed));
                return static_cast<std::size_t>(idle) + (threads < m_coreThreads ? m_coreThreads - threads : 0);
            }

            // A worker inside an item is about to block: queued work that no idle worker takes would
            // otherwise wait for the starvation monitor, one thread per delay.
            void workerWillBlock()
            {
                if (!t_worker || !_hasWork())
                {
                    return;
                }
                if (_claimSleeper())
                {
                    _wakeOne();
                }
                else if (m_spinning.load() == 0)
                {
                    _addThread(maximumThreads);
                }
            }

        private:
            // The processor left over is the submitter's: a parallelFor's caller works among the helpers, and a
            // thread queueing a burst shared its processor with a worker. Two at least, so that a nested wait on
            // a one-processor machine still finds a thread.
            static std::size_t _processorCount()
            {
                return std::max<std::size_t>(2, getThreadPoolProcessorCount() - 1);
            }

            // One per running worker, on its own cache line: the worker alone writes it, the monitor reads.
            struct SWorkerSlot
            {
                alignas(cacheLine) std::atomic<bool> taken{false};
                std::atomic<bool> busy{false};
                // Ring positions this worker claimed and has not taken yet: [rangeNext, rangeEnd). Whoever takes
                // one advances rangeNext; positions only grow, so a stale view never takes a wrong item.
                std::atomic<std::size_t> rangeNext{0};
                std::atomic<std::size_t> rangeEnd{0};
            };

            // What a worker remembers between looks: as a helper, the ring as it first saw it waiting; as lead or
            // helper, another worker's range that it saw open.
            struct SHelperView
            {
                std::chrono::steady_clock::time_point lastLook;
                bool marked = false;
                std::size_t markHead = 0;
                std::size_t markTail = 0;
                std::chrono::steady_clock::time_point markTime;
                // A range seen open, known by its end, and since when.
                SWorkerSlot* stalled = nullptr;
                std::size_t stalledEnd = 0;
                std::chrono::steady_clock::time_point stalledSince;
            };

            bool _hasWork() const { return m_queue.hasWork() || m_openRanges.load() != 0; }

            // Progress for the starvation monitor: items taken from the ring, the overflow list and the ranges.
            std::size_t _taken() const
            {
                std::size_t taken = m_queue.taken();
                if (m_openRanges.load(std::memory_order_relaxed) != 0)
                {
                    const std::size_t used = m_slotsUsed.load(std::memory_order_relaxed);
                    for (std::size_t i = 0; i < used; ++i)
                    {
                        taken += m_slots[i].rangeNext.load(std::memory_order_relaxed);
                    }
                }
                return taken;
            }

            // Takes the next position of a worker's range; false once it is empty.
            bool _takeFromRange(SWorkerSlot& owner, std::size_t next, SQueuedItem& item)
            {
                const std::size_t end = owner.rangeEnd.load(std::memory_order_acquire);
                while (next < end)
                {
                    if (owner.rangeNext.compare_exchange_weak(next, next + 1, std::memory_order_relaxed))
                    {
                        if (next + 1 == end)
                        {
                            m_openRanges.fetch_sub(1, std::memory_order_relaxed);
                        }
                        m_queue.takeAt(next, item);
                        return true;
                    }
                }
                return false;
            }

            // One look for work. The lead takes items as they come; the others only help with work that waits.
            bool _look(SWorkerSlot& self, SHelperView& view, SQueuedItem& item)
            {
                if (_takeFromRange(self, self.rangeNext.load(std::memory_order_relaxed), item))
                {
                    return true;
                }
                SWorkerSlot* lead = m_lead.load(std::memory_order_relaxed);
                if (lead == &self || (lead == nullptr && m_lead.compare_exchange_strong(lead, &self)))
                {
                    view.marked = false;
                    return m_queue.pop(item) || _takeStalled(view, item);
                }
                return _help(self, view, item);
            }

            bool _help(SWorkerSlot& self, SHelperView& view, SQueuedItem& item)
            {
                // Helpers look once a delay: the queue's ends are lines that the lead and the submitters write
                // for every item, and each reader takes them away from their writers.
                const auto now = std::chrono::steady_clock::now();
                if (now - view.lastLook < helpDelay)
                {
                    return false;
                }
                view.lastLook = now;
                if (m_queue.overflowing())
                {
                    // A burst beyond the ring: everyone takes from it, as it is long enough for all.
                    return m_queue.pop(item);
                }
                const std::size_t head = m_queue.head();
                const std::size_t tail = m_queue.tail();
                if (tail <= head)
                {
                    view.marked = false;
                    return _takeStalled(view, item);
                }
                if (!view.marked || head >= view.markTail)
                {
                    view.marked = true;
                    view.markHead = head;
                    view.markTail = tail;
                    view.markTime = now;
                    return false;
                }
                if (now - view.markTime < helpDelay)
                {
                    return false;
                }
                view.marked = false;
                if (head == view.markHead)
                {
                    // The lead took nothing meanwhile: it is inside a long item, or has no processor. Taking the
                    // role over spares the next items the wait.
                    SWorkerSlot* lead = m_lead.load(std::memory_order_relaxed);
                    m_lead.compare_exchange_strong(lead, &self);
                }
                const std::size_t waiting = tail - head;
                if (waiting < rangeItems)
                {
                    return m_queue.pop(item);
                }
                std::size_t first = 0;
                const std::size_t count = m_queue.claim(std::min(rangeItems, waiting / 2), first);
                if (count == 0)
                {
                    return false;
                }
                if (count > 1)
                {
                    // Counted before others can take its last item. The end after the start: a view that mixes the
                    // old range and the new one never finds an open range.
                    m_openRanges.fetch_add(1, std::memory_order_relaxed);
                    self.rangeNext.store(first + 1, std::memory_order_relaxed);
                    self.rangeEnd.store(first + count, std::memory_order_release);
                }
                m_queue.takeAt(first, item);
                return true;
            }

            // Takes an item from another worker's range once that range has been open for the help delay: its
            // items are long, or its worker is held up, and idle threads share them out.
            bool _takeStalled(SHelperView& view, SQueuedItem& item)
            {
                if (m_openRanges.load(std::memory_order_relaxed) == 0)
                {
                    view.stalled = nullptr;
                    return false;
                }
                if (view.stalled != nullptr)
                {
                    const std::size_t end = view.stalled->rangeEnd.load(std::memory_order_acquire);
                    const std::size_t next = view.stalled->rangeNext.load(std::memory_order_relaxed);
                    if (next < end && end == view.stalledEnd)
                    {
                        return std::chrono::steady_clock::now() - view.stalledSince >= helpDelay &&
                               _takeFromRange(*view.stalled, next, item);
                    }
                    view.stalled = nullptr;
                }
                const std::size_t used = m_slotsUsed.load(std::memory_order_relaxed);
                for (std::size_t i = 0; i < used; ++i)
                {
                    const std::size_t end = m_slots[i].rangeEnd.load(std::memory_order_acquire);
                    if (m_slots[i].rangeNext.load(std::memory_order_relaxed) < end)
                    {
                        view.stalled = &m_slots[i];
                        view.stalledEnd = end;
                        view.stalledSince = std::chrono::steady_clock::now();
                        break;
                    }
                }
                return false;
            }

            // A lead that stops looking leaves the role to the next worker that looks.
            void _leaveLead(SWorkerSlot& self)
            {
                SWorkerSlot* expected = &self;
                m_lead.compare_exchange_strong(expected, nullptr);
            }

            // Reserves a thread below the limit and starts it; no lock is held while the thread is made.
            bool _addThread(std::size_t limit)
            {
                std::size_t threads = m_threads.load();
                do
                {
                    if (threads >= limit)
                    {
                        return false;
                    }
                } while (!m_threads.compare_exchange_weak(threads, threads + 1));
                try
                {
                    std::thread(&CThreadPool::_startWorker, this).detach();
                    return true;
                }
                catch (const std::system_error&)
                {
                    // Out of threads: the waiting work goes to the next free one.
                    m_threads.fetch_sub(1);
                    return false;
                }
            }

            void _startMonitor()
            {
                std::lock_guard<std::mutex> guard(m_sleepMutex);
                if (m_monitorStarted.load())
                {
                    return;
                }
                try
                {
                    std::thread(&CThreadPool::_monitor, this).detach();
                    m_monitorStarted.store(true);
                }
                catch (const std::system_error&)
                {
                    // Tried again by the next submission.
                }
            }

            bool _claimSleeper()
            {
                std::int64_t sleepers = m_sleepers.load();
                while (sleepers > 0)
                {
                    if (m_sleepers.compare_exchange_weak(sleepers, sleepers - 1))
                    {
                        return true;
                    }
                }
                return false;
            }

            // The token goes to the worker that fell asleep last, or waits for the next one to look for it.
            void _wakeOne()
            {
                std::lock_guard<std::mutex> guard(m_sleepMutex);
                if (m_asleep.empty())
                {
                    ++m_wakeTokens;
                    return;
                }
                SSleeper* latest = m_asleep.back();
                m_asleep.pop_back();
                latest->woken = true;
                latest->wake.notify_one();
            }

            // Sleeps until woken for work: true. False when this thread, one beyond the processor count,
            // stayed idle for the exit delay and has left the pool's count.
            bool _sleep()
            {
                m_sleepers.fetch_add(1);
                for (;;)
                {
                    if (_hasWork())
                    {
                        if (!_claimSleeper())
                        {
                            _takeToken(nullptr);
                        }
                        else
                        {
                            // The item may still be on its way into the queue: let its submitter run.
                            std::this_thread::yield();
                        }
                        return true;
                    }
                    const std::chrono::milliseconds idleExitDelay(m_idleExitMs.load(std::memory_order_relaxed));
                    if (_takeToken(&idleExitDelay))
                    {
                        return true;
                    }
                    if (m_threads.load() <= m_coreThreads)
                    {
                        continue;
                    }
                    if (!_claimSleeper())
                    {
                        _takeToken(nullptr);
                        return true;
                    }
                    std::size_t threads = m_threads.load();
                    while (threads > m_coreThreads)
                    {
                        if (m_threads.compare_exchange_weak(threads, threads - 1))
                        {
                            return false;
                        }
                    }
                    m_sleepers.fetch_add(1);
                }
            }

            // Waits for a wake token, without time-out when none is given; false when the time ran out.
            bool _takeToken(const std::chrono::milliseconds* timeout)
            {
                std::unique_lock<std::mutex> guard(m_sleepMutex);
                if (m_wakeTokens > 0)
                {
                    --m_wakeTokens;
                    return true;
                }
                SSleeper self;
                m_asleep.push_back(&self);
                if (timeout == nullptr)
                {
                    self.wake.wait(guard, [&self] { return self.woken; });
                }
                else if (!self.wake.wait_for(guard, *timeout, [&self] { return self.woken; }))
                {
                    m_asleep.erase(std::find(m_asleep.begin(), m_asleep.end(), &self));
                    return false;
                }
                return true;
            }

            void _monitor()
            {
                for (;;)
                {
                    if (!_hasWork())
                    {
                        m_monitorParked.store(true);
                        if (!_hasWork())
                        {
                            m_monitorParked.wait(true);
                        }
                        m_monitorParked.store(false);
                        continue;
                    }
                    const std::size_t before = _taken();
                    std::this_thread::sleep_for(starvationDelay);
                    if (!_hasWork() || _taken() != before)
                    {
                        continue;
                    }
                    // Claimed items wait for their worker without waking anyone: a sleeper takes them over.
                    if (_claimSleeper())
                    {
                        _wakeOne();
                    }
                    else if (_allBusy())
                    {
                        _addThread(maximumThreads);
                    }
                }
            }

            bool _allBusy() const
            {
                for (const SWorkerSlot& slot : m_slots)
                {
                    if (slot.taken.load(std::memory_order_relaxed) && !slot.busy.load(std::memory_order_relaxed))
                    {
                        return false;
                    }
                }
                return true;
            }

            void _startWorker()
            {
                t_worker = true;
                // There are never more workers than slots, so a free one is always found.
                SWorkerSlot* mine = nullptr;
                while (mine == nullptr)
                {
                    for (SWorkerSlot& slot : m_slots)
                    {
                        if (!slot.taken.load(std::memory_order_relaxed) && !slot.taken.exchange(true))
                        {
                            mine = &slot;
                            const std::size_t index = static_cast<std::size_t>(mine - m_slots) + 1;
                            std::size_t used = m_slotsUsed.load();
                            while (used < index && !m_slotsUsed.compare_exchange_weak(used, index))
                            {
                            }
                            break;
                        }
                    }
                }
                _run(*mine);
                mine->taken.store(false);
            }

            // The watch: yields between looks, still counted as spinning so that submitters wake nobody for the
            // first item of a burst; on a busy machine it hands the processor to others meanwhile.
            bool _watch(SWorkerSlot& self, SHelperView& view, SQueuedItem& item)
            {
                const std::int64_t micros = m_watchMicros.load(std::memory_order_relaxed);
                const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(micros);
                bool found = false;
                for (int round = 1; !found; ++round)
                {
                    std::this_thread::yield();
                    found = _look(self, view, item);
                    if (round % idleYields == 0 && std::chrono::steady_clock::now() >= until)
                    {
                        break;
                    }
                }
                m_watchMicros.store(found ? std::min(micros * 2, longestWatchMicros)
                                          : std::max(micros / 2, shortestWatchMicros),
                                    std::memory_order_relaxed);
                return found;
            }

            // Looks for work a number of times, pausing between looks.
            bool _spinPop(SWorkerSlot& self, SHelperView& view, SQueuedItem& item, int spins)
            {
                for (int spin = 0; spin < spins; ++spin)
                {
                    _mm_pause();
                    if (_look(self, view, item))
                    {
                        return true;
                    }
                }
                return false;
            }

            void _run(SWorkerSlot& slot)
            {
                SQueuedItem item;
                SHelperView view;
                int spins = idleSpins;
                for (;;)
                {
                    // A worker that just finished an item first looks again without counting itself as
                    // spinning: in a burst the next item is usually there within a few looks, and the
                    // spinning count, which every submitter reads, then stays unchanged.
                    const bool atOnce = _look(slot, view, item);
                    if (!atOnce && _spinPop(slot, view, item, quietSpins))
                    {
                        spins = std::min(spins * 2, idleSpins);
                    }
                    else if (!atOnce)
                    {
                        m_spinning.fetch_add(1);
                        bool found = _spinPop(slot, view, item, spins);
                        if (!found && !m_oneProcessor && !m_watching.load(std::memory_order_relaxed) &&
                            !m_watching.exchange(true))
                        {
                            found = _watch(slot, view, item);
                            m_watching.store(false, std::memory_order_relaxed);
                        }
                        const bool lastSpinning = m_spinning.fetch_sub(1) == 1;
                        spins = found ? std::min(spins * 2, idleSpins) : std::max(spins / 2, fewestSpins);
                        if (!found)
                        {
                            _leaveLead(slot);
                            if (!_sleep())
                            {
                                return;
                            }
                            // On one processor the wake-up puts this thread in place of its submitter, which
                            // would then wake a worker again for each item of a burst: let it go on first.
                            if (m_oneProcessor)
                            {
                                std::this_thread::yield();
                            }
                            continue;
                        }
                        // Submitters wake nobody while a worker spins, so the worker that stops spinning
                        // wakes the next one when more work waits: a burst spreads over the pool without
                        // its submitter paying for the wake-ups.
                        if (lastSpinning && _hasWork() && _claimSleeper())
                        {
                            _wakeOne();
                        }
                    }
                    slot.busy.store(true, std::memory_order_relaxed);
                    try
                    {
                        if (item.work != nullptr)
                        {
                            item.work->callback(nullptr, item.work->context, item.work);
                        }
                        else
                        {
                            std::function<void()> body = std::move(item.body);
                            item.body = nullptr;
                            body();
                        }
                    }
                    catch (...)
                    {
                        // An exception must not end the process from a pool thread; the engine's own
                        // bodies hand theirs to whoever waits, this only catches foreign ones.
                        logPrintLevel(3, "Unhandled exception in a thread-pool work item\n");
                    }
                    item.work = nullptr;
                    slot.busy.store(false, std::memory_order_relaxed);
                }
            }

            const std::size_t m_coreThreads;
            const bool m_oneProcessor;
            CWorkQueue m_queue;
            alignas(cacheLine) std::atomic<std::int64_t> m_sleepers{0};
            alignas(cacheLine) std::atomic<std::int64_t> m_spinning{0};
            alignas(cacheLine) std::atomic<std::size_t> m_threads{0};
            std::atomic<bool> m_monitorStarted{false};
            alignas(cacheLine) std::atomic<bool> m_monitorParked{false};
            // A sleeping worker's own wake-up, so that the last one to sleep can be the first woken.
            struct SSleeper
            {
                std::condition_variable wake;
                bool woken = false;
            };
            std::mutex m_sleepMutex;
            // Under m_sleepMutex: the sleepers, the latest last, and tokens handed out while none slept yet.
            std::vector<SSleeper*> m_asleep;
            std::size_t m_wakeTokens = 0;
            std::atomic<std::int64_t> m_idleExitMs{defaultIdleExitDelay.count()};
            // Whether a worker watches, and for how long the next watch lasts.
            alignas(cacheLine) std::atomic<bool> m_watching{false};
            std::atomic<std::int64_t> m_watchMicros{longestWatchMicros};
            alignas(cacheLine) std::atomic<SWorkerSlot*> m_lead{nullptr};
            alignas(cacheLine) std::atomic<std::size_t> m_openRanges{0};
            // Slots below this index have been used; the rest were never taken.
            std::atomic<std::size_t> m_slotsUsed{0};
            SWorkerSlot m_slots[maximumThreads];
        };

        CThreadPool& pool()
        {
            // Never destroyed: pool threads may still be running when the process exits.
            static CThreadPool* instance = new CThreadPool();
            return *instance;
        }

        // Idle records, last in first out, as a lock-free stack: a lock here would be taken twice per item
        // by the submitter and every worker, and a holder preempted by a busy machine would stall them all.
        // The top is a record pointer with a change count in its high 16 bits (user-space addresses fit in
        // 48), so that a pop racing with a pop and a push of the same record cannot succeed on a stale link.
        // Records are never freed while the pool runs, so reading a popped record's link is always safe.
        class SFreeList
        {
        public:
            void push(SThreadPoolData* record)
            {
                std::uint64_t top = m_top.load(std::memory_order_relaxed);
                do
                {
                    record->m_nextFree.store(_record(top), std::memory_order_relaxed);
                } while (!m_top.compare_exchange_weak(top, _pack(record, top), std::memory_order_release,
                                                      std::memory_order_relaxed));
            }

            SThreadPoolData* pop()
            {
                std::uint64_t top = m_top.load(std::memory_order_acquire);
                for (;;)
                {
                    SThreadPoolData* record = _record(top);
                    if (record == nullptr)
                    {
                        return nullptr;
                    }
                    if (m_top.compare_exchange_weak(top, _pack(record->m_nextFree.load(std::memory_order_relaxed), top), std::memory_order_acquire,
                                                    std::memory_order_acquire))
                    {
                        return record;
                    }
                }
            }

        private:
            static constexpr std::uint64_t C_ADDRESS_MASK = (std::uint64_t(1) << 48) - 1;

            static SThreadPoolData* _record(std::uint64_t packed)
            {
                return reinterpret_cast<SThreadPoolData*>(static_cast<std::uintptr_t>(packed & C_ADDRESS_MASK));
            }

            // The new top with the previous top's change count plus one.
            static std::uint64_t _pack(SThreadPoolData* record, std::uint64_t previous)
            {
                return ((previous & ~C_ADDRESS_MASK) + (C_ADDRESS_MASK + 1)) |
                       static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(record));
            }

            std::atomic<std::uint64_t> m_top{0};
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
        SQueuedItem item;
        item.work = work;
        if (!pool().submit(std::move(item)))
        {
            throw std::bad_alloc();
        }
    }

    void closeThreadPoolWork(SThreadPoolWork* work)
    {
        delete work;
    }

    SThreadPoolData* acquireThreadPoolWork()
    {
        SThreadPoolData* record = freeList().pop();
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
        // The body rides in the queue itself: a record would be one more line that the worker which last
        // ran it has to hand back, and the free list's top one more line shared by every worker.
        SQueuedItem item;
        item.body = std::move(body);
        return pool().submit(std::move(item));
    }

    void threadPoolWorkCallback(void* instance, void* context, SThreadPoolWork* work)
    {
        (void)instance;
        (void)work;
        SThreadPoolData* record = static_cast<SThreadPoolData*>(context);
        std::function<void()> body = std::move(record->m_body);
        record->m_body = nullptr;
        freeList().push(record);
        // The record is reusable from here on; the body runs from the local copy.
        body();
    }

    std::size_t getThreadPoolProcessorCount()
    {
        // Asked on every split of work: the affinity alone is one system call, while the processor count
        // reads a file under /sys each time.
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        {
            return static_cast<std::size_t>(CPU_COUNT(&allowed));
        }
        return std::max<std::size_t>(1, std::thread::hardware_concurrency());
    }

    std::chrono::milliseconds setThreadPoolIdleExitDelay(std::chrono::milliseconds delay)
    {
        return pool().setIdleExitDelay(delay);
    }

    void threadPoolThreadWillBlock()
    {
        if (t_worker)
        {
            pool().workerWillBlock();
        }
    }

    bool CShortWait::keepLooking()
    {
        constexpr auto spinTime = std::chrono::microseconds(50);
        constexpr auto yieldTime = std::chrono::milliseconds(1);
        if (m_rounds == 0)
        {
            m_start = std::chrono::steady_clock::now();
        }
        ++m_rounds;
        // The clock is read now and then: a pause is far cheaper.
        if ((m_rounds & 31) != 0)
        {
            _mm_pause();
            return true;
        }
        const auto elapsed = std::chrono::steady_clock::now() - m_start;
        if (elapsed < spinTime)
        {
            _mm_pause();
            return true;
        }
        if (m_yields && elapsed < yieldTime)
        {
            std::this_thread::yield();
            return true;
        }
        return false;
    }

    std::size_t getThreadPoolIdleCount()
    {
        return pool().idleCount();
    }

    std::size_t getThreadPoolThreadCount()
    {
        return pool().threadCount();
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
