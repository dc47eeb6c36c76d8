/*
 * Publishes the first main-thread object built through an atomic pointer: later objects leave it
 * unchanged, and destroying one clears the pointer only if it is the registered object.
 */
#include "IKernel/System/CMainThread.h"

namespace Orvane::Engine
{
    namespace
    {
        std::atomic<CMainThread*> s_mainThread{nullptr};
    }

    CMainThread::CMainThread()
    {
        _adoptCurrentThread();
        CMainThread* none = nullptr;
        s_mainThread.compare_exchange_strong(none, this);
    }

    CMainThread::~CMainThread()
    {
        CMainThread* self = this;
        s_mainThread.compare_exchange_strong(self, nullptr);
    }

    void CMainThread::run() {}

    CMainThread* CMainThread::getInstance()
    {
        return s_mainThread.load();
    }
} // namespace Orvane::Engine
