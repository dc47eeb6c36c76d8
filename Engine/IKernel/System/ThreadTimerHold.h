#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    // While count is not null, CTimer::getCounter on the calling thread reads *count instead of the
    // monotonic clock; other threads keep the clock. Lets a thread see one instant across work of any
    // length, such as a frame drawn at a chosen time since an event.
    void holdThreadTimerCounter(const std::int64_t* count);
} // namespace Orvane::Engine
