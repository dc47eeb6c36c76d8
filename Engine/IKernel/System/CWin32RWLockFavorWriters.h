#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Orvane::Engine
{
    // Reader/writer lock that always lets writers go first: a new reader waits while any writer waits or
    // writes, and a leaving writer hands the lock straight to the next waiting writer before any reader is
    // let in. Meant for registries read far more often than written; a holder may block. Not re-entrant.
    // Uncontended operations are one atomic exchange; waits go through the mutex and condition variables.
    class CWin32RWLockFavorWriters
    {
    public:
        CWin32RWLockFavorWriters();
        ~CWin32RWLockFavorWriters();

        CWin32RWLockFavorWriters(const CWin32RWLockFavorWriters&) = delete;
        CWin32RWLockFavorWriters& operator=(const CWin32RWLockFavorWriters&) = delete;

        void lockRead()
        {
            std::uint64_t state = m_state.load(std::memory_order_relaxed);
            if ((state & (C_BLOCKS_READERS | C_READERS_MASK)) < C_READERS_MASK &&
                m_state.compare_exchange_weak(state, state + 1, std::memory_order_acquire, std::memory_order_relaxed))
            {
                return;
            }
            _lockReadSlow();
        }
        void unlockRead();
        void lockWrite();
        void unlockWrite();

        // Internal views for diagnostics and tests.
        std::int32_t _getNumWritersWaiting() const;
        std::int32_t _getNumReadersWaiting() const;
        // The high 16 bits are 1 while a writer holds the lock, the low 16 bits count the readers holding it.
        std::uint32_t _getActiveWriterReaders() const;

    private:
        // m_state: bits 0-15 the readers holding the lock, bit 16 a writer holds it (together the
        // active writer/readers word), bits 32-47 the writers waiting, bits 48-63 the readers waiting.
        static constexpr std::uint64_t C_READERS_MASK = 0xFFFFull;
        static constexpr std::uint64_t C_WRITER_HOLDS = 0x10000ull;
        static constexpr std::uint64_t C_ACTIVE_MASK = 0xFFFFFFFFull;
        static constexpr std::uint64_t C_ONE_WRITER_WAITING = 1ull << 32;
        static constexpr std::uint64_t C_WRITERS_WAITING_MASK = 0xFFFFull << 32;
        static constexpr std::uint64_t C_ONE_READER_WAITING = 1ull << 48;
        static constexpr std::uint64_t C_READERS_WAITING_MASK = 0xFFFFull << 48;
        static constexpr std::uint64_t C_BLOCKS_READERS = C_WRITER_HOLDS | C_WRITERS_WAITING_MASK;

        void _lockReadSlow();
        void _unlockReadSlow();
        void _lockWriteSlow();
        void _unlockWriteSlow();

        std::atomic<std::uint64_t> m_state{0};
        // Under m_mutex: lock hand-overs to waiting writers not yet taken up (at most 1).
        std::uint32_t m_writerGrants = 0;
        // Every change that can end a wait is made under this mutex, so no wake-up is lost.
        std::mutex m_mutex;
        std::condition_variable m_readersWake;
        std::condition_variable m_writerWake;
    };
} // namespace Orvane::Engine
