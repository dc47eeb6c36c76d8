/*
 * Keeps one indicator slot per actor ID, in an array indexed by that ID, and works out each frame
 * how it shows on the HUD. Slots are added, fed with positions and fields, and freed as reports
 * about actors come in. The frame update then runs in a fixed order: a parallel pass ages and
 * interpolates the slots, a serial pass over the actors overwrites them with live data and
 * collects the planets, a second parallel pass derives the display flags, and detection sounds
 * come last.
 */
#include "Client/GUI/CIndicatorsManager.h"

#include "Client/Audio/CClientAudioManager.h"
#include "Client/CClient.h"
#include "Client/GUI/CClientTargetSelector.h"
#include "Client/GUI/CHUDPipe.h"
#include "Client/Input/CClientInputController.h"
#include "Client/Input/CClientInputSystem.h"
#include "Client/Player/CClientPlayer.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CBodyComponent.h"
#include "Common/Actors/CGameActorManager.h"
#include "Common/Actors/CHardpointComponent.h"
#include "Common/Actors/CPlanetComponent.h"
#include "Common/Actors/CResupplyComponent.h"
#include "Common/Game/CGameSpawnManager.h"
#include "Common/GameTypes.h"
#include "IEngine/CApplication.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Patterns/CFuture.h"
#include "IKernel/Types/CNameTag.h"
#include "ISceneGraph/Nodes/CCamera.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <mutex>

using namespace Orvane::Engine;

namespace
{
    constexpr float C_TIMER_EPSILON = SClientIndicatorInfo::C_TIMER_EPSILON;
    // Large enough that the search for the closest structure has in effect no limit.
    constexpr double C_STRUCTURE_SEARCH = 999999999999.0;
    constexpr double C_RESUPPLY_RANGE = 200.0;
    constexpr double C_NO_RESUPPLY_DISTANCE = 9999999.0;
    constexpr double C_DEFAULT_WEAPON_RANGE = 5.0;
    // How long a threat mark outlives the last frame in which the actor had the player's ship
    // selected.
    constexpr float C_THREAT_TIME = 30.0f;
    constexpr float C_SOUND_INTERVAL = 1.0f;
    constexpr double C_INTERPOLATION_DELAY = 0.15;

    template <typename T> T* slotComponent(CMyEntity* entity)
    {
        return entity != nullptr ? *entity->getComponent<T>() : nullptr;
    }

    bool isType(std::uint8_t type, TTargetIndicatorType wanted)
    {
        return type == static_cast<std::uint8_t>(wanted);
    }

    void countDown(float& timer, float dt)
    {
        timer = std::max(0.0f, timer - dt);
    }
} // namespace

// The timers start running here, so a detection within the first sound interval is not heard.
CIndicatorsManager::CIndicatorsManager(CHUDPipe* pipe) : m_pipe(pipe)
{
    m_detectedInTimer.start();
    m_detectedOutTimer.start();
}

CIndicatorsManager::~CIndicatorsManager()
{
    clear();
    m_occluders.clear();
}

// Null means only that the array doesn't reach this ID. A freed slot is still returned, so a
// caller that needs a live one has to test m_active. Don't keep the pointer across addIndicator,
// which may resize the array.
SClientIndicatorInfo* CIndicatorsManager::getIndicator(std::uint32_t actorID)
{
    return actorID < m_indicators.getSize() ? &m_indicators[actorID] : nullptr;
}

// Decides whether an actor's coming or going asks for a sound. The viewed actor itself never does.
// Structures and beacons count at any distance, ships only within C_DETECTION_RANGE of the viewed
// actor, and other types not at all.
bool CIndicatorsManager::_detectable(std::uint32_t actorID, std::uint8_t type, const SVec3DD& position) const
{
    CHUDPipe* pipe = m_pipe.get();
    CClient* client = pipe != nullptr ? pipe->getClient() : nullptr;
    const CClientPlayer* player = client != nullptr ? client->m_player.get() : nullptr;
    if (client == nullptr || player == nullptr || actorID == player->m_viewedActorID)
    {
        return false;
    }
    const auto state = static_cast<std::int32_t>(client->getState());
    // This compares enum values, so the states that should count have to stay in one unbroken run
    // from SpawnMenu to Spectating.
    if (state < static_cast<std::int32_t>(TClientState::SpawnMenu) ||
        state > static_cast<std::int32_t>(TClientState::Spectating))
    {
        return false;
    }
    if (isType(type, TTargetIndicatorType::Structure) || isType(type, TTargetIndicatorType::Beacon))
    {
        return true;
    }
    if (!SClientIndicatorInfo::isShipType(type))
    {
        return false;
    }
    CGameActorManager* actors = client->m_actorManager.get();
    CActorComponent* viewer =
        actors != nullptr ? slotComponent<CActorComponent>(actors->getActor(player->m_viewedActorID)) : nullptr;
    // Without a viewed actor, the distance is measured from the origin.
    const SVec3DD viewerPosition = viewer != nullptr ? viewer->getPosition() : SVec3DD(0.0, 0.0, 0.0);
    return (position - viewerPosition).length() < C_DETECTION_RANGE;
}

// Fills the slot of an actor that has none yet, growing the array if needed: ID 10 with four slots
// makes it 11 long, and 4 to 9 stay unused. The slot must not be active. It is reset to defaults
// first, so nothing of an earlier actor with the same ID remains.
void CIndicatorsManager::addIndicator(std::uint32_t actorID, const SVec3DD& position, std::uint32_t classID,
                                      std::uint8_t type, std::uint8_t teamID, const CString& name, float size,
                                      std::uint16_t serverFlags)
{
    ORVANE_ASSERT_TEXT(actorID < C_ACTOR_LIMIT, "actorID < 4096");
    if (m_indicators.getSize() < std::uint64_t{actorID} + 1)
    {
        m_indicators.setSize(std::uint64_t{actorID} + 1);
    }
    SClientIndicatorInfo& indicator = m_indicators[actorID];
    ORVANE_ASSERT_TEXT(!indicator.m_active, "!indicator->m_active");
    indicator = SClientIndicatorInfo();
    indicator.m_active = 1;
    indicator.m_actorID = actorID;
    indicator.m_classID = classID;
    indicator.m_teamID = teamID;
    indicator.m_type = type;
    indicator.m_serverFlags = serverFlags;
    indicator.m_name = name;
    indicator.m_receivedPosition = position;
    indicator.m_position = position;
    indicator.m_previousPosition = position;
    indicator.m_velocity = SVec3DD(0.0, 0.0, 0.0);
    indicator.m_size = size;
    // The callback finds the slot again by index: the array may have moved since.
    indicator.m_positionInterpolator =
        CRefPtr<CNetworkVectorInterpolator>::adopt(new CNetworkVectorInterpolator(this, &_onInterpolatedPosition));
    indicator.m_interpolationTime =
        CRefPtr<CNetworkInterpolatorTime>::adopt(new CNetworkInterpolatorTime(0.0, C_INTERPOLATION_DELAY));
    // The clock starts at zero; updatePosition later syncs it to the number of updates received.
    indicator.m_interpolationTime->init(0.0, 0.0);
    if (_detectable(actorID, type, position))
    {
        m_detectedIn = 1;
    }
}

// Frees the slot without shrinking the array, because the other indices must go on matching their
// actor IDs. m_type and m_position are left alone on purpose of the caller: removeReferenceToActor
// still reads them after this call.
void CIndicatorsManager::_freeSlot(SClientIndicatorInfo& indicator)
{
    indicator.m_active = 0;
    indicator.m_actorID = SClientIndicatorInfo::C_NONE;
    indicator.m_classID = SClientIndicatorInfo::C_NONE;
    indicator.m_positionInterpolator = nullptr;
    indicator.m_interpolationTime = nullptr;
    indicator.m_size = 0.0;
    indicator.m_distance = 0.0;
    indicator.m_displayFlags = 0;
    indicator.m_name = CString("_deleted_");
    indicator.m_onHelmet = 0;
    indicator.m_helmetPoint = SVec3DF(0.0f, 0.0f, 0.0f);
    indicator.m_helmetCoords = SVec2DF(0.0f, 0.0f);
    indicator.m_hitFlashTimer = 0.0f;
    indicator.m_weakHitTimer = 0.0f;
    indicator.m_threatTimer = 0.0f;
    indicator.m_highlighted = 0;
    indicator.m_incoming = 0;
}

// Makes the holders of an actor ID let go of it: the input scheme, the slot, the target selector
// and the hardpoints of the actors. A slot can be filled again under the same ID, so a holder that
// kept it would end up pointing at a different actor.
void CIndicatorsManager::removeReferenceToActor(std::uint32_t actorID)
{
    if (actorID >= m_indicators.getSize())
    {
        return;
    }
    CHUDPipe* pipe = m_pipe.get();
    CClient* client = pipe != nullptr ? pipe->getClient() : nullptr;
    if (CClientInputController* scheme = CClientInputSystem::activeScheme(client))
    {
        scheme->removeReferenceToActor(actorID);
    }
    SClientIndicatorInfo& indicator = m_indicators[actorID];
    ORVANE_ASSERT_TEXT(indicator.m_active, "indicator->m_active");
    _freeSlot(indicator);
    if (_detectable(actorID, indicator.m_type, indicator.m_position))
    {
        m_detectedOut = 1;
    }
    if (CClientTargetSelector* selector = pipe != nullptr ? pipe->getTargetSelector() : nullptr)
    {
        selector->removeReferenceToActor(actorID);
        // A fallback: the call above is expected to have dropped the target already. If the ID is
        // still selected, that is logged and the target cleared.
        if (selector->getTargetActorID() == static_cast<std::int32_t>(actorID))
        {
            logPrint("CClientTargetSelector::removeReferenceToActor - not supposed to happen ?\n");
            selector->setTarget(CClientTargetSelector::C_NONE);
        }
    }
    CGameActorManager* actors = client != nullptr ? client->m_actorManager.get() : nullptr;
    for (std::uint64_t i = 0; actors != nullptr && i < actors->m_actors.getSize(); ++i)
    {
        if (CHardpointComponent* hardpoints =
                slotComponent<CHardpointComponent>(actors->m_actors[static_cast<unsigned int>(i)].get()))
        {
            hardpoints->forgetActor(actorID);
        }
    }
}

// Hands a received position to the slot's interpolator, which _advance evaluates each frame, so
// later updates don't make the indicator jump. Returns false and drops the position if the slot
// can't take it.
bool CIndicatorsManager::updatePosition(std::uint32_t actorID, const SVec3DD& position)
{
    SClientIndicatorInfo* indicator = getIndicator(actorID);
    // A slot the server never added, or removed since, has no interpolators to feed.
    if (indicator == nullptr || !indicator->m_active || indicator->m_positionInterpolator == nullptr ||
        indicator->m_interpolationTime == nullptr)
    {
        return false;
    }
    // The first update has no earlier one to compare with. Starting both positions from it makes
    // the first velocity zero, however far away addIndicator had placed the slot.
    if (indicator->m_updateCount == 0)
    {
        indicator->m_position = position;
        indicator->m_previousPosition = position;
    }
    indicator->m_receivedPosition = position;
    indicator->m_updateCount += 1;
    // This is movement per update, not per second, which matches the snapshot times, as they count
    // updates. If x is 100 in the first update and 130 in the second, the second snapshot has time
    // 2 and velocity 30.
    indicator->m_velocity = position - indicator->m_previousPosition;
    indicator->m_previousPosition = position;
    const double time = static_cast<double>(indicator->m_updateCount);
    indicator->m_interpolationTime->sync(time, 1.0);
    const SVec3DD& v = indicator->m_velocity;
    indicator->m_positionInterpolator->addSnapshot(time, SVec4DD(position.x, position.y, position.z, 0.0),
                                                   SVec4DD(v.x, v.y, v.z, 0.0));
    return true;
}

// Each bit of flags says that one argument carries a new value; the others are ignored. For
// example, 0x12 is 0x10 plus 0x02 and sets just the name and the type. Returns false when the
// array doesn't reach the ID.
bool CIndicatorsManager::updateFields(std::uint32_t actorID, std::uint8_t flags, std::uint32_t classID,
                                      std::uint8_t type, std::uint8_t teamID, std::uint16_t serverFlags,
                                      const CString& name, float size)
{
    SClientIndicatorInfo* indicator = getIndicator(actorID);
    if (indicator == nullptr)
    {
        return false;
    }
    if ((flags & 0x01u) != 0)
    {
        indicator->m_classID = classID;
    }
    if ((flags & 0x02u) != 0)
    {
        indicator->m_type = type;
    }
    if ((flags & 0x04u) != 0)
    {
        indicator->m_teamID = teamID;
    }
    if ((flags & 0x08u) != 0)
    {
        indicator->m_serverFlags = serverFlags;
    }
    if ((flags & 0x10u) != 0)
    {
        indicator->m_name = name;
    }
    if ((flags & 0x20u) != 0)
    {
        indicator->m_size = size;
    }
    return true;
}

void CIndicatorsManager::clear()
{
    for (std::uint64_t i = 0; i < m_indicators.getSize(); ++i)
    {
        m_indicators[i].m_positionInterpolator = nullptr;
        m_indicators[i].m_interpolationTime = nullptr;
    }
    m_indicators.clear();
    // Waiting sound requests are dropped with the slots, so nothing is announced later for
    // indicators that are gone.
    m_detectedIn = 0;
    m_detectedOut = 0;
}

// Called back while _advance evaluates an interpolator. extra is not a real pointer but carries
// the slot index. This runs inside a parallel pass, so it must write to no slot but its own.
void CIndicatorsManager::_onInterpolatedPosition(void* owner, const SVec4DD& position, void* extra)
{
    auto* manager = static_cast<CIndicatorsManager*>(owner);
    const auto index = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(extra));
    manager->m_indicators[index].m_position = SVec3DD(position.x, position.y, position.z);
}

void CIndicatorsManager::update(float dt)
{
    updateOn(ParallelForDetail::processorCount(), dt);
}

// The processor count only sets how the two parallel passes are split. The array must not change
// size while they run; its size is read once, before the first pass, and used for both.
void CIndicatorsManager::updateOn(std::uint32_t processors, float dt)
{
    CHUDPipe* pipe = m_pipe.get();
    CClient* client = pipe != nullptr ? pipe->getClient() : nullptr;
    // What the workers need to know about this frame. It is filled in on the calling thread
    // outside the passes, and the workers get it as const, so reading it needs no lock.
    SFrame frame;
    frame.dt = dt;
    CClientPlayer* player = client != nullptr ? client->m_player.get() : nullptr;
    CGameActorManager* actors = client != nullptr ? client->m_actorManager.get() : nullptr;
    if (player != nullptr)
    {
        frame.viewerID = player->m_viewedActorID;
    }
    CMyEntity* viewer = actors != nullptr && frame.viewerID != CClientPlayer::C_NONE ? actors->getActor(frame.viewerID)
                                                                                    : nullptr;
    if (CActorComponent* viewerComp = slotComponent<CActorComponent>(viewer))
    {
        frame.viewerPosition = viewerComp->getPosition();
        frame.trackedID = viewerComp->m_trackedActorID.getValue();
    }
    if (CHardpointComponent* hardpoints = slotComponent<CHardpointComponent>(viewer))
    {
        frame.weaponRange = hardpoints->m_maxRange;
    }
    const std::uint8_t viewerTeam = player != nullptr ? player->getTeamID() : 255;
    if (actors != nullptr && client->m_spawnManager != nullptr)
    {
        std::lock_guard<std::recursive_mutex> guard(actors->m_lock);
        frame.nearestStructure = client->m_spawnManager->findClosestStructure(frame.viewerPosition, C_STRUCTURE_SEARCH);
    }
    if (CClientTargetSelector* selector = pipe != nullptr ? pipe->getTargetSelector() : nullptr)
    {
        frame.selectedID = selector->getTargetActorID();
    }

    const auto count = static_cast<std::int32_t>(m_indicators.getSize());
    // Has to come before the loop over the actors, whose live positions replace the interpolated
    // ones written here.
    parallelForOn(processors, 0, count, [this, &frame](std::int32_t i) { _advance(i, frame); });

    // Rebuilt from the planets every frame, and complete before the second pass reads it from
    // several threads.
    m_occluders.clear();
    double resupplyDistance = C_NO_RESUPPLY_DISTANCE;
    for (std::uint64_t i = 0; actors != nullptr && i < actors->m_actors.getSize(); ++i)
    {
        CMyEntity* entity = actors->m_actors[static_cast<unsigned int>(i)].get();
        CActorComponent* actorComp = slotComponent<CActorComponent>(entity);
        if (actorComp == nullptr)
        {
            continue;
        }
        ORVANE_ASSERT_TEXT(slotComponent<CBodyComponent>(entity) != nullptr, "bodyComp != nullptr");
        const SVec3DD position = actorComp->getPosition();
        // An actor's index is also its slot. Slots without an actor keep their interpolated
        // position and the fields received for them.
        if (i < m_indicators.getSize())
        {
            SClientIndicatorInfo& indicator = m_indicators[i];
            indicator.m_classID = actorComp->m_actorClassID;
            indicator.m_type = static_cast<std::uint8_t>(actorComp->m_targetIndicator);
            indicator.m_teamID = actorComp->m_teamID.getValue();
            indicator.m_position = position;
            indicator.m_velocity = actorComp->getLinearVelocity();
            indicator.m_size = actorComp->m_boundingSize;
            if (player != nullptr && player->m_controlledActorID != CClientPlayer::C_NONE &&
                actorComp->m_selectedActorID.getValue() == player->m_controlledActorID)
            {
                // Set again in every frame in which the actor has the player's ship selected, so
                // the 30 s only start to run down once it lets go. m_incoming has no such delay:
                // _advance clears it each frame and it is raised here anew.
                indicator.m_threatTimer = C_THREAT_TIME;
                if (isType(indicator.m_type, TTargetIndicatorType::Missile) ||
                    isType(indicator.m_type, TTargetIndicatorType::Torpedo))
                {
                    indicator.m_incoming = 1;
                }
            }
        }
        if (slotComponent<CResupplyComponent>(entity) != nullptr && actorComp->m_teamID.getValue() == viewerTeam &&
            i != frame.viewerID)
        {
            const double distance = (position - frame.viewerPosition).length();
            // Keeps the nearest friendly resupply actor within 200, leaving out the viewed actor
            // itself. Among distances 150, 80 and 120, the second replaces the first and the third
            // changes nothing.
            if (distance < C_RESUPPLY_RANGE && distance < resupplyDistance)
            {
                frame.nearestResupply = static_cast<std::uint32_t>(i);
                resupplyDistance = distance;
            }
        }
        if (CPlanetComponent* planet = slotComponent<CPlanetComponent>(entity))
        {
            m_occluders.add(SSphere3DD(position, planet->Radius));
        }
    }

    CApplication* application = client != nullptr ? client->m_application.get() : nullptr;
    if (CCamera* camera = application != nullptr ? application->m_camera.get() : nullptr)
    {
        // Both matrices are made here, so the parallel pass only reads them.
        camera->updateTransform();
        frame.cameraPosition = camera->getWorldPosition();
        camera->getInverseWorldMatrix();
        // Stays null without a camera, and _computeDisplayFlags then skips both the helmet
        // projection and the planet test.
        frame.camera = camera;
    }

    parallelForOn(processors, 0, count, [this, &frame](std::int32_t i) { _computeDisplayFlags(i, frame); });
    _playDetectionSounds();
}

// Runs the slot's timers down and moves its position along. It touches only its own slot, which
// lets the calls run side by side.
void CIndicatorsManager::_advance(std::int32_t index, const SFrame& frame)
{
    SClientIndicatorInfo& indicator = m_indicators[static_cast<std::uint64_t>(index)];
    if (indicator.isFree())
    {
        return;
    }
    indicator.m_age += frame.dt;
    countDown(indicator.m_messageTimer, frame.dt);
    countDown(indicator.m_hitFlashTimer, frame.dt);
    countDown(indicator.m_weakHitTimer, frame.dt);
    countDown(indicator.m_threatTimer, frame.dt);
    if (indicator.m_interpolationTime != nullptr && indicator.m_positionInterpolator != nullptr)
    {
        indicator.m_interpolationTime->advance(frame.dt);
        // The result doesn't come back as a return value but through _onInterpolatedPosition,
        // which finds the slot by the index packed into the pointer.
        indicator.m_positionInterpolator->evaluate(*indicator.m_interpolationTime,
                                                   reinterpret_cast<void*>(static_cast<std::uintptr_t>(index)));
    }
    indicator.m_incoming = 0;
}

// Builds the flags by rules that add to each other: special roles first, then type, server flag
// and message. Order counts, because the crate rule wipes what was gathered before it, while
// highlighted is collected along the way and applied near the end. It writes only its own slot.
void CIndicatorsManager::_computeDisplayFlags(std::int32_t index, const SFrame& frame)
{
    using namespace TIndicatorDisplayFlags;
    SClientIndicatorInfo& indicator = m_indicators[static_cast<std::uint64_t>(index)];
    if (indicator.isFree())
    {
        indicator.m_displayFlags = 0;
        return;
    }
    const auto i = static_cast<std::uint32_t>(index);
    std::uint32_t flags = 0;
    CHUDPipe* pipe = m_pipe.get();
    if (frame.camera != nullptr && pipe != nullptr)
    {
        const CClientHelmet::SProjection projection = pipe->getHelmet()->projectPoint(frame.camera, indicator.m_position);
        indicator.m_onHelmet = projection.m_hit ? 1 : 0;
        indicator.m_helmetPoint = projection.m_point;
        indicator.m_helmetCoords = projection.m_coords;
    }
    else
    {
        indicator.m_onHelmet = 0;
        indicator.m_helmetPoint = SVec3DF(0.0f, 0.0f, 0.0f);
        indicator.m_helmetCoords = SVec2DF(0.0f, 0.0f);
    }
    bool highlighted = indicator.m_threatTimer > C_TIMER_EPSILON || indicator.m_messageTimer > C_TIMER_EPSILON;
    const double d = (indicator.m_position - frame.viewerPosition).length();
    indicator.m_distance = d;
    // Size over distance, a measure of how large the target looks: size 0.1 at distance 10 gives
    // 0.01. At distance zero, anything with a size counts as 1, which avoids the division.
    const double apparent = d > 0.0 ? std::clamp(indicator.m_size / d, 0.0, 1.0) : (indicator.m_size > 0.0 ? 1.0 : 0.0);
    // A negative ID means that nothing is selected; it is ruled out before the cast would turn it
    // into a huge number.
    const bool selected = frame.selectedID >= 0 && static_cast<std::uint32_t>(frame.selectedID) == i;
    const bool near = d < C_DISTANT;
    const std::uint8_t type = indicator.m_type;

    if (i == frame.nearestStructure || selected)
    {
        flags |= MarkerExploration | MarkerCombat | LabelExploration | LabelCombat;
        highlighted = true;
    }
    if (i == frame.trackedID)
    {
        flags |= MarkerExploration | MarkerCombat;
        highlighted = true;
    }
    if (i == frame.nearestResupply)
    {
        flags |= Resupply | MarkerExploration | MarkerCombat;
        highlighted = true;
    }
    if (isType(type, TTargetIndicatorType::Planet))
    {
        flags |= MarkerExploration | LabelExploration;
    }
    else if (isType(type, TTargetIndicatorType::Beacon))
    {
        flags |= MarkerExploration | MarkerCombat | LabelExploration | LabelCombat;
        highlighted = true;
    }
    else if ((isType(type, TTargetIndicatorType::Supply) || isType(type, TTargetIndicatorType::Crate)) && near)
    {
        // Crates show only up close, whatever asked for them above.
        flags = 0;
        if (d < 20.0)
        {
            flags = selected ? LabelExploration : 0;
            // A crate that looks large enough gets no marker from this rule. Size 0.1 is marked at
            // distance 10, where it measures 0.01, but not at 5, where it measures 0.02.
            if (apparent < 0.015)
            {
                flags |= MarkerExploration;
            }
        }
    }
    else if (isType(type, TTargetIndicatorType::Mine) && near)
    {
        flags |= MarkerExploration | (d < 10.0 ? MarkerCombat : 0);
    }
    if ((indicator.m_serverFlags & 0x1u) != 0)
    {
        flags |= MarkerExploration | (near ? MarkerCombat : 0) | LabelExploration | LabelCombat;
        highlighted = true;
    }
    if ((isType(type, TTargetIndicatorType::Missile) || isType(type, TTargetIndicatorType::Torpedo)) && near)
    {
        flags |= MarkerExploration | (d < 10.0 ? MarkerCombat : 0);
    }
    if (isType(type, TTargetIndicatorType::Structure))
    {
        flags |= MarkerExploration;
        // Farther out, a structure keeps its exploration marker but gets no label or highlight
        // from this rule.
        if (d < 100000.0)
        {
            flags |= LabelExploration;
            highlighted = true;
        }
        if (near)
        {
            flags |= MarkerCombat;
            highlighted = true;
        }
    }
    if ((type == static_cast<std::uint8_t>(TTargetIndicatorType::Unknown) || SClientIndicatorInfo::isShipType(type)) && near)
    {
        flags |= MarkerExploration;
        if (indicator.m_classID != SClientIndicatorInfo::C_NONE && indicator.m_size > 0.0)
        {
            // The test is stricter once a target is selected. Size 0.1 at distance 15 measures
            // about 0.0067, which earns a combat marker while nothing is selected. With a
            // selection it would need 0.01 or a weapon range above 15.
            const bool worthIt = frame.selectedID == -1
                                     ? apparent >= 0.005 || d <= 20.0 || frame.weaponRange > d
                                     : apparent >= 0.01 || frame.weaponRange > d;
            flags |= worthIt ? MarkerCombat : 0;
        }
    }
    if (indicator.m_messageTimer >= C_TIMER_EPSILON)
    {
        flags |= MarkerExploration | (near ? MarkerCombat : 0);
    }
    // Follows the type rules so that a highlight from any of them brings both markers, whatever
    // the distance checks decided.
    if (highlighted)
    {
        flags |= MarkerExploration | MarkerCombat;
    }
    indicator.m_highlighted = highlighted ? 1 : 0;
    if (d > C_DISTANT)
    {
        // Holding the age at 1 keeps time spent far away from adding up. The Distant flag below is
        // a last resort, given only when no rule asked for anything.
        indicator.m_age = 1.0f;
        if (flags == 0)
        {
            flags = Distant;
        }
    }
    if (frame.camera != nullptr)
    {
        const SVec3DD toTarget = indicator.m_position - frame.cameraPosition;
        // A planet hides what lies behind it. Lines from the camera that just touch the sphere
        // form a cone: v is their length, and atan(r / v) is half the opening. With r = 3 and u =
        // 5, v is 4 and the half angle about 36.9 degrees, so a target with d above 4 is hidden at
        // 30 degrees off the centre, but not at 40.
        for (std::uint64_t k = 0; k < m_occluders.getSize(); ++k)
        {
            const SSphere3DD& sphere = m_occluders[k];
            const double r = sphere.radius;
            // Large things are never hidden: with a planet radius of 1000, anything of a size
            // above 100 is exempt.
            if (indicator.m_size > 0.1 * r)
            {
                continue;
            }
            const SVec3DD toCentre = sphere.center - frame.cameraPosition;
            const double u = toCentre.length();
            // From inside the sphere no line can touch it: the square root below would get a
            // negative number, and on the surface v would be zero.
            if (u <= r)
            {
                continue;
            }
            const double v = std::sqrt(u * u - r * r);
            const double targetDistance = toTarget.length();
            if (d <= v || targetDistance <= 0.0)
            {
                continue;
            }
            // Rounding can push the cosine just past 1, where acos would give NaN, so it is
            // clamped.
            const double cosine = std::clamp(toCentre.dot(toTarget) / (u * targetDistance), -1.0, 1.0);
            if (std::acos(cosine) <= std::atan(r / v))
            {
                flags |= Occluded;
            }
        }
    }
    indicator.m_displayFlags = flags;
}

void CIndicatorsManager::_playDetectionSounds()
{
    CHUDPipe* pipe = m_pipe.get();
    CClient* client = pipe != nullptr ? pipe->getClient() : nullptr;
    CClientAudioManager* audio = client != nullptr ? client->m_audioManager.get() : nullptr;
    const struct
    {
        std::uint8_t* flag;
        CTimer* timer;
        const char* sound;
    } requests[] = {{&m_detectedIn, &m_detectedInTimer, "DetectedIn"}, {&m_detectedOut, &m_detectedOutTimer, "DetectedOut"}};
    // A request is cleared even when its sound is held back, so it is dropped and not played late.
    // Arrivals and departures have separate timers, so both can sound in the same frame.
    for (const auto& request : requests)
    {
        if (*request.flag == 0)
        {
            continue;
        }
        *request.flag = 0;
        // One announcement a second at most: a burst of detections is one sound.
        if (request.timer->getElapsed() >= C_SOUND_INTERVAL)
        {
            request.timer->start();
            if (audio != nullptr)
            {
                audio->create2DSound(CNameTag::computeHash(request.sound), true, true);
            }
        }
    }
}

// The type value is the index into the table, so the order of the texts has to follow
// TTargetIndicatorType. Values from 12 up lie past the table and read as UNKNOWN.
const char* indicatorTypeText(std::uint8_t type)
{
    static const char* const s_texts[] = {"UNKNOWN",   "SMALL SHIP", "MED SHIP", "CAP SHIP", "STRUCTURE", "PLANET",
                                          "MISSILE",   "TORPEDO",    "BEACON",   "SUPPLY",   "CRATE",     "MINE"};
    return type < std::size(s_texts) ? s_texts[type] : s_texts[0];
}
