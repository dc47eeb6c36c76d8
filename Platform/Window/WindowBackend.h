#pragma once
// Inside the window layer: what a back end does for it, and how it hands native events back.

#include "Platform/Window/WindowTypes.h"

#include <cstdint>
#include <memory>

namespace Orvane::Platform::Detail
{
    struct SNativeWindowDesc
    {
        WindowHandle parent = 0;
        // The client area in screen coordinates.
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::int32_t width = 1;
        std::int32_t height = 1;
        const char* title = "";
    };

    class IWindowBackend
    {
    public:
        virtual ~IWindowBackend() = default;
        virtual bool isHeadless() const = 0;
        virtual const char* getDisplayName() const = 0;
        // The new window's handle, 0 on failure.
        virtual WindowHandle createWindow(const SNativeWindowDesc& desc) = 0;
        virtual void destroyWindow(WindowHandle window) = 0;
        virtual void setTitle(WindowHandle window, const char* title) = 0;
        // The client area in screen coordinates.
        virtual void setGeometry(WindowHandle window, std::int32_t x, std::int32_t y, std::int32_t width,
                                 std::int32_t height) = 0;
        virtual void setVisible(WindowHandle window, bool visible) = 0;
        virtual void iconify(WindowHandle window) = 0;
        virtual void raise(WindowHandle window) = 0;
        virtual void setFocus(WindowHandle window) = 0;
        // Window-manager hints: opacity (0 to 255), the taskbar and above-others states, the owner (0 for
        // none). Headless back ends keep nothing.
        virtual void setOpacity(WindowHandle window, std::uint8_t alpha) = 0;
        virtual void setWindowState(WindowHandle window, bool skipTaskbar, bool above) = 0;
        virtual void setOwner(WindowHandle window, WindowHandle owner) = 0;
        virtual void getScreenSize(std::int32_t& width, std::int32_t& height) = 0;
        // Native cursors: pixels are straight-alpha BGRA rows from the top. 0 when the back end has none.
        virtual std::uintptr_t createCursor(std::uint32_t width, std::uint32_t height, std::int32_t hotX,
                                            std::int32_t hotY, const std::uint8_t* bgraTopDown) = 0;
        virtual std::uintptr_t createStandardCursor(TStandardCursor cursor) = 0;
        virtual void destroyCursor(std::uintptr_t cursor) = 0;
        // Shows the cursor on the window (0: the default one).
        virtual void defineCursor(WindowHandle window, std::uintptr_t cursor) = 0;
        virtual void showCursor(bool visible) = 0;
        virtual bool getCursorPos(std::int32_t& x, std::int32_t& y) = 0;
        virtual void setCursorPos(std::int32_t x, std::int32_t y) = 0;
        // Keeps the pointer inside the window (0: lets it go); false when the system refused, as for a window
        // not on show yet.
        virtual bool confineCursor(WindowHandle window) = 0;
        // Turns waiting native events into the layer's native* calls below.
        virtual void pump() = 0;
        // Waits up to the time for native events; headless back ends just return.
        virtual void waitForEvents(int milliseconds) = 0;
    };

    std::unique_ptr<IWindowBackend> makeHeadlessBackend();
    // Null when the display cannot be opened.
    std::unique_ptr<IWindowBackend> makeX11Backend(const char* displayName);

    // Native events, called by the back ends from pump().
    void nativePost(WindowHandle window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam,
                    std::uint32_t character = 0);
    // The client area moved or changed size (screen coordinates).
    void nativeGeometry(WindowHandle window, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
    void nativeFocus(WindowHandle window, bool gained);
    void nativeMapped(WindowHandle window, bool mapped);
} // namespace Orvane::Platform::Detail
