#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Orvane::Platform
{
    struct SDisplayMode
    {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint32_t bitsPerPixel = 0;
        // Hertz, rounded.
        std::uint32_t refreshRate = 0;
    };

    struct SDisplayMonitor
    {
        // The output's name ("HDMI-1"); display device names in mode queries are these.
        std::string name;
        // The desktop area it shows, in screen coordinates.
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
        // The physical size; 0 when the display does not report one.
        std::uint32_t widthMm = 0;
        std::uint32_t heightMm = 0;
        bool primary = false;
        // In the system's order.
        std::vector<SDisplayMode> modes;
    };

    // The displays of the window system: under X11 the connected XRandR outputs of the window layer's
    // display, headless a list that tests may script (a fixed one until they do).
    class CDisplayLayer
    {
    public:
        // The connected monitors, the primary one first.
        static std::vector<SDisplayMonitor> getMonitors();
        // Mode number index of the named display, or of the primary one for an empty or null name, as the
        // system's display-settings enumeration answers it: false for an unknown display and past the last
        // mode.
        static bool enumDisplaySettings(const char* device, std::uint32_t index, SDisplayMode& mode);

        // What the headless back end answers from now on.
        static void setHeadlessMonitors(const std::vector<SDisplayMonitor>& monitors);
        // Back to the fixed list.
        static void resetHeadlessMonitors();
        static std::vector<SDisplayMonitor> getDefaultHeadlessMonitors();
    };
} // namespace Orvane::Platform
