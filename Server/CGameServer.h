#pragma once

#include "Common/Protocol/GameMessages.h"
#include "Server/CServerScenario.h"
#include "Server/CServerTranscript.h"
#include "Server/CServerTransport.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Orvane::Engine
{
    class CNetwork;
    class CPhysicsManager;
    class CResourceLocationManager;
    class CNetworkSnapshot;
    class CTlsServer;
}

class CGameMessageReader;
class CServerWorld;
struct SPropertyChangesMessage;

// The options the server takes from its command line; other words are left to the client.
struct SGameServerOptions
{
    // A scenario name (a file in the scenario folder) or the path of a scenario file.
    std::string scenario = "Local";
    // The JSON-lines transcript of client messages; empty: none.
    std::string transcript;
    // Where scenario names are looked up.
    std::string scenarioFolder;
    // The login the shared command line carries ("-auth <id> <token>", "-serverpassword <text>"), which a
    // local scenario accepts.
    bool hasAuth = false;
    std::int32_t authId = -1;
    std::string authToken;
    bool hasServerPassword = false;
    std::string serverPassword;
    // The block's physics lock when the host shares one, so that both simulations take turns in ODE.
    std::recursive_mutex* physicsLock = nullptr;
    // Set by hosts that place a scenario elsewhere (tests): a port other than the scenario's (0: the
    // scenario's), and another certificate with its key (empty: the scenario's).
    std::uint16_t port = 0;
    std::string certificateFile;
    std::string keyFile;

    // "-scenario <name>", "-transcript <path>", "-auth <id> <token>", "-serverpassword <text>"; words may be
    // quoted with double quotes.
    static SGameServerOptions parse(const char* commandLine);
};

// The stand-in game server: the transport, a TLS session per connection whose tokens travel in
// handshake messages, and the login check against the scenario. With a World in the scenario, every
// logged-in client gets its own authoritative world, ticked 64 times a second of real time from its login:
// the state script, the timeline, the flight of its ship from its inputs, actor states and corrections every
// tick, owned property changes, the scenario's faults and its end. Every client message goes to the
// transcript (the token and the password tag never do), and so does every message sent, with its tick.
class CGameServer
{
public:
    static constexpr const char* C_REFUSAL_PREFIX = "Login refused: ";
    // A refused connection is closed this long after its reason was sent.
    static constexpr std::chrono::milliseconds C_CLOSE_DELAY{1000};

    explicit CGameServer(const SGameServerOptions& options);
    ~CGameServer();
    CGameServer(const CGameServer&) = delete;
    CGameServer& operator=(const CGameServer&) = delete;

    // Loads the scenario and the certificate and binds the port; false with the reason.
    bool start(std::string& error);
    // Handles every waiting client message, runs the ticks that are due and closes what is due.
    void step();
    // Waits until the next step has something to do: a client's datagrams, a tick, a log flush or a close
    // that is due. A step that leaves work behind (a world to make) ends no wait.
    void waitForNextStep();
    // Ends a waitForNextStep at once, from any thread.
    void wake();
    // Ends every game (SetState 4), then disconnects each client once it has the message, waiting at most
    // C_END_WAIT; false (and logged) when a client had not acknowledged its end by then.
    bool close();
    void stop();
    // The ready byte a failed start reports: 2, or the scenario's.
    std::uint8_t getFailedReady() const { return m_failedReady; }

    static constexpr std::chrono::milliseconds C_END_WAIT{60};
    // The shortest time between two ships of one player.
    static constexpr std::int32_t C_SPAWN_INTERVAL = 64;
    // Lines of one kind about one player written in a second; the rest are summarised.
    static constexpr int C_PLAYER_LINES_PER_SECOND = 3;
    // A world's ticks in a second of real time.
    static constexpr double C_TICKS_PER_SECOND = 64.0;
    // Most ticks one step catches up after a stall.
    static constexpr std::int32_t C_MAX_CATCH_UP = 64;

    const SServerScenario& getScenario() const { return m_scenario; }

private:
    // The fuzz target hands a player's messages to the server's own handling and ticks, without sockets.
    friend struct SServerMatchFuzzAccess;
    struct SSession;

    void _handle(CServerPeerSocket& peer, SSession& session, const std::vector<std::uint8_t>& bytes);
    void _handleHandshake(CServerPeerSocket& peer, SSession& session, CGameMessageReader& reader);
    void _handleLogin(CServerPeerSocket& peer, SSession& session, CGameMessageReader& reader);
    void _transcribe(CServerPeerSocket& peer, SSession& session, std::uint16_t type, CGameMessageReader& reader);
    void _refuse(CServerPeerSocket& peer, SSession& session, const std::string& text);
    // A message that does not fit a transport packet is not sent (and logged); a send that fails closes the
    // receiving player alone.
    void _send(CServerPeerSocket& peer, SSession& session, const std::vector<std::uint8_t>& bytes);
    void _send(CServerPeerSocket& peer, SSession& session, const std::vector<std::vector<std::uint8_t>>& messages);
    // What went wrong with one player's message or tick ends that player's game and connection alone.
    void _fail(CServerPeerSocket& peer, SSession& session, const std::string& reason);
    // A tick of the whole match that threw: skipped and logged, at most once a second.
    void _tickFailed(const std::string& reason);
    // One tick of the match (_tickWorld); one that throws goes to _tickFailed and the match plays on.
    void _tickGuarded(const std::vector<std::pair<CServerPeerSocket*, SSession*>>& players);
    // Runs one player's part of the server; an exception closes that player and the match plays on.
    template <typename F> void _guarded(CServerPeerSocket& peer, SSession& session, F&& part);
    // A line about one player, at most a few of a kind a second; the rest are counted and summarised.
    void _logPlayer(SSession& session, const char* kind, const char* format, ...);
    // Summaries of the lines held back whose second has passed (all of them when forced).
    void _flushPlayerLog(SSession& session, bool force);
    // The match's world with its server-flown ships; false (and logged) when it cannot be made.
    bool _makeWorld();
    // Welcomes the peer to the match's world, or refuses it when none could be made.
    void _startGame(CServerPeerSocket& peer, SSession& session);
    void _onStateRequest(CServerPeerSocket& peer, SSession& session, std::uint8_t request);
    // The player's ship, made now, or as soon as the player's last one is old enough: a flood of spawn requests
    // makes at most one ship a C_SPAWN_INTERVAL, which is all the other players see of it.
    void _spawn(CServerPeerSocket& peer, SSession& session);
    // The team a newcomer joins: its choice when it made one the scenario allows, else the one with the fewest
    // players (the scenario's player team first among equals); always the scenario's when it fixes teams.
    std::uint8_t _teamFor(const SSession& newcomer) const;
    // The commands a player sends as game events: its ship's self-destruction, the class of its next ship and
    // a change of team.
    void _onCommand(SSession& session, const SClientGameEventMessage& message);
    // One tick of the match: every player's ship flies its input and the server's ships fly, the world steps,
    // then each player gets the tick's fight, states, correction and property changes.
    void _tickWorld(const std::vector<std::pair<CServerPeerSocket*, SSession*>>& players);
    // The player's part of a tick before the world steps: the scenario's faults, end and timeline, its input.
    void _tick(CServerPeerSocket& peer, SSession& session);
    struct SFight;
    // What one player is sent of a tick: the fight, the states, its correction and the property changes.
    void _sendTick(CServerPeerSocket& peer, SSession& session, const SFight& fight,
                   const std::vector<std::vector<std::uint8_t>>& properties,
                   const std::vector<std::pair<std::uint32_t, std::vector<std::vector<std::uint8_t>>>>& clientChanges);
    // The match's timeline: warm-up, match, the leaderboard at its end, then the next match with every player
    // back in the spawn menu.
    void _runMatch(const std::vector<std::pair<CServerPeerSocket*, SSession*>>& players);
    // While the match runs, its battles go to every player once a second when they changed.
    void _updateMissions();
    static std::vector<std::vector<std::uint8_t>> _missionsMessages(const std::vector<SBattleMissionRecord>& missions);
    // Every player in the world gets the message.
    void _broadcast(const std::vector<std::uint8_t>& bytes);
    void _broadcast(const std::vector<std::vector<std::uint8_t>>& messages);
    void _broadcastCreateActor(std::uint32_t actorId);
    void _broadcastDeleteActor(std::uint32_t actorId);
    // The player's ship leaves the world, and the other players see it go.
    void _releaseShip(SSession& session);
    // The leaderboard: a line per player and server-flown ship; whole (mode 0) or the kills and deaths of the
    // lines given (mode 1).
    std::int32_t _addBoardLine(const std::string& name, std::uint8_t team);
    // In as many messages as the board needs to fit the transport's packets.
    std::vector<std::vector<std::uint8_t>> _leaderboard(std::int32_t ownIndex, const std::vector<std::int32_t>& changed) const;
    // The lines whose team changed since the last second go to every player, once.
    void _sendTeamChanges();
    // The match clock and the time left of its phase, in the replicated global state.
    // now: the values go out with this tick's changes (a new phase), else as the properties' periods allow.
    void _updateTimers(bool now = false);
    // The board line of an actor: a player's ship or a server-flown ship; -1 for none.
    std::int32_t _boardIndexOf(std::uint32_t actorId) const;
    std::string _nameOf(std::uint32_t actorId) const;
    void _play(CServerPeerSocket& peer, SSession& session, const STimelineEntry& entry);
    void _sendCreateActor(CServerPeerSocket& peer, SSession& session, std::uint32_t actorId);
    void _sendDeleteActor(CServerPeerSocket& peer, SSession& session, std::uint32_t actorId);
    void _sendSetState(CServerPeerSocket& peer, SSession& session, std::uint8_t state, std::uint32_t actorId);
    void _sendActorStates(CServerPeerSocket& peer, SSession& session);
    // The HUD's view of an actor: its indicator when it is made, the positions of all once a second.
    void _sendIndicator(CServerPeerSocket& peer, SSession& session, std::uint32_t actorId);
    void _sendIndicatorPositions(CServerPeerSocket& peer, SSession& session);
    // The tick's fight: the hardpoints fired, the hits the client's ship made and took, deaths, and the dead
    // taken away (the player's ship after its spawn menu).
    SFight _takeFight();
    void _sendFight(CServerPeerSocket& peer, SSession& session, const SFight& fight);
    void _sendGameEvent(CServerPeerSocket& peer, SSession& session, std::uint32_t actorId, const char* name,
                        const std::vector<std::uint8_t>& payload);
    // A client's change of a property of its own ship; changes of other owners are refused.
    void _applyPropertyChanges(SSession& session, const SPropertyChangesMessage& message);
    void _sendCorrection(CServerPeerSocket& peer, SSession& session, std::int32_t shipTick);
    void _disconnect(CServerPeerSocket& peer, SSession& session);
    void _end(CServerPeerSocket& peer, SSession& session);

    SGameServerOptions m_options;
    SServerScenario m_scenario;
    std::unique_ptr<Orvane::Engine::CNetwork> m_network;
    std::unique_ptr<CServerTranscript> m_transcript;
    std::unique_ptr<CServerTransport> m_transport;
    std::map<std::uint64_t, std::unique_ptr<SSession>> m_sessions;
    // Where the lines about connections that have not logged in are counted.
    std::unique_ptr<SSession> m_unknown;
    // The match every player joins: its world, made at the first login, and its ticks, counted from the first
    // welcome. It goes with its last player, so the next login starts a new match.
    std::unique_ptr<CServerWorld> m_world;
    bool m_worldRunning = false;
    std::chrono::steady_clock::time_point m_worldStart;
    std::int32_t m_worldTick = 0;
    std::map<std::uint32_t, std::uint8_t> m_exponents;
    // A scenario actor that comes back at its place once destroyed: a server-flown ship, or in a match any
    // other (a target the players destroyed).
    struct SPilot
    {
        SScenarioActor actor;
        std::int32_t boardIndex = -1;
        // Seconds until a destroyed actor comes back; negative while it is in the world.
        double respawnIn = -1.0;
        std::uint32_t target = 0xFFFFFFFFu;
    };
    std::vector<SPilot> m_pilots;
    std::vector<SLeaderboardEntry> m_board;
    // Board lines whose team changed since they were last sent.
    std::vector<std::int32_t> m_teamChanged;
    // The world tick the match (its phase 1) began.
    std::int32_t m_matchStart = 0;
    long m_tickFailures = 0;
    std::chrono::steady_clock::time_point m_tickFailureLogAt;
    // The battles the players were last sent, while the match runs.
    std::vector<SBattleMissionRecord> m_missions;
    // 0 warm-up, 1 match, 2 the leaderboard shown; then the next match's warm-up.
    int m_phase = 0;
    std::int32_t m_phaseEnds = 0;
    std::uint8_t m_failedReady = 2;
    // The collision-mesh manager and file locations the worlds' bodies load from, when the host has none.
    std::unique_ptr<Orvane::Engine::CResourceLocationManager> m_locations;
    std::unique_ptr<Orvane::Engine::CPhysicsManager> m_physicsManager;
};
