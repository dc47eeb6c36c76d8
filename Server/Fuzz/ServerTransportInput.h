#pragma once

#include "Server/CServerTransport.h"

#include "Common/Protocol/GameMessages.h"

#include "INetwork/CNetwork.h"
#include "INetwork/CNetworkPacket.h"
#include "INetwork/Server/CLossPolicy.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

// The server's transport as its thread runs it, without its socket: datagrams handed to it by sender address, its
// peers' timers stepped, and what it sends taken back (through a loss policy that loses nothing) for the sending
// peers to answer.
struct SServerTransportFuzzAccess
{
    static void prepare(CServerTransport& transport)
    {
        // A fixed first sequence number for every run of an input.
        transport.m_random.seed(1);
        Orvane::Engine::SLossSettings settings;
        settings.delay = 0.0f;
        settings.reorderDelay = 0.0f;
        transport.setLossPolicy(1, settings);
    }

    static void receive(CServerTransport& transport, const sockaddr_in& sender, const std::uint8_t* bytes,
                        std::size_t size)
    {
        std::lock_guard<std::mutex> guard(transport.m_lock);
        transport._receive(sender, bytes, size);
    }

    // A turn of the transport's thread after its datagrams.
    static void pump(CServerTransport& transport, float dt)
    {
        std::lock_guard<std::mutex> guard(transport.m_lock);
        const float step = std::min(dt, Orvane::Engine::CNetworkSocket::C_MAX_PUMP_STEP);
        for (auto& [key, peer] : transport.m_peers)
        {
            peer->update(step);
        }
        transport._expireHalfOpen();
    }

    // The datagrams sent since the last call, with their addresses.
    static std::vector<std::pair<sockaddr_in, std::vector<std::uint8_t>>> takeSent(CServerTransport& transport)
    {
        std::lock_guard<std::mutex> guard(transport.m_faultLock);
        std::vector<std::pair<sockaddr_in, std::vector<std::uint8_t>>> sent;
        for (auto& datagram : transport.m_inFlight)
        {
            sent.emplace_back(datagram.address, std::move(datagram.bytes));
        }
        transport.m_inFlight.clear();
        return sent;
    }
};

namespace Orvane::Engine::Fuzzing
{
    // Kept for a whole run; each input gets a transport of its own.
    struct SServerTransportWorld
    {
        CNetwork network;
    };

    // Runs bytes as datagrams from up to eight senders on three addresses to a transport with four entries, two an
    // address: raw datagrams, or headers whose flags and numbers are drawn near what the sender last got from the
    // server (so that handshakes finish and data flows), with the peers' timers stepped and the game's part played
    // (messages taken, sent and answered, connections admitted, closed and forgotten). A crash, an exception out of
    // the transport or a sanitizer report is a finding.
    inline void runServerTransportInput(SServerTransportWorld& world, const std::uint8_t* data, std::size_t size)
    {
        using Access = SServerTransportFuzzAccess;
        CServerTransport transport(&world.network);
        transport.setLimits(4, 2);
        Access::prepare(transport);
        struct SSender
        {
            std::uint32_t sequence = 5000;
            std::uint32_t serverSequence = 0;
        };
        std::map<std::uint64_t, SSender> senders;
        const auto keyOf = [](const sockaddr_in& address)
        { return (static_cast<std::uint64_t>(ntohl(address.sin_addr.s_addr)) << 16) | ntohs(address.sin_port); };
        std::size_t at = 0;
        const auto take = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
        for (int step = 0; step < 400 && at < size; ++step)
        {
            const std::uint8_t op = take();
            const std::uint8_t who = take() % 8;
            sockaddr_in sender{};
            sender.sin_family = AF_INET;
            sender.sin_addr.s_addr = htonl(INADDR_LOOPBACK + who % 3);
            sender.sin_port = htons(static_cast<std::uint16_t>(6000 + who));
            SSender& state = senders[keyOf(sender)];
            std::vector<std::uint8_t> datagram;
            switch (op % 6)
            {
            case 0:
            {
                const std::size_t length = std::min<std::size_t>(take() * 5u, size - at);
                datagram.assign(data + at, data + at + length);
                at += length;
                break;
            }
            case 1:
            case 2:
            {
                // A header: drawn flags, a sequence number near the sender's next and an acknowledgement near the
                // server's last, then a payload.
                const std::uint8_t low = take();
                std::uint16_t flags = static_cast<std::uint16_t>(low | (take() << 8));
                if (op % 6 == 1)
                {
                    flags &= static_cast<std::uint16_t>(C_SOCKET_BIT_SYN | C_SOCKET_BIT_ACK | C_SOCKET_BIT_REL |
                                                        C_SOCKET_BIT_ORD | C_SOCKET_BIT_RST | C_SOCKET_BIT_NUL |
                                                        C_SOCKET_BIT_EACK | C_SOCKET_BIT_PING | C_SOCKET_BIT_MULTI);
                }
                const std::uint32_t sequence = state.sequence + static_cast<std::int8_t>(take());
                const std::uint32_t ack = state.serverSequence + static_cast<std::int8_t>(take());
                datagram.resize(CNetworkPacket::C_HEADER_SIZE);
                std::memcpy(datagram.data(), &flags, 2);
                std::memcpy(datagram.data() + 2, &sequence, 4);
                std::memcpy(datagram.data() + 6, &ack, 4);
                const std::size_t length = std::min<std::size_t>(take() * 4u, size - at);
                datagram.insert(datagram.end(), data + at, data + at + length);
                at += length;
                state.sequence = sequence + 1;
                break;
            }
            case 3:
                Access::pump(transport, static_cast<float>(take()) / 256.0f);
                break;
            case 4:
            {
                // The game's part: every waiting message taken, this peer sent one and admitted now and then, the
                // closed forgotten.
                const std::uint8_t what = take();
                const std::size_t length = std::min<std::size_t>(take() * 8u, 1100u);
                for (const auto& [key, peer] : transport.peers())
                {
                    std::vector<std::uint8_t> message;
                    while (peer->takeMessage(message))
                    {
                    }
                    if (key == keyOf(sender) && peer->getState() == TSocketState::Open)
                    {
                        if ((what & 1) != 0)
                        {
                            peer->admit();
                        }
                        if ((what & 2) != 0 && length <= C_MAX_GAME_MESSAGE)
                        {
                            const std::vector<std::uint8_t> bytes(length, what);
                            peer->sendMessage(bytes.data(), bytes.size());
                        }
                        if ((what & 4) != 0)
                        {
                            peer->disconnect();
                        }
                    }
                }
                transport.removeClosedPeers([](std::uint64_t, CServerPeerSocket&) {});
                break;
            }
            default:
                // The sender goes quiet and comes back on a new connection: its numbers start again.
                state = SSender{};
                state.sequence = 5000u + take() * 977u;
                break;
            }
            if (!datagram.empty())
            {
                Access::receive(transport, sender, datagram.data(), datagram.size());
            }
            for (const auto& [to, bytes] : Access::takeSent(transport))
            {
                if (bytes.size() >= CNetworkPacket::C_HEADER_SIZE)
                {
                    std::memcpy(&senders[keyOf(to)].serverSequence, bytes.data() + 2, 4);
                }
            }
        }
        transport.removeClosedPeers([](std::uint64_t, CServerPeerSocket&) {});
    }
} // namespace Orvane::Engine::Fuzzing
