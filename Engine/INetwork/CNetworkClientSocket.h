#pragma once

#include "IKernel/Types/CString.h"
#include "INetwork/CNetworkSocket.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CNetworkClient;

    // Socket error types logged by the receive and send paths, from the socket error codes.
    enum class TSocketError : std::int32_t
    {
        Unknown = 0,
        NotInitialised = 1,
        NetDown = 2,
        Fault = 3,
        Interrupted = 4,
        InProgress = 5,
        Invalid = 6,
        IsConnected = 7,
        NetReset = 8,
        NotSocket = 9,
        NotSupported = 10,
        Shutdown = 11,
        WouldBlock = 12,
        MessageSize = 13,
        TimedOut = 14,
        ConnectionReset = 15,
    };

    // The client end of a connection: a reliable socket on a non-blocking IPv4 UDP socket bound to
    // any local port, which opens the connection (sends its Syn) when it is made. Only datagrams
    // from the peer are taken; an ICMP report that the peer is gone closes an open connection.
    class CNetworkClientSocket : public CNetworkSocket
    {
    public:
        // host: a dotted IPv4 address or a host name.
        CNetworkClientSocket(CNetworkClient* client, const CString& host, std::uint16_t port);
        ~CNetworkClientSocket() override;

        int getSocket() const override { return m_socket; }
        // Receives and processes one datagram; false when none was waiting or an error occurred.
        bool handleRecv();
        void _handleSend(CNetworkWritePacket* packet) override;

        // The time the peer has to answer, then the time-out that every received datagram restores.
        void setTimeout(float timeout, float timeoutDuration);
        const sockaddr_in& getPeer() const { return m_peer; }

        // The socket error code (10035 and so on) of a system error number, and its logged type.
        static int errorCode(int systemError);
        static TSocketError errorType(int code);

    private:
        // Empties the queue of ICMP reports; true when one says the peer cannot be reached.
        bool _readErrorQueue();

        CNetworkClient* m_client;
        int m_socket = -1;
        sockaddr_in m_local{};
        // Drops are logged once per kind.
        bool m_strangerLogged = false;
        bool m_oversizeLogged = false;
    };
} // namespace Orvane::Engine
