#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Orvane::Engine
{
    // Reader/writer lock that always lets writers go first: a new reader waits while any writer waits or
    // writes, and a leaving writer hands the lock straight to the next waiting writer before any reader is
    // let in. Meant for registries read far more often than written; a holder may block. Not re-entrant.
    class CWin32RWLockFavorWriters
    {
    public:
        CWin32RWLockFavorWriters();
        ~CWin32RWLockFavorWriters();

        CWin32RWLockFavorWriters(const CWin32RWLockFavorWriters&) = delete;
        CWin32RWLockFavorWriters& operator=(const CWin32RWLockFavorWriters&) = delete;

        void lockRead();
        void unlockRead();
        void lockWrite();
        void unlockWrite();

        // Internal views for diagnostics and tests.
        std::int32_t _getNumWritersWaiting() const;
        std::int32_t _getNumReadersWaiting() const;
        std::uint32_t _getActiveWriterReaders() const;

    private:
        // m_activeWriterReaders: the high 16 bits are 1 while a writer holds the lock, the low 16 bits count
        // the readers holding it (0x10000 is one writer and no reader).
        static constexpr std::uint32_t C_WRITER_HOLDS = 0x10000u;

        std::int32_t m_numWritersWaiting = 0;
        std::int32_t m_numReadersWaiting = 0;
        std::uint32_t m_activeWriterReaders = 0;
        // Lock hand-overs to waiting writers not yet taken up (at most 1).
        std::uint32_t m_writerGrants = 0;

        mutable std::mutex m_mutex;
        std::condition_variable m_readersWake;
        std::condition_variable m_writerWake;
    };
} // namespace Orvane::Engine
