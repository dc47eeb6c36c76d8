/*
 * Answers which monitors exist and which modes they offer, either from the X server through XRandR
 * or from a list held in memory when the window layer is headless. The headless list is a fixed
 * single monitor until setHeadlessMonitors replaces it, and resetHeadlessMonitors brings the fixed
 * one back. getMonitors chooses the source, and enumDisplaySettings looks up a single mode in its
 * result. Nothing read from the X server is cached: each query opens its own connection and closes
 * it again.
 */
#include "Platform/Window/CDisplayLayer.h"

#include "Platform/Window/CWindowLayer.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace Orvane::Platform
{
    namespace DisplayLayerDetail
    {
        // Guards s_scripted and s_headless, which are changed together.
        std::mutex s_lock;
        // Kept apart from the list itself, so that an empty scripted list can stand for a machine
        // with no monitors instead of falling back to the fixed one.
        bool s_scripted = false;
        std::vector<SDisplayMonitor> s_headless;

        std::vector<SDisplayMonitor> fixedMonitors()
        {
            SDisplayMonitor monitor;
            monitor.name = "Headless-1";
            monitor.width = 1920;
            monitor.height = 1080;
            // A 24-inch 16:9 panel.
            monitor.widthMm = 531;
            monitor.heightMm = 299;
            monitor.primary = true;
            const std::uint32_t sizes[][2] = {{640, 480},   {800, 600},   {1024, 768},  {1280, 720},
                                              {1280, 1024}, {1366, 768},  {1600, 900},  {1920, 1080}};
            for (const auto& size : sizes)
            {
                // Each size is offered at 32 bits per pixel and 60 Hz; the last one equals the
                // monitor's own 1920x1080.
                monitor.modes.push_back(SDisplayMode{size[0], size[1], 32, 60});
            }
            return {monitor};
        }

        // Windows reports 24-bit colour as 32 bits per pixel.
        std::uint32_t bitsPerPixel(int depth)
        {
            return depth == 24 ? 32u : static_cast<std::uint32_t>(depth);
        }

        // Derives the refresh rate from the pixel clock divided by the pixels of a full frame,
        // blanking included. A clock of 148500000 with totals of 2200 by 1125 gives 148500000 /
        // 2475000 = 60 Hz.
        std::uint32_t refreshOf(const XRRModeInfo& mode)
        {
            const double pixels = static_cast<double>(mode.hTotal) * static_cast<double>(mode.vTotal);
            if (pixels <= 0.0)
            {
                // A mode without totals has no computable rate and reports 0, which also avoids
                // dividing by zero.
                return 0;
            }
            double rate = static_cast<double>(mode.dotClock) / pixels;
            if ((mode.modeFlags & RR_DoubleScan) != 0)
            {
                // Double scan draws each line twice, so a frame takes twice as long.
                rate /= 2.0;
            }
            if ((mode.modeFlags & RR_Interlace) != 0)
            {
                // An interlaced mode sends two fields per frame and is reported by its field rate:
                // 74250000 / 2475000 = 30 frames become 60 Hz.
                rate *= 2.0;
            }
            // Rounds to the nearest whole number, so 59.94 Hz is listed as 60 and not cut to 59.
            return static_cast<std::uint32_t>(std::lround(rate));
        }

        // Returns the connected outputs that are in use, primary first. The result is empty if the
        // display can't be opened or XRandR is older than 1.3.
        std::vector<SDisplayMonitor> readXRandR(const char* displayName)
        {
            std::vector<SDisplayMonitor> monitors;
            Display* display = XOpenDisplay(displayName);
            if (display == nullptr)
            {
                return monitors;
            }
            int eventBase = 0;
            int errorBase = 0;
            int major = 0;
            int minor = 0;
            const Window root = DefaultRootWindow(display);
            const std::uint32_t bpp = bitsPerPixel(DefaultDepth(display, DefaultScreen(display)));
            // Version 1.3 brought both XRRGetScreenResourcesCurrent and XRRGetOutputPrimary, which
            // are used below. The Current variant returns what the server already knows, without a
            // slow probe of the hardware.
            if (XRRQueryExtension(display, &eventBase, &errorBase) && XRRQueryVersion(display, &major, &minor) &&
                (major > 1 || (major == 1 && minor >= 3)))
            {
                if (XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root))
                {
                    const RROutput primary = XRRGetOutputPrimary(display, root);
                    for (int o = 0; o < resources->noutput; ++o)
                    {
                        XRROutputInfo* output = XRRGetOutputInfo(display, resources, resources->outputs[o]);
                        if (output == nullptr)
                        {
                            continue;
                        }
                        // A connected output without a CRTC is switched off and shows no part of
                        // the desktop, so it is left out.
                        if (output->connection == RR_Connected && output->crtc != 0)
                        {
                            SDisplayMonitor monitor;
                            monitor.name.assign(output->name, static_cast<std::size_t>(output->nameLen));
                            // The CRTC holds position and size on the desktop. If it can't be
                            // read, the monitor is still listed with its default geometry.
                            if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, output->crtc))
                            {
                                monitor.x = crtc->x;
                                monitor.y = crtc->y;
                                monitor.width = static_cast<std::int32_t>(crtc->width);
                                monitor.height = static_cast<std::int32_t>(crtc->height);
                                XRRFreeCrtcInfo(crtc);
                            }
                            monitor.widthMm = static_cast<std::uint32_t>(output->mm_width);
                            monitor.heightMm = static_cast<std::uint32_t>(output->mm_height);
                            monitor.primary = resources->outputs[o] == primary;
                            for (int m = 0; m < output->nmode; ++m)
                            {
                                // An output lists its modes by id only; the details are in the
                                // shared table of the screen resources. The output's own order is
                                // kept, and it becomes the index order of enumDisplaySettings.
                                for (int r = 0; r < resources->nmode; ++r)
                                {
                                    const XRRModeInfo& info = resources->modes[r];
                                    if (info.id == output->modes[m])
                                    {
                                        monitor.modes.push_back(
                                            SDisplayMode{info.width, info.height, bpp, refreshOf(info)});
                                        break;
                                    }
                                }
                            }
                            monitors.push_back(std::move(monitor));
                        }
                        XRRFreeOutputInfo(output);
                    }
                    XRRFreeScreenResources(resources);
                }
            }
            XCloseDisplay(display);
            // Without a primary output the first one counts as primary; it goes first either way.
            auto primary = std::find_if(monitors.begin(), monitors.end(),
                                        [](const SDisplayMonitor& monitor) { return monitor.primary; });
            if (primary != monitors.end())
            {
                // Moves the primary to the front and keeps the order of the rest: A, B, C with C
                // as primary becomes C, A, B.
                std::rotate(monitors.begin(), primary, primary + 1);
            }
            else if (!monitors.empty())
            {
                monitors.front().primary = true;
            }
            return monitors;
        }
    } // namespace DisplayLayerDetail

    std::vector<SDisplayMonitor> CDisplayLayer::getMonitors()
    {
        if (CWindowLayer::isHeadless())
        {
            // The list is copied while the lock is held, so the caller's result isn't affected by
            // a later change of the script.
            std::lock_guard<std::mutex> guard(DisplayLayerDetail::s_lock);
            return DisplayLayerDetail::s_scripted ? DisplayLayerDetail::s_headless : DisplayLayerDetail::fixedMonitors();
        }
        return DisplayLayerDetail::readXRandR(CWindowLayer::getDisplayName());
    }

    // Looks up a mode by zero-based index; a null or empty device name means the primary monitor.
    // A caller can count up from 0 until it gets false, and mode is left untouched then. Each call
    // reads the monitors afresh, so the list may change between two calls.
    bool CDisplayLayer::enumDisplaySettings(const char* device, std::uint32_t index, SDisplayMode& mode)
    {
        const std::vector<SDisplayMonitor> monitors = getMonitors();
        const bool primary = device == nullptr || device[0] == '\0';
        for (const SDisplayMonitor& monitor : monitors)
        {
            if (primary ? monitor.primary : monitor.name == device)
            {
                if (index >= monitor.modes.size())
                {
                    // The first matching monitor decides: an index past its modes ends the search
                    // without trying another.
                    return false;
                }
                mode = monitor.modes[index];
                return true;
            }
        }
        return false;
    }

    // Takes effect only while the window layer is headless; otherwise getMonitors never looks at
    // this list.
    void CDisplayLayer::setHeadlessMonitors(const std::vector<SDisplayMonitor>& monitors)
    {
        std::lock_guard<std::mutex> guard(DisplayLayerDetail::s_lock);
        DisplayLayerDetail::s_headless = monitors;
        DisplayLayerDetail::s_scripted = true;
    }

    void CDisplayLayer::resetHeadlessMonitors()
    {
        std::lock_guard<std::mutex> guard(DisplayLayerDetail::s_lock);
        DisplayLayerDetail::s_headless.clear();
        DisplayLayerDetail::s_scripted = false;
    }

    // Needs no lock, as the fixed list is built anew for each call and shares no state.
    std::vector<SDisplayMonitor> CDisplayLayer::getDefaultHeadlessMonitors()
    {
        return DisplayLayerDetail::fixedMonitors();
    }
} // namespace Orvane::Platform
