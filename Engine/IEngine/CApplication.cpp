/*
 * Connects one application object to the games it hosts: window, keyboard, mouse, action, physics
 * and setting events arrive here and are handed to the list of games. Input and settings stop at
 * the first game that answers true, and key or button events that no game takes go on to the input
 * mapper, while physics callbacks reach every game. The saved accessibility settings and the
 * cursor flag are static, so all application objects share them. The main application saves those
 * settings when constructed, applyAccessibilityKeys derives temporary ones from them, and shutdown
 * puts them back before it releases the subsystems in a fixed order that ends with the renderer.
 */
#include "IEngine/CApplication.h"
#include "IEngine/CActorLoader.h"
#include "IEngine/CSplashScreenThread.h"

#include "IInput/CInputDevice.h"
#include "IInput/CInputManager.h"
#include "IPhysics/CPhysics.h"
#include "IPhysics/CPhysicsSpace.h"
#include "IPhysics/CPhysicsTask.h"
#include "IRenderer/3DRenderer/CStateBlock.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IPlanet/Planets/CPlanetManager.h"
#include "ISound/CSound.h"
#include "ISpace/CSpaceManager.h"
#include "ISpace/Galaxy/CGalaxy.h"
#include "ISpace/Galaxy/CGalaxyPipe.h"
#include "ISpace/Galaxy/CGalaxyStarfieldPipe.h"
#include "ISound/CSoundListener.h"
#include "INetwork/CNetwork.h"
#include "INetwork/Http/Windows/CWinHttpManager.h"

#include "IInput/CInputMapper.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Debugging/CMiniDump.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/Windows/CWindow.h"
#include "IRenderer/Windows/WindowEvents.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Nodes/CSceneNode.h"
#include "ISceneGraph/Pipes/CRenderPipe.h"
#include "Platform/Window/CWindowLayer.h"

namespace Orvane::Engine
{
    namespace
    {
        // Type tag sent with a setting whose value pointer leads to two 32-bit signed integers, as
        // onResize does for the window size.
        constexpr std::uint32_t SettingTypeVec2DI = 8;

        // Sorts a key code by the device it came from, since mouse input shares the code range
        // with keys. Codes 256 to 258 are axes; 259, 260, 1, 2, 4, 5 and 6 are buttons. Code 3 is
        // left out on purpose of the list, so it counts as keyboard like everything else.
        TInputSource keySource(std::uint32_t code)
        {
            if (code >= 256 && code <= 258)
            {
                return TInputSource::MouseAxis;
            }
            if (code == 259 || code == 260 || code == 1 || code == 2 || code == 4 || code == 5 || code == 6)
            {
                return TInputSource::MouseButton;
            }
            return TInputSource::Keyboard;
        }

        // Asks the games in list order and stops at the first that returns true, so an earlier
        // game hides the event from later ones. An empty list gives false, which callers treat as
        // not consumed.
        template <typename F> bool anyGameConsumes(CArray<IGame*>& games, F&& ask)
        {
            for (std::uint64_t i = 0; i < games.getSize(); ++i)
            {
                if (ask(games[i]))
                {
                    return true;
                }
            }
            return false;
        }

        // Takes the structures by value because the system call wants writable pointers, and the
        // saved statics must not be exposed to it. The final 0 means the change is neither written
        // to the user profile nor broadcast to other windows.
        void setAccessibilityKeys(Platform::SStickyKeys sticky, Platform::SToggleKeys toggle,
                                  Platform::SFilterKeys filter)
        {
            using Platform::CSystemParameters;
            CSystemParameters::systemParametersInfoA(CSystemParameters::SetStickyKeys, sizeof(sticky), &sticky, 0);
            CSystemParameters::systemParametersInfoA(CSystemParameters::SetToggleKeys, sizeof(toggle), &toggle, 0);
            CSystemParameters::systemParametersInfoA(CSystemParameters::SetFilterKeys, sizeof(filter), &filter, 0);
        }

        // Unlike anyGameConsumes, this has no early exit: each game gets the call whatever the
        // ones before it did.
        template <typename F> void everyGame(CArray<IGame*>& games, F&& call)
        {
            for (std::uint64_t i = 0; i < games.getSize(); ++i)
            {
                call(games[i]);
            }
        }
    } // namespace

    // The user's own settings as read by the main application's constructor. Nothing else here
    // writes them, so they stay a valid source for both applyAccessibilityKeys and the restore in
    // shutdown.
    Platform::SStickyKeys CApplication::s_savedStickyKeys;
    Platform::SToggleKeys CApplication::s_savedToggleKeys;
    Platform::SFilterKeys CApplication::s_savedFilterKeys;
    bool CApplication::s_cursorShown = true;
    // Guards s_cursorShown together with the system call that follows its change, so two
    // applications cannot both act on the same old value.
    std::mutex CApplication::s_cursorLock;

    // The per-processor table always holds one array.
    CActorManager::CActorManager() : CEntityManager(1) {}

    CApplication::CApplication(IGame* game)
    {
        m_games.add(game);
        // The first string table made becomes the process's current one.
        m_stringTable = CRefPtr<CStringTable>::adopt(new CStringTable());
        m_defaultStringTable = CRefPtr<CStringTable>::adopt(new CStringTable());
        m_actorManager = CRefPtr<CActorManager>::adopt(new CActorManager());
        // Only the main application takes the snapshot. The statics are shared, so a second
        // application reading them later could overwrite the user's values with ones already
        // altered by applyAccessibilityKeys.
        if (m_isMainApplication)
        {
            using Platform::CSystemParameters;
            CSystemParameters::systemParametersInfoA(CSystemParameters::GetStickyKeys, sizeof(s_savedStickyKeys),
                                                     &s_savedStickyKeys, 0);
            CSystemParameters::systemParametersInfoA(CSystemParameters::GetToggleKeys, sizeof(s_savedToggleKeys),
                                                     &s_savedToggleKeys, 0);
            CSystemParameters::systemParametersInfoA(CSystemParameters::GetFilterKeys, sizeof(s_savedFilterKeys),
                                                     &s_savedFilterKeys, 0);
        }
    }

    // Starts from the saved settings each time instead of the current ones, so repeated calls give
    // the same result, and a call with window mode 0 brings the user's settings back unchanged.
    void CApplication::applyAccessibilityKeys()
    {
        constexpr std::uint32_t FeatureOn = 0x1;
        // The bits for the activation shortcut and for its confirmation prompt; they have the same
        // values in all three structures.
        constexpr std::uint32_t HotKeyFlags = 0x4 | 0x8;
        Platform::SStickyKeys sticky = s_savedStickyKeys;
        Platform::SToggleKeys toggle = s_savedToggleKeys;
        Platform::SFilterKeys filter = s_savedFilterKeys;
        // A feature the user switched on keeps its shortcut, so it can be switched off again.
        if (m_windowMode != 0)
        {
            if ((sticky.dwFlags & FeatureOn) == 0)
            {
                // For example, flags 0x1E have the on bit clear and become 0x12, losing the
                // shortcut and the prompt but keeping the rest; flags 0x1F have it set and stay as
                // they are.
                sticky.dwFlags &= ~HotKeyFlags;
            }
            if ((toggle.dwFlags & FeatureOn) == 0)
            {
                toggle.dwFlags &= ~HotKeyFlags;
            }
            if ((filter.dwFlags & FeatureOn) == 0)
            {
                filter.dwFlags &= ~HotKeyFlags;
            }
        }
        setAccessibilityKeys(sticky, toggle, filter);
    }

    // Covers an application destroyed without shutdown. After a shutdown the same four steps run a
    // second time, so each of them must tolerate having nothing left to do.
    CApplication::~CApplication()
    {
        _waitForScreenshotWriters();
        _stopSplashThread();
        _releaseSound();
        _releaseNetwork();
    }

    bool CApplication::onResize(CWindow* window, std::uint32_t width, std::uint32_t height)
    {
        (void)window;
        // A zero height has no aspect ratio; the camera keeps its last one.
        if (height != 0)
        {
            // Both sides are converted before dividing, as integer division would turn 1920 by
            // 1080 into 1 instead of about 1.78.
            const float ratio = static_cast<float>(width) / static_cast<float>(height);
            if (auto* camera = dynamic_cast<CPerspectiveCamera*>(m_camera.get()))
            {
                camera->setAspectRatio(ratio);
            }
            else if (m_camera == nullptr)
            {
                // The override camera is adjusted only when there is no main camera at all; a main
                // camera without perspective leaves both untouched.
                if (auto* override = dynamic_cast<CPerspectiveCamera*>(m_overrideCamera.get()))
                {
                    override->setAspectRatio(ratio);
                }
            }
        }
        // The clip rectangle is in screen coordinates and was computed from the old client size.
        // This, the log line and the notification also happen for a zero height.
        updateCursorClip();
        logPrint("Window resized to %d x %d pixels\n", static_cast<int>(width), static_cast<int>(height));
        // Lives only for the duration of the call, so a game that wants the size later must copy
        // it instead of keeping the pointer.
        const std::int32_t size[2] = {static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
        return notifySettingChanged(CNameTag("Window.Size"), SettingTypeVec2DI, size);
    }

    void CApplication::onResized(CWindow* window, std::uint32_t width, std::uint32_t height)
    {
        onResize(window, width, height);
    }

    void CApplication::onChar(CWindow* window, const SKeyEvent& event)
    {
        anyGameConsumes(m_games, [&](IGame* game) { return game->onChar(window, event); });
    }

    void CApplication::onKeyDown(CWindow* window, const SKeyEvent& event)
    {
        // The games are asked first, even when there is no mapper. A key one of them consumes
        // never reaches the mapper, so no action results from it there.
        if (!anyGameConsumes(m_games, [&](IGame* game) { return game->onKeyDown(window, event); }) &&
            m_inputMapper != nullptr)
        {
            m_inputMapper->setKeyState(static_cast<TKeyCode>(event.code), true, 1.0f, keySource(event.code));
        }
    }

    void CApplication::onKeyUp(CWindow* window, const SKeyEvent& event)
    {
        // Asked separately from the press: a game that consumed the key down does not
        // automatically consume the key up, and the mapper may then get a release without a press.
        if (!anyGameConsumes(m_games, [&](IGame* game) { return game->onKeyUp(window, event); }) &&
            m_inputMapper != nullptr)
        {
            m_inputMapper->setKeyState(static_cast<TKeyCode>(event.code), false, 0.0f, keySource(event.code));
        }
    }

    void CApplication::onMouseButtonDown(CWindow* window, std::uint32_t button, std::uint32_t x, std::uint32_t y)
    {
        // The cursor position goes to the games only; the mapper is told just which button
        // changed.
        if (!anyGameConsumes(m_games, [&](IGame* game) { return game->onMouseButtonDown(window, button, x, y); }) &&
            m_inputMapper != nullptr)
        {
            m_inputMapper->mouseButtonDown(button);
        }
    }

    void CApplication::onMouseButtonUp(CWindow* window, std::uint32_t button, std::uint32_t x, std::uint32_t y)
    {
        if (!anyGameConsumes(m_games, [&](IGame* game) { return game->onMouseButtonUp(window, button, x, y); }) &&
            m_inputMapper != nullptr)
        {
            m_inputMapper->mouseButtonUp(button);
        }
    }

    void CApplication::onFocusLost(CWindow* window)
    {
        (void)window;
        if (m_inputMapper != nullptr)
        {
            // Once focus is gone, key releases go to another window, so keys held at that moment
            // would otherwise stay down in the mapper.
            m_inputMapper->releaseAllKeys();
        }
    }

    // Static-style callback: the context must be the application itself, as it is cast back
    // unchecked. Games see both press and release first and can replace the built-in actions;
    // those react to the press only, so one keystroke does not trigger them twice.
    bool CApplication::onInputAction(void* context, const SInputEvent& event, bool released)
    {
        auto* application = static_cast<CApplication*>(context);
        if (anyGameConsumes(application->m_games, [&](IGame* game) { return game->onAction(event, released); }))
        {
            return true;
        }
        if (released)
        {
            return false;
        }
        if (event.name == "Exit")
        {
            // The window may already be closed when the action arrives, yet the quit state is set
            // either way.
            if (application->m_window != nullptr && !application->m_window->isClosed())
            {
                application->m_window->close();
            }
            application->m_state = StateQuitting;
            application->m_quit = true;
            return true;
        }
        if (event.name == "Screenshot")
        {
            // Only raises a flag; no image is taken inside the input callback.
            application->m_screenshotRequested = true;
            return true;
        }
        return false;
    }

    void CApplication::onPhysicsPreStep(float timeStep)
    {
        // The second argument tells the games which side of the step they are on: 0 here, 2 from
        // onPhysicsPostStep.
        everyGame(m_games, [&](IGame* game) { game->onPhysicsStep(timeStep, 0); });
    }

    void CApplication::onPhysicsStep(CPhysicsSpace* space, float timeStep)
    {
        everyGame(m_games, [&](IGame* game) { game->onPhysicsObject(space, timeStep); });
    }

    std::uint32_t CApplication::filterCollision(CPhysicsBody* first, CPhysicsBody* second)
    {
        std::uint32_t answer = 0;
        // All games are asked and the highest answer wins, so answers of 0, 2 and 1 give 2. With
        // no games the result is 0.
        everyGame(m_games, [&](IGame* game) { answer = std::max(answer, game->filterCollision(first, second)); });
        return answer;
    }

    void CApplication::onPhysicsPostStep(float timeStep)
    {
        everyGame(m_games, [&](IGame* game) { game->onPhysicsStep(timeStep, 2); });
    }

    void CApplication::setMouseMode(std::int32_t mode, bool showCursor)
    {
        // Only stored here; the mode affects the clip rectangle when updateCursorClip next runs.
        m_mouseMode = mode;
        // The system cursor count changes only when the shared flag does, so hides and shows pair up.
        if (m_cursorVisible && !showCursor)
        {
            std::lock_guard<std::mutex> guard(s_cursorLock);
            if (s_cursorShown)
            {
                s_cursorShown = false;
                Platform::CWindowLayer::showCursor(false);
            }
        }
        else if (!m_cursorVisible && showCursor)
        {
            std::lock_guard<std::mutex> guard(s_cursorLock);
            if (!s_cursorShown)
            {
                s_cursorShown = true;
                Platform::CWindowLayer::showCursor(true);
            }
        }
        m_cursorVisible = showCursor;
    }

    void CApplication::updateCursorClip()
    {
        if (m_window == nullptr)
        {
            return;
        }
        // Mode 1 confines the cursor to the client area, and every other mode frees it. A client
        // origin of 100, 50 with a size of 800 by 600 gives the rectangle 100, 50, 900, 650.
        if (m_mouseMode == 1)
        {
            const std::int32_t left = m_window->getClientOriginX();
            const std::int32_t top = m_window->getClientOriginY();
            const Platform::SRect client{left, top, left + static_cast<std::int32_t>(m_window->getClientWidth()),
                                         top + static_cast<std::int32_t>(m_window->getClientHeight())};
            Platform::CWindowLayer::clipCursor(&client);
        }
        else
        {
            Platform::CWindowLayer::clipCursor(nullptr);
        }
    }

    bool CApplication::notifySettingChanged(const CNameTag& name, std::uint32_t type, const void* value)
    {
        return anyGameConsumes(m_games, [&](IGame* game) { return game->onSettingChanged(name, type, value); });
    }

    // The first game that returns true has supplied the value; false means that no game knew the
    // setting.
    bool CApplication::getSetting(const CNameTag& name, std::uint32_t type, void* value)
    {
        return anyGameConsumes(m_games, [&](IGame* game) { return game->querySetting(name, type, value); });
    }

    void CApplication::shutdown()
    {
        if (m_isMainApplication)
        {
            // These settings are system-wide and would outlast the process if they were not put
            // back.
            setAccessibilityKeys(s_savedStickyKeys, s_savedToggleKeys, s_savedFilterKeys);
        }
        m_state = StateTearingDown;
        _waitForScreenshotWriters();
        // The splash thread draws with the renderer and the objects released below.
        _stopSplashThread();
        _releaseSound();
        _releaseNetwork();
        _releaseInput();
        if (m_physics != nullptr)
        {
            // A step in flight may still call the listener it read before: it is awaited. The body changes made
            // since the last boundary are applied at one of their own, inside the world's task: the default
            // space going would otherwise apply them outside it.
            m_physics->setStepListener(nullptr);
            m_physics->completeStep();
        }
        // The planets' rings and the space's fields hold bodies of the physics world: they go first, while
        // their space and world still stand.
        _releasePlanetEngine();
        // The space goes before the world it belongs to.
        m_physicsSpace = nullptr;
        m_physics = nullptr;
        m_renderPipe = nullptr;
        m_camera = nullptr;
        m_overrideCamera = nullptr;
        _releaseSceneRoot();
        m_actorLoader = nullptr;
        m_actorManager = nullptr;
        m_scene = nullptr;
        m_loadingBackground = nullptr;
        m_loadingIcon = nullptr;
        m_loadingDepthState = nullptr;
        m_loadingBlendState = nullptr;
        if (m_window != nullptr)
        {
            CMiniDump* crashHandler = CMiniDump::getInstalled();
            // The crash handler is shared by the process, so its owner is cleared only if it is
            // this very window. The handle must be compared while the window reference is still
            // held.
            if (crashHandler != nullptr &&
                crashHandler->m_ownerWindow == reinterpret_cast<void*>(m_window->getHandle()))
            {
                crashHandler->m_ownerWindow = nullptr;
            }
            // The window holds this object as a listener, and dropping the reference below need
            // not destroy the window if something else still holds it.
            m_window->removeListener(this);
            m_window = nullptr;
        }
        // Released after the pipe, scene, loading images, state blocks and window, which were set
        // up to work with it.
        m_renderer = nullptr;
        m_state = StateTornDown;
    }
} // namespace Orvane::Engine
