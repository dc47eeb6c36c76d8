#include "Server/CGameServer.h"

#include "Common/Protocol/GameMessages.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "INetwork/CNetwork.h"
#include "INetwork/Data/CNetworkSnapshot.h"
#include "INetwork/Server/CTlsServer.h"

#include <openssl/ssl.h>

#include <algorithm>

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
} // namespace

struct CGameServer::SSession
{
    std::unique_ptr<CTlsServer> tls;
    bool loggedIn = false;
    bool closing = false;
    std::chrono::steady_clock::time_point closeAt;
    CNetworkSnapshot input;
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
    // The certificate is read once here so that a missing or mismatched one stops the start.
    if (!CTlsServer(m_scenario.certificateFile, m_scenario.keyFile, TLS1_2_VERSION, TLS1_3_VERSION).isReady())
    {
        error = "cannot load the certificate '" + m_scenario.certificateFile + "' with its key";
        return false;
    }
    m_network = std::make_unique<CNetwork>();
    m_transport = std::make_unique<CServerTransport>(m_network.get());
    if (!m_transport->open(m_scenario.port, error))
    {
        return false;
    }
    m_transport->start();
    logPrint("Server: scenario '%s' on 127.0.0.1:%u\n", m_scenario.name.c_str(), static_cast<unsigned>(m_scenario.port));
    return true;
}

void CGameServer::stop()
{
    if (m_transport != nullptr)
    {
        m_transport->stop();
    }
    m_sessions.clear();
    m_transport.reset();
    m_network.reset();
}

void CGameServer::step()
{
    if (m_transport == nullptr)
    {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    m_transport->forEachPeer([&](std::uint64_t key, CServerPeerSocket& peer) {
        std::unique_ptr<SSession>& session = m_sessions[key];
        if (session == nullptr)
        {
            session = std::make_unique<SSession>();
        }
        std::vector<std::uint8_t> bytes;
        while (!session->closing && peer.receiveMessage(bytes))
        {
            _handle(peer, *session, bytes);
        }
        if (session->closing && now >= session->closeAt && peer.getState() < TSocketState::Closed)
        {
            peer.disconnect();
        }
    });
    m_transport->removeClosedPeers([this](std::uint64_t key) { m_sessions.erase(key); });
}

void CGameServer::_refuse(CServerPeerSocket& peer, SSession& session, const std::string& text)
{
    logPrint("Server: %s: %s\n", peer.getPeerName().c_str(), text.c_str());
    CGameMessageWriter writer;
    SServerMessage{text}.write(writer);
    peer.sendMessage(writer.getBytes().data(), writer.getBytes().size());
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
    else
    {
        session.loggedIn = true;
        logPrint("Server: %s logged in as '%s' (auth id %d)\n", peer.getPeerName().c_str(), login.userName.c_str(),
                 login.authId);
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
        fields = {{"request", message.request}};
        break;
    }
    case TGameMessageType::PropertyChanges:
    {
        SPropertyChangesMessage message;
        message.read(reader);
        fields = {{"count", message.count}, {"length", message.records.size()}};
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
        break;
    }
    case TGameMessageType::GameEvent:
    {
        SClientGameEventMessage message;
        message.read(reader);
        fields = {{"actorId", message.actorId}, {"eventTag", message.eventTag}, {"payloadLength", message.payload.size()}};
        break;
    }
    default:
        // Not a message clients send.
        ORVANE_RAISE(CInvalidDataException, "Unexpected message type from a client\n");
    }
    m_transcript->write(peer.getPeerName(), type, fields);
}
