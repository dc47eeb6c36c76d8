/*
 * Checks the fixed-size network packets and the pool that hands them out. Writers and readers move
 * a cursor through the packet's own buffer, and a step that would pass the limit throws a
 * CException and leaves the cursor where it was. Packets come from CNetworkPacketManager and go
 * back to it exactly once, after which they may be handed out again.
 */
#include "IKernel/Debugging/CException.h"
#include "INetwork/CNetworkPacketManager.h"
#include "INetwork/CNetworkReadPacket.h"
#include "INetwork/CNetworkWritePacket.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace Orvane::Engine;

namespace
{
    // Runs the action and returns the message of the CException it throws. An empty string means
    // nothing was thrown; other exception types pass through and fail the test.
    std::string messageOf(const std::function<void()>& action)
    {
        try
        {
            action();
        }
        catch (const CException& error)
        {
            return error.getMessage().getBuffer();
        }
        return {};
    }
} // namespace

TEST(NetworkPacketTest, WritersAreLittleEndianAndBounded)
{
    CNetworkPacketManager pool;
    CNetworkWritePacket* packet = pool.createWritePacket();
    EXPECT_EQ(packet->m_capacity, 1024u);
    EXPECT_EQ(packet->m_cursor, 0u);
    EXPECT_EQ(packet->m_buffer, packet->m_data);
    // In little-endian order these values put i + 1 into byte i: 1 + 2 + 4 + 8 + 2 = 17 bytes,
    // holding 1 to 17.
    packet->writeUInt8(0x01);
    packet->writeUInt16(0x0302);
    packet->writeInt32(0x07060504);
    packet->writeUInt64(0x0F0E0D0C0B0A0908ull);
    packet->writeBytes("\x10\x11", 2);
    ASSERT_EQ(packet->m_cursor, 17u);
    for (unsigned i = 0; i < 17; ++i)
    {
        EXPECT_EQ(packet->m_data[i], i + 1) << i;
    }

    const std::string full = "There is not enough space left to write to the packet\n";
    // A write fits when cursor + size <= 1024: four bytes at 1020 end exactly there, at 1021 they
    // would end at 1025, and 10 + 1015 is one too many as well.
    struct SCase
    {
        std::uint32_t cursor;
        std::function<void(CNetworkWritePacket*)> write;
        bool fits;
    } cases[] = {
        {1020, [](CNetworkWritePacket* p) { p->writeInt32(1); }, true},
        {1021, [](CNetworkWritePacket* p) { p->writeInt32(1); }, false},
        {1023, [](CNetworkWritePacket* p) { p->writeUInt16(1); }, false},
        {1023, [](CNetworkWritePacket* p) { p->writeUInt8(1); }, true},
        {1024, [](CNetworkWritePacket* p) { p->writeUInt8(1); }, false},
        {1017, [](CNetworkWritePacket* p) { p->writeUInt64(1); }, false},
        {1016, [](CNetworkWritePacket* p) { p->writeUInt64(1); }, true},
        {10, [](CNetworkWritePacket* p) { p->writeBytes("", 1015); }, false},
    };
    for (const SCase& item : cases)
    {
        packet->m_cursor = item.cursor;
        // A marker at the write position shows whether a refused write touched the buffer. At
        // cursor 1024 there is no such byte, so the last one, 1023, takes its place.
        packet->m_data[item.cursor < 1024 ? item.cursor : 1023] = 0xAB;
        std::string error = messageOf([&] { item.write(packet); });
        EXPECT_EQ(error, item.fits ? "" : full) << item.cursor;
        if (!item.fits)
        {
            EXPECT_EQ(packet->m_cursor, item.cursor) << "refused writes leave the packet unchanged";
            EXPECT_EQ(packet->m_data[item.cursor < 1024 ? item.cursor : 1023], 0xAB);
        }
    }
    // At 1020 one 32-bit value fits and then not even a byte.
    packet->m_cursor = 1020;
    packet->writeInt32(5);
    EXPECT_EQ(messageOf([&] { packet->writeUInt8(1); }), full);
    pool.destroyWritePacket(packet);
}

TEST(NetworkPacketTest, ReadersStopAtTheValidBytes)
{
    CNetworkPacketManager pool;
    CNetworkReadPacket* packet = pool.createReadPacket();
    const std::uint8_t bytes[] = {0x13, 0x00, 0x64, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x55};
    std::copy(std::begin(bytes), std::end(bytes), packet->m_data);
    // Reading is bounded by m_size. The reads of 2 + 4 + 4 bytes leave one, 0x55, too short for 16
    // or 32 bits, so both further reads throw and the cursor stays at 10.
    packet->m_size = 11;
    packet->m_cursor = 0;
    EXPECT_EQ(packet->readUInt16(), 0x0013);
    EXPECT_EQ(packet->readUInt32(), 100u);
    EXPECT_EQ(packet->readUInt32(), 0x04030201u);
    EXPECT_EQ(packet->m_cursor, 10u);
    EXPECT_EQ(messageOf([&] { packet->readUInt16(); }), "There is nothing more to read from the packet\n");
    EXPECT_EQ(messageOf([&] { packet->readUInt32(); }), "There is nothing more to read from the packet\n");
    EXPECT_EQ(packet->m_cursor, 10u);
    pool.destroyReadPacket(packet);
}

TEST(NetworkPacketTest, PoolsRecyclePacketsAndRefuseDoubleReturns)
{
    CNetworkPacketManager pool;
    CNetworkWritePacket* first = pool.createWritePacket();
    first->m_data[0] = 0x5A;
    first->m_state = 4;
    pool.destroyWritePacket(first);
    // Looking through the pointer after the return works because the pool keeps the packet for
    // reuse instead of freeing it.
    EXPECT_EQ(first->m_state, 0u);
    EXPECT_EQ(messageOf([&] { pool.destroyWritePacket(first); }), "Write packet already destroyed\n");
    // The refused second return added nothing: listed twice, one packet could be handed to two
    // callers.
    EXPECT_EQ(pool.getIdleWriteCount(), 1u);
    CNetworkWritePacket* again = pool.createWritePacket();
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->m_data[0], 0x5A) << "a recycled packet keeps its bytes";
    EXPECT_EQ(pool.getIdleWriteCount(), 0u);
    pool.destroyWritePacket(again);

    CNetworkReadPacket* read = pool.createReadPacket();
    pool.destroyReadPacket(read);
    EXPECT_EQ(messageOf([&] { pool.destroyReadPacket(read); }), "Read packet already destroyed\n");
    EXPECT_EQ(pool.getIdleReadCount(), 1u);
    EXPECT_EQ(messageOf([&] { pool.destroyReadPacket(nullptr); }), "Cannot destroy nullptr packet\n");
    EXPECT_EQ(messageOf([&] { pool.destroyWritePacket(nullptr); }), "Cannot destroy nullptr packet\n");
}
