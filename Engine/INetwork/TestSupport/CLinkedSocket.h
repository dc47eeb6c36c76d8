#pragma once

#include "INetwork/CNetworkSocket.h"
#include "INetwork/Server/CLossPolicy.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace Orvane::Engine::Testing
{
    class CNetworkLink;

    // A socket for tests: what it sends is recorded and, when it is an end of a link, travels to
    // the other end. Its round-trip and acknowledgement clock is the link's (or a test's) clock.
    class CLinkedSocket : public CNetworkSocket
    {
    public:
        CLinkedSocket(CNetwork* network, CNetworkLink* link = nullptr, int side = 0);

        int getSocket() const override { return -1; }
        void _handleSend(CNetworkWritePacket* packet) override;

        // Starts as the client does (SynSent, initial sequence 100, Syn sent) or waits for a Syn.
        void openActive();
        void listen(std::uint32_t initialSequence);
        // Feeds one datagram as the operating system would.
        void deliver(const std::uint8_t* bytes, std::size_t size);
        void deliver(const std::vector<std::uint8_t>& bytes) { deliver(bytes.data(), bytes.size()); }
        // Datagrams sent so far (taken out by the caller).
        std::vector<std::vector<std::uint8_t>> takeSent();
        // Writes one message and queues it.
        void sendMessage(const std::vector<std::uint8_t>& bytes, std::uint32_t flags = 0x0006);

        // The clock of an unlinked socket.
        void setTime(double seconds) { m_time = seconds; }
        double _getTime() const override;

        using CNetworkSocket::m_ackToSend;
        using CNetworkSocket::m_avgRTT;
        using CNetworkSocket::m_clock;
        using CNetworkSocket::m_lastRTT;
        using CNetworkSocket::m_latency;
        using CNetworkSocket::m_oooDelivered;
        using CNetworkSocket::m_oooWaiting;
        using CNetworkSocket::m_pending;
        using CNetworkSocket::m_pingState;
        using CNetworkSocket::m_pongOwed;
        using CNetworkSocket::m_rcvCUR;
        using CNetworkSocket::m_rcvCURUNR;
        using CNetworkSocket::m_rcvIRS;
        using CNetworkSocket::m_recv;
        using CNetworkSocket::m_rttIndex;
        using CNetworkSocket::m_rttSamples;
        using CNetworkSocket::m_sentByID;
        using CNetworkSocket::m_sndISS;
        using CNetworkSocket::m_sndNXT;
        using CNetworkSocket::m_sndNXTUNR;
        using CNetworkSocket::m_sndUNA;
        using CNetworkSocket::m_state;
        using CNetworkSocket::m_timeout;
        using CNetworkSocket::m_timeoutDuration;
        using CNetworkSocket::m_toSend;
        using CNetworkSocket::m_una;

    private:
        CNetworkLink* m_link;
        int m_side;
        std::mutex m_sentLock;
        std::vector<std::vector<std::uint8_t>> m_sent;
        std::atomic<double> m_time{0.0};
    };

    // Two sockets back to back in one process: a client end (active open) and a server end (passive),
    // with a seeded policy that drops, duplicates, reorders and delays datagrams in both directions.
    // The test steps the clock; each step delivers what is due and updates both ends.
    class CNetworkLink
    {
    public:
        CNetworkLink(CNetwork* network, std::uint64_t seed, const SLossSettings& settings);
        ~CNetworkLink();

        CLinkedSocket& client() { return *m_ends[0]; }
        CLinkedSocket& server() { return *m_ends[1]; }
        double now() const { return m_now.load(); }

        // Advances the clock by dt, delivers the datagrams due and updates both ends.
        void step(float dt);
        // Datagrams sent, dropped and in flight so far.
        std::uint64_t getSentCount() const { return m_sentCount; }
        std::uint64_t getDroppedCount() const { return m_droppedCount; }

        void _send(int side, const std::uint8_t* bytes, std::size_t size);

    private:
        struct SDatagram
        {
            double due;
            std::uint64_t order;
            int to;
            std::vector<std::uint8_t> bytes;
        };

        std::unique_ptr<CLinkedSocket> m_ends[2];
        CLossPolicy m_policy;
        std::mutex m_lock;
        std::deque<SDatagram> m_inFlight;
        std::atomic<double> m_now{0.0};
        std::uint64_t m_order = 0;
        std::atomic<std::uint64_t> m_sentCount{0};
        std::atomic<std::uint64_t> m_droppedCount{0};
    };
} // namespace Orvane::Engine::Testing
