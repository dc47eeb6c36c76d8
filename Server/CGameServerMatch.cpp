/*
 * Runs the match on the server, from making the world to counting kills. _makeWorld builds the
 * world and its pilots, _startGame brings a session into it, and _onStateRequest, _spawn and
 * _onCommand act on what a player asks for. _runMatch moves m_phase from 0, the warm-up, to 1, the
 * play, to 2, the ending, and back to 0, while _takeFight turns the world's hits and deaths into
 * scores, messages and respawns. Sessions and pilots refer to their line in m_board by index, so
 * lines are only appended until a new world clears the board. Phases and spawn intervals are
 * measured in ticks of m_worldTick.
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

// The match: its world and players, spawns and commands, the leaderboard, the missions and the scoring.

bool CGameServer::_makeWorld()
{
    // Built aside and moved into m_world only after create succeeded, so a failure returns false
    // and leaves the previous world and match state untouched.
    auto world = std::make_unique<CServerWorld>(m_scenario, m_options.physicsLock);
    std::string error;
    if (!world->create(error))
    {
        logPrint("Server: cannot make the world of scenario '%s': %s\n", m_scenario.name.c_str(), error.c_str());
        return false;
    }
    m_world = std::move(world);
    // What follows restarts everything tied to the former world: pilots and missions referred to
    // its actors, and board indices count from 0 again. With m_worldRunning false, the next
    // _startGame acts as the first one.
    m_worldRunning = false;
    m_worldTick = 0;
    m_phase = 0;
    m_pilots.clear();
    m_board.clear();
    m_missions.clear();
    m_exponents.clear();
    for (const SScenarioActor& actor : m_scenario.actors)
    {
        m_exponents[actor.id] = actor.exponent;
        // In a match the actors nobody pilots are listed too, because the respawn loop in
        // _takeFight goes over m_pilots alone. They get no line on the board; without a match they
        // are left out.
        if (actor.piloted || m_scenario.match.present)
        {
            SPilot pilot;
            pilot.actor = actor;
            if (actor.piloted)
            {
                pilot.boardIndex = _addBoardLine(
                    actor.name.empty() ? m_world->classNameOf(m_world->getActorManager()->getActor(actor.id)) : actor.name,
                    actor.team);
            }
            m_pilots.push_back(pilot);
        }
    }
    return true;
}

// Brings a session into the running world and sends it the present state. The actors go first,
// since the state, properties and indicators after them refer to actors. The first player to join
// also starts the world's clock.
void CGameServer::_startGame(CServerPeerSocket& peer, SSession& session)
{
    if (m_world == nullptr)
    {
        _refuse(peer, session, "The server cannot make its world");
        return;
    }
    // Remembered before m_worldRunning is set, because the choice of properties and the clock's
    // start further down still depend on it.
    const bool first = !m_worldRunning;
    if (first)
    {
        // The match starts with its first player.
        m_worldRunning = true;
        m_worldTick = 0;
        m_world->setGlobalState(m_scenario.globalState);
        if (m_scenario.match.present)
        {
            // The warm-up's state 2 takes the place of the scenario's global state set just above.
            // _runMatch goes on with 3 for the play and 4 for the ending.
            m_phase = 0;
            m_phaseEnds = tickAt(m_scenario.match.warmUp);
            m_world->setGlobalState(2);
        }
    }
    // A world that is not null marks the session as being in the match: _teamFor, _boardIndexOf
    // and the loop that sends the new line below all test for it.
    session.world = m_world.get();
    session.tick = 0;
    session.team = _teamFor(session);
    logPrint("Server: %s ('%s') joins the match in team %u\n", peer.getPeerName().c_str(), session.playerName.c_str(),
             static_cast<unsigned>(session.team));
    for (const auto& [id, actor] : m_world->actors())
    {
        _sendCreateActor(peer, session, id);
    }
    // The state script's welcome: the spawn menu over the viewed actor, and the match's state; then what the
    // HUD shows of every actor.
    _sendSetState(peer, session, 0, m_scenario.viewedActor);
    // The first player takes the changes of the match's start; a later one every value that ever changed.
    const std::vector<std::vector<std::uint8_t>> properties =
        first ? m_world->takePropertyChanges(m_scenario.propertyMessage) : m_world->currentProperties(m_scenario.propertyMessage);
    for (const std::vector<std::uint8_t>& message : properties)
    {
        _send(peer, session, message);
    }
    for (const auto& [id, actor] : m_world->actors())
    {
        _sendIndicator(peer, session, id);
    }
    if (m_scenario.match.present)
    {
        // Needs the team chosen above. The returned index stays with the session and tells the
        // client which line is its own.
        session.boardIndex = _addBoardLine(session.playerName, session.team);
        // The newcomer's line goes to everyone, the whole board to the newcomer.
        _send(peer, session, _leaderboard(session.boardIndex, {}));
        SLeaderboardMessage line;
        line.entries.push_back(m_board[static_cast<std::size_t>(session.boardIndex)]);
        const std::vector<std::vector<std::uint8_t>> lineMessages = line.writeParts();
        for (auto& [key, other] : m_sessions)
        {
            // The newcomer is left out because the whole board it just received already holds this
            // line.
            if (other.get() != &session && other->world != nullptr && !other->ended && other->peer != nullptr)
            {
                _send(*other->peer, *other, lineMessages);
            }
        }
        CGameMessageWriter text;
        STextMessage{2, session.playerName + " joins the match"}.write(text);
        _broadcast(text.getBytes());
        // _updateMissions sends the list only when it changes, so without this a newcomer would
        // see no missions until the next change.
        if (!m_missions.empty())
        {
            for (const std::vector<std::uint8_t>& message : _missionsMessages(m_missions))
            {
                _send(peer, session, message);
            }
        }
    }
    if (first)
    {
        // Tick 0 runs now; the world's making and the welcome are not counted against the ticks.
        m_worldStart = std::chrono::steady_clock::now();
    }
}

// Request 1 asks for a ship and request 0 goes back to the spawn menu, giving up the ship. Other
// values are ignored, as is any request from a session outside the match.
void CGameServer::_onStateRequest(CServerPeerSocket& peer, SSession& session, std::uint8_t request)
{
    if (session.world == nullptr || session.ended)
    {
        return;
    }
    if (request == 1 && m_scenario.match.present && m_phase == 2)
    {
        // Between matches no ship is made.
        return;
    }
    if (request == 1)
    {
        // _spawn can return early because the last ship is too recent. The flag then stays set,
        // and a later call of _spawn can still fulfil the wish.
        session.spawnWanted = true;
        _spawn(peer, session);
        return;
    }
    if (request != 0)
    {
        return;
    }
    // Kept aside because controlled is cleared first: the session must not name an actor that is
    // about to be destroyed. The inputs meant for that ship go with it.
    const std::uint32_t previous = session.controlled;
    session.spawnWanted = false;
    session.controlled = C_NO_ACTOR;
    session.inputs.clear();
    _sendSetState(peer, session, 0, m_scenario.viewedActor);
    // The client lets go of its ship before the ship goes.
    if (previous != C_NO_ACTOR)
    {
        session.world->destroyActor(previous);
        _broadcastDeleteActor(previous);
    }
}

// Gives the player a new ship and then removes the old one. The new ship is made first, so when
// that fails the player keeps the old one and its control.
void CGameServer::_spawn(CServerPeerSocket& peer, SSession& session)
{
    if (m_scenario.match.present && m_phase == 2)
    {
        // Drops a wish left over from play, so that it does not bring a ship once the next warm-up
        // begins.
        session.spawnWanted = false;
    }
    // After a ship made at tick 500, the next one is possible from tick 500 + C_SPAWN_INTERVAL.
    // Returning here leaves spawnWanted set, so the wish waits for that tick.
    if (!session.spawnWanted || m_worldTick - session.lastSpawn < C_SPAWN_INTERVAL)
    {
        return;
    }
    session.spawnWanted = false;
    const std::uint32_t previous = session.controlled;
    SScenarioActor ship;
    // The old ship is still in the world at this point, so the new one gets a different id and
    // both exist for a moment.
    ship.id = session.world->freeActorID();
    // The class chosen with SetSpawnShipType, or the scenario's default while none was chosen.
    ship.className = session.spawnClass.empty() ? m_scenario.playerClass : session.spawnClass;
    ship.team = session.team;
    // The first place no other actor stands in; the player's own ship, which goes, leaves its place free.
    std::vector<SVec3DD> occupied;
    for (const auto& [id, actor] : session.world->actors())
    {
        if (id != previous)
        {
            occupied.push_back(CServerWorld::poseOf(actor).position);
        }
    }
    ship.position = m_scenario.playerPlace(occupied);
    // The id is checked before the actor is made. On failure the wish is already cleared, so the
    // attempt is not repeated on its own; the player has to ask again.
    if (ship.id >= CGameActorManager::C_ACTOR_ID_LIMIT || session.world->createActor(ship) == nullptr)
    {
        _logPlayer(session, "no ship", "Server: cannot make the player's ship of class '%s'\n", ship.className.c_str());
        return;
    }
    // Set after success only, so a failed attempt does not start a new waiting time.
    session.lastSpawn = m_worldTick;
    m_exponents[ship.id] = 0;
    session.controlled = ship.id;
    // The new ship counts its ticks from 0, and _transcribe compares input ticks with that count.
    // Inputs left from the old ship would pass for the new one's, so they are cleared here.
    session.shipTick = 0;
    session.flying = false;
    session.inputs.clear();
    // Goes out before the state that puts this player in control, since that state names the new
    // actor.
    _broadcastCreateActor(ship.id);
    _sendSetState(peer, session, 1, ship.id);
    // The client lets go of its ship before the ship goes.
    if (previous != C_NO_ACTOR)
    {
        session.world->destroyActor(previous);
        _broadcastDeleteActor(previous);
    }
}

// Picks a team in three steps: the scenario's fixed team, then the player's own choice if such a
// team exists, then the team with the fewest players.
std::uint8_t CGameServer::_teamFor(const SSession& newcomer) const
{
    // At least 1, so a world without teams still yields team 0, and at most the size of the array
    // the players are counted in.
    const std::uint8_t teams = std::clamp<std::uint8_t>(m_world->teamCount(), 1, CGameGlobal::C_TEAM_COUNT);
    if (m_scenario.fixedTeam)
    {
        return m_scenario.playerTeam;
    }
    if (newcomer.teamChoice < teams)
    {
        return static_cast<std::uint8_t>(newcomer.teamChoice);
    }
    std::array<int, CGameGlobal::C_TEAM_COUNT> players{};
    for (const auto& [key, other] : m_sessions)
    {
        // Counts just the others who are in the match now; sessions that have ended or have not
        // joined yet would distort the balance.
        if (other.get() != &newcomer && other->world != nullptr && !other->ended && other->team < players.size())
        {
            ++players[other->team];
        }
    }
    // The search starts at the scenario's team, and only a strictly smaller count replaces it, so
    // that team wins a tie. With 2, 1 and 1 players and a start at team 2 the result is 2; with a
    // start at team 0 it is 1.
    std::uint8_t best = m_scenario.playerTeam < teams ? m_scenario.playerTeam : 0;
    for (std::uint8_t team = 0; team < teams; ++team)
    {
        if (players[team] < players[best])
        {
            best = team;
        }
    }
    return best;
}

// Tells commands apart by the id of their name tag. A tag that matches none of the three is
// ignored without an error.
void CGameServer::_onCommand(SSession& session, const SClientGameEventMessage& message)
{
    if (session.world == nullptr || session.ended)
    {
        return;
    }
    CServerWorld& world = *session.world;
    if (message.eventTag == CNameTag("Death").getID())
    {
        // Self-destruction: the ship dies as a kill does, and the death counts on the player's line.
        if (session.controlled != C_NO_ACTOR && world.destroyNow(session.controlled))
        {
            _logPlayer(session, "self-destruction", "Server: %s destroyed its own ship %u\n", session.playerName.c_str(),
                       session.controlled);
            if (session.boardIndex >= 0)
            {
                ++m_board[static_cast<std::size_t>(session.boardIndex)].deaths;
                _broadcast(_leaderboard(-1, {session.boardIndex}));
            }
        }
    }
    else if (message.eventTag == CNameTag("SetSpawnShipType").getID())
    {
        // For this command the actorId field carries a class id. It is signed, so a negative value
        // is ruled out before the converted one is looked up.
        const auto classID = static_cast<std::uint32_t>(message.actorId);
        if (message.actorId < 0 || !world.isShipClass(classID))
        {
            _logPlayer(session, "unknown ship class", "Server: %s asked for the unknown ship class %d\n",
                       session.playerName.c_str(), message.actorId);
            return;
        }
        // Takes effect with the next spawn; the ship being flown stays as it is.
        session.spawnClass = world.className(classID);
    }
    else if (message.eventTag == CNameTag("CycleTeam").getID())
    {
        if (m_scenario.fixedTeam)
        {
            _logPlayer(session, "fixed team", "Server: %s cannot change team: the scenario fixes it\n",
                       session.playerName.c_str());
            return;
        }
        const std::uint8_t teams = std::clamp<std::uint8_t>(world.teamCount(), 1, CGameGlobal::C_TEAM_COUNT);
        // Wraps around at the last team: with three teams, team 2 goes to (2 + 1) % 3 = 0.
        session.team = static_cast<std::uint8_t>((session.team + 1) % teams);
        _logPlayer(session, "team change", "Server: %s changes to team %u\n", session.playerName.c_str(), session.team);
        if (session.boardIndex >= 0)
        {
            // The line goes to every player in its new column with the next second's changes.
            m_board[static_cast<std::size_t>(session.boardIndex)].team = session.team;
            // A player who changes team several times before the lines go out is listed once.
            // _sendTeamChanges reads the team from the board at that moment, so the last change is
            // the one sent.
            if (std::find(m_teamChanged.begin(), m_teamChanged.end(), session.boardIndex) == m_teamChanged.end())
            {
                m_teamChanged.push_back(session.boardIndex);
            }
        }
        // The ship of the old team goes as a death that nobody is counted for; the next one is of the new team.
        if (session.controlled != C_NO_ACTOR)
        {
            world.destroyNow(session.controlled);
        }
    }
}

// The index is the line's position: on a board of three lines the new one gets 3. Sessions and
// pilots keep that number, so lines must not be removed or reordered while they refer to it.
std::int32_t CGameServer::_addBoardLine(const std::string& name, std::uint8_t team)
{
    SLeaderboardEntry entry;
    entry.index = static_cast<std::int32_t>(m_board.size());
    // A scenario's names too stay within what a login may carry.
    entry.name = cutUtf8(name, C_MAX_PLAYER_NAME);
    entry.team = team;
    m_board.push_back(entry);
    return entry.index;
}

// With no changed indices the message holds the whole board in mode 0, otherwise just the named
// lines in mode 1. ownIndex differs from player to player, so messages broadcast to everyone pass
// -1.
std::vector<std::vector<std::uint8_t>> CGameServer::_leaderboard(std::int32_t ownIndex,
                                                                const std::vector<std::int32_t>& changed) const
{
    SLeaderboardMessage message;
    message.ownIndex = ownIndex;
    message.mode = changed.empty() ? 0 : 1;
    if (changed.empty())
    {
        message.entries = m_board;
    }
    else
    {
        for (const std::int32_t index : changed)
        {
            // An actor can take part in several kills of one tick. Indices 4, 7, 4 give two
            // entries, and each carries the totals after all of those kills.
            if (std::none_of(message.entries.begin(), message.entries.end(),
                             [index](const SLeaderboardEntry& entry) { return entry.index == index; }))
            {
                message.entries.push_back(m_board[static_cast<std::size_t>(index)]);
            }
        }
    }
    return message.writeParts();
}

void CGameServer::_sendTeamChanges()
{
    if (m_teamChanged.empty())
    {
        return;
    }
    SLeaderboardMessage lines;
    for (const std::int32_t index : m_teamChanged)
    {
        // The indices were noted some time before, so they are checked against the board as it
        // stands now.
        if (index >= 0 && static_cast<std::size_t>(index) < m_board.size())
        {
            lines.entries.push_back(m_board[static_cast<std::size_t>(index)]);
        }
    }
    m_teamChanged.clear();
    _broadcast(lines.writeParts());
}

// Without a match the clock runs from the world's start and the phase timer stays at 0. In a match
// the clock stands at 0 during the warm-up and keeps counting from m_matchStart through the
// ending.
void CGameServer::_updateTimers(bool now)
{
    if (!m_scenario.match.present)
    {
        m_world->setTimers(static_cast<double>(m_worldTick) * C_PHYSICS_STEP, 0.0f, now);
        return;
    }
    // The clock counts the match's play from its start; the phase's timer what is left of the phase.
    const double played = m_phase == 0 ? 0.0 : static_cast<double>(m_worldTick - m_matchStart) * C_PHYSICS_STEP;
    // With the end at tick 6400 and the world at 6000, 400 steps are left. The std::max holds the
    // timer at 0 if the tick has passed the end.
    m_world->setTimers(played, static_cast<float>(std::max(m_phaseEnds - m_worldTick, 0)) * C_PHYSICS_STEP, now);
}

// Searches the pilots, then the sessions in the match. A pilot keeps its id while its actor is
// destroyed, so its line is still found then. Returns -1 for an actor that belongs to neither.
std::int32_t CGameServer::_boardIndexOf(std::uint32_t actorId) const
{
    for (const SPilot& pilot : m_pilots)
    {
        if (pilot.actor.id == actorId)
        {
            return pilot.boardIndex;
        }
    }
    for (const auto& [key, session] : m_sessions)
    {
        if (session->controlled == actorId && session->world != nullptr)
        {
            return session->boardIndex;
        }
    }
    return -1;
}

// Tries the board line, then the player's name for a session without a line, then the class name
// of the actor. Empty when the actor is gone and nobody claims it.
std::string CGameServer::_nameOf(std::uint32_t actorId) const
{
    const std::int32_t index = _boardIndexOf(actorId);
    if (index >= 0 && static_cast<std::size_t>(index) < m_board.size())
    {
        return m_board[static_cast<std::size_t>(index)].name;
    }
    for (const auto& [key, session] : m_sessions)
    {
        if (session->controlled == actorId && session->world != nullptr)
        {
            return session->playerName;
        }
    }
    CMyEntity* actor = m_world != nullptr ? m_world->getActorManager()->getActor(actorId) : nullptr;
    return actor != nullptr ? m_world->classNameOf(actor) : std::string();
}

// Does nothing until the current phase has run out. Then one case switches to the next phase and
// sets its end, so a single call makes a single step of the cycle.
void CGameServer::_runMatch(const std::vector<std::pair<CServerPeerSocket*, SSession*>>& players)
{
    if (!m_scenario.match.present || m_worldTick < m_phaseEnds)
    {
        return;
    }
    const auto say = [this](const std::string& line)
    {
        CGameMessageWriter text;
        STextMessage{1, line}.write(text);
        _broadcast(text.getBytes());
    };
    switch (m_phase)
    {
    case 0:
        // The warm-up is over: the clients show the match's start.
        m_phase = 1;
        // Phase, start and end must all be set before _updateTimers, which works from the three of
        // them. The clock then reads 0 on this tick.
        m_matchStart = m_worldTick;
        m_phaseEnds = m_worldTick + tickAt(m_scenario.match.length);
        m_world->setGlobalState(3);
        _updateTimers(true);
        say("The match begins");
        logPrint("Server: the match begins\n");
        break;
    case 1:
        // Phase 2 also makes _onStateRequest and _spawn turn down ships until the next warm-up.
        m_phase = 2;
        m_phaseEnds = m_worldTick + tickAt(m_scenario.match.ending);
        // The end of the match: no ship is asked for while the board shows.
        m_world->setGlobalState(4);
        _updateTimers(true);
        say("The match is over");
        m_missions.clear();
        // An empty list still yields one message, which replaces the missions the clients hold
        // with none. That is why front() has something to return.
        _broadcast(_missionsMessages(m_missions).front());
        for (const auto& [peer, session] : players)
        {
            // Sent player by player instead of broadcast, because each copy carries its receiver's
            // own line index.
            _send(*peer, *session, _leaderboard(session->boardIndex, {}));
        }
        logPrint("Server: the match is over\n");
        break;
    case 2:
    {
        // The next match: every player back in the spawn menu, the board and the scores from zero, a warm-up.
        m_phase = 0;
        m_phaseEnds = m_worldTick + tickAt(m_scenario.match.warmUp);
        // The lines stay and only their counts go back, since players and pilots hold on to their
        // indices across matches.
        for (SLeaderboardEntry& entry : m_board)
        {
            entry.kills = 0;
            entry.deaths = 0;
        }
        for (std::uint8_t team = 0; team < CGameGlobal::C_TEAM_COUNT; ++team)
        {
            // Scores can only be added to here, so the present score is added with its sign
            // turned: 12 and -12 give 0.
            m_world->addTeamScore(team, -m_world->teamScore(team));
        }
        m_world->setGlobalState(2);
        _updateTimers(true);
        for (const auto& [peer, session] : players)
        {
            if (session->ended || session->closing)
            {
                continue;
            }
            // Cleared so that a wish from the last match does not bring a ship by itself during
            // the warm-up.
            session->spawnWanted = false;
            _releaseShip(*session);
            _sendSetState(*peer, *session, 0, m_scenario.viewedActor);
            _send(*peer, *session, _leaderboard(session->boardIndex, {}));
        }
        logPrint("Server: a new match begins its warm-up\n");
        break;
    }
    default:
        break;
    }
}

// Compares the world's battles with the list last sent, on every 64th tick of play: at tick 128,
// then not before 192. Nothing goes out when they match.
void CGameServer::_updateMissions()
{
    if (!m_scenario.match.present || m_phase != 1 || m_worldTick % 64 != 0)
    {
        return;
    }
    std::vector<SBattleMissionRecord> missions =
        m_world->battles(static_cast<float>(m_phaseEnds - m_worldTick) * C_PHYSICS_STEP);
    // The clients count the time down themselves: a change of the time alone is not worth a message.
    const auto same = [](SBattleMissionRecord a, SBattleMissionRecord b)
    {
        // a is a copy, so levelling its timer leaves the stored record alone while the remaining
        // fields are compared in full.
        a.timer = b.timer;
        return a == b;
    };
    // The sizes are compared first because std::equal reads as many records from m_missions as
    // missions has. The order counts too: the same battles in another order are sent again.
    if (missions.size() == m_missions.size() && std::equal(missions.begin(), missions.end(), m_missions.begin(), same))
    {
        return;
    }
    m_missions = std::move(missions);
    for (const std::vector<std::uint8_t>& message : _missionsMessages(m_missions))
    {
        _broadcast(message);
    }
}

std::vector<std::vector<std::uint8_t>> CGameServer::_missionsMessages(const std::vector<SBattleMissionRecord>& missions)
{
    // The whole list each time, the first message replacing what the client held: a battle whose location was
    // destroyed is gone from it. A mission takes 23 bytes: a few dozen to a message keep it inside a packet.
    constexpr std::size_t C_MISSIONS_PER_MESSAGE = 32;
    std::vector<std::vector<std::uint8_t>> messages;
    // The do loop runs at least once, so an empty list still makes a message. Seventy missions
    // make three, with 32, 32 and 6; the first has replace 1 and the others 0, so they add to it.
    // A full message holds 32 * 23 = 736 bytes of missions.
    std::size_t at = 0;
    do
    {
        SBattleMissionsMessage message;
        message.replace = at == 0 ? 1 : 0;
        const std::size_t end = std::min(missions.size(), at + C_MISSIONS_PER_MESSAGE);
        message.missions.assign(missions.begin() + static_cast<std::ptrdiff_t>(at),
                                missions.begin() + static_cast<std::ptrdiff_t>(end));
        CGameMessageWriter writer;
        message.write(writer);
        messages.push_back(writer.takeBytes());
        at = end;
    } while (at < missions.size());
    return messages;
}

// Empties the world's lists for this tick and returns what is left to send. The order matters:
// hits are scored and death messages built while the destroyed actors can still be looked up, then
// the dead are removed, and the respawns come last because they need the ids free.
CGameServer::SFight CGameServer::_takeFight()
{
    CServerWorld& world = *m_world;
    SFight fight;
    fight.shots = world.takeShots();
    fight.hits = world.takeHits();
    std::vector<std::int32_t> changed;
    // An actor's team from the world, or from its board line once it is gone; -1 when neither knows it.
    const auto teamOf = [&](std::uint32_t actorId, std::int32_t boardIndex) -> std::int32_t
    {
        if (CMyEntity* actor = world.getActorManager()->getActor(actorId))
        {
            return world.teamOf(actor);
        }
        return boardIndex >= 0 ? m_board[static_cast<std::size_t>(boardIndex)].team : -1;
    };
    for (const SShotHit& hit : fight.hits)
    {
        // A hit that leaves its target alive changes no score and sends no text; it stays in
        // fight.hits.
        if (!hit.damage.destroyed)
        {
            continue;
        }
        // The kill counts for the shooter's line and team, the death for the target's; a team mate's death is
        // no kill and no point.
        const std::int32_t killer = hit.shooter >= 0 ? _boardIndexOf(static_cast<std::uint32_t>(hit.shooter)) : -1;
        const std::int32_t victim = _boardIndexOf(hit.target);
        const std::int32_t killerTeam = hit.shooter >= 0 ? teamOf(static_cast<std::uint32_t>(hit.shooter), killer) : -1;
        // A shooter and target both of team 1 make a team kill: the victim's death counts, but no
        // kill and no point. A pilot hit by its own shot has killer equal to victim, which counts
        // as a death alone and is not called a team mate in the text.
        const bool teamKill = killerTeam >= 0 && killerTeam == teamOf(hit.target, victim) && killer != victim;
        if (killer >= 0 && killer != victim && !teamKill)
        {
            ++m_board[static_cast<std::size_t>(killer)].kills;
            changed.push_back(killer);
            world.addTeamScore(m_board[static_cast<std::size_t>(killer)].team, 1);
        }
        if (victim >= 0)
        {
            ++m_board[static_cast<std::size_t>(victim)].deaths;
            changed.push_back(victim);
        }
        CGameMessageWriter text;
        STextMessage{2, (hit.shooter >= 0 ? _nameOf(static_cast<std::uint32_t>(hit.shooter)) : std::string("A shot")) +
                            (teamKill ? " destroyed team mate " : " destroyed ") + _nameOf(hit.target)}
            .write(text);
        _broadcast(text.getBytes());
    }
    // The counts are kept without a match too, but only a match has a board to show. Duplicates in
    // changed are sorted out by _leaderboard.
    if (!changed.empty() && m_scenario.match.present)
    {
        _broadcast(_leaderboard(-1, changed));
    }
    for (const std::uint32_t id : world.takeDeaths())
    {
        CMyEntity* actor = world.getActorManager()->getActor(id);
        CActorComponent* actorComp = actor != nullptr ? *actor->getComponent<CActorComponent>() : nullptr;
        // Without the actor or its component there are no bounds to send, so this death gets no
        // message.
        if (actorComp == nullptr)
        {
            continue;
        }
        // Read before the dead are destroyed below. The message is turned into bytes at once, so
        // it no longer depends on the actor when it is sent.
        const SServerActorPose pose = CServerWorld::poseOf(actor);
        SPositionalEventMessage message;
        message.actorId = static_cast<std::int32_t>(id);
        message.eventTag = CNameTag("Death").getID();
        message.actorClassId = world.classOf(actor);
        message.position = pose.position;
        message.orientation = {pose.orientation.x, pose.orientation.y, pose.orientation.z, pose.orientation.w};
        message.velocity = {static_cast<float>(pose.linearVelocity.x), static_cast<float>(pose.linearVelocity.y),
                            static_cast<float>(pose.linearVelocity.z)};
        const SBox3DD& bounds = actorComp->m_bounds;
        message.bounds = {static_cast<float>(bounds.min.x), static_cast<float>(bounds.min.y),
                          static_cast<float>(bounds.min.z), static_cast<float>(bounds.max.x),
                          static_cast<float>(bounds.max.y), static_cast<float>(bounds.max.z)};
        CGameMessageWriter writer;
        message.write(writer);
        fight.deaths.push_back(writer.takeBytes());
        logPrint("Server: actor %u destroyed\n", id);
    }
    // A separate list from takeDeaths: those ids yield the death messages, these are the actors to
    // remove from the world.
    fight.dead = world.takeDead();
    for (const std::uint32_t id : fight.dead)
    {
        world.destroyActor(id);
        for (SPilot& pilot : m_pilots)
        {
            if (pilot.actor.id == id)
            {
                // Starts the countdown in seconds. A negative value means the pilot is not
                // waiting, so a negative respawn setting keeps a destroyed actor away.
                pilot.respawnIn = m_scenario.match.respawn;
            }
        }
    }
    // Destroyed server-flown ships and a match's targets come back at their place, with what the HUD shows of
    // them; a player's ship that took the id meanwhile holds them back until it goes.
    for (SPilot& pilot : m_pilots)
    {
        if (pilot.respawnIn >= 0.0)
        {
            // One step is taken off per call. A respawn time of 0 drops below 0 right here, so the
            // actor can return in the tick it was removed. After success the value stays negative
            // and the loop passes the pilot by.
            pilot.respawnIn -= C_PHYSICS_STEP;
            if (pilot.respawnIn < 0.0 && world.getActorManager()->getActor(pilot.actor.id) == nullptr &&
                world.createActor(pilot.actor) != nullptr)
            {
                _broadcastCreateActor(pilot.actor.id);
            }
            else if (pilot.respawnIn < 0.0)
            {
                // The id is still taken or the actor could not be made: the full waiting time
                // starts over instead of a new attempt on each tick.
                pilot.respawnIn = m_scenario.match.respawn;
            }
        }
    }
    return fight;
}
