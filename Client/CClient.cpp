/*
 * Brings the game client up, reacts to settings while it runs, and takes it down again. init
 * builds the managers in order of dependency, loads their configuration files, waits for the local
 * server to report ready, and only then creates the network and the player and starts the state
 * manager. The file loads pass through one gate that turns an engine exception into a logged
 * failure; apart from the weapons list, a failed load ends init with false. shutdown first waits
 * for the physics task, then releases the parts, users before what they use. One graphics choice
 * object decides the scene scale and two optional effects.
 */
#include "Client/CClient.h"

#include "Client/Actors/CClientActorManager.h"
#include "Client/Actors/Camera/CClientCameraComponent.h"
#include "Client/Audio/CClientAudioManager.h"
#include "Client/Audio/CClientMusicDirector.h"
#include "Client/Effects/CClientDebrisManager.h"
#include "Client/CClientGameManager.h"
#include "Client/CClientSceneComponent.h"
#include "Client/Effects/CClientEffectManager.h"
#include "Client/Events/CClientEventManager.h"
#include "Client/Events/CClientMenuManager.h"
#include "Client/Events/CClientMenuPage.h"
#include "Client/Events/CClientStateManager.h"
#include "Client/GUI/CClientUIManager.h"
#include "Client/GUI/CGUIPipe.h"
#include "Client/GUI/CHUDPipe.h"
#include "Client/Game/CClientAlerts.h"
#include "Client/Game/CClientWeaponManager.h"
#include "Client/Input/CClientCursor.h"
#include "Client/Input/CClientInputController.h"
#include "Client/Input/CClientInputSystem.h"
#include "Client/Networking/CClientNetwork.h"
#include "Client/Networking/CClientNetworkManager.h"
#include "Client/Player/CClientPlayer.h"
#include "Client/SLoginParameters.h"
#include "Common/Actors/CGameActorManager.h"
#include "Common/Actors/CPlanetComponent.h"
#include "Common/CGameMeshCache.h"
#include "Common/Game/CGameDebugRenderer.h"
#include "Common/Game/CGameGlobal.h"
#include "Common/Game/CGameSpawnManager.h"
#include "Common/Game/CGameWeaponManager.h"
#include "Common/SSharedServerParameters.h"
#include "IEngine/CActorLoader.h"
#include "IEngine/CApplication.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IPhysics/Bodies/CPhysicsBody.h"
#include "IPhysics/CPhysics.h"
#include "IPhysics/CPhysicsTask.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/Windows/CWindow.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Components/Cameras/CFreelookComponent.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISceneGraph/Nodes/CImageLight.h"
#include "ISceneGraph/Pipes/CHDRPipe.h"
#include "ISceneGraph/Pipes/CMotionBlurPipe.h"
#include "ISceneGraph/Pipes/CPipeManager.h"
#include "ISceneGraph/Pipes/PostPasses.h"
#include "ISceneGraph/Pipes/CRenderCubeMapPipe.h"
#include "ISceneGraph/Pipes/CStandardRenderingPipe.h"
#include "ISpace/Galaxy/CGalaxyPipe.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

using namespace Orvane::Engine;

namespace
{
    // Half floats, four channels: the image-light cube keeps the sky's range.
    constexpr std::uint32_t C_IBL_FORMAT = 10;
    // Green and blue matter here: blue lies above one, which the half-float format can hold.
    // _createImageLighting gives the same colour to three pipes.
    const SColorF C_IBL_CLEAR_COLOR(0.675f, 0.9375f, 1.875f, 0.75f);
    const SColorF C_WAIT_CLEAR_COLOR(0.0f, 0.0f, 0.15f, 1.0f);

    // Gives null both when there is no render pipe and when the pipe is of another class, so
    // callers have to test the result.
    CStandardRenderingPipe* standardPipe(CApplication* application)
    {
        return dynamic_cast<CStandardRenderingPipe*>(application->m_renderPipe.get());
    }
} // namespace

// Starts from the structure's own defaults and overwrites a text field only when the configuration
// holds a non-empty value. A null node therefore returns plain defaults.
SClientCertificate SClientCertificate::read(CXMLNode* gameNode)
{
    SClientCertificate certificate;
    if (gameNode == nullptr)
    {
        return certificate;
    }
    // Each result is dereferenced at once, so the chain counts on getChild giving a node even for
    // an element that is absent.
    CXMLNode* node = gameNode->getChild("Client")->getChild("Certificate");
    const CString& target = node->getChild("Target")->getValue();
    if (!target.isEmpty())
    {
        certificate.m_target = target;
    }
    const CString& trustStore = node->getChild("TrustStore")->getValue();
    if (!trustStore.isEmpty())
    {
        certificate.m_trustStore = trustStore;
    }
    // An absent element means false. The warning logged in init tells what true brings: the
    // server's certificate is checked against the trust store file only.
    certificate.m_ignoreCredentialsValidation = node->getChild("IgnoreCredentialsValidation")->getBool(false);
    return certificate;
}

// The settings are loaded before the graphics choice is made, because the choice reads them. The
// identity and the port are kept unsigned here and cast back to signed when init creates the
// network, so an identity of -1 comes out as -1 again.
CClient::CClient(const SLoginParameters& login, const CString& settingsPath)
    : m_authID(static_cast<std::uint32_t>(login.m_authID))
    , m_authToken(login.m_authToken)
    , m_host(login.m_host)
    , m_port(static_cast<std::uint32_t>(login.m_port))
    , m_serverPassword(login.m_serverPassword)
    , m_userName(login.m_userName)
{
    m_settings.load(settingsPath, login.m_userName);
    CString adapter;
    // The result is passed on beside the text, so that choose can tell a failed read from an
    // adapter with an empty name.
    const bool adapterRead = CApplication::describeRenderAdapter(adapter);
    m_graphicsChoice = SGraphicsChoice::choose(adapterRead, adapter, m_settings);
    m_iblTimer.start();
}

// After shutdown these pointers are already null and the assignments do nothing. They count for a
// client destroyed without a shutdown call, where the player and what hangs on it still have to go
// in this order before the remaining members are destroyed.
CClient::~CClient()
{
    m_stepSnapshot = SClientStepSnapshot();
    // The camera lets go of the viewed ship while the player still knows it: the actors go below.
    if (m_player != nullptr && m_actorManager != nullptr && m_actorManager->getActor(m_player->m_viewedActorID) != nullptr)
    {
        m_player->setViewedActor(CClientPlayer::C_NONE);
    }
    m_player = nullptr;
    m_debrisManager = nullptr;
    m_alerts = nullptr;
    m_musicDirector = nullptr;
    m_networkManager = nullptr;
    m_network = nullptr;
    m_hudPipe = nullptr;
    m_debugRenderer = nullptr;
    m_eventManager = nullptr;
    m_sceneComponent = nullptr;
    m_menuManager = nullptr;
    m_uiManager = nullptr;
    m_stateManager = nullptr;
    m_inputSystem = nullptr;
}

// Returns false when a required load fails, the window is closed during the wait or the server
// reports an error; a missing parameter block raises an exception instead. What was built up to a
// failure stays in the members, for shutdown or the destructor to release.
bool CClient::init(CApplication* application, CXMLNode* gameNode, void* userData)
{
    auto* block = static_cast<SSharedServerParameters*>(userData);
    if (block == nullptr)
    {
        ORVANE_RAISE(CInvalidArgumentException, "Invalid shared server parameters\n");
    }
    initialise(application, gameNode);
    application->setLoadingScreenEnabled(true);
    {
        // The local server starts once launched; from now on both physics simulations take turns in ODE.
        std::lock_guard<std::recursive_mutex> guard(block->m_lock);
        // The event is set with m_lock held, so a server thread that takes this lock after waking
        // gets it only when the backend lock below is in place.
        block->m_launchEvent.set();
        if (application->m_physics != nullptr)
        {
            // The physics keeps a pointer into the shared block, so the block has to outlive the
            // physics' use of it.
            application->m_physics->setBackendLock(&block->m_physicsLock);
        }
    }
    // Has to come before the actor manager is made: it sets the loader's light cut-off to 1024,
    // and the lines below copy that value into the manager.
    _adjustEngine();

    m_inputSystem = CRefPtr<CClientInputSystem>::adopt(new CClientInputSystem(this));
    m_stateManager = CRefPtr<CClientStateManager>::adopt(new CClientStateManager(this));
    m_uiManager = CRefPtr<CClientUIManager>::adopt(new CClientUIManager(this));
    m_menuManager = CRefPtr<CClientMenuManager>::adopt(new CClientMenuManager(this));
    m_sceneComponent = CRefPtr<CClientSceneComponent>::adopt(new CClientSceneComponent(this));
    // The manager becomes the application's actor loader and keeps the loader's light cut-off.
    const double cutoff = application->m_actorLoader != nullptr ? application->m_actorLoader->m_cutoffIntensity : 0.0;
    // The plain pointer keeps the client's own type, since m_actorManager is declared with the
    // base class. Ownership passes to the member two lines on, and the pointer is valid only as
    // long as that member holds the manager.
    auto* actorManager = new CClientActorManager(application, this);
    actorManager->m_cutoffIntensity = cutoff;
    m_actorManager = CRefPtr<CGameActorManager>::adopt(actorManager);
    // The second load is skipped when the first fails, so equipment is read only once the actor
    // classes are there.
    if (!_passesGate([actorManager] { return actorManager->loadActorClasses("$Dev/Config/ActorsList.xml"); }) ||
        !_passesGate([actorManager] { return actorManager->loadEquipments("$Dev/Config/Equipments.xml"); }))
    {
        return false;
    }
    // The global state replicates through the actor manager's property manager.
    if (getPropertyManager(this) != nullptr)
    {
        m_global = CRefPtr<CGameGlobal>::adopt(new CGameGlobal(this));
    }
    m_eventManager = CRefPtr<CClientEventManager>::adopt(new CClientEventManager(this));
    m_spawnManager = CRefPtr<CGameSpawnManager>::adopt(new CGameSpawnManager(this));
    // Fails only over the effects; a weapons list that does not load is let through.
    if (!_createWeaponsAndEffects())
    {
        return false;
    }
    // The manager keeps the camera actor; the view roll follows the player's setting.
    CRefPtr<CMyEntity> cameraActor = actorManager->createCameraActor();
    if (CClientCameraComponent* camera = *cameraActor->getComponent<CClientCameraComponent>())
    {
        camera->m_viewRoll = m_settings.m_viewRoll;
    }
    cameraActor = nullptr;
    m_debugRenderer = CRefPtr<CGameDebugRenderer>::adopt(new CGameDebugRenderer(this));
    m_meshCache->preload("Client");
    m_clientMeshCache.preload();
    if (!_createAudio())
    {
        return false;
    }
    m_alerts = CRefPtr<CClientAlerts>::adopt(new CClientAlerts(this));
    m_debrisManager = CRefPtr<CClientDebrisManager>::adopt(new CClientDebrisManager(this));
    m_gameManager = CRefPtr<CClientGameManager>::adopt(new CClientGameManager());
    if (!_passesGate([this] { return m_gameManager->loadTeams("$Dev/Config/Game.xml"); }))
    {
        return false;
    }
    // Comes after the UI manager, whose pipe is hung below the HUD's.
    _createHUD(application);

    _createImageLighting();
    _createFreelook();
    showSystemCursor();

    // Blocks until the server answers or the window is closed. Only the parts that talk to the
    // server, and those that need them, are created after this point.
    if (!_waitForServer(block))
    {
        logPrint("Client: server error, failed to connect\n");
        return false;
    }
    logPrint("Client: server ready, joining main menu..\n");
    // Fills m_certificate, which the network's constructor takes below. Run any later, the
    // connection would be made with the default certificate settings.
    readGameConfig(gameNode);
    m_network = CRefPtr<CClientNetwork>::adopt(new CClientNetwork(
        this, m_host, static_cast<std::int32_t>(m_port), m_serverPassword, m_userName,
        static_cast<std::int32_t>(m_authID), m_authToken, m_certificate.m_target,
        m_certificate.m_ignoreCredentialsValidation, m_certificate.m_trustStore));
    // Receives the network as a plain pointer, which is why both teardown paths release this
    // manager before the network.
    m_networkManager = CRefPtr<CClientNetworkManager>::adopt(new CClientNetworkManager(this, m_network.get()));
    m_player = CRefPtr<CClientPlayer>::adopt(new CClientPlayer(this));
    m_player->m_playerName = m_settings.m_playerName;
    m_player->m_shipClassID = static_cast<std::int32_t>(m_settings.m_shipClass);
    m_player->m_playerTeamID = m_settings.m_team;
    CClientCursor* cursor = m_inputSystem->getCursor();
    // One setting feeds both gains: a sensitivity of 0.5 gives 5 for relative movement and 1 for
    // the pointer.
    cursor->m_relativeGain = m_settings.m_cursorSensitivity * 10.0f;
    cursor->m_pointerGain = m_settings.m_cursorSensitivity * 2.0f;
    m_inputSystem->getController()->m_autoThrottle = m_settings.m_autoThrottle;
    m_player->m_rollSign = m_settings.m_invertRoll ? -1.0f : 1.0f;
    m_player->m_pitchSign = m_settings.m_invertPitch ? -1.0f : 1.0f;
    if (m_certificate.m_ignoreCredentialsValidation)
    {
        logPrint("Warning: IgnoreCredentialsValidation is set: the server's certificate is checked against '%s' "
                 "only, not the system's store\n",
                 m_certificate.m_trustStore.getBuffer());
    }
    if (gameNode != nullptr)
    {
        CXMLNode* collectStats = gameNode->getChild("Client")->getChild("CollectStats");
        // The current value is handed in as the fallback, so a configuration without this element
        // changes nothing.
        m_network->m_collectStats = collectStats->getBool(m_network->m_collectStats);
    }
    if (gameNode != nullptr)
    {
        m_hudPipe->applySettings(gameNode->getChild("HUD"));
    }
    m_stateManager->start();
    // An empty path means a normal session. Playback begins only after the state manager has
    // started.
    if (!m_replayPath.isEmpty())
    {
        m_networkManager->startPlayback(m_replayPath);
    }
    logPrint("Client: running\n");
    // Mods come last, when every part built by init exists. shutdown unregisters them before it
    // releases the first of those parts.
    m_modManager.installClientMods(this);
    return true;
}

// Acts only on a changed window size, given as two 32-bit integers, width then height, and ignores
// it until the HUD pipe exists. It returns false on every path, whether or not it did something.
bool CClient::onSettingChanged(const CNameTag& name, std::uint32_t type, const void* value)
{
    (void)type;
    if (name != CNameTag("Window.Size") || m_hudPipe == nullptr || value == nullptr)
    {
        return false;
    }
    const auto* size = static_cast<const std::int32_t*>(value);
    CClientMenuPage* map = m_menuManager != nullptr ? m_menuManager->m_mapMenu.get() : nullptr;
    // The map page may have no camera or one of another kind, in which case the cast gives null.
    // The height test prevents a division by zero; 1920 by 1080 gives a ratio of about 1.78.
    if (auto* camera = map != nullptr ? dynamic_cast<CPerspectiveCamera*>(map->getCamera()) : nullptr; camera && size[1] > 0)
    {
        camera->setAspectRatio(static_cast<float>(size[0]) / static_cast<float>(size[1]));
    }
    m_hudPipe->updateRenderTargets();
    // Negative sizes become 0 before the cast, since -1 would otherwise turn into 4,294,967,295.
    _applySceneScale(static_cast<std::uint32_t>(std::max(size[0], 0)), static_cast<std::uint32_t>(std::max(size[1], 0)));
    if (m_uiManager != nullptr)
    {
        m_uiManager->resize(size[0], size[1]);
    }
    if (m_menuManager != nullptr)
    {
        // The menu is built anew after the UI manager has taken over the new size.
        m_menuManager->buildGameMenu();
    }
    return false;
}

// Without a render pipe the HUD pipe is still created, only not attached, so later code such as
// init's applySettings call can use m_hudPipe without a test.
void CClient::_createHUD(CApplication* application)
{
    m_hudPipe = CRefPtr<CHUDPipe>::adopt(new CHUDPipe(this));
    m_hudPipe->setManager(application->m_scene->getPipeManager());
    m_hudPipe->updateRenderTargets();
    m_hudPipe->addChild(m_uiManager->m_guiPipe.get());
    if (application->m_renderPipe != nullptr)
    {
        application->m_renderPipe->addChild(m_hudPipe.get());
    }
}

bool CClient::querySetting(const CNameTag& name, std::uint32_t type, void* value)
{
    const auto settingType = static_cast<TGameSettingType>(type);
    // The graphics choice is asked first and wins; the stored settings are consulted only when it
    // gives no answer.
    return m_graphicsChoice.querySetting(m_settings, name, settingType, value) ||
           m_settings.querySetting(name, settingType, value);
}

// Switches lens flares and motion blur on when no reduced choice is active and off when one is,
// then sets the scene scale. Without a standard pipe that has an HDR pipe it returns early and the
// scale stays as it was.
void CClient::applyGraphicsChoice()
{
    if (m_application.get() == nullptr)
    {
        return;
    }
    CStandardRenderingPipe* standard = standardPipe(m_application.get());
    CHDRPipe* hdr = standard != nullptr ? standard->getHDR() : nullptr;
    if (hdr == nullptr)
    {
        return;
    }
    const bool full = !m_graphicsChoice.m_active;
    hdr->setLensFlaresEnabled(full);
    if (CRenderPipe* motionBlur = hdr->getMotionBlurPipe())
    {
        motionBlur->m_enabled = full;
    }
    if (C3DRenderer* renderer = m_application->m_renderer.get())
    {
        // Starting at 1 keeps both sizes above zero should windowSize leave them unwritten.
        std::uint32_t width = 1;
        std::uint32_t height = 1;
        PostPasses::windowSize(renderer, width, height);
        _applySceneScale(width, height);
    }
}

// Shared by the start-up path and the resize path, so both derive the scale from the same choice.
// It does nothing while there is no application or renderer.
void CClient::_applySceneScale(std::uint32_t width, std::uint32_t height)
{
    C3DRenderer* renderer = m_application.get() != nullptr ? m_application->m_renderer.get() : nullptr;
    if (renderer != nullptr)
    {
        renderer->setSceneScale(m_graphicsChoice.sceneScale(width, height));
    }
}

// Ends the automatic choice in favour of the player's. A second call returns at once, so the
// message is logged and the effects are reapplied only on the first.
void CClient::dropGraphicsChoice()
{
    if (!m_graphicsChoice.m_active)
    {
        return;
    }
    // Cleared before applyGraphicsChoice runs, because that method reads the flag to decide on
    // flares and blur.
    m_graphicsChoice.m_active = false;
    logPrint("Graphics: a quality level was chosen in game; the client draws as on any adapter\n");
    applyGraphicsChoice();
}

// Works on a partly built client as well: each pointer that is dereferenced is tested first, so it
// can follow an init that returned false.
void CClient::shutdown()
{
    // The frames have ended, but the last physics step may still be running: it reads the step snapshot and the
    // actors released below.
    CApplication* application = m_application.get();
    CPhysics* physics = application != nullptr ? application->m_physics.get() : nullptr;
    if (CPhysicsTask* task = physics != nullptr ? physics->getTask() : nullptr)
    {
        // Everything below frees data the step may read, so nothing may be moved ahead of this
        // wait.
        task->waitUntilDone();
    }
    m_modManager.unregisterMods();
    m_stepSnapshot = SClientStepSnapshot();
    // The camera lets go of the viewed ship while the player still knows it: the actors go below.
    if (m_player != nullptr && m_actorManager != nullptr && m_actorManager->getActor(m_player->m_viewedActorID) != nullptr)
    {
        m_player->setViewedActor(CClientPlayer::C_NONE);
    }
    m_player = nullptr;
    // Goes before the network, to which it was given a plain pointer.
    m_networkManager = nullptr;
    m_network = nullptr;
    m_hudPipe = nullptr;
    m_gameManager = nullptr;
    m_debrisManager = nullptr;
    m_alerts = nullptr;
    m_musicDirector = nullptr;
    m_audioManager = nullptr;
    m_debugRenderer = nullptr;
    m_effectManager = nullptr;
    m_weaponManager = nullptr;
    m_spawnManager = nullptr;
    m_eventManager = nullptr;
    m_global = nullptr;
    // The actors leave the scene before it goes.
    if (m_actorManager != nullptr)
    {
        // Empties the manager explicitly before the reference is dropped, so the actors leave even
        // if something else still holds the manager.
        m_actorManager->removeAllActors();
    }
    m_actorManager = nullptr;
    m_sceneComponent = nullptr;
    m_menuManager = nullptr;
    m_uiManager = nullptr;
    m_stateManager = nullptr;
    m_inputSystem = nullptr;
    // The renderer that made the cached meshes and the physics that made the collision meshes go with the
    // engine's teardown, before this object does.
    m_clientMeshCache.release();
    // Released after the actors have been removed.
    m_meshCache = nullptr;
}

// Two gates in a row: when the audio definitions fail to load, the music director is not even
// created. The audio manager is stored before its load, so it stays in the member after a failure
// until shutdown.
bool CClient::_createAudio()
{
    return _passesGate(
        [this]
        {
            m_audioManager = CRefPtr<CClientAudioManager>::adopt(new CClientAudioManager(this));
            return m_audioManager->load("$Dev/Config/Audio.xml");
        }) &&
           _passesGate(
               [this]
               {
                   m_musicDirector = CRefPtr<CClientMusicDirector>::adopt(new CClientMusicDirector(this));
                   if (!m_musicDirector->load("$Dev/Config/Music.xml"))
                   {
                       return false;
                   }
                   // Reached only after a successful load; the volume comes from the player's
                   // settings and not from the music file.
                   m_musicDirector->m_volume = m_settings.m_musicVolume;
                   return true;
               });
}

bool CClient::_createWeaponsAndEffects()
{
    m_weaponManager = CRefPtr<CGameWeaponManager>::adopt(new CClientWeaponManager(this));
    // A weapons list that does not load leaves the client without weapons; the start-up goes on.
    _passesGate([this] { return m_weaponManager->loadWeapons("$Dev/Config/Weapons.xml"); });
    return _passesGate(
        [this]
        {
            m_effectManager = CRefPtr<CClientEffectManager>::adopt(new CClientEffectManager(this));
            return m_effectManager->load("$Dev/Config/Effects.xml");
        });
}

// Runs one loading step and reduces its outcome to a bool. Only the engine's own exception type is
// caught here; others, such as std::bad_alloc, pass on to the caller. A step that simply returns
// false adds no message of its own.
bool CClient::_passesGate(const std::function<bool()>& load)
{
    try
    {
        return load();
    }
    catch (const CException& exception)
    {
        // The message goes in as an argument and not as the format, so a percent sign in it is
        // printed as it stands.
        logPrint("%s", exception.getMessage().getBuffer());
        return false;
    }
}

// A null node leaves the certificate and the private mode untouched.
void CClient::readGameConfig(CXMLNode* gameNode)
{
    if (gameNode == nullptr)
    {
        return;
    }
    m_certificate = SClientCertificate::read(gameNode);
    // The present mode serves as the fallback for an absent element, and the result is stored as
    // exactly 0 or 1.
    m_privateMode = gameNode->getChild("PrivateMode")->getBool(m_privateMode != 0) ? 1 : 0;
}

void CClient::showSystemCursor()
{
    CApplication* application = m_application.get();
    if (application == nullptr)
    {
        return;
    }
    application->setMouseMode(0, true);
    application->updateCursorClip();
}

// Uses m_application without a test, so it may run only after the application has been set. The
// camera, the actor loader and the HDR pipe are each optional and are skipped when absent.
void CClient::_adjustEngine()
{
    CApplication* application = m_application.get();
    if (CCamera* camera = application->m_camera.get())
    {
        camera->m_eyeAdaptationRate = 1.0f;
        camera->m_minExposure = 8.0f;
        camera->m_minHistogramExposure = 7.99f;
    }
    if (application->m_actorLoader != nullptr)
    {
        application->m_actorLoader->m_cutoffIntensity = 1024.0;
    }
    CStandardRenderingPipe* standard = standardPipe(application);
    CHDRPipe* hdr = standard != nullptr ? standard->getHDR() : nullptr;
    if (hdr != nullptr)
    {
        // The parameters are copied, changed and written back as a whole, so the fields not named
        // here keep their values.
        SHDRParameters parameters = hdr->getParameters();
        parameters.streakAttenuation = 0.75f;
        // Normalising turns (1, 1) into about (0.707, 0.707), so the vector gives a direction of
        // length one.
        parameters.streakDirection = SVec2DF(1.0f, 1.0f).normalized();
        parameters.streakCount = 4;
        parameters.ghostFalloff = 4.0f;
        parameters.ghostIntensity = 0.25f;
        parameters.ghostSpread = 0.35f;
        hdr->setParameters(parameters);
    }
    applyGraphicsChoice();
}

// Creates a light fed by a cube texture that the cube map pipe renders. Where the pipe, the scene
// or its root is absent, the client simply runs without this light.
void CClient::_createImageLighting()
{
    CApplication* application = m_application.get();
    CStandardRenderingPipe* standard = standardPipe(application);
    CRenderCubeMapPipe* cubeMap = standard != nullptr ? standard->getCubeMap() : nullptr;
    if (cubeMap == nullptr || application->m_scene == nullptr || application->m_sceneRoot == nullptr)
    {
        return;
    }
    // The value indexes the size and sample tables, so it is held between 0 and 3: a lighting
    // quality of 4 uses entry 3.
    const std::uint32_t quality = static_cast<std::uint32_t>(std::clamp(application->m_lightingQuality, 0, 3));
    // Rendered again only when the lighting asks for it.
    cubeMap->setUpdateInterval(0.0f);
    CRefPtr<CTexture> target =
        cubeMap->createCubeTexture(CNameTag("IBLGen"), C_IBL_SIZES[quality], C_IBL_FORMAT, TTextureUsage::Default, true);
    CRefPtr<CImageLight> light =
        application->m_scene->getResourceManager()->createImageLight(CNameTag("Main_IBL"), target.get());
    application->m_sceneRoot->addChild(light.get());
    // The table's sample count is capped by what the light itself allows.
    light->m_sampleCount = std::min(light->m_maxSampleCount, C_IBL_SAMPLES[quality]);

    if (CHDRPipe* hdr = standard->getHDR())
    {
        hdr->m_clearColor = C_IBL_CLEAR_COLOR;
    }
    cubeMap->m_clearColor = C_IBL_CLEAR_COLOR;
    if (application->m_galaxyPipe != nullptr)
    {
        application->m_galaxyPipe->m_clearColor = C_IBL_CLEAR_COLOR;
    }
}

// The component is attached but inactive, so the camera does not follow it until something
// activates it.
void CClient::_createFreelook()
{
    CApplication* application = m_application.get();
    if (application->m_camera == nullptr || application->m_scene == nullptr)
    {
        return;
    }
    CRefPtr<CFreelookComponent> freelook = CRefPtr<CFreelookComponent>::adopt(
        new CFreelookComponent(application->m_scene.get(), application->m_inputMapper.get()));
    freelook->setSpeeds(2.0f, 0.2f, 20.0f);
    freelook->setActive(false);
    application->m_camera->addComponent(freelook.get());
}

// Polls the shared block: 0 means keep waiting, 1 means ready, and any other value means the
// server failed. There is no time limit; besides an answer, only closing the window ends the loop.
bool CClient::_waitForServer(SSharedServerParameters* block)
{
    logPrint("Client: waiting for server to be ready..\n");
    CApplication* application = m_application.get();
    for (;;)
    {
        if (application->m_window != nullptr && application->m_window->isClosed())
        {
            return false;
        }
        std::uint8_t ready = 0;
        {
            // The lock covers just the read and is released before the sleep and the drawing, so
            // the server can get in to write its answer.
            std::lock_guard<std::recursive_mutex> guard(block->m_lock);
            ready = block->m_ready;
        }
        if (ready != 0)
        {
            return ready == 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(C_SERVER_POLL_MS));
        // Drawing on every pass keeps the window presenting frames while init blocks the normal
        // frame loop.
        _drawEmptyFrame();
    }
}

void CClient::_drawEmptyFrame()
{
    CApplication* application = m_application.get();
    C3DRenderer* renderer = application->m_renderer.get();
    if (renderer == nullptr)
    {
        return;
    }
    // The splash thread draws under the same lock.
    std::lock_guard<std::recursive_mutex> guard(application->m_lock);
    // The whole frame, from begin to end, stays under the one lock, so the two threads cannot
    // interleave their renderer calls.
    renderer->beginFrame();
    renderer->bindDefaultRenderTargets();
    renderer->clear(true, true, true, C_WAIT_CLEAR_COLOR, 1.0f);
    renderer->present();
    renderer->endFrame();
}
