#pragma once

#include "IKernel/System/CThread.h"

namespace Orvane::Engine
{
    // Stands for the thread that installed the kernel; its body does nothing and it is never started.
    class CMainThread : public CThread
    {
    public:
        // Takes the calling thread and registers as the process-wide main-thread object if none is.
        CMainThread();
        ~CMainThread() override;

        void run() override;

        static CMainThread* getInstance();
    };
} // namespace Orvane::Engine
