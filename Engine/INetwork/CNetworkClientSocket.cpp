/*
 * Runs the client end of a connection over a non-blocking IPv4 UDP socket. The constructor opens
 * the socket, resolves the peer and sends the first Syn, so an object that was built without an
 * exception is already connecting. From then on handleRecv passes the peer's datagrams to the base
 * class through _receiveBytes, and the base class sends through _handleSend. Both paths rely on
 * m_peer, which the constructor fills in. Failed system calls are mapped by errorCode and then by
 * errorType for the log, and ICMP reports that the peer is gone are collected by _readErrorQueue.
 */
#include "INetwork/CNetworkClientSocket.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "INetwork/CNetwork.h"
#include "INetwork/CNetworkClient.h"
#include "INetwork/CNetworkPacketManager.h"
#include "INetwork/CNetworkReadPacket.h"
#include "INetwork/CNetworkWritePacket.h"

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Orvane::Engine
{
    namespace
    {
        // Winsock's numbers for these conditions, written out because the Linux headers do not
        // define them. errorCode produces them and the table in errorType looks them up, so a code
        // added here needs an entry in both.
        constexpr int C_WSAEINTR = 10004;
        constexpr int C_WSAEFAULT = 10014;
        constexpr int C_WSAEINVAL = 10022;
        constexpr int C_WSAEWOULDBLOCK = 10035;
        constexpr int C_WSAEINPROGRESS = 10036;
        constexpr int C_WSAENOTSOCK = 10038;
        constexpr int C_WSAEMSGSIZE = 10040;
        constexpr int C_WSAEOPNOTSUPP = 10045;
        constexpr int C_WSAENETDOWN = 10050;
        constexpr int C_WSAENETRESET = 10052;
        constexpr int C_WSAECONNRESET = 10054;
        constexpr int C_WSAEISCONN = 10056;
        constexpr int C_WSAESHUTDOWN = 10058;
        constexpr int C_WSAETIMEDOUT = 10060;
        constexpr int C_WSANOTINITIALISED = 10093;

        // Datagrams are read into this much room; longer ones are cut and refused.
        constexpr std::size_t C_RECEIVE_ROOM = 4096;
    } // namespace

    // Several system errors share one code: a refused port and an unreachable host both become
    // 10054, which handleRecv and _handleSend treat as the peer being gone. A number without a
    // case passes through unchanged, and errorType then reports it as Unknown.
    int CNetworkClientSocket::errorCode(int systemError)
    {
        switch (systemError)
        {
        case EINTR:
            return C_WSAEINTR;
        case EFAULT:
            return C_WSAEFAULT;
        case EINVAL:
            return C_WSAEINVAL;
        // On Linux EWOULDBLOCK has the same value as EAGAIN, so this one label covers both, and a
        // second would not compile.
        case EAGAIN:
            return C_WSAEWOULDBLOCK;
        case EINPROGRESS:
            return C_WSAEINPROGRESS;
        case ENOTSOCK:
        case EBADF:
            return C_WSAENOTSOCK;
        case EMSGSIZE:
            return C_WSAEMSGSIZE;
        case EOPNOTSUPP:
            return C_WSAEOPNOTSUPP;
        case ENETDOWN:
        case ENETUNREACH:
            return C_WSAENETDOWN;
        case ENETRESET:
            return C_WSAENETRESET;
        case ECONNRESET:
        case ECONNREFUSED:
        case EHOSTUNREACH:
            return C_WSAECONNRESET;
        case EISCONN:
            return C_WSAEISCONN;
        case ESHUTDOWN:
            return C_WSAESHUTDOWN;
        case ETIMEDOUT:
            return C_WSAETIMEDOUT;
        default:
            return systemError;
        }
    }

    // The type is the code's position in the table plus one, so the table must keep the order of
    // TSocketError. For example 10035 stands at index 11 and gives 12, WouldBlock.
    TSocketError CNetworkClientSocket::errorType(int code)
    {
        static const int codes[] = {C_WSANOTINITIALISED, C_WSAENETDOWN,   C_WSAEFAULT,    C_WSAEINTR,
                                    C_WSAEINPROGRESS,    C_WSAEINVAL,     C_WSAEISCONN,   C_WSAENETRESET,
                                    C_WSAENOTSOCK,       C_WSAEOPNOTSUPP, C_WSAESHUTDOWN, C_WSAEWOULDBLOCK,
                                    C_WSAEMSGSIZE,       C_WSAETIMEDOUT,  C_WSAECONNRESET};
        // The bound is the table's length and has to change together with it.
        for (int i = 0; i < 15; ++i)
        {
            if (codes[i] == code)
            {
                return static_cast<TSocketError>(i + 1);
            }
        }
        return TSocketError::Unknown;
    }

    // Throws when a step fails, so the caller never holds a half-open socket. The client must not
    // be null, because its network is fetched before the body runs.
    CNetworkClientSocket::CNetworkClientSocket(CNetworkClient* client, const CString& host, std::uint16_t port)
        : CNetworkSocket(client->getNetwork()), m_client(client)
    {
        m_state = TSocketState::SynSent;
        try
        {
            // SOCK_CLOEXEC keeps the descriptor from leaking into programs this process starts.
            m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            if (m_socket < 0)
            {
                m_state = TSocketState::Unopened;
                ORVANE_RAISE(CNotSupportedException, "Could not create client socket\n");
            }
            m_local.sin_family = AF_INET;
            // Port 0 lets the kernel pick a free local port.
            m_local.sin_port = 0;
            m_local.sin_addr.s_addr = htonl(INADDR_ANY);
            if (::bind(m_socket, reinterpret_cast<const sockaddr*>(&m_local), sizeof(m_local)) != 0)
            {
                m_state = TSocketState::Unopened;
                ORVANE_RAISE(CInvalidOperationException, "Could not bind client socket\n");
            }
            // handleRecv is polled until nothing is waiting; on a blocking socket the last call
            // would stall the thread that pumps the other sockets too.
            int nonBlocking = 1;
            if (::ioctl(m_socket, FIONBIO, &nonBlocking) != 0)
            {
                m_state = TSocketState::Unopened;
                ORVANE_RAISE(CInvalidOperationException, "Can't unblock socket\n");
            }
            m_peer.sin_family = AF_INET;
            m_peer.sin_port = htons(port);
            m_peer.sin_addr.s_addr = INADDR_NONE;
            in_addr parsed{};
            if (inet_aton(host.getBuffer(), &parsed) != 0)
            {
                m_peer.sin_addr = parsed;
            }
            if (m_peer.sin_addr.s_addr == INADDR_NONE)
            {
                addrinfo* results = nullptr;
                bool found = false;
                // This blocks the calling thread while the name is resolved. With no hints the
                // results can include IPv6 entries, hence the family test below; the first IPv4
                // entry wins and only its address is copied, so the port set above stays.
                if (getaddrinfo(host.getBuffer(), nullptr, nullptr, &results) == 0)
                {
                    for (addrinfo* item = results; item != nullptr && !found; item = item->ai_next)
                    {
                        if (item->ai_family == AF_INET)
                        {
                            m_peer.sin_addr = reinterpret_cast<const sockaddr_in*>(item->ai_addr)->sin_addr;
                            found = true;
                        }
                    }
                    // Freed before the not-found exception can be raised, so that path does not
                    // leak the list.
                    freeaddrinfo(results);
                }
                if (!found)
                {
                    ORVANE_RAISE(CNotFoundException, "Can't find host name\n");
                }
            }
            // ICMP reports about what this socket sent (the peer's port closed, its host gone) are queued for
            // handleRecv: an open connection to a server that was killed ends at once instead of waiting out
            // the silence. Without them the time-out still ends it.
            int reportErrors = 1;
            ::setsockopt(m_socket, IPPROTO_IP, IP_RECVERR, &reportErrors, sizeof(reportErrors));
            // The sequence numbers must be in place before sendSynAck, which sends m_sndISS as the
            // Syn's number. The Syn is 100, the first reliable packet after it 101, and unreliable
            // packets count separately from 500.
            m_sentByID.clear();
            m_sndISS = 100;
            m_sndNXT = 101;
            m_sndUNA = 100;
            m_sndNXTUNR = 500;
            if (m_state.load() == TSocketState::SynSent)
            {
                // sendSynAck ends in the virtual _handleSend. During construction that call
                // resolves to this class's version, even if a further derived class overrides it.
                std::lock_guard<std::recursive_mutex> guard(m_lock);
                sendSynAck();
            }
        }
        catch (...)
        {
            // When a constructor throws, its own destructor does not run, so the descriptor is
            // closed here. The base class is complete by now and its destructor still runs, taking
            // the socket off the network.
            if (m_socket >= 0)
            {
                ::close(m_socket);
                m_socket = -1;
            }
            throw;
        }
    }

    // Closes the descriptor only; the base destructor then returns the packets. The peer gets no
    // reset from here, so disconnect has to come first if it should be told.
    CNetworkClientSocket::~CNetworkClientSocket()
    {
        if (m_socket >= 0)
        {
            ::shutdown(m_socket, SHUT_RDWR);
            ::close(m_socket);
        }
        m_socket = -1;
    }

    // Both values are in seconds. update counts m_timeout down, and receivePacket sets it back to
    // m_timeoutDuration: with 10 and 5 the peer has ten seconds for its first answer and five
    // after each later one.
    void CNetworkClientSocket::setTimeout(float timeout, float timeoutDuration)
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_timeout = timeout;
        m_timeoutDuration = timeoutDuration;
    }

    // True means a datagram was taken off the socket, even if it was then dropped, so a caller
    // that drains the socket goes on to the next one.
    bool CNetworkClientSocket::handleRecv()
    {
        // The buffer is larger than a packet because recvfrom cuts silently. A datagram of 1500
        // bytes shows up as 1500 and is refused below, where a buffer of 1024 would make it look
        // like a full, valid packet.
        std::uint8_t buffer[C_RECEIVE_ROOM];
        sockaddr_in sender{};
        socklen_t senderLength = sizeof(sender);
        ssize_t count =
            ::recvfrom(m_socket, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (count < 0)
        {
            // errno is read first because the recvmsg inside _readErrorQueue overwrites it.
            int code = errorCode(errno);
            // A send may have met the report first; the error queue keeps it either way. While connecting it
            // changes nothing: the server may not be up yet, and the connect wait holds.
            if (_readErrorQueue() || code == C_WSAECONNRESET)
            {
                if (m_state.load() == TSocketState::Open)
                {
                    logPrint("!!! Destination host not reachable..\n");
                    close(1);
                }
                return false;
            }
            // The normal end of a drain: nothing is waiting, so nothing is logged.
            if (code == C_WSAEWOULDBLOCK)
            {
                return false;
            }
            logPrint("CNetworkClientSocket::handleRecv: Error type %d\n", static_cast<int>(errorType(code)));
            return false;
        }
        if (count == 0)
        {
            return false;
        }
        // Only the peer speaks on this connection: anyone else could reset or close it.
        if (sender.sin_family != AF_INET || sender.sin_addr.s_addr != m_peer.sin_addr.s_addr ||
            sender.sin_port != m_peer.sin_port)
        {
            if (!m_strangerLogged)
            {
                char text[INET_ADDRSTRLEN] = {};
                inet_ntop(AF_INET, &sender.sin_addr, text, sizeof(text));
                logPrint("Warning: dropping datagrams from %s:%u, which is not the peer\n", text,
                         static_cast<unsigned int>(ntohs(sender.sin_port)));
                m_strangerLogged = true;
            }
            return true;
        }
        if (static_cast<std::size_t>(count) > CNetworkPacket::C_CAPACITY)
        {
            if (!m_oversizeLogged)
            {
                logPrint("Warning: dropping a datagram of %d bytes, longer than a packet\n", static_cast<int>(count));
                m_oversizeLogged = true;
            }
            return true;
        }
        _receiveBytes(buffer, static_cast<std::size_t>(count));
        return true;
    }

    // Reads until recvmsg fails, which with MSG_DONTWAIT happens as soon as the queue is empty.
    // One matching report is enough for true, and the rest are still removed so that they cannot
    // be counted again by a later call.
    bool CNetworkClientSocket::_readErrorQueue()
    {
        bool unreachable = false;
        for (;;)
        {
            // Receives the start of the datagram that caused the report. Its content is not used,
            // so cutting it at 64 bytes does no harm.
            std::uint8_t data[64];
            alignas(cmsghdr) char control[512];
            sockaddr_in offender{};
            iovec part{data, sizeof(data)};
            msghdr message{};
            message.msg_name = &offender;
            message.msg_namelen = sizeof(offender);
            message.msg_iov = &part;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof(control);
            if (::recvmsg(m_socket, &message, MSG_ERRQUEUE | MSG_DONTWAIT) < 0)
            {
                return unreachable;
            }
            for (cmsghdr* item = CMSG_FIRSTHDR(&message); item != nullptr; item = CMSG_NXTHDR(&message, item))
            {
                if (item->cmsg_level != IPPROTO_IP || item->cmsg_type != IP_RECVERR)
                {
                    continue;
                }
                sock_extended_err report{};
                // Copied out rather than read through a cast pointer, which avoids any assumption
                // about the alignment of the control data.
                std::memcpy(&report, CMSG_DATA(item), sizeof(report));
                const bool gone = report.ee_errno == ECONNREFUSED || report.ee_errno == EHOSTUNREACH ||
                                  report.ee_errno == ENETUNREACH;
                // The report names where the refused datagram went: only the peer's counts.
                unreachable = unreachable || (report.ee_origin == SO_EE_ORIGIN_ICMP && gone &&
                                              offender.sin_addr.s_addr == m_peer.sin_addr.s_addr &&
                                              offender.sin_port == m_peer.sin_port);
            }
        }
    }

    // Sends the bytes up to m_cursor as one datagram. The capacity shrinks to that length and is
    // restored when _takeWritePacket next hands the packet out.
    void CNetworkClientSocket::_handleSend(CNetworkWritePacket* packet)
    {
        packet->m_size = packet->m_cursor;
        packet->m_capacity = packet->m_cursor;
        packet->m_state = CNetworkPacket::C_STATE_SENDING;
        ssize_t sent = ::sendto(m_socket, packet->m_data, packet->m_size, 0, reinterpret_cast<const sockaddr*>(&m_peer),
                                sizeof(m_peer));
        // Captured at once, before the logging calls can change errno.
        const int code = sent < 0 ? errorCode(errno) : 0;
        // A refused send is an ICMP report met here instead of in handleRecv, which reads it from the error queue:
        // a burst of resends to a server that went away would log two lines each.
        if (sent != static_cast<ssize_t>(packet->m_size) && code != C_WSAECONNRESET)
        {
            // A failure is only logged. A reliable packet stays in m_sentByID and update sends it
            // again, so a full send buffer costs a delay and not the data.
            logPrint("Cannot send some bytes\n");
            if (sent < 0)
            {
                logPrint("CNetworkClientSocket::_handleSend: Error type %d (%d)\n", static_cast<int>(errorType(code)),
                         code);
            }
        }
        // Reset after a failure too: _checkBookkeeping raises if it finds a tracked packet in any
        // other state.
        packet->m_state = 0;
    }
} // namespace Orvane::Engine
