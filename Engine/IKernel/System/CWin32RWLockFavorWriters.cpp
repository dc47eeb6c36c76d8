#include "IKernel/System/CWin32RWLockFavorWriters.h"

#include "IKernel/Debugging/CException.h"

// Every failed check below marks a broken invariant of the lock, not a condition callers handle.

namespace Orvane::Engine
{
    namespace
    {
        std::uint32_t highWord(std::uint32_t value)
        {
            return value >> 16;
        }

        std::uint32_t lowWord(std::uint32_t value)
        {
            return value & 0xFFFFu;
        }
    } // namespace

    CWin32RWLockFavorWriters::CWin32RWLockFavorWriters() = default;

    CWin32RWLockFavorWriters::~CWin32RWLockFavorWriters() = default;

    void CWin32RWLockFavorWriters::lockRead()
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        if (m_numWritersWaiting > 0 || highWord(m_activeWriterReaders) != 0)
        {
            if (++m_numReadersWaiting <= 0)
            {
                ORVANE_RAISE(CInternalErrorException, "m_numReadersWaiting <= 0");
            }
            m_readersWake.wait(guard,
                               [this] { return m_numWritersWaiting == 0 && highWord(m_activeWriterReaders) == 0; });
            if (--m_numReadersWaiting < 0)
            {
                ORVANE_RAISE(CInternalErrorException, "m_numReadersWaiting < 0");
            }
            ++m_activeWriterReaders;
        }
        else if (++m_activeWriterReaders == 1 && m_numReadersWaiting != 0)
        {
            // Readers left waiting may come in as well.
            m_readersWake.notify_all();
        }
        if (highWord(m_activeWriterReaders) != 0)
        {
            ORVANE_RAISE(CInternalErrorException, "m_activeWriterReaders != 0");
        }
    }

    void CWin32RWLockFavorWriters::unlockRead()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (highWord(m_activeWriterReaders) != 0)
        {
            ORVANE_RAISE(CInternalErrorException, "HIWORD(m_activeWriterReaders) != 0");
        }
        if (m_activeWriterReaders == 0)
        {
            ORVANE_RAISE(CInternalErrorException, "LOWORD(m_activeWriterReaders <= 0)");
        }
        --m_activeWriterReaders;
        if (m_numWritersWaiting != 0 && m_activeWriterReaders == 0)
        {
            // The last reader hands the lock to one waiting writer directly.
            --m_numWritersWaiting;
            m_activeWriterReaders = C_WRITER_HOLDS;
            ++m_writerGrants;
            // Notified under the mutex: the waiter may destroy the lock as soon as it gets it.
            m_writerWake.notify_one();
        }
    }

    void CWin32RWLockFavorWriters::lockWrite()
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        if (m_activeWriterReaders == 0)
        {
            m_activeWriterReaders = C_WRITER_HOLDS;
            return;
        }
        if (++m_numWritersWaiting <= 0)
        {
            ORVANE_RAISE(CInternalErrorException, "m_numWritersWaiting <= 0");
        }
        // The thread that grants the lock has already made this writer the holder.
        m_writerWake.wait(guard, [this] { return m_writerGrants > 0; });
        --m_writerGrants;
    }

    void CWin32RWLockFavorWriters::unlockWrite()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (highWord(m_activeWriterReaders) != 1)
        {
            ORVANE_RAISE(CInternalErrorException, "m_activeWriterReaders) != 1");
        }
        if (lowWord(m_activeWriterReaders) != 0)
        {
            ORVANE_RAISE(CInternalErrorException, "LOWORD(m_activeWriterReaders) != 0");
        }
        if (m_numWritersWaiting != 0)
        {
            // The lock passes straight to the next writer, ahead of every waiting reader.
            --m_numWritersWaiting;
            ++m_writerGrants;
            m_writerWake.notify_one();
            return;
        }
        m_activeWriterReaders = 0;
        if (m_numReadersWaiting != 0)
        {
            m_readersWake.notify_all();
        }
    }

    std::int32_t CWin32RWLockFavorWriters::_getNumWritersWaiting() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_numWritersWaiting;
    }

    std::int32_t CWin32RWLockFavorWriters::_getNumReadersWaiting() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_numReadersWaiting;
    }

    std::uint32_t CWin32RWLockFavorWriters::_getActiveWriterReaders() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_activeWriterReaders;
    }
} // namespace Orvane::Engine
