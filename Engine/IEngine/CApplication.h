#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "IEngine/IGame.h"
#include "IEngine/TGameSettingType.h"
#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Resources/CStringTable.h"
#include "IKernel/System/CTimer.h"
#include "IKernel/Types/CArray.h"
#include "IPhysics/CPhysicsStep.h"
#include "IRenderer/Windows/CWindowEventListener.h"
#include "Platform/Win32/CSystemParameters.h"
#include "Platform/Window/WindowTypes.h"

namespace Orvane::Engine
{
    class C2DImage;
    class CActorLoader;
    class C3DRenderer;
    class CBlendStateBlock;
    class CCamera;
    class CDepthStencilStateBlock;
    class CInputManager;
    class CJoystick;
    class CMouse;
    class CNetwork;
    class CWinHttpManager;
    class CSoundListener;
    class CPhysics;
    class CPhysicsSpace;
    class CSound;
    class CSplashScreenThread;
    class CTexture;
    class CInputMapper;
    class CRenderPipe;
    class CGalaxy;
    class CGalaxyPipe;
    class CGalaxyStarfieldPipe;
    class CPlanetManager;
    class CSpaceManager;
    class CStandardRenderingPipe;
    class CScene;
    class CSceneNode;
    class CWindow;
    class CXMLNode;

    // The application's entity manager; all behaviour is the entity manager's.
    class CActorManager : public CEntityManager
    {
    public:
        CActorManager();
    };

    // The engine application: owns the subsystem objects, forwards window events and physics callbacks
    // to the games in order.
    class CApplication : public CWindowEventListener, public CPhysicsStep
    {
    public:
        // Values of m_state.
        static constexpr std::int32_t StateSetup = 0;
        static constexpr std::int32_t StateInitialising = 1;
        static constexpr std::int32_t StateRunning = 2;
        static constexpr std::int32_t StateQuitting = 3;
        static constexpr std::int32_t StateTearingDown = 4;
        static constexpr std::int32_t StateTornDown = 5;

        explicit CApplication(IGame* game);
        ~CApplication() override;
        CApplication(const CApplication&) = delete;
        CApplication& operator=(const CApplication&) = delete;

        void shutdown();

        // Window events.
        bool onResize(CWindow* window, std::uint32_t width, std::uint32_t height);
        void onResized(CWindow* window, std::uint32_t width, std::uint32_t height) override;
        void onChar(CWindow* window, const SKeyEvent& event) override;
        void onKeyDown(CWindow* window, const SKeyEvent& event) override;
        void onKeyUp(CWindow* window, const SKeyEvent& event) override;
        void onMouseButtonDown(CWindow* window, std::uint32_t button, std::uint32_t x, std::uint32_t y) override;
        void onMouseButtonUp(CWindow* window, std::uint32_t button, std::uint32_t x, std::uint32_t y) override;
        void onFocusLost(CWindow* window) override;

        // The action callback handed to the input mapper for every event.
        static bool onInputAction(void* context, const SInputEvent& event, bool released);

        // Physics callbacks.
        void onPreStep(float timeStep) override { onPhysicsPreStep(timeStep); }
        void onSpaceStep(CPhysicsSpace* space, float timeStep) override { onPhysicsStep(space, timeStep); }
        std::uint32_t filterCollision(CPhysicsBody* first, CPhysicsBody* second) override;
        void onPostStep(float timeStep) override { onPhysicsPostStep(timeStep); }
        void onPhysicsPreStep(float timeStep);
        void onPhysicsStep(CPhysicsSpace* space, float timeStep);
        void onPhysicsPostStep(float timeStep);

        void setMouseMode(std::int32_t mode, bool showCursor);
        // Captured mode confines the cursor to the window's client area; any other mode frees it.
        void updateCursorClip();

        // Announces an applied setting to the games; true when one took the change over.
        bool notifySettingChanged(const CNameTag& name, std::uint32_t type, const void* value);
        // Offers a setting to the games; the first that answers replaces the value.
        bool getSetting(const CNameTag& name, std::uint32_t type, void* value);

        CString getStringSetting(const CNameTag& name, const CString& defaultValue);
        void loadQualitySettings(CXMLNode* settings);
        void updateQualityValues();
        // Planets' terrain detail distance at a terrain quality (levels outside 0 to 2 count as 3).
        static float getTerrainDetailFactor(std::int32_t terrainQuality);
        static std::uint32_t computeCacheHash(std::int32_t textureQuality, std::int32_t lightingQuality,
                                              std::int32_t shadowQuality, std::int32_t geometryQuality,
                                              std::uint32_t cacheVersion);
        void checkCacheVersion(std::uint32_t cacheVersion);
        // Empties a cache folder the engine made, keeping its mark; refuses (with a log line) any other
        // folder, and any folder that is or holds the root, home, user, documents, data or working folder.
        static bool purgeCacheFolder(const CString& folder);
        bool applySettings();
        // Switches the accessibility shortcuts off while a window mode other than 0 runs, else puts the
        // saved settings back.
        void applyAccessibilityKeys();

        // Fills the two string tables from the language folder the locale chain finds, and takes the
        // fonts' character set.
        void loadLocalization(CXMLNode* application);
        // The character-set code of a name, without regard to case; -1 for none.
        static std::int32_t findCharSet(const CString& name);

        // Window and renderer setup, from the "Window" and "Renderer" sections.
        void createWindow(CXMLNode* window);
        // m_displayScale from the monitor the window lies on most; 1 without a window.
        void updateDisplayScale();
        void createRenderer(CXMLNode* renderer);
        // The Direct3D 11 device chain for the window (may be null); never returns null, throws instead.
        CRefPtr<C3DRenderer> createAdapterAllocator(CWindow* window, std::int32_t depthMode);
        // The description of the adapter createAdapterAllocator chooses, asked without a window (so without the
        // unsupported-card box); false, with an empty description, when it cannot be read.
        static bool describeRenderAdapter(CString& description);
        // The attribute bits of a list of attribute words; fullWindow tells whether "Fullwindow" is among them.
        static std::uint32_t parseWindowAttributes(const CString& words, bool& fullWindow);

        // The scene with its actor loader and node tree, and the standard render pipeline over it.
        void createScene(CXMLNode* scene);
        static CRefPtr<CSceneNode> createSceneNode(CApplication* application, CXMLNode* element);
        void createPipeline(CXMLNode* pipeline);

        // Engine services from their configuration sections.
        void createPhysics(CXMLNode* physics);
        // The space manager, the galaxy with its pipes, and the planet manager.
        void createPlanetEngine(CXMLNode* planetEngine);
        void createNetwork(CXMLNode* network);
        void createSound(CXMLNode* sound);
        // Reports the game paths of "Mods"; only the game the application was given runs.
        void loadGames(CXMLNode* mods);
        // Games are built in, so a game path is only reported: as unloadable when the file exists, else as invalid.
        static void logUnloadableGame(const CString& path);
        void createInput(CXMLNode* input);

        // The frame loop and its steps.
        void runFrameLoop();
        void updateWindowFocus();
        void processInput(float frameTime);
        void update(float frameTime);
        void render();
        // Milliseconds the limiter sleeps for a limit and the time since its last point; 0 for none.
        static std::uint32_t getLimiterSleep(float limit, float elapsed);
        // What the frames of the last seconds drew, logged every StatisticsLogSeconds: the frame rate, and per
        // frame the draw calls, the passes and their pixels in windows (what a software rasteriser's cost follows).
        static constexpr float StatisticsLogSeconds = 10.0f;
        struct SFrameStatistics
        {
            void add(const C3DRenderer& renderer);
            void log(float seconds, C3DRenderer* renderer) const;
            std::uint32_t m_frames = 0;
            std::uint64_t m_drawCalls = 0;
            std::uint64_t m_passes = 0;
            double m_passPixels = 0.0;
            // Seconds of the longest frame: a stall hides in the mean.
            float m_longestFrame = 0.0f;
        };
        // The title the loop shows each second.
        static CString formatStatisticsTitle(const CString& description, std::uint32_t frames, std::uint32_t triangles,
                                             std::uint32_t drawCalls);

        // Loading screen.
        void setLoadingScreenEnabled(bool enabled);
        static void onLoadingScreen(void* application, C3DRenderer* renderer);
        void drawLoadingScreen();

        // Screenshots: numbers, converts and writes one read-back image (on a pool worker).
        void saveScreenshot(const CRefPtr<C2DImage>& image);
        // "$User/Screenshots/screenshot<n>.png".
        static CString getScreenshotPath(std::uint32_t number);

        // Subsystem objects and state the games read directly.
        bool m_isMainApplication = true;
        CArray<IGame*> m_games;
        CRefPtr<CWindow> m_window;
        CRefPtr<C3DRenderer> m_renderer;
        bool m_quit = false;
        bool m_hasFocus = false;
        CRefPtr<CStringTable> m_stringTable;
        CRefPtr<CStringTable> m_defaultStringTable;
        std::int32_t m_charSet = -1;
        CRefPtr<CScene> m_scene;
        CRefPtr<CCamera> m_camera;
        CRefPtr<CCamera> m_overrideCamera;
        CRefPtr<CSceneNode> m_sceneRoot;
        // The root of the render-pipe tree (the standard pipeline).
        CRefPtr<CRenderPipe> m_renderPipe;
        CRefPtr<CSpaceManager> m_spaceManager;
        CRefPtr<CGalaxy> m_galaxy;
        CRefPtr<CGalaxyPipe> m_galaxyPipe;
        CRefPtr<CGalaxyStarfieldPipe> m_starfieldPipe;
        // The viewer's position in the galaxy.
        SVec3DF m_galaxyPosition{0.0f, 0.0f, 0.0f};
        CRefPtr<CPlanetManager> m_planetManager;
        CRefPtr<CInputMapper> m_inputMapper;
        CRefPtr<CActorManager> m_actorManager;
        // The scene's actor and scene loader.
        CRefPtr<CActorLoader> m_actorLoader;
        std::int32_t m_mouseMode = 0;
        bool m_cursorVisible = true;
        std::uint32_t m_windowWidth = 1280;
        std::uint32_t m_windowHeight = 720;
        // DPI / 96 of the monitor under the window, taken when the window is made; the GUI's font manager
        // and render context keep it.
        float m_displayScale = 1.0f;
        bool m_screenshotRequested = false;
        std::int32_t m_state = StateSetup;
        bool m_renderEnabled = true;
        std::uint32_t m_screenshotWidth = 0;
        std::uint32_t m_screenshotHeight = 0;
        std::atomic<bool> m_loadingScreenEnabled{false};
        // Loading screens drawn: a frame that loaded behind one is a load, not a stalled frame.
        std::atomic<std::uint32_t> m_loadingScreenDraws{0};
        std::recursive_mutex m_lock;
        // Screenshot writers queued on the pool and not finished.
        std::mutex m_screenshotWritersLock;
        std::condition_variable m_screenshotWritersDone;
        std::uint32_t m_screenshotWriters = 0;
        float m_fpsLimitTime = 0.0f;
        CRefPtr<CInputManager> m_inputManager;
        CRefPtr<CMouse> m_mouse;
        CRefPtr<CJoystick> m_joysticks[4];
        float m_logJoysticksTime = 0.0f;
        float m_logJoysticksRate = 0.0f;
        CRefPtr<CPhysics> m_physics;
        // The space the application's bodies live in; may be none.
        CRefPtr<CPhysicsSpace> m_physicsSpace;
        CRefPtr<CSound> m_soundManager;
        CRefPtr<CSoundListener> m_soundListener;
        CNetwork* m_network = nullptr;
        // The network module's per-second counts, copied once a frame: packets sent, packets received, bytes
        // received, bytes sent, open connections.
        std::uint32_t m_networkCounters[5] = {};
        CRefPtr<CWinHttpManager> m_winHttp;

        // The loading screen.
        CRefPtr<CTexture> m_loadingBackground;
        CRefPtr<CTexture> m_loadingIcon;
        float m_loadingIconX = 0.0f;
        float m_loadingIconY = -0.9f;
        float m_loadingIconSize = 0.085f;
        float m_loadingIconSpeed = 1.0f;
        CTimer m_loadingClock;
        CRefPtr<CDepthStencilStateBlock> m_loadingDepthState;
        CRefPtr<CBlendStateBlock> m_loadingBlendState;
        CSplashScreenThread* m_splashThread = nullptr;

        // Quality levels (0 to 3) and the values derived from them.
        std::int32_t m_textureQuality = 2;
        std::int32_t m_lightingQuality = 2;
        std::int32_t m_shadowQuality = 2;
        std::int32_t m_geometryQuality = 2;
        std::int32_t m_antiAliasingQuality = 1;
        std::int32_t m_terrainQuality = 1;
        std::int32_t m_planetsQuality = 1;
        float m_maxAnisotropy = 8.0f;
        float m_lightFadeStart = 0.0f;
        float m_lightFadeEnd = 0.0f;
        std::int32_t m_spotShadowSizeLimit = 512;
        std::int32_t m_pointShadowSizeLimit = 1024;
        float m_lodFactor = 1.0f;
        float m_rejectionFactor = 1.0f;
        std::int32_t m_windowMode = 1;
        std::int32_t m_windowMonitor = 0;
        std::int32_t m_windowAttributes = 0;

        // The system's accessibility settings saved by the main application, restored at its shutdown.
        static Platform::SStickyKeys s_savedStickyKeys;
        static Platform::SToggleKeys s_savedToggleKeys;
        static Platform::SFilterKeys s_savedFilterKeys;

        // The process-wide cursor-shown flag the application and the game share, with its lock.
        static bool s_cursorShown;
        static std::mutex s_cursorLock;

    private:
        // Draws the frame again into an offscreen target (at the screenshot size when set), reads it back
        // and queues the writer.
        void _captureScreenshot();
        // Until every screenshot writer this application queued has finished.
        void _waitForScreenshotWriters();
        // One "Joystick" element of the input section into its slot.
        void _createJoystick(CXMLNode* joystick, Platform::WindowHandle window);
        // Stops the sound thread and drops the listener and the manager.
        void _releaseSound();
        void _releaseNetwork();
        void _releaseInput();
        void _releaseSceneRoot();
        void _releasePlanetEngine();
        void _createGalaxy(CXMLNode* galaxy, CStandardRenderingPipe* standard);
        // Stops and deletes the splash thread.
        void _stopSplashThread();
    };
} // namespace Orvane::Engine
