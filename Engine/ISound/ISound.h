#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    // The sound module: use-counted; only the first install and the last uninstall do work.
    class ISound
    {
    public:
        static void install();
        // Throws CInvalidOperationException when the module is not installed.
        static void uninstall();
        static std::uint32_t getUseCount();
    };
} // namespace Orvane::Engine
