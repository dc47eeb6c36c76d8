#pragma once
// A client of the game protocol for the server's tests: the transport client, the security client over a
// test CA, the handshake in type-0 messages, then the login; afterwards it hands out what arrives.

#include "Common/Protocol/GameMessages.h"
#include "INetwork/CNetwork.h"
#include "INetwork/CNetworkClient.h"
#include "INetwork/CNetworkSocket.h"
#include "INetwork/Security/CSSPIClient.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace Orvane::Testing
{
    class CTestGameClient
    {
    public:
        explicit CTestGameClient(const std::string& caFile);
        ~CTestGameClient();
        CTestGameClient(const CTestGameClient&) = delete;
        CTestGameClient& operator=(const CTestGameClient&) = delete;

        // Connects to 127.0.0.1:port and runs the handshake; once it completes the login goes out. False when
        // the socket closed or the login was not sent within the time.
        bool logIn(std::uint16_t port, const SLoginPayload& login,
                   std::chrono::milliseconds timeout = std::chrono::seconds(5));
        // One pump of the transport; the game messages (every type but 0) received since the last call.
        std::vector<std::vector<std::uint8_t>> poll();
        // Waits until a datagram has come for one of the clients, at most the time given: what a test polls for
        // arrives in datagrams, and the 5 ms default is the transport's own wait before it sends what is pending.
        // A poll loop that slept a millisecond between looks woke a thousand times a second.
        static void waitForData(const std::vector<const CTestGameClient*>& clients,
                                std::chrono::milliseconds most = std::chrono::milliseconds(5));
        void send(const std::vector<std::uint8_t>& bytes);
        Orvane::Engine::TSocketState getState() const;
        // The handshake is complete.
        bool isEstablished() const;

    private:
        void _sendHandshake(const Orvane::Engine::CArray<std::uint8_t>& token);

        Orvane::Engine::CNetwork m_network;
        Orvane::Engine::CNetworkClient m_client;
        Orvane::Engine::CNetworkSocket* m_socket = nullptr;
        Orvane::Engine::CSSPIClient m_tls;
        SLoginPayload m_login;
        bool m_loginSent = false;
        std::deque<std::vector<std::uint8_t>> m_received;
    };
} // namespace Orvane::Testing
