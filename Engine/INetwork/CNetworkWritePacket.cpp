/*
 * Appends integers and raw bytes to the buffer inherited from the packet base. Each writer first
 * asks _checkRoom for its full width and then advances m_cursor, so the order of the calls is the
 * layout of the packet.
 */
#include "INetwork/CNetworkWritePacket.h"

#include "IKernel/Debugging/CException.h"

#include <cstring>

namespace Orvane::Engine
{
    void CNetworkWritePacket::_checkRoom(std::uint64_t width) const
    {
        // The sum is formed in 64 bits so that it cannot wrap: with a cursor of 16 and a length of
        // 0xFFFFFFFF, a 32-bit sum would be 15 and pass the test.
        if (static_cast<std::uint64_t>(m_cursor) + width > m_capacity)
        {
            ORVANE_RAISE(CInvalidDataException, "There is not enough space left to write to the packet\n");
        }
    }

    void CNetworkWritePacket::writeUInt8(std::uint8_t value)
    {
        _checkRoom(1);
        m_buffer[m_cursor++] = value;
    }

    void CNetworkWritePacket::writeUInt16(std::uint16_t value)
    {
        _checkRoom(2);
        m_buffer[m_cursor] = static_cast<std::uint8_t>(value);
        m_buffer[m_cursor + 1] = static_cast<std::uint8_t>(value >> 8);
        m_cursor += 2;
    }

    void CNetworkWritePacket::writeInt32(std::uint32_t value)
    {
        _checkRoom(4);
        for (int i = 0; i < 4; ++i)
        {
            m_buffer[m_cursor++] = static_cast<std::uint8_t>(value >> (8 * i));
        }
    }

    void CNetworkWritePacket::writeUInt64(std::uint64_t value)
    {
        _checkRoom(8);
        for (int i = 0; i < 8; ++i)
        {
            m_buffer[m_cursor++] = static_cast<std::uint8_t>(value >> (8 * i));
        }
    }

    void CNetworkWritePacket::writeBytes(const void* source, std::uint32_t length)
    {
        _checkRoom(length);
        if (length > 0)
        {
            std::memmove(m_buffer + m_cursor, source, length);
            m_cursor += length;
        }
    }
} // namespace Orvane::Engine
