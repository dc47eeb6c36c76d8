/*
 * Runs the ticks of the shared world, 64 to a second, and sends the players what came of them.
 * _tickWorld drives it: the players' own ticks come first (timeline, spawn, ship input), then the
 * pilots and one step of the world, then _sendTick for the players still in the match. What the
 * step produced is gathered once and handed to those sends, while actor states are encoded per
 * session against that session's own snapshots. Sessions share one world, so an actor made or
 * destroyed for one player's timeline is announced to the others too. A session's control of a
 * ship is dropped wherever that ship is given up or destroyed here.
 */
#include "Server/CGameServerParts.h"

#include "Common/Protocol/GameMessages.h"
#include "IKernel/Types/CNameTag.h"
#include "IKernel/Types/CString.h"
#include "Server/CServerWorld.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Game/CGameGlobal.h"
#include "IKernel/Resources/CMemoryStream.h"
#include "IKernel/Maths/3D/SMatrix44D.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/CResourceLocationManager.h"
#include "INetwork/CNetwork.h"
#include "IPhysics/Mesh/CPhysicsManager.h"
#include "INetwork/Data/CNetworkSnapshot.h"
#include "INetwork/Server/CTlsServer.h"

#include <algorithm>
#include <cmath>
#include <iterator>

using namespace Orvane::Engine;
using namespace GameServer;

namespace
{
    // A ship starts flying (again) once this many consecutive inputs wait, so that inputs arriving a little
    // unevenly do not leave it coasting between them.
    constexpr std::int32_t C_INPUT_BUFFER = 4;
    // The impact material of a hit the shield took.
    constexpr std::uint8_t C_SHIELD_MATERIAL = 4;
    // Bit 0 of an indicator's server flags: the HUD always shows and highlights it.
    constexpr std::uint16_t C_INDICATOR_ALWAYS_SHOWN = 1;
} // namespace

// The world's ticks and what every player is sent of them.

void CGameServer::_broadcast(const std::vector<std::uint8_t>& bytes)
{
    // Only sessions that have been welcomed to the world and are neither ended nor closing take
    // part; one still waiting for its world has a null world here.
    for (auto& [key, session] : m_sessions)
    {
        if (session->world != nullptr && !session->ended && !session->closing && session->peer != nullptr)
        {
            _send(*session->peer, *session, bytes);
        }
    }
}

void CGameServer::_broadcast(const std::vector<std::vector<std::uint8_t>>& messages)
{
    // Message by message, so the players get them in the order of the list.
    for (const std::vector<std::uint8_t>& message : messages)
    {
        _broadcast(message);
    }
}

// The actor must be in the world before this is called: both sends look it up there and send
// nothing when it is not found. The create message goes first, so the indicator refers to an actor
// the client already knows.
void CGameServer::_broadcastCreateActor(std::uint32_t actorId)
{
    for (auto& [key, session] : m_sessions)
    {
        if (session->world != nullptr && !session->ended && !session->closing && session->peer != nullptr)
        {
            _sendCreateActor(*session->peer, *session, actorId);
            _sendIndicator(*session->peer, *session, actorId);
        }
    }
}

// Reads nothing of the actor from the world, so it can be called after destroyActor, as
// _releaseShip does.
void CGameServer::_broadcastDeleteActor(std::uint32_t actorId)
{
    for (auto& [key, session] : m_sessions)
    {
        if (session->world != nullptr && !session->ended && !session->closing && session->peer != nullptr)
        {
            _sendDeleteActor(*session->peer, *session, actorId);
        }
    }
}

// Takes the player's ship out of the match. Does nothing without a world or a ship, so calling it
// twice is harmless.
void CGameServer::_releaseShip(SSession& session)
{
    if (session.world == nullptr || session.controlled == C_NO_ACTOR)
    {
        return;
    }
    // The id is kept aside because the session lets go of the ship before the ship is destroyed.
    // The waiting inputs were meant for that ship and go with it.
    const std::uint32_t ship = session.controlled;
    session.controlled = C_NO_ACTOR;
    session.inputs.clear();
    // The ship may have left the world already; then there is nothing to destroy or announce.
    if (session.world->getActorManager()->getActor(ship) != nullptr)
    {
        session.world->destroyActor(ship);
        _broadcastDeleteActor(ship);
    }
}

void CGameServer::_sendCreateActor(CServerPeerSocket& peer, SSession& session, std::uint32_t actorId)
{
    // Sends nothing when the world does not hold the actor; _play writes its own message for that
    // case.
    CMyEntity* actor = session.world->getActorManager()->getActor(actorId);
    if (actor == nullptr)
    {
        return;
    }
    const SServerActorPose pose = CServerWorld::poseOf(actor);
    SCreateActorMessage message;
    message.actorId = actorId;
    message.actorClassId = session.world->classOf(actor);
    message.teamId = session.world->teamOf(actor);
    message.pose = {pose.position, matrixOf(pose.orientation), pose.linearVelocity, pose.angularVelocity};
    CGameMessageWriter writer;
    message.write(writer);
    // The client's decoder of a new actor starts from nothing: so does the reference kept for it.
    session.snapshots.erase(actorId);
    _send(peer, session, writer.getBytes());
}

void CGameServer::_sendDeleteActor(CServerPeerSocket& peer, SSession& session, std::uint32_t actorId)
{
    CGameMessageWriter writer;
    SDeleteActorMessage{actorId}.write(writer);
    // A later actor with the same id must not be encoded against the old one's state.
    session.snapshots.erase(actorId);
    _send(peer, session, writer.getBytes());
    // The reference removal carries a 16-bit id and goes out only for ids below the limit; a
    // larger id gets the delete message alone.
    if (actorId < CGameActorManager::C_ACTOR_ID_LIMIT)
    {
        CGameMessageWriter removal;
        SRemoveActorReferenceMessage{static_cast<std::uint16_t>(actorId)}.write(removal);
        _send(peer, session, removal.getBytes());
    }
}

void CGameServer::_sendSetState(CServerPeerSocket& peer, SSession& session, std::uint8_t state, std::uint32_t actorId)
{
    CGameMessageWriter writer;
    SSetStateMessage{state, actorId}.write(writer);
    _send(peer, session, writer.getBytes());
}

// One player's part of a tick, before the world steps. The order matters: a disconnect or end that
// is due comes before the timeline, and the timeline before the spawn and the input, so a ship
// taken away by an entry is not flown in the same tick.
void CGameServer::_tick(CServerPeerSocket& peer, SSession& session)
{
    const std::int32_t tick = session.tick;
    // Without this reset, a tick in which the ship coasts would send a correction for an input
    // flown earlier.
    session.flown = -1;
    // A negative time turns this off. The tick counts from the player's own welcome, so 1.5
    // seconds means that player's tick 96, whatever the world's tick is.
    if (m_scenario.faults.disconnectAfter >= 0.0 && tick >= tickAt(m_scenario.faults.disconnectAfter))
    {
        _disconnect(peer, session);
        return;
    }
    if (m_scenario.endAfter >= 0.0 && tick >= tickAt(m_scenario.endAfter))
    {
        _end(peer, session);
        return;
    }
    // Plays what is due up to this tick, which needs the timeline in ascending order of ticks: a
    // later entry in front would hold back those behind it. The index moves on before the entry is
    // played, and an entry that ends the session stops the rest.
    while (session.timelineAt < m_scenario.timeline.size() && m_scenario.timeline[session.timelineAt].tick <= tick &&
           !session.ended)
    {
        _play(peer, session, m_scenario.timeline[session.timelineAt++]);
    }
    if (session.ended)
    {
        return;
    }
    if (session.spawnWanted)
    {
        _spawn(peer, session);
    }
    // The ship flies its input of its next tick when that has come; otherwise it coasts, and the client's
    // prediction is corrected once it is. After a gap it waits for a few inputs in a row.
    if (!session.flying)
    {
        // Counts the unbroken run of inputs from the next ship tick. With shipTick 10 and inputs
        // 10, 11 and 13 the run is 2, so the ship keeps waiting; once 12 arrives it is 4 and the
        // ship flies.
        std::int32_t waiting = 0;
        while (waiting < C_INPUT_BUFFER && session.inputs.count(session.shipTick + waiting) != 0)
        {
            ++waiting;
        }
        session.flying = waiting == C_INPUT_BUFFER;
    }
    const auto input = session.inputs.find(session.shipTick);
    // A missing input stops the flight at once, and the full run is needed again. It also ensures
    // that input points at an entry when it is used below. While the ship coasts, shipTick stands
    // still.
    session.flying = session.flying && input != session.inputs.end();
    if (session.controlled != C_NO_ACTOR && session.flying)
    {
        const SPlayerInputMessage& message = input->second;
        // Only an input the world accepted gets a correction. A refused one is still used up, and
        // shipTick moves on.
        if (session.world->fly(session.controlled, static_cast<std::uint32_t>(session.shipTick), message.translation,
                               message.rotation, message.aimPoint))
        {
            session.flown = session.shipTick;
        }
        // Also drops inputs older than this tick, which would never be looked up again. The
        // message refers into the map, so this has to come after its last use.
        session.inputs.erase(session.inputs.begin(), std::next(input));
        ++session.shipTick;
    }
}

// One tick of the whole match. Each player's part runs inside _guarded, so an exception in it
// fails that player and the loop goes on with the next.
void CGameServer::_tickWorld(const std::vector<std::pair<CServerPeerSocket*, SSession*>>& players)
{
    for (const auto& [peer, session] : players)
    {
        if (!session->ended && !session->closing)
        {
            CServerPeerSocket& player = *peer;
            SSession& state = *session;
            _guarded(player, state, [&] { _tick(player, state); });
        }
    }
    for (SPilot& pilot : m_pilots)
    {
        // A pilot steers only while its respawn time is negative; from zero up it is left out.
        if (pilot.actor.piloted && pilot.respawnIn < 0.0)
        {
            m_world->pilot(pilot.actor.id, static_cast<std::uint32_t>(m_worldTick), pilot.actor.position, pilot.target);
        }
    }
    // The inputs and pilots' orders are in by now, so one step moves them all together. What
    // follows reads the world as it stands after the step.
    m_world->step();
    const SFight fight = _takeFight();
    _runMatch(players);
    _updateMissions();
    _updateTimers();
    // Once in 64 ticks, which is once a second.
    if (m_worldTick % 64 == 0)
    {
        _sendTeamChanges();
    }
    // Taken once, ahead of the loop, so that the players are sent the same changes instead of the
    // first one using them up.
    const std::vector<std::vector<std::uint8_t>> properties = m_world->takePropertyChanges(m_scenario.propertyMessage);
    const auto clientChanges = m_world->takeClientChanges(m_scenario.propertyMessage);
    for (const auto& [peerPointer, sessionPointer] : players)
    {
        CServerPeerSocket& peer = *peerPointer;
        SSession& session = *sessionPointer;
        // Checked again because the player's own tick or the match's update may have ended or
        // closed the session since the first loop.
        if (session.ended || session.closing)
        {
            continue;
        }
        _guarded(peer, session, [&] { _sendTick(peer, session, fight, properties, clientChanges); });
    }
    ++m_worldTick;
}

// What one player is sent after the step. The fight goes first: it lets go of a ship that died, so
// the correction below finds no ship and is not sent.
void CGameServer::_sendTick(CServerPeerSocket& peer, SSession& session, const SFight& fight,
                            const std::vector<std::vector<std::uint8_t>>& properties,
                            const std::vector<std::pair<std::uint32_t, std::vector<std::vector<std::uint8_t>>>>& clientChanges)
{
    _sendFight(peer, session, fight);
    _sendActorStates(peer, session);
    if (session.tick % 64 == 0)
    {
        _sendIndicatorPositions(peer, session);
    }
    // Ship tick 0 is a valid tick, so the test is against -1 and not against zero.
    if (session.flown >= 0)
    {
        _sendCorrection(peer, session, session.flown);
    }
    for (const std::vector<std::uint8_t>& message : properties)
    {
        _send(peer, session, message);
    }
    for (const auto& [actor, messages] : clientChanges)
    {
        // The player's own changes are not sent back to it, only those of other ships.
        if (actor == (session.controlled & 0xFFFFu))
        {
            continue;
        }
        for (const std::vector<std::uint8_t>& message : messages)
        {
            _send(peer, session, message);
        }
    }
    // Advances only when the sends above went through and the session is still in the match, so it
    // is the count of ticks this player has been sent.
    ++session.tick;
}

// Carries out one timeline entry. Messages written as bytes, states and actor updates go to this
// player alone, while making or destroying an actor changes the shared world and is broadcast.
void CGameServer::_play(CServerPeerSocket& peer, SSession& session, const STimelineEntry& entry)
{
    switch (entry.kind)
    {
    case STimelineEntry::TKind::Bytes:
        _send(peer, session, entry.bytes);
        break;
    case STimelineEntry::TKind::CreateActor:
        if (session.world->getActorManager()->getActor(entry.actor.id) != nullptr)
        {
            // Made by another player's timeline already: this player sees it made.
            _sendCreateActor(peer, session, entry.actor.id);
            _sendIndicator(peer, session, entry.actor.id);
        }
        else if (session.world->createActor(entry.actor) != nullptr)
        {
            // Set before the next states are encoded, since _sendActorStates passes these
            // exponents to the encoder.
            m_exponents[entry.actor.id] = entry.actor.exponent;
            _broadcastCreateActor(entry.actor.id);
        }
        else
        {
            // An actor the world cannot hold (an id of 4096 or more) still goes out as written: the client
            // must refuse it.
            SCreateActorMessage message;
            message.actorId = entry.actor.id;
            message.actorClassId = static_cast<std::uint8_t>(session.world->findClass(entry.actor.className));
            message.teamId = entry.actor.team;
            message.pose.position = entry.actor.position;
            message.pose.orientation = matrixOf(SQuaternionF());
            message.pose.linearVelocity = entry.actor.velocity;
            message.pose.angularVelocity = entry.actor.spin;
            CGameMessageWriter writer;
            message.write(writer);
            _send(peer, session, writer.getBytes());
        }
        break;
    case STimelineEntry::TKind::DeleteActor:
        // Control goes first, so that the session does not go on flying a ship that is about to be
        // destroyed.
        if (entry.actor.id == session.controlled)
        {
            session.controlled = C_NO_ACTOR;
            session.inputs.clear();
        }
        if (session.world->getActorManager()->getActor(entry.actor.id) != nullptr)
        {
            session.world->destroyActor(entry.actor.id);
            _broadcastDeleteActor(entry.actor.id);
        }
        else
        {
            // The world does not hold the actor: another player's timeline may have deleted it, or
            // its id was never one the world could take. This player is still sent the delete.
            _sendDeleteActor(peer, session, entry.actor.id);
        }
        break;
    case STimelineEntry::TKind::ActorUpdate:
        // When the actor cannot be placed nothing is sent. Otherwise the message carries the pose
        // read back from the world, not the one written in the entry.
        if (CMyEntity* actor = session.world->place(entry.actor))
        {
            const SServerActorPose pose = CServerWorld::poseOf(actor);
            CGameMessageWriter writer;
            SActorUpdateMessage{entry.actor.id,
                                {pose.position, matrixOf(pose.orientation), pose.linearVelocity, pose.angularVelocity}}
                .write(writer);
            _send(peer, session, writer.getBytes());
        }
        break;
    case STimelineEntry::TKind::SetState:
        // These states take the ship out of the player's hands but leave it in the world; other
        // states keep the control as it is. State 4 also ends the session's ticks, after its
        // message has been sent.
        if (entry.state == 4 || entry.state == 0 || entry.state == 2 || entry.state == 3)
        {
            session.controlled = C_NO_ACTOR;
            session.inputs.clear();
        }
        _sendSetState(peer, session, entry.state, entry.actor.id);
        if (entry.state == 4)
        {
            session.ended = true;
        }
        break;
    }
}

// Encoded for each player separately, because the result depends on the session's tick and on the
// references its client's decoder holds. It cannot be made once and broadcast.
void CGameServer::_sendActorStates(CServerPeerSocket& peer, SSession& session)
{
    for (const std::vector<std::uint8_t>& message :
         session.world->encodeActorStates(session.tick, m_exponents, session.snapshots))
    {
        _send(peer, session, message);
    }
}

// Tells the client where its ship stood after the input of shipTick, for its prediction to be
// checked against. It must run after the world's step, or the pose would be the one before that
// input took effect.
void CGameServer::_sendCorrection(CServerPeerSocket& peer, SSession& session, std::int32_t shipTick)
{
    CMyEntity* ship = session.world->getActorManager()->getActor(session.controlled);
    if (ship == nullptr)
    {
        return;
    }
    const SServerActorPose pose = CServerWorld::poseOf(ship);
    const SMatrix44F rotation = pose.orientation.toMatrix();
    SPlayerStateCorrectionMessage message;
    message.tick = static_cast<std::uint32_t>(shipTick);
    // The scenario can shift the reported position away from the true one, which makes the client
    // see an error to correct.
    message.position = pose.position + m_scenario.correctionOffset;
    message.linearVelocity = pose.linearVelocity;
    // Takes the upper left 3 x 3 of the 4 x 4 matrix: row 1, column 2 moves from index 6 to index
    // 5.
    for (int row = 0; row < 3; ++row)
    {
        for (int column = 0; column < 3; ++column)
        {
            message.rotation[static_cast<std::size_t>(row * 3 + column)] = rotation.m[row * 4 + column];
        }
    }
    message.angularVelocity = pose.angularVelocity;
    CGameMessageWriter writer;
    message.write(writer);
    _send(peer, session, writer.getBytes());
}

void CGameServer::_sendIndicator(CServerPeerSocket& peer, SSession& session, std::uint32_t actorId)
{
    CMyEntity* actor = session.world->getActorManager()->getActor(actorId);
    CActorComponent* actorComp = actor != nullptr ? *actor->getComponent<CActorComponent>() : nullptr;
    // The message holds the id in 16 bits, so an actor from the limit up gets no indicator, and
    // neither does one that is gone or has no actor component.
    if (actorComp == nullptr || actorId >= CGameActorManager::C_ACTOR_ID_LIMIT)
    {
        return;
    }
    SIndicatorMessage message;
    message.actorId = static_cast<std::uint16_t>(actorId);
    message.actorClassId = session.world->classOf(actor);
    message.indicatorType = static_cast<std::uint8_t>(actorComp->m_targetIndicator);
    // Capital ships are the match's landmarks beside its structures and planets: always shown, and among the
    // star map's places.
    message.flags = actorComp->m_targetIndicator == TTargetIndicatorType::LargeShip ? C_INDICATOR_ALWAYS_SHOWN : 0;
    message.teamId = session.world->teamOf(actor);
    message.position = CServerWorld::poseOf(actor).position;
    message.label = _nameOf(actorId);
    message.radius = static_cast<float>(actorComp->m_boundingSize);
    CGameMessageWriter writer;
    message.write(writer);
    _send(peer, session, writer.getBytes());
}

void CGameServer::_sendIndicatorPositions(CServerPeerSocket& peer, SSession& session)
{
    SIndicatorPositionsMessage message;
    for (const auto& [id, actor] : session.world->actors())
    {
        if (id < CGameActorManager::C_ACTOR_ID_LIMIT)
        {
            message.records.push_back({static_cast<std::uint16_t>(id), CServerWorld::poseOf(actor).position});
        }
    }
    // A record takes at most 2 + 1 + 3 x 8 bytes: a few dozen to a message keep it inside a packet.
    constexpr std::size_t C_RECORDS_PER_MESSAGE = 30;
    // With 65 actors this sends messages of 30, 30 and 5 records, the full ones at most 810 bytes
    // of records. With none it sends nothing.
    for (std::size_t at = 0; at < message.records.size(); at += C_RECORDS_PER_MESSAGE)
    {
        SIndicatorPositionsMessage part;
        part.records.assign(message.records.begin() + static_cast<std::ptrdiff_t>(at),
                            message.records.begin() +
                                static_cast<std::ptrdiff_t>(std::min(message.records.size(), at + C_RECORDS_PER_MESSAGE)));
        CGameMessageWriter writer;
        part.write(writer);
        _send(peer, session, writer.getBytes());
    }
}

// Order matters here: shots and hits, then the deaths' events, then the deletes, so a death is
// told while the client still has the actor. The hits are read against session.controlled, which
// the last loop may clear.
void CGameServer::_sendFight(CServerPeerSocket& peer, SSession& session, const SFight& fight)
{
    CServerWorld& world = *session.world;
    const std::vector<SComponentEventRecord>& shots = fight.shots;
    // A record takes 5 bytes and its hardpoints: a few dozen actors to a message keep it inside a packet.
    constexpr std::size_t C_SHOTS_PER_MESSAGE = 32;
    // 70 records go out as 32, 32 and 6.
    for (std::size_t at = 0; at < shots.size(); at += C_SHOTS_PER_MESSAGE)
    {
        SComponentEventMessage message;
        message.records.assign(shots.begin() + static_cast<std::ptrdiff_t>(at),
                               shots.begin() + static_cast<std::ptrdiff_t>(std::min(shots.size(), at + C_SHOTS_PER_MESSAGE)));
        CGameMessageWriter writer;
        message.write(writer);
        _send(peer, session, writer.getBytes());
    }
    for (const SShotHit& hit : fight.hits)
    {
        CMyEntity* target = world.getActorManager()->getActor(hit.target);
        CActorComponent* targetComp = target != nullptr ? *target->getComponent<CActorComponent>() : nullptr;
        // A target that has already left the world gets no hit events; its death and delete still
        // follow below.
        if (targetComp == nullptr)
        {
            continue;
        }
        const float damage = hit.damage.hull + hit.damage.shield;
        // The sign is tested before the cast: a shooter of -1 would turn into C_NO_ACTOR and match
        // a player who has no ship.
        if (hit.shooter >= 0 && static_cast<std::uint32_t>(hit.shooter) == session.controlled)
        {
            // What the player's hit did to its target: the hit marker and its sound.
            CGameMessageWriter payload;
            // The larger share decides, and a tie counts as the hull: shield 30 and hull 10 give
            // the shield's material with a damage of 40, while 20 and 20 give the target's own
            // surface.
            payload.writeUInt8(hit.damage.shield > hit.damage.hull ? C_SHIELD_MATERIAL
                                                                  : static_cast<std::uint8_t>(targetComp->m_surfaceType));
            payload.writeFloat(damage);
            payload.writeUInt16(0);
            _sendGameEvent(peer, session, hit.target, "HitFeedback", payload.getBytes());
        }
        if (hit.target == session.controlled)
        {
            // Where the ship was hit, each axis -1 to 1 across its bounds, and how hard.
            const SBox3DD& bounds = targetComp->m_bounds;
            // The rotation with the position in its fourth row is the ship's pose in the world;
            // its inverse brings the hit point into the ship's own space, where the bounds are
            // given.
            SMatrix44D pose(SMatrix44F(targetComp->getSimulationOrientation()));
            const SVec3DD position = targetComp->getSimulationPosition();
            pose(3, 0) = position.x;
            pose(3, 1) = position.y;
            pose(3, 2) = position.z;
            const SVec3DD local = pose.inverse().transformPoint(hit.point);
            const double point[3] = {local.x, local.y, local.z};
            const double low[3] = {bounds.min.x, bounds.min.y, bounds.min.z};
            const double high[3] = {bounds.max.x, bounds.max.y, bounds.max.z};
            CGameMessageWriter payload;
            // A hit without a shooter carries the list end value in place of an actor id.
            payload.writeUInt16(hit.shooter >= 0 ? static_cast<std::uint16_t>(hit.shooter) : C_GAME_LIST_END);
            payload.writeUInt16(static_cast<std::uint16_t>(hit.weaponID));
            for (int axis = 0; axis < 3; ++axis)
            {
                const double extent = high[axis] - low[axis];
                // With bounds from -20 to 20, a hit at 10 gives 30 / 40 x 2 - 1 = 0.5. An axis
                // without extent gives 0 instead of a division by zero, and the clamp holds points
                // outside the bounds to the range.
                const double unit = extent > 0.0 ? (point[axis] - low[axis]) / extent * 2.0 - 1.0 : 0.0;
                payload.writeFloat(static_cast<float>(std::clamp(unit, -1.0, 1.0)));
            }
            payload.writeFloat(hit.damage.hull);
            payload.writeFloat(hit.damage.shield);
            for (const double component : {hit.velocity.x, hit.velocity.y, hit.velocity.z})
            {
                payload.writeFloat(static_cast<float>(component));
            }
            _sendGameEvent(peer, session, hit.target, "HitSelf", payload.getBytes());
        }
    }
    for (const std::vector<std::uint8_t>& death : fight.deaths)
    {
        _send(peer, session, death);
    }
    // This runs once per player, so the deletes are sent directly; _broadcastDeleteActor here
    // would repeat them for each session.
    for (const std::uint32_t id : fight.dead)
    {
        if (id == session.controlled)
        {
            // The player's ship is gone: back to the spawn menu, whose request makes the next one.
            session.controlled = C_NO_ACTOR;
            session.inputs.clear();
            _sendSetState(peer, session, 0, m_scenario.viewedActor);
        }
        _sendDeleteActor(peer, session, id);
    }
}

// The client gets the id of the name's tag, not the text, so the name must match exactly. The
// payload goes out as the caller wrote it: the order and size of its fields are the event's
// format.
void CGameServer::_sendGameEvent(CServerPeerSocket& peer, SSession& session, std::uint32_t actorId, const char* name,
                                 const std::vector<std::uint8_t>& payload)
{
    SGameEventMessage message;
    message.actorId = actorId;
    message.eventTag = CNameTag(name).getID();
    message.payload = payload;
    CGameMessageWriter writer;
    message.write(writer);
    _send(peer, session, writer.getBytes());
}

// Accepts a client's change only when it is a single record about the ship that client controls;
// anything else leaves the world as it was.
void CGameServer::_applyPropertyChanges(SSession& session, const SPropertyChangesMessage& message)
{
    if (session.world == nullptr || session.controlled == C_NO_ACTOR || message.count != 1 || message.records.size() < 2)
    {
        return;
    }
    // The record starts with its owner, low byte first. The owner is the actor id shifted up by
    // four bits with the low four zero: ship 5 is owner 80, the bytes 80 and 0, and an owner of 81
    // is refused.
    const auto owner = static_cast<std::uint32_t>(message.records[0] | (message.records[1] << 8));
    if (owner != ((session.controlled & 0xFFFFu) << 4))
    {
        _logPlayer(session, "foreign property", "Server: %s changed a property of owner %u, not of its ship\n",
                   session.playerName.c_str(), owner);
        return;
    }
    // The world reads the count and the records as one stream, so the two bytes of the count are
    // put back in front of the records.
    CMemoryStream stream(message.records.size() + 2);
    const std::uint16_t count = 1;
    stream.writeBytes(&count, sizeof(count));
    stream.writeBytes(message.records.data(), message.records.size());
    // Writing left the position at the end; reading has to start at the count.
    stream.setPosition(0);
    if (!session.world->applyClientChanges(stream))
    {
        _logPlayer(session, "unreadable property", "Server: %s's property change does not read\n",
                   session.playerName.c_str());
    }
}
