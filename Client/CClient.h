#pragma once

#include "Client/CClientMeshCache.h"
#include "Client/Launcher/CLauncherSettings.h"
#include "Client/Launcher/SGraphicsChoice.h"
#include "Common/CKorvessa.h"
#include "Common/Game/CGameModManager.h"
#include "Common/GameTypes.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/System/CTimer.h"
#include "IKernel/Types/CString.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace Orvane::Engine
{
    class CJoystick;
    class CPhysicsBody;
} // namespace Orvane::Engine

class CClientAlerts;
class CClientAudioManager;
class CClientDebrisManager;
class CClientMusicDirector;
class CClientEffectManager;
class CClientEventManager;
class CClientGameManager;
class CClientInputSystem;
class CClientMenuManager;
class CClientNetwork;
class CClientNetworkManager;
class CClientPlayer;
class CClientSceneComponent;
class CClientStateManager;
class CClientUIManager;
class CHUDPipe;
class CGameDebugRenderer;
class CPlanetComponent;
struct SLoginParameters;
struct SSharedServerParameters;

// How the client checks the server's certificate, from the game configuration's "Client/Certificate".
struct SClientCertificate
{
    static constexpr const char* C_DEFAULT_TARGET = "Orvane.Korvessa";
    static constexpr const char* C_DEFAULT_TRUST_STORE = "$Dev/Config/Certificates";

    // The name the certificate must carry.
    Orvane::Engine::CString m_target{C_DEFAULT_TARGET};
    // A PEM file or folder of the certificates the server's must chain to.
    Orvane::Engine::CString m_trustStore{C_DEFAULT_TRUST_STORE};
    // Leaves out the system's store only: the trust store and the target are always checked.
    bool m_ignoreCredentialsValidation = false;

    // Reads the "Client" child of the Game node; every missing value keeps its default.
    static SClientCertificate read(Orvane::Engine::CXMLNode* gameNode);
};

// Why the client ended the application itself; the program entry answers with its own exit code.
enum class TClientQuitReason : std::uint8_t
{
    None = 0,
    ConnectionLost = 1,
    ServerError = 2,
};

// What the physics step's pool thread reads of the game, taken on the main thread before every step:
// the terrain contacts and the collision filter run while the main thread changes actors and the player.
struct SClientStepSnapshot
{
    // -1 when the player controls nothing.
    std::int32_t m_controlledActorID = -1;
    // The controlled actor's main body, when it has a body component with one.
    Orvane::Engine::CRefPtr<Orvane::Engine::CPhysicsBody> m_controlledBody;
    // The planet closest to the controlled actor, when that actor has a planet component.
    Orvane::Engine::CRefPtr<CPlanetComponent> m_planet;
    // Bounding-box diagonal of every actor by index; negative for an empty slot or an actor without
    // an actor component.
    std::vector<double> m_boundingSizes;
};

// The client's game: the engine drives it through IGame. It creates the client's managers in a fixed
// order at start-up, waits for the local server and starts the state machine; its shutdown releases the
// managers and returns to the engine main.
class CClient : public CKorvessa
{
public:
    // Edge sizes of the image-light cube and the light's sample counts by lighting quality 0 to 3.
    static constexpr std::uint32_t C_IBL_SIZES[4] = {128, 256, 512, 1024};
    static constexpr std::uint32_t C_IBL_SAMPLES[4] = {4, 8, 16, 24};
    // Milliseconds between two reads of the ready byte while the local server starts.
    static constexpr std::uint32_t C_SERVER_POLL_MS = 10;

    // Copies the login and loads the user's launcher settings (a missing file keeps the defaults).
    CClient(const SLoginParameters& login, const Orvane::Engine::CString& settingsPath);
    ~CClient() override;
    CClient(const CClient&) = delete;
    CClient& operator=(const CClient&) = delete;

    // IGame
    // userData is the shared server block; without one CInvalidArgumentException. False when a data file
    // does not load, the local server fails or the window closes while waiting for it.
    bool init(Orvane::Engine::CApplication* application, Orvane::Engine::CXMLNode* gameNode,
              void* userData) override;
    bool querySetting(const Orvane::Engine::CNameTag& name, std::uint32_t type, void* value) override;
    // "Window.Size" (width and height): the HUD's targets and the UI follow the window. Always false.
    bool onSettingChanged(const Orvane::Engine::CNameTag& name, std::uint32_t type, const void* value) override;
    // Tells the mods, releases the managers in order and returns.
    void shutdown() override;
    // The fixed per-frame sequence of the client's managers.
    void update(float frameTime) override;
    // Refreshes the image-based lighting when the camera or the sun moved, at most once a second.
    void preRender() override;
    // Pressed "Screenshot" takes a screenshot with a sound; released actions go to the input system.
    bool onAction(const Orvane::Engine::SInputEvent& event, bool released) override;
    // While the chat line is open: characters from 32 up are appended below 256 units, 8 removes the last one,
    // other control characters are dropped; all are taken. Otherwise none is.
    bool onChar(Orvane::Engine::CWindow* window, const Orvane::Engine::SKeyEvent& event) override;
    // In client states 4 to 7: Enter opens the chat line or sends it and closes it, Escape closes the help
    // screen, else the topmost window of an open menu, else the chat line, and the open line takes the keys
    // typing uses.
    bool onKeyDown(Orvane::Engine::CWindow* window, const Orvane::Engine::SKeyEvent& event) override;
    // While a menu is open the mouse goes to the UI manager; consumed when it takes it.
    bool onMouseWheel(Orvane::Engine::CWindow* window, float delta) override;
    bool onMouseButtonDown(Orvane::Engine::CWindow* window, std::uint32_t button, std::uint32_t x,
                           std::uint32_t y) override;
    bool onMouseButtonUp(Orvane::Engine::CWindow* window, std::uint32_t button, std::uint32_t x,
                         std::uint32_t y) override;
    // A tab of the menu manager is open or its main menu is up.
    bool isMenuOpen() const;
    void updateInput(float frameTime) override;
    // Phase 1 corrects the prediction, phase 0 flies the controlled ship, phase 2 records the step.
    // Outside states 4 to 9 physics runs without them.
    bool onPhysicsStep(float time, std::uint32_t phase) override;
    // The controlled ship's contacts with the terrain of its closest planet. Physics pool thread.
    void onPhysicsObject(Orvane::Engine::CPhysicsSpace* space, float stepTime) override;
    // The shared rules, then contacts without response between the controlled ship and what is much
    // smaller than it. Physics pool thread.
    std::uint32_t filterCollision(Orvane::Engine::CPhysicsBody* first, Orvane::Engine::CPhysicsBody* second) override;

    // The server's disconnect text: shown in a box, then the application quits.
    void onServerError(const Orvane::Engine::CString& text);
    // The socket closed: a box saying so (unless in the main menu), then the application quits.
    void onConnectionLost();
    // Shakes every joystick by the camera's vibration vector.
    void setControllerRumble(const Orvane::Engine::SVec3DF& vibration);

    // Pushes the graphics choice's lens flares, motion blur and scene size to the pipeline.
    void applyGraphicsChoice();
    // The player chose a quality in game: the software rasteriser's values stand aside, and the pipeline draws
    // as on any adapter again.
    void dropGraphicsChoice();
    // Frees and shows the system cursor.
    void showSystemCursor();
    TClientState getState() const;
    // The client's keys of the configuration's Game node: the certificate check and the private mode; a
    // missing node or key keeps what was set.
    void readGameConfig(Orvane::Engine::CXMLNode* gameNode);

    CLauncherSettings m_settings;
    // What the adapter the renderer draws on gets for the settings the configuration leaves unset; chosen at
    // construction, before the engine asks for its settings.
    SGraphicsChoice m_graphicsChoice;
    std::uint32_t m_authID;
    Orvane::Engine::CString m_authToken;
    Orvane::Engine::CString m_host;
    std::uint32_t m_port;
    Orvane::Engine::CString m_serverPassword;
    Orvane::Engine::CString m_userName;
    // Camera position and sun direction at the last image-based-lighting refresh.
    Orvane::Engine::SVec3DD m_iblPosition{0.0, 0.0, 0.0};
    Orvane::Engine::SVec3DF m_iblDirection{0.0f, 1.0f, 0.0f};
    Orvane::Engine::CTimer m_iblTimer;
    float m_iblWarmup = 60.0f;
    // Set by every change of client state: the lighting is refreshed at the next frame.
    std::uint8_t m_iblForceUpdate = 0;
    // The navigation cursor; made first among the managers and released last.
    Orvane::Engine::CRefPtr<CClientInputSystem> m_inputSystem;
    Orvane::Engine::CRefPtr<CClientStateManager> m_stateManager;
    // Fonts, the GUI manager and its pipe; made right after the state machine.
    Orvane::Engine::CRefPtr<CClientUIManager> m_uiManager;
    // The main menu, the exit dialog and the tab menu; made right after the UI manager.
    Orvane::Engine::CRefPtr<CClientMenuManager> m_menuManager;
    // The HUD, under the root pipe with the GUI pipe below it; made after the teams are read.
    Orvane::Engine::CRefPtr<CHUDPipe> m_hudPipe;
    // Sounds by name; created after the mesh preload.
    Orvane::Engine::CRefPtr<CClientAudioManager> m_audioManager;
    // Seconds, advanced by every frame.
    double m_time = 0.0;
    std::uint8_t m_privateMode = 0;
    SClientCertificate m_certificate;
    // The local player, made once the server is ready.
    Orvane::Engine::CRefPtr<CClientPlayer> m_player;
    // Installed at the end of the start-up, told of state changes, unloaded at shutdown.
    CGameModManager m_modManager;
    // The physics-history view.
    Orvane::Engine::CRefPtr<CGameDebugRenderer> m_debugRenderer;
    // The sun, made after the state machine.
    Orvane::Engine::CRefPtr<CClientSceneComponent> m_sceneComponent;
    // The music, made right after the audio manager.
    Orvane::Engine::CRefPtr<CClientMusicDirector> m_musicDirector;
    // Cockpit warnings, made after the audio.
    Orvane::Engine::CRefPtr<CClientAlerts> m_alerts;
    // The space debris around the camera, made after the alerts.
    Orvane::Engine::CRefPtr<CClientDebrisManager> m_debrisManager;
    TClientQuitReason m_quitReason = TClientQuitReason::None;
    SClientStepSnapshot m_stepSnapshot;
    // The client's drawing resources, preloaded at start-up.
    CClientMeshCache m_clientMeshCache{this};
    // Teams and battle missions.
    Orvane::Engine::CRefPtr<CClientGameManager> m_gameManager;
    // The connection to the server, made once the server is ready; it connects when the state machine asks.
    Orvane::Engine::CRefPtr<CClientNetwork> m_network;
    // Every received message goes through its dispatch; it also records and plays replays. Made with the network.
    Orvane::Engine::CRefPtr<CClientNetworkManager> m_networkManager;
    // A replay to play from the main menu at the end of the start-up ("-replay"); empty for none.
    Orvane::Engine::CString m_replayPath;
    // The effects list and the camera vibrator.
    Orvane::Engine::CRefPtr<CClientEffectManager> m_effectManager;
    // Reactions to replicated changes and to the server's game events; made once the global state exists.
    Orvane::Engine::CRefPtr<CClientEventManager> m_eventManager;

private:
    void _adjustEngine();
    // The scene's side for a window of that size by the graphics choice.
    void _applySceneScale(std::uint32_t width, std::uint32_t height);
    // The HUD pipe, registered, with its targets, the GUI pipe below it and itself under the root pipe.
    void _createHUD(Orvane::Engine::CApplication* application);
    void _createImageLighting();
    void _createFreelook();
    // The audio manager and its definitions, then the music at the launcher's volume; false when either does
    // not load.
    bool _createAudio();
    // The weapons list, then the effects list; false when the effects list does not load.
    bool _createWeaponsAndEffects();
    // A load the start-up stops at: false when it answers false or throws (the exception's message logged).
    static bool _passesGate(const std::function<bool()>& load);
    // True when the server reported ready, false on a failure or a closed window.
    bool _waitForServer(SSharedServerParameters* block);
    void _drawEmptyFrame();
    // Phase 0, after the flight: what the step's pool thread may read.
    void _takeStepSnapshot();
    void _recordStep(float time);
    // Phase 0: the enabled interpolation components move their actors; an actor whose interpolation fails
    // keeps its pose.
    void _interpolateActors(float time);
    // Phase 2: the effects of every actor's contacts of the step.
    void _raiseCollisionEffects();
    // A timed shake from the viewed actor's contacts of the step.
    void _collisionRumble();
    void _updateListener();
    // Ends the frame loop as closing the window does.
    void _quit(TClientQuitReason reason);
};
