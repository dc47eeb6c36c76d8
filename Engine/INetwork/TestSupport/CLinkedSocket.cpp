/*
 * Joins two sockets in one process so that the protocol can be tested without a network. A
 * socket's _handleSend records its bytes for takeSent or, on a link, passes them to
 * CNetworkLink::_send, which drops, copies and delays them by the policy. Queued datagrams wait
 * until CNetworkLink::step advances the shared clock, delivers those that are due to the opposite
 * end and updates both ends.
 */
#include "INetwork/TestSupport/CLinkedSocket.h"

#include "INetwork/CNetwork.h"
#include "INetwork/CNetworkPacketManager.h"
#include "INetwork/CNetworkReadPacket.h"
#include "INetwork/CNetworkWritePacket.h"

#include <algorithm>
#include <cstring>

namespace Orvane::Engine::Testing
{
    CLinkedSocket::CLinkedSocket(CNetwork* network, CNetworkLink* link, int side)
        : CNetworkSocket(network), m_link(link), m_side(side)
    {
    }

    double CLinkedSocket::_getTime() const
    {
        return m_link != nullptr ? m_link->now() : m_time.load();
    }

    void CLinkedSocket::_handleSend(CNetworkWritePacket* packet)
    {
        packet->m_size = packet->m_cursor;
        packet->m_state = CNetworkPacket::C_STATE_SENDING;
        {
            std::lock_guard<std::mutex> guard(m_sentLock);
            if (m_link == nullptr)
            {
                m_sent.emplace_back(packet->m_data, packet->m_data + packet->m_size);
            }
        }
        if (m_link != nullptr)
        {
            m_link->_send(m_side, packet->m_data, packet->m_size);
        }
        // Both paths above copied the bytes, so the packet is no longer in use once this returns.
        packet->m_state = 0;
    }

    void CLinkedSocket::openActive()
    {
        std::lock_guard<std::recursive_mutex> guard(getLock());
        m_state = TSocketState::SynSent;
        m_sndISS = 100;
        // The Syn itself takes sequence 100, so the next ordered packet is 101.
        m_sndNXT = 101;
        m_sndUNA = 100;
        m_sndNXTUNR = 500;
        sendSynAck();
    }

    void CLinkedSocket::listen(std::uint32_t initialSequence)
    {
        _listen(initialSequence);
    }

    void CLinkedSocket::deliver(const std::uint8_t* bytes, std::size_t size)
    {
        _receiveBytes(bytes, size);
    }

    std::vector<std::vector<std::uint8_t>> CLinkedSocket::takeSent()
    {
        std::lock_guard<std::mutex> guard(m_sentLock);
        std::vector<std::vector<std::uint8_t>> sent;
        sent.swap(m_sent);
        return sent;
    }

    void CLinkedSocket::sendMessage(const std::vector<std::uint8_t>& bytes, std::uint32_t flags)
    {
        CNetworkWritePacket* packet = beginSend();
        packet->m_flags = flags;
        packet->writeBytes(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        endSend();
    }

    CNetworkLink::CNetworkLink(CNetwork* network, std::uint64_t seed, const SLossSettings& settings)
        : m_policy(seed, settings)
    {
        m_ends[0] = std::make_unique<CLinkedSocket>(network, this, 0);
        m_ends[1] = std::make_unique<CLinkedSocket>(network, this, 1);
        // The server must listen first; the client's Syn is only queued here and arrives in a
        // later step.
        server().listen(7000);
        client().openActive();
    }

    CNetworkLink::~CNetworkLink()
    {
        // The ends are declared before the lock and the queue, so by default they would outlive
        // them; resetting them here ends the sockets while everything _send uses still exists.
        m_ends[0].reset();
        m_ends[1].reset();
    }

    void CNetworkLink::_send(int side, const std::uint8_t* bytes, std::size_t size)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_sentCount;
        if (m_policy.shouldDrop())
        {
            ++m_droppedCount;
            return;
        }
        int copies = m_policy.shouldDuplicate() ? 2 : 1;
        for (int i = 0; i < copies; ++i)
        {
            // Each copy draws its own travel time. With the default settings, a datagram sent at
            // 1.0 and held back by a draw of 0.5 is due at 1.011, so one sent at 1.005 without
            // extra delay (due 1.006) overtakes it.
            SDatagram datagram{m_now.load() + m_policy.travelTime(), m_order++, 1 - side,
                               std::vector<std::uint8_t>(bytes, bytes + size)};
            // Keeps the queue sorted by due time, then by sending order, so step needs to look
            // only at the front.
            auto at = std::upper_bound(m_inFlight.begin(), m_inFlight.end(), datagram,
                                       [](const SDatagram& a, const SDatagram& b)
                                       { return a.due < b.due || (a.due == b.due && a.order < b.order); });
            m_inFlight.insert(at, std::move(datagram));
        }
    }

    void CNetworkLink::step(float dt)
    {
        m_now = m_now.load() + dt;
        for (;;)
        {
            SDatagram datagram;
            {
                // The lock covers only the removal: deliver may send a reply, and _send takes this
                // same non-recursive mutex. A reply with a positive delay is due after m_now and
                // waits for a later step.
                std::lock_guard<std::mutex> guard(m_lock);
                if (m_inFlight.empty() || m_inFlight.front().due > m_now.load())
                {
                    break;
                }
                datagram = std::move(m_inFlight.front());
                m_inFlight.pop_front();
            }
            m_ends[datagram.to]->deliver(datagram.bytes);
        }
        client().update(dt);
        server().update(dt);
    }
} // namespace Orvane::Engine::Testing
