#pragma once

#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace Orvane::Engine
{
    // One display adapter as the device layer reports it.
    class CDisplayAdapterInfo
    {
    public:
        CString m_description;
        std::uint32_t m_vendorId = 0;
        std::uint32_t m_deviceId = 0;
        std::uint32_t m_subSystemId = 0;
        std::uint32_t m_revision = 0;
        std::uint64_t m_dedicatedVideoMemory = 0;
        std::uint64_t m_dedicatedSystemMemory = 0;
        std::uint64_t m_sharedSystemMemory = 0;
        std::uint64_t m_luid = 0;
        // 0 hardware, 1 remote, 2 software.
        std::uint32_t m_kind = 0;
    };

    using TDisplayAdapterList = CArray<std::shared_ptr<CDisplayAdapterInfo>>;

    // Questions about the machine and the process. initialize runs once, early in the kernel install;
    // the other queries keep no state and may be called from any thread.
    class CSystem
    {
    public:
        // Keeps the given arguments, or reads the process's own command line when none are given;
        // records the processor count and the executable's path, and sets MONO_PATH.
        static void initialize(char** arguments, int count);
        // Kernel uninstall: frees the copies initialize made of the process's command line and sets the
        // argument count to 0; arguments handed to initialize stay as they are.
        static void shutdown();

        static int getArgumentCount();
        static char** getArguments();
        // Processors the process may run on; at least 1, also before initialize.
        static std::uint32_t getProcessorCount();
        static const CString& getExecutablePath();
        static const CString& getExecutableDirectory();
        static const CString& getExecutableName();
        static const CString& getApplicationName();
        static void setApplicationName(const CString& name);
        static const CString& getLogName();
        static void setLogName(const CString& name);

        // Megabytes free to this user on the executable's volume; 0 when unknown.
        static float getFreeDiskSpace();
        // Megabytes plus 0.99999905, so that a conversion to integer rounds up to whole megabytes.
        static float getAvailablePhysicalMemory();
        static float getTotalPhysicalMemory();
        // The process's resident memory in bytes (its working set); 0 when the system does not tell.
        static std::uint64_t getResidentBytes();
        // The library's handle, or null with the loader's reason in error when one is given.
        static void* loadLibrary(const CString& path, CString* error = nullptr);
        static CString getUserName();
        static CString getOSName();
        static CString getCPUName();
        static TDisplayAdapterList getDisplayAdapters();

        // The device layer installs the function that lists its adapters; without one the list is empty.
        using TDisplayAdapterSource = std::function<TDisplayAdapterList()>;
        static void setDisplayAdapterSource(TDisplayAdapterSource source);

        // The application name of an executable file name: up to its last '.', or all of it.
        static CString _nameWithoutExtension(const CString& fileName);
        // The processor name from a cpuinfo-style file, else the processor's brand string.
        static CString _cpuNameFrom(const char* cpuInfoPath);
    };
} // namespace Orvane::Engine
