#pragma once

#include "IKernel/System/CWin32RWLockFavorWriters.h"

namespace Orvane::Engine
{
    // Holds the write side of a reader/writer lock for the guard's scope, or until releaseWriteLock.
    class CWriteLockGuard
    {
    public:
        explicit CWriteLockGuard(CWin32RWLockFavorWriters* lock) : m_lock(lock) { m_lock->lockWrite(); }
        ~CWriteLockGuard() { releaseWriteLock(); }
        CWriteLockGuard(const CWriteLockGuard&) = delete;
        CWriteLockGuard& operator=(const CWriteLockGuard&) = delete;

        // Releases early; the destructor then leaves the lock alone.
        void releaseWriteLock()
        {
            if (m_lock != nullptr)
            {
                CWin32RWLockFavorWriters* lock = m_lock;
                m_lock = nullptr;
                lock->unlockWrite();
            }
        }

    private:
        CWin32RWLockFavorWriters* m_lock;
    };
} // namespace Orvane::Engine
