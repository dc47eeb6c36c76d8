#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    // Something a thread can wait for. Time-outs are signed 64-bit counts of nanoseconds.
    class IWaitable
    {
    public:
        virtual ~IWaitable() = default;
        // True when signalled within the time-out.
        virtual bool waitFor(std::int64_t timeoutNs) = 0;
        // Waits without time-out; returns the wait status (C_WAIT_OBJECT_0 when signalled).
        virtual std::uint32_t wait() = 0;
        // Polls without waiting.
        virtual bool isSignalled() = 0;

        static constexpr std::uint32_t C_WAIT_OBJECT_0 = 0;
        static constexpr std::uint32_t C_WAIT_FAILED = 0xFFFFFFFFu;
    };
} // namespace Orvane::Engine
