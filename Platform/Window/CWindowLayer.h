#pragma once

#include "Platform/Window/WindowTypes.h"

#include <cstdint>
#include <vector>

namespace Orvane::Platform
{
    // The engine's window system, shaped like the Windows one: window classes registered by name, windows
    // owned by the thread that creates them, one message queue per thread (peek, get, translate, dispatch,
    // post, quit) and a default window procedure. Two back ends: X11 (real windows, XInput2 raw keys) and
    // headless, where nothing is shown and tests post messages and raw keys themselves. The back end is
    // chosen at first use (X11 when $DISPLAY opens, else headless) or by selectHeadless / selectX11 while
    // no window exists. Messages that carry a pointer (window-position changes) are sent: the owner
    // thread's procedure gets them at once, or inside its next peek when another thread caused them.
    class CWindowLayer
    {
    public:
        // Back end choice; false while windows exist (or when the display cannot be opened).
        static bool selectHeadless();
        static bool selectX11(const char* displayName);
        static bool isHeadless();
        // The X11 display name in use; empty when headless.
        static const char* getDisplayName();

        // Classes (names compare without regard to case). registerClass answers the class's atom, or 0 with
        // ErrorClassAlreadyExists when the name is taken; unregisterClass fails while windows use it.
        static std::uint16_t registerClass(const SWindowClass& windowClass);
        static bool getClassInfo(const char* name, SWindowClass* windowClass);
        static bool unregisterClass(const char* name);

        // Creates a window owned by the calling thread (0 on failure, see getLastError). x, y and the size
        // are the outer window rectangle; the client area is what the style's frame leaves. UseDefault for
        // x or y places the window at (0, 0), for the width or height gives three quarters of the screen.
        // The creation parameter is kept as the window's user data.
        static WindowHandle createWindow(std::uint32_t exStyle, const char* className, const char* title,
                                         std::uint32_t style, std::int32_t x, std::int32_t y, std::int32_t width,
                                         std::int32_t height, WindowHandle parent, void* parameter);
        // Sends WM_DESTROY, then forgets the window, its children and their queued messages.
        static bool destroyWindow(WindowHandle window);
        static bool isWindow(WindowHandle window);
        static void* getUserData(WindowHandle window);

        static bool setWindowText(WindowHandle window, const char* text);
        static bool setWindowTextW(WindowHandle window, const char16_t* text);
        // The title; empty for an unknown window.
        static const char* getWindowText(WindowHandle window);
        // Moves and sizes the outer rectangle: sends WM_WINDOWPOSCHANGING, then WM_SIZE when the client
        // size changed.
        static bool moveWindow(WindowHandle window, std::int32_t x, std::int32_t y, std::int32_t width,
                               std::int32_t height, bool repaint);
        // Show commands (ShowCommands); the first show sends WM_SIZE with the client size. Maximised is a
        // state the layer keeps (isZoomed, Styles::Maximize in the style word); the window's size stays.
        // Minimising sets Styles::Minimize; restoring a window minimised from maximised maximises it again.
        static bool showWindow(WindowHandle window, int command);
        static bool isWindowVisible(WindowHandle window);
        static bool isIconic(WindowHandle window);
        static bool isZoomed(WindowHandle window);
        // The placement flags (PlacementRestoreToMaximized) and the show command of the window's state.
        static bool getWindowPlacement(WindowHandle window, std::uint32_t& flags, int& showCommand);
        // Moves and sizes (unless NoMove / NoSize), shows or hides, changes the Z order (InsertTopmost and
        // InsertNoTopmost set and clear ExTopmost) and activates (unless NoActivate) a window.
        static bool setWindowPos(WindowHandle window, WindowHandle insertAfter, std::int32_t x, std::int32_t y,
                                 std::int32_t width, std::int32_t height, std::uint32_t flags);
        // The style words (WindowLongs::Style, ExStyle) and the user data (UserData); set answers the previous value (0 for an unknown
        // window or index). A window without ExAppWindow that has an owner, or with ExToolWindow, is kept
        // off the taskbar.
        static std::intptr_t getWindowLongPtr(WindowHandle window, int index);
        static std::intptr_t setWindowLongPtr(WindowHandle window, int index, std::intptr_t value);
        // A layered window's alpha (LayeredAlpha); fails without ExLayered.
        static bool setLayeredWindowAttributes(WindowHandle window, std::uint32_t colorKey, std::uint8_t alpha,
                                               std::uint32_t flags);
        static bool getLayeredWindowAttributes(WindowHandle window, std::uint8_t& alpha);
        // A child window (Styles::Child) gets a new parent; any other window a new owner, which keeps it
        // above its owner and, without ExAppWindow, off the taskbar. Answers the previous one.
        static WindowHandle setParent(WindowHandle window, WindowHandle parent);
        static WindowHandle getOwner(WindowHandle window);
        // Headless only: the show, position and style-word changes of the window since the last take, in order.
        static std::vector<SWindowCallRecord> takeRecordedCalls(WindowHandle window);
        static bool setForegroundWindow(WindowHandle window);
        // Sends WM_KILLFOCUS to the window losing the focus and WM_SETFOCUS to the new one; returns the
        // previous focus window.
        static WindowHandle setFocus(WindowHandle window);
        static WindowHandle getFocus();
        static bool getWindowRect(WindowHandle window, SRect& rect);
        // The client rectangle at (0, 0).
        static bool getClientRect(WindowHandle window, SRect& rect);
        static bool getWindowInfo(WindowHandle window, SWindowInfo& info);
        // Grows a client rectangle by the frame of the style (the layer's own frame metrics).
        static bool adjustWindowRectEx(SRect& rect, std::uint32_t style, bool menu, std::uint32_t exStyle);
        static int getSystemMetrics(int index);

        // The calling thread's queue. A filter window takes its messages and its children's; thread
        // messages (window 0) and quit always pass. Ranges of 0, 0 take every message.
        static bool peekMessage(SMessage& message, WindowHandle window, std::uint32_t first, std::uint32_t last,
                                bool remove);
        // Waits for a message; 0 for WM_QUIT, 1 otherwise, -1 for an invalid filter window.
        static int getMessage(SMessage& message, WindowHandle window, std::uint32_t first, std::uint32_t last);
        // Posts WM_CHAR (UTF-16 units) for a key press that carries a character; true when it did.
        static bool translateMessage(const SMessage& message);
        static std::intptr_t dispatchMessage(const SMessage& message);
        // Queues for the window's owner thread; window 0 posts to the calling thread.
        static bool postMessage(WindowHandle window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
        static void postQuitMessage(int exitCode);
        // Calls the window's procedure on the calling thread and returns its result.
        static std::intptr_t sendMessage(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                                         std::intptr_t lParam);
        // WM_CLOSE destroys the window; WM_SETCURSOR and the rest answer 0.
        static std::intptr_t defWindowProc(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                                           std::intptr_t lParam);

        // Raw keyboard input (usage page 1, usage 6) goes to the target window while it has the focus,
        // as WM_INPUT whose lParam names the record for getRawInputData.
        static bool registerRawInputDevices(const SRawInputDevice* devices, std::uint32_t count);
        // With data null, writes the size needed; else copies the record when size allows (the bytes
        // copied, or 0xFFFFFFFF on error).
        static std::uint32_t getRawInputData(std::intptr_t rawInput, std::uint32_t command, void* data,
                                             std::uint32_t* size, std::uint32_t headerSize);
        // Hands a raw key to the registered target: the back ends' path, and the headless test path.
        static void injectRawKeyboard(const SRawKeyboard& keyboard);

        // Raw mouse movement of every mouse, summed until taken: counts and wheel units (120 a notch). The
        // X11 back end feeds it from XInput2 raw motion and wheel buttons; headless, tests inject it.
        static void injectRawMouse(std::int32_t dx, std::int32_t dy, std::int32_t wheel);
        static void takeRawMouse(std::int32_t& dx, std::int32_t& dy, std::int32_t& wheel);

        // Cursors. createCursor takes BGRA rows from the bottom up (a bottom-up 32-bit bitmap), with
        // straight alpha; the cursor is the process's until destroyed. setCursor shows it on every window of
        // the layer and returns the previous one.
        static CursorHandle createCursor(std::uint32_t width, std::uint32_t height, std::int32_t hotX, std::int32_t hotY,
                                         const std::uint8_t* bgraBottomUp);
        static CursorHandle loadStandardCursor(TStandardCursor cursor);
        static CursorHandle setCursor(CursorHandle cursor);
        static bool destroyCursor(CursorHandle cursor);
        static void showCursor(bool visible);
        static bool getCursorPos(std::int32_t& x, std::int32_t& y);
        static bool setCursorPos(std::int32_t x, std::int32_t y);
        // Headless only: moves the cursor as the user would, without counting as a placement.
        static void injectCursorPos(std::int32_t x, std::int32_t y);
        // Headless only: the setCursorPos calls since the last take, in order.
        static std::vector<SCursorPlacement> takeCursorPlacements();
        // Keeps the cursor inside a rectangle of screen pixels, right and bottom outside (null frees it),
        // until the window holding it loses the focus, hides or goes: the shown window whose client area
        // holds the rectangle (false when none does). Under X11 the pointer is grabbed, confined to that
        // window, once it maps; headless the cursor's placements stay inside the rectangle.
        static bool clipCursor(const SRect* rect);
        // Headless only: the clipCursor calls since the last take, in order.
        static std::vector<SCursorClip> takeCursorClips();
        // What is on show (the headless record; the X11 back end keeps it too). The pixels stay valid until
        // the cursor changes.
        static SCursorRecord getCurrentCursor();

        // Set-1 scan codes to virtual keys with left and right modifiers apart (mapType 3); 0 for none.
        static std::uint32_t mapVirtualKey(std::uint32_t code, std::uint32_t mapType);

        // The calling thread's last error.
        static std::uint32_t getLastError();
    };
} // namespace Orvane::Platform
