/*
 * Defines the interface through which a window reports its events. A window holds a reference to
 * each registered listener, and passes itself as the first argument, so one listener can serve
 * several windows.
 */
#pragma once

#include "IRenderer/Windows/WindowEvents.h"
#include "IKernel/Patterns/CManaged.h"

#include <cstdint>

namespace Orvane::Engine
{
    // Declared rather than included, since CWindow.h itself includes this header.
    class CWindow;

    // Told of a window's events after the window has updated its state; every notification does nothing
    // unless overridden.
    class CWindowEventListener : public CManaged
    {
    public:
        virtual void onMoved(CWindow* window, std::int32_t x, std::int32_t y);
        // The size is the one the event carried; the window's outer size may differ and is read
        // with getWindowWidth and getWindowHeight.
        virtual void onResized(CWindow* window, std::uint32_t width, std::uint32_t height);
        virtual void onChar(CWindow* window, const SKeyEvent& event);
        virtual void onKeyDown(CWindow* window, const SKeyEvent& event);
        virtual void onKeyUp(CWindow* window, const SKeyEvent& event);
        virtual void onMouseWheel(CWindow* window, float delta);
        virtual void onMouseMove(CWindow* window, std::uint32_t x, std::uint32_t y);
        virtual void onMouseButtonDown(CWindow* window, std::uint32_t button, std::uint32_t x, std::uint32_t y);
        virtual void onMouseButtonUp(CWindow* window, std::uint32_t button, std::uint32_t x, std::uint32_t y);
        virtual void onFocusGained(CWindow* window);
        virtual void onFocusLost(CWindow* window);
        virtual void onSetCursor(CWindow* window);
    };
} // namespace Orvane::Engine
