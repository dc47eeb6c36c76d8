#pragma once

#include "IKernel/Patterns/CManaged.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CList.h"
#include "IKernel/Types/CSortedList.h"

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace Orvane::Engine
{
    class CNetwork;
    class CNetworkReadPacket;
    class CNetworkWritePacket;

    // Connection states of the reliable transport; 4 and above: the connection is gone.
    enum class TSocketState : std::int32_t
    {
        SynSent = 0,
        SynRcvd = 1,
        Listen = 2,
        Open = 3,
        Closed = 4,
        CloseWait = 5,
        Unopened = 6,
    };

    // One end of a connection of the reliable transport over datagrams: connection handshake, a
    // sequence number per reliable packet, cumulative and out-of-order acknowledgements, resends,
    // an unreliable sequence, round trips measured with Ping and Pong, and a time-out. The wire
    // format is shared with the game server. A subclass owns the operating system's socket and
    // hands finished packets to it (_handleSend).
    class CNetworkSocket : public CManaged
    {
    public:
        // Reliable data leaves only while fewer packets than this are unacknowledged.
        static constexpr std::uint32_t C_MAX_UNACKNOWLEDGED = 500;
        // At most this many reliable packets wait to be sent.
        static constexpr std::uint32_t C_MAX_TO_SEND = 4096;
        // Seconds one pump cycle counts at most. A process that was stopped or stalled did not hear silence
        // meanwhile: the datagrams that wait are read first, and the time-out must not run out over them.
        static constexpr float C_MAX_PUMP_STEP = 1.0f;

        explicit CNetworkSocket(CNetwork* network);
        ~CNetworkSocket() override;
        CNetworkSocket(const CNetworkSocket&) = delete;
        CNetworkSocket& operator=(const CNetworkSocket&) = delete;

        virtual int getSocket() const = 0;
        // Hands one finished packet (m_cursor bytes) to the operating system.
        virtual void _handleSend(CNetworkWritePacket* packet) = 0;
        // One step of every timer; dt in seconds.
        virtual void update(float dt);
        // Closes the connection for the numbered cause (logged).
        virtual void close(int type);

        // Processes one received datagram (m_size bytes, m_cursor 0); keeps the packet or returns it.
        void receivePacket(CNetworkReadPacket* packet);
        // The next delivered message (from m_cursor to m_subEnd, or to m_size when m_subEnd is 0 or
        // 0xFFFFFFFF), or null; endReceive finishes it.
        CNetworkReadPacket* beginReceive();
        void endReceive();

        // The next delivered message's bytes, taken and finished at once; false when none waits.
        bool receiveMessage(std::vector<std::uint8_t>& bytes);
        // Writes one message into a packet and queues it.
        void sendMessage(const std::uint8_t* bytes, std::size_t size);

        // A packet to write one message into; endSend queues it.
        CNetworkWritePacket* beginSend();
        void endSend();
        // Flushes what waits and resets the connection.
        void disconnect();

        TSocketState getState() const { return m_state.load(); }
        // Seconds: the mean of the last eight round trips.
        float getPingTime();
        // Packets written and waiting to leave.
        std::uint32_t getSendQueueCount();
        std::recursive_mutex& getLock() { return m_lock; }

    protected:
        // Passive open: waits for the peer's Syn, answering with this initial sequence number.
        void _listen(std::uint32_t initialSequence);
        // Processes one received datagram of at most a packet's capacity, copied into a pooled packet.
        void _receiveBytes(const std::uint8_t* bytes, std::size_t size);
        void processSend();
        void writeHeader(CNetworkWritePacket* packet, std::uint32_t flags);
        void _transmit(CNetworkWritePacket* packet, bool track);
        // Every datagram leaves through here: counted by the module, then handed to the operating system.
        void _send(CNetworkWritePacket* packet);
        void sendAck();
        void sendSynAck();
        void sendReset();
        void sendPending();
        void processAck(std::uint32_t ackID);
        void processExtendedAck();

        // Seconds on the clock that measures round trips and the acknowledgement delay.
        virtual double _getTime() const;

        CNetworkWritePacket* _takeWritePacket(std::uint32_t flags);
        void _returnWritePacket(CNetworkWritePacket* packet);
        void _returnReadPacket(CNetworkReadPacket* packet);

        void _markAckOwed();
        void _addToRecvList(CNetworkReadPacket* packet);
        void _acceptWaiting();
        bool _isOpen() const { return m_state.load() == TSocketState::Open; }
        // Handles one parsed packet in the current state; true when the packet was kept.
        bool _receiveInState(CNetworkReadPacket* packet, std::uint32_t flags, std::uint32_t seqID, std::uint32_t ackID,
                             bool extendedAck);
        bool _receiveOpen(CNetworkReadPacket* packet, std::uint32_t flags, std::uint32_t seqID, std::uint32_t ackID,
                          bool extendedAck);
        void _sendStandAlone(std::uint32_t flags);
        // The delivered list of reliable unordered packets ahead of rcvCUR, ascending.
        bool _isDelivered(std::uint32_t seqID) const;
        void _noteDelivered(std::uint32_t seqID);
        void _trimDelivered();
        void _checkBookkeeping();

        sockaddr_in m_peer{};
        CNetwork* m_network;
        std::recursive_mutex m_lock;
        std::atomic<TSocketState> m_state{TSocketState::Unopened};
        std::uint32_t m_sndISS = 0;
        std::uint32_t m_sndNXT = 0;
        std::uint32_t m_sndUNA = 0;
        std::uint32_t m_sndNXTUNR = 0;
        std::uint32_t m_rcvCUR = 0;
        std::uint32_t m_rcvCURUNR = 0;
        std::uint32_t m_rcvIRS = 0;
        float m_timeout = 30.0f;
        float m_timeoutDuration = 30.0f;
        // Start of the acknowledgement delay, on _getTime's clock.
        double m_ackTimer = 0.0;
        bool m_ackToSend = false;
        CSortedList<CNetworkReadPacket*> m_oooWaiting;
        CArray<std::uint32_t> m_oooAcks;
        CArray<std::uint32_t> m_oooDelivered;
        std::uint32_t m_una = 0;
        CList<CNetworkWritePacket*> m_toSend;
        CList<CNetworkWritePacket*> m_sentByID;
        CList<CNetworkReadPacket*> m_recv;
        CList<CNetworkReadPacket*> m_latencyHold;
        float m_clock = 0.0f;
        float m_pingTimer = 0.0f;
        float m_pongTimer = 0.0f;
        // When the last Ping left, on _getTime's clock.
        double m_rttTimer = 0.0;
        std::uint8_t m_pingState = 0;
        bool m_pongOwed = false;
        float m_pingInterval = 1.0f;
        float m_lastRTT = 0.1f;
        float m_rttSamples[8] = {0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f};
        std::int32_t m_rttIndex = -1;
        float m_avgRTT = 0.1f;
        float m_secondTimer = 0.0f;
        CNetworkWritePacket* m_pending = nullptr;
        CNetworkReadPacket* m_received = nullptr;
        float m_pendingTimer = 0.0f;
        CNetworkWritePacket* m_writing = nullptr;
        float m_latency = 0.0f;
    };
} // namespace Orvane::Engine
