/*
 * Describes the connected monitors from one of two sources: the list of an installed source
 * function or, while that list is empty, the connector folders under drmRoot. enumMonitors picks
 * the source, wraps each entry in a CMonitor and lends it to the callback. Folder monitors read
 * their files afresh on every size, mode or DPI query, so an answer can change or start to fail
 * between calls, while described monitors answer from a stored copy. For both kinds, physical
 * height and pixel height give the pitch, and dpiFromPitch turns that into DPI. The installed
 * source is the only shared state, guarded by s_lock.
 */
#include "IKernel/System/CMonitor.h"

#include "IKernel/Debugging/CLog.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace Orvane::Engine
{
    namespace
    {
        // A file that cannot be opened gives an empty string, just like an empty file, so callers
        // have one failure case to test. At most limit bytes are read, and the second resize trims
        // the buffer to what fread delivered.
        std::string readSmallFile(const std::string& path, std::size_t limit)
        {
            std::string result;
            FILE* file = std::fopen(path.c_str(), "rb");
            if (file == nullptr)
            {
                return result;
            }
            result.resize(limit);
            std::size_t got = std::fread(result.data(), 1, limit, file);
            std::fclose(file);
            result.resize(got);
            return result;
        }

        // Connector folders ("card0-HDMI-A-1") whose status reads "connected", sorted by name.
        std::vector<std::string> connectedConnectors(const char* drmRoot)
        {
            std::vector<std::string> result;
            DIR* directory = drmRoot != nullptr ? opendir(drmRoot) : nullptr;
            if (directory == nullptr)
            {
                return result;
            }
            while (dirent* entry = readdir(directory))
            {
                std::string name = entry->d_name;
                // A bare device such as "card0" has no hyphen and is skipped, as are "." and "..".
                if (name.rfind("card", 0) != 0 || name.find('-') == std::string::npos)
                {
                    continue;
                }
                std::string folder = std::string(drmRoot) + "/" + name;
                std::string status = readSmallFile(folder + "/status", 64);
                // Matching at position 0 only keeps out "disconnected", which holds the same word
                // at index 3; a prefix match also tolerates a trailing newline.
                if (status.rfind("connected", 0) == 0)
                {
                    result.push_back(folder);
                }
            }
            closedir(directory);
            // readdir promises no order. Sorting keeps the first entry, which becomes the primary
            // monitor, the same for the same set of connectors.
            std::sort(result.begin(), result.end());
            return result;
        }

        // Parses the start of the list only: text beginning with "1920x1080" gives 1920 and 1080.
        // An empty file makes sscanf return EOF, hence false. On failure width and height may
        // already have been written.
        bool readPreferredMode(const std::string& folder, int& width, int& height)
        {
            std::string modes = readSmallFile(folder + "/modes", 256);
            return std::sscanf(modes.c_str(), "%dx%d", &width, &height) == 2 && width > 0 && height > 0;
        }

        constexpr double inchesPerMillimetre = 0.039370078740158;
        constexpr double defaultDpi = 96.0;
    } // namespace

    // Each size has 12 bits: the low eight in byte 66 or 67, the high four in one half of byte 68.
    // With 0x0F, 0x28 and 0x21 in those bytes, the width is 0x200 + 0x0F = 527 and the height
    // 0x100 + 0x28 = 296. Index 68 is the last one read, hence the minimum length of 69.
    bool CMonitor::physicalSizeFromEdid(const unsigned char* edid, std::size_t length, std::uint32_t& width,
                                        std::uint32_t& height)
    {
        // A short or missing block has no detailed timing descriptor to read.
        if (edid == nullptr || length < 69)
        {
            return false;
        }
        width = ((static_cast<std::uint32_t>(edid[68]) & 0xF0u) << 4) + edid[66];
        height = ((static_cast<std::uint32_t>(edid[68]) & 0x0Fu) << 8) + edid[67];
        return true;
    }

    CMonitorWin32::CMonitorWin32(const CString& connectorFolder, bool primary)
        : m_folder(connectorFolder), m_primary(primary)
    {
    }

    bool CMonitorWin32::getInfo(SMonitorInfo& info)
    {
        int width = 0;
        int height = 0;
        std::string folder = m_folder.getBuffer() != nullptr ? m_folder.getBuffer() : "";
        if (!readPreferredMode(folder, width, height))
        {
            return false;
        }
        std::size_t slash = folder.rfind('/');
        // "/sys/class/drm/card0-DP-1" becomes "card0-DP-1"; a path without a slash is used whole.
        info.m_deviceName = CString(folder.substr(slash == std::string::npos ? 0 : slash + 1).c_str(), true);
        // Without a display server the desktop layout is unknown: every monitor starts at the origin.
        info.m_left = 0;
        info.m_top = 0;
        info.m_width = width;
        info.m_height = height;
        info.m_workLeft = 0;
        info.m_workTop = 0;
        info.m_workWidth = width;
        info.m_workHeight = height;
        info.m_primary = m_primary;
        return true;
    }

    bool CMonitorWin32::getPhysicalSize(std::uint32_t& width, std::uint32_t& height)
    {
        std::string folder = m_folder.getBuffer() != nullptr ? m_folder.getBuffer() : "";
        std::string edid = readSmallFile(folder + "/edid", 1024);
        return physicalSizeFromEdid(reinterpret_cast<const unsigned char*>(edid.data()), edid.size(), width, height);
    }

    bool CMonitorWin32::getPixelPitch(double& pitch)
    {
        std::uint32_t widthMm = 0;
        std::uint32_t heightMm = 0;
        int width = 0;
        int height = 0;
        std::string folder = m_folder.getBuffer() != nullptr ? m_folder.getBuffer() : "";
        if (!getPhysicalSize(widthMm, heightMm) || !readPreferredMode(folder, width, height))
        {
            return false;
        }
        // 296 mm over 1080 pixels is about 0.274 mm, or 0.0108 inches, per pixel. An EDID height
        // of 0 still succeeds here with a pitch of 0, which dpiFromPitch must cope with.
        pitch = static_cast<double>(heightMm) / static_cast<double>(height) * inchesPerMillimetre;
        return true;
    }

    // The type is only range-checked: 0, 1 and 2 yield the same values. A missing pitch is no
    // failure either, as the default DPI is then reported with true.
    bool CMonitorWin32::getDpi(std::int32_t dpiType, double& horizontal, double& vertical)
    {
        if (dpiType < 0 || dpiType > 2)
        {
            throw std::invalid_argument("Invalid dpiType.");
        }
        double pitch = 0.0;
        const bool havePitch = getPixelPitch(pitch);
        dpiFromPitch(havePitch, pitch, horizontal, vertical);
        return true;
    }

    // The test for a positive pitch also prevents a division by zero. A pitch of 0.0108 inches
    // gives about 92.6 DPI.
    void CMonitorWin32::dpiFromPitch(bool havePitch, double pitch, double& horizontal, double& vertical)
    {
        // One value for both axes from the physical height; a monitor that reports no size (projectors
        // give 0) or none at all counts as 96 DPI.
        const double dpi = havePitch && pitch > 0.0 ? 1.0 / pitch : defaultDpi;
        horizontal = dpi;
        vertical = dpi;
    }

    void CMonitorWin32::initDpiSupport()
    {
        // There is no per-process DPI awareness to ask for here.
        logPrintLevel(1, "Process DPI awareness is: Unaware\n");
    }

    // The new monitor belongs to the caller, who has to release it; nothing here keeps a pointer
    // to it.
    CMonitorWin32* CMonitorWin32::fromWindow(void* window, const char* drmRoot)
    {
        (void)window;
        std::vector<std::string> connectors = connectedConnectors(drmRoot);
        if (connectors.empty())
        {
            return nullptr;
        }
        return new CMonitorWin32(CString(connectors.front().c_str(), true), true);
    }

    namespace MonitorSourceDetail
    {
        std::mutex s_lock;
        TMonitorSource s_source;

        // A monitor of the installed source: everything is in its description.
        class CDescribedMonitor : public CMonitor
        {
        public:
            explicit CDescribedMonitor(const SMonitorDescription& description) : m_description(description) {}

            bool getInfo(SMonitorInfo& info) override
            {
                info = m_description.m_info;
                return true;
            }
            bool getPhysicalSize(std::uint32_t& width, std::uint32_t& height) override
            {
                width = m_description.m_widthMm;
                height = m_description.m_heightMm;
                return width != 0 && height != 0;
            }
            bool getPixelPitch(double& pitch) override
            {
                // Unlike the folder monitor, a height of 0 millimetres is reported as failure
                // here; getDpi ends at the default either way.
                if (m_description.m_heightMm == 0 || m_description.m_info.m_height <= 0)
                {
                    return false;
                }
                pitch = static_cast<double>(m_description.m_heightMm) /
                        static_cast<double>(m_description.m_info.m_height) * inchesPerMillimetre;
                return true;
            }
            bool getDpi(std::int32_t dpiType, double& horizontal, double& vertical) override
            {
                if (dpiType < 0 || dpiType > 2)
                {
                    throw std::invalid_argument("Invalid dpiType.");
                }
                double pitch = 0.0;
                const bool havePitch = getPixelPitch(pitch);
                CMonitorWin32::dpiFromPitch(havePitch, pitch, horizontal, vertical);
                return true;
            }

        private:
            SMonitorDescription m_description;
        };

        std::vector<SMonitorDescription> describedMonitors()
        {
            TMonitorSource source;
            {
                // The source is copied under the lock but called after it is let go. A source that
                // itself calls setMonitorSource would otherwise deadlock, because std::mutex is
                // not recursive.
                std::lock_guard<std::mutex> guard(s_lock);
                source = s_source;
            }
            return source ? source() : std::vector<SMonitorDescription>();
        }
    } // namespace MonitorSourceDetail

    void setMonitorSource(TMonitorSource source)
    {
        std::lock_guard<std::mutex> guard(MonitorSourceDetail::s_lock);
        MonitorSourceDetail::s_source = std::move(source);
    }

    void enumMonitors(const TMonitorCallback* callback, const char* drmRoot)
    {
        if (callback == nullptr || !*callback)
        {
            return;
        }
        std::vector<SMonitorDescription> described = MonitorSourceDetail::describedMonitors();
        std::vector<std::string> connectors;
        if (described.empty())
        {
            connectors = connectedConnectors(drmRoot);
        }
        const std::size_t count = described.empty() ? connectors.size() : described.size();
        for (std::size_t i = 0; i < count; ++i)
        {
            // The cast gives both branches a common pointer type, which the conditional operator
            // needs. The first sorted connector counts as primary, while a described monitor
            // carries its own flag.
            CMonitor* monitor = described.empty()
                                    ? static_cast<CMonitor*>(new CMonitorWin32(CString(connectors[i].c_str(), true), i == 0))
                                    : new MonitorSourceDetail::CDescribedMonitor(described[i]);
            TIterationContinueState answer = TIterationContinueState::Stop;
            try
            {
                answer = (*callback)(monitor);
            }
            catch (...)
            {
                // Without this release an exception from the callback would leak the monitor.
                monitor->release();
                throw;
            }
            monitor->release();
            if (answer != TIterationContinueState::Continue)
            {
                break;
            }
        }
    }
} // namespace Orvane::Engine
