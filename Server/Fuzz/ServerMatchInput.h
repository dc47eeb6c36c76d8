#pragma once

#include "Server/CGameServerParts.h"
#include "Server/CServerWorld.h"

#include "Common/Protocol/GameMessages.h"
#include "IKernel/TestSupport/CFuzzInputReader.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/CResourceLocationManager.h"
#include "IKernel/Types/CNameTag.h"
#include "INetwork/CNetwork.h"
#include "INetwork/Data/CNetworkSnapshot.h"
#include "IPhysics/Mesh/CPhysicsManager.h"

#include "OrvaneTestPaths.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The game server as its step runs it, without sockets: the shipped local scenario and its world from the game
// data, a bystander and a hostile player logged in, whose messages go through the server's own handling and ticks.
struct SServerMatchFuzzAccess
{
    using SSession = CGameServer::SSession;

    // What start does but the certificate and the port: the peers' datagrams go nowhere.
    static void prepare(CGameServer& server)
    {
        server.m_scenario = SServerScenario::load(ORVANE_SOURCE_DIR "/Server/Scenarios/Local.xml",
                                                  ORVANE_SOURCE_DIR "/Server/Scenarios");
        server.m_transcript = std::make_unique<CServerTranscript>(std::string());
        server.m_network = std::make_unique<Orvane::Engine::CNetwork>();
        server.m_transport = std::make_unique<CServerTransport>(server.m_network.get());
        if (Orvane::Engine::CPhysicsManager::getInstance() == nullptr)
        {
            server.m_physicsManager = std::make_unique<Orvane::Engine::CPhysicsManager>();
        }
        if (Orvane::Engine::CResourceLocationManager::getInstance() == nullptr)
        {
            server.m_locations = std::make_unique<Orvane::Engine::CResourceLocationManager>();
        }
    }

    static Orvane::Engine::CNetwork* network(CGameServer& server) { return server.m_network.get(); }
    static CServerTransport* transport(CGameServer& server) { return server.m_transport.get(); }

    // A new match: its world made afresh, as at the first login after the last player left.
    static bool newMatch(CGameServer& server)
    {
        server.m_world.reset();
        server.m_worldRunning = false;
        return server._makeWorld();
    }

    // A logged-in player with the key, welcomed to the match as step welcomes one.
    static SSession& join(CGameServer& server, std::uint64_t key, CServerPeerSocket& peer, const char* name,
                          std::uint32_t teamChoice)
    {
        auto session = std::make_unique<SSession>();
        session->peer = &peer;
        session->loggedIn = true;
        session->playerName = name;
        session->teamChoice = teamChoice;
        peer.admit();
        SSession& joined = *session;
        server.m_sessions[key] = std::move(session);
        server._guarded(peer, joined, [&] { server._startGame(peer, joined); });
        return joined;
    }

    // One message as step hands it on; a closing session takes no more.
    static void handle(CGameServer& server, SSession& session, const std::vector<std::uint8_t>& bytes)
    {
        if (!session.closing)
        {
            server._guarded(*session.peer, session, [&] { server._handle(*session.peer, session, bytes); });
        }
    }

    // World ticks as step runs them for the players still playing.
    static void tick(CGameServer& server, int count)
    {
        for (int i = 0; i < count && server.m_worldRunning; ++i)
        {
            std::vector<std::pair<CServerPeerSocket*, SSession*>> players;
            for (auto& [key, session] : server.m_sessions)
            {
                if (session->world != nullptr && !session->ended && !session->closing)
                {
                    players.emplace_back(session->peer, session.get());
                }
            }
            server._tickGuarded(players);
        }
    }

    // Every player leaves as its peer's removal makes it leave.
    static void leaveAll(CGameServer& server)
    {
        for (auto& entry : server.m_sessions)
        {
            SSession& session = *entry.second;
            server._flushPlayerLog(session, true);
            session.ended = true;
            server._guarded(*session.peer, session, [&] { server._releaseShip(session); });
        }
        server.m_sessions.clear();
    }

    static std::uint32_t controlled(const SSession& session) { return session.controlled; }
    static bool failed(const SSession& session) { return session.failed; }
    static bool closing(const SSession& session) { return session.closing; }
};

namespace Orvane::Engine::Fuzzing
{
    // The fuzzer's input as the values this target draws.
    class CServerInputReader : public CFuzzInputReader<double>
    {
    public:
        using CFuzzInputReader::CFuzzInputReader;

        SVec3DD vector()
        {
            const double x = number();
            const double y = number();
            return SVec3DD(x, y, number());
        }
    };

    // The game server with the shipped local scenario, kept for a whole run; each input gets a new match.
    struct SServerMatchWorld
    {
        SServerMatchWorld() : server(SGameServerOptions{}) { SServerMatchFuzzAccess::prepare(server); }
        ~SServerMatchWorld() { SServerMatchFuzzAccess::leaveAll(server); }
        SServerMatchWorld(const SServerMatchWorld&) = delete;
        SServerMatchWorld& operator=(const SServerMatchWorld&) = delete;

        CGameServer server;
    };

    // Event names the server's commands react to, and one it does not know.
    inline constexpr const char* C_SERVER_EVENTS[] = {"Death", "SetSpawnShipType", "CycleTeam", "FireChaff"};
    // Properties of a ship a client may change, and others.
    inline constexpr const char* C_SERVER_PROPERTIES[] = {"m_powerState", "m_warpMode",  "m_frontLightState",
                                                          "m_boostMode",  "m_teamID",    "m_hitPoints",
                                                          "m_skinHashName", "m_targetWarpSpeed"};

    // Runs bytes as what a logged-in player sends in a match beside another player: whole messages (a length, then
    // the message, its type first), or the client's own messages written from drawn values (state requests, the
    // three commands, property changes of its ship or another owner, inputs for ticks around its ship's, chat and
    // statistics), with world ticks between them. The player being closed is the server's answer; a crash, an
    // exception out of the server, a sanitizer report or the other player closed is a finding.
    inline void runServerMatchInput(SServerMatchWorld& world, const std::uint8_t* data, std::size_t size)
    {
        using Access = SServerMatchFuzzAccess;
        CGameServer& server = world.server;
        if (!Access::newMatch(server))
        {
            std::abort();
        }
        CServerInputReader in(data, size);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(4001);
        CServerPeerSocket bystanderPeer(Access::network(server), Access::transport(server), address, 1000);
        address.sin_port = htons(4002);
        CServerPeerSocket hostilePeer(Access::network(server), Access::transport(server), address, 1000);
        Access::SSession& bystander = Access::join(server, 1, bystanderPeer, "Bystander", 255);
        Access::SSession& hostile = Access::join(server, 2, hostilePeer, "Hostile", in.take<std::uint8_t>());
        {
            // Both have their ships, as players in a fight do.
            CGameMessageWriter spawn;
            SStateRequestMessage{1}.write(spawn);
            Access::handle(server, bystander, spawn.getBytes());
            Access::handle(server, hostile, spawn.getBytes());
            Access::tick(server, 2);
        }
        CNetworkSnapshot snapshot;
        std::int32_t inputTick = 0;
        for (int step = 0; step < 300 && !in.empty(); ++step)
        {
            CGameMessageWriter writer;
            switch (in.below(9))
            {
            case 0:
            {
                const std::vector<std::uint8_t> bytes = in.bytes(in.take<std::uint16_t>() % 1100u);
                Access::handle(server, hostile, bytes);
                continue;
            }
            case 1:
                SStateRequestMessage{in.take<std::uint8_t>(), in.take<std::int32_t>()}.write(writer);
                break;
            case 2:
            {
                SClientGameEventMessage message;
                const std::uint8_t actorKind = in.take<std::uint8_t>();
                message.actorId = actorKind < 128   ? static_cast<std::int32_t>(actorKind % 12) - 1
                                  : actorKind < 192 ? static_cast<std::int32_t>(Access::controlled(hostile))
                                                    : in.take<std::int32_t>();
                const std::uint8_t eventKind = in.take<std::uint8_t>();
                message.eventTag = eventKind < 240 ? CNameTag(C_SERVER_EVENTS[eventKind % std::size(C_SERVER_EVENTS)]).getID()
                                                   : in.take<std::uint32_t>();
                message.payload = in.bytes(in.below(16));
                message.write(writer);
                break;
            }
            case 3:
            {
                // One property record: the ship's owner, the other player's ship's, or any.
                const std::uint8_t ownerKind = in.take<std::uint8_t>();
                const std::uint16_t owner =
                    ownerKind < 160   ? static_cast<std::uint16_t>((Access::controlled(hostile) & 0xFFFFu) << 4)
                    : ownerKind < 200 ? static_cast<std::uint16_t>((Access::controlled(bystander) & 0xFFFFu) << 4)
                                      : in.take<std::uint16_t>();
                const std::uint8_t nameKind = in.take<std::uint8_t>();
                const std::uint32_t hash =
                    nameKind < 240 ? CNameTag(C_SERVER_PROPERTIES[nameKind % std::size(C_SERVER_PROPERTIES)]).getID()
                                   : in.take<std::uint32_t>();
                SPropertyChangesMessage message;
                message.count = in.take<std::uint8_t>() < 224 ? 1 : in.take<std::uint16_t>();
                message.records.push_back(static_cast<std::uint8_t>(owner));
                message.records.push_back(static_cast<std::uint8_t>(owner >> 8));
                for (int shift = 0; shift < 32; shift += 8)
                {
                    message.records.push_back(static_cast<std::uint8_t>(hash >> shift));
                }
                const std::vector<std::uint8_t> value = in.bytes(in.below(10));
                message.records.insert(message.records.end(), value.begin(), value.end());
                message.write(writer);
                break;
            }
            case 4:
            {
                // An input for a tick near the ship's next one, or any.
                SPlayerInputMessage message;
                const std::uint8_t tickKind = in.take<std::uint8_t>();
                inputTick = tickKind < 200 ? static_cast<std::int32_t>(static_cast<std::uint32_t>(inputTick) + tickKind % 8u - 2u)
                                            : in.take<std::int32_t>();
                message.tick = inputTick;
                message.translation = in.vector();
                message.rotation = in.vector();
                message.aimPoint = in.vector();
                message.inputFlags = in.take<std::uint8_t>();
                message.predictionLead = in.take<std::uint8_t>();
                try
                {
                    message.write(writer, snapshot);
                }
                catch (const CException&)
                {
                    // Values the client's own encoder refuses: what reaches the server is a raw message's work.
                    continue;
                }
                break;
            }
            case 5:
            {
                SChatTextMessage message;
                const std::vector<std::uint8_t> text = in.bytes(in.take<std::uint8_t>() * 4u);
                message.text.assign(text.begin(), text.end());
                try
                {
                    message.write(writer);
                }
                catch (const CException&)
                {
                    // Longer than the client's writer takes: a raw message's work.
                    continue;
                }
                break;
            }
            case 6:
            {
                SStatisticsMessage message;
                message.runningSeconds = in.number();
                message.averageFps = in.take<std::int32_t>();
                message.write(writer);
                break;
            }
            default:
                Access::tick(server, 1 + static_cast<int>(in.below(16)));
                continue;
            }
            Access::handle(server, hostile, writer.getBytes());
        }
        Access::tick(server, 4);
        // Whatever the player sent, the other one plays on.
        if (Access::failed(bystander) || Access::closing(bystander))
        {
            std::abort();
        }
        Access::leaveAll(server);
    }
} // namespace Orvane::Engine::Fuzzing
