// What the client does while the application runs: the per-frame update, the answers to input the engine
// offers the game first, the physics hooks around each step and the reactions to losing the server.
#include "Client/Actors/CClientActorComponent.h"
#include "Client/Actors/CClientInterpolationComponent.h"
#include "Client/Audio/CClientAudioManager.h"
#include "Client/Audio/CClientMusicDirector.h"
#include "Client/CClient.h"
#include "Client/CClientGameManager.h"
#include "Client/CClientSceneComponent.h"
#include "Client/Effects/CClientCameraVibrator.h"
#include "Client/Effects/CClientDebrisManager.h"
#include "Client/Effects/CClientEffectManager.h"
#include "Client/Events/CClientStateManager.h"
#include "Client/GUI/CClientUIManager.h"
#include "Client/GUI/CHUDPipe.h"
#include "Client/GUI/TextArguments.h"
#include "Client/Game/CClientAlerts.h"
#include "Client/Game/CClientMissionManager.h"
#include "Client/Game/CClientWeaponManager.h"
#include "Client/Input/CClientCursor.h"
#include "Client/Input/CClientInputEvents.h"
#include "Client/Input/CClientInputSystem.h"
#include "Client/Networking/CClientNetwork.h"
#include "Client/Networking/CClientNetworkManager.h"
#include "Client/Player/CClientPlayer.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CBodyComponent.h"
#include "Common/Actors/CGameActorManager.h"
#include "Common/Actors/CPlanetComponent.h"
#include "Common/Game/CGameDebugRenderer.h"
#include "Common/Game/CGameWeaponManager.h"
#include "IEngine/CApplication.h"
#include "ISceneGraph/CScene.h"
#include "IGUI/CGUIManager.h"
#include "IInput/CInputDevice.h"
#include "IInput/CInputMapper.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Maths/3D/SOrientedBox3DD.h"
#include "INetwork/CNetworkSocket.h"
#include "IPhysics/Bodies/CPhysicsBody.h"
#include "IPhysics/CPhysicsSpace.h"
#include "IRenderer/Windows/CWindow.h"
#include "ISceneGraph/Effects/Particles/CParticleSystemInstance.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISceneGraph/Nodes/CInfiniteLight.h"
#include "ISceneGraph/Nodes/CPointLight.h"
#include "ISceneGraph/Pipes/CRenderCubeMapPipe.h"
#include "ISceneGraph/Pipes/CStandardRenderingPipe.h"
#include "ISound/C2DSound.h"
#include "ISound/C3DSound.h"
#include "ISound/CSoundListener.h"
#include "Platform/Win32/CMessageBox.h"

#include <algorithm>
#include <cmath>
#include <mutex>

using namespace Orvane::Engine;

namespace
{
    // Where the ear waits while no ship is shown: far from everything that sounds.
    const SVec3DD C_MENU_LISTENER_POSITION(9999999.0, -999999.0, 99999.0);
    // Force feedback per unit of camera vibration.
    constexpr float C_RUMBLE_GAIN = 20.0f;
    // A collision whose magnitude does not rise above this adds no vibration at all.
    constexpr float C_RUMBLE_EPSILON = 1.1920929e-7f;
    // The shake of a collision: a rough, slow vibration as long as the summed contact weights.
    constexpr float C_RUMBLE_LACUNARITY = 2.0f;
    constexpr float C_RUMBLE_H = 0.1f;
    constexpr float C_RUMBLE_FREQUENCY = 1.0f;
    // The magnitude it multiplies is clamped to 1, so 0.2 is also the largest amplitude a
    // collision can ask for.
    constexpr float C_RUMBLE_AMPLITUDE = 0.2f;
    // Against the controlled ship, an actor below 99 % of its size, or any actor once the ship is this
    // large, only reports contacts: the ship is not pushed by debris and small craft.
    constexpr double C_SMALLER_FACTOR = 0.99;
    // Compared with the controlled actor's m_boundingSize, so it is in the units of a bounding-box
    // diagonal.
    constexpr double C_LARGE_SHIP_SIZE = 0.35;
    // The image-based lighting follows a camera that moved this far or a sun that turned this much, at
    // most once per interval unless forced.
    constexpr float C_IBL_INTERVAL = 1.0f;
    constexpr double C_IBL_DISTANCE = 20.0;
    // A limit on the dot product of two directions, so smaller means a larger turn: for unit
    // vectors 0.99 is reached at about 8 degrees.
    constexpr float C_IBL_TURN = 0.99f;
    // At one face a frame a gradual refresh of the cube is spread over six frames.
    constexpr std::uint32_t C_IBL_FACES_PER_FRAME = 1;

    // The states in which the listener follows the camera; in the others _updateListener parks it
    // at the menu position.
    bool isShowingShip(TClientState state)
    {
        return state == TClientState::SpawnMenu || state == TClientState::Ingame || state == TClientState::Observing ||
               state == TClientState::Spectating;
    }

    // Application and window may each be missing, so null is a regular answer, and the message
    // boxes receive it unchanged.
    void* windowHandleOf(CApplication* application)
    {
        return application != nullptr && application->m_window != nullptr
                   ? reinterpret_cast<void*>(application->m_window->getHandle())
                   : nullptr;
    }
} // namespace

// Answers None until the state machine exists, so callers can ask at any point of start-up or
// shutdown without a check of their own.
TClientState CClient::getState() const
{
    return m_stateManager != nullptr ? m_stateManager->m_state : TClientState::None;
}

// Managers are created and released one after another, so a frame may find some of them missing;
// that is why each is tested before its call. The order matters: the network runs after the
// managers, so whatever its update changes reaches them in the next frame, and the mods are told
// last.
void CClient::update(float frameTime)
{
    m_time += static_cast<double>(frameTime);
    // Counts the 60 seconds of warm-up down to 0, taking at most one second per frame: a frame
    // that stalls for 5 seconds lowers 60 to 59, not to 55. While it is above zero, preRender
    // refreshes the lighting whenever its interval has passed, even if nothing moved.
    m_iblWarmup = std::max(0.0f, m_iblWarmup - std::min(frameTime, 1.0f));
    if (m_sceneComponent != nullptr)
    {
        m_sceneComponent->update();
    }
    if (m_actorManager != nullptr)
    {
        m_actorManager->update(frameTime);
    }
    if (m_weaponManager != nullptr)
    {
        m_weaponManager->update(frameTime);
    }
    if (m_effectManager != nullptr)
    {
        m_effectManager->update(frameTime);
    }
    if (m_alerts != nullptr)
    {
        m_alerts->update(frameTime);
    }
    if (m_debugRenderer != nullptr)
    {
        m_debugRenderer->update(frameTime);
    }
    if (m_menuManager != nullptr)
    {
        m_menuManager->update(frameTime);
    }
    if (m_player != nullptr)
    {
        m_player->update(frameTime);
    }
    if (m_musicDirector != nullptr)
    {
        m_musicDirector->update(frameTime);
    }
    if (m_stateManager != nullptr)
    {
        m_stateManager->advance(frameTime);
    }
    if (m_uiManager != nullptr)
    {
        if (m_inputSystem != nullptr)
        {
            // The UI follows the navigation cursor's own position, not the window's mouse
            // messages. It is handed over before the UI manager's update, so that update already
            // works with this frame's pointer; the fractions are cut off.
            const SVec2DF& pointer = m_inputSystem->getCursor()->m_position;
            m_uiManager->onMouseMove(static_cast<int>(pointer.x), static_cast<int>(pointer.y));
        }
        m_uiManager->update(frameTime);
    }
    if (m_debrisManager != nullptr)
    {
        m_debrisManager->update();
    }
    if (m_gameManager != nullptr)
    {
        m_gameManager->m_missionManager->updateTimers(frameTime);
    }
    if (m_audioManager != nullptr)
    {
        m_audioManager->update();
    }
    // Needs no test here because it checks the listener, camera, player and actor itself.
    _updateListener();
    if (m_network != nullptr)
    {
        m_network->update(frameTime);
    }
    if (m_networkManager != nullptr)
    {
        m_networkManager->update(frameTime);
        // A replay played from the command line is the whole run: it ends when the file's last record has
        // played, as a closed window would end it.
        const CApplication* application = m_application.get();
        // The m_quit test makes this happen once: after _quit has set the flag, further frames
        // neither log nor quit again. The reason None leaves m_quitReason as it was, so the end of
        // a replay does not count as a failure.
        if (m_networkManager->isReplaying() && m_networkManager->hasReplayEnded() && application != nullptr &&
            !application->m_quit)
        {
            logPrint("Client: the replay has ended, exiting application..\n");
            _quit(TClientQuitReason::None);
        }
    }
    const CNetworkSocket* socket = m_network != nullptr ? m_network->getSocket() : nullptr;
    // Without a network or a socket the state counts as Open, so a client that has not connected
    // yet is not taken for one that lost its server.
    const TSocketState socketState = socket != nullptr ? socket->getState() : TSocketState::Open;
    // CloseWait means the other side has closed its end, so it counts as lost too. The condition
    // stays true in later frames; onConnectionLost itself returns early in the menu and once the
    // application is quitting.
    if (socketState == TSocketState::Closed || socketState == TSocketState::CloseWait)
    {
        onConnectionLost();
    }
    // Hits and deaths raise their effects from jobs, whose nodes wait in the scene's queue of tree changes.
    // The engine steps every particle system after this frame and before the scene takes that queue: an
    // effect stepped outside its node would judge its distance from where it is not, and a hit's burst would
    // come out empty. So the frame's new effects join the tree here.
    if (CApplication* application = m_application.get(); application != nullptr && application->m_scene != nullptr)
    {
        application->m_scene->applyQueuedTreeChanges();
    }
    // notify takes a pointer, so the mods get the address of a local copy, which is valid only
    // during the call.
    float time = frameTime;
    m_modManager.notify(TModPhase::Frame, &time);
}

// Two gates stand before a refresh: the interval since the last one, then a change large enough to
// matter. The timer restarts only on an actual refresh, so after a quiet spell the first
// sufficient movement is answered at once. A state change passes both gates.
void CClient::preRender()
{
    CApplication* application = m_application.get();
    // Any other kind of pipe gives null here, and the function then leaves without touching the
    // lighting.
    auto* standard =
        application != nullptr ? dynamic_cast<CStandardRenderingPipe*>(application->m_renderPipe.get()) : nullptr;
    CRenderCubeMapPipe* cubeMap = standard != nullptr ? standard->getCubeMap() : nullptr;
    CInfiniteLight* sun = m_sceneComponent != nullptr ? m_sceneComponent->m_sunLight.get() : nullptr;
    // Leaving here keeps m_iblForceUpdate set, so a refresh asked for too early is made up as soon
    // as pipe, sun and camera exist.
    if (cubeMap == nullptr || sun == nullptr || application->m_camera == nullptr)
    {
        return;
    }
    if (m_iblTimer.getElapsed() < C_IBL_INTERVAL && m_iblForceUpdate == 0)
    {
        return;
    }
    const SVec3DD camera = application->m_camera->getWorldPosition();
    // The plane's normal faces away from the light's direction, toward the sun: the sunlight travels the
    // other way.
    sun->getWorldVolume();
    const SVec3DF sunDirection = SVec3DF(sun->getWorldPlane().m_plane.normal).negated();
    // One reason is enough. With the warm-up over and no force, a camera 12 units from the last
    // refresh and a sun turned by 5 degrees (dot product about 0.996) change nothing; at 20 units
    // the distance alone triggers it.
    const bool refresh = m_iblPosition.distance(camera) >= C_IBL_DISTANCE ||
                         m_iblDirection.dot(sunDirection) < C_IBL_TURN || m_iblWarmup > C_EPSILON ||
                         m_iblForceUpdate != 0;
    if (!refresh)
    {
        return;
    }
    logPrint("IBL update at %f %f %f\n", camera.x, camera.y, camera.z);
    // After a change of state the view may be anywhere else: the whole cube at once. The refreshes that follow
    // the flight draw a face a frame, so that no frame pays the six of them (the first minute's every second).
    if (m_iblForceUpdate != 0)
    {
        cubeMap->invalidate();
    }
    else
    {
        cubeMap->invalidateGradually(C_IBL_FACES_PER_FRAME);
    }
    // The reference values move only with a refresh, so slow drift adds up instead of being lost:
    // a camera flying 3 units a second gets a new cube after 7 seconds, at 21 units. The force
    // flag is cleared only after it has chosen between the whole and the gradual redraw.
    m_iblPosition = camera;
    m_iblDirection = sunDirection;
    m_iblTimer.lap();
    m_iblForceUpdate = 0;
}

void CClient::_updateListener()
{
    CApplication* application = m_application.get();
    CSoundListener* listener = application != nullptr ? application->m_soundListener.get() : nullptr;
    if (listener == nullptr)
    {
        return;
    }
    CCamera* camera = application->m_camera.get();
    if (isShowingShip(getState()) && camera != nullptr)
    {
        SVec3DD velocity(0.0, 0.0, 0.0);
        // The ear sits at the camera but takes its velocity from the viewed actor; with nobody
        // viewed, or an actor without an actor component, it stays zero.
        if (m_player != nullptr && m_actorManager != nullptr && m_player->m_viewedActorID != CClientPlayer::C_NONE)
        {
            CMyEntity* viewed = m_actorManager->getActor(m_player->m_viewedActorID);
            CActorComponent* actorComp = viewed != nullptr ? *viewed->getComponent<CActorComponent>() : nullptr;
            if (actorComp != nullptr)
            {
                velocity = actorComp->getLinearVelocity();
            }
        }
        const SVec3DD position = camera->getWorldPosition();
        const SMatrix44F orientation = camera->getWorldOrientation().toMatrix();
        // Position, orientation and velocity change under one lock, so a thread that takes the
        // same lock never sees a mix of old and new. The camera is read beforehand to hold the
        // lock briefly.
        std::lock_guard<std::recursive_mutex> guard(*listener->getLock());
        listener->setPosition(position);
        listener->setOrientation(orientation);
        listener->setVelocity(velocity);
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(*listener->getLock());
    listener->setPosition(C_MENU_LISTENER_POSITION);
    listener->setOrientation(SMatrix44F());
    listener->setVelocity(SVec3DD(0.0, 0.0, 0.0));
}

// Releases and presses part ways here: a release, whatever its name, is answered by the input
// system, while a press is taken only when it starts a screenshot. False leaves the event to the
// engine.
bool CClient::onAction(const SInputEvent& event, bool released)
{
    if (released)
    {
        return m_inputSystem != nullptr && m_inputSystem->getEvents()->processEvent(event);
    }
    CApplication* application = m_application.get();
    // While an earlier request is still pending another press is not taken, so it makes no second
    // sound or message line.
    if (application == nullptr || event.name != "Screenshot" || application->m_screenshotRequested)
    {
        return false;
    }
    if (m_audioManager != nullptr)
    {
        m_audioManager->create2DSound(CNameTag::computeHash("GenericAction"), true, true);
    }
    if (m_hudPipe != nullptr)
    {
        m_hudPipe->getMessageArea()->addLineDefault(localizedText(application, "UI_Record_Screenshot"));
    }
    application->m_screenshotRequested = true;
    return true;
}

// The cursor is updated before the input events. The rumble is set anew on each call, also with a
// zero vibration, which is what lets the joysticks fall still once a shake has died away.
void CClient::updateInput(float frameTime)
{
    if (m_inputSystem != nullptr)
    {
        m_inputSystem->getCursor()->update(frameTime);
        m_inputSystem->getEvents()->update(frameTime);
    }
    if (m_effectManager != nullptr)
    {
        const SVec3DD vibration = m_effectManager->getVibrator()->getVibration();
        setControllerRumble(
            SVec3DF(static_cast<float>(vibration.x), static_cast<float>(vibration.y), static_cast<float>(vibration.z)));
    }
}

void CClient::setControllerRumble(const SVec3DF& vibration)
{
    CApplication* application = m_application.get();
    if (application == nullptr)
    {
        return;
    }
    // Only the length counts, the direction is lost, and both force values get the same number: a
    // vibration of (0.03, 0, 0.04) has length 0.05 and gives 1.0.
    const float strength = C_RUMBLE_GAIN * vibration.length();
    for (CRefPtr<CJoystick>& joystick : application->m_joysticks)
    {
        if (joystick != nullptr)
        {
            joystick->setForceFeedback(strength, strength);
        }
    }
}

// The answer is true in all cases; the phase and the client state only decide which work is done
// around the step.
bool CClient::onPhysicsStep(float time, std::uint32_t phase)
{
    // Relies on the numeric order of TClientState: whatever comes after LoggedIn counts as
    // running. A state inserted into the enum changes this test without an error.
    const bool running = static_cast<std::int32_t>(getState()) > static_cast<std::int32_t>(TClientState::LoggedIn);
    if (phase == 0)
    {
        if (running)
        {
            if (m_player != nullptr)
            {
                // The order within phase 0 is fixed: the controls first, then the interpolated
                // actors, and the snapshot last, so that the pool thread reads what both have left
                // behind.
                m_player->applyControls(time);
            }
            _interpolateActors(time);
        }
        // In every state: the snapshot stands for what the hooks would read of the player directly.
        _takeStepSnapshot();
        return true;
    }
    if (!running)
    {
        return true;
    }
    if (phase == 1)
    {
        if (m_player != nullptr)
        {
            m_player->correctPrediction();
        }
    }
    else if (phase == 2)
    {
        _recordStep(time);
    }
    return true;
}

// Runs in phase 2, once the step's contacts are known: both the collision effects and the rumble
// read them. The physics history is recorded only while its view is enabled.
void CClient::_recordStep(float time)
{
    // The predicted state of the controlled ship and every actor's state at the new tick.
    if (m_player != nullptr)
    {
        m_player->recordStep();
    }
    _raiseCollisionEffects();
    if (m_weaponManager != nullptr)
    {
        m_weaponManager->step(time, 0, -1);
    }
    if (m_debugRenderer != nullptr && m_debugRenderer->m_enabled && m_player != nullptr)
    {
        m_debugRenderer->record(static_cast<std::uint32_t>(m_player->m_currentTick), m_player->m_viewedActorID);
    }
    _collisionRumble();
}

void CClient::_interpolateActors(float time)
{
    if (m_actorManager == nullptr)
    {
        return;
    }
    const CPool<CRefPtr<CMyEntity>>& actors = m_actorManager->m_actors;
    for (std::uint64_t i = 0; i < actors.getSize(); ++i)
    {
        CMyEntity* entity = actors[static_cast<unsigned int>(i)].get();
        // The pool can hold empty slots, and getComponent's result is dereferenced at once, so the
        // entity has to be tested first. An entity without the component gives null and is skipped
        // below.
        CClientInterpolationComponent* interpolation =
            entity != nullptr ? *entity->getComponent<CClientInterpolationComponent>() : nullptr;
        if (interpolation == nullptr || !interpolation->m_enabled)
        {
            continue;
        }
        // The try sits inside the loop so that a CException costs one actor its interpolation and
        // the remaining ones still get theirs.
        try
        {
            interpolation->interpolate(static_cast<double>(time));
        }
        catch (const CException& error)
        {
            logPrint("Client: interpolation of actor %d failed: %s", static_cast<int>(i), error.getMessage().getBuffer());
        }
    }
}

void CClient::_raiseCollisionEffects()
{
    if (m_actorManager == nullptr)
    {
        return;
    }
    const CPool<CRefPtr<CMyEntity>>& actors = m_actorManager->m_actors;
    for (std::uint64_t i = 0; i < actors.getSize(); ++i)
    {
        CMyEntity* entity = actors[static_cast<unsigned int>(i)].get();
        if (CClientActorComponent* clientComp = entity != nullptr ? *entity->getComponent<CClientActorComponent>() : nullptr)
        {
            clientComp->updateCollisionEffects();
        }
    }
}

// Turns the viewed actor's contacts into one shake. The magnitude grows with the square of the
// speed and sets the strength, the summed weights set the length. No viewed actor, no body or no
// contact means no shake.
void CClient::_collisionRumble()
{
    if (m_effectManager == nullptr || m_player == nullptr || m_actorManager == nullptr ||
        m_player->m_viewedActorID == CClientPlayer::C_NONE)
    {
        return;
    }
    CMyEntity* viewed = m_actorManager->getActor(m_player->m_viewedActorID);
    CActorComponent* actorComp = viewed != nullptr ? *viewed->getComponent<CActorComponent>() : nullptr;
    CBodyComponent* bodyComp = viewed != nullptr ? *viewed->getComponent<CBodyComponent>() : nullptr;
    CPhysicsBody* body = bodyComp != nullptr ? bodyComp->getBody() : nullptr;
    if (actorComp == nullptr || body == nullptr)
    {
        return;
    }
    const CArray<SCollisionContact>& contacts = body->getContacts();
    if (contacts.getSize() == 0)
    {
        return;
    }
    const SVec3DD velocity = actorComp->getLinearVelocity();
    const double speed = velocity.length();
    // Guards the division for an actor at rest. The zero direction then gives each contact the
    // weight 0.2, but the zero speed keeps the magnitude at 0, so nothing is added at the end.
    const SVec3DF direction = speed > 0.0 ? SVec3DF(velocity.scaled(1.0 / speed)) : SVec3DF(0.0f, 0.0f, 0.0f);
    float magnitude = 0.0f;
    float weights = 0.0f;
    for (std::uint64_t i = 0; i < contacts.getSize(); ++i)
    {
        const SVec3DF& normal = contacts[i].normal;
        // With a unit normal the weight runs from 0.2 for sliding along a surface to 1.0 for a
        // head-on hit. The absolute value makes it irrelevant which way the normal points.
        const float weight =
            0.2f + 0.8f * std::abs(direction.x * normal.x + direction.y * normal.y + direction.z * normal.z);
        // At speed 0.2 a head-on contact adds 5 * 1 * 0.04 = 0.2, so five of them reach the limit
        // of 1; at speed 0.5 a single one would add 1.25 and is cut to 1.
        magnitude = std::min(1.0f, std::max(0.0f, magnitude + 5.0f * weight * static_cast<float>(speed * speed)));
        // Unlike the magnitude this sum has no upper limit, so more contacts make the shake longer
        // but not stronger than the maximum.
        weights += weight;
    }
    if (magnitude > C_RUMBLE_EPSILON)
    {
        m_effectManager->getVibrator()->addVibration(C_RUMBLE_LACUNARITY, C_RUMBLE_H, C_RUMBLE_FREQUENCY,
                                                     C_RUMBLE_AMPLITUDE * magnitude, weights, 2.0f, 0.25f * weights);
    }
}

// Everything is reset before the first early return, so an incomplete snapshot reads as nothing
// controlled and never as the previous step's ship. The references held in it keep the body and
// the planet alive until the next snapshot replaces them.
void CClient::_takeStepSnapshot()
{
    SClientStepSnapshot& snapshot = m_stepSnapshot;
    snapshot.m_controlledActorID = -1;
    snapshot.m_controlledBody = nullptr;
    snapshot.m_planet = nullptr;
    snapshot.m_boundingSizes.clear();
    if (m_actorManager == nullptr)
    {
        return;
    }
    const CPool<CRefPtr<CMyEntity>>& actors = m_actorManager->m_actors;
    // resize fills only new elements, so the -1 reaches all slots because the vector was cleared
    // just before. Clearing keeps its memory, so a steady number of actors needs no new
    // allocation.
    snapshot.m_boundingSizes.resize(actors.getSize(), -1.0);
    for (std::uint64_t i = 0; i < actors.getSize(); ++i)
    {
        CMyEntity* entity = actors[static_cast<unsigned int>(i)].get();
        CActorComponent* actorComp = entity != nullptr ? *entity->getComponent<CActorComponent>() : nullptr;
        if (actorComp != nullptr)
        {
            // Stored under the pool index, the same number filterCollision gets from
            // getActorIndex.
            snapshot.m_boundingSizes[i] = actorComp->m_boundingSize;
        }
    }
    if (m_player == nullptr || m_player->m_controlledActorID == CClientPlayer::C_NONE)
    {
        return;
    }
    // Set before the body is looked up: the collision filter needs only the index and the sizes,
    // while the terrain contacts also need the body.
    snapshot.m_controlledActorID = static_cast<std::int32_t>(m_player->m_controlledActorID);
    CMyEntity* controlled = m_actorManager->getActor(m_player->m_controlledActorID);
    CBodyComponent* bodyComp = controlled != nullptr ? *controlled->getComponent<CBodyComponent>() : nullptr;
    if (bodyComp == nullptr)
    {
        return;
    }
    snapshot.m_controlledBody = bodyComp->getBody();
    // Loaded once into a local, so the sign test and the lookup use the same value even if the ID
    // changes in between. A negative ID means no planet.
    const std::int32_t planetID = m_player->m_controlledPlanetID.load();
    CMyEntity* planet = planetID >= 0 ? m_actorManager->getActor(static_cast<std::uint32_t>(planetID)) : nullptr;
    snapshot.m_planet = planet != nullptr ? *planet->getComponent<CPlanetComponent>() : nullptr;
}

// Works from the snapshot's body and planet instead of asking the player or the actor manager,
// which the main thread may be changing meanwhile. Without either of the two there is nothing to
// collide with.
void CClient::onPhysicsObject(CPhysicsSpace* space, float)
{
    CPhysicsBody* body = m_stepSnapshot.m_controlledBody.get();
    CPlanetComponent* planet = m_stepSnapshot.m_planet.get();
    if (space == nullptr || body == nullptr || planet == nullptr)
    {
        return;
    }
    const SPhysicsBodyState state = body->getBackendState();
    const SBox3DD bounds = body->getLocalBounds();
    // The oriented box takes half extents: bounds from -2 to 2 along x give 2.
    const SOrientedBox3DD box(state.position, state.rotation,
                              SVec3DD((bounds.max.x - bounds.min.x) * 0.5, (bounds.max.y - bounds.min.y) * 0.5,
                                      (bounds.max.z - bounds.min.z) * 0.5));
    STerrainContact contacts[CPlanetComponent::C_MAX_CONTACTS];
    const std::uint32_t count = planet->getTerrainContacts(box, contacts);
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const STerrainContact& contact = contacts[i];
        const SVec3DD normal(contact.normal);
        // The point is moved back along the normal by the depth, and the depth is passed negated:
        // at height 5.0 with an upward normal and depth 0.1 the contact goes in at 4.9 with -0.1.
        // The terrain has no body of its own, hence the null.
        space->addContact(body, nullptr, contact.position - normal.scaled(contact.depth), contact.normal,
                          -contact.depth);
    }
}

// Answers 0 for no collision, 1 for contacts that are reported without a response and 2 for
// ordinary ones. A 0 from the shared rules is final; any other answer of theirs is replaced by the
// choice made here.
std::uint32_t CClient::filterCollision(CPhysicsBody* first, CPhysicsBody* second)
{
    if (CKorvessa::filterCollision(first, second) == 0)
    {
        return 0;
    }
    const std::int32_t controlled = m_stepSnapshot.m_controlledActorID;
    const std::int32_t firstActor = getActorIndex(first);
    const std::int32_t secondActor = getActorIndex(second);
    std::int32_t other = -1;
    // With nothing controlled both sides can be -1 and match here by accident; the test for a
    // negative index below catches that.
    if (firstActor == controlled)
    {
        other = secondActor;
    }
    else if (secondActor == controlled)
    {
        other = firstActor;
    }
    const std::vector<double>& sizes = m_stepSnapshot.m_boundingSizes;
    // Pairs without the controlled ship, or with something that is no actor, collide normally. The
    // negative tests come first so that the cast to an unsigned type is sound; the size test
    // covers an actor that joined the pool after the snapshot.
    if (controlled < 0 || other < 0 || static_cast<std::size_t>(std::max(controlled, other)) >= sizes.size())
    {
        return 2;
    }
    const double own = sizes[static_cast<std::size_t>(controlled)];
    const double size = sizes[static_cast<std::size_t>(other)];
    if (own < 0.0 || size < 0.0)
    {
        return 2;
    }
    // The conditional takes the whole "or" as its test. A ship of size 0.10 against 0.05 gives 1,
    // since 0.099 is larger; against another 0.10 it gives 2. A ship of size 0.40 gets 1 whatever
    // it meets.
    return C_SMALLER_FACTOR * own > size || own >= C_LARGE_SHIP_SIZE ? 1 : 2;
}

void CClient::onServerError(const CString& text)
{
    showSystemCursor();
    const CString message = CString("Korvessa server disconnected the client with the following error:\n\n") + text;
    Orvane::Platform::CMessageBox::showMessage(windowHandleOf(m_application.get()), message.getBuffer(),
                                               "Korvessa Error");
    logPrint("Client: received error '%s'\n", text.getBuffer());
    // Must come before the disconnect: the socket closed by it would otherwise be reported by
    // update as a lost connection, with a second box. With m_quit set, onConnectionLost returns
    // early.
    _quit(TClientQuitReason::ServerError);
    if (CNetworkSocket* socket = m_network != nullptr ? m_network->getSocket() : nullptr)
    {
        socket->disconnect();
    }
}

void CClient::onConnectionLost()
{
    // In the main menu a closed socket is no loss, so the client stays open.
    if (getState() == TClientState::Menu)
    {
        return;
    }
    CApplication* application = m_application.get();
    // update calls this in each frame that finds the socket closed, so this test is what keeps the
    // box from appearing again.
    if (application != nullptr && (application->m_quit || application->m_state == CApplication::StateQuitting))
    {
        return;
    }
    showSystemCursor();
    // LoggedIn comes before the states that count as running, so a socket closed there is worded
    // as a failed connection rather than a lost one.
    const char* text = getState() == TClientState::LoggedIn ? "Failed to connect to server.." : "Connection lost..";
    Orvane::Platform::CMessageBox::showMessage(windowHandleOf(application), text, "Korvessa Prototype");
    logPrint("Client: socket is closed, exiting application..\n");
    _quit(TClientQuitReason::ConnectionLost);
}

void CClient::_quit(TClientQuitReason reason)
{
    // The first reason wins: a server error followed by a closed socket stays ServerError. None as
    // an argument leaves the field open for a later reason.
    if (m_quitReason == TClientQuitReason::None)
    {
        m_quitReason = reason;
    }
    if (CApplication* application = m_application.get())
    {
        application->m_state = CApplication::StateQuitting;
        application->m_quit = true;
    }
}
