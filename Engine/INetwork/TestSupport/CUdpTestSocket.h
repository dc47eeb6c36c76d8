#pragma once

#include "INetwork/TestSupport/CLinkedSocket.h"
#include "INetwork/Server/CLossPolicy.h"

#include <netinet/in.h>

#include <cstdint>

namespace Orvane::Engine::Testing
{
    // A reliable socket on a real UDP socket bound to 127.0.0.1, for loopback tests and benchmarks:
    // it opens to a port (client end) or answers whoever connects (server end), and may drop
    // received datagrams by a seeded policy. Its clock is the real one.
    class CUdpTestSocket : public CLinkedSocket
    {
    public:
        explicit CUdpTestSocket(CNetwork* network, std::uint64_t seed = 1, double dropOnReceive = 0.0);
        ~CUdpTestSocket() override;

        std::uint16_t port() const { return m_port; }
        // Client end: sends the Syn to the port.
        void openTo(std::uint16_t port);
        // Server end.
        void listenForPeer() { listen(9000); }
        // Takes every waiting datagram, then one update with dt.
        void pump(float dt);

        double _getTime() const override { return CNetworkSocket::_getTime(); }
        void _handleSend(CNetworkWritePacket* packet) override;
        std::uint64_t getDropped() const { return m_dropped; }

    private:
        int m_fd = -1;
        std::uint16_t m_port = 0;
        sockaddr_in m_to{};
        bool m_hasPeer = false;
        CLossPolicy m_policy;
        std::uint64_t m_dropped = 0;
    };
} // namespace Orvane::Engine::Testing
