#pragma once

#include "Server/CServerScenario.h"
#include "Server/CServerTranscript.h"
#include "Server/CServerTransport.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Orvane::Engine
{
    class CNetwork;
    class CNetworkSnapshot;
    class CTlsServer;
}

class CGameMessageReader;

// The options the server takes from its command line; other words are left to the client.
struct SGameServerOptions
{
    // A scenario name (a file in the scenario folder) or the path of a scenario file.
    std::string scenario = "Local";
    // The JSON-lines transcript of client messages; empty: none.
    std::string transcript;
    // Where scenario names are looked up.
    std::string scenarioFolder;

    // "-scenario <name>" and "-transcript <path>"; words may be quoted with double quotes.
    static SGameServerOptions parse(const char* commandLine);
};

// The stand-in game server: the transport, a TLS session per connection whose tokens travel in
// handshake messages, and the login check against the scenario. Every client message goes to the
// transcript; the token and the password tag never do.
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
    // Handles every waiting client message and closes what is due.
    void step();
    void stop();

    const SServerScenario& getScenario() const { return m_scenario; }

private:
    struct SSession;

    void _handle(CServerPeerSocket& peer, SSession& session, const std::vector<std::uint8_t>& bytes);
    void _handleHandshake(CServerPeerSocket& peer, SSession& session, CGameMessageReader& reader);
    void _handleLogin(CServerPeerSocket& peer, SSession& session, CGameMessageReader& reader);
    void _transcribe(CServerPeerSocket& peer, SSession& session, std::uint16_t type, CGameMessageReader& reader);
    void _refuse(CServerPeerSocket& peer, SSession& session, const std::string& text);

    SGameServerOptions m_options;
    SServerScenario m_scenario;
    std::unique_ptr<Orvane::Engine::CNetwork> m_network;
    std::unique_ptr<CServerTranscript> m_transcript;
    std::unique_ptr<CServerTransport> m_transport;
    std::map<std::uint64_t, std::unique_ptr<SSession>> m_sessions;
};
