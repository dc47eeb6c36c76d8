#pragma once

#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"

#include <cstdint>

namespace Orvane::Engine
{
    // One network adapter as the module ranks it: its first IPv4 address as text (empty when it has
    // none) and its hardware address.
    struct SNetworkAdapter
    {
        CString firstAddress;
        CArray<std::uint8_t> hardwareAddress;
    };

    // Lists the machine's adapters in the system's order; tests give their own list.
    class CNetworkAdapterSource
    {
    public:
        virtual ~CNetworkAdapterSource() = default;
        // False when the system cannot list them.
        virtual bool listAdapters(CArray<SNetworkAdapter>& adapters) = 0;
    };

    // The system's list from getifaddrs: per interface, the hardware address of its link-layer entry
    // and its first IPv4 address.
    class CSystemNetworkAdapterSource : public CNetworkAdapterSource
    {
    public:
        bool listAdapters(CArray<SNetworkAdapter>& adapters) override;
    };
} // namespace Orvane::Engine
