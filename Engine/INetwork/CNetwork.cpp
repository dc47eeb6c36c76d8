/*
 * Keeps a module's traffic counts and chooses the adapter whose hardware address is logged at
 * start. Sending and receiving add to running tallies from any thread; updateCounters moves them
 * about once a second into the counts that readers see, and counts the open sockets at that
 * moment. The socket list has its own lock, while the tallies and counts are atomics.
 */
#include "INetwork/CNetwork.h"
#include "INetwork/CNetworkSocket.h"

#include "IKernel/Debugging/CLog.h"
#include "INetwork/CNetworkAdapterSource.h"
#include "INetwork/CNetworkPacketManager.h"

#include <atomic>
#include <cstdlib>

namespace Orvane::Engine
{
    namespace
    {
        std::atomic<int> g_startCount{0};

        // 1 for 192.x.x.x, 2 for any other routable first number, 0 for none.
        int rankAddress(const CString& text)
        {
            if (text.isEmpty() || text == "0.0.0.0")
            {
                return 0;
            }
            const char* start = text.getBuffer();
            char* end = nullptr;
            long first = std::strtol(start, &end, 10);
            // Text without a leading number, the 0 range, loopback (127) and broadcast (255) do
            // not qualify.
            if (end == start || first == 0 || first == 127 || first == 255)
            {
                return 0;
            }
            // Addresses starting with 192 rank below the others, so a 10.x.x.x adapter wins over a
            // 192.168.x.x one.
            return first == 192 ? 1 : 2;
        }
    } // namespace

    CNetwork::CNetwork() : CNetwork(nullptr) {}

    CNetwork::CNetwork(CNetworkAdapterSource* adapters)
    {
        ++g_startCount;
        m_packetManager = new CNetworkPacketManager();
        CString mac = adapters != nullptr ? macAddressText(*adapters) : macAddressText();
        logPrint("Mac address: '%s'\n", mac.getBuffer());
    }

    CNetwork::~CNetwork()
    {
        delete m_packetManager;
        --g_startCount;
    }

    void CNetwork::countSent(std::size_t bytes)
    {
        m_tallies[CounterPacketsSent].fetch_add(1);
        m_tallies[CounterBytesSent].fetch_add(static_cast<std::uint32_t>(bytes));
    }

    void CNetwork::countReceived(std::size_t bytes)
    {
        m_tallies[CounterPacketsReceived].fetch_add(1);
        m_tallies[CounterBytesReceived].fetch_add(static_cast<std::uint32_t>(bytes));
    }

    void CNetwork::addSocket(CNetworkSocket* socket)
    {
        std::lock_guard<std::mutex> guard(m_socketLock);
        m_sockets.push_back(socket);
    }

    void CNetwork::removeSocket(CNetworkSocket* socket)
    {
        std::lock_guard<std::mutex> guard(m_socketLock);
        std::erase(m_sockets, socket);
    }

    void CNetwork::updateCounters(float dt)
    {
        m_counterTimer += dt;
        if (m_counterTimer < 1.0f)
        {
            return;
        }
        // The remainder is dropped, so a period ends on a frame boundary: 0.99 plus a frame of
        // 0.05 makes one of 1.04 seconds.
        m_counterTimer = 0.0f;
        // Only the counters before CounterOpenConnections have tallies. The exchange reads and
        // clears in one step, so traffic counted meanwhile falls into this period or the next and
        // is not lost.
        for (std::uint32_t i = 0; i < CounterOpenConnections; ++i)
        {
            m_counters[i].store(m_tallies[i].exchange(0));
        }
        std::uint32_t open = 0;
        {
            // The list holds plain pointers; removeSocket takes the same lock, so a socket cannot
            // leave the list during the count.
            std::lock_guard<std::mutex> guard(m_socketLock);
            for (const CNetworkSocket* socket : m_sockets)
            {
                open += socket->getState() == TSocketState::Open ? 1u : 0u;
            }
        }
        m_counters[CounterOpenConnections].store(open);
    }

    int CNetwork::getStartCount()
    {
        return g_startCount.load();
    }

    CString CNetwork::macAddressText()
    {
        CSystemNetworkAdapterSource system;
        return macAddressText(system);
    }

    CString CNetwork::macAddressText(CNetworkAdapterSource& adapters)
    {
        CArray<SNetworkAdapter> list;
        if (!adapters.listAdapters(list))
        {
            logPrint("Warning: failed to retrieve MAC address..\n");
            return CString();
        }
        CString result;
        int bestRank = 0;
        for (std::uint64_t i = 0; i < list.getSize(); ++i)
        {
            const SNetworkAdapter& adapter = list[i];
            int rank = rankAddress(adapter.firstAddress);
            if (rank <= bestRank)
            {
                continue;
            }
            bestRank = rank;
            result = CString();
            for (std::uint64_t b = 0; b < adapter.hardwareAddress.getSize(); ++b)
            {
                CString part;
                // Bytes are not padded: 0x0a and 0xff give "a-ff".
                part.format(b == 0 ? "%x" : "-%x", adapter.hardwareAddress[b]);
                result += part;
            }
        }
        return result;
    }
} // namespace Orvane::Engine
