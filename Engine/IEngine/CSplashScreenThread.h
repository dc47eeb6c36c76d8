#pragma once

#include "IKernel/System/CThread.h"

namespace Orvane::Engine
{
    class CApplication;

    // Draws the application's loading screen about sixty times a second while it is enabled, so the
    // screen stays alive while the main thread loads.
    class CSplashScreenThread : public CThread
    {
    public:
        explicit CSplashScreenThread(CApplication* application) : m_application(application) {}

        void run() override;

    private:
        CApplication* m_application;
    };
} // namespace Orvane::Engine
