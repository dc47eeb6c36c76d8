#pragma once
// The Windows version the engine's version checks see. Linux has none: the layer reports Windows 10.0
// with no service pack, so the newest paths run; tests report an older one to run the fall-backs.

#include <cstdint>

namespace Orvane::Platform
{
    struct SWindowsVersion
    {
        std::uint32_t major = 10;
        std::uint32_t minor = 0;
        std::uint32_t servicePack = 0;
    };

    // True when the reported version is at least the given one (compared major, minor, service pack).
    bool isWindowsVersionOrGreater(std::uint32_t major, std::uint32_t minor, std::uint32_t servicePack);

    SWindowsVersion getReportedWindowsVersion();
    void setReportedWindowsVersion(const SWindowsVersion& version);
    // Back to Windows 10.0.
    void resetReportedWindowsVersion();
} // namespace Orvane::Platform
