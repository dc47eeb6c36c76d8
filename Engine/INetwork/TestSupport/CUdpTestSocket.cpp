/*
 * Runs the test socket over a real UDP socket on the loopback address. Once a peer is known,
 * _handleSend passes packets to the kernel; pump feeds the waiting datagrams to deliver, except
 * those the policy drops, and then updates once. The peer is set by openTo or taken from the first
 * datagram received.
 */
#include "INetwork/TestSupport/CUdpTestSocket.h"

#include "INetwork/CNetworkWritePacket.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Orvane::Engine::Testing
{
    namespace
    {
        SLossSettings dropOnly(double drop)
        {
            SLossSettings settings;
            settings.drop = drop;
            return settings;
        }
    } // namespace

    CUdpTestSocket::CUdpTestSocket(CNetwork* network, std::uint64_t seed, double dropOnReceive)
        : CLinkedSocket(network), m_policy(seed, dropOnly(dropOnReceive))
    {
        // Non-blocking, so the loop in pump ends when nothing is waiting.
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof(local));
        // The port was left at zero, so the system chose a free one; it is read back for port().
        socklen_t length = sizeof(local);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length);
        m_port = ntohs(local.sin_port);
    }

    CUdpTestSocket::~CUdpTestSocket()
    {
        ::close(m_fd);
    }

    void CUdpTestSocket::openTo(std::uint16_t port)
    {
        m_to.sin_family = AF_INET;
        m_to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_to.sin_port = htons(port);
        // Must precede openActive, whose Syn would otherwise be discarded by _handleSend for want
        // of a peer.
        m_hasPeer = true;
        openActive();
    }

    void CUdpTestSocket::_handleSend(CNetworkWritePacket* packet)
    {
        packet->m_size = packet->m_cursor;
        if (m_hasPeer)
        {
            ::sendto(m_fd, packet->m_data, packet->m_size, 0, reinterpret_cast<const sockaddr*>(&m_to), sizeof(m_to));
        }
    }

    void CUdpTestSocket::pump(float dt)
    {
        std::uint8_t buffer[2048];
        sockaddr_in from{};
        socklen_t length = sizeof(from);
        ssize_t count;
        while ((count = ::recvfrom(m_fd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &length)) > 0)
        {
            // Comes before the drop test, so even a dropped first datagram sets the peer.
            if (!m_hasPeer)
            {
                m_to = from;
                m_hasPeer = true;
            }
            if (m_policy.shouldDrop())
            {
                ++m_dropped;
                continue;
            }
            deliver(buffer, static_cast<std::size_t>(count));
        }
        update(dt);
    }
} // namespace Orvane::Engine::Testing
