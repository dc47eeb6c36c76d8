#include "INetwork/CNetwork.h"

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
            if (end == start || first == 0 || first == 127 || first == 255)
            {
                return 0;
            }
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
                part.format(b == 0 ? "%x" : "-%x", adapter.hardwareAddress[b]);
                result += part;
            }
        }
        return result;
    }
} // namespace Orvane::Engine
