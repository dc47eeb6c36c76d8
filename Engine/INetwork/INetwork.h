#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    // The network module, use-counted; its first install brings up the kernel.
    void installINetwork();
    // Throws CInvalidOperationException without a matching install.
    void uninstallINetwork();
    std::uint32_t getINetworkUseCount();
} // namespace Orvane::Engine
