#pragma once

#include "IKernel/Types/CString.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace Orvane::Engine
{
    class CNetworkAdapterSource;
    class CNetworkPacketManager;
    class CNetworkSocket;

    // The networking module's object: owns the packet pools every transport packet comes from and
    // logs the machine's adapter address. Sockets are POSIX, so starting the socket library is only
    // counted.
    class CNetwork
    {
    public:
        CNetwork();
        // adapters, when given, replaces the system's adapter list for the log line.
        explicit CNetwork(CNetworkAdapterSource* adapters);
        ~CNetwork();
        CNetwork(const CNetwork&) = delete;
        CNetwork& operator=(const CNetwork&) = delete;

        CNetworkPacketManager* getPacketManager() const { return m_packetManager; }

        // The hardware address of the preferred adapter, lower-case hexadecimal bytes joined by "-";
        // empty when no adapter qualifies.
        static CString macAddressText();
        static CString macAddressText(CNetworkAdapterSource& adapters);

        // Modules started and not yet torn down.
        static int getStartCount();

        // The module's traffic of the last whole second over all its sockets, in this order.
        enum TCounter : std::uint32_t
        {
            CounterPacketsSent,
            CounterPacketsReceived,
            CounterBytesReceived,
            CounterBytesSent,
            CounterOpenConnections,
            CounterCount
        };
        // Any thread: one datagram handed to the operating system, or taken from it.
        void countSent(std::size_t bytes);
        void countReceived(std::size_t bytes);
        // Sockets enter the count of open connections while they live.
        void addSocket(CNetworkSocket* socket);
        void removeSocket(CNetworkSocket* socket);
        // Once a frame on the main thread: when a second is full, its tallies and the open connections at its
        // end become the counts, and a new second starts.
        void updateCounters(float dt);
        std::uint32_t getCounter(TCounter counter) const { return m_counters[counter].load(); }

    private:
        CNetworkPacketManager* m_packetManager;
        // Packets sent, packets received, bytes received, bytes sent in the current second.
        std::atomic<std::uint32_t> m_tallies[CounterOpenConnections] = {};
        std::atomic<std::uint32_t> m_counters[CounterCount] = {};
        float m_counterTimer = 0.0f;
        std::mutex m_socketLock;
        std::vector<CNetworkSocket*> m_sockets;
    };
} // namespace Orvane::Engine
