#pragma once

#include "INetwork/CNetworkPacket.h"

namespace Orvane::Engine
{
    class CNetworkPacketManager;

    // A received datagram. Readers take little-endian values at m_cursor and refuse to pass m_size.
    class CNetworkReadPacket : public CNetworkPacket
    {
    public:
        // End of the current sub-message of a Multi packet.
        static constexpr std::uint32_t C_SUB_UNSET = 0;
        static constexpr std::uint32_t C_SUB_LAST = 0xFFFFFFFFu;

        std::uint16_t readUInt16();
        std::uint32_t readUInt32();

        std::uint32_t m_subEnd = C_SUB_UNSET;

    private:
        friend class CNetworkPacketManager;
        CNetworkReadPacket() = default;
        ~CNetworkReadPacket() = default;

        void _checkLeft(std::uint32_t width) const;
    };
} // namespace Orvane::Engine
