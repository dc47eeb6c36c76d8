#pragma once

#include "IKernel/Types/CString.h"

namespace Orvane::Engine
{
    class CNetworkAdapterSource;
    class CNetworkPacketManager;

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

    private:
        CNetworkPacketManager* m_packetManager;
    };
} // namespace Orvane::Engine
