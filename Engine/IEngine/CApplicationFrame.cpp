/*
 * Runs the application's main loop and the steps of one frame. Each turn of the loop passes window
 * messages, reads input, advances the simulation and draws, in that order, and goes on until the
 * quit flag is set. The subsystem pointers are tested before use because an application may run
 * without them, and the games are called in list order within each step. One recursive lock is
 * held from the focus check to the end of the turn, which keeps the loading screen's drawing out
 * of a frame in progress.
 */
#include "IEngine/CApplication.h"
#include "ISceneGraph/Pipes/CRenderPipe.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "IPlanet/Planets/CPlanetManager.h"

#include "IInput/CInputDevice.h"
#include "IInput/CInputManager.h"
#include "IInput/CInputMapper.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/IKernel.h"
#include "IKernel/Maths/SColorF.h"
#include "INetwork/CNetwork.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/System/CProfiler.h"
#include "IPhysics/CPhysics.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CSwapChain.h"
#include "IRenderer/Windows/CWindow.h"
#include "ISceneGraph/CScene.h"
#include "ISound/CSound.h"
#include "Platform/Win32/CKeyboardState.h"
#include "Platform/Window/CWindowLayer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

namespace Orvane::Engine
{
    namespace
    {
        constexpr std::uint32_t VirtualKeyF8 = 0x77;
        const SColorF FrameClearColor(0.0f, 0.0f, 0.15f, 1.0f);

        // Takes the window's position as the origin and adds half the client size, rounded down,
        // so the window must not be null.
        void centreCursor(CWindow* window)
        {
            const std::int32_t x = window->getPositionX() + static_cast<std::int32_t>(window->getClientWidth() / 2);
            const std::int32_t y = window->getPositionY() + static_cast<std::int32_t>(window->getClientHeight() / 2);
            Platform::CWindowLayer::setCursorPos(x, y);
        }
    } // namespace

    // Both times are in seconds and the result is in whole milliseconds, rounded down. With a
    // limit of 0.02 and 0.0125 elapsed, 7.5 ms remain and the result is 7.
    std::uint32_t CApplication::getLimiterSleep(float limit, float elapsed)
    {
        // The negated comparisons also catch NaN. A limit of practically zero or less means no
        // limiting, and a frame that has used up its time gets no sleep.
        if (!(limit > 1.1920929e-7f) || !(elapsed < limit))
        {
            return 0;
        }
        const float wait = (limit - elapsed) * 1000.0f;
        // A remainder of one millisecond or less is not slept at all.
        return wait > 1.0f ? static_cast<std::uint32_t>(wait) : 0;
    }

    // Sums the counts the renderer holds at the time of the call, so it belongs right after a
    // frame's drawing and once per frame. The longest frame is not taken here; the loop keeps it.
    void CApplication::SFrameStatistics::add(const C3DRenderer& renderer)
    {
        ++m_frames;
        m_drawCalls += renderer.getDrawCallCount();
        m_passes += renderer.getPassCount();
        m_passPixels += static_cast<double>(renderer.getPassPixels());
    }

    // Turns the sums into means per frame. The window size is the swap chain's at the time of
    // logging, so after a resize earlier frames are also measured against the new size. For
    // example, 1105920000 pass pixels in 600 frames are 1843200 a frame, which is 2.00 times a
    // 1280 x 720 window.
    void CApplication::SFrameStatistics::log(float seconds, C3DRenderer* renderer) const
    {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        if (CSwapChain* chain = renderer != nullptr ? renderer->getSwapChain() : nullptr)
        {
            SSwapChainDesc desc;
            chain->getDescription(desc);
            width = desc.m_width;
            height = desc.m_height;
        }
        // Each of these is a divisor below. With no renderer or no swap chain the size stays 0, so
        // nothing is logged then either.
        if (m_frames == 0 || width == 0 || height == 0 || !(seconds > 0.0f))
        {
            return;
        }
        const double frames = static_cast<double>(m_frames);
        logPrint("Frame statistics: %.2f frames a second over %.0f s; a frame drew %.0f draw calls in %.1f passes, "
                 "%.2f times the window's %u x %u pixels; the longest frame took %.0f ms\n",
                 frames / static_cast<double>(seconds), static_cast<double>(seconds),
                 static_cast<double>(m_drawCalls) / frames, static_cast<double>(m_passes) / frames,
                 m_passPixels / frames / (static_cast<double>(width) * static_cast<double>(height)), width, height,
                 static_cast<double>(m_longestFrame) * 1000.0);
    }

    // The description is joined on after formatting, so its length and any percent signs in it do
    // no harm. The fixed buffer holds only the numbers and their labels, at most 63 characters.
    CString CApplication::formatStatisticsTitle(const CString& description, std::uint32_t frames,
                                                std::uint32_t triangles, std::uint32_t drawCalls)
    {
        char numbers[96];
        std::snprintf(numbers, sizeof(numbers), " | D3D11 | FPS: %d | Tris: %u | DC: %u", static_cast<int>(frames),
                      triangles, drawCalls);
        return description + numbers;
    }

    // Returns once m_quit is set; the flag is tested only at the top of a turn, so the turn that
    // sets it still runs to its end.
    void CApplication::runFrameLoop()
    {
        CTimer frameTimer;
        CTimer limiterTimer;
        CTimer profileTimer;
        CTimer statisticsTimer;
        frameTimer.start();
        limiterTimer.start();
        profileTimer.start();
        statisticsTimer.start();
        std::uint32_t frames = 0;
        SFrameStatistics statistics;
        std::uint32_t loadingScreensBefore = m_loadingScreenDraws.load();
        CTimer statisticsLogTimer;
        statisticsLogTimer.start();
        while (!m_quit)
        {
            m_state = StateRunning;
            // Kept above zero so that code dividing by the frame time stays finite. The limiter's
            // sleep comes after this point and so counts towards the next turn's time.
            const float frameTime = std::max(frameTimer.lap(), 0.000001f);
            const std::uint32_t loadingScreens = m_loadingScreenDraws.load();
            // The time just measured belongs to the previous turn, so the counter is compared with
            // its reading from that turn's start. Any change means a loading screen was drawn
            // meanwhile.
            if (loadingScreens == loadingScreensBefore)
            {
                statistics.m_longestFrame = std::max(statistics.m_longestFrame, frameTime);
            }
            loadingScreensBefore = loadingScreens;

            const std::uint32_t sleep = getLimiterSleep(m_fpsLimitTime, limiterTimer.getElapsed());
            if (sleep != 0)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(sleep));
            }
            // Restarted after the sleep, so the next reading covers the frame's work alone.
            // Restarting before it would count the sleep as work and cut the next wait short.
            limiterTimer.start();

            if (isProfilingEnabled())
            {
                const float profileTime = profileTimer.lap();
                const SProfileFrameStats stats = getProfileFrameStats();
                // The frame is compared with the mean before it is recorded itself, so a spike
                // does not raise its own threshold. With a mean of 10 ms, a dump is written above
                // 35 ms, or at any time with F8.
                if (profileTime > 3.5f * stats.mean || Platform::getAsyncKeyState(VirtualKeyF8) != 0)
                {
                    logPrint("Profile frame stats: (%.3f) %.3f %.3f %.3f\n", static_cast<double>(profileTime) * 1000.0,
                             static_cast<double>(stats.minimum) * 1000.0, static_cast<double>(stats.mean) * 1000.0,
                             static_cast<double>(stats.maximum) * 1000.0);
                    dumpProfile();
                }
                // Started again so that the time spent logging and dumping does not make the next
                // frame look slow.
                profileTimer.start();
                recordProfileFrame(frameTime);
                releaseFinishedProfileResults();
            }

            // The splash thread draws under this lock while a game loads behind the loading screen.
            std::lock_guard<std::recursive_mutex> guard(m_lock);
            updateWindowFocus();
            processInput(frameTime);
            update(frameTime);
            if (m_renderer != nullptr && m_renderEnabled)
            {
                render();
                statistics.add(*m_renderer);
            }

            ++frames;
            if (statisticsLogTimer.getElapsed() >= StatisticsLogSeconds)
            {
                statistics.log(statisticsLogTimer.getElapsed(), m_renderer.get());
                // Clears the longest frame along with the sums, so each log line stands for its
                // own interval.
                statistics = SFrameStatistics();
                statisticsLogTimer.start();
            }
            if (statisticsTimer.getElapsed() >= 1.0f)
            {
                if (m_renderer != nullptr && m_window != nullptr)
                {
                    // The frame number is the count since the last title, while the triangles and
                    // draw calls are the renderer's current counts, not means.
                    m_window->setTitle(formatStatisticsTitle(getApplicationStrings().title, frames,
                                                             m_renderer->getTriangleCount(),
                                                             m_renderer->getDrawCallCount()));
                }
                frames = 0;
                statisticsTimer.start();
            }
        }
    }

    // Messages are handled first, so the closed flag and the focus reflect this frame when input
    // is processed.
    void CApplication::updateWindowFocus()
    {
        if (m_window == nullptr)
        {
            m_hasFocus = false;
            return;
        }
        m_window->processMessages();
        if (m_window->isClosed())
        {
            m_state = StateQuitting;
            m_quit = true;
        }
        const bool hadFocus = m_hasFocus;
        const Platform::WindowHandle handle = m_window->getHandle();
        // The zero test keeps a window without a handle from matching when no window has the
        // focus.
        m_hasFocus = handle != 0 && handle == Platform::CWindowLayer::getFocus();
        // Acts only on the change to focused. The system can drop the cursor's confinement while
        // another window is active, so it is set again here.
        if (m_hasFocus && !hadFocus && m_mouseMode == 1)
        {
            updateCursorClip();
            centreCursor(m_window.get());
        }
    }

    // Devices are updated before the mapper, and the games' own input step comes last, when the
    // mapper has this frame's axes and joystick values.
    void CApplication::processInput(float frameTime)
    {
        if (m_inputManager != nullptr)
        {
            m_inputManager->update(frameTime);
        }
        if (m_inputMapper != nullptr)
        {
            m_inputMapper->update(frameTime);
        }
        if (m_mouse != nullptr)
        {
            const float wheel = m_mouse->getWheelDelta();
            if (m_inputMapper != nullptr)
            {
                m_inputMapper->updateMouseAxes(static_cast<float>(m_mouse->getDX()), static_cast<float>(m_mouse->getDY()));
            }
            bool consumed = false;
            // The first game that returns true keeps the wheel; later games and the mapper do not
            // see it.
            for (std::uint64_t i = 0; i < m_games.getSize() && !consumed; ++i)
            {
                consumed = m_games[i]->onMouseWheel(m_window.get(), wheel);
            }
            if (!consumed && m_inputMapper != nullptr)
            {
                m_inputMapper->updateMouseWheel(wheel);
            }
        }
        // Done after the mouse movement has been read, and only with focus, so the cursor is not
        // pulled away from other windows.
        if (m_hasFocus && m_window != nullptr && m_mouseMode == 1)
        {
            centreCursor(m_window.get());
        }
        for (std::uint32_t slot = 0; slot < 4; ++slot)
        {
            if (m_joysticks[slot] != nullptr && m_inputMapper != nullptr)
            {
                m_inputMapper->updateJoystick(slot, *m_joysticks[slot]);
            }
        }
        if (m_logJoysticksRate > 0.0f)
        {
            m_logJoysticksTime += frameTime;
            if (m_logJoysticksRate <= m_logJoysticksTime)
            {
                m_logJoysticksTime = 0.0f;
            }
            for (std::uint32_t slot = 0; slot < 4; ++slot)
            {
                if (m_joysticks[slot] != nullptr)
                {
                    logPrint("Joystick %d data: %s\n", static_cast<int>(slot), m_joysticks[slot]->dumpState().getBuffer());
                }
            }
        }
        for (std::uint64_t i = 0; i < m_games.getSize(); ++i)
        {
            m_games[i]->updateInput(frameTime);
        }
    }

    // Physics steps before the games update, and the scene, sound, render pipe and renderer follow
    // them, so they work on what the games set this frame.
    void CApplication::update(float frameTime)
    {
        if (m_physics != nullptr)
        {
            bool agreed = true;
            for (std::uint64_t i = 0; i < m_games.getSize(); ++i)
            {
                // The call stands left of the && so that every game is asked even after one has
                // refused. One refusal skips the step for this frame; with no games it goes ahead.
                agreed = m_games[i]->onPhysicsStep(frameTime, 1) && agreed;
            }
            if (agreed)
            {
                m_physics->step(frameTime);
            }
        }
        for (std::uint64_t i = 0; i < m_games.getSize(); ++i)
        {
            m_games[i]->update(frameTime);
        }
        if (m_actorManager != nullptr)
        {
            m_actorManager->update(frameTime);
        }
        if (m_planetManager != nullptr && m_camera != nullptr)
        {
            m_planetManager->update(m_camera.get(), frameTime);
        }
        if (m_scene != nullptr)
        {
            m_scene->update(frameTime);
        }
        if (m_soundManager != nullptr)
        {
            m_soundManager->updateListeners(frameTime);
        }
        if (m_renderPipe != nullptr)
        {
            m_renderPipe->update(frameTime);
        }
        if (m_renderer != nullptr)
        {
            m_renderer->update(frameTime);
        }
        if (m_network != nullptr)
        {
            m_network->updateCounters(frameTime);
            // m_networkCounters has five elements, so CounterCount must not exceed five.
            for (std::uint32_t i = 0; i < CNetwork::CounterCount; ++i)
            {
                m_networkCounters[i] = m_network->getCounter(static_cast<CNetwork::TCounter>(i));
            }
        }
        // Named objects loaded on other threads are created here, on the render thread.
        if (m_isMainApplication)
        {
            CNameManager::processCompletions();
        }
    }

    // Needs a renderer; the loop checks for one before calling. The override camera is used when
    // set, else the normal one, and the pipe receives null when there is neither.
    void CApplication::render()
    {
        if (m_loadingScreenEnabled.load())
        {
            return;
        }
        // The loop already holds this lock on the same thread, which works only because the mutex
        // is recursive.
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_renderer->beginFrame();
        // Held for both passes: a game may change the cameras meanwhile.
        const CRefPtr<CCamera> camera = m_overrideCamera != nullptr ? m_overrideCamera : m_camera;
        if (m_renderPipe != nullptr)
        {
            m_renderPipe->prepare(camera.get());
        }
        for (std::uint64_t i = 0; i < m_games.getSize(); ++i)
        {
            m_games[i]->preRender();
        }
        // Preparation and the games' preRender come before this, so what they draw straight to the
        // window is cleared and the states they set do not carry over into the main pass.
        m_renderer->resetStates();
        m_renderer->clear(true, true, true, FrameClearColor, 1.0f);
        if (m_renderPipe != nullptr)
        {
            m_renderPipe->render(camera.get());
        }
        for (std::uint64_t i = 0; i < m_games.getSize(); ++i)
        {
            m_games[i]->postRender();
        }
        m_renderer->present();
        m_renderer->endFrame();
        // Taken after the frame has ended, because the capture draws the frame again into its own
        // target.
        if (m_screenshotRequested && m_window != nullptr)
        {
            _captureScreenshot();
        }
    }
} // namespace Orvane::Engine
