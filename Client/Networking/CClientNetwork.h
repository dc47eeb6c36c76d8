#pragma once

#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"
#include "INetwork/Data/CNetworkSnapshot.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Orvane::Engine
{
    class CNetworkClientThread;
    class CNetworkSocket;
    class CSSPIClient;
} // namespace Orvane::Engine

class CClient;
class CGameMessageReader;

// One tick of the controlled ship's input, filled by the player's prediction step. The sender replaces
// the three vectors by the values the server decodes.
struct SClientPlayerInput
{
    std::int32_t m_tick = 0;
    Orvane::Engine::SVec3DD m_translation;
    Orvane::Engine::SVec3DD m_rotation;
    Orvane::Engine::SVec3DD m_aimPoint;
    std::uint8_t m_inputFlags = 0;
};

// A named game event for the server.
struct SClientGameEvent
{
    std::uint16_t m_messageType = 28;
    // -1 for none.
    std::int32_t m_actorID = -1;
    std::uint32_t m_eventTag = 0;
    Orvane::Engine::CArray<char> m_payload;
};

// The client's connection to the game server: the threaded network client and its socket, the TLS
// handshake in handshake messages, the encrypted login, the per-frame receive and the client's senders
// with the statistics report. Main thread only; the network client's thread keeps the socket going.
class CClientNetwork : public Orvane::Engine::CReferenced
{
public:
    // The server must answer this soon. Once it has, this much silence ends the connection: longer than a
    // server that stalls (a stopped process, a long tick) for 30 s and then goes on, which keeps its clients.
    // A server that was killed is known sooner: the operating system reports its closed port (the socket
    // closes on that report).
    static constexpr float C_CONNECT_TIMEOUT = 60.0f;
    static constexpr float C_ESTABLISHED_TIMEOUT = 40.0f;
    // Seconds in states 4 to 7 between two statistics reports.
    static constexpr float C_REPORT_INTERVAL = 600.0f;
    static constexpr std::uint32_t C_INPUT_BLOCK_SIZE = 128;
    static constexpr std::uint8_t C_MAX_PREDICTION_LEAD = 255;

    // The password becomes its name-tag id (0 when empty) without entering the name table: its text is
    // kept nowhere. trustStore: the PEM file or folder the server's certificate must chain to.
    CClientNetwork(CClient* client, const Orvane::Engine::CString& host, std::int32_t port,
                   const Orvane::Engine::CString& serverPassword, const Orvane::Engine::CString& userName,
                   std::int32_t authID, const Orvane::Engine::CString& authToken,
                   const Orvane::Engine::CString& certificateTarget, bool ignoreCredentialsValidation,
                   const Orvane::Engine::CString& trustStore = Orvane::Engine::CString());
    ~CClientNetwork() override;
    CClientNetwork(const CClientNetwork&) = delete;
    CClientNetwork& operator=(const CClientNetwork&) = delete;

    // Starts the network client, opens the socket and sends the first handshake token; false when the
    // security client does not start. Without the application's network: CInvalidOperationException.
    bool connect();
    // Receives and handles every waiting message, then drives the statistics clock in states 4 to 7.
    void update(float dt);
    // One handshake message from the server, after its type.
    void continueHandshake(CGameMessageReader& reader);
    // The encrypted login; the client enters state 3. This and the senders below send nothing while a replay
    // plays.
    void sendLogin();

    // 0 asks for the spawn menu, 1 to enter the game.
    void sendStateRequest(std::uint8_t request);
    // Sends the tick's input and writes back the quantised vectors.
    void sendPlayerInput(SClientPlayerInput& input);
    void sendEvent(const SClientGameEvent& event);
    // Chat message 22 with the UTF-8 text; nothing for an empty text.
    void sendChat(const Orvane::Engine::CString& text);
    // Once a second in states 4 to 7: one sample, and the report once 600 s have passed.
    void updateStatistics();

    // The name-tag id a server password travels as: 0 for an empty one, the same for any letter case.
    static std::uint32_t passwordTag(const Orvane::Engine::CString& password);

    Orvane::Engine::CNetworkSocket* getSocket() const { return m_socket; }
    // While the network manager plays a replay the client sends nothing.
    bool isReplaying() const;

    Orvane::Engine::CWeakPtr<CClient> m_client;
    std::unique_ptr<Orvane::Engine::CNetworkClientThread> m_networkClient;
    // The socket the senders write to; null until connected.
    Orvane::Engine::CNetworkSocket* m_socket = nullptr;
    Orvane::Engine::CString m_host;
    std::int32_t m_port;
    std::unique_ptr<Orvane::Engine::CSSPIClient> m_sspiClient;
    Orvane::Engine::CString m_userName;
    std::uint32_t m_serverPasswordTag;
    std::int32_t m_authID;
    Orvane::Engine::CString m_authToken;
    Orvane::Engine::CString m_certificateTarget;
    bool m_ignoreCredentialsValidation;
    Orvane::Engine::CString m_trustStore;
    Orvane::Engine::CNetworkSnapshot m_snapshot;
    // Local tick minus the tick of the last server state applied; written by the player's prediction.
    std::int32_t m_predictionLead = 0;
    float m_netRangeScale = 1.0f;
    bool m_collectStats = true;

    float m_statsTimer = 0.0f;
    float m_statsElapsed = 0.0f;
    std::uint32_t m_statsSamples = 0;
    std::uint32_t m_minFPS = 0;
    std::uint32_t m_maxFPS = 0;
    std::uint32_t m_sumFPS = 0;
    std::uint32_t m_sumTriangles = 0;
    std::uint32_t m_sumDrawCalls = 0;
    std::uint32_t m_sumActors = 0;
    std::uint32_t m_sumBodies = 0;
    std::uint32_t m_sumNodes = 0;

private:
    void _send(const std::vector<std::uint8_t>& bytes);
    void _sendHandshake(const Orvane::Engine::CArray<std::uint8_t>& token);
    void _receive();
    void _resetStatistics();
};
