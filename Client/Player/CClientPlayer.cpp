/*
 * Runs the local player's side of client prediction for a ship: it switches which actor is
 * controlled or viewed, flies the controlled one from local input, and repairs the flight when the
 * server disagrees. applyControls sends and flies one tick of input, and after the physics step
 * recordStep stores the result under that tick and advances the counter. correctPrediction
 * compares the newest server state with the stored state of the same tick and, if they differ, has
 * _replay redo the later ticks from the server's state. The tick number ties these stages
 * together, so a change of controlled actor restarts it and empties the histories keyed by it.
 */
#include "Client/Player/CClientPlayer.h"

#include "Client/Effects/CClientCameraVibrator.h"
#include "Client/Effects/CClientEffectManager.h"

#include "Client/Actors/CClientActorManager.h"
#include "Client/Actors/CClientAudioComponent.h"
#include "Client/Actors/CClientExternalCockpitComponent.h"
#include "Client/Actors/CClientInternalCockpitComponent.h"
#include "Client/Actors/CClientInterpolationComponent.h"
#include "Client/Actors/Camera/CClientCameraComponent.h"
#include "Client/CClient.h"
#include "Client/GUI/CHUDPipe.h"
#include "Client/Input/CClientCursor.h"
#include "Client/Input/CClientInputController.h"
#include "Client/Input/CClientInputEvents.h"
#include "Client/Input/CClientInputSystem.h"
#include "Client/Networking/CClientNetwork.h"
#include "Client/Player/CErrorCorrectionStep.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CBodyComponent.h"
#include "Common/Actors/CGameActorManager.h"
#include "Common/Actors/CHardpointComponent.h"
#include "Common/Actors/CHullComponent.h"
#include "Common/Actors/CPlanetComponent.h"
#include "Common/Actors/CPropulsionComponent.h"
#include "Common/Actors/CWarpComponent.h"
#include "Common/Actors/ShipFlight.h"
#include "Common/CKorvessa.h"
#include "Common/Game/CGameGlobal.h"
#include "IEngine/CApplication.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Maths/3D/SOrientedBox3DD.h"
#include "IKernel/Maths/3D/SQuaternionF.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/System/CTimer.h"
#include "IPhysics/Bodies/CPhysicsBody.h"
#include "IPhysics/CPhysics.h"

#include <algorithm>
#include <cmath>
#include <mutex>

using namespace Orvane::Engine;

namespace
{
    // The camera of the client's camera actor, or null.
    // The class description of the actor, or null.
    CXMLNode* classDescriptionOf(CClient* client, CMyEntity* entity)
    {
        // Every link from client to class entry may be absent, so each one is tested before the
        // next is used. Callers get null and must cope without a description.
        CGameActorManager* actors = client != nullptr ? client->m_actorManager.get() : nullptr;
        CActorComponent* actorComp = entity != nullptr ? *entity->getComponent<CActorComponent>() : nullptr;
        const SActorClassEntry* actorClass =
            actors != nullptr && actorComp != nullptr ? actors->getActorClass(actorComp->m_actorClassID) : nullptr;
        return actorClass != nullptr && actorClass->m_config != nullptr ? actorClass->m_config->getRoot() : nullptr;
    }

    // correctPrediction starts a replay as soon as one of these is exceeded on its own: a position
    // error of 0.0003 is enough even when the velocities and orientation match exactly.
    constexpr double C_POSITION_TOLERANCE = 0.00025;
    constexpr double C_LINEAR_VELOCITY_TOLERANCE = 0.002;
    constexpr double C_ANGULAR_VELOCITY_TOLERANCE = 0.005;
    // |w| of the relative rotation below this: about 1.62 degrees apart.
    constexpr float C_ORIENTATION_AGREEMENT = 0.9999f;
    // From this far on the ship is shown at its corrected place at once.
    constexpr double C_MAX_POSITION_OFFSET = 300000.0;
    // In seconds, since elapsed counter ticks are divided by the timer frequency before the
    // comparison: 0.005 is 5 ms.
    constexpr float C_SLOW_CORRECTION = 0.005f;
    // Starting value for the nearest-planet search. A planet whose altitude is not below it is
    // never picked.
    constexpr double C_FAR_AWAY = 999999999999999.0;

    // For a unit quaternion the conjugate is also the inverse, which is how the correction code
    // uses it: conjugate(a) * b is the turn that leads from a to b. With an input that is not of
    // unit length the result would also be scaled.
    SQuaternionF conjugate(const SQuaternionF& q) { return SQuaternionF(-q.x, -q.y, -q.z, q.w); }

    SQuaternionF quaternionOf(const SMatrix44F& rotation) { return SQuaternionF(rotation); }

    // The map leaves the matrix-to-quaternion sign open: the recorded form has w not negative.
    SQuaternionF unitOrientation(const SMatrix44F& rotation) { return quaternionOf(rotation).normalized().positiveW(); }

    std::uint32_t atomicPlanet(const std::atomic<std::int32_t>& id)
    {
        // The "no planet" value -1 turns into 4294967295 here, so the flight code receives a very
        // large unsigned number rather than a negative one.
        return static_cast<std::uint32_t>(id.load());
    }
} // namespace

// The receive time is taken at construction, so a state should be created when its message is
// handled and not kept ready beforehand.
SPlayerState::SPlayerState() : m_receiveTime(CTimer::getCounter()) {}

CClientPlayer::CClientPlayer(CClient* client) : m_client(client), m_gamePlayer(client)
{
    // No planet is known until the first update, and -1 marks that. Zero would not do, because it
    // is a valid index into the actor pool.
    _resetTeams();
    m_controlledPlanetID.exchange(-1);
    m_viewedPlanetID.exchange(-1);
}

CClientPlayer::~CClientPlayer() = default;

// Looks an actor up by ID and gives null for C_NONE or when the client or its actor manager is
// absent. The result is a plain pointer that holds no reference, so callers that work with the
// actor for longer wrap it in a CRefPtr.
CMyEntity* CClientPlayer::_actor(std::uint32_t actorID) const
{
    CClient* client = m_client.get();
    if (actorID == C_NONE || client == nullptr || client->m_actorManager == nullptr)
    {
        return nullptr;
    }
    return client->m_actorManager->getActor(actorID);
}

void CClientPlayer::_resetTeams()
{
    // The clear matters: resize alone gives the value false only to newly added entries and would
    // keep the old detection flags.
    m_detectedByTeam.clear();
    m_detectedByTeam.resize(CGameGlobal::C_TEAM_COUNT, false);
}

// The planet IDs are refreshed first because the speed limits below are computed from them. The
// active input scheme is updated last, so it runs after both planets and limits have been brought
// up to date for this frame.
void CClientPlayer::update(float dt)
{
    if (m_controlledActorID == C_NONE)
    {
        m_controlledPlanetID.exchange(-1);
        m_controlledSpeedLimit = 0.0;
    }
    else
    {
        m_controlledPlanetID.exchange(_closestPlanet(m_controlledActorID));
    }
    if (m_viewedActorID == C_NONE)
    {
        m_viewedPlanetID.exchange(-1);
        m_viewedSpeedLimit = 0.0;
    }
    else
    {
        m_viewedPlanetID.exchange(_closestPlanet(m_viewedActorID));
    }
    m_controlledSpeedLimit = _speedLimit(m_controlledActorID, m_controlledPlanetID.load());
    m_viewedSpeedLimit = _speedLimit(m_viewedActorID, m_viewedPlanetID.load());
    if (CClientInputController* scheme = CClientInputSystem::activeScheme(m_client.get()))
    {
        scheme->update(dt);
    }
}

// Scans the whole actor pool once for two results: the returned index of the nearest planet, or -1
// if there is none, and m_enemyNearby. The flag is cleared at the start of each scan, so it
// describes the last actor scanned. The pool index doubles as an actor ID, which is how
// _speedLimit looks the planet up again.
std::int32_t CClientPlayer::_closestPlanet(std::uint32_t actorID)
{
    CRefPtr<CMyEntity> entity(_actor(actorID));
    CActorComponent* playerActorComp = entity != nullptr ? *entity->getComponent<CActorComponent>() : nullptr;
    ORVANE_ASSERT(playerActorComp != nullptr);
    m_enemyNearby = false;
    if (playerActorComp == nullptr)
    {
        return -1;
    }
    const SVec3DD position = playerActorComp->getPosition();
    double best = C_FAR_AWAY;
    std::int32_t found = -1;
    // The client and its manager need no test here: _actor only returns an entity when both exist,
    // and a missing entity has already led to the return above.
    const CPool<CRefPtr<CMyEntity>>& actors = m_client.get()->m_actorManager->m_actors;
    for (std::uint64_t i = 0; i < actors.getSize(); ++i)
    {
        CMyEntity* other = actors[static_cast<unsigned int>(i)].get();
        if (other == nullptr)
        {
            continue;
        }
        CActorComponent* otherActor = *other->getComponent<CActorComponent>();
        if (otherActor != nullptr)
        {
            const std::uint8_t team = otherActor->m_teamID.getValue();
            // The actor's own team and team 255 do not count as enemies. Squared distances are
            // compared, which avoids a square root per actor, so the constant has to be a squared
            // distance as well. The test comes before the planet filter so that actors other than
            // planets are considered.
            if (team != m_playerTeamID && team != 255 &&
                otherActor->getPosition().squaredDistance(position) < C_ENEMY_DISTANCE_SQUARED)
            {
                m_enemyNearby = true;
            }
        }
        CPlanetComponent* planet = *other->getComponent<CPlanetComponent>();
        if (planet == nullptr)
        {
            continue;
        }
        CActorComponent* planetActorComp = otherActor;
        ORVANE_ASSERT(planetActorComp != nullptr);
        if (planetActorComp == nullptr)
        {
            continue;
        }
        // Nearness is measured to the surface, not the centre. At 1200 from the centre of a planet
        // of radius 1000 the altitude is 200, which beats a small planet of radius 100 whose
        // centre is 900 away, at altitude 800. Below the surface the altitude is clamped to 0, and
        // on a tie the planet with the lower index stays.
        const double altitude = std::max(0.0, (position - planetActorComp->getPosition()).length() - planet->Radius);
        if (altitude < best)
        {
            best = altitude;
            found = static_cast<std::int32_t>(i);
        }
    }
    return found;
}

// Computes the atmospheric speed limit of an actor near the given planet. The value 0.0 stands for
// "no limit available": it is returned without an actor or planet, when a needed component or the
// body is missing, and for a planet with practically no density.
double CClientPlayer::_speedLimit(std::uint32_t actorID, std::int32_t planetID)
{
    if (actorID == C_NONE || planetID < 0)
    {
        return 0.0;
    }
    CRefPtr<CMyEntity> planetEntity(_actor(static_cast<std::uint32_t>(planetID)));
    CRefPtr<CMyEntity> entity(_actor(actorID));
    CPlanetComponent* planetComp = planetEntity != nullptr ? *planetEntity->getComponent<CPlanetComponent>() : nullptr;
    CBodyComponent* playerBodyComp = entity != nullptr ? *entity->getComponent<CBodyComponent>() : nullptr;
    ORVANE_ASSERT(planetComp != nullptr);
    ORVANE_ASSERT(playerBodyComp != nullptr);
    // The entity can be dereferenced in the last test because a non-null body component already
    // proves that the entity exists. Reordering these conditions would lose that guarantee.
    if (planetComp == nullptr || playerBodyComp == nullptr || *entity->getComponent<CPropulsionComponent>() == nullptr)
    {
        return 0.0;
    }
    if (planetComp->Density < static_cast<double>(C_EPSILON))
    {
        return 0.0;
    }
    CPhysicsBody* body = playerBodyComp->getBody();
    if (body == nullptr)
    {
        return 0.0;
    }
    const SPhysicsBodyState current = body->getCurrentState();
    const SBox3DD bounds = body->getLocalBounds();
    // The box takes half extents, hence the factor 0.5: local bounds from -3 to 3 along an axis
    // give 3.
    const SOrientedBox3DD box(current.position, current.rotation,
                              SVec3DD((bounds.max.x - bounds.min.x) * 0.5, (bounds.max.y - bounds.min.y) * 0.5,
                                      (bounds.max.z - bounds.min.z) * 0.5));
    CHullComponent* hull = *entity->getComponent<CHullComponent>();
    // An actor without a hull component is treated as having a neutral drag of 1.
    const float drag = hull != nullptr ? hull->m_drag : 1.0f;
    return planetComp->getAtmosphericSpeedLimit(box, current.linearVelocity, playerBodyComp->m_mass, drag,
                                                C_PHYSICS_STEP);
}

// Hands control from one actor to another: the old ship goes back to following the server, the new
// one is set up for local prediction, then the cockpit, camera, input and prediction state are
// reset. Asking for the actor already controlled does nothing, so a repeated call does not throw
// away the tick count or the histories. C_NONE, or an ID that finds no actor, skips the set-up of
// a new ship but still performs the resets.
void CClientPlayer::setControlledActor(std::uint32_t actorID)
{
    if (actorID == m_controlledActorID)
    {
        return;
    }
    CClient* client = m_client.get();
    if (m_controlledActorID != C_NONE)
    {
        CRefPtr<CMyEntity> actor(_actor(m_controlledActorID));
        ORVANE_ASSERT(actor != nullptr);
        // The ship given up follows the server again, placed at its next state first.
        CClientInterpolationComponent* interpolation =
            actor != nullptr ? *actor->getComponent<CClientInterpolationComponent>() : nullptr;
        if (interpolation != nullptr)
        {
            interpolation->m_enabled = true;
            interpolation->resetPose();
        }
        CBodyComponent* bodyComp = actor != nullptr ? *actor->getComponent<CBodyComponent>() : nullptr;
        if (bodyComp != nullptr && bodyComp->getBody() != nullptr)
        {
            bodyComp->getBody()->setEnabledFlags(false, true);
        }
    }
    m_controlledActorID = actorID;
    if (CRefPtr<CMyEntity> actor = CRefPtr<CMyEntity>(_actor(actorID)))
    {
        CBodyComponent* bodyComp = *actor->getComponent<CBodyComponent>();
        if (bodyComp != nullptr && bodyComp->getBody() != nullptr)
        {
            bodyComp->getBody()->setEnabledFlags(true, true);
        }
        if (CActorComponent* actorComp = *actor->getComponent<CActorComponent>())
        {
            // The team is remembered here because getControlledTeamID and getTeamID fall back on
            // it when their actor can no longer be found.
            m_playerTeamID = actorComp->m_teamID.getValue();
        }
        // Its pose comes from the prediction now.
        if (CClientInterpolationComponent* interpolation = *actor->getComponent<CClientInterpolationComponent>())
        {
            interpolation->m_enabled = false;
        }
        // The player's scheme selection is built again for the new ship: Auto follows its class.
        if (client != nullptr && client->m_inputSystem != nullptr)
        {
            CClientInputEvents* events = client->m_inputSystem->getEvents();
            events->setControlScheme(events->m_controlScheme);
        }
    }
    if (CMyEntity* actor = _actor(actorID))
    {
        _setUpInternalCockpit(actor);
    }
    // Aiming the camera here makes this actor its target. A following setViewedActor for the same
    // actor detects that and leaves the camera as it is.
    if (CClientCameraComponent* camera = CClientActorManager::cameraOf(client))
    {
        camera->resetViewState();
        _aimCamera(_actor(actorID));
    }
    _resetTeams();
    if (client != nullptr && client->m_inputSystem != nullptr)
    {
        client->m_inputSystem->getCursor()->m_offset = SVec2DF(0.0f, 0.0f);
        client->m_inputSystem->getController()->init();
    }
    // Ticks start again from 0 for the new ship, so nothing stored under the old numbering may
    // survive. Otherwise a server state for the new tick 50 could be compared with the old ship's
    // tick 50. Clearing m_controlsApplied keeps recordStep from storing anything until
    // applyControls has flown the new ship.
    m_currentTick = 0;
    m_clientStates.clear();
    m_pendingStates.clear();
    m_controlsApplied = false;
    m_lastLinearCommand = SVec3DD(0.0, 0.0, 0.0);
    m_lastRotationCommand = SVec3DD(0.0, 0.0, 0.0);
    if (client != nullptr)
    {
        client->m_iblForceUpdate = 1;
        if (client->m_actorManager != nullptr)
        {
            const CPool<CRefPtr<CMyEntity>>& actors = client->m_actorManager->m_actors;
            for (std::uint64_t i = 0; i < actors.getSize(); ++i)
            {
                CMyEntity* entity = actors[static_cast<unsigned int>(i)].get();
                CActorComponent* actorComp = entity != nullptr ? *entity->getComponent<CActorComponent>() : nullptr;
                if (actorComp != nullptr)
                {
                    // These histories are looked up by the same ticks during a replay, so they
                    // have to be emptied together with the restart of the counter.
                    actorComp->m_stateHistory.clear();
                }
            }
        }
    }
    logPrint("Setting controlled player actor ID: %d\n", static_cast<int>(actorID));
    if (client != nullptr)
    {
        // Listeners receive the address of a local copy. Writing to it does not change the
        // controlled actor, and the pointer must not be kept after the call.
        std::uint32_t id = m_controlledActorID;
        client->m_modManager.notify(TModPhase::ControlledActorChanged, &id);
    }
}

// Moves the player's view to another actor without touching control or prediction. The old actor
// loses what belongs to being viewed, namely its internal cockpit and player sounds, and gets its
// external cockpit model back. The new actor then gains its cockpit and sounds, and shared effects
// and gauges are reset. With C_NONE only the old view is taken down and the camera goes to free
// look.
void CClientPlayer::setViewedActor(std::uint32_t actorID)
{
    if (actorID == m_viewedActorID)
    {
        return;
    }
    CClient* viewer = m_client.get();
    CClientCameraComponent* camera = CClientActorManager::cameraOf(viewer);
    CMyEntity* actor = _actor(actorID);
    // The ship the player took control of already has the camera in its view (and its cockpit).
    const bool aimed = camera != nullptr && actor != nullptr && camera->m_target.get() == actor;
    if (camera != nullptr && !aimed)
    {
        // The view state is reset before the old cockpit is removed, while the aiming waits until
        // the new actor has its cockpit.
        camera->resetViewState();
    }
    if (m_viewedActorID != C_NONE)
    {
        CMyEntity* old = _actor(m_viewedActorID);
        ORVANE_ASSERT(old != nullptr);
        if (old != nullptr)
        {
            if (auto* cockpit = *old->getComponent<CClientInternalCockpitComponent>())
            {
                old->removeComponent(cockpit);
            }
            auto* external = *old->getComponent<CClientExternalCockpitComponent>();
            if (external != nullptr && external->m_model != nullptr)
            {
                external->m_model->setEnabled(true);
            }
            // The player's own sounds go with the view.
            if (auto* audio = *old->getComponent<CClientAudioComponent>())
            {
                audio->unloadPlayerSounds();
            }
        }
    }
    m_viewedActorID = actorID;
    if (actor != nullptr)
    {
        CClientInternalCockpitComponent* intCockpitComp = *actor->getComponent<CClientInternalCockpitComponent>();
        // Only the controlled ship comes with one.
        if (actorID != m_controlledActorID)
        {
            ORVANE_ASSERT(intCockpitComp == nullptr);
        }
        _setUpInternalCockpit(actor);
        if (auto* audio = *actor->getComponent<CClientAudioComponent>())
        {
            if (!audio->loadPlayerSounds(classDescriptionOf(viewer, actor)))
            {
                logPrint("Failed to load player-specific sounds\n");
            }
        }
    }
    if (camera != nullptr && !aimed)
    {
        _aimCamera(actor);
    }
    // The old ship's shake stays with it.
    CClient* client = m_client.get();
    if (client != nullptr && client->m_effectManager != nullptr)
    {
        client->m_effectManager->getVibrator()->reset();
    }
    if (client != nullptr && client->m_hudPipe != nullptr)
    {
        client->m_hudPipe->resetPlayerGauges();
    }
    logPrint("Setting viewed player actor ID: %d\n", static_cast<int>(actorID));
}

// Requires a non-null entity. The component is given its entity manager and type ID before it is
// added to the entity, and the returned reference lets the caller go on to load it.
CRefPtr<CClientInternalCockpitComponent> CClientPlayer::createInternalCockpit(CMyEntity* entity)
{
    auto cockpit = CRefPtr<CClientInternalCockpitComponent>::adopt(new CClientInternalCockpitComponent());
    cockpit->setEntityManager(entity->m_entityMgr.get(), getComponentTypeID<CClientInternalCockpitComponent>());
    entity->addComponent(cockpit.get());
    return cockpit;
}

void CClientPlayer::_setUpInternalCockpit(CMyEntity* entity)
{
    // Makes the set-up repeatable: an actor that already has an internal cockpit keeps it, so
    // controlling and then viewing the same ship builds only one. Actors without an external
    // cockpit component get none.
    if (*entity->getComponent<CClientInternalCockpitComponent>() != nullptr ||
        *entity->getComponent<CClientExternalCockpitComponent>() == nullptr)
    {
        return;
    }
    CRefPtr<CClientInternalCockpitComponent> cockpit = createInternalCockpit(entity);
    CXMLNode* description = classDescriptionOf(m_client.get(), entity);
    CXMLNode* element = description != nullptr ? description->getChild("CClientInternalCockpitComponent") : nullptr;
    // The element may be null when the class has no description or no such child. A failed load is
    // only logged: the component stays on the entity and the set-up continues.
    if (!cockpit->load(element))
    {
        logPrint("Failed to load internal cockpit for player actor\n");
    }
    cockpit->setupBobbleHead();
}

// Points the client's camera at an actor and starts at its first view, index 0. Without an actor
// the camera switches to free look with no view selected. The index is set after toggleView and
// before applyView, so the applied view is the first one whatever toggling did to the index.
void CClientPlayer::_aimCamera(CMyEntity* entity)
{
    CClientCameraComponent* camera = CClientActorManager::cameraOf(m_client.get());
    if (camera == nullptr)
    {
        return;
    }
    if (entity != nullptr)
    {
        camera->setTarget(entity);
        camera->toggleView();
        camera->m_viewIndex = 0;
        camera->m_offsetSmoothing = 1.0;
        camera->applyView();
    }
    else
    {
        camera->setMode(TCameraMode::Freelook);
        camera->m_viewIndex = CClientCameraComponent::C_NO_VIEW;
        camera->m_offsetSmoothing = 1.0;
    }
}

// Collects the components that flying needs and tells whether they are complete. The parts are
// filled in even on failure, so callers must go by the return value. Only the last reported actor
// is remembered: if ships 7 and 9 both lack parts, switching from 7 to 9 and back to 7 reports
// three times.
bool CClientPlayer::_flightParts(CMyEntity* entity, SFlight& parts, bool reportAsserts)
{
    parts.actor = *entity->getComponent<CActorComponent>();
    parts.body = *entity->getComponent<CBodyComponent>();
    parts.propulsion = *entity->getComponent<CPropulsionComponent>();
    const bool complete = parts.actor != nullptr && parts.body != nullptr && parts.body->getBody() != nullptr &&
                          parts.propulsion != nullptr;
    if (complete || m_reportedActorID == m_controlledActorID)
    {
        return complete;
    }
    // Once per actor: a ship that cannot fly stays where it is until another is controlled.
    m_reportedActorID = m_controlledActorID;
    if (reportAsserts)
    {
        CBodyComponent* bodyComp = parts.body;
        CActorComponent* actorComp = parts.actor;
        CPropulsionComponent* propComp = parts.propulsion;
        ORVANE_ASSERT(bodyComp != nullptr);
        ORVANE_ASSERT(actorComp != nullptr);
        ORVANE_ASSERT(propComp != nullptr);
    }
    logPrint("Warning: controlled actor %d has no body, main physics body or propulsion: it is not flown\n",
             static_cast<int>(m_controlledActorID));
    return false;
}

// Flies one tick: reads the input, sends it to the server, then applies the same commands to the
// local ship. It has to run before the physics step whose result recordStep stores, since it
// supplies the commands and the flag recordStep relies on.
void CClientPlayer::applyControls(float dt)
{
    CRefPtr<CMyEntity> entity(_actor(m_controlledActorID));
    SFlight parts;
    if (entity == nullptr || !_flightParts(entity.get(), parts, false))
    {
        // Tells recordStep that no step was flown, so the tick does not advance and no state is
        // stored.
        m_controlsApplied = false;
        return;
    }
    // Both commands stay zero while a menu is open.
    SClientPlayerInput input;
    // The input carries the tick under which recordStep will store the result, which allows a
    // server state to be matched with the prediction made from this input.
    input.m_tick = m_currentTick;
    CClient* client = m_client.get();
    if (client != nullptr && client->m_inputSystem != nullptr && !client->isMenuOpen())
    {
        client->m_inputSystem->getController()->computeControl(dt, input.m_translation, input.m_rotation);
    }
    if (CHardpointComponent* hardpoints = *entity->getComponent<CHardpointComponent>())
    {
        input.m_aimPoint = hardpoints->m_aimPoint;
    }
    // The ship flies with exactly the values the server decodes.
    if (client != nullptr && client->m_network != nullptr)
    {
        client->m_network->sendPlayerInput(input);
    }
    // Copied from the input after the send and identical to what flyShipStep receives. A later
    // replay reads these values back from the state history, so a difference here would make it
    // fly another path than the original step.
    m_lastLinearCommand = input.m_translation;
    m_lastRotationCommand = input.m_rotation;
    flyShipStep(entity.get(), static_cast<std::uint32_t>(m_currentTick), dt, input.m_translation, input.m_rotation,
                atomicPlanet(m_controlledPlanetID));
    m_controlsApplied = true;
}

// Closes a flown tick. The ship's state goes under the current tick along with the commands that
// produced it, then the counter advances and the actors are recorded under the new number. After
// tick 10 the ship's result is stored as 10 and the actors' states as 11, which is what _replay
// restores before it flies tick 11 again.
void CClientPlayer::recordStep()
{
    CClient* client = m_client.get();
    if (m_controlledActorID == C_NONE || client == nullptr || client->m_actorManager == nullptr)
    {
        return;
    }
    CRefPtr<CMyEntity> ship(_actor(m_controlledActorID));
    CBodyComponent* bodyComp = ship != nullptr ? *ship->getComponent<CBodyComponent>() : nullptr;
    CPhysicsBody* body = bodyComp != nullptr ? bodyComp->getBody() : nullptr;
    // Without a flown step the tick stays, and the actors' states of this tick are already kept.
    if (!m_controlsApplied || body == nullptr)
    {
        return;
    }
    const SPhysicsBodyState latest = body->getLatestState();
    SActorState state;
    state.m_tickID = m_currentTick;
    state.m_inputLinear = m_lastLinearCommand;
    state.m_inputRotation = m_lastRotationCommand;
    state.m_position = latest.position;
    state.m_linearVelocity = latest.linearVelocity;
    state.m_orientation = unitOrientation(latest.rotation);
    state.m_angularVelocity = latest.angularVelocity;
    m_clientStates.push(state);
    // The increment has to stay between the two recordings: moving it would shift the other actors
    // by one tick against the ship during a replay.
    ++m_currentTick;
    const CPool<CRefPtr<CMyEntity>>& actors = client->m_actorManager->m_actors;
    for (std::uint64_t i = 0; i < actors.getSize(); ++i)
    {
        CMyEntity* entity = actors[static_cast<unsigned int>(i)].get();
        CActorComponent* actorComp = entity != nullptr ? *entity->getComponent<CActorComponent>() : nullptr;
        if (actorComp != nullptr)
        {
            actorComp->recordState(m_currentTick);
        }
    }
}

CRefPtr<CMyEntity> CClientPlayer::getControlledActor() const
{
    return CRefPtr<CMyEntity>(_actor(m_controlledActorID));
}

// Team of the controlled actor, or the last team known from taking control when that actor or its
// component is gone.
std::uint8_t CClientPlayer::getControlledTeamID() const
{
    CMyEntity* entity = _actor(m_controlledActorID);
    CActorComponent* actorComp = entity != nullptr ? *entity->getComponent<CActorComponent>() : nullptr;
    return actorComp != nullptr ? actorComp->m_teamID.getValue() : m_playerTeamID;
}

// Same fallback as for the controlled team, but it starts from the viewed actor, so the two can
// differ while the player watches another ship.
std::uint8_t CClientPlayer::getTeamID() const
{
    CMyEntity* entity = _actor(m_viewedActorID);
    CActorComponent* actorComp = entity != nullptr ? *entity->getComponent<CActorComponent>() : nullptr;
    return actorComp != nullptr ? actorComp->m_teamID.getValue() : m_playerTeamID;
}

// Checks the prediction against the server and replays only when they disagree. Pending states
// wait in the list while the ship lacks its flight parts. If the server's tick is not in the
// client's history there is nothing to compare, so the state is discarded without a correction.
void CClientPlayer::correctPrediction()
{
    if (m_controlledActorID == C_NONE)
    {
        return;
    }
    if (!m_errorCorrectionEnabled)
    {
        // Both lists are emptied even though nothing is corrected, because recordStep keeps adding
        // states and they would otherwise pile up.
        m_pendingStates.clear();
        m_clientStates.clear();
        return;
    }
    CRefPtr<CMyEntity> entity(_actor(m_controlledActorID));
    SFlight parts;
    if (entity == nullptr || !_flightParts(entity.get(), parts, true) || m_pendingStates.isEmpty())
    {
        return;
    }
    // Older server states are dropped unseen: the newest decides.
    const SPlayerState server = m_pendingStates[static_cast<unsigned int>(m_pendingStates.getSize() - 1)];
    m_pendingStates.clear();

    // Drops what lies before the server's tick but keeps that tick itself, since it is the one to
    // compare. It is removed in a second pass once it has been copied into predicted.
    m_clientStates.dropOlderThan(server.m_tickID);
    SActorState predicted;
    if (!m_clientStates.find(server.m_tickID, predicted))
    {
        return;
    }
    ORVANE_ASSERT_TEXT(m_clientStates.getStates().get(0).m_tickID == server.m_tickID,
                       "m_clientStates.getStates().get(0).m_tickID == pendingState.m_tickID");
    // What remains are the predicted states after the server's tick, oldest first.
    m_clientStates.dropOlderThan(server.m_tickID + 1);
    // The network carries the lead with the next input message.
    m_predictionLead = m_currentTick - server.m_tickID;
    if (CClient* client = m_client.get(); client != nullptr && client->m_network != nullptr)
    {
        client->m_network->m_predictionLead = m_predictionLead;
    }

    // The product is the rotation between the two orientations, and the size of its w is the
    // cosine of half the angle. Its sign says nothing, as q and -q are the same rotation, hence
    // the fabs in the test below.
    SQuaternionF relative = quaternionOf(server.m_orientation) * conjugate(predicted.m_orientation);
    relative.normalize();
    const bool differs = (server.m_position - predicted.m_position).length() > C_POSITION_TOLERANCE ||
                         (server.m_linearVelocity - predicted.m_linearVelocity).length() > C_LINEAR_VELOCITY_TOLERANCE ||
                         (server.m_angularVelocity - predicted.m_angularVelocity).length() > C_ANGULAR_VELOCITY_TOLERANCE ||
                         std::fabs(relative.w) < C_ORIENTATION_AGREEMENT;
    if (!differs)
    {
        return;
    }
    _replay(parts, entity.get(), server);
}

// Restarts the ship from the server's state and flies the remaining recorded ticks again with
// their original commands, while the other actors are moved back to where they were in each tick.
// Afterwards the others get their saved states back and the ship's visible jump is turned into
// correction offsets. With no ticks left the ship simply takes over the server's state.
void CClientPlayer::_replay(const SFlight& parts, CMyEntity* entity, const SPlayerState& server)
{
    // Not tested for null because correctPrediction has already found the entity through this
    // client and its actor manager.
    CClient* client = m_client.get();
    CApplication* application = client->m_application.get();
    CPhysics* physics = application != nullptr ? application->m_physics.get() : nullptr;
    if (physics == nullptr)
    {
        return;
    }
    const std::int64_t start = CTimer::getCounter();
    CActorComponent* actor = parts.actor;
    CBodyComponent* bodyComp = parts.body;
    CPhysicsBody* body = bodyComp->getBody();
    // Remembers where the ship is shown now, which is its simulated pose plus any correction still
    // left from earlier. Leaving out that remainder would make the picture jump when a second
    // correction follows soon after a first.
    const SVec3DD shownPosition = actor->getPosition() + bodyComp->m_positionCorrection;
    const SVec3DD shownVelocity = actor->getLinearVelocity() + bodyComp->m_velocityCorrection;
    const SQuaternionF shownOrientation = quaternionOf(actor->getOrientation()) * bodyComp->m_rotationCorrection;

    // A step still in progress has to finish before the bodies are read and overwritten. The
    // normal step listener is exchanged for the replay's own so that the extra steps below do not
    // trigger the regular per-step work.
    physics->completeStep();
    CPhysicsStep* listener = physics->getStepListener();
    CErrorCorrectionStep replayStep(this);
    physics->setStepListener(&replayStep);

    // The four records are copied before the server's state overwrites the body. They are needed
    // at the end to measure how far the correction moved the ship.
    SPhysicsBodyState records[4] = {body->getPreviousState(), body->getCurrentState(), body->getInterpolatedState(),
                                    body->getLatestState()};
    body->setPosition(server.m_position, true);
    body->setLinearVelocity(server.m_linearVelocity, true);
    body->setRotation(server.m_orientation, true);
    body->setAngularVelocity(server.m_angularVelocity, true);

    // Every other actor keeps its records aside and is set back tick by tick from its own history.
    const CPool<CRefPtr<CMyEntity>>& actors = client->m_actorManager->m_actors;
    // Visits the actors other than the controlled one, which is recognised by its pool index being
    // the actor ID. Actors without a body component, or whose component has no body, are visited
    // with a null body, so visitors must handle that.
    auto forOthers = [&](auto&& visit)
    {
        for (std::uint64_t i = 0; i < actors.getSize(); ++i)
        {
            CMyEntity* other = actors[static_cast<unsigned int>(i)].get();
            CActorComponent* otherActor = other != nullptr && i != m_controlledActorID
                                              ? *other->getComponent<CActorComponent>()
                                              : nullptr;
            if (otherActor != nullptr)
            {
                CBodyComponent* otherBody = *other->getComponent<CBodyComponent>();
                visit(*otherActor, otherBody != nullptr ? otherBody->getBody() : nullptr);
            }
        }
    };
    forOthers(
        [&](CActorComponent& other, CPhysicsBody* otherBody)
        {
            other.m_savedStatesTick = m_currentTick;
            if (otherBody != nullptr)
            {
                other.m_savedBodyStates[0] = otherBody->getPreviousState();
                other.m_savedBodyStates[1] = otherBody->getCurrentState();
                other.m_savedBodyStates[2] = otherBody->getInterpolatedState();
                other.m_savedBodyStates[3] = otherBody->getLatestState();
                return;
            }
            SPhysicsBodyState pose;
            pose.position = other.getPosition();
            pose.rotation = other.getOrientation();
            pose.linearVelocity = other.getLinearVelocity();
            pose.angularVelocity = other.getAngularVelocity();
            // Without a body there is only one pose, so it fills all four slots and the saved
            // array never holds stale data. The restore below reads slot 1.
            for (SPhysicsBodyState& saved : other.m_savedBodyStates)
            {
                saved = pose;
            }
        });

    CWarpComponent* warp = *entity->getComponent<CWarpComponent>();
    const float step = physics->getTimeStep();
    const std::uint32_t planetID = atomicPlanet(m_controlledPlanetID);
    // Ticks are replayed oldest first, as each step starts from the result of the one before. The
    // results overwrite the stored prediction, so the next server state is compared with the
    // corrected path and does not trigger the same correction again.
    for (std::uint32_t i = 0; i < m_clientStates.getSize(); ++i)
    {
        SActorState& state = m_clientStates.at(i);
        forOthers([&](CActorComponent& other, CPhysicsBody*) { other.restoreState(state.m_tickID); });
        // Working on copies keeps the recorded commands intact, whatever applyFlightControl does
        // with its arguments. A later correction may need to replay the same tick.
        SVec3DD linear = state.m_inputLinear;
        SVec3DD rotation = state.m_inputRotation;
        if (warp != nullptr)
        {
            warp->updateWarpThrustFactor();
        }
        parts.propulsion->applyFlightControl(static_cast<std::uint32_t>(state.m_tickID), body, step, linear, rotation,
                                             planetID);
        bodyComp->applyForces(step, planetID);
        // Forces are applied before the step, and the step is completed before the body is read,
        // so the stored state really is the outcome of this tick.
        physics->step(step);
        physics->completeStep();
        const SPhysicsBodyState latest = body->getLatestState();
        state.m_position = latest.position;
        state.m_linearVelocity = latest.linearVelocity;
        state.m_angularVelocity = latest.angularVelocity;
        state.m_orientation = unitOrientation(latest.rotation);
    }
    // Must happen before the function ends: replayStep is a local object, and the physics would
    // otherwise keep a pointer to it after its lifetime.
    physics->setStepListener(listener);

    forOthers(
        [&](CActorComponent& other, CPhysicsBody* otherBody)
        {
            const SPhysicsBodyState* saved = other.m_savedBodyStates;
            if (otherBody != nullptr)
            {
                otherBody->setStates(saved[0], saved[1], saved[2], saved[3]);
                return;
            }
            other.setPosition(saved[1].position, 0);
            other.setLinearVelocity(saved[1].linearVelocity, 0);
            other.setOrientation(quaternionOf(saved[1].rotation), 0);
            other.setAngularVelocity(saved[1].angularVelocity, 0);
        });

    // The ship's earlier records move by the same correction as its simulation state.
    SPhysicsBodyState corrected;
    {
        std::lock_guard<std::recursive_mutex> guard(*body->getLock());
        corrected = body->getLatestState();
    }
    // The offset is measured on the latest record and added to the three older ones, which keeps
    // the spacing between them. If the latest x went from 100 to 103, a previous x of 98 becomes
    // 101, so blending between records does not sweep across the correction.
    const SVec3DD moved = corrected.position - records[3].position;
    const SVec3DD sped = corrected.linearVelocity - records[3].linearVelocity;
    // The turn is taken on the right-hand side, so it must also be multiplied from the right: old
    // * conjugate(old) * new gives new.
    const SQuaternionF turned = conjugate(quaternionOf(records[3].rotation)) * quaternionOf(corrected.rotation);
    for (int i = 0; i < 3; ++i)
    {
        records[i].position = records[i].position + moved;
        records[i].linearVelocity = records[i].linearVelocity + sped;
        records[i].rotation = (quaternionOf(records[i].rotation) * turned).toMatrix();
    }
    body->setStates(records[0], records[1], records[2], corrected);
    physics->completeStep();

    // Chosen so that the simulated pose plus the correction equals the pose shown before the
    // replay. With x shown at 100 and now simulated at 103 the correction is -3, and 103 - 3 is
    // 100 again. The actor has to be read after setStates and completeStep, and the rotation order
    // matches the way shownOrientation was built above.
    bodyComp->m_positionCorrection = shownPosition - actor->getPosition();
    bodyComp->m_velocityCorrection = shownVelocity - actor->getLinearVelocity();
    bodyComp->m_rotationCorrection =
        (conjugate(quaternionOf(actor->getOrientation())) * shownOrientation).normalized().positiveW();
    if (bodyComp->m_positionCorrection.length() >= C_MAX_POSITION_OFFSET)
    {
        // Only the position offset is dropped for such a large distance; the velocity and rotation
        // corrections stay in force.
        bodyComp->m_positionCorrection = SVec3DD(0.0, 0.0, 0.0);
    }

    // Counter ticks divided by the frequency give seconds, and the log multiplies by 1000: 0.0062
    // seconds passes the limit and is printed as about 6.200 ms.
    const double frequency = CTimer::getFrequency();
    if (static_cast<float>(static_cast<double>(CTimer::getCounter() - start) / frequency) >= C_SLOW_CORRECTION)
    {
        logPrint("Warning: Error correction took a long time: %.3f ms\n",
                 static_cast<double>(CTimer::getCounter() - start) / frequency * 1000.0);
    }
    // Counts completed replays only. Agreeing states and the early return without physics do not
    // reach this point.
    ++m_correctionCount;
}
