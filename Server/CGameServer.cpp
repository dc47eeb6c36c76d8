/*
 * Drives the game server's life: start, then step and waitForNextStep in turn, then close and
 * stop. Each step makes the match's world once a login wants it, hands every peer's waiting
 * messages to its SSession, runs the world ticks that are due by the steady clock and drops the
 * sessions whose peer is gone. Sessions are kept by the transport's peer key and share one world.
 * Functions such as _end and _refuse only mark a session as closing; a later step disconnects its
 * peer. One player's errors go to _fail and a whole tick's to _tickFailed, so the match outlives
 * both.
 */
#include "Server/CGameServer.h"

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

#include <openssl/ssl.h>

#include <cstdarg>
#include <cstdio>
#include <thread>

using namespace Orvane::Engine;
using namespace GameServer;

// Splits the line into words first, then looks for options among them. A null command line counts
// as an empty one, and words that are no known option are skipped.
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
            // A quote only switches the mode and is not kept, so spaces inside quotes stay in the
            // word. Marking the word as begun lets an empty pair of quotes count as a word of its
            // own.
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
    // The last word is never looked at as an option, because every option needs at least one value
    // after it. "-auth" needs two: with "-auth 7" at the end of the line it is passed over and
    // hasAuth stays false.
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
            // Steps over the id and the token, so that neither is taken for an option; the loop's
            // own increment then goes to the next word.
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

CGameServer::CGameServer(const SGameServerOptions& options)
    : m_options(options), m_unknown(std::make_unique<SSession>())
{
    // This session stands for many connections and gets no peer here, which is why _flushPlayerLog
    // checks the peer before it asks for a name.
    m_unknown->playerName = "connections not logged in";
}

CGameServer::~CGameServer()
{
    stop();
}

// Checks what can fail cheaply before it opens the port; the transport's threads start last, once
// limits, managers and loss policy are in place.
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
    // The host's port and certificate replace the scenario's right after loading, so that
    // everything below reads only m_scenario.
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
        // Kept for getFailedReady, so that the host can report the byte the scenario asks for; the
        // other failures leave it at 2.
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
            // The login check compares tags, not text: an empty password becomes the tag 0, any
            // other its name hash.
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
    m_transport->setLimits(m_scenario.maxPeers, m_scenario.maxPeersPerAddress);
    if (!m_transport->open(m_scenario.address, m_scenario.port, error))
    {
        return false;
    }
    if (m_scenario.hasWorld && CPhysicsManager::getInstance() == nullptr)
    {
        // Made only when the process has no such manager yet. One that the host already has is
        // used as it is and is not owned, so stop does not destroy it.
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

// Takes things down against the order of their dependence: the transport stops first so that no
// traffic arrives meanwhile, sessions go while the peers they point to still exist, and the world
// goes before the physics manager and file locations its bodies load from. Calling it again, as
// the destructor does, finds only empty pointers and does nothing.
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
            // One failed attempt is enough for a step. The sessions that wanted the world still
            // reach _startGame below, which deals with a missing world.
            break;
        }
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= m_unknown->nextLogFlush)
    {
        // m_unknown is not in m_sessions, so the loop over the peers would never write its
        // summary.
        _flushPlayerLog(*m_unknown, false);
    }
    std::vector<std::pair<CServerPeerSocket*, SSession*>> players;
    // Without the transport's lock: a long tick must not stop the thread that acknowledges and resends.
    for (const auto& [key, peerPointer] : m_transport->peers())
    {
        CServerPeerSocket& peer = *peerPointer;
        std::unique_ptr<SSession>& session = m_sessions[key];
        if (session != nullptr && session->peer != &peer)
        {
            // The address came back on a new connection after its old one was dropped by the transport.
            SSession& old = *session;
            // The old session must still exist while its ship is released, so it is reset only
            // afterwards. The new peer is passed along because the old session's own pointer
            // belongs to the dropped connection.
            old.ended = true;
            _guarded(peer, old, [&] { _releaseShip(old); });
            session.reset();
        }
        if (session == nullptr)
        {
            session = std::make_unique<SSession>();
            session->peer = &peer;
        }
        if (session->worldWanted)
        {
            // Cleared before the call, so that a start that throws is not tried again in every
            // step.
            session->worldWanted = false;
            _guarded(peer, *session, [&] { _startGame(peer, *session); });
        }
        std::vector<std::uint8_t> bytes;
        // A login sets worldWanted, which ends this loop: the messages behind it stay queued until
        // the next step has made the world and started the game. A refusal or a failure sets
        // closing, after which nothing more is read.
        while (!session->closing && !session->worldWanted && !peer.isMuted() && peer.takeMessage(bytes))
        {
            _guarded(peer, *session, [&] { _handle(peer, *session, bytes); });
        }
        if (now >= session->nextLogFlush)
        {
            _flushPlayerLog(*session, false);
        }
        if (session->world != nullptr && !session->ended && !session->closing)
        {
            // The session pointers stay good through the ticks below, because sessions are erased
            // only after them.
            players.emplace_back(&peer, session.get());
        }
        // closeAt is the latest moment; with closeWhenDelivered the peer goes as soon as
        // everything sent to it is acknowledged. The session itself stays until removeClosedPeers
        // reports the peer.
        if (session->closing && peer.getState() < TSocketState::Closed &&
            (now >= session->closeAt || (session->closeWhenDelivered && peer.isDelivered())))
        {
            peer.disconnect();
        }
    }
    if (m_worldRunning)
    {
        const double elapsed = std::chrono::duration<double>(now - m_worldStart).count();
        // Tick n is due n/64 s after the start, so tick 0 is due at once. After 2 s due is 128; if
        // no tick has run yet, 129 are owed, of which this step runs 64 and leaves the rest to the
        // following steps.
        const auto due = static_cast<std::int64_t>(std::floor(elapsed * C_TICKS_PER_SECOND));
        for (std::int32_t run = 0; run < C_MAX_CATCH_UP && m_worldTick <= due; ++run)
        {
            _tickGuarded(players);
            // Players whose game ended in the tick take no more.
            std::erase_if(players, [](const auto& player) { return player.second->ended || player.second->closing; });
        }
    }
    m_transport->removeClosedPeers(
        [this](std::uint64_t key, CServerPeerSocket& peer)
        {
            auto found = m_sessions.find(key);
            // The key alone is not enough: an address that came back has a new session under the
            // same key, and that one must survive the removal of the old peer.
            if (found != m_sessions.end() && found->second->peer == &peer)
            {
                // Its peer is gone: the others see its ship go.
                SSession& session = *found->second;
                if (session.loggedIn)
                {
                    logPrint("Server: %s ('%s') leaves\n", peer.getPeerName().c_str(), session.playerName.c_str());
                }
                // Forced, since the counts of held lines go with the session and could not be
                // written later.
                _flushPlayerLog(session, true);
                session.ended = true;
                _guarded(peer, session, [&] { _releaseShip(session); });
                m_sessions.erase(found);
            }
        });
    // The match goes with its last player.
    const bool anyPlayer = std::any_of(m_sessions.begin(), m_sessions.end(),
                                       [](const auto& entry) { return entry.second->world != nullptr; });
    // A world that was made but has not started ticking is kept, although no session holds it yet.
    // The physics manager and file locations stay for the next match.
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

// Finds the earliest moment at which step has something to do and sleeps until then, unless the
// transport sees activity first.
void CGameServer::waitForNextStep()
{
    const auto now = std::chrono::steady_clock::now();
    if (m_transport == nullptr)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return;
    }
    // What a transport thread's timer changes without a datagram (a peer timed out) is seen within this.
    auto until = now + std::chrono::milliseconds(20);
    // nextLogFlush is the far end of the clock when no lines are held back, so it shortens the
    // wait only when a summary is pending.
    until = std::min(until, m_unknown->nextLogFlush);
    for (const auto& [key, session] : m_sessions)
    {
        if (session->worldWanted)
        {
            // The last step handled a login and left its world to be made, so the next step must
            // follow without a wait.
            return;
        }
        until = std::min(until, session->nextLogFlush);
        // Whether everything sent has been acknowledged is looked at every millisecond.
        if (session->closing)
        {
            until = std::min(until, now + std::chrono::milliseconds(1));
        }
    }
    if (m_worldRunning)
    {
        const auto tick = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(static_cast<double>(m_worldTick) / C_TICKS_PER_SECOND));
        // The same clock as in step: with m_worldTick 96 the wait ends 1.5 s after the start. When
        // the server is behind, this lies in the past and there is no wait at all.
        until = std::min(until, m_worldStart + tick);
    }
    if (until > now)
    {
        m_transport->waitForActivity(until);
    }
}

void CGameServer::wake()
{
    if (m_transport != nullptr)
    {
        m_transport->wakeWaiter();
    }
}

// Works in three passes: it ends every running game, steps until the closing peers are gone or
// C_END_WAIT is over, then disconnects whoever is left.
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
        // step is what disconnects a client once its end is delivered. The one-second closeAt set
        // by _end lies beyond the 60 ms waited here, so for those clients only the acknowledgement
        // counts.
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
            // Only sessions that waited for delivery count as unacknowledged. A refused client,
            // which merely sits out its delay, is disconnected without changing the result.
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
    if (session.failed)
    {
        return;
    }
    if (bytes.size() > C_MAX_GAME_MESSAGE)
    {
        // Every list the server sends goes in parts; a message this large is the server's own fault.
        const unsigned type = bytes.size() >= 2 ? static_cast<unsigned>(bytes[0] | (bytes[1] << 8)) : 0u;
        // The type is the message's first two bytes, low byte first: 0x2C 0x01 reads as 300. The
        // message is dropped, but the player stays connected.
        _logPlayer(session, "oversized", "Server: a message of type %u (%zu bytes) to %s does not fit a packet; not sent\n",
                   type, bytes.size(), peer.getPeerName().c_str());
        return;
    }
    try
    {
        peer.sendMessage(bytes.data(), bytes.size());
    }
    catch (const CException& exception)
    {
        _fail(peer, session, std::string("cannot send: ") + exception.getMessage().getBuffer());
        return;
    }
    // Reached only after a successful send, so the transcript holds no message that was dropped or
    // failed. The tick is -1 for a session without a world.
    m_transcript->writeSent(peer.getPeerName(), session.world != nullptr ? session.tick : -1, bytes);
}

void CGameServer::_send(CServerPeerSocket& peer, SSession& session, const std::vector<std::vector<std::uint8_t>>& messages)
{
    for (const std::vector<std::uint8_t>& message : messages)
    {
        _send(peer, session, message);
    }
}

void CGameServer::_fail(CServerPeerSocket& peer, SSession& session, const std::string& reason)
{
    if (session.failed)
    {
        return;
    }
    // Set before the ship is released: whatever the release sends to this player returns at once
    // in _send, and a second failure returns at the top of this function.
    session.failed = true;
    logPrint("Server: %s ('%s') is closed, the match plays on: %s\n", peer.getPeerName().c_str(),
             session.playerName.c_str(), reason.c_str());
    session.ended = true;
    session.closing = true;
    // Due immediately, without waiting for delivery. The peer is not disconnected here, because
    // the caller may still be using it; step does that.
    session.closeAt = std::chrono::steady_clock::now();
    try
    {
        // An exception here is logged and goes no further, since this function is itself where a
        // player's errors end up.
        _releaseShip(session);
    }
    catch (const CException& exception)
    {
        logPrint("Server: %s's ship could not be released: %s\n", peer.getPeerName().c_str(),
                 exception.getMessage().getBuffer());
    }
    catch (const std::exception& exception)
    {
        logPrint("Server: %s's ship could not be released: %s\n", peer.getPeerName().c_str(), exception.what());
    }
}

void CGameServer::_tickGuarded(const std::vector<std::pair<CServerPeerSocket*, SSession*>>& players)
{
    try
    {
        _tickWorld(players);
    }
    catch (const CException& exception)
    {
        _tickFailed(exception.getMessage().getBuffer());
    }
    catch (const std::exception& exception)
    {
        _tickFailed(exception.what());
    }
}

void CGameServer::_tickFailed(const std::string& reason)
{
    // The tick is skipped; a fault that repeats every tick says so once a second.
    const auto now = std::chrono::steady_clock::now();
    ++m_tickFailures;
    if (now >= m_tickFailureLogAt)
    {
        logPrint("Server: tick %d failed (%ld in the last second): %s\n", m_worldTick, m_tickFailures, reason.c_str());
        m_tickFailures = 0;
        m_tickFailureLogAt = now + std::chrono::seconds(1);
    }
    // Moves past the failed tick, so that the catch-up loop in step goes on instead of repeating
    // it.
    ++m_worldTick;
}

// Counts lines per kind within a window of one second. Of ten lines of a kind in one window, three
// are written and seven are held, and _flushPlayerLog later reports the seven in one line.
void CGameServer::_logPlayer(SSession& session, const char* kind, const char* format, ...)
{
    const auto now = std::chrono::steady_clock::now();
    SSession::SLogRate& rate = session.logRates[kind];
    if (now - rate.since >= std::chrono::seconds(1))
    {
        // Must come before the window is renewed: the flush looks at the old start to see that the
        // second has passed, and so the summary stands before the new line.
        _flushPlayerLog(session, false);
        rate.since = now;
        rate.written = 0;
    }
    if (rate.written >= C_PLAYER_LINES_PER_SECOND)
    {
        ++rate.held;
        // Brings the flush forward to the end of this window, which also makes waitForNextStep
        // wake for it.
        session.nextLogFlush = std::min(session.nextLogFlush, rate.since + std::chrono::seconds(1));
        return;
    }
    ++rate.written;
    char line[512];
    va_list arguments;
    va_start(arguments, format);
    // Longer text is cut to fit the buffer. The finished line is then printed through "%s", so
    // that a percent sign in a player's name or text is not read as a format.
    std::vsnprintf(line, sizeof(line), format, arguments);
    va_end(arguments);
    logPrint("%s", line);
}

void CGameServer::_flushPlayerLog(SSession& session, bool force)
{
    const auto now = std::chrono::steady_clock::now();
    // Worked out afresh: it stays at the far end unless some kind still holds lines, and then
    // becomes the earliest end of their windows.
    session.nextLogFlush = std::chrono::steady_clock::time_point::max();
    for (auto& [kind, rate] : session.logRates)
    {
        if (rate.held == 0)
        {
            continue;
        }
        if (force || now - rate.since >= std::chrono::seconds(1))
        {
            logPrint("Server: %s ('%s'): %ld more lines of '%s' held back\n",
                     session.peer != nullptr ? session.peer->getPeerName().c_str() : "?", session.playerName.c_str(),
                     rate.held, kind.c_str());
            rate.held = 0;
        }
        else
        {
            session.nextLogFlush = std::min(session.nextLogFlush, rate.since + std::chrono::seconds(1));
        }
    }
}

// Sends the reason and leaves the connection open for C_CLOSE_DELAY, so that the text can arrive.
// closeWhenDelivered is not set here, so an early acknowledgement does not shorten the delay.
void CGameServer::_refuse(CServerPeerSocket& peer, SSession& session, const std::string& text)
{
    // Connections refused before a login share one count, so that a flood of them cannot flood the log.
    _logPlayer(session.loggedIn ? session : *m_unknown, "refusal", "Server: %s: %s\n", peer.getPeerName().c_str(),
               text.c_str());
    CGameMessageWriter writer;
    SServerMessage{text}.write(writer);
    _send(peer, session, writer.getBytes());
    session.closing = true;
    session.closeAt = std::chrono::steady_clock::now() + C_CLOSE_DELAY;
}

// Carries out the scenario's disconnect fault. The game ends and the ship goes in every mode; the
// modes differ in what the client gets to notice.
void CGameServer::_disconnect(CServerPeerSocket& peer, SSession& session)
{
    session.ended = true;
    _releaseShip(session);
    logPrint("Server: scenario disconnects %s at tick %d\n", peer.getPeerName().c_str(), session.tick);
    switch (m_scenario.faults.disconnectMode)
    {
    case TScenarioDisconnect::Silent:
        // The session is not marked as closing, so step never disconnects it; it lasts until the
        // transport itself gives the peer up. Meanwhile step takes no messages from a muted peer.
        peer.mute();
        break;
    case TScenarioDisconnect::Reset:
        // Dropped at once and without a reason; removeClosedPeers erases the session afterwards.
        peer.disconnect();
        break;
    case TScenarioDisconnect::Message:
    {
        CGameMessageWriter writer;
        SServerMessage{m_scenario.faults.disconnectText}.write(writer);
        _send(peer, session, writer.getBytes());
        session.closing = true;
        // The connection closes once the text is acknowledged, or after C_CLOSE_DELAY if it never
        // is.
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
    // The ship has already been released, so the state names no actor.
    _sendSetState(peer, session, 4, C_NO_ACTOR);
    session.closing = true;
    // Lets close tell a client that received its end from one that did not.
    session.closeWhenDelivered = true;
    session.closeAt = std::chrono::steady_clock::now() + C_CLOSE_DELAY;
}
