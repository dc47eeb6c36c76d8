/*
 * Feeds a datagram socket hand-built bytes and checks what it sends, delivers, queues and logs,
 * mostly down to exact bytes and sequence numbers. In the single-socket tests datagram() builds
 * the peer's side, deliver() hands it in, and drain() or takeSent() collects the results. Time
 * moves only through the arguments of update() and setTime(), so a time-out or a resend takes no
 * real waiting. A sent message may sit in a batch until an update passes 5 ms, which is why many
 * tests call update(0.006f) before takeSent(). Later tests join two sockets, through CNetworkLink
 * or by carrying datagrams by hand, to cover the handshake, loss, threads and traffic counters.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Tests/LogCapture.h"
#include "INetwork/CNetwork.h"
#include "INetwork/CNetworkPacketManager.h"
#include "INetwork/CNetworkReadPacket.h"
#include "INetwork/CNetworkWritePacket.h"
#include "INetwork/TestSupport/CLinkedSocket.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    using TBytes = std::vector<std::uint8_t>;

    // Appends the low width bytes of value, lowest first: 300 with width 2 gives 0x2C, 0x01.
    // Higher bytes are dropped silently, and width must not exceed 4, since a 32-bit value cannot
    // be shifted by 32 or more.
    void putLE(TBytes& bytes, std::uint32_t value, int width)
    {
        for (int i = 0; i < width; ++i)
        {
            bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    }

    // Inverse of putLE. at() throws when a datagram is shorter than the test expects, so a wrong
    // length fails the test instead of reading past the end.
    std::uint32_t getLE(const TBytes& bytes, std::size_t at, int width)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < width; ++i)
        {
            // The cast comes before the shift: a bare byte would be promoted to signed int, and
            // 0x80 or more shifted by 24 does not fit there.
            value |= static_cast<std::uint32_t>(bytes.at(at + i)) << (8 * i);
        }
        return value;
    }

    // One datagram as the peer would send it.
    TBytes datagram(std::uint32_t flags, std::uint32_t seqID, std::uint32_t ackID, const TBytes& body = {},
                    const std::vector<std::uint32_t>& eacks = {})
    {
        TBytes bytes;
        // The header is 10 bytes: flags in 2, sequence in 4, acknowledgement in 4. The EACK bit is
        // added only for a non-empty list, so a test that wants the bit without a list has to pass
        // it in flags.
        putLE(bytes, flags | (eacks.empty() ? 0 : C_SOCKET_BIT_EACK), 2);
        putLE(bytes, seqID, 4);
        putLE(bytes, ackID, 4);
        bytes.insert(bytes.end(), body.begin(), body.end());
        for (std::uint32_t value : eacks)
        {
            putLE(bytes, value, 4);
        }
        // The count follows the list, so a receiver has to find it from the end of the datagram.
        // With an empty body and the list {102} the size is 10 + 0 + 4 + 2 = 16.
        if (!eacks.empty())
        {
            putLE(bytes, static_cast<std::uint32_t>(eacks.size()), 2);
        }
        return bytes;
    }

    TBytes message(std::size_t size, std::uint8_t fill)
    {
        return TBytes(size, fill);
    }

    // Fixture for tests of a single socket. Each test gets a fresh network and log capture,
    // declared ahead of any socket the test makes, so sockets held in locals are destroyed before
    // both.
    class SocketTest : public testing::Test
    {
    protected:
        // A socket in Open, as after the handshake with a peer whose initial sequence is 4 less
        // than rcvCUR + 1.
        std::unique_ptr<CLinkedSocket> openSocket(std::uint32_t rcvCUR = 4)
        {
            // The fields are written directly in place of a handshake. Sequence 100 counts as sent
            // and acknowledged, so the first reliable packet is 101; the next one expected from
            // the peer is rcvCUR + 1, which is 5 by default. Many expected values below rest on
            // these numbers.
            auto socket = std::make_unique<CLinkedSocket>(&m_network);
            socket->m_state = TSocketState::Open;
            socket->m_sndISS = 100;
            socket->m_sndNXT = 101;
            socket->m_sndUNA = 100;
            socket->m_sndNXTUNR = 500;
            socket->m_rcvCUR = socket->m_rcvIRS = rcvCUR;
            return socket;
        }

        // Takes messages until none is ready and returns them in delivery order. Packets still
        // held for a gap in the sequence do not appear, so an empty result also proves that
        // nothing was released early.
        std::vector<TBytes> drain(CLinkedSocket& socket)
        {
            std::vector<TBytes> messages;
            TBytes bytes;
            while (socket.receiveMessage(bytes))
            {
                messages.push_back(bytes);
            }
            return messages;
        }

        // Builds the log line expected when this socket closes itself with the given type. The
        // cast to CNetworkSocket comes first because a base class may lie at another address than
        // the whole object, and the line holds the address of the base, cut to the width of
        // unsigned int.
        std::string closeLine(CLinkedSocket& socket, int type)
        {
            char line[64];
            std::snprintf(
                line, sizeof(line), "Socket %x internal close type %d\n",
                static_cast<unsigned int>(reinterpret_cast<std::uintptr_t>(static_cast<CNetworkSocket*>(&socket))),
                type);
            return line;
        }

        CLogCapture m_log;
        CNetwork m_network;
    };
} // namespace

TEST_F(SocketTest, ShortDatagramGetsZeroedErrReplyInEveryState)
{
    for (TSocketState state : {TSocketState::SynSent, TSocketState::Listen, TSocketState::Open, TSocketState::Closed})
    {
        auto socket = openSocket();
        socket->m_state = state;
        // A recycled packet with old bytes must not leak them into the reply.
        CNetworkWritePacket* dirty = m_network.getPacketManager()->createWritePacket();
        std::memset(dirty->m_data, 0x77, 1024);
        m_network.getPacketManager()->destroyWritePacket(dirty);

        // Nine bytes are one short of the 10-byte header. The reply is a header of ten zeros
        // followed by the characters ERR and a terminating zero, 14 bytes in all.
        socket->deliver(TBytes(9, 0x01));
        std::vector<TBytes> sent = socket->takeSent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0], (TBytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x45, 0x52, 0x52, 0x00}));
        EXPECT_EQ(socket->getState(), TSocketState::Closed);
        EXPECT_NE(m_log.read().find(closeLine(*socket, 2)), std::string::npos);
    }
}

TEST_F(SocketTest, ExtendedAckListIsCheckedAndApplied)
{
    auto broken = openSocket();
    // The EACK bit is set by hand with no list, then a count of 1 is appended: 10 + 2 = 12 bytes.
    // One entry would have to start at 12 - 2 - 4 = 6, inside the header, so the socket must close
    // with type 3 instead of reading header bytes as a sequence number.
    TBytes twelve = datagram(C_SOCKET_BIT_ACK | C_SOCKET_BIT_REL | C_SOCKET_BIT_EACK, 5, 100);
    putLE(twelve, 1, 2);
    broken->deliver(twelve);
    EXPECT_EQ(broken->getState(), TSocketState::Closed);
    EXPECT_NE(m_log.read().find("Received an EACK packet size 12 with 1 ooo acks, seekpos=6\n"), std::string::npos);
    EXPECT_NE(m_log.read().find(closeLine(*broken, 3)), std::string::npos);

    // Three packets sent; the peer holds 102 out of order and says so with a 16-byte datagram.
    auto socket = openSocket();
    for (int i = 0; i < 3; ++i)
    {
        // Two bodies of 600 bytes do not share a packet, so the three messages become packets 101,
        // 102 and 103.
        socket->sendMessage(message(600, static_cast<std::uint8_t>(i)));
    }
    socket->update(0.01f);
    ASSERT_EQ(socket->m_una, 3u);
    TBytes sixteen = datagram(C_SOCKET_BIT_ACK | C_SOCKET_BIT_REL, 5, 100, {}, {102});
    ASSERT_EQ(sixteen.size(), 16u);
    socket->deliver(sixteen);
    EXPECT_EQ(socket->getState(), TSocketState::Open);
    // The acknowledgement field still says 100, so only the list entry counts: 102 leaves the sent
    // list and the unacknowledged count falls from 3 to 2, while 101 and 103 stay for a resend.
    EXPECT_EQ(socket->m_una, 2u);
    EXPECT_EQ(socket->m_sentByID.getFirst()->element->m_seqID, 101u);
    EXPECT_EQ(socket->m_sentByID.getLast()->element->m_seqID, 103u);
    EXPECT_TRUE(socket->m_recv.isEmpty()) << "the body before the list is empty";
}

TEST_F(SocketTest, ReliablePacketsAreDeliveredInOrderOnce)
{
    auto socket = openSocket(4);
    const std::uint32_t relOrd = C_SOCKET_BIT_REL | C_SOCKET_BIT_ORD;
    // With rcvCUR at 4 the window reaches 1000 ahead: 1004 is held and 1005 is dropped. Even the
    // dropped packet leaves an acknowledgement owed, which tells the peer where this end stands.
    socket->deliver(datagram(relOrd, 1005, 0, {0xEE}));
    EXPECT_TRUE(socket->m_oooWaiting.isEmpty()) << "beyond the window: dropped";
    EXPECT_TRUE(socket->m_ackToSend);
    socket->deliver(datagram(relOrd, 1004, 0, {0xDD}));
    EXPECT_EQ(socket->m_oooWaiting.getCount(), 1u) << "at the window's edge: held";

    auto ordered = openSocket(4);
    // 7 and 6 arrive before 5 and have to wait. The second 6 carries another body, so the final
    // drain shows that the first copy was kept and the duplicate ignored.
    ordered->deliver(datagram(relOrd, 7, 0, {7}));
    ordered->deliver(datagram(relOrd, 6, 0, {6}));
    ordered->deliver(datagram(relOrd, 6, 0, {0x66}));
    EXPECT_EQ(ordered->m_oooWaiting.getCount(), 2u);
    EXPECT_TRUE(drain(*ordered).empty());
    ordered->deliver(datagram(relOrd, 5, 0, {5}));
    EXPECT_EQ(drain(*ordered), (std::vector<TBytes>{{5}, {6}, {7}}));
    EXPECT_EQ(ordered->m_rcvCUR, 7u);

    auto unordered = openSocket(4);
    // An unordered packet is handed over at once, yet rcvCUR stays at 4 because 5 is missing. When
    // 5 comes, rcvCUR moves to 5 only; it takes another resend of 6 to move it to 6, and that
    // resend must not be delivered again.
    unordered->deliver(datagram(C_SOCKET_BIT_REL, 6, 0, {6}));
    EXPECT_EQ(drain(*unordered), (std::vector<TBytes>{{6}}));
    unordered->deliver(datagram(C_SOCKET_BIT_REL, 6, 0, {6}));
    EXPECT_TRUE(drain(*unordered).empty()) << "the resend is dropped";
    unordered->deliver(datagram(C_SOCKET_BIT_REL, 5, 0, {5}));
    EXPECT_EQ(unordered->m_rcvCUR, 5u);
    unordered->deliver(datagram(C_SOCKET_BIT_REL, 6, 0, {6}));
    EXPECT_EQ(unordered->m_rcvCUR, 6u);
    EXPECT_EQ(drain(*unordered), (std::vector<TBytes>{{5}}));

    auto unreliable = openSocket(4);
    // The last unreliable sequence seen is 20. An ordered packet must be newer, so another 20 is
    // dropped; an unordered 15 is delivered although it is older, and it must not move the counter
    // back.
    unreliable->m_rcvCURUNR = 20;
    unreliable->deliver(datagram(C_SOCKET_BIT_ORD, 20, 0, {1}));
    unreliable->deliver(datagram(0, 15, 0, {2}));
    EXPECT_EQ(drain(*unreliable), (std::vector<TBytes>{{2}}));
    EXPECT_EQ(unreliable->m_rcvCURUNR, 20u);
}

TEST_F(SocketTest, MultiPacketYieldsEachSubMessage)
{
    auto socket = openSocket(4);
    TBytes body;
    for (TBytes part : {TBytes{1, 1}, TBytes{2}, TBytes{3, 3, 3}})
    {
        // Inside a multi packet each part has a 2-byte length before its bytes, so this body is
        // 2+2, 2+1 and 2+3, 12 bytes in all.
        putLE(body, static_cast<std::uint32_t>(part.size()), 2);
        body.insert(body.end(), part.begin(), part.end());
    }
    std::uint64_t idle = m_network.getPacketManager()->getIdleReadCount();
    socket->deliver(datagram(C_SOCKET_BIT_REL | C_SOCKET_BIT_ORD | C_SOCKET_BIT_MULTI, 5, 0, body));
    // All three messages share one read packet, so the idle pool shrinks by one, not three, and
    // gets the packet back after the last message is taken. If the pool started empty, a new
    // packet is made and the pool ends with one; the test also keeps idle - 1 from wrapping at
    // zero.
    EXPECT_EQ(m_network.getPacketManager()->getIdleReadCount(), idle == 0 ? 0u : idle - 1);
    EXPECT_EQ(drain(*socket), (std::vector<TBytes>{{1, 1}, {2}, {3, 3, 3}}));
    EXPECT_EQ(m_network.getPacketManager()->getIdleReadCount(), idle == 0 ? 1u : idle);

    // beginReceive and endReceive must come in pairs: an end without a begin throws, and so does a
    // second begin before the end.
    EXPECT_THROW(socket->endReceive(), CInvalidOperationException);
    socket->deliver(datagram(C_SOCKET_BIT_REL | C_SOCKET_BIT_ORD, 6, 0, {9}));
    socket->beginReceive();
    EXPECT_THROW(socket->beginReceive(), CInvalidOperationException);
    socket->endReceive();
}

TEST_F(SocketTest, MessagesAreBatchedIntoMultiPackets)
{
    auto socket = openSocket();
    // Each message costs 2 + 100 bytes in a batch, so nine fill 10 + 9 * 102 = 928 bytes and
    // nothing leaves yet. A tenth would make 1030; it pushes the nine out as one packet and starts
    // the next batch.
    for (int i = 0; i < 9; ++i)
    {
        socket->sendMessage(message(100, static_cast<std::uint8_t>(i)));
    }
    EXPECT_TRUE(socket->takeSent().empty());
    socket->sendMessage(message(100, 9));
    std::vector<TBytes> sent = socket->takeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].size(), 928u);
    EXPECT_EQ(getLE(sent[0], 0, 2), C_SOCKET_BIT_MULTI | C_SOCKET_BIT_REL | C_SOCKET_BIT_ORD | C_SOCKET_BIT_ACK);
    EXPECT_EQ(getLE(sent[0], 2, 4), 101u);
    EXPECT_EQ(getLE(sent[0], 6, 4), 4u);
    // The first length is at 10 and its body at 12 to 111, all zeros; the second length is at 112
    // and its body, filled with 1, starts at 114.
    EXPECT_EQ(getLE(sent[0], 10, 2), 100u);
    EXPECT_EQ(sent[0][12 + 99], 0);
    EXPECT_EQ(getLE(sent[0], 112, 2), 100u);
    EXPECT_EQ(sent[0][114], 1);
    socket->update(0.006f);
    sent = socket->takeSent();
    ASSERT_EQ(sent.size(), 1u) << "the tenth leaves after 5 ms";
    // A message alone in its packet has no length prefix and no multi flag: 10 + 100 = 110 bytes.
    EXPECT_EQ(sent[0].size(), 110u);

    socket->sendMessage({1, 2, 3});
    socket->sendMessage({4, 5, 6, 7, 8});
    socket->update(0.006f);
    sent = socket->takeSent();
    ASSERT_EQ(sent.size(), 1u);
    // Packets 101 and 102 are used up above, so this is 103. It acknowledges 4 and carries the
    // lengths 3 and 5, each before its own bytes.
    EXPECT_EQ(sent[0], (TBytes{0x07, 0x10, 103, 0, 0, 0, 4, 0, 0, 0, 3, 0, 1, 2, 3, 5, 0, 4, 5, 6, 7, 8}));

    socket->sendMessage(message(500, 1));
    socket->sendMessage(message(500, 2));
    sent = socket->takeSent();
    ASSERT_EQ(sent.size(), 1u) << "10 + 500 + 54 + 510 does not fit: the first goes at once";
    EXPECT_EQ(sent[0].size(), 510u);

    // An unreliable ordered message does not join a reliable ordered one.
    socket->sendMessage({9}, C_SOCKET_BIT_ORD);
    // The second 500-byte message was still waiting in the batch. The change of flags sends it
    // now, while the new message stays behind as the start of its own batch.
    EXPECT_EQ(socket->takeSent().size(), 1u);
    EXPECT_THROW(socket->endSend(), CInvalidOperationException);
    socket->beginSend();
    EXPECT_THROW(socket->beginSend(), CInvalidOperationException);
    socket->endSend();
}

TEST_F(SocketTest, SendingWaitsAtFiveHundredUnacknowledged)
{
    auto socket = openSocket();
    for (int i = 0; i < 500; ++i)
    {
        // No two of these fit in one packet, so each message takes a sequence of its own, 101 to
        // 600. The last one stays in the batch until the update below.
        socket->sendMessage(message(600, 1));
    }
    socket->update(0.006f);
    EXPECT_EQ(socket->m_una, 500u);
    socket->takeSent();
    socket->sendMessage(message(600, 2));
    socket->update(0.006f);
    EXPECT_EQ(socket->m_toSend.getCount(), 1u);
    EXPECT_EQ(socket->getSendQueueCount(), 1u);
    EXPECT_TRUE(socket->takeSent().empty());
    // Acknowledging 101 frees one place, and the waiting packet leaves from within deliver(),
    // without another update. It is number 601, and the count is back at 500.
    socket->deliver(datagram(C_SOCKET_BIT_ACK | C_SOCKET_BIT_REL, 5, 101));
    std::vector<TBytes> sent = socket->takeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(getLE(sent[0], 2, 4), 601u);
    EXPECT_EQ(socket->m_una, 500u);
    EXPECT_FALSE(socket->m_ackToSend) << "a pure acknowledgement owes nothing back";
}

TEST_F(SocketTest, ResendsRoundTripsAndAcknowledgements)
{
    struct SCase
    {
        // No single factor links the two columns: 0.15 is 1.5 times 0.1, but 0.09 is 1.8 times
        // 0.05. The expected times are therefore written out.
        float avgRTT;
        float resendAfter;
    } cases[] = {{0.1f, 0.15f}, {0.05f, 0.09f}};
    for (const SCase& item : cases)
    {
        auto socket = openSocket();
        socket->m_avgRTT = item.avgRTT;
        socket->sendMessage({1});
        socket->update(0.005f);
        TBytes first = socket->takeSent().at(0);
        // Checks the resend time from both sides: 2 ms before it nothing may leave, and 4 ms
        // later, 2 ms past it, exactly one copy must. The first update, of 5 ms, only brings the
        // message out of the batch.
        socket->update(item.resendAfter - 0.002f);
        EXPECT_TRUE(socket->takeSent().empty());
        socket->update(0.004f);
        std::vector<TBytes> again = socket->takeSent();
        ASSERT_EQ(again.size(), 1u) << item.avgRTT;
        EXPECT_EQ(again[0], first) << "resent unchanged";
    }

    auto socket = openSocket();
    socket->deliver(datagram(C_SOCKET_BIT_REL | C_SOCKET_BIT_ACK | C_SOCKET_BIT_PONG, 5, 100));
    EXPECT_EQ(socket->m_rttIndex, -1) << "a Pong without a Ping changes nothing";
    EXPECT_FLOAT_EQ(socket->m_lastRTT, 0.1f);

    // The Ping rides on the next reliable packet after a second; its Pong fills every sample.
    socket->update(1.01f);
    socket->update(0.01f);
    socket->sendMessage({1});
    socket->update(0.006f);
    TBytes ping = socket->takeSent().back();
    EXPECT_NE(getLE(ping, 0, 2) & C_SOCKET_BIT_PING, 0u);
    // The clock set here is separate from the time passed to update(). The updates above add up to
    // more than a second, yet the round trip measured is 0.08 s, counted on this clock from zero.
    socket->setTime(0.08);
    socket->deliver(datagram(C_SOCKET_BIT_REL | C_SOCKET_BIT_ACK | C_SOCKET_BIT_PONG, 6, 101));
    EXPECT_EQ(socket->m_rttIndex, 1);
    for (float sample : socket->m_rttSamples)
    {
        EXPECT_NEAR(sample, 0.08f, 1e-6f);
    }
    // Because the first Pong overwrites all samples, the average becomes 0.08 at once instead of
    // drifting there from the initial 0.1.
    EXPECT_NEAR(socket->m_avgRTT, 0.08f, 1e-6f);
    EXPECT_NEAR(socket->getPingTime(), 0.08f, 1e-6f);

    // An acknowledgement owed goes out alone after 40 ms.
    socket->takeSent();
    socket->deliver(datagram(C_SOCKET_BIT_REL | C_SOCKET_BIT_ORD, 7, 0, {1}));
    // Packet 7 came at 0.08, so its acknowledgement is due at 0.12: still silent at 0.115, sent by
    // 0.121. It carries the next sequence, 102, and acknowledges 7, since the two Pong packets 5
    // and 6 also moved rcvCUR.
    socket->setTime(0.115);
    socket->update(0.001f);
    EXPECT_TRUE(socket->takeSent().empty());
    socket->setTime(0.121);
    socket->update(0.001f);
    std::vector<TBytes> acks = socket->takeSent();
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0], (TBytes{0x03, 0, 102, 0, 0, 0, 7, 0, 0, 0}));
}

TEST_F(SocketTest, WaitingPacketsAreListedAfterTheBody)
{
    auto socket = openSocket(4);
    // 5 never comes, so all three packets wait. They arrive as 7, 9, 6, but the list that goes out
    // is sorted: 6, 7, 9 and then the count 3. The second flag byte, 0x01, is the EACK bit.
    for (std::uint32_t seq : {7u, 9u, 6u})
    {
        socket->deliver(datagram(C_SOCKET_BIT_REL | C_SOCKET_BIT_ORD, seq, 0, {1}));
    }
    socket->sendMessage({0xAB, 0xCD});
    socket->update(0.006f);
    std::vector<TBytes> sent = socket->takeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0],
              (TBytes{0x07, 0x01, 101, 0, 0, 0, 4, 0, 0, 0, 0xAB, 0xCD, 6, 0, 0, 0, 7, 0, 0, 0, 9, 0, 0, 0, 3, 0}));

    // A body too long for the list after it leaves without one.
    socket->sendMessage(message(1010, 1));
    socket->update(0.006f);
    sent = socket->takeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].size(), 1020u);
    EXPECT_EQ(getLE(sent[0], 0, 2), 0x0007u);
}

TEST_F(SocketTest, SilenceClosesTheConnection)
{
    auto socket = openSocket();
    socket->m_timeout = 0.5f;
    for (int i = 0; i < 49; ++i)
    {
        // 49 updates of 0.01 s leave about 0.01 s of the half second. The last step is slightly
        // longer, 0.0101, so that rounding in the float sums cannot keep the socket open.
        socket->update(0.01f);
    }
    EXPECT_EQ(socket->getState(), TSocketState::Open);
    socket->update(0.0101f);
    EXPECT_EQ(socket->getState(), TSocketState::Closed);
    EXPECT_NE(m_log.read().find(closeLine(*socket, 12)), std::string::npos);
}

// Only a datagram that acknowledges what this end sent restores the time-out: a peer answering junk, in any
// state, does not hold a connection open; the real answers do.
TEST_F(SocketTest, JunkDoesNotRestoreTheTimeOutAndAnswersDo)
{
    // The sockets start with 100 as the last sequence sent, so an acknowledgement of 100 is real
    // and the other values are not. The field counts even without the ACK flag, as the last case
    // shows, and a valid next sequence such as 5 does not help when the acknowledgement is wrong.
    const struct
    {
        TSocketState state;
        TBytes datagram;
        bool restores;
    } cases[] = {
        {TSocketState::SynSent, datagram(0, 7, 0xDEADBEEF), false},
        {TSocketState::SynSent, datagram(C_SOCKET_BIT_REL, 0x41414141, 0x41414141, {'j', 'u', 'n', 'k'}), false},
        {TSocketState::SynSent, datagram(C_SOCKET_BIT_ACK, 9, 0x12345678), false},
        {TSocketState::Open, datagram(C_SOCKET_BIT_REL | C_SOCKET_BIT_ACK, 5, 7), false},
        {TSocketState::Open, datagram(0, 3, 0x41414141, {1}), false},
        // The server's answer to the Syn acknowledges sndISS; an open peer's datagrams what was sent.
        {TSocketState::SynSent, datagram(C_SOCKET_BIT_SYN | C_SOCKET_BIT_REL | C_SOCKET_BIT_ACK, 10000, 100), true},
        {TSocketState::Open, datagram(C_SOCKET_BIT_REL | C_SOCKET_BIT_ACK, 5, 100, {1}), true},
        {TSocketState::Open, datagram(0, 3, 100, {1}), true},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(testing::PrintToString(item.datagram));
        auto socket = openSocket();
        socket->m_state = item.state;
        socket->m_timeoutDuration = 30.0f;
        // The remaining time differs from the full duration, so a restore is visible: 30 if the
        // datagram counted, still exactly 0.5 if not.
        socket->m_timeout = 0.5f;
        socket->deliver(item.datagram);
        EXPECT_EQ(socket->m_timeout, item.restores ? 30.0f : 0.5f);
    }
}

// Reliable unordered packets delivered ahead of their turn are remembered only until rcvCUR passes them: a
// long run of them between two updates keeps the list small (it was scanned by every reliable datagram and
// trimmed once a second) and still drops every resend.
TEST_F(SocketTest, TheDeliveredListForgetsWhatTheSequencePassed)
{
    auto socket = openSocket(4);
    constexpr std::uint32_t C_ROUNDS = 20000;
    std::size_t delivered = 0;
    // In the first round 6 is delivered ahead and listed, 5 moves rcvCUR to 5, and the resend of 6
    // moves it to 6 and clears the entry. Each round thus delivers two messages and ends with
    // rcvCUR 2 higher, at 40004 after the last. No update() runs in between, so the trimming must
    // happen on delivery.
    for (std::uint32_t k = 5; k < 5 + 2 * C_ROUNDS; k += 2)
    {
        socket->deliver(datagram(C_SOCKET_BIT_REL, k + 1, 100, {1}));
        socket->deliver(datagram(C_SOCKET_BIT_REL, k, 100, {2}));
        // The resend of the first: dropped, and it moves rcvCUR past it.
        socket->deliver(datagram(C_SOCKET_BIT_REL, k + 1, 100, {1}));
        delivered += drain(*socket).size();
        ASSERT_LE(socket->m_oooDelivered.getSize(), 1u);
    }
    EXPECT_EQ(delivered, 2u * C_ROUNDS);
    EXPECT_EQ(socket->m_rcvCUR, 4u + 2u * C_ROUNDS);

    // A full window ahead of rcvCUR stays listed, in order, until rcvCUR passes each value.
    const std::uint32_t base = socket->m_rcvCUR;
    // Runs downwards from the window's edge, so each value has to be put in front of those already
    // listed. base + 1 is left out to keep rcvCUR in place, which leaves 999 values.
    for (std::uint32_t seq = base + 1000; seq >= base + 2; --seq)
    {
        socket->deliver(datagram(C_SOCKET_BIT_REL, seq, 100, {3}));
    }
    EXPECT_EQ(socket->m_oooDelivered.getSize(), 999u);
    EXPECT_EQ(drain(*socket).size(), 999u);
    socket->deliver(datagram(C_SOCKET_BIT_REL, base + 1, 100, {4}));
    // These 500 resends move rcvCUR on one by one and remove their entries, leaving 999 - 500 =
    // 499.
    for (std::uint32_t seq = base + 2; seq <= base + 501; ++seq)
    {
        socket->deliver(datagram(C_SOCKET_BIT_REL, seq, 100, {3}));
    }
    EXPECT_EQ(socket->m_rcvCUR, base + 501);
    EXPECT_EQ(socket->m_oooDelivered.getSize(), 499u);
    EXPECT_EQ(drain(*socket), (std::vector<TBytes>{{4}})) << "every resend dropped";
}

TEST_F(SocketTest, HandshakeThenQueuedMessageLeavesFirst)
{
    CNetworkLink link(&m_network, 1, SLossSettings{});
    link.client().sendMessage({0x11, 0x22});
    // The message is still in the batch here; the 6 ms step below moves it to the send queue,
    // where it stays because the client is not open yet.
    EXPECT_EQ(link.client().m_toSend.getCount(), 0u);
    link.step(0.006f);
    EXPECT_EQ(link.client().m_toSend.getCount(), 1u) << "reliable data waits until the connection opens";
    // The server opens on the first data packet and drops its body; the resend brings it.
    for (int i = 0; i < 200; ++i)
    {
        link.step(0.001f);
    }
    EXPECT_EQ(link.client().getState(), TSocketState::Open);
    EXPECT_EQ(link.server().getState(), TSocketState::Open);
    EXPECT_EQ(link.server().m_rcvCUR, 101u);
    TBytes bytes;
    ASSERT_TRUE(link.server().receiveMessage(bytes));
    EXPECT_EQ(bytes, (TBytes{0x11, 0x22}));

    // The client closes at once, but the server learns of it only when the next step carries the
    // datagram across.
    link.client().disconnect();
    EXPECT_EQ(link.client().getState(), TSocketState::Closed);
    link.step(0.002f);
    EXPECT_EQ(link.server().getState(), TSocketState::Closed);
}

namespace
{
    // Loss rate as a fraction, 0.05 being one datagram in twenty, and the seed handed to the link.
    struct SLossCase
    {
        double drop;
        std::uint64_t seed;
    };

    class LossyLinkTest : public testing::TestWithParam<SLossCase>
    {
    };
} // namespace

TEST_P(LossyLinkTest, EveryMessageArrivesOnceInOrder)
{
    CLogCapture log;
    CNetwork network;
    SLossSettings settings;
    settings.drop = GetParam().drop;
    settings.duplicate = 0.02;
    settings.reorder = 0.1;
    settings.delay = 0.002f;
    settings.reorderDelay = 0.03f;
    CNetworkLink link(&network, GetParam().seed, settings);
    const std::uint32_t total = 10000;
    std::uint32_t sent = 0;
    std::uint32_t received = 0;
    TBytes bytes;
    // The step limit, 400 simulated seconds, ends the test with a failed count if the connection
    // stalls. The sender adds at most 8 messages per step and pauses at 64 queued packets, so the
    // queue does not grow without bound under loss.
    for (int step = 0; step < 400000 && received < total; ++step)
    {
        for (int i = 0; i < 8 && sent < total && link.client().m_toSend.getCount() < 64; ++i, ++sent)
        {
            // The length follows from the number, 4 to 100 bytes: message 100 has 4 + 3 = 7. With
            // the number in the first two bytes the receiver can check both against its own count,
            // so a lost, repeated or swapped message fails at once.
            TBytes body(4 + sent % 97, static_cast<std::uint8_t>(sent));
            body[0] = static_cast<std::uint8_t>(sent);
            body[1] = static_cast<std::uint8_t>(sent >> 8);
            link.client().sendMessage(body);
        }
        link.step(0.001f);
        while (link.server().receiveMessage(bytes))
        {
            ASSERT_EQ(bytes.size(), 4 + received % 97);
            ASSERT_EQ(getLE(bytes, 0, 2), received & 0xFFFF) << "message out of order or repeated";
            ++received;
        }
        ASSERT_LT(link.client().getState(), TSocketState::Closed);
        ASSERT_LT(link.server().getState(), TSocketState::Closed);
    }
    EXPECT_EQ(received, total);
    EXPECT_EQ(link.client().getState(), TSocketState::Open);
    EXPECT_EQ(link.server().getState(), TSocketState::Open);
    // Without a dropped datagram the run would prove nothing about resending.
    EXPECT_GT(link.getDroppedCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Loss, LossyLinkTest, testing::Values(SLossCase{0.05, 11}, SLossCase{0.20, 12}));

// One thread steps the link while this one sends and receives on the same two sockets. The test
// takes no lock, so it relies on the sockets' own synchronisation.
TEST(SocketThreadTest, NetworkThreadAndGameThreadShareASocket)
{
    CLogCapture log;
    CNetwork network;
    SLossSettings settings;
    settings.drop = 0.05;
    CNetworkLink link(&network, 3, settings);
    std::atomic<bool> done{false};
    std::thread pump(
        [&]
        {
            while (!done.load())
            {
                link.step(0.001f);
                std::this_thread::yield();
            }
        });
    const std::uint32_t total = 2000;
    std::uint32_t received = 0;
    TBytes bytes;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (std::uint32_t sent = 0; received < total && std::chrono::steady_clock::now() < deadline;)
    {
        // At most 200 messages are under way, and the 60-second deadline is real time, since this
        // loop does not count steps.
        if (sent < total && sent < received + 200)
        {
            link.client().sendMessage({static_cast<std::uint8_t>(sent), static_cast<std::uint8_t>(sent >> 8)});
            ++sent;
        }
        while (link.server().receiveMessage(bytes))
        {
            ASSERT_EQ(getLE(bytes, 0, 2), received);
            ++received;
        }
        std::this_thread::yield();
    }
    // The flag must be set before join(), or the other thread would loop for ever.
    done = true;
    pump.join();
    EXPECT_EQ(received, total);
    EXPECT_LT(link.client().getState(), TSocketState::Closed);
}

TEST(SocketCounterTest, TheModuleCountsEveryDatagramAndTheOpenConnectionsOncePerSecond)
{
    CNetwork network;
    CLinkedSocket client(&network);
    CLinkedSocket server(&network);
    server.listen(300);
    client.openActive();
    for (int i = 0; i < 5; ++i)
    {
        client.sendMessage(TBytes(40 + i, 0x5A));
    }
    // Every datagram is carried to the other end, as the operating system would, until none is left.
    std::uint32_t packets = 0;
    std::uint32_t bytes = 0;
    // Moves what both ends have sent and reports whether there was anything. The client goes
    // first, so a reply the server makes at once is carried in the same call; callers repeat until
    // it returns false.
    const auto carry = [&]
    {
        bool moved = false;
        for (auto [from, to] : {std::pair{&client, &server}, std::pair{&server, &client}})
        {
            for (const TBytes& datagram : from->takeSent())
            {
                ++packets;
                bytes += static_cast<std::uint32_t>(datagram.size());
                to->deliver(datagram);
                moved = true;
            }
        }
        return moved;
    };
    for (int i = 1; i <= 50; ++i)
    {
        while (carry())
        {
        }
        client.setTime(i * 0.01);
        server.setTime(i * 0.01);
        client.update(0.01f);
        server.update(0.01f);
    }
    // Carries what the last update produced. Anything left behind would count as sent but not as
    // received, and the two totals below would differ.
    while (carry())
    {
    }
    ASSERT_EQ(client.getState(), TSocketState::Open);
    ASSERT_EQ(server.getState(), TSocketState::Open);
    TBytes received;
    for (int i = 0; i < 5; ++i)
    {
        ASSERT_TRUE(server.receiveMessage(received));
    }
    EXPECT_GT(bytes, 5u * 40u);

    EXPECT_EQ(network.getCounter(CNetwork::CounterPacketsSent), 0u) << "no second is full yet";
    // 0.6 s publishes nothing; 0.4 s more completes the second. Both sockets belong to this
    // network, so the sent and received totals agree and the one connection counts as two open
    // ends.
    network.updateCounters(0.6f);
    EXPECT_EQ(network.getCounter(CNetwork::CounterBytesSent), 0u);
    network.updateCounters(0.4f);
    EXPECT_EQ(network.getCounter(CNetwork::CounterPacketsSent), packets);
    EXPECT_EQ(network.getCounter(CNetwork::CounterBytesSent), bytes);
    EXPECT_EQ(network.getCounter(CNetwork::CounterPacketsReceived), packets);
    EXPECT_EQ(network.getCounter(CNetwork::CounterBytesReceived), bytes);
    EXPECT_EQ(network.getCounter(CNetwork::CounterOpenConnections), 2u);

    // One end closes: its reset is the next second's traffic, and only the other end is still open; a quiet
    // second after it counts nothing.
    client.disconnect();
    // The reset is taken but not delivered, so nothing is received in this second and the server
    // still counts as open.
    const std::uint32_t reset = static_cast<std::uint32_t>(client.takeSent().size());
    network.updateCounters(1.0f);
    EXPECT_EQ(network.getCounter(CNetwork::CounterPacketsSent), reset);
    EXPECT_GE(reset, 1u);
    EXPECT_EQ(network.getCounter(CNetwork::CounterPacketsReceived), 0u);
    EXPECT_EQ(network.getCounter(CNetwork::CounterOpenConnections), 1u);
    network.updateCounters(1.0f);
    EXPECT_EQ(network.getCounter(CNetwork::CounterPacketsSent), 0u);
}
