#pragma once

#include <cstdint>
#include <mutex>

namespace Orvane::Engine
{
    // The ODE back-end module: use-counted; its first install installs the kernel and IPhysics.
    class IODEPhysics
    {
    public:
        static void install();
        // Throws CInvalidOperationException when the module is not installed.
        static void uninstall();
        static std::uint32_t getUseCount();

        // The module's back-end lock, which a world points at unless its host shares another one.
        static std::recursive_mutex* getBackendLock();
        // Starts and stops the library; calls pair up, so several worlds may each hold it.
        // Throws CInvalidOperationException when the library cannot start.
        static void acquireLibrary();
        static void releaseLibrary();
        // Makes the library's per-thread data for the calling thread (pool threads call ODE too).
        static void prepareThread();
    };
} // namespace Orvane::Engine
