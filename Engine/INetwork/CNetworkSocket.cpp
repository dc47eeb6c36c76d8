/*
 * Implements a reliable, optionally ordered message connection on top of datagrams, for both the
 * connecting and the listening end. Outgoing messages go from beginSend and endSend into
 * m_pending, where small ones are joined, then through processSend to the wire or into m_toSend,
 * and stay in m_sentByID until acknowledged. Incoming datagrams go through receivePacket, which
 * handles the header and the state, into m_recv, where beginReceive finds them. update drives all
 * that depends on time and must be called regularly. The lists, counters and timers are shared
 * under the recursive m_lock, so a method holding it can call others that take it.
 */
#include "INetwork/CNetworkSocket.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/System/CTimer.h"
#include "INetwork/CNetwork.h"
#include "INetwork/CNetworkPacketManager.h"
#include "INetwork/CNetworkReadPacket.h"
#include "INetwork/CNetworkWritePacket.h"

#include <algorithm>
#include <cstring>

namespace Orvane::Engine
{
    namespace
    {
        constexpr std::uint32_t C_CAPACITY = CNetworkPacket::C_CAPACITY;
        constexpr std::uint32_t C_HEADER = CNetworkPacket::C_HEADER_SIZE;
        // Room a pending packet keeps free when another message joins it.
        constexpr std::uint32_t C_BATCH_SPARE = 54;
        // Reliable packets further ahead than this are taken as stale.
        constexpr std::uint64_t C_RECEIVE_WINDOW = 1000;
        // These three are in seconds: how long a message waits for others to join it, how long an
        // acknowledgement may wait for data to carry it, and the ceiling for the resend interval.
        constexpr float C_PENDING_WAIT = 0.005f;
        constexpr double C_ACK_DELAY = 0.04;
        constexpr float C_MAX_RESEND = 0.15f;
        // Packets longer than this leave without an EACK list, which could not fit after them.
        constexpr std::uint32_t C_MAX_EACK_BODY = C_CAPACITY - 8;

        // Together with the next function this tells which messages must not share a packet; see
        // endSend.
        bool isRelOrd(std::uint32_t flags)
        {
            return (flags & C_SOCKET_BIT_REL) != 0 && (flags & C_SOCKET_BIT_ORD) != 0;
        }

        bool isOrdWithoutRel(std::uint32_t flags)
        {
            return (flags & C_SOCKET_BIT_ORD) != 0 && (flags & C_SOCKET_BIT_REL) == 0;
        }

        void putUInt16(std::uint8_t* at, std::uint16_t value)
        {
            at[0] = static_cast<std::uint8_t>(value);
            at[1] = static_cast<std::uint8_t>(value >> 8);
        }
    } // namespace

    // Both timers start from the same reading, so neither begins with a huge elapsed time.
    CNetworkSocket::CNetworkSocket(CNetwork* network) : m_network(network)
    {
        m_ackTimer = _getTime();
        m_rttTimer = m_ackTimer;
        m_network->addSocket(this);
    }

    // Returns all packets to the pool, which frees only those it holds. m_received needs no step
    // of its own, because it stays at the head of m_recv until endReceive.
    CNetworkSocket::~CNetworkSocket()
    {
        m_network->removeSocket(this);
        CNetworkPacketManager* pool = m_network->getPacketManager();
        while (!m_oooWaiting.isEmpty())
        {
            pool->destroyReadPacket(m_oooWaiting.removeFirst());
        }
        while (!m_latencyHold.isEmpty())
        {
            pool->destroyReadPacket(m_latencyHold.removeFirst());
        }
        while (!m_recv.isEmpty())
        {
            pool->destroyReadPacket(m_recv.removeFirst());
        }
        while (!m_toSend.isEmpty())
        {
            pool->destroyWritePacket(m_toSend.removeFirst());
        }
        while (!m_sentByID.isEmpty())
        {
            pool->destroyWritePacket(m_sentByID.removeFirst());
        }
        // Packets the socket still holds outside its lists go back as well.
        if (m_pending != nullptr)
        {
            pool->destroyWritePacket(m_pending);
        }
        if (m_writing != nullptr)
        {
            pool->destroyWritePacket(m_writing);
        }
    }

    // Seconds as a double. The counter is converted before the division so that the fraction
    // survives.
    double CNetworkSocket::_getTime() const
    {
        return static_cast<double>(CTimer::getCounter()) / CTimer::getFrequency();
    }

    // Sets what the pool leaves stale and puts the cursor behind the header, so the body can be
    // written first and the header filled in when the sequence number is known.
    CNetworkWritePacket* CNetworkSocket::_takeWritePacket(std::uint32_t flags)
    {
        CNetworkWritePacket* packet = m_network->getPacketManager()->createWritePacket();
        packet->m_owner = this;
        packet->m_flags = flags;
        packet->m_capacity = C_CAPACITY;
        packet->m_buffer = packet->m_data;
        packet->m_cursor = C_HEADER;
        packet->m_state = 0;
        return packet;
    }

    // Copies one message out and releases it. The lock is not held between beginReceive and
    // endReceive, so two threads must not receive on one socket at once: the second beginReceive
    // would raise.
    bool CNetworkSocket::receiveMessage(std::vector<std::uint8_t>& bytes)
    {
        CNetworkReadPacket* packet = beginReceive();
        if (packet == nullptr)
        {
            return false;
        }
        // For the last message of a joined packet, and for a packet with a single message, the end
        // is the packet's size; otherwise it is the end of the current part.
        const std::uint32_t end = packet->m_subEnd == 0 || packet->m_subEnd == CNetworkReadPacket::C_SUB_LAST
                                      ? packet->m_size
                                      : packet->m_subEnd;
        bytes.assign(packet->m_data + packet->m_cursor, packet->m_data + end);
        endReceive();
        return true;
    }

    // When this returns the message is usually not sent yet: endSend parks it, and a later
    // endSend, update or disconnect passes it on.
    void CNetworkSocket::sendMessage(const std::uint8_t* bytes, std::size_t size)
    {
        CNetworkWritePacket* packet = beginSend();
        packet->writeBytes(bytes, static_cast<std::uint32_t>(size));
        endSend();
    }

    // Copies the datagram, so the caller may reuse its buffer at once. m_subEnd is cleared because
    // a recycled packet still carries the value of its last use.
    void CNetworkSocket::_receiveBytes(const std::uint8_t* bytes, std::size_t size)
    {
        CNetworkReadPacket* packet = m_network->getPacketManager()->createReadPacket();
        packet->m_capacity = CNetworkPacket::C_CAPACITY;
        packet->m_state = CNetworkPacket::C_STATE_RECEIVED;
        const std::size_t length = size < CNetworkPacket::C_CAPACITY ? size : CNetworkPacket::C_CAPACITY;
        std::memcpy(packet->m_data, bytes, length);
        packet->m_size = static_cast<std::uint32_t>(length);
        packet->m_buffer = packet->m_data;
        packet->m_cursor = 0;
        packet->m_subEnd = 0;
        receivePacket(packet);
    }

    // Prepares the accepting end. The numbers follow the same pattern as the client's: with an
    // initial sequence of 100 the next reliable packet is 101 and unreliable ones start at 500.
    void CNetworkSocket::_listen(std::uint32_t initialSequence)
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_state = TSocketState::Listen;
        m_sndISS = initialSequence;
        m_sndNXT = initialSequence + 1;
        m_sndUNA = initialSequence;
        m_sndNXTUNR = initialSequence + 400;
    }

    void CNetworkSocket::_returnWritePacket(CNetworkWritePacket* packet)
    {
        m_network->getPacketManager()->destroyWritePacket(packet);
    }

    void CNetworkSocket::_returnReadPacket(CNetworkReadPacket* packet)
    {
        m_network->getPacketManager()->destroyReadPacket(packet);
    }

    // Only changes the state and logs; no packet is sent and none is released. The type serves the
    // log alone: each call site passes its own number, so the log shows which path closed the
    // socket.
    void CNetworkSocket::close(int type)
    {
        {
            std::lock_guard<std::recursive_mutex> guard(m_lock);
            m_state = TSocketState::Closed;
        }
        logPrint("Socket %x internal close type %d\n",
                 static_cast<unsigned int>(reinterpret_cast<std::uintptr_t>(this)), type);
    }

    // The timer starts with the first unacknowledged packet and later ones leave it alone.
    // Otherwise a steady stream of packets would keep pushing the acknowledgement back.
    void CNetworkSocket::_markAckOwed()
    {
        if (!m_ackToSend)
        {
            m_ackTimer = _getTime();
        }
        m_ackToSend = true;
    }

    // Makes a packet available to beginReceive, with the cursor already behind the header. With a
    // latency set it waits in m_latencyHold until update releases it; only the delivery is
    // delayed, since the callers count the packet as received straight away.
    void CNetworkSocket::_addToRecvList(CNetworkReadPacket* packet)
    {
        if (packet->m_size < 1 || packet->m_size > C_CAPACITY)
        {
            ORVANE_RAISE(CInternalErrorException, "Invalid packet size\n");
        }
        packet->m_cursor = C_HEADER;
        if (m_latency > 1.1920929e-7f)
        {
            packet->m_delay = 0.0f;
            m_latencyHold.addLast(packet);
        }
        else
        {
            m_recv.addLast(packet);
        }
    }

    // Delivers the held packets that have become next in line. With m_rcvCUR at 5 and 6, 7 and 9
    // waiting, it delivers 6 and 7 and stops; 9 waits for 8. It relies on m_oooWaiting giving the
    // lowest key first.
    void CNetworkSocket::_acceptWaiting()
    {
        while (!m_oooWaiting.isEmpty() && m_oooWaiting.getFirst()->key == m_rcvCUR + 1)
        {
            CNetworkReadPacket* packet = m_oooWaiting.removeFirst();
            _addToRecvList(packet);
            // The packet may be read after being queued because the lock is held, so no receiver
            // can have returned it yet.
            m_rcvCUR = packet->m_seqID;
        }
    }

    // Takes ownership of the packet: it ends up in one of the socket's lists or goes back to the
    // pool.
    void CNetworkSocket::receivePacket(CNetworkReadPacket* packet)
    {
        m_network->countReceived(packet->m_size);
        bool kept = false;
        {
            std::lock_guard<std::recursive_mutex> guard(m_lock);
            if (packet->m_size < C_HEADER)
            {
                // No header to answer: the peer learns of the fault from a bare "ERR".
                CNetworkWritePacket* reply = _takeWritePacket(0);
                std::memset(reply->m_data, 0, C_HEADER);
                reply->writeBytes("ERR", 4);
                // _send rather than _transmit, because nobody will acknowledge this reply. It is
                // not tracked and can be returned at once.
                _send(reply);
                _returnWritePacket(reply);
                _returnReadPacket(packet);
                close(2);
                return;
            }
            packet->m_cursor = 0;
            std::uint32_t flags = packet->readUInt16();
            std::uint32_t seqID = packet->readUInt32();
            std::uint32_t ackID = packet->readUInt32();
            packet->m_flags = flags;
            bool extendedAck = (flags & C_SOCKET_BIT_EACK) != 0;
            if (extendedAck)
            {
                // The list sits at the end with its count last, so it is found from the back. A
                // bare acknowledgement with one entry has 16 bytes: the count is read at 14, and
                // the list starts at 16 - 2 - 4 = 10.
                packet->m_cursor = packet->m_size - 2;
                std::uint32_t count = packet->readUInt16();
                std::uint32_t start = packet->m_size - 2 - 4 * count;
                // Also catches a count too large for the packet. The unsigned subtraction then
                // wraps to a huge start, which fails the second test.
                if (start < C_HEADER || start >= packet->m_size)
                {
                    logPrint("Received an EACK packet size %d with %d ooo acks, seekpos=%d\n", packet->m_size, count,
                             start);
                    _returnReadPacket(packet);
                    close(3);
                    return;
                }
                // Only processExtendedAck uses up this list, and not every state calls it, so
                // entries of an earlier packet may still be here.
                m_oooAcks.setSize(0);
                packet->m_cursor = start;
                for (std::uint32_t i = 0; i < count; ++i)
                {
                    m_oooAcks.add(packet->readUInt32());
                }
                // Cuts the list off, so that the rest of the code sees just the header and the
                // body.
                packet->m_size = start;
            }
            // Only a datagram that acknowledges what this end sent is the peer's answer: junk that merely
            // has a header must not keep a connection that nobody answers waiting.
            if (ackID >= m_sndISS && ackID < m_sndNXT)
            {
                m_timeout = m_timeoutDuration;
            }
            kept = _receiveInState(packet, flags, seqID, ackID, extendedAck);
            _trimDelivered();
        }
        // Done outside the lock. A kept packet now belongs to a list and may already be in a
        // receiver's hands, so it must not be touched here.
        if (!kept)
        {
            _returnReadPacket(packet);
        }
    }

    // Runs the handshake and hands over to _receiveOpen once the connection stands. True means the
    // packet went into one of the lists; with false the caller returns it to the pool.
    bool CNetworkSocket::_receiveInState(CNetworkReadPacket* packet, std::uint32_t flags, std::uint32_t seqID,
                                         std::uint32_t ackID, bool extendedAck)
    {
        const bool syn = (flags & C_SOCKET_BIT_SYN) != 0;
        const bool ack = (flags & C_SOCKET_BIT_ACK) != 0;
        const bool rst = (flags & C_SOCKET_BIT_RST) != 0;
        switch (m_state.load())
        {
        case TSocketState::SynSent:
            if (syn && ack)
            {
                m_rcvCUR = m_rcvIRS = seqID;
                m_sndUNA = ackID;
                // The state changes before processAck on purpose. Acknowledging the Syn makes
                // processAck call sendPending for messages queued while connecting, and that sends
                // nothing until the socket is open.
                m_state = TSocketState::Open;
                processAck(ackID);
                sendAck();
            }
            else if (syn)
            {
                m_rcvCUR = m_rcvIRS = seqID;
                m_state = TSocketState::SynRcvd;
                sendSynAck();
            }
            else if (ack && rst)
            {
                close(5);
            }
            else if (ack && ackID != m_sndISS)
            {
                sendReset();
            }
            return false;
        case TSocketState::SynRcvd:
            // A repeated Syn has a seqID equal to m_rcvIRS and lands here. It gets a plain
            // acknowledgement, while the tracked answer to the first Syn is repeated by update.
            if (seqID <= m_rcvIRS || seqID > static_cast<std::uint64_t>(m_rcvCUR) + C_RECEIVE_WINDOW)
            {
                sendAck();
            }
            else if (rst)
            {
                close(7);
            }
            else if (syn)
            {
                sendReset();
                close(6);
            }
            else if (ack && ackID == m_sndISS)
            {
                // The body, if any, is not delivered: the peer resends it.
                m_state = TSocketState::Open;
            }
            else if (ack)
            {
                sendReset();
            }
            return false;
        case TSocketState::Listen:
            if (rst)
            {
                return false;
            }
            if (syn)
            {
                m_rcvCUR = m_rcvIRS = seqID;
                sendSynAck();
                m_state = TSocketState::SynRcvd;
                return false;
            }
            sendReset();
            close(4);
            return false;
        case TSocketState::Open:
            return _receiveOpen(packet, flags, seqID, ackID, extendedAck);
        // In the remaining states the datagram is ignored and goes back to the pool.
        default:
            return false;
        }
    }

    // Handles a datagram on an open connection. Unreliable packets leave through the first branch;
    // for reliable ones the duplicates are sorted out first, then the acknowledgements and ping
    // flags are used, and the body comes last. The return value has the same meaning as in
    // _receiveInState.
    bool CNetworkSocket::_receiveOpen(CNetworkReadPacket* packet, std::uint32_t flags, std::uint32_t seqID,
                                      std::uint32_t ackID, bool extendedAck)
    {
        const bool pingOrPong = (flags & (C_SOCKET_BIT_PING | C_SOCKET_BIT_PONG)) != 0;
        if ((flags & C_SOCKET_BIT_RST) != 0)
        {
            close(8);
            return false;
        }
        if ((flags & C_SOCKET_BIT_REL) == 0)
        {
            if (pingOrPong)
            {
                logPrint("Unreliable packet with PING or PONG\n");
                close(9);
                return false;
            }
            // An ordered unreliable packet that is older than the newest one seen is dropped, not
            // held. An unordered one is accepted however late it comes.
            if ((flags & C_SOCKET_BIT_ORD) != 0 && seqID <= m_rcvCURUNR)
            {
                return false;
            }
            m_rcvCURUNR = std::max(m_rcvCURUNR, seqID);
            _addToRecvList(packet);
            return true;
        }
        // The valid range is m_rcvCUR + 1 to m_rcvCUR + 1000, computed in 64 bits so it does not
        // wrap near the top. A packet outside it is still answered: an old number usually means
        // that the peer missed an acknowledgement and keeps resending.
        if (seqID <= m_rcvCUR || seqID > static_cast<std::uint64_t>(m_rcvCUR) + C_RECEIVE_WINDOW)
        {
            _markAckOwed();
            return false;
        }
        // An unordered packet that was delivered early and has come again. It is not delivered
        // twice, but once it is next in line it moves m_rcvCUR on, which can free packets waiting
        // behind it.
        if (_isDelivered(seqID))
        {
            if (seqID == m_rcvCUR + 1)
            {
                m_rcvCUR = seqID;
            }
            _markAckOwed();
            _acceptWaiting();
            return false;
        }
        if ((flags & C_SOCKET_BIT_NUL) != 0)
        {
            m_rcvCUR = seqID;
            sendAck();
            return false;
        }
        if ((flags & C_SOCKET_BIT_SYN) != 0)
        {
            sendReset();
            close(10);
            return false;
        }
        if ((flags & C_SOCKET_BIT_ACK) != 0)
        {
            if (extendedAck)
            {
                processExtendedAck();
            }
            // Ignores numbers older than the last acknowledgement, which arrive when datagrams
            // overtake each other, and numbers this end has not sent.
            if (m_sndUNA <= ackID && ackID < m_sndNXT)
            {
                m_sndUNA = ackID;
                processAck(ackID);
            }
        }
        if ((flags & C_SOCKET_BIT_PING) != 0)
        {
            // The answer is not sent here. processSend attaches it to the next reliable packet, or
            // update sends it alone.
            m_pongOwed = true;
        }
        // A pong counts only while a ping is out, so a stray one cannot spoil the average.
        if ((flags & C_SOCKET_BIT_PONG) != 0 && m_pingState == 2)
        {
            float rtt = static_cast<float>(_getTime() - m_rttTimer);
            m_lastRTT = rtt;
            m_pingState = 0;
            if (m_rttIndex == -1)
            {
                // The first sample fills all the slots, so the average is usable at once instead
                // of being pulled towards zero. After a first 0.08, a sample of 0.16 goes into
                // slot 1 and gives (7 * 0.08 + 0.16) / 8 = 0.09.
                std::fill(std::begin(m_rttSamples), std::end(m_rttSamples), rtt);
                m_rttIndex = 1;
            }
            else
            {
                m_rttSamples[m_rttIndex] = rtt;
                m_rttIndex = (m_rttIndex + 1) % 8;
            }
            float sum = 0.0f;
            for (float sample : m_rttSamples)
            {
                sum += sample;
            }
            m_avgRTT = sum * 0.125f;
        }
        if (packet->m_size > C_HEADER)
        {
            if (seqID == m_rcvCUR + 1)
            {
                _addToRecvList(packet);
                m_rcvCUR = seqID;
                _markAckOwed();
                _acceptWaiting();
                return true;
            }
            // A copy of a packet already held out of order. It is dropped, but acknowledged again
            // so that the peer learns it has arrived.
            if (m_oooWaiting.find(seqID) != nullptr)
            {
                _markAckOwed();
                return false;
            }
            if ((flags & C_SOCKET_BIT_ORD) != 0)
            {
                // _acceptWaiting reads the number back from the packet when it advances m_rcvCUR,
                // so it must match the key.
                packet->m_seqID = seqID;
                m_oooWaiting.insert(seqID, packet);
                _markAckOwed();
                return true;
            }
            // An unordered packet is delivered ahead of the gap. Its number is noted so that a
            // resend is recognised, since m_rcvCUR has not reached it.
            _noteDelivered(seqID);
            _addToRecvList(packet);
            _markAckOwed();
            return true;
        }
        // Pings and pongs without a body spend a sequence number, so they move m_rcvCUR like data.
        // One that comes early is not stored; the peer's resend fills the gap later. A plain
        // acknowledgement spends no number and falls through.
        if (pingOrPong)
        {
            if (seqID == m_rcvCUR + 1)
            {
                m_rcvCUR = seqID;
                _markAckOwed();
                _acceptWaiting();
            }
            else
            {
                _markAckOwed();
            }
        }
        return false;
    }

    // The binary search needs the ascending order that _noteDelivered keeps.
    bool CNetworkSocket::_isDelivered(std::uint32_t seqID) const
    {
        const std::uint32_t* begin = m_oooDelivered.getData();
        const std::uint32_t* end = begin + m_oooDelivered.getSize();
        return std::binary_search(begin, end, seqID);
    }

    void CNetworkSocket::_noteDelivered(std::uint32_t seqID)
    {
        // Kept ascending, so a look-up is a binary search and the values rcvCUR passed are a prefix.
        std::uint64_t at = m_oooDelivered.getSize();
        // Grows the list by one and shifts larger values up until the place is free: adding 7 to
        // 5, 9 moves the 9 and gives 5, 7, 9.
        m_oooDelivered.add(seqID);
        while (at > 0 && m_oooDelivered[at - 1] > seqID)
        {
            m_oooDelivered[at] = m_oooDelivered[at - 1];
            --at;
        }
        m_oooDelivered[at] = seqID;
    }

    void CNetworkSocket::_trimDelivered()
    {
        // Values at or below rcvCUR can no longer arrive (they fail the window test first), so the list holds
        // at most the window's worth of sequence numbers.
        const std::uint64_t size = m_oooDelivered.getSize();
        std::uint64_t passed = 0;
        // With m_rcvCUR at 12 the list 11, 12, 15 has two passed values, and 15 moves to the
        // front.
        while (passed < size && m_oooDelivered[passed] <= m_rcvCUR)
        {
            ++passed;
        }
        if (passed == 0)
        {
            return;
        }
        for (std::uint64_t i = passed; i < size; ++i)
        {
            m_oooDelivered[i - passed] = m_oooDelivered[i];
        }
        m_oooDelivered.setSize(size - passed);
    }

    // Releases each tracked packet up to and including ackID: with 101, 102 and 103 out, an ackID
    // of 102 leaves 103. This frees room under the limit on unacknowledged packets, so waiting
    // ones are sent next.
    void CNetworkSocket::processAck(std::uint32_t ackID)
    {
        bool removed = false;
        while (!m_sentByID.isEmpty() && m_sentByID.getFirst()->element->m_seqID <= ackID)
        {
            CNetworkWritePacket* packet = m_sentByID.removeFirst();
            _returnWritePacket(packet);
            // m_una counts the entries of m_sentByID. _transmit adds to both together, so zero
            // here means that they have drifted apart.
            if (m_una == 0)
            {
                ORVANE_RAISE(CInternalErrorException, "Invalid UNA count\n");
            }
            --m_una;
            removed = true;
        }
        if (removed && !m_toSend.isEmpty())
        {
            sendPending();
        }
    }

    // Releases packets the peer holds beyond a gap, so only the missing ones are resent. With 101
    // to 104 out and 103, 104 listed, 101 and 102 stay. Both lists are walked once side by side,
    // which works because both ascend.
    void CNetworkSocket::processExtendedAck()
    {
        bool removed = false;
        auto* node = m_sentByID.getFirst();
        for (std::uint64_t i = 0; i < m_oooAcks.getSize() && node != nullptr; ++i)
        {
            std::uint32_t listed = m_oooAcks[i];
            while (node != nullptr && node->element->m_seqID < listed)
            {
                node = node->next;
            }
            if (node != nullptr && node->element->m_seqID == listed)
            {
                // Read before the removal, after which the node may no longer be used.
                auto* next = node->next;
                CNetworkWritePacket* packet = node->element;
                m_sentByID.remove(node);
                _returnWritePacket(packet);
                if (m_una == 0)
                {
                    ORVANE_RAISE(CInternalErrorException, "Invalid UNA count\n");
                }
                --m_una;
                removed = true;
                node = next;
            }
        }
        m_oooAcks.setSize(0);
        if (removed && !m_toSend.isEmpty())
        {
            sendPending();
        }
    }

    // Gives the message at the head of m_recv, or null when there is none. The packet stays at the
    // head and belongs to the socket; the caller reads it and then calls endReceive before asking
    // for the next one.
    CNetworkReadPacket* CNetworkSocket::beginReceive()
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (m_received != nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, "A packet is already received on that socket\n");
        }
        if (m_recv.isEmpty())
        {
            return nullptr;
        }
        CNetworkReadPacket* packet = m_recv.getFirst()->element;
        if (packet->m_size == 0)
        {
            ORVANE_RAISE(CInternalErrorException, "Invalid packet to recv\n");
        }
        if ((packet->m_flags & C_SOCKET_BIT_MULTI) != 0)
        {
            // In a joined packet each message has a two-byte length in front. With bodies of 5 and
            // 7 the size is 26: the first call reads the length at 10 and ends the part at 17, the
            // second starts at 19 and reaches 26, so it is marked as the last.
            std::uint32_t length = packet->readUInt16();
            std::uint64_t end = static_cast<std::uint64_t>(packet->m_cursor) + length;
            packet->m_subEnd = end < packet->m_size ? static_cast<std::uint32_t>(end) : CNetworkReadPacket::C_SUB_LAST;
        }
        m_received = packet;
        if (packet->m_cursor > packet->m_size)
        {
            ORVANE_RAISE(CInternalErrorException, "Invalid packet state\n");
        }
        return packet;
    }

    void CNetworkSocket::endReceive()
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (m_received == nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, "No packet is received on that socket\n");
        }
        if (m_recv.isEmpty() || m_recv.getFirst()->element != m_received)
        {
            ORVANE_RAISE(CInternalErrorException, "Invalid received packet head\n");
        }
        CNetworkReadPacket* packet = m_received;
        if ((packet->m_flags & C_SOCKET_BIT_MULTI) != 0 && packet->m_subEnd != CNetworkReadPacket::C_SUB_LAST)
        {
            // More messages follow in this packet, so it stays at the head. Setting the cursor to
            // the end of the part also skips whatever the caller left unread.
            packet->m_cursor = packet->m_subEnd;
        }
        else
        {
            m_recv.removeFirst();
            _returnReadPacket(packet);
        }
        if (!m_recv.isEmpty() && m_recv.getFirst()->element->m_cursor > m_recv.getFirst()->element->m_size)
        {
            ORVANE_RAISE(CInternalErrorException, "Invalid packet state\n");
        }
        m_received = nullptr;
    }

    // Hands out a packet for the caller to fill. Just one can be open per socket, and it stays the
    // socket's property until endSend.
    CNetworkWritePacket* CNetworkSocket::beginSend()
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (m_writing != nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, "A packet is already being sent on that socket\n");
        }
        m_writing = _takeWritePacket(C_SOCKET_BIT_REL | C_SOCKET_BIT_ORD);
        return m_writing;
    }

    // Joins the finished message to m_pending if both fit, which saves a datagram and a header per
    // small message. Otherwise the pending packet is passed on and this one takes its place.
    void CNetworkSocket::endSend()
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        CNetworkWritePacket* packet = m_writing;
        if (packet == nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, "No packet is being sent on that socket\n");
        }
        if (packet->m_state != 0)
        {
            ORVANE_RAISE(CInvalidOperationException, "Invalid write packet state\n");
        }
        if (packet->m_cursor > C_CAPACITY)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Too much data written to packet\n");
        }
        std::uint32_t length = packet->m_cursor;
        m_writing = nullptr;
        if (m_pending == nullptr)
        {
            m_pending = packet;
            // The wait starts now; update sends the packet after five milliseconds even if nothing
            // joins it.
            m_pendingTimer = 0.0f;
            return;
        }
        CNetworkWritePacket* pending = m_pending;
        // With 500 bytes pending, a packet of 469 still joins and one of 470 does not, as 470 + 54
        // + 500 reaches 1024. A joined packet has one set of flags and one sequence number, so
        // ordered unreliable messages are kept apart from reliable ordered ones, which count
        // separately.
        if (length + C_BATCH_SPARE + pending->m_cursor >= C_CAPACITY ||
            (isRelOrd(pending->m_flags) && isOrdWithoutRel(packet->m_flags)) ||
            (isRelOrd(packet->m_flags) && isOrdWithoutRel(pending->m_flags)))
        {
            processSend();
            m_pendingTimer = 0.0f;
            m_pending = packet;
            return;
        }
        // The first join turns a plain packet into a joined one: its body moves up two bytes to
        // make room for its own length. Later joins only append.
        if ((pending->m_flags & C_SOCKET_BIT_MULTI) == 0)
        {
            pending->m_flags |= C_SOCKET_BIT_MULTI;
            std::uint32_t body = pending->m_cursor - C_HEADER;
            std::memmove(pending->m_data + C_HEADER + 2, pending->m_data + C_HEADER, body);
            putUInt16(pending->m_data + C_HEADER, static_cast<std::uint16_t>(body));
            pending->m_cursor += 2;
        }
        pending->writeUInt16(static_cast<std::uint16_t>(length - C_HEADER));
        pending->writeBytes(packet->m_data + C_HEADER, length - C_HEADER);
        pending->m_flags |= packet->m_flags & (C_SOCKET_BIT_REL | C_SOCKET_BIT_ORD);
        _returnWritePacket(packet);
    }

    // Passes m_pending on, to the wire or into m_toSend. In either case m_pending is empty
    // afterwards, as endSend needs.
    void CNetworkSocket::processSend()
    {
        CNetworkWritePacket* packet = m_pending;
        if (packet == nullptr)
        {
            return;
        }
        if (packet->m_state != 0)
        {
            ORVANE_RAISE(CInternalErrorException, "Invalid write packet state\n");
        }
        std::uint32_t flags = packet->m_flags;
        if ((flags & C_SOCKET_BIT_REL) == 0)
        {
            // Unreliable packets ignore the limit on unacknowledged ones. They are not tracked, so
            // they go straight back to the pool.
            writeHeader(packet, flags);
            m_pending = nullptr;
            _send(packet);
            ++m_sndNXTUNR;
            _returnWritePacket(packet);
            return;
        }
        if (_isOpen() && m_una < C_MAX_UNACKNOWLEDGED)
        {
            // A ping that is due, or a pong that is owed, travels with data here and saves a
            // packet of its own.
            if (m_pingState == 1)
            {
                flags |= C_SOCKET_BIT_PING;
                m_pingState = 2;
                m_pingTimer = 0.0f;
                m_rttTimer = _getTime();
            }
            if (m_pongOwed)
            {
                flags |= C_SOCKET_BIT_PONG;
                m_pongOwed = false;
                m_pongTimer = 0.0f;
            }
            flags |= C_SOCKET_BIT_ACK;
            writeHeader(packet, flags);
            ++m_sndNXT;
            // The header just written carries m_rcvCUR, so no separate acknowledgement is needed.
            m_ackToSend = false;
            m_pending = nullptr;
            _transmit(packet, true);
            return;
        }
        // Not open yet, or too many packets unacknowledged. The packet waits without a header,
        // which sendPending writes when it knows the sequence number.
        m_pending = nullptr;
        if (m_toSend.getCount() >= C_MAX_TO_SEND)
        {
            logPrint("Warning: toSend buffer of 4096 packets is full, dropping connection..\n");
            _returnWritePacket(packet);
            close(11);
            return;
        }
        m_toSend.addLast(packet);
    }

    // Fills in the first ten bytes around a finished body and leaves the cursor at the end of the
    // packet. It does not advance the sequence counter; callers do that if the packet is to use up
    // its number.
    void CNetworkSocket::writeHeader(CNetworkWritePacket* packet, std::uint32_t flags)
    {
        if ((flags & C_SOCKET_BIT_ACK) != 0 && isOrdWithoutRel(flags))
        {
            ORVANE_ASSERT(!(flags & C_SOCKET_BIT_ACK));
        }
        std::uint32_t end = packet->m_cursor;
        if ((flags & C_SOCKET_BIT_ACK) != 0 && !m_oooWaiting.isEmpty() && end <= C_MAX_EACK_BODY)
        {
            // As many waiting numbers as fit. A bare acknowledgement ends at 10 and has room for
            // (1024 - 10 - 8) / 4 = 251 of them.
            std::uint32_t count = std::min<std::uint32_t>(m_oooWaiting.getCount(), (C_CAPACITY - end - 8) / 4);
            if (count > 65535)
            {
                ORVANE_RAISE(CInvalidOperationException, "Too many out-of-order packets\n");
            }
            packet->m_cursor = 0;
            packet->writeUInt16(static_cast<std::uint16_t>(flags | C_SOCKET_BIT_EACK));
            packet->writeInt32(m_sndNXT);
            packet->writeInt32(m_rcvCUR);
            packet->m_cursor = end;
            auto* node = m_oooWaiting.getFirst();
            for (std::uint32_t i = 0; i < count; ++i, node = node->next)
            {
                packet->writeInt32(node->key);
            }
            packet->writeUInt16(static_cast<std::uint16_t>(count));
            packet->m_seqID = m_sndNXT;
            return;
        }
        // Reliable and unreliable packets are numbered separately, so a lost unreliable packet
        // leaves no gap that would hold up reliable ones.
        std::uint32_t seqID = (flags & C_SOCKET_BIT_REL) != 0 ? m_sndNXT : m_sndNXTUNR;
        packet->m_cursor = 0;
        packet->writeUInt16(static_cast<std::uint16_t>(flags));
        packet->writeInt32(seqID);
        packet->writeInt32(m_rcvCUR);
        packet->m_cursor = end;
        packet->m_seqID = seqID;
    }

    void CNetworkSocket::_send(CNetworkWritePacket* packet)
    {
        m_network->countSent(packet->m_cursor);
        _handleSend(packet);
    }

    float CNetworkSocket::getPingTime()
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        return m_avgRTT;
    }

    std::uint32_t CNetworkSocket::getSendQueueCount()
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        return static_cast<std::uint32_t>(m_toSend.getCount());
    }

    // With track set, m_sentByID owns the packet until it is acknowledged, and update resends it.
    // Without it the caller still owns the packet and must return it.
    void CNetworkSocket::_transmit(CNetworkWritePacket* packet, bool track)
    {
        if (packet->m_state != 0)
        {
            ORVANE_RAISE(CInternalErrorException, "Invalid write packet state\n");
        }
        if (track)
        {
            ++m_una;
            packet->m_sentTime = m_clock;
            m_sentByID.addLast(packet);
        }
        if (m_state.load() > TSocketState::Open)
        {
            ORVANE_RAISE(CInvalidOperationException, "Socket is not open!\n");
        }
        _send(packet);
    }

    // Sends a header alone with the next sequence number, but without using it up, so the next
    // data packet gets the same one. The reliable flag matters: without it the peer would deliver
    // the packet as an empty unreliable message.
    void CNetworkSocket::sendAck()
    {
        if (m_state.load() < TSocketState::Closed)
        {
            CNetworkWritePacket* packet = _takeWritePacket(C_SOCKET_BIT_ACK | C_SOCKET_BIT_REL);
            writeHeader(packet, C_SOCKET_BIT_ACK | C_SOCKET_BIT_REL);
            _transmit(packet, false);
            _returnWritePacket(packet);
        }
        m_ackToSend = false;
    }

    // Sends the Syn for both ends. The header is written by hand because writeHeader would use
    // m_sndNXT, which is already one past the initial number.
    void CNetworkSocket::sendSynAck()
    {
        const std::uint32_t flags = C_SOCKET_BIT_SYN | C_SOCKET_BIT_REL | C_SOCKET_BIT_ACK;
        CNetworkWritePacket* packet = _takeWritePacket(flags);
        packet->m_cursor = 0;
        packet->writeUInt16(static_cast<std::uint16_t>(flags));
        packet->writeInt32(m_sndISS);
        packet->writeInt32(m_rcvCUR);
        packet->m_seqID = m_sndISS;
        _transmit(packet, true);
    }

    void CNetworkSocket::sendReset()
    {
        const std::uint32_t flags = C_SOCKET_BIT_RST | C_SOCKET_BIT_REL;
        CNetworkWritePacket* packet = _takeWritePacket(flags);
        writeHeader(packet, flags);
        _transmit(packet, true);
    }

    // The headers are written only at this point, so each packet carries its final sequence number
    // and the latest acknowledgement.
    void CNetworkSocket::sendPending()
    {
        while (!m_toSend.isEmpty() && _isOpen() && m_una < C_MAX_UNACKNOWLEDGED)
        {
            CNetworkWritePacket* packet = m_toSend.removeFirst();
            if (packet->m_state != 0)
            {
                ORVANE_RAISE(CInternalErrorException, "Invalid write packet state\n");
            }
            writeHeader(packet, packet->m_flags | C_SOCKET_BIT_ACK);
            ++m_sndNXT;
            m_ackToSend = false;
            _transmit(packet, true);
        }
    }

    void CNetworkSocket::disconnect()
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        TSocketState state = m_state.load();
        if (state == TSocketState::Closed || state == TSocketState::Unopened)
        {
            return;
        }
        // Queued packets go first, then the pending one, as far as the limit on unacknowledged
        // packets allows.
        sendPending();
        if (m_pending != nullptr)
        {
            if (m_pending->m_state != 0)
            {
                ORVANE_RAISE(CInternalErrorException, "Invalid write packet state\n");
            }
            processSend();
        }
        // The reset has to leave before the state changes, because _transmit raises for a state
        // beyond Open.
        sendReset();
        m_state = TSocketState::Closed;
    }

    // Sends a ping or pong without a body. Unlike sendAck it uses up a sequence number, so it is
    // acknowledged and resent like data.
    void CNetworkSocket::_sendStandAlone(std::uint32_t flags)
    {
        CNetworkWritePacket* packet = _takeWritePacket(flags);
        writeHeader(packet, flags);
        ++m_sndNXT;
        _transmit(packet, true);
        m_ackToSend = false;
    }

    // Checks that no packet owned by the send side is marked as in use. _handleSend sets its state
    // back to 0 before returning, so another value means that a packet is shared or was returned
    // too early.
    void CNetworkSocket::_checkBookkeeping()
    {
        if (m_pending != nullptr && m_pending->m_state != 0)
        {
            ORVANE_RAISE(CInternalErrorException, "Invalid send packet state\n");
        }
        if (m_writing != nullptr && m_writing->m_state != 0)
        {
            ORVANE_RAISE(CInternalErrorException, "Invalid write packet state\n");
        }
        for (auto* node = m_sentByID.getFirst(); node != nullptr; node = node->next)
        {
            if (node->element == nullptr)
            {
                ORVANE_RAISE(CInvalidOperationException, "Invalid packet in sentByID list\n");
            }
            if (node->element->m_state != 0)
            {
                ORVANE_RAISE(CInvalidOperationException, "Invalid packet state in sentByID list\n");
            }
        }
        for (auto* node = m_toSend.getFirst(); node != nullptr; node = node->next)
        {
            if (node->element == nullptr)
            {
                ORVANE_RAISE(CInvalidOperationException, "Invalid packet in toSend list\n");
            }
            if (node->element->m_state != 0)
            {
                ORVANE_RAISE(CInvalidOperationException, "Invalid packet state in toSend list\n");
            }
        }
    }

    // One step of the connection, with dt in seconds. A closed socket only advances its clock.
    void CNetworkSocket::update(float dt)
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        _checkBookkeeping();
        m_clock += dt;
        if (m_state.load() >= TSocketState::Closed)
        {
            return;
        }
        m_pendingTimer += dt;
        if (m_pending != nullptr && m_pendingTimer >= C_PENDING_WAIT)
        {
            processSend();
            m_pendingTimer = 0.0f;
        }
        // The interval follows the measured round trip: an average of 0.05 gives 0.09 seconds,
        // while 0.2 would give 0.285 and is held at 0.15.
        float resend = std::min(m_avgRTT * 1.3f + 0.025f, C_MAX_RESEND);
        for (auto* node = m_sentByID.getFirst(); node != nullptr; node = node->next)
        {
            if (m_clock - node->element->m_sentTime > resend)
            {
                node->element->m_sentTime = m_clock;
                // Repeats the bytes as first sent, including the old acknowledgement in the
                // header. This is also how a lost Syn is sent again.
                _send(node->element);
            }
        }
        m_timeout -= dt;
        if (m_timeout <= 0.0f)
        {
            m_timeout = 0.0f;
            // The method goes on after this, which is why the steps below test the state again.
            close(12);
        }
        if (m_ackToSend && _getTime() - m_ackTimer > C_ACK_DELAY && m_state.load() < TSocketState::Closed)
        {
            if (m_pending != nullptr)
            {
                // Reliable data carries the acknowledgement for free, so the pending packet goes
                // first. If it was queued or is unreliable, m_ackToSend is still set and a bare
                // acknowledgement follows.
                processSend();
                m_pendingTimer = 0.0f;
            }
            if (m_ackToSend && m_state.load() < TSocketState::Closed)
            {
                sendAck();
            }
        }
        if (_isOpen())
        {
            // m_pingState is 0 when idle, 1 when a ping is due and 2 while one is out. In state 1
            // the next data packet can carry the ping; if none has left by 0.1 seconds past the
            // interval, the ping goes alone.
            if (m_pingTimer > m_pingInterval || m_pingTimer > 0.9f * m_timeoutDuration)
            {
                if (m_pingState == 0)
                {
                    m_pingState = 1;
                }
                else if (m_pingState == 1 && m_pingTimer > m_pingInterval + 0.1f)
                {
                    _sendStandAlone(C_SOCKET_BIT_PING | C_SOCKET_BIT_REL | C_SOCKET_BIT_ACK);
                    m_pingState = 2;
                    m_pingTimer = 0.0f;
                    m_rttTimer = _getTime();
                }
            }
            // m_pongTimer runs from the last pong, not from the ping's arrival, so after a quiet
            // spell the answer leaves at the next update.
            if (_isOpen() && m_pongOwed && m_pongTimer > 0.02f)
            {
                _sendStandAlone(C_SOCKET_BIT_PONG | C_SOCKET_BIT_REL | C_SOCKET_BIT_ACK);
                m_pongOwed = false;
                m_pongTimer = 0.0f;
            }
        }
        m_pingTimer += dt;
        m_pongTimer += dt;
        for (auto* node = m_latencyHold.getFirst(); node != nullptr;)
        {
            // Taken before the node may be removed from the list.
            auto* next = node->next;
            node->element->m_delay += dt;
            if (node->element->m_delay >= m_latency)
            {
                CNetworkReadPacket* packet = node->element;
                m_latencyHold.remove(node);
                m_recv.addLast(packet);
            }
            node = next;
        }
        // The delivered list is trimmed as rcvCUR passes its values (receivePacket); the second's step has
        // nothing left to do there.
        m_secondTimer += dt;
        if (m_secondTimer >= 1.0f)
        {
            m_secondTimer = 0.0f;
        }
    }
} // namespace Orvane::Engine
