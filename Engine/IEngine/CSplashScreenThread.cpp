#include "IEngine/CSplashScreenThread.h"

#include "IEngine/CApplication.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace Orvane::Engine
{
    void CSplashScreenThread::run()
    {
        while (!isStopRequested())
        {
            if (m_application->m_loadingScreenEnabled.load())
            {
                // The main thread holds the lock while it uses the renderer, and may stop this thread while
                // holding it: the lock is polled, so a stop request is always seen.
                std::unique_lock<std::recursive_mutex> guard(m_application->m_lock, std::defer_lock);
                while (!guard.try_lock())
                {
                    if (isStopRequested())
                    {
                        return;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                C3DRenderer* renderer = m_application->m_renderer.get();
                // Switched off while this thread waited for the lock: the frame loop draws now.
                if (renderer != nullptr && m_application->m_loadingScreenEnabled.load())
                {
                    renderer->beginFrame();
                    renderer->resetStates();
                    m_application->drawLoadingScreen();
                    renderer->present();
                    renderer->endFrame();
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
    }
} // namespace Orvane::Engine
