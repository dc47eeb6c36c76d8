/*
 * Reads little-endian integers from a received datagram and checks the bytes left before each
 * read, so a short packet raises an exception instead of being overrun.
 */
#include "INetwork/CNetworkReadPacket.h"

#include "IKernel/Debugging/CException.h"

namespace Orvane::Engine
{
    void CNetworkReadPacket::_checkLeft(std::uint32_t width) const
    {
        // Added in 64 bits so the sum cannot wrap. A cursor of 8 with width 2 passes for size 10
        // and raises for size 9.
        if (static_cast<std::uint64_t>(m_cursor) + width > m_size)
        {
            ORVANE_RAISE(CInvalidDataException, "There is nothing more to read from the packet\n");
        }
    }

    std::uint16_t CNetworkReadPacket::readUInt16()
    {
        _checkLeft(2);
        std::uint16_t value = static_cast<std::uint16_t>(m_buffer[m_cursor] | (m_buffer[m_cursor + 1] << 8));
        m_cursor += 2;
        return value;
    }

    std::uint32_t CNetworkReadPacket::readUInt32()
    {
        _checkLeft(4);
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
        {
            value |= static_cast<std::uint32_t>(m_buffer[m_cursor + i]) << (8 * i);
        }
        m_cursor += 4;
        return value;
    }
} // namespace Orvane::Engine
