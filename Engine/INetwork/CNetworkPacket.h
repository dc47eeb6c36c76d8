#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    class CNetworkSocket;
    class CNetworkPacketManager;

    // Header flag bits of a transport packet; the low 16 bits go on the wire.
    constexpr std::uint32_t C_SOCKET_BIT_ACK = 0x0001;
    constexpr std::uint32_t C_SOCKET_BIT_REL = 0x0002;
    constexpr std::uint32_t C_SOCKET_BIT_ORD = 0x0004;
    constexpr std::uint32_t C_SOCKET_BIT_SEC = 0x0008;
    constexpr std::uint32_t C_SOCKET_BIT_SYN = 0x0010;
    constexpr std::uint32_t C_SOCKET_BIT_RST = 0x0020;
    constexpr std::uint32_t C_SOCKET_BIT_NUL = 0x0040;
    constexpr std::uint32_t C_SOCKET_BIT_DBG = 0x0080;
    constexpr std::uint32_t C_SOCKET_BIT_EACK = 0x0100;
    constexpr std::uint32_t C_SOCKET_BIT_PING = 0x0400;
    constexpr std::uint32_t C_SOCKET_BIT_PONG = 0x0800;
    constexpr std::uint32_t C_SOCKET_BIT_MULTI = 0x1000;
    constexpr std::uint32_t C_SOCKET_BIT_NOFAIL = 0x8000;
    constexpr std::uint32_t C_SOCKET_BIT_IMM = 0x10000;

    // One datagram of the transport: a 10-byte header (flags, seqID, ackID), the body and, with EAck,
    // the out-of-order acknowledgement list and its count. Packets come only from the packet manager.
    class CNetworkPacket
    {
    public:
        static constexpr std::uint32_t C_CAPACITY = 1024;
        static constexpr std::uint32_t C_HEADER_SIZE = 10;

        // Idle, as taken from a pool or returned to it.
        static constexpr std::uint32_t C_STATE_IDLE = 0;
        // Holds a received datagram.
        static constexpr std::uint32_t C_STATE_RECEIVED = 1;
        // Being handed to the operating system.
        static constexpr std::uint32_t C_STATE_SENDING = 4;

        CNetworkPacket(const CNetworkPacket&) = delete;
        CNetworkPacket& operator=(const CNetworkPacket&) = delete;

        std::uint32_t m_state = 0;
        std::uint32_t m_seqID = 0;
        std::uint32_t m_size = 0;
        std::uint32_t m_capacity = C_CAPACITY;
        std::uint8_t* m_data;
        float m_sentTime = 0.0f;
        std::uint32_t m_cursor = 0;
        std::uint8_t* m_buffer;
        std::uint32_t m_flags = 0;
        float m_delay = 0.0f;

    protected:
        friend class CNetworkPacketManager;
        // Whether the packet sits in its pool: the double-return check.
        bool m_pooled = false;

        CNetworkPacket() : m_data(new std::uint8_t[C_CAPACITY]()), m_buffer(m_data) {}
        ~CNetworkPacket() { delete[] m_data; }
    };
} // namespace Orvane::Engine
