#pragma once

#include <atomic>
#include <cstdint>

namespace Orvane::Engine
{
    // Lock for short sections whose holders never block. Not re-entrant and records no owner. A waiter
    // spins with the processor's pause instruction, then yields, and after long waits sleeps 1 ms at a time.
    struct CSpinLock
    {
        static constexpr std::uint32_t C_DEFAULT_SPIN_COUNT = 10000;

        // A spin count of 0 stands for C_DEFAULT_SPIN_COUNT.
        constexpr explicit CSpinLock(std::uint32_t spinCount = 0) : m_spinCount(spinCount) {}
        CSpinLock(const CSpinLock&) = delete;
        CSpinLock& operator=(const CSpinLock&) = delete;

        void lock();
        // Throws CInternalErrorException when the lock is free; does not check who holds it.
        void unlock();

        bool isLocked() const { return m_locked.load(std::memory_order_relaxed) != 0; }
        std::uint32_t getSpinCount() const { return m_spinCount; }
        void setSpinCount(std::uint32_t spinCount) { m_spinCount = spinCount; }

        std::uint32_t m_spinCount;
        std::atomic<std::uint8_t> m_locked{0};
    };
} // namespace Orvane::Engine
