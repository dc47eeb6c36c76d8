/*
 * Packs the holders and waiters of a reader/writer lock into one atomic word, so an uncontended
 * lock or unlock is a single compare-exchange. When that does not suffice, the slow paths take the
 * mutex, but they still change the word by compare-exchange because fast paths run without the
 * mutex. Blocked threads add themselves to a waiting count in the word, which steers the releasing
 * thread into the slow path that wakes them. A writer is released by a grant, with the lock
 * already its own; readers are woken together and count themselves in.
 */
#include "IKernel/System/CWin32RWLockFavorWriters.h"

#include "IKernel/Debugging/CException.h"

// Every failed check below marks a broken invariant of the lock, not a condition callers handle.

namespace Orvane::Engine
{
    CWin32RWLockFavorWriters::CWin32RWLockFavorWriters() = default;

    CWin32RWLockFavorWriters::~CWin32RWLockFavorWriters() = default;

    void CWin32RWLockFavorWriters::_lockReadSlow()
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        std::uint64_t state = m_state.load(std::memory_order_relaxed);
        for (;;)
        {
            // The state is tested again because the writer may have left between the fast path and
            // taking the mutex. The fast exchange may also have failed only because another reader
            // changed the count.
            if ((state & C_BLOCKS_READERS) == 0)
            {
                // One more reader on a full 16-bit count would carry into bit 16, the writer bit.
                if ((state & C_READERS_MASK) == C_READERS_MASK)
                {
                    ORVANE_RAISE(CInternalErrorException, "m_activeWriterReaders != 0");
                }
                if (m_state.compare_exchange_weak(state, state + 1, std::memory_order_acq_rel))
                {
                    return;
                }
                continue;
            }
            if ((state & C_READERS_WAITING_MASK) == C_READERS_WAITING_MASK)
            {
                ORVANE_RAISE(CInternalErrorException, "m_numReadersWaiting <= 0");
            }
            // A nonzero waiting count has two effects: lockWrite's exchange from 0 cannot succeed,
            // and unlockWrite's exchange from exactly C_WRITER_HOLDS fails, so the leaving writer
            // goes through the slow path and notifies.
            if (m_state.compare_exchange_weak(state, state + C_ONE_READER_WAITING, std::memory_order_acq_rel))
            {
                break;
            }
        }

        // Only paths under the mutex set the writer bit or add waiting writers, so once the wait ends nothing
        // can block readers again before this reader is counted in.
        m_readersWake.wait(guard, [this] { return (m_state.load(std::memory_order_acquire) & C_BLOCKS_READERS) == 0; });
        state = m_state.load(std::memory_order_relaxed);
        for (;;)
        {
            if ((state & C_READERS_WAITING_MASK) == 0)
            {
                ORVANE_RAISE(CInternalErrorException, "m_numReadersWaiting < 0");
            }
            if ((state & C_READERS_MASK) == C_READERS_MASK)
            {
                ORVANE_RAISE(CInternalErrorException, "m_activeWriterReaders != 0");
            }
            // One exchange moves this reader from waiting to holding. With two readers waiting,
            // 0x0002000000000000 becomes 0x0001000000000001. It can fail when a reader on the fast
            // path changes the word, hence the loop.
            if (m_state.compare_exchange_weak(state, state - C_ONE_READER_WAITING + 1, std::memory_order_acq_rel))
            {
                return;
            }
        }
    }

    void CWin32RWLockFavorWriters::unlockRead()
    {
        std::uint64_t state = m_state.load(std::memory_order_relaxed);
        for (;;)
        {
            std::uint64_t readers = state & C_READERS_MASK;
            // Checks, and the hand-over to a waiting writer by the last reader, take the slow path.
            if (readers == 0 || (state & C_WRITER_HOLDS) != 0 ||
                (readers == 1 && (state & C_WRITERS_WAITING_MASK) != 0))
            {
                _unlockReadSlow();
                return;
            }
            // A failed exchange reloads the state, so a writer that queued in the meantime is seen
            // in the next round and the last reader turns to the slow path.
            if (m_state.compare_exchange_weak(state, state - 1, std::memory_order_release, std::memory_order_relaxed))
            {
                return;
            }
        }
    }

    void CWin32RWLockFavorWriters::_unlockReadSlow()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        std::uint64_t state = m_state.load(std::memory_order_relaxed);
        for (;;)
        {
            if ((state & C_WRITER_HOLDS) != 0)
            {
                ORVANE_RAISE(CInternalErrorException, "HIWORD(m_activeWriterReaders) != 0");
            }
            if ((state & C_READERS_MASK) == 0)
            {
                ORVANE_RAISE(CInternalErrorException, "LOWORD(m_activeWriterReaders <= 0)");
            }
            std::uint64_t next = state - 1;
            // Release and hand-over happen in one exchange. With one reader and one waiting
            // writer, 0x100000001 becomes 0x10000, and the word never shows a free lock that
            // another thread could take first.
            bool handOver = (next & C_READERS_MASK) == 0 && (next & C_WRITERS_WAITING_MASK) != 0;
            if (handOver)
            {
                // The last reader makes one waiting writer the holder.
                next = next - C_ONE_WRITER_WAITING + C_WRITER_HOLDS;
            }
            if (m_state.compare_exchange_weak(state, next, std::memory_order_acq_rel))
            {
                if (handOver)
                {
                    ++m_writerGrants;
                    // Notified under the mutex: the waiter may destroy the lock as soon as it gets it.
                    m_writerWake.notify_one();
                }
                return;
            }
        }
    }

    void CWin32RWLockFavorWriters::lockWrite()
    {
        // Only a wholly zero word will do: waiting readers or writers also send the caller to the
        // slow path.
        std::uint64_t expected = 0;
        if (m_state.compare_exchange_strong(expected, C_WRITER_HOLDS, std::memory_order_acquire,
                                            std::memory_order_relaxed))
        {
            return;
        }
        _lockWriteSlow();
    }

    void CWin32RWLockFavorWriters::_lockWriteSlow()
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        std::uint64_t state = m_state.load(std::memory_order_relaxed);
        for (;;)
        {
            // Waiting readers do not matter here. Readers that were notified but have not yet
            // counted themselves in find the writer bit set and sleep on; their waiting count
            // makes this writer's unlock notify them again.
            if ((state & C_ACTIVE_MASK) == 0)
            {
                if (m_state.compare_exchange_weak(state, state | C_WRITER_HOLDS, std::memory_order_acq_rel))
                {
                    return;
                }
                continue;
            }
            if ((state & C_WRITERS_WAITING_MASK) == C_WRITERS_WAITING_MASK)
            {
                ORVANE_RAISE(CInternalErrorException, "m_numWritersWaiting <= 0");
            }
            // From this exchange on, new readers are held back. The hand-over needs the mutex,
            // which stays locked until the wait below releases it, so the grant cannot be missed.
            if (m_state.compare_exchange_weak(state, state + C_ONE_WRITER_WAITING, std::memory_order_acq_rel))
            {
                break;
            }
        }
        // The thread that grants the lock has already made this writer the holder.
        m_writerWake.wait(guard, [this] { return m_writerGrants > 0; });
        // Takes up the grant so that no other writer wakes on it. The writer bit could not serve
        // as the wake-up condition, since it is also set while some other writer holds the lock.
        --m_writerGrants;
    }

    void CWin32RWLockFavorWriters::unlockWrite()
    {
        std::uint64_t expected = C_WRITER_HOLDS;
        if (m_state.compare_exchange_strong(expected, 0, std::memory_order_release, std::memory_order_relaxed))
        {
            return;
        }
        _unlockWriteSlow();
    }

    void CWin32RWLockFavorWriters::_unlockWriteSlow()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        std::uint64_t state = m_state.load(std::memory_order_relaxed);
        for (;;)
        {
            if (((state & C_ACTIVE_MASK) >> 16) != 1)
            {
                ORVANE_RAISE(CInternalErrorException, "m_activeWriterReaders) != 1");
            }
            if ((state & C_READERS_MASK) != 0)
            {
                ORVANE_RAISE(CInternalErrorException, "LOWORD(m_activeWriterReaders) != 0");
            }
            // The writer bit stays set and only the waiting count drops: with two writers waiting,
            // 0x200010000 becomes 0x100010000.
            if ((state & C_WRITERS_WAITING_MASK) != 0)
            {
                // The lock passes straight to the next writer, ahead of every waiting reader.
                if (m_state.compare_exchange_weak(state, state - C_ONE_WRITER_WAITING, std::memory_order_acq_rel))
                {
                    ++m_writerGrants;
                    m_writerWake.notify_one();
                    return;
                }
                continue;
            }
            // The readers' waiting count is left as it is, since each woken reader subtracts
            // itself. A successful exchange does not alter the local state, so the test below
            // still sees that count.
            if (m_state.compare_exchange_weak(state, state & ~C_WRITER_HOLDS, std::memory_order_acq_rel))
            {
                if ((state & C_READERS_WAITING_MASK) != 0)
                {
                    // All are woken because they can hold the lock together.
                    m_readersWake.notify_all();
                }
                return;
            }
        }
    }

    std::int32_t CWin32RWLockFavorWriters::_getNumWritersWaiting() const
    {
        return static_cast<std::int32_t>((m_state.load() & C_WRITERS_WAITING_MASK) >> 32);
    }

    std::int32_t CWin32RWLockFavorWriters::_getNumReadersWaiting() const
    {
        return static_cast<std::int32_t>((m_state.load() & C_READERS_WAITING_MASK) >> 48);
    }

    // Gives 0x10000 while a writer holds the lock and 3 while three readers do; the value may be
    // out of date as soon as it is returned.
    std::uint32_t CWin32RWLockFavorWriters::_getActiveWriterReaders() const
    {
        return static_cast<std::uint32_t>(m_state.load() & C_ACTIVE_MASK);
    }
} // namespace Orvane::Engine
