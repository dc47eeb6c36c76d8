#pragma once

#include "IKernel/System/CThread.h"

namespace Orvane::Engine::Testing
{
    // The calling thread is the recorded main thread for the scope, and none is recorded after it.
    struct SMainThreadScope
    {
        SMainThreadScope() { g_mainThreadID = CThread::getCurrentThreadId(); }
        ~SMainThreadScope() { g_mainThreadID = 0; }
        SMainThreadScope(const SMainThreadScope&) = delete;
        SMainThreadScope& operator=(const SMainThreadScope&) = delete;
    };
} // namespace Orvane::Engine::Testing
