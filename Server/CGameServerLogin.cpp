/*
 * Turns the bytes a connection delivers into session changes, replies or refusals. _handle reads
 * the 16-bit type first and picks the path: handshake tokens feed the session's TLS object, the
 * login decrypted by that object sets loggedIn, and all later messages go to _transcribe. The
 * session carries this state from one message to the next, so handshake, login and play have to
 * come in that order. Player inputs are just stored under their tick, while state requests and
 * game events are handed on at once. What arrives is also noted in the transcript.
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
using nlohmann::json;

namespace
{
    // Handshake tokens go in pieces that fit a transport message with the type and length.
    constexpr std::size_t C_TOKEN_PIECE = 900;
    // Inputs kept ahead of the ship's tick; a client that sends more ahead loses the newest.
    constexpr std::size_t C_MAX_INPUTS = 1024;

    // Records the size alone, so a handshake token or an encrypted login does not land in the
    // transcript as bytes.
    nlohmann::json bytesField(const std::vector<std::uint8_t>& bytes)
    {
        return nlohmann::json{{"length", bytes.size()}};
    }

    nlohmann::json vectorField(const SVec3DD& value)
    {
        return nlohmann::json::array({value.x, value.y, value.z});
    }
} // namespace

// A connection's messages: the TLS handshake, the login and the logged-in player's messages.

void CGameServer::_handle(CServerPeerSocket& peer, SSession& session, const std::vector<std::uint8_t>& bytes)
{
    CGameMessageReader reader(bytes);
    // Stands in the transcript entry of the catch block when reading the type itself fails.
    std::uint16_t type = 0xFFFF;
    try
    {
        type = reader.readUInt16();
        // Handshake and login are tested before loggedIn because they are what leads to it; the
        // other types need a logged-in session.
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
            // The body of a message that comes too early is not parsed; its type and size are
            // enough for the entry.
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
        // Before login the text carries the same prefix as the other login refusals; a logged-in
        // player gets it bare.
        _refuse(peer, session,
                session.loggedIn ? std::string("Protocol error") : std::string(C_REFUSAL_PREFIX) + "protocol error");
    }
}

// A handshake can take several messages. Each token advances the TLS object kept in the session,
// and what that object answers goes back cut into pieces.
void CGameServer::_handleHandshake(CServerPeerSocket& peer, SSession& session, CGameMessageReader& reader)
{
    SHandshakeMessage message;
    message.read(reader);
    m_transcript->write(peer.getPeerName(), 0, bytesField(message.token));
    // Made with the first token and then kept, since later tokens continue the same handshake. The
    // two constants limit it to TLS 1.2 and 1.3.
    if (session.tls == nullptr)
    {
        session.tls = std::make_unique<CTlsServer>(m_scenario.certificateFile, m_scenario.keyFile, TLS1_2_VERSION,
                                                   TLS1_3_VERSION);
    }
    // The scenario can ask for an answer without content: the type, then a length of 0. The token
    // does not reach the TLS object on this path, so the handshake makes no progress and a login
    // that follows finds no established session.
    if (m_scenario.emptyHandshakeReply)
    {
        CGameMessageWriter writer;
        writer.writeUInt16(static_cast<std::uint16_t>(TGameMessageType::Handshake));
        writer.writeUInt16(0);
        peer.sendMessage(writer.getBytes().data(), writer.getBytes().size());
        return;
    }
    std::vector<std::uint8_t> reply;
    // loggedIn is tested first, so a token that comes after the login is refused without being fed
    // into the TLS session in use.
    if (session.loggedIn || !session.tls->handshake(message.token, reply))
    {
        _refuse(peer, session, std::string(C_REFUSAL_PREFIX) + "TLS handshake failed");
        return;
    }
    // A reply of 2000 bytes goes out as pieces of 900, 900 and 200, the std::min ending the last
    // one at the reply's end. An empty reply sends nothing.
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

// Decrypts and parses the login, records which checks matched, then lets the first failing check
// choose the refusal. The entry is written before the decision, so a refused login shows up with
// the same detail as an accepted one.
void CGameServer::_handleLogin(CServerPeerSocket& peer, SSession& session, CGameMessageReader& reader)
{
    SLoginMessage message;
    message.read(reader);
    std::vector<std::uint8_t> plain;
    // The order of the tests matters: tls may still be null before the first handshake token, and
    // read may decrypt only once the handshake is finished. A second login on the same session is
    // refused here as well.
    if (session.loggedIn || session.tls == nullptr || !session.tls->isEstablished() ||
        !session.tls->read(message.encrypted, plain))
    {
        m_transcript->write(peer.getPeerName(), 10, bytesField(message.encrypted));
        _refuse(peer, session, std::string(C_REFUSAL_PREFIX) + "no TLS session");
        return;
    }
    SLoginPayload login;
    // The outer message holds one encrypted block; the fields come from the decrypted bytes
    // through a reader of their own. An exception raised while parsing them leaves this method and
    // ends in the catch of _handle.
    CGameMessageReader payload(plain);
    login.read(payload);
    // All four results are worked out before any refusal, so the entry shows each of them even
    // when an earlier one already failed.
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
    else if (login.userName.size() > C_MAX_PLAYER_NAME || login.playerName.size() > C_MAX_PLAYER_NAME)
    {
        // The size counts bytes, not characters, so a name with accented letters in UTF-8 reaches
        // the limit with fewer letters.
        _refuse(peer, session, std::string(C_REFUSAL_PREFIX) + "a name longer than " + std::to_string(C_MAX_PLAYER_NAME) +
                                   " bytes");
    }
    else if (!m_scenario.faults.refuseLogin.empty())
    {
        // Tested last, so this text reaches just those clients whose login passed every other
        // check.
        _refuse(peer, session, std::string(C_REFUSAL_PREFIX) + m_scenario.faults.refuseLogin);
    }
    else
    {
        session.loggedIn = true;
        // This name goes on the leaderboard and into the texts sent to the players; the user name
        // fills in when no player name was given.
        session.playerName = login.playerName.empty() ? login.userName : login.playerName;
        session.teamChoice = login.teamChoice;
        // A player in: the transport no longer lets a newcomer take its place.
        peer.admit();
        logPrint("Server: %s logged in as '%s' (auth id %d)\n", peer.getPeerName().c_str(), login.userName.c_str(),
                 login.authId);
        // The login does not join the match itself. It leaves a wish, and session.world stays
        // unset until _startGame fills it. Without a world in the scenario the player is logged in
        // and nothing more.
        session.worldWanted = m_scenario.hasWorld;
    }
}

// Most cases read their message, fill fields and break to the shared write at the end. SetState
// and GameEvent write their entry first and return, so the transcript shows a request ahead of
// whatever it sets off.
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
        // Read through the session's input state, because an input can come as a delta. So it is
        // read before the test below decides whether it is kept: a later delta may build on it.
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
            // The tick is the key. With shipTick at 100, an input for tick 99 is dropped, one for
            // 100 is kept, and a second one for 100 replaces the first. Once 1024 are stored, even
            // a replacement is dropped.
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
