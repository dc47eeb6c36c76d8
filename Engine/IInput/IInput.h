#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    // The input module has no install of its own: the renderer's and the engine's installs count it in.
    class IInput
    {
    public:
        // The first install also installs the kernel and logs "Installing IInput\n".
        static void install();
        // Throws when not installed; the last one logs "IInput uninstalled\n" and uninstalls the kernel.
        static void uninstall();
        static std::int32_t _getUseCount();
    };

    void uninstallIInput();
} // namespace Orvane::Engine
