#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    // The planet module, use-counted: the first install brings up the kernel, the renderer, the scene
    // graph and the space module; the last uninstall takes them down again.
    void installIPlanet();
    // Throws CInvalidOperationException without a matching install.
    void uninstallIPlanet();
    std::uint32_t getIPlanetUseCount();
} // namespace Orvane::Engine
