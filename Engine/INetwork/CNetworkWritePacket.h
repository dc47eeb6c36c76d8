#pragma once

#include "INetwork/CNetworkPacket.h"

namespace Orvane::Engine
{
    class CNetworkPacketManager;

    // A packet being built or sent. Every writer appends little-endian at m_cursor and refuses, leaving
    // the packet unchanged, a value that would pass m_capacity.
    class CNetworkWritePacket : public CNetworkPacket
    {
    public:
        void writeUInt8(std::uint8_t value);
        void writeUInt16(std::uint16_t value);
        void writeInt32(std::uint32_t value);
        void writeUInt64(std::uint64_t value);
        void writeBytes(const void* source, std::uint32_t length);

        // The socket that took the packet.
        CNetworkSocket* m_owner = nullptr;

    private:
        friend class CNetworkPacketManager;
        CNetworkWritePacket() = default;
        ~CNetworkWritePacket() = default;

        void _checkRoom(std::uint64_t width) const;
    };
} // namespace Orvane::Engine
