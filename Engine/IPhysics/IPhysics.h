#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    // The physics module: use-counted; only the first install and the last uninstall do work.
    class IPhysics
    {
    public:
        static void install();
        // Throws CInvalidOperationException when the module is not installed.
        static void uninstall();
        static std::uint32_t getUseCount();
    };
} // namespace Orvane::Engine
