#pragma once

#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/System/TIterationContinueState.h"
#include "IKernel/Types/CString.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace Orvane::Engine
{
    struct SMonitorInfo
    {
        CString m_deviceName;
        std::int32_t m_left = 0;
        std::int32_t m_top = 0;
        std::int32_t m_width = 0;
        std::int32_t m_height = 0;
        std::int32_t m_workLeft = 0;
        std::int32_t m_workTop = 0;
        std::int32_t m_workWidth = 0;
        std::int32_t m_workHeight = 0;
        bool m_primary = false;
    };

    // One display monitor.
    class CMonitor : public CReferenced
    {
    public:
        virtual bool getInfo(SMonitorInfo& info) = 0;
        // Width and height in millimetres, from the monitor's EDID.
        virtual bool getPhysicalSize(std::uint32_t& width, std::uint32_t& height) = 0;
        // The height of one pixel in inches.
        virtual bool getPixelPitch(double& pitch) = 0;
        // dpiType 0 and 2 ask for the effective DPI, 1 for the raw DPI; any other type throws.
        virtual bool getDpi(std::int32_t dpiType, double& horizontal, double& vertical) = 0;

        // The image size of the first detailed timing descriptor (EDID 1.3, bytes 66 to 68).
        static bool physicalSizeFromEdid(const unsigned char* edid, std::size_t length, std::uint32_t& width,
                                         std::uint32_t& height);
    };

    using TMonitorCallback = std::function<TIterationContinueState(CMonitor*)>;

    // A monitor as a display system other than the kernel's connector folders describes it.
    struct SMonitorDescription
    {
        SMonitorInfo m_info;
        // Millimetres; 0 when the monitor reports no size.
        std::uint32_t m_widthMm = 0;
        std::uint32_t m_heightMm = 0;
    };

    // The connected monitors, the primary one first.
    using TMonitorSource = std::function<std::vector<SMonitorDescription>()>;

    // Installs the source that enumMonitors asks first (the window system's own list); while it lists no
    // monitor, or with none installed (an empty function), the connector folders answer.
    void setMonitorSource(TMonitorSource source);

    // A connected display as the kernel's display-connector folders describe it: its folder holds
    // "status", "modes" (the preferred mode first) and "edid". The name stays the one that callers
    // across the engine use for the platform's monitor.
    class CMonitorWin32 : public CMonitor
    {
    public:
        explicit CMonitorWin32(const CString& connectorFolder, bool primary);

        bool getInfo(SMonitorInfo& info) override;
        bool getPhysicalSize(std::uint32_t& width, std::uint32_t& height) override;
        bool getPixelPitch(double& pitch) override;
        bool getDpi(std::int32_t dpiType, double& horizontal, double& vertical) override;

        // Logs the process's DPI awareness; called once by the kernel install.
        static void initDpiSupport();
        // The monitor nearest to a window (the primary one here), or null when there is none.
        static CMonitorWin32* fromWindow(void* window, const char* drmRoot = "/sys/class/drm");

        // The dots per inch of a pixel pitch, the same on both axes; 96 without a usable pitch.
        static void dpiFromPitch(bool havePitch, double pitch, double& horizontal, double& vertical);

    private:
        CString m_folder;
        bool m_primary;
    };

    // Hands each connected monitor, in order, to the callback; goes on while it answers Continue.
    // Each monitor is released after the call: callers keep the ones they want by adding a reference.
    void enumMonitors(const TMonitorCallback* callback, const char* drmRoot = "/sys/class/drm");
} // namespace Orvane::Engine
