#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    // The space module, use-counted: the first install brings up the kernel, the renderer and the
    // scene-graph modules and registers the space shaders of the standard shader library as named
    // resources; the last uninstall takes the three modules down again. The registrations stay.
    void installISpace();
    // Throws CInvalidOperationException without a matching install.
    void uninstallISpace();
    std::uint32_t getISpaceUseCount();
} // namespace Orvane::Engine
