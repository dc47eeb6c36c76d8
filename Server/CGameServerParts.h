#pragma once

// What the game server's source files share: a client's session, a tick's fight and a few helpers.

#include "Server/CGameServer.h"

#include "Common/Game/CAuthorityWeaponManager.h"
#include "Common/Protocol/GameMessages.h"
#include "IKernel/Maths/3D/SMatrix44D.h"
#include "INetwork/Data/CNetworkSnapshot.h"
#include "INetwork/Server/CTlsServer.h"
#include "IKernel/Debugging/CException.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <exception>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace GameServer
{
    constexpr std::uint32_t C_NO_ACTOR = 0xFFFFFFFFu;

    inline std::int32_t tickAt(double seconds)
    {
        return static_cast<std::int32_t>(std::llround(seconds * 64.0));
    }

    inline SGameMatrix matrixOf(const Orvane::Engine::SQuaternionF& orientation)
    {
        const Orvane::Engine::SMatrix44F matrix = orientation.toMatrix();
        SGameMatrix result{};
        std::copy(std::begin(matrix.m), std::end(matrix.m), result.begin());
        return result;
    }
} // namespace GameServer

struct CGameServer::SSession
{
    // Lives until the session goes (both go in removeClosedPeers).
    CServerPeerSocket* peer = nullptr;
    std::unique_ptr<Orvane::Engine::CTlsServer> tls;
    bool loggedIn = false;
    bool closing = false;
    // Closed as soon as everything sent is acknowledged (or at closeAt).
    bool closeWhenDelivered = false;
    std::chrono::steady_clock::time_point closeAt;
    Orvane::Engine::CNetworkSnapshot input;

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
    std::uint32_t controlled = GameServer::C_NO_ACTOR;
    // The controlled ship's next input tick, counted from its creation as the client counts it.
    std::int32_t shipTick = 0;
    // The ship flies its inputs tick by tick; cleared when one was missing, until the buffer is full again.
    bool flying = false;
    std::map<std::int32_t, SPlayerInputMessage> inputs;
    // Per actor, the references of the client's decoder, kept in step with it.
    std::map<std::uint32_t, Orvane::Engine::CNetworkSnapshot> snapshots;
    // The name the player logged in with: its ship's indicator label.
    std::string playerName;
    // The team and the class of the player's next ship; an empty class is the scenario's.
    std::uint8_t team = 0;
    // The team the login asked for (255: none).
    std::uint32_t teamChoice = 255;
    std::string spawnClass;
    // The world tick of the player's last ship, and a spawn request that waits for the interval to pass.
    std::int32_t lastSpawn = -CGameServer::C_SPAWN_INTERVAL;
    bool spawnWanted = false;
    // Per kind of line about this player: the second counted from since, the lines written in it and held back.
    struct SLogRate
    {
        std::chrono::steady_clock::time_point since;
        int written = 0;
        long held = 0;
    };
    std::map<std::string, SLogRate> logRates;
    // When the next summary of held-back lines is due.
    std::chrono::steady_clock::time_point nextLogFlush = std::chrono::steady_clock::time_point::max();
    // Closed for a fault of its own: nothing more is sent to it.
    bool failed = false;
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

template <typename F> void CGameServer::_guarded(CServerPeerSocket& peer, SSession& session, F&& part)
{
    try
    {
        part();
    }
    catch (const Orvane::Engine::CException& exception)
    {
        _fail(peer, session, exception.getMessage().getBuffer());
    }
    catch (const std::exception& exception)
    {
        _fail(peer, session, exception.what());
    }
}
