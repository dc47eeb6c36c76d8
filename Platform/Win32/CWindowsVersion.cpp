/*
 * Keeps one process-wide reported version behind a mutex and compares requested versions against
 * it. Readers get a copy taken under the lock, so the three numbers belong together.
 */
#include "Platform/Win32/CWindowsVersion.h"

#include <mutex>
#include <tuple>

namespace Orvane::Platform
{
    namespace WindowsVersionDetail
    {
        std::mutex s_lock;
        SWindowsVersion s_version;
    } // namespace WindowsVersionDetail

    bool isWindowsVersionOrGreater(std::uint32_t major, std::uint32_t minor, std::uint32_t servicePack)
    {
        const SWindowsVersion v = getReportedWindowsVersion();
        // Tuples compare from left to right: with 6.1 SP1 reported, 6.0 SP5 passes because the
        // minor number decides before the service pack is looked at.
        return std::tie(v.major, v.minor, v.servicePack) >= std::tie(major, minor, servicePack);
    }

    SWindowsVersion getReportedWindowsVersion()
    {
        std::lock_guard<std::mutex> guard(WindowsVersionDetail::s_lock);
        return WindowsVersionDetail::s_version;
    }

    void setReportedWindowsVersion(const SWindowsVersion& version)
    {
        std::lock_guard<std::mutex> guard(WindowsVersionDetail::s_lock);
        WindowsVersionDetail::s_version = version;
    }

    void resetReportedWindowsVersion()
    {
        setReportedWindowsVersion(SWindowsVersion());
    }
} // namespace Orvane::Platform
