/*
 * Drives an X11 display behind the IWindowBackend interface. Calls from the program become Xlib
 * requests on one connection, guarded by one recursive mutex. In the other direction, pump takes
 * events off the connection and turns them into Win32-style messages, geometry, focus and
 * visibility reports passed to the native functions, while XInput2 raw events go to CWindowLayer.
 * The usual loop is waitForEvents followed by pump. The factory at the end prepares Xlib for
 * threads before it opens the display, then hands the connection to the backend, which closes it
 * when destroyed.
 */
#include "Platform/Window/KeyboardScanCodes.h"
#include "Platform/Window/CWindowLayer.h"
#include "Platform/Window/WindowBackend.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>

#include <poll.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace Orvane::Platform::Detail
{
    namespace
    {
        // Request errors (focus on a window being unmapped, a window gone meanwhile) are expected in a
        // window system driven from outside; they must not end the process.
        int ignoreError(Display*, XErrorEvent*)
        {
            // Xlib ignores the value returned here. The handler covers protocol errors only; a
            // lost connection goes through Xlib's separate I/O error handler.
            return 0;
        }

        // Gives the character a key press produces, with the modifiers held in the event applied,
        // or 0 when the key yields none. Keysyms from 0x1000100 to 0x110FFFF carry a Unicode code
        // point plus 0x1000000, so 0x1000416 gives 0x416.
        std::uint32_t characterOf(XKeyEvent& event)
        {
            char text[8] = {};
            KeySym keysym = 0;
            int length = XLookupString(&event, text, sizeof(text), &keysym, nullptr);
            if (keysym >= 0x1000100 && keysym <= 0x110FFFF)
            {
                return static_cast<std::uint32_t>(keysym - 0x1000000);
            }
            if (length == 1)
            {
                // Through unsigned char, a byte such as 0xE9 becomes 233; a plain signed char
                // would be sign-extended to 0xFFFFFFE9.
                return static_cast<unsigned char>(text[0]);
            }
            return 0;
        }

        // Window handles here are X window ids and cursor values are X cursor ids, with 0 standing
        // for none. Window positions are taken and reported in screen coordinates, while the
        // positions in mouse messages are relative to the window that got the event.
        class CX11Backend : public IWindowBackend
        {
        public:
            // Takes over the open display; the caller must not close it. A null name is stored as
            // an empty string, since std::string cannot be built from a null pointer.
            CX11Backend(Display* display, const char* name) : m_display(display), m_name(name != nullptr ? name : "")
            {
                m_deleteWindow = XInternAtom(m_display, "WM_DELETE_WINDOW", False);
                m_utf8String = XInternAtom(m_display, "UTF8_STRING", False);
                m_netWmName = XInternAtom(m_display, "_NET_WM_NAME", False);
                int event = 0;
                int error = 0;
                // The opcode stored here is what _handle later compares with a generic event to
                // recognise it as XInput2. If the extension is absent the backend still works, but
                // raw input is not selected.
                if (XQueryExtension(m_display, "XInputExtension", &m_xiOpcode, &event, &error))
                {
                    int major = 2;
                    int minor = 0;
                    // The version must be announced before other XInput2 requests; the server
                    // answers with the version it supports.
                    if (XIQueryVersion(m_display, &major, &minor) == Success)
                    {
                        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
                        XISetMask(bits, XI_RawKeyPress);
                        XISetMask(bits, XI_RawKeyRelease);
                        XISetMask(bits, XI_RawMotion);
                        XISetMask(bits, XI_RawButtonPress);
                        XIEventMask mask;
                        mask.deviceid = XIAllMasterDevices;
                        mask.mask_len = sizeof(bits);
                        mask.mask = bits;
                        // Raw events are delivered on root windows, so they are selected there and
                        // not per window. They describe the device and name no target window,
                        // which is why _handleRaw passes no handle on.
                        XISelectEvents(m_display, DefaultRootWindow(m_display), &mask, 1);
                        m_rawKeys = true;
                    }
                }
                XFlush(m_display);
            }

            // Closing the connection also makes the server destroy the windows and cursors that
            // were created through it, so no handle from this backend may be used afterwards.
            ~CX11Backend() override { XCloseDisplay(m_display); }

            bool isHeadless() const override { return false; }
            // The pointer refers to m_name and is valid only as long as the backend lives.
            const char* getDisplayName() const override { return m_name.c_str(); }

            // Creates the window unmapped; it appears only after setVisible. Returns its id as the
            // handle, or 0 when no id was given.
            WindowHandle createWindow(const SNativeWindowDesc& desc) override
            {
                std::lock_guard<std::recursive_mutex> guard(m_lock);
                Window root = DefaultRootWindow(m_display);
                Window parent = desc.parent != 0 ? static_cast<Window>(desc.parent) : root;
                int x = desc.x;
                int y = desc.y;
                // The description gives screen coordinates, but X places a child relative to its
                // parent, so they are converted first. For a top-level window the parent is the
                // root and nothing changes.
                _toParent(parent, x, y);
                XSetWindowAttributes attributes{};
                attributes.background_pixel = BlackPixel(m_display, DefaultScreen(m_display));
                // Only events selected here reach _handle. StructureNotifyMask brings the
                // configure, map and unmap events, and the deferred focus in setFocus depends on
                // the map event.
                attributes.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                    PointerMotionMask | StructureNotifyMask | FocusChangeMask;
                Window window = XCreateWindow(m_display, parent, x, y, static_cast<unsigned>(desc.width),
                                              static_cast<unsigned>(desc.height), 0, CopyFromParent, InputOutput,
                                              CopyFromParent, CWBackPixel | CWEventMask, &attributes);
                if (window == 0)
                {
                    return 0;
                }
                // By listing WM_DELETE_WINDOW the window asks for a client message when the user
                // closes it. Without it a window manager may cut the whole connection instead.
                XSetWMProtocols(m_display, window, &m_deleteWindow, 1);
                // Without this the window manager may place it elsewhere.
                XSizeHints hints{};
                hints.flags = PPosition | PSize;
                hints.x = x;
                hints.y = y;
                hints.width = desc.width;
                hints.height = desc.height;
                XSetWMNormalHints(m_display, window, &hints);
                _setTitle(window, desc.title);
                // Xlib buffers requests on the client side. Without the flush they could sit there
                // until some later call sends the buffer.
                XFlush(m_display);
                return static_cast<WindowHandle>(window);
            }

            void destroyWindow(WindowHandle window) override
            {
                std::lock_guard<std::recursive_mutex> guard(m_lock);
                // A window destroyed while it still waits for the focus must be forgotten; X ids
                // can be reused, and a later window with the same id would otherwise take the
                // focus when it maps.
                if (m_pendingFocus == static_cast<Window>(window))
                {
                    m_pendingFocus = 0;
                }
                XDestroyWindow(m_display, static_cast<Window>(window));
                XFlush(m_display);
            }

            void setOpacity(WindowHandle window, std::uint8_t alpha) override
            {
                std::lock_guard<std::recursive_mutex> guard(m_lock);
                // The property is a fraction of 0xFFFFFFFF.
                const unsigned long opacity = static_cast<unsigned long>(alpha) * 0x01010101ul;
                XChangeProperty(m_display, static_cast<Window>(window), XInternAtom(m_display, "_NET_WM_WINDOW_OPACITY", False),
                                XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&opacity), 1);
                XFlush(m_display);
            }

            // The two flags describe the complete state: the property is replaced as a whole, so a
            // flag passed as false removes that state, and any other state in the list is dropped
            // too. With both false an empty list is written.
            void setWindowState(WindowHandle window, bool skipTaskbar, bool above) override
            {
                std::lock_guard<std::recursive_mutex> guard(m_lock);
                // Atom is an unsigned long, so the vector already has the layout Xlib wants for
                // format 32 data.
                std::vector<Atom> states;
                if (skipTaskbar)
                {
                    states.push_back(XInternAtom(m_display, "_NET_WM_STATE_SKIP_TASKBAR", False));
                }
                if (above)
                {
                    states.push_back(XInternAtom(m_display, "_NET_WM_STATE_ABOVE", False));
                }
                XChangeProperty(m_display, static_cast<Window>(window), XInternAtom(m_display, "_NET_WM_STATE", False),
                                XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(states.data()),
                                static_cast<int>(states.size()));
                XFlush(m_display);
            }

            // Marks the window as transient for its owner, which window managers use to keep it
            // with and above that owner. Owner 0 removes the property and makes the window
            // independent again.
            void setOwner(WindowHandle window, WindowHandle owner) override
            {
                std::lock_guard<std::recursive_mutex> guard(m_lock);
                if (owner != 0)
                {
                    XSetTransientForHint(m_display, static_cast<Window>(window), static_cast<Window>(owner));
                }
                else
                {
                    XDeleteProperty(m_display, static_cast<Window>(window), XA_WM_TRANSIENT_FOR);
                }
                XFlush(m_display);
            }

            void setTitle(WindowHandle window, const char* title) override
            {
                std::lock_guard<std::recursive_mutex> guard(m_lock);
                _setTitle(static_cast<Window>(window), title);
                XFlush(m_display);
            }

            void setGeometry(WindowHandle window, std::int32_t x, std::int32_t y, std::int32_t width,
                             std::int32_t height) override
            {
                std::lock_guard<std::recursive_mutex> guard(m_lock);
                Window root = 0;
                Window parent = 0;
                Window* children = nullptr;
                unsigned int count = 0;
                // The parent is not stored anywhere, so the server is asked for the current one,
                // which is needed to convert the screen position. If the query fails, x and y are
                // used unconverted.
                if (XQueryTree(m_display, static_cast<Window>(window), &root, &parent, &children, &count))
                {
                    // XQueryTree allocates the child list for the caller even though only the
                    // parent is wanted. It is null for a window with no children.
                    if (children != nullptr)
                    {
                        XFree(children);
                    }
                    _toParent(parent, x, y);
                }
                // X rejects a window of zero width or height with an error, so a size of 0 or less
                // becomes 1.
                XMoveResizeWindow(m_display, static_cast<Window>(window), x, y, static_cast<unsigned>(std::max(width, 1)),
                                  static_cast<unsigned>(std::max(height, 1)));
                XFlush(m_display);
            }

            void setVisible(WindowHandle window, bool visible) override
            {
                std::lock_guard<std::recursive_mutex> guard(m_lock);
                if (visible)
                {
                    // Showing a window also puts it on top of its siblings.
                    XMapRaised(m_display, static_cast<Window>(window));
                }
                else
                {
                    XUnmapWindow(m_display, static_cast<Window>(window));
                }
                XFlush(m_display);
            }

            void iconify(WindowHandle window) override
            {
                std::lock_guard<std::recursive_mutex> guard(m_lock);
                XIconifyWindow(m_display, static_cast<Window>(window), DefaultScreen(m_display));
                XFlush(m_display);
            }

            void raise(WindowHandle window) override
            {
                std::lock_guard<std::recursive_mutex> guard(m_lock);
                XRaiseWindow(m_display, static_cast<Window>(window));
                XFlush(m_display);
            }

            // Gives the focus at once if the window is viewable, otherwise leaves it in
            // m_pendingFocus for the MapNotify case in _handle. Only one window can wait: a later
            // call replaces the earlier one.
            void setFocus(WindowHandle window) override
            {
                std::lock_guard<std::recursive_mutex> guard(m_lock);
                XWindowAttributes attributes;
                // The attributes are filled only when the call succeeds, so the order of the two
                // conditions matters. IsViewable means that the window and all its ancestors are
                // mapped.
                if (XGetWindowAttributes(m_display, static_cast<Window>(window), &attributes) &&
                    attributes.map_state == IsViewable)
                {
                    // This request is newer than any waiting one. If the old one were kept, that
                    // window would pull the focus away as soon as it mapped.
                    m_pendingFocus = 0;
                    _giveFocus(static_cast<Window>(window));
                }
                else
                {
                    // The server refuses focus to a window that is not viewable: it gets it once it maps.
                    m_pendingFocus = static_cast<Window>(window);
                }
            }

            void getScreenSize(std::int32_t& width, std::int32_t& height) override
            {
                std::lock_guard<std::recursive_mutex> guard(m_lock);
                width = DisplayWidth(m_display, DefaultScreen(m_display));
                height = DisplayHeight(m_display, DefaultScreen(m_display));
            }

            // Builds a colour cursor from 4 bytes per pixel in the order blue, green, red, alpha,
            // with rows from the top and no padding. Returns 0 if the image cannot be allocated;
            // otherwise the result is to be released with destroyCursor.
            std::uintptr_t createCursor(std::uint32_t width, std::uint32_t height, std::int32_t hotX, std::int32_t hotY,
                                        const std::uint8_t* bgraTopDown) override
            {
                std::lock_guard<std::recursive_mutex> guard(m_lock);
                XcursorImage* image = XcursorImageCreate(static_cast<int>(width), static_cast<int>(height));
                if (image == nullptr)
                {
                    return 0;
                }
                image->xhot = static_cast<XcursorDim>(hotX);
                image->yhot = static_cast<XcursorDim>(hotY);
                // Xcursor wants premultiplied ARGB words.
                for (std::uint32_t i = 0; i < width * height; ++i)
                {
                    const std::uint8_t* p = bgraTopDown + 4 * i;
                    const std::uint32_t a = p[3];
                    // Each colour is scaled by alpha and rounded down: red 200 with alpha 128
                    // gives 25600 / 255 = 100. At alpha 255 colours are unchanged, at alpha 0 they
                    // become 0.
                    const std::uint32_t r = p[2] * a / 255;
                    const std::uint32_t g = p[1] * a / 255;
                    const std::uint32_t b = p[0] * a / 255;
                    image->pixels[i] = (a << 24) | (r << 16) | (g << 8) | b;
                }
                Cursor cursor = XcursorImageLoadCursor(m_display, image);
                // The cursor lives on the server with its own copy of the pixels, so the client
                // image can go at once.
                XcursorImageDestroy(image);
                return static_cast<std::uintptr_t>(cursor);
            }

            // Creates a new cursor on each call, so each result needs its own destroyCursor. Kinds
            // without a case here get the left-pointing arrow.
            std::uintptr_t createStandardCursor(TStandardCursor cursor) override
            {
                std::lock_guard<std::recursive_mutex> guard(m_lock);
                unsigned int shape = XC_left_ptr;
                switch (cursor)
                {
                case TStandardCursor::Wait:
                    shape = XC_watch;
                    break;
                case TStandardCursor::Cross:
                    shape = XC_crosshair;
                    break;
                case TStandardCursor::Size:
                    shape = XC_fleur;
                    break;
                default:
                    break;
                }
                return static_cast<std::uintptr_t>(XCreateFontCursor(m_display, shape));
            }

            void destroyCursor(std::uintptr_t cursor) override
            {
                std::lock_guard<std::recursive_mutex> guard(m_lock);
                if (cursor != 0)
                {
                    // This gives up the id only. The server keeps the cursor itself while a window
                    // still has it defined.
                    XFreeCursor(m_display, static_cast<Cursor>(cursor));
                    XFlush(m_display);
                }
            }

            void defineCursor(WindowHandle window, std::uintptr_t cursor) override
            {
                std::lock_guard<std::recursive_mutex> guard(m_lock);
                if (cursor != 0)
                {
                    XDefineCursor(m_display, static_cast<Window>(window), static_cast<Cursor>(cursor));
                }
                else
                {
                    // With no cursor of its own, the window shows the one of its parent.
                    XUndefineCursor(m_display, static_cast<Window>(window));
                }
                XFlush(m_display);
            }

            // XFixes counts the hide requests of a client, so calls must be balanced: after two
            // hides the cursor comes back only with the second show. The effect covers the whole
            // screen, not just the program's windows.
            void showCursor(bool visible) override
            {
                std::lock_guard<std::recursive_mutex> guard(m_lock);
                if (visible)
                {
                    XFixesShowCursor(m_display, DefaultRootWindow(m_display));
                }
                else
                {
                    XFixesHideCursor(m_display, DefaultRootWindow(m_display));
                }
                XFlush(m_display);
            }

            // Returns false and leaves x and y untouched when the pointer is on another X screen.
            bool getCursorPos(std::int32_t& x, std::int32_t& y) override
            {
                std::lock_guard<std::recursive_mutex> guard(m_lock);
                Window root = 0;
                Window child = 0;
                int rootX = 0;
                int rootY = 0;
                int windowX = 0;
                int windowY = 0;
                unsigned int mask = 0;
                if (!XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &rootX, &rootY, &windowX,
                                   &windowY, &mask))
                {
                    return false;
                }
                x = rootX;
                y = rootY;
                return true;
            }

            void setCursorPos(std::int32_t x, std::int32_t y) override
            {
                std::lock_guard<std::recursive_mutex> guard(m_lock);
                // With source window 0 the move is unconditional, and with the root as destination
                // x and y are absolute screen coordinates.
                XWarpPointer(m_display, 0, DefaultRootWindow(m_display), 0, 0, 0, 0, x, y);
                XFlush(m_display);
            }

            // Keeps the pointer inside the window by an active grab; window 0 releases it. Returns
            // false if the server refuses, for example because the window is not viewable or
            // another client holds a grab.
            bool confineCursor(WindowHandle window) override
            {
                std::lock_guard<std::recursive_mutex> guard(m_lock);
                if (window == 0)
                {
                    XUngrabPointer(m_display, CurrentTime);
                    // A round trip: once this returns, the server has let the pointer go for every client.
                    XSync(m_display, False);
                    return true;
                }
                // Owner events: the pointer's events still reach our windows as without the grab.
                const int status = XGrabPointer(m_display, static_cast<Window>(window), True,
                                                ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                                                GrabModeAsync, static_cast<Window>(window), None, CurrentTime);
                return status == GrabSuccess;
            }

            // Handles events until none is pending and never waits for new ones. The check and the
            // fetch happen under the same lock, so XNextEvent finds an event in the queue and does
            // not block.
            void pump() override
            {
                std::unique_lock<std::recursive_mutex> guard(m_lock);
                while (XPending(m_display) > 0)
                {
                    XEvent event;
                    XNextEvent(m_display, &event);
                    // The event is a local copy, so the lock can be released while it is handled.
                    // The native functions then run without it and other threads can use the
                    // backend meanwhile; the parts of _handle that need the display lock it again.
                    guard.unlock();
                    _handle(event);
                    guard.lock();
                }
            }

            // Sleeps until the server sends something or the time runs out, and handles nothing
            // itself. A negative time waits without limit, as poll defines it.
            void waitForEvents(int milliseconds) override
            {
                {
                    std::lock_guard<std::recursive_mutex> guard(m_lock);
                    // Xlib may already have read events from the socket into its own queue. poll
                    // sees only the socket and would sleep although there is work, so the queue is
                    // checked first.
                    if (XPending(m_display) > 0)
                    {
                        return;
                    }
                }
                // The lock is released before this point, otherwise other threads could not send
                // requests for the whole wait.
                pollfd descriptor{ConnectionNumber(m_display), POLLIN, 0};
                poll(&descriptor, 1, milliseconds);
            }

        private:
            // The focus is in force when this returns: the layer records it at once, and other clients
            // (input sent from another connection) are served in no set order, so a request merely sent
            // could be overtaken by keys meant for the window.
            void _giveFocus(Window window)
            {
                // The window must be viewable, which both callers make sure of, and they hold
                // m_lock. RevertToParent passes the focus to the nearest viewable ancestor if the
                // window is later unmapped.
                XSetInputFocus(m_display, window, RevertToParent, CurrentTime);
                // False keeps the events already queued, so pump still sees them.
                XSync(m_display, False);
            }

            // Sets the old WM_NAME and the UTF-8 _NET_WM_NAME, which newer window managers prefer.
            // A null title becomes an empty one. The callers hold the lock and flush.
            void _setTitle(Window window, const char* title)
            {
                const char* text = title != nullptr ? title : "";
                XStoreName(m_display, window, text);
                XChangeProperty(m_display, window, m_netWmName, m_utf8String, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(text), static_cast<int>(std::strlen(text)));
            }

            // Screen coordinates to the parent window's.
            void _toParent(Window parent, int& x, int& y)
            {
                Window root = DefaultRootWindow(m_display);
                // Root coordinates are screen coordinates already, so the round trip is saved.
                if (parent == root)
                {
                    return;
                }
                Window child = 0;
                int px = 0;
                int py = 0;
                // With a parent whose corner lies at (100, 50) on the screen, (130, 70) becomes
                // (30, 20). If the translation fails, x and y keep their values.
                if (XTranslateCoordinates(m_display, root, parent, x, y, &px, &py, &child))
                {
                    x = px;
                    y = py;
                }
            }

            // Runs without m_lock held by pump; the cases that touch the display or m_pendingFocus
            // take it and release it before they call a native function.
            void _handle(XEvent& event)
            {
                // Generic events must be sorted out first, because they have no window field and
                // the line that reads event.xany.window would take unrelated data.
                if (event.type == GenericEvent && event.xcookie.extension == m_xiOpcode)
                {
                    _handleRaw(event);
                    return;
                }
                const auto window = static_cast<WindowHandle>(event.xany.window);
                switch (event.type)
                {
                case KeyPress:
                case KeyRelease:
                {
                    std::uint16_t makeCode = 0;
                    std::uint16_t flags = 0;
                    std::uint32_t virtualKey = 0;
                    // A keycode with no make code is still posted, with make code and virtual key
                    // 0, so the character of a press is not lost.
                    if (x11KeycodeToMakeCode(event.xkey.keycode, makeCode, flags))
                    {
                        // A key with the E1 prefix gets the fixed code 0x13; for other keys the E0
                        // flag tells apart keys that share a make code.
                        virtualKey = (flags & RawFlags::E1) != 0
                            ? 0x13
                            : scanCodeToVirtualKey(makeCode, (flags & RawFlags::E0) != 0);
                    }
                    const std::intptr_t lParam = makeLong(1, makeCode);
                    if (event.type == KeyPress)
                    {
                        // Only the press carries a character; the release below has none.
                        nativePost(window, Messages::KeyDown, virtualKey, lParam, characterOf(event.xkey));
                    }
                    else
                    {
                        nativePost(window, Messages::KeyUp, virtualKey, lParam);
                    }
                    break;
                }
                case ButtonPress:
                case ButtonRelease:
                    _handleButton(window, event.xbutton, event.type == ButtonPress);
                    break;
                case MotionNotify:
                    // During a drag the pointer can be left of or above the window. The cast keeps
                    // the low 16 bits, so -5 travels as 65531 and reads as -5 again when taken as
                    // a signed 16-bit value.
                    nativePost(window, Messages::MouseMove, 0,
                               makeLong(static_cast<std::uint16_t>(event.xmotion.x),
                                        static_cast<std::uint16_t>(event.xmotion.y)));
                    break;
                case ConfigureNotify:
                {
                    int x = 0;
                    int y = 0;
                    Window child = 0;
                    std::unique_lock<std::recursive_mutex> guard(m_lock);
                    // The position in the event is relative to the parent, which may be a window
                    // manager's frame. Translating the window's own corner (0, 0) to the root
                    // gives its screen position.
                    XTranslateCoordinates(m_display, event.xconfigure.window, DefaultRootWindow(m_display), 0, 0, &x, &y,
                                          &child);
                    guard.unlock();
                    nativeGeometry(static_cast<WindowHandle>(event.xconfigure.window), x, y, event.xconfigure.width,
                                   event.xconfigure.height);
                    break;
                }
                case FocusIn:
                case FocusOut:
                    // NotifyInferior means the focus moved between this window and one of its
                    // children, and NotifyPointer only reflects where the pointer is. Neither is a
                    // gain or loss of focus for the window, so they are not reported.
                    if (event.xfocus.detail != NotifyInferior && event.xfocus.detail != NotifyPointer)
                    {
                        nativeFocus(window, event.type == FocusIn);
                    }
                    break;
                case MapNotify:
                {
                    std::unique_lock<std::recursive_mutex> guard(m_lock);
                    // Completes a setFocus that came too early. The wait is cleared first, so that
                    // mapping the window again later does not take the focus a second time.
                    if (m_pendingFocus != 0 && m_pendingFocus == event.xmap.window)
                    {
                        m_pendingFocus = 0;
                        _giveFocus(event.xmap.window);
                    }
                    guard.unlock();
                    nativeMapped(static_cast<WindowHandle>(event.xmap.window), true);
                    break;
                }
                case UnmapNotify:
                    nativeMapped(static_cast<WindowHandle>(event.xunmap.window), false);
                    break;
                case ClientMessage:
                    // The first data word names the protocol. Closing is only posted as a message;
                    // the window stays until destroyWindow is called.
                    if (static_cast<Atom>(event.xclient.data.l[0]) == m_deleteWindow)
                    {
                        nativePost(window, Messages::Close, 0, 0);
                    }
                    break;
                default:
                    break;
                }
            }

            // Turns X button numbers into messages. Presses and releases are reported apart from
            // the wheel, and buttons without a case, such as 6 and 7, are ignored.
            void _handleButton(WindowHandle window, const XButtonEvent& button, bool pressed)
            {
                const std::intptr_t position =
                    makeLong(static_cast<std::uint16_t>(button.x), static_cast<std::uint16_t>(button.y));
                switch (button.button)
                {
                case Button1:
                    nativePost(window, pressed ? Messages::LButtonDown : Messages::LButtonUp, 0, position);
                    break;
                case Button2:
                    nativePost(window, pressed ? Messages::MButtonDown : Messages::MButtonUp, 0, position);
                    break;
                case Button3:
                    nativePost(window, pressed ? Messages::RButtonDown : Messages::RButtonUp, 0, position);
                    break;
                case Button4:
                case Button5:
                    // The wheel comes as presses of buttons 4 (forward) and 5; one notch is 120 units.
                    if (pressed)
                    {
                        const std::int16_t delta = button.button == Button4 ? 120 : -120;
                        nativePost(window, Messages::MouseWheel,
                                   static_cast<std::uintptr_t>(makeLong(0, static_cast<std::uint16_t>(delta))),
                                   position);
                    }
                    break;
                case 8:
                case 9:
                    // Subtracting 7 turns buttons 8 and 9 into the side button numbers 1 and 2.
                    nativePost(window, pressed ? Messages::XButtonDown : Messages::XButtonUp,
                               static_cast<std::uintptr_t>(makeLong(0, static_cast<std::uint16_t>(button.button - 7))),
                               position);
                    break;
                default:
                    break;
                }
            }

            // Copies what it needs from the XInput2 event under the lock, then injects it without
            // the lock.
            void _handleRaw(XEvent& event)
            {
                std::unique_lock<std::recursive_mutex> guard(m_lock);
                // The event's data is separate from the event and must be claimed before the next
                // one is fetched, or Xlib discards it. When there is nothing to claim, there is
                // nothing to free either.
                if (!XGetEventData(m_display, &event.xcookie))
                {
                    return;
                }
                const int type = event.xcookie.evtype;
                const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
                // For key events the detail is the keycode, for button events the button number.
                const std::uint32_t keycode = static_cast<std::uint32_t>(raw->detail);
                double motion[2] = {0.0, 0.0};
                if (type == XI_RawMotion)
                {
                    // Relative valuators 0 and 1 are the mouse's x and y counts.
                    const double* value = raw->raw_values;
                    for (int bit = 0; bit < raw->valuators.mask_len * 8; ++bit)
                    {
                        // raw_values is packed and holds entries only for set bits, so the pointer
                        // advances per set bit, not per position. If bits 1 and 3 are set, the
                        // first value is y and goes to motion[1], the second is skipped, and
                        // motion[0] stays 0.
                        if (XIMaskIsSet(raw->valuators.mask, bit))
                        {
                            if (bit < 2)
                            {
                                motion[bit] = *value;
                            }
                            ++value;
                        }
                    }
                }
                // raw points into the data freed here, so from this line on only the copies may be
                // used.
                XFreeEventData(m_display, &event.xcookie);
                guard.unlock();
                if (type == XI_RawMotion)
                {
                    CWindowLayer::injectRawMouse(static_cast<std::int32_t>(motion[0]), static_cast<std::int32_t>(motion[1]), 0);
                    return;
                }
                if (type == XI_RawButtonPress)
                {
                    // Only the wheel is taken from raw button presses; the other buttons reach the
                    // program through _handleButton.
                    if (keycode == 4 || keycode == 5)
                    {
                        CWindowLayer::injectRawMouse(0, 0, keycode == 4 ? 120 : -120);
                    }
                    return;
                }
                if (type != XI_RawKeyPress && type != XI_RawKeyRelease)
                {
                    return;
                }
                SRawKeyboard keyboard;
                // Unlike the window messages in _handle, a raw key without a make code is dropped.
                if (!x11KeycodeToMakeCode(keycode, keyboard.makeCode, keyboard.flags))
                {
                    return;
                }
                keyboard.virtualKey = (keyboard.flags & RawFlags::E1) != 0
                    ? 0x13
                    : scanCodeToVirtualKey(keyboard.makeCode, (keyboard.flags & RawFlags::E0) != 0);
                // A key that has a make code but no virtual key is still passed on, marked with
                // 0xFF instead of 0.
                if (keyboard.virtualKey == 0)
                {
                    keyboard.virtualKey = 0xFF;
                }
                if (type == XI_RawKeyRelease)
                {
                    // Added with OR so that the E0 and E1 flags set above survive.
                    keyboard.flags |= RawFlags::Break;
                    keyboard.message = Messages::KeyUp;
                }
                else
                {
                    keyboard.message = Messages::KeyDown;
                }
                CWindowLayer::injectRawKeyboard(keyboard);
            }

            // Guards the connection and m_pendingFocus. It is recursive, so a thread that already
            // holds it can call another method without deadlock.
            std::recursive_mutex m_lock;
            // Owned: it comes open from makeX11Backend and is closed in the destructor.
            Display* m_display;
            std::string m_name;
            // This atom and the two below are looked up once in the constructor, which saves a
            // round trip for each title change or close request.
            Atom m_deleteWindow = 0;
            Atom m_utf8String = 0;
            Atom m_netWmName = 0;
            int m_xiOpcode = -1;
            bool m_rawKeys = false;
            // A window given the focus before it could take it (not yet viewable).
            Window m_pendingFocus = 0;
        };
    } // namespace

    // Opens the display and wraps it in a backend, or returns nullptr if there is no connection. A
    // null name lets Xlib use the DISPLAY environment variable; getDisplayName then returns an
    // empty string.
    std::unique_ptr<IWindowBackend> makeX11Backend(const char* displayName)
    {
        static std::once_flag once;
        // Both settings apply to the whole process, so they are made once however many backends
        // are created, and a second thread waits here until the first is done.
        std::call_once(once,
                       []
                       {
                           // Must come before any other Xlib call, since displays are used from
                           // several threads.
                           XInitThreads();
                           XSetErrorHandler(ignoreError);
                       });
        Display* display = XOpenDisplay(displayName);
        if (display == nullptr)
        {
            return nullptr;
        }
        return std::make_unique<CX11Backend>(display, displayName);
    }
} // namespace Orvane::Platform::Detail
