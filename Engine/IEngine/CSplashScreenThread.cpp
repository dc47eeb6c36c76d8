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
                std::lock_guard<std::recursive_mutex> guard(m_application->m_lock);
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
