#include "Server/CGameServer.h"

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

#include <openssl/ssl.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <thread>

using namespace Orvane::Engine;
using nlohmann::json;

namespace
{
    // Handshake tokens go in pieces that fit a transport message with the type and length.
    constexpr std::size_t C_TOKEN_PIECE = 900;

    json bytesField(const std::vector<std::uint8_t>& bytes)
    {
        return json{{"length", bytes.size()}};
    }

    json vectorField(const SVec3DD& value)
    {
        return json::array({value.x, value.y, value.z});
    }

    constexpr std::uint32_t C_NO_ACTOR = 0xFFFFFFFFu;
    // Inputs kept ahead of the ship's tick; a client that sends more ahead loses the newest.
    constexpr std::size_t C_MAX_INPUTS = 1024;
    // A ship starts flying (again) once this many consecutive inputs wait, so that inputs arriving a little
    // unevenly do not leave it coasting between them.
    constexpr std::int32_t C_INPUT_BUFFER = 4;
    // The impact material of a hit the shield took.
    constexpr std::uint8_t C_SHIELD_MATERIAL = 4;

    std::int32_t tickAt(double seconds)
    {
        return static_cast<std::int32_t>(std::llround(seconds * 64.0));
    }

    SGameMatrix matrixOf(const SQuaternionF& orientation)
    {
        const SMatrix44F matrix = orientation.toMatrix();
        SGameMatrix result{};
        std::copy(std::begin(matrix.m), std::end(matrix.m), result.begin());
        return result;
    }
} // namespace

struct CGameServer::SSession
{
    // Lives until the session goes (both go in removeClosedPeers).
    CServerPeerSocket* peer = nullptr;
    std::unique_ptr<CTlsServer> tls;
    bool loggedIn = false;
    bool closing = false;
    // Closed as soon as everything sent is acknowledged (or at closeAt).
    bool closeWhenDelivered = false;
    std::chrono::steady_clock::time_point closeAt;
    CNetworkSnapshot input;

    // Logged in to a scenario with a World: the match's world is made at the next step when there is none,
    // outside the transport's lock, and the peer's later messages wait until it has been welcomed.
    bool worldWanted = false;
    // The match's world, shared by every player, once welcomed.
    CServerWorld* world = nullptr;
    // The next tick to run, counted from the welcome.
    std::int32_t tick = 0;
    // The ship tick flown in this world tick, -1 when none: its correction goes out with the tick's states.
    std::int32_t flown = -1;
    // The player's line on the leaderboard.
    std::int32_t boardIndex = -1;
    std::size_t timelineAt = 0;
    // No more ticks: ended, disconnected or muted.
    bool ended = false;
    std::uint32_t controlled = C_NO_ACTOR;
    // The controlled ship's next input tick, counted from its creation as the client counts it.
    std::int32_t shipTick = 0;
    // The ship flies its inputs tick by tick; cleared when one was missing, until the buffer is full again.
    bool flying = false;
    std::map<std::int32_t, SPlayerInputMessage> inputs;
    // Per actor, the references of the client's decoder, kept in step with it.
    std::map<std::uint32_t, CNetworkSnapshot> snapshots;
    // The name the player logged in with: its ship's indicator label.
    std::string playerName;
    // The team and the class of the player's next ship; an empty class is the scenario's.
    std::uint8_t team = 0;
    std::string spawnClass;
};

struct CGameServer::SFight
{
    std::vector<SComponentEventRecord> shots;
    std::vector<SShotHit> hits;
    // Each death's positional event, written while the dying actor is still there.
    std::vector<std::vector<std::uint8_t>> deaths;
    // Actors whose dying ended: gone from the world.
    std::vector<std::uint32_t> dead;
};

SGameServerOptions SGameServerOptions::parse(const char* commandLine)
{
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    bool inWord = false;
    for (const char* c = commandLine != nullptr ? commandLine : ""; *c != 0; ++c)
    {
        if (*c == '"')
        {
            quoted = !quoted;
            inWord = true;
        }
        else if (!quoted && (*c == ' ' || *c == '\t'))
        {
            if (inWord)
            {
                words.push_back(word);
            }
            word.clear();
            inWord = false;
        }
        else
        {
            word += *c;
            inWord = true;
        }
    }
    if (inWord)
    {
        words.push_back(word);
    }
    SGameServerOptions options;
    for (std::size_t i = 0; i + 1 < words.size(); ++i)
    {
        if (words[i] == "-scenario")
        {
            options.scenario = words[++i];
        }
        else if (words[i] == "-transcript")
        {
            options.transcript = words[++i];
        }
        else if (words[i] == "-auth" && i + 2 < words.size())
        {
            options.hasAuth = true;
            options.authId = std::atoi(words[i + 1].c_str());
            options.authToken = words[i + 2];
            i += 2;
        }
        else if (words[i] == "-serverpassword")
        {
            options.hasServerPassword = true;
            options.serverPassword = words[++i];
        }
    }
    return options;
}

CGameServer::CGameServer(const SGameServerOptions& options) : m_options(options) {}

CGameServer::~CGameServer()
{
    stop();
}

bool CGameServer::start(std::string& error)
{
    try
    {
        m_scenario = SServerScenario::load(m_options.scenario, m_options.scenarioFolder);
        m_transcript = std::make_unique<CServerTranscript>(m_options.transcript);
    }
    catch (const CException& exception)
    {
        error = exception.getMessage().getBuffer();
        return false;
    }
    if (m_options.port != 0)
    {
        m_scenario.port = m_options.port;
    }
    if (!m_options.certificateFile.empty())
    {
        m_scenario.certificateFile = m_options.certificateFile;
        m_scenario.keyFile = m_options.keyFile;
    }
    if (m_scenario.faults.ready != 1)
    {
        m_failedReady = m_scenario.faults.ready;
        error = "the scenario asks for the ready byte " + std::to_string(m_scenario.faults.ready);
        return false;
    }
    if (m_scenario.commandLineLogin)
    {
        // Local play: the login the client's own command line carries.
        if (m_options.hasAuth)
        {
            m_scenario.addAccount(m_options.authId, m_options.authToken);
        }
        if (m_options.hasServerPassword)
        {
            m_scenario.passwordTag = m_options.serverPassword.empty()
                                         ? 0
                                         : CNameTag::computeHash(CString(m_options.serverPassword.c_str()));
        }
    }
    // The certificate is read once here so that a missing or mismatched one stops the start.
    if (!CTlsServer(m_scenario.certificateFile, m_scenario.keyFile, TLS1_2_VERSION, TLS1_3_VERSION).isReady())
    {
        error = "cannot load the certificate '" + m_scenario.certificateFile + "' with its key";
        return false;
    }
    m_network = std::make_unique<CNetwork>();
    m_transport = std::make_unique<CServerTransport>(m_network.get());
    if (!m_transport->open(m_scenario.address, m_scenario.port, error))
    {
        return false;
    }
    if (m_scenario.hasWorld && CPhysicsManager::getInstance() == nullptr)
    {
        m_physicsManager = std::make_unique<CPhysicsManager>();
    }
    if (m_scenario.hasWorld && CResourceLocationManager::getInstance() == nullptr)
    {
        m_locations = std::make_unique<CResourceLocationManager>();
    }
    if (m_scenario.faults.lossy)
    {
        m_transport->setLossPolicy(m_scenario.faults.seed, m_scenario.faults.loss);
    }
    m_transport->start();
    logPrint("Server: scenario '%s' on %s:%u\n", m_scenario.name.c_str(), m_scenario.address.c_str(),
             static_cast<unsigned>(m_scenario.port));
    return true;
}

void CGameServer::stop()
{
    if (m_transport != nullptr)
    {
        m_transport->stop();
    }
    m_sessions.clear();
    m_world.reset();
    m_worldRunning = false;
    m_transport.reset();
    m_network.reset();
    m_physicsManager.reset();
    m_locations.reset();
}

void CGameServer::step()
{
    if (m_transport == nullptr)
    {
        return;
    }
    // Making the world takes a while (the first one of a process most): outside the transport's lock, so that
    // every peer's datagrams are still received, acknowledged and resent meanwhile.
    for (auto& [key, session] : m_sessions)
    {
        if (session->worldWanted && m_world == nullptr && !_makeWorld())
        {
            break;
        }
    }
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::pair<CServerPeerSocket*, SSession*>> players;
    // Without the transport's lock: a long tick must not stop the thread that acknowledges and resends.
    for (const auto& [key, peerPointer] : m_transport->peers())
    {
        CServerPeerSocket& peer = *peerPointer;
        std::unique_ptr<SSession>& session = m_sessions[key];
        if (session == nullptr)
        {
            session = std::make_unique<SSession>();
            session->peer = &peer;
        }
        if (session->worldWanted)
        {
            session->worldWanted = false;
            _startGame(peer, *session);
        }
        std::vector<std::uint8_t> bytes;
        while (!session->closing && !session->worldWanted && !peer.isMuted() && peer.receiveMessage(bytes))
        {
            _handle(peer, *session, bytes);
        }
        if (session->world != nullptr && !session->ended && !session->closing)
        {
            players.emplace_back(&peer, session.get());
        }
        if (session->closing && peer.getState() < TSocketState::Closed &&
            (now >= session->closeAt || (session->closeWhenDelivered && peer.isDelivered())))
        {
            peer.disconnect();
        }
    }
    if (m_worldRunning)
    {
        const double elapsed = std::chrono::duration<double>(now - m_worldStart).count();
        const auto due = static_cast<std::int64_t>(std::floor(elapsed * 64.0));
        for (std::int32_t run = 0; run < C_MAX_CATCH_UP && m_worldTick <= due; ++run)
        {
            _tickWorld(players);
            // Players whose game ended in the tick take no more.
            std::erase_if(players, [](const auto& player) { return player.second->ended || player.second->closing; });
        }
    }
    m_transport->removeClosedPeers(
        [this](std::uint64_t key)
        {
            auto found = m_sessions.find(key);
            if (found != m_sessions.end())
            {
                // Its peer is gone: the others see its ship go.
                found->second->ended = true;
                _releaseShip(*found->second);
                m_sessions.erase(found);
            }
        });
    // The match goes with its last player.
    const bool anyPlayer = std::any_of(m_sessions.begin(), m_sessions.end(),
                                       [](const auto& entry) { return entry.second->world != nullptr; });
    if (m_world != nullptr && m_worldRunning && !anyPlayer)
    {
        logPrint("Server: the match ends with its last player\n");
        m_world.reset();
        m_worldRunning = false;
        m_pilots.clear();
        m_board.clear();
        m_missions.clear();
        m_exponents.clear();
    }
}

bool CGameServer::close()
{
    if (m_transport == nullptr)
    {
        return true;
    }
    bool waiting = false;
    m_transport->forEachPeer([&](std::uint64_t key, CServerPeerSocket& peer) {
        auto found = m_sessions.find(key);
        if (found != m_sessions.end() && found->second->world != nullptr && !found->second->ended &&
            !found->second->closing && peer.getState() == TSocketState::Open)
        {
            _end(peer, *found->second);
            waiting = true;
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + C_END_WAIT;
    while (waiting && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        step();
        waiting = false;
        m_transport->forEachPeer([&](std::uint64_t key, CServerPeerSocket& peer) {
            auto found = m_sessions.find(key);
            waiting = waiting || (found != m_sessions.end() && found->second->closing &&
                                  peer.getState() < TSocketState::Closed);
        });
    }
    // A client that has not acknowledged the end in time is disconnected all the same.
    bool acknowledged = true;
    m_transport->forEachPeer([&](std::uint64_t key, CServerPeerSocket& peer) {
        auto found = m_sessions.find(key);
        if (found != m_sessions.end() && found->second->closing && peer.getState() < TSocketState::Closed)
        {
            if (found->second->closeWhenDelivered)
            {
                logPrint("Server: %s did not acknowledge the end within %lld ms\n", peer.getPeerName().c_str(),
                         static_cast<long long>(C_END_WAIT.count()));
                acknowledged = false;
            }
            peer.disconnect();
        }
    });
    return acknowledged;
}

void CGameServer::_send(CServerPeerSocket& peer, SSession& session, const std::vector<std::uint8_t>& bytes)
{
    peer.sendMessage(bytes.data(), bytes.size());
    m_transcript->writeSent(peer.getPeerName(), session.world != nullptr ? session.tick : -1, bytes);
}

void CGameServer::_refuse(CServerPeerSocket& peer, SSession& session, const std::string& text)
{
    logPrint("Server: %s: %s\n", peer.getPeerName().c_str(), text.c_str());
    CGameMessageWriter writer;
    SServerMessage{text}.write(writer);
    _send(peer, session, writer.getBytes());
    session.closing = true;
    session.closeAt = std::chrono::steady_clock::now() + C_CLOSE_DELAY;
}

void CGameServer::_handle(CServerPeerSocket& peer, SSession& session, const std::vector<std::uint8_t>& bytes)
{
    CGameMessageReader reader(bytes);
    std::uint16_t type = 0xFFFF;
    try
    {
        type = reader.readUInt16();
        if (type == static_cast<std::uint16_t>(TGameMessageType::Handshake))
        {
            _handleHandshake(peer, session, reader);
        }
        else if (type == static_cast<std::uint16_t>(TGameMessageType::Login))
        {
            _handleLogin(peer, session, reader);
        }
        else if (!session.loggedIn)
        {
            m_transcript->write(peer.getPeerName(), type, bytesField(bytes));
            _refuse(peer, session, std::string(C_REFUSAL_PREFIX) + "not logged in");
        }
        else
        {
            _transcribe(peer, session, type, reader);
        }
    }
    catch (const CException& exception)
    {
        m_transcript->write(peer.getPeerName(), type, json{{"error", exception.getMessage().getBuffer()}});
        _refuse(peer, session,
                session.loggedIn ? std::string("Protocol error") : std::string(C_REFUSAL_PREFIX) + "protocol error");
    }
}

void CGameServer::_handleHandshake(CServerPeerSocket& peer, SSession& session, CGameMessageReader& reader)
{
    SHandshakeMessage message;
    message.read(reader);
    m_transcript->write(peer.getPeerName(), 0, bytesField(message.token));
    if (session.tls == nullptr)
    {
        session.tls = std::make_unique<CTlsServer>(m_scenario.certificateFile, m_scenario.keyFile, TLS1_2_VERSION,
                                                   TLS1_3_VERSION);
    }
    if (m_scenario.emptyHandshakeReply)
    {
        CGameMessageWriter writer;
        writer.writeUInt16(static_cast<std::uint16_t>(TGameMessageType::Handshake));
        writer.writeUInt16(0);
        peer.sendMessage(writer.getBytes().data(), writer.getBytes().size());
        return;
    }
    std::vector<std::uint8_t> reply;
    if (session.loggedIn || !session.tls->handshake(message.token, reply))
    {
        _refuse(peer, session, std::string(C_REFUSAL_PREFIX) + "TLS handshake failed");
        return;
    }
    for (std::size_t at = 0; at < reply.size(); at += C_TOKEN_PIECE)
    {
        SHandshakeMessage piece;
        piece.token.assign(reply.begin() + static_cast<std::ptrdiff_t>(at),
                           reply.begin() + static_cast<std::ptrdiff_t>(std::min(reply.size(), at + C_TOKEN_PIECE)));
        CGameMessageWriter writer;
        piece.write(writer);
        peer.sendMessage(writer.getBytes().data(), writer.getBytes().size());
    }
}

void CGameServer::_handleLogin(CServerPeerSocket& peer, SSession& session, CGameMessageReader& reader)
{
    SLoginMessage message;
    message.read(reader);
    std::vector<std::uint8_t> plain;
    if (session.loggedIn || session.tls == nullptr || !session.tls->isEstablished() ||
        !session.tls->read(message.encrypted, plain))
    {
        m_transcript->write(peer.getPeerName(), 10, bytesField(message.encrypted));
        _refuse(peer, session, std::string(C_REFUSAL_PREFIX) + "no TLS session");
        return;
    }
    SLoginPayload login;
    CGameMessageReader payload(plain);
    login.read(payload);
    const bool versionMatched = login.version == C_LOGIN_PAYLOAD_VERSION;
    const bool proofMatched = login.clientProof == C_LOGIN_CLIENT_PROOF;
    const bool passwordMatched = login.passwordTag == m_scenario.passwordTag;
    const bool accountMatched = m_scenario.checkAccount(login.authId, login.authToken);
    // The token and the password tag stay out: only whether they matched.
    m_transcript->write(peer.getPeerName(), 10,
                        json{{"version", login.version},
                             {"userName", login.userName},
                             {"playerName", login.playerName},
                             {"teamChoice", login.teamChoice},
                             {"shipClassChoice", login.shipClassChoice},
                             {"authId", login.authId},
                             {"statistics", login.hasStatistics},
                             {"processorCount", login.processorCount},
                             {"availableMemoryMiB", login.availableMemoryMiB},
                             {"totalMemoryMiB", login.totalMemoryMiB},
                             {"freeDiskMiB", login.freeDiskMiB},
                             {"viewport", json::array({login.viewportWidth, login.viewportHeight})},
                             {"graphicsQuality", login.graphicsQuality},
                             {"operatingSystem", login.operatingSystem},
                             {"processorName", login.processorName},
                             {"graphicsAdapter", login.graphicsAdapter},
                             {"productVersion", login.productVersion},
                             {"clientProofMatched", proofMatched},
                             {"passwordMatched", passwordMatched},
                             {"accountMatched", accountMatched}});
    if (!versionMatched)
    {
        _refuse(peer, session, std::string(C_REFUSAL_PREFIX) + "unsupported login version");
    }
    else if (!proofMatched)
    {
        _refuse(peer, session, std::string(C_REFUSAL_PREFIX) + "unknown client program");
    }
    else if (!passwordMatched)
    {
        _refuse(peer, session, std::string(C_REFUSAL_PREFIX) + "wrong server password");
    }
    else if (!accountMatched)
    {
        _refuse(peer, session, std::string(C_REFUSAL_PREFIX) + "unknown account");
    }
    else if (!m_scenario.faults.refuseLogin.empty())
    {
        _refuse(peer, session, std::string(C_REFUSAL_PREFIX) + m_scenario.faults.refuseLogin);
    }
    else
    {
        session.loggedIn = true;
        session.playerName = login.playerName.empty() ? login.userName : login.playerName;
        logPrint("Server: %s logged in as '%s' (auth id %d)\n", peer.getPeerName().c_str(), login.userName.c_str(),
                 login.authId);
        session.worldWanted = m_scenario.hasWorld;
    }
}

void CGameServer::_transcribe(CServerPeerSocket& peer, SSession& session, std::uint16_t type,
                              CGameMessageReader& reader)
{
    json fields;
    switch (static_cast<TGameMessageType>(type))
    {
    case TGameMessageType::SetState:
    {
        SStateRequestMessage message;
        message.read(reader);
        m_transcript->write(peer.getPeerName(), type, json{{"request", message.request}});
        _onStateRequest(peer, session, message.request);
        return;
    }
    case TGameMessageType::PropertyChanges:
    {
        SPropertyChangesMessage message;
        message.read(reader);
        fields = {{"count", message.count}, {"length", message.records.size()}};
        _applyPropertyChanges(session, message);
        break;
    }
    case TGameMessageType::Text:
    {
        SChatTextMessage message;
        message.read(reader);
        fields = {{"text", message.text}};
        break;
    }
    case TGameMessageType::Statistics:
    {
        SStatisticsMessage message;
        message.read(reader);
        fields = {{"runningSeconds", message.runningSeconds}, {"averageFps", message.averageFps},
                  {"lowestFps", message.lowestFps},           {"highestFps", message.highestFps},
                  {"averageTriangles", message.averageTriangles}, {"averageDrawCalls", message.averageDrawCalls},
                  {"averageActors", message.averageActors},   {"averageBodies", message.averageBodies},
                  {"averageSceneNodes", message.averageSceneNodes}};
        break;
    }
    case TGameMessageType::PlayerInput:
    {
        SPlayerInputMessage message;
        message.read(reader, session.input);
        fields = {{"tick", message.tick},
                  {"delta", session.input.isDelta()},
                  {"translation", vectorField(message.translation)},
                  {"rotation", vectorField(message.rotation)},
                  {"aimPoint", vectorField(message.aimPoint)},
                  {"inputFlags", message.inputFlags},
                  {"predictionLead", message.predictionLead}};
        // Kept for the ship's tick it names; inputs for ticks already flown come too late.
        if (session.controlled != C_NO_ACTOR && message.tick >= session.shipTick &&
            session.inputs.size() < C_MAX_INPUTS)
        {
            session.inputs[message.tick] = message;
        }
        break;
    }
    case TGameMessageType::GameEvent:
    {
        SClientGameEventMessage message;
        message.read(reader);
        fields = {{"actorId", message.actorId},
                  {"eventTag", message.eventTag},
                  {"payloadLength", message.payload.size()},
                  {"payload", CServerTranscript::hex(message.payload)}};
        m_transcript->write(peer.getPeerName(), type, fields);
        _onCommand(session, message);
        return;
    }
    default:
        // Not a message clients send.
        ORVANE_RAISE(CInvalidDataException, "Unexpected message type from a client\n");
    }
    m_transcript->write(peer.getPeerName(), type, fields);
}

bool CGameServer::_makeWorld()
{
    auto world = std::make_unique<CServerWorld>(m_scenario, m_options.physicsLock);
    std::string error;
    if (!world->create(error))
    {
        logPrint("Server: cannot make the world of scenario '%s': %s\n", m_scenario.name.c_str(), error.c_str());
        return false;
    }
    m_world = std::move(world);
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

void CGameServer::_startGame(CServerPeerSocket& peer, SSession& session)
{
    if (m_world == nullptr)
    {
        _refuse(peer, session, "The server cannot make its world");
        return;
    }
    const bool first = !m_worldRunning;
    if (first)
    {
        // The match starts with its first player.
        m_worldRunning = true;
        m_worldTick = 0;
        m_world->setGlobalState(m_scenario.globalState);
        if (m_scenario.match.present)
        {
            m_phase = 0;
            m_phaseEnds = tickAt(m_scenario.match.warmUp);
            m_world->setGlobalState(2);
        }
    }
    session.world = m_world.get();
    session.tick = 0;
    session.team = m_scenario.playerTeam;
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
        session.boardIndex = _addBoardLine(session.playerName, session.team);
        // The newcomer's line goes to everyone, the whole board to the newcomer.
        const std::vector<std::uint8_t> board = _leaderboard(session.boardIndex, {});
        _send(peer, session, board);
        SLeaderboardMessage line;
        line.entries.push_back(m_board[static_cast<std::size_t>(session.boardIndex)]);
        CGameMessageWriter writer;
        line.write(writer);
        for (auto& [key, other] : m_sessions)
        {
            if (other.get() != &session && other->world != nullptr && !other->ended && other->peer != nullptr)
            {
                _send(*other->peer, *other, writer.getBytes());
            }
        }
        CGameMessageWriter text;
        STextMessage{2, session.playerName + " joins the match"}.write(text);
        _broadcast(text.getBytes());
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

void CGameServer::_onStateRequest(CServerPeerSocket& peer, SSession& session, std::uint8_t request)
{
    if (session.world == nullptr || session.ended)
    {
        return;
    }
    const std::uint32_t previous = session.controlled;
    if (request == 1 && m_scenario.match.present && m_phase == 2)
    {
        // Between matches no ship is made.
        return;
    }
    if (request == 1)
    {
        SScenarioActor ship;
        ship.id = session.world->freeActorID();
        ship.className = session.spawnClass.empty() ? m_scenario.playerClass : session.spawnClass;
        ship.team = session.team;
        // Players' ships start in line, each 30 m behind the one before.
        const auto others = std::count_if(m_sessions.begin(), m_sessions.end(),
                                          [&session](const auto& entry)
                                          { return entry.second.get() != &session && entry.second->controlled != C_NO_ACTOR; });
        ship.position = m_scenario.playerPosition - SVec3DD(0.0, 0.0, 0.03 * static_cast<double>(others));
        if (ship.id >= CGameActorManager::C_ACTOR_ID_LIMIT || session.world->createActor(ship) == nullptr)
        {
            logPrint("Server: cannot make the player's ship of class '%s'\n", ship.className.c_str());
            return;
        }
        m_exponents[ship.id] = 0;
        session.controlled = ship.id;
        session.shipTick = 0;
        session.flying = false;
        session.inputs.clear();
        _broadcastCreateActor(ship.id);
        _sendSetState(peer, session, 1, ship.id);
    }
    else if (request == 0)
    {
        session.controlled = C_NO_ACTOR;
        session.inputs.clear();
        _sendSetState(peer, session, 0, m_scenario.viewedActor);
    }
    else
    {
        return;
    }
    // The client lets go of its ship before the ship goes.
    if (previous != C_NO_ACTOR)
    {
        session.world->destroyActor(previous);
        _broadcastDeleteActor(previous);
    }
}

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
            logPrint("Server: %s destroyed its own ship %u\n", session.playerName.c_str(), session.controlled);
            if (session.boardIndex >= 0)
            {
                ++m_board[static_cast<std::size_t>(session.boardIndex)].deaths;
                _broadcast(_leaderboard(-1, {session.boardIndex}));
            }
        }
    }
    else if (message.eventTag == CNameTag("SetSpawnShipType").getID())
    {
        const auto classID = static_cast<std::uint32_t>(message.actorId);
        if (message.actorId < 0 || !world.isShipClass(classID))
        {
            logPrint("Server: %s asked for the unknown ship class %d\n", session.playerName.c_str(), message.actorId);
            return;
        }
        session.spawnClass = world.className(classID);
    }
    else if (message.eventTag == CNameTag("CycleTeam").getID())
    {
        const std::uint8_t teams = std::max<std::uint8_t>(world.teamCount(), 1);
        session.team = static_cast<std::uint8_t>((session.team + 1) % teams);
        logPrint("Server: %s changes to team %u\n", session.playerName.c_str(), session.team);
        if (session.boardIndex >= 0)
        {
            // The line in its new column, for every player.
            SLeaderboardEntry& entry = m_board[static_cast<std::size_t>(session.boardIndex)];
            entry.team = session.team;
            SLeaderboardMessage line;
            line.entries.push_back(entry);
            CGameMessageWriter writer;
            line.write(writer);
            _broadcast(writer.getBytes());
        }
        // The ship of the old team goes as a death that nobody is counted for; the next one is of the new team.
        if (session.controlled != C_NO_ACTOR)
        {
            world.destroyNow(session.controlled);
        }
    }
}

void CGameServer::_broadcast(const std::vector<std::uint8_t>& bytes)
{
    for (auto& [key, session] : m_sessions)
    {
        if (session->world != nullptr && !session->ended && !session->closing && session->peer != nullptr)
        {
            _send(*session->peer, *session, bytes);
        }
    }
}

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

void CGameServer::_releaseShip(SSession& session)
{
    if (session.world == nullptr || session.controlled == C_NO_ACTOR)
    {
        return;
    }
    const std::uint32_t ship = session.controlled;
    session.controlled = C_NO_ACTOR;
    session.inputs.clear();
    if (session.world->getActorManager()->getActor(ship) != nullptr)
    {
        session.world->destroyActor(ship);
        _broadcastDeleteActor(ship);
    }
}

std::int32_t CGameServer::_addBoardLine(const std::string& name, std::uint8_t team)
{
    SLeaderboardEntry entry;
    entry.index = static_cast<std::int32_t>(m_board.size());
    entry.name = name;
    entry.team = team;
    m_board.push_back(entry);
    return entry.index;
}

std::vector<std::uint8_t> CGameServer::_leaderboard(std::int32_t ownIndex, const std::vector<std::int32_t>& changed) const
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
            if (std::none_of(message.entries.begin(), message.entries.end(),
                             [index](const SLeaderboardEntry& entry) { return entry.index == index; }))
            {
                message.entries.push_back(m_board[static_cast<std::size_t>(index)]);
            }
        }
    }
    CGameMessageWriter writer;
    message.write(writer);
    return writer.takeBytes();
}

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
        m_phaseEnds = m_worldTick + tickAt(m_scenario.match.length);
        m_world->setGlobalState(3);
        say("The match begins");
        logPrint("Server: the match begins\n");
        break;
    case 1:
        m_phase = 2;
        m_phaseEnds = m_worldTick + tickAt(m_scenario.match.ending);
        // The end of the match: no ship is asked for while the board shows.
        m_world->setGlobalState(4);
        say("The match is over");
        m_missions.clear();
        _broadcast(_missionsMessages(m_missions).front());
        for (const auto& [peer, session] : players)
        {
            _send(*peer, *session, _leaderboard(session->boardIndex, {}));
        }
        logPrint("Server: the match is over\n");
        break;
    case 2:
    {
        // The next match: every player back in the spawn menu, the board and the scores from zero, a warm-up.
        m_phase = 0;
        m_phaseEnds = m_worldTick + tickAt(m_scenario.match.warmUp);
        for (SLeaderboardEntry& entry : m_board)
        {
            entry.kills = 0;
            entry.deaths = 0;
        }
        for (std::uint8_t team = 0; team < CGameGlobal::C_TEAM_COUNT; ++team)
        {
            m_world->addTeamScore(team, -m_world->teamScore(team));
        }
        m_world->setGlobalState(2);
        for (const auto& [peer, session] : players)
        {
            if (session->ended || session->closing)
            {
                continue;
            }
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
        a.timer = b.timer;
        return a == b;
    };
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

void CGameServer::_sendCreateActor(CServerPeerSocket& peer, SSession& session, std::uint32_t actorId)
{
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
    session.snapshots.erase(actorId);
    _send(peer, session, writer.getBytes());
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

void CGameServer::_tick(CServerPeerSocket& peer, SSession& session)
{
    const std::int32_t tick = session.tick;
    session.flown = -1;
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
    while (session.timelineAt < m_scenario.timeline.size() && m_scenario.timeline[session.timelineAt].tick <= tick &&
           !session.ended)
    {
        _play(peer, session, m_scenario.timeline[session.timelineAt++]);
    }
    if (session.ended)
    {
        return;
    }
    // The ship flies its input of its next tick when that has come; otherwise it coasts, and the client's
    // prediction is corrected once it is. After a gap it waits for a few inputs in a row.
    if (!session.flying)
    {
        std::int32_t waiting = 0;
        while (waiting < C_INPUT_BUFFER && session.inputs.count(session.shipTick + waiting) != 0)
        {
            ++waiting;
        }
        session.flying = waiting == C_INPUT_BUFFER;
    }
    const auto input = session.inputs.find(session.shipTick);
    session.flying = session.flying && input != session.inputs.end();
    if (session.controlled != C_NO_ACTOR && session.flying)
    {
        const SPlayerInputMessage& message = input->second;
        if (session.world->fly(session.controlled, static_cast<std::uint32_t>(session.shipTick), message.translation,
                               message.rotation, message.aimPoint))
        {
            session.flown = session.shipTick;
        }
        session.inputs.erase(session.inputs.begin(), std::next(input));
        ++session.shipTick;
    }
}

void CGameServer::_tickWorld(const std::vector<std::pair<CServerPeerSocket*, SSession*>>& players)
{
    for (const auto& [peer, session] : players)
    {
        if (!session->ended && !session->closing)
        {
            _tick(*peer, *session);
        }
    }
    for (SPilot& pilot : m_pilots)
    {
        if (pilot.actor.piloted && pilot.respawnIn < 0.0)
        {
            m_world->pilot(pilot.actor.id, static_cast<std::uint32_t>(m_worldTick), pilot.actor.position, pilot.target);
        }
    }
    m_world->step();
    const SFight fight = _takeFight();
    _runMatch(players);
    _updateMissions();
    const std::vector<std::vector<std::uint8_t>> properties = m_world->takePropertyChanges(m_scenario.propertyMessage);
    const auto clientChanges = m_world->takeClientChanges(m_scenario.propertyMessage);
    for (const auto& [peerPointer, sessionPointer] : players)
    {
        CServerPeerSocket& peer = *peerPointer;
        SSession& session = *sessionPointer;
        if (session.ended || session.closing)
        {
            continue;
        }
        _sendFight(peer, session, fight);
        _sendActorStates(peer, session);
        if (session.tick % 64 == 0)
        {
            _sendIndicatorPositions(peer, session);
        }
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
            if (actor == (session.controlled & 0xFFFFu))
            {
                continue;
            }
            for (const std::vector<std::uint8_t>& message : messages)
            {
                _send(peer, session, message);
            }
        }
        ++session.tick;
    }
    ++m_worldTick;
}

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
            _sendDeleteActor(peer, session, entry.actor.id);
        }
        break;
    case STimelineEntry::TKind::ActorUpdate:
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

void CGameServer::_sendActorStates(CServerPeerSocket& peer, SSession& session)
{
    for (const std::vector<std::uint8_t>& message :
         session.world->encodeActorStates(session.tick, m_exponents, session.snapshots))
    {
        _send(peer, session, message);
    }
}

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
    message.position = pose.position + m_scenario.correctionOffset;
    message.linearVelocity = pose.linearVelocity;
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

void CGameServer::_disconnect(CServerPeerSocket& peer, SSession& session)
{
    session.ended = true;
    _releaseShip(session);
    logPrint("Server: scenario disconnects %s at tick %d\n", peer.getPeerName().c_str(), session.tick);
    switch (m_scenario.faults.disconnectMode)
    {
    case TScenarioDisconnect::Silent:
        peer.mute();
        break;
    case TScenarioDisconnect::Reset:
        peer.disconnect();
        break;
    case TScenarioDisconnect::Message:
    {
        CGameMessageWriter writer;
        SServerMessage{m_scenario.faults.disconnectText}.write(writer);
        _send(peer, session, writer.getBytes());
        session.closing = true;
        session.closeWhenDelivered = true;
        session.closeAt = std::chrono::steady_clock::now() + C_CLOSE_DELAY;
        break;
    }
    }
}

void CGameServer::_end(CServerPeerSocket& peer, SSession& session)
{
    session.ended = true;
    _releaseShip(session);
    _sendSetState(peer, session, 4, C_NO_ACTOR);
    session.closing = true;
    session.closeWhenDelivered = true;
    session.closeAt = std::chrono::steady_clock::now() + C_CLOSE_DELAY;
}

void CGameServer::_sendIndicator(CServerPeerSocket& peer, SSession& session, std::uint32_t actorId)
{
    CMyEntity* actor = session.world->getActorManager()->getActor(actorId);
    CActorComponent* actorComp = actor != nullptr ? *actor->getComponent<CActorComponent>() : nullptr;
    if (actorComp == nullptr || actorId >= CGameActorManager::C_ACTOR_ID_LIMIT)
    {
        return;
    }
    SIndicatorMessage message;
    message.actorId = static_cast<std::uint16_t>(actorId);
    message.actorClassId = session.world->classOf(actor);
    message.indicatorType = static_cast<std::uint8_t>(actorComp->m_targetIndicator);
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

CGameServer::SFight CGameServer::_takeFight()
{
    CServerWorld& world = *m_world;
    SFight fight;
    fight.shots = world.takeShots();
    fight.hits = world.takeHits();
    std::vector<std::int32_t> changed;
    for (const SShotHit& hit : fight.hits)
    {
        if (!hit.damage.destroyed)
        {
            continue;
        }
        // The kill counts for the shooter's line and team, the death for the target's.
        const std::int32_t killer = hit.shooter >= 0 ? _boardIndexOf(static_cast<std::uint32_t>(hit.shooter)) : -1;
        const std::int32_t victim = _boardIndexOf(hit.target);
        if (killer >= 0 && killer != victim)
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
                            " destroyed " + _nameOf(hit.target)}
            .write(text);
        _broadcast(text.getBytes());
    }
    if (!changed.empty() && m_scenario.match.present)
    {
        _broadcast(_leaderboard(-1, changed));
    }
    for (const std::uint32_t id : world.takeDeaths())
    {
        CMyEntity* actor = world.getActorManager()->getActor(id);
        CActorComponent* actorComp = actor != nullptr ? *actor->getComponent<CActorComponent>() : nullptr;
        if (actorComp == nullptr)
        {
            continue;
        }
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
    fight.dead = world.takeDead();
    for (const std::uint32_t id : fight.dead)
    {
        world.destroyActor(id);
        for (SPilot& pilot : m_pilots)
        {
            if (pilot.actor.id == id)
            {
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
            pilot.respawnIn -= C_PHYSICS_STEP;
            if (pilot.respawnIn < 0.0 && world.getActorManager()->getActor(pilot.actor.id) == nullptr &&
                world.createActor(pilot.actor) != nullptr)
            {
                _broadcastCreateActor(pilot.actor.id);
            }
            else if (pilot.respawnIn < 0.0)
            {
                pilot.respawnIn = m_scenario.match.respawn;
            }
        }
    }
    return fight;
}

void CGameServer::_sendFight(CServerPeerSocket& peer, SSession& session, const SFight& fight)
{
    CServerWorld& world = *session.world;
    const std::vector<SComponentEventRecord>& shots = fight.shots;
    // A record takes 5 bytes and its hardpoints: a few dozen actors to a message keep it inside a packet.
    constexpr std::size_t C_SHOTS_PER_MESSAGE = 32;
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
        if (targetComp == nullptr)
        {
            continue;
        }
        const float damage = hit.damage.hull + hit.damage.shield;
        if (hit.shooter >= 0 && static_cast<std::uint32_t>(hit.shooter) == session.controlled)
        {
            // What the player's hit did to its target: the hit marker and its sound.
            CGameMessageWriter payload;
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
            payload.writeUInt16(hit.shooter >= 0 ? static_cast<std::uint16_t>(hit.shooter) : C_GAME_LIST_END);
            payload.writeUInt16(static_cast<std::uint16_t>(hit.weaponID));
            for (int axis = 0; axis < 3; ++axis)
            {
                const double extent = high[axis] - low[axis];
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

void CGameServer::_applyPropertyChanges(SSession& session, const SPropertyChangesMessage& message)
{
    if (session.world == nullptr || session.controlled == C_NO_ACTOR || message.count != 1 || message.records.size() < 2)
    {
        return;
    }
    const auto owner = static_cast<std::uint32_t>(message.records[0] | (message.records[1] << 8));
    if (owner != ((session.controlled & 0xFFFFu) << 4))
    {
        logPrint("Server: a client changed a property of owner %u, not of its ship\n", owner);
        return;
    }
    CMemoryStream stream(message.records.size() + 2);
    const std::uint16_t count = 1;
    stream.writeBytes(&count, sizeof(count));
    stream.writeBytes(message.records.data(), message.records.size());
    stream.setPosition(0);
    if (!session.world->applyClientChanges(stream))
    {
        logPrint("Server: a client's property change does not read\n");
    }
}
