#pragma once

#include "IKernel/System/CSpinLock.h"

namespace Orvane::Engine
{
    // Holds a spin lock for the guard's scope.
    class CSpinLockGuard
    {
    public:
        explicit CSpinLockGuard(CSpinLock* lock) : m_lock(lock) { m_lock->lock(); }
        ~CSpinLockGuard() { m_lock->unlock(); }
        CSpinLockGuard(const CSpinLockGuard&) = delete;
        CSpinLockGuard& operator=(const CSpinLockGuard&) = delete;

    private:
        CSpinLock* m_lock;
    };
} // namespace Orvane::Engine
