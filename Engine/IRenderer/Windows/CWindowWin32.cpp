/*
 * Connects a CWindow to a system window and turns the messages it receives into queued events.
 * create() makes the system window on first need; processMessages then fetches and dispatches
 * messages, windowProc finds the object by handle, and _handleMessage records events through
 * _push. Handlers run only when the queue is drained, not inside the window procedure. Keyboard
 * events come from raw input, filtered through m_keyStates so that repeats vanish. m_stateLock
 * guards the handle, the closed flag and the key table where they change after creation, while the
 * queue has its own lock.
 */
#include "IRenderer/Windows/CWindowWin32.h"

#include "IRenderer/Windows/CWindowManager.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/System/CSpinLockGuard.h"
#include "IKernel/System/CTimer.h"
#include "Platform/Win32/CKeyboardState.h"
#include "Platform/Window/CWindowLayer.h"

#include <cstring>

namespace Orvane::Engine
{
    using Platform::CWindowLayer;
    namespace Messages = Platform::Messages;

    namespace
    {
        constexpr std::uint32_t ClassStyle = 0x23;
        constexpr std::uintptr_t ClassBackground = 12;
        // Scales the wheel message's units to notches: one notch is 120 units, and 120 *
        // 0.008333334 gives 1.0.
        constexpr float WheelNotchesPerUnit = 0.008333334f;
        // In seconds, as CTimer reports: a peek or get that takes 10 ms or longer is logged.
        constexpr float SlowMessageSeconds = 0.01f;

        // Separates physical keys that share a virtual key, using the E0 flag. Key 0x11 becomes
        // 0xA2 without the flag and 0xA3 with it, and 0x0D becomes 0x0D or 0x105. A key not in the
        // table, such as 0x41, comes back unchanged. 0x105 does not fit in a byte, so results need
        // a wider type and a range check before they index a table.
        std::uint32_t remapKey(std::uint32_t virtualKey, bool e0)
        {
            struct SRemap
            {
                std::uint16_t key;
                std::uint16_t plain;
                std::uint16_t extended;
            };
            static const SRemap remaps[] = {
                {0x0C, 0x65, 0x0C}, {0x0D, 0x0D, 0x105}, {0x11, 0xA2, 0xA3}, {0x12, 0xA4, 0xA5}, {0x21, 0x69, 0x21},
                {0x22, 0x63, 0x22}, {0x23, 0x61, 0x23},  {0x24, 0x67, 0x24}, {0x25, 0x64, 0x25}, {0x26, 0x68, 0x26},
                {0x27, 0x66, 0x27}, {0x28, 0x62, 0x28},  {0x2D, 0x60, 0x2D}, {0x2E, 0x6E, 0x2E},
            };
            for (const SRemap& remap : remaps)
            {
                if (remap.key == virtualKey)
                {
                    return e0 ? remap.extended : remap.plain;
                }
            }
            return virtualKey;
        }
    } // namespace

    CWindowWin32::CWindowWin32(const CString& title, std::uint32_t width, std::uint32_t height,
                               TWindowAttribs attributes, WindowHandle parent)
        : CWindow(title, width, height, attributes, parent)
    {
    }

    CWindowWin32::~CWindowWin32()
    {
        WindowHandle handle;
        bool closed;
        {
            // Handle and flag are read and reset in one locked step, so another thread sees either
            // the open window or a closed one with handle 0. The copies decide what to do once the
            // lock is free.
            CSpinLockGuard guard(&m_stateLock);
            handle = m_handle;
            closed = m_closed != 0;
            m_handle = 0;
            m_closed = 1;
        }
        if (handle != 0 && !closed)
        {
            // The system window closes through the default procedure once this object is gone.
            CWindowLayer::postMessage(handle, Messages::Close, 0, 0);
        }
        else
        {
            // Reached when no system window is left to close. create() looks the class up before
            // each creation, so a later window registers it again.
            CWindowLayer::unregisterClass(ClassName);
        }
    }

    std::uint32_t CWindowWin32::getStyle(TWindowAttribs attributes, bool child)
    {
        // NoBorder is tested first and overrides the other style attributes, including the child
        // bit.
        if ((attributes & WindowAttribs::NoBorder) != 0)
        {
            return Platform::Styles::Popup;
        }
        std::uint32_t style = 0x00CF0000;
        // NoSysMenu clears the bits 0x000B0000 from the full style, and these include the
        // 0x00030000 that NoMinMaxBox clears. Testing it first therefore gives the right style
        // when both are set.
        if ((attributes & WindowAttribs::NoSysMenu) != 0)
        {
            style = 0x00C40000;
        }
        else if ((attributes & WindowAttribs::NoMinMaxBox) != 0)
        {
            style = 0x00CC0000;
        }
        return child ? style | Platform::Styles::Child : style;
    }

    // m_created is set only at the end, so a call that threw can be repeated. It stays set after
    // the window closes, so a closed window is not created again; that is why callers check
    // isClosed() after calling this.
    void CWindowWin32::create()
    {
        if (m_created != 0)
        {
            return;
        }
        if (!CWindowLayer::getClassInfo(ClassName, nullptr))
        {
            Platform::SWindowClass windowClass;
            windowClass.name = ClassName;
            windowClass.style = ClassStyle;
            windowClass.windowProc = &CWindowWin32::windowProc;
            windowClass.background = ClassBackground;
            // The class may have been registered by someone else since the lookup above, so the
            // already-exists error counts as success.
            if (!CWindowLayer::registerClass(windowClass) &&
                CWindowLayer::getLastError() != Platform::ErrorClassAlreadyExists)
            {
                ORVANE_RAISE(CInvalidOperationException, "Cannot register window class\n");
            }
        }

        const std::uint32_t style = getStyle(m_attributes, m_parent != 0);
        // The stored size is the client size up to here and the outer size afterwards. If the
        // frame turns {0, 0, 800, 600} into {-8, -31, 808, 608}, the window becomes 816 by 639.
        // Borderless windows need no adjustment because both sizes are the same.
        if ((m_attributes & WindowAttribs::NoBorder) == 0)
        {
            Platform::SRect rect{0, 0, m_windowWidth, m_windowHeight};
            CWindowLayer::adjustWindowRectEx(rect, style, false, Platform::Styles::ExAppWindow);
            m_windowWidth = rect.right - rect.left;
            m_windowHeight = rect.bottom - rect.top;
        }
        // Must follow the frame adjustment so that the outer size is centred: on a screen 1920
        // wide, a window of 816 starts at (1920 - 816) / 2 = 552.
        if ((m_attributes & WindowAttribs::Centered) != 0)
        {
            m_positionX = (CWindowLayer::getSystemMetrics(Platform::Metrics::ScreenWidth) - m_windowWidth) / 2;
            m_positionY = (CWindowLayer::getSystemMetrics(Platform::Metrics::ScreenHeight) - m_windowHeight) / 2;
        }

        WindowHandle handle =
            CWindowLayer::createWindow(Platform::Styles::ExAppWindow, ClassName, m_title.getBuffer(), style, m_positionX,
                                       m_positionY, m_windowWidth, m_windowHeight, m_parent, this);
        if (handle == static_cast<WindowHandle>(-1))
        {
            ORVANE_RAISE(CInternalErrorException, "Handle collision!\n");
        }
        if (handle == 0)
        {
            ORVANE_RAISE(CInvalidOperationException, "Cannot create window\n");
        }
        {
            // Until the handle is stored, windowProc cannot match it to this object, so messages
            // that arrive during creation go to the default procedure.
            CSpinLockGuard guard(&m_stateLock);
            m_handle = handle;
        }

        Platform::SRect rect;
        // The window system may choose another place or size than requested, so the real rectangle
        // replaces the computed one. _handleMessage later compares new sizes with these values.
        if (CWindowLayer::getWindowRect(handle, rect))
        {
            m_positionX = rect.left;
            m_positionY = rect.top;
            m_windowWidth = rect.right - rect.left;
            m_windowHeight = rect.bottom - rect.top;
        }
        _refreshClientRect();
        m_closed = 0;
        m_created = 1;
        // Takes m_stateLock itself, so it must be called outside the guarded block above.
        _clearKeyStates();
    }

    void CWindowWin32::setSize(std::uint32_t width, std::uint32_t height)
    {
        create();
        if (!isClosed())
        {
            CWindowLayer::moveWindow(getHandle(), m_positionX, m_positionY, static_cast<std::int32_t>(width),
                                     static_cast<std::int32_t>(height), true);
        }
        // The base class is told the size even when the system window is closed and nothing was
        // moved.
        CWindow::setSize(width, height);
        _refreshClientRect();
    }

    void CWindowWin32::show()
    {
        create();
        // create() does not bring back a window that has been closed, so there may be no system
        // window to show.
        if (isClosed())
        {
            return;
        }
        const WindowHandle handle = getHandle();
        CWindowLayer::setForegroundWindow(handle);
        CWindowLayer::setFocus(handle);
        CWindowLayer::showWindow(handle, Platform::ShowCommands::Normal);
    }

    void CWindowWin32::hide()
    {
        create();
        if (!isClosed())
        {
            CWindowLayer::showWindow(getHandle(), Platform::ShowCommands::Hide);
        }
    }

    void CWindowWin32::bringToFront()
    {
        if (!isClosed())
        {
            CWindowLayer::setForegroundWindow(getHandle());
        }
    }

    // Only posts the request: isClosed() stays false until a later pump handles Close, which
    // destroys the system window, and then Destroy, which sets the flag.
    void CWindowWin32::close()
    {
        if (!isClosed())
        {
            CWindowLayer::postMessage(getHandle(), Messages::Close, 0, 0);
        }
    }

    void CWindowWin32::setTitle(const CString& title)
    {
        // The base call comes first because the text sent to the system window is read from
        // m_title. Before creation that is all that happens, and create() passes m_title on.
        CWindow::setTitle(title);
        if (!isClosed())
        {
            CWindowLayer::setWindowText(getHandle(), m_title.getBuffer());
        }
    }

    void CWindowWin32::setPosition(std::int32_t x, std::int32_t y)
    {
        CWindow::setPosition(x, y);
        if (!isClosed())
        {
            CWindowLayer::moveWindow(getHandle(), x, y, m_windowWidth, m_windowHeight, true);
        }
    }

    void CWindowWin32::createDefaultSwapChain(CRenderingDevice* device)
    {
        // The system window has to exist before the base class builds a swap chain for it.
        create();
        CWindow::createDefaultSwapChain(device);
    }

    void CWindowWin32::processEvents()
    {
        m_eventQueue.processEvents(this);
    }

    // Pumps until no message is waiting, then drains the events those messages queued. Exceptions
    // from handlers pass through to the caller.
    void CWindowWin32::processMessages()
    {
        WindowHandle handle;
        {
            CSpinLockGuard guard(&m_stateLock);
            if (m_closed != 0)
            {
                return;
            }
            // The loop works with this copy because handling Destroy sets m_handle to 0, and in
            // the Win32 API a null handle would select messages of the thread's other windows too.
            handle = m_handle;
            m_notMinimised = CWindowLayer::isIconic(handle) ? 0 : 1;
        }
        CTimer timer;
        for (;;)
        {
            Platform::SMessage message;
            timer.start();
            // Peeks without removing, so the getMessage below finds a message ready and does not
            // block when the window is idle.
            const bool waiting = CWindowLayer::peekMessage(message, handle, 0, 0, false);
            float elapsed = timer.getElapsed();
            if (elapsed >= SlowMessageSeconds)
            {
                logPrint("Peek message %d: %.3f ms (%d)\n", waiting ? 1 : 0, elapsed * 1000.0f,
                         static_cast<int>(message.message));
            }
            if (!waiting)
            {
                m_eventQueue.processEvents(this);
                return;
            }
            timer.start();
            const int result = CWindowLayer::getMessage(message, handle, 0, 0);
            elapsed = timer.getElapsed();
            if (elapsed >= SlowMessageSeconds)
            {
                logPrint("Get message %d: %.3f ms (%d)\n", result, elapsed * 1000.0f, static_cast<int>(message.message));
            }
            if (result == 0)
            {
                // A quit message marks the window closed but does not leave the loop. The
                // remaining messages are still fetched, and the queue is drained when none is
                // left.
                CSpinLockGuard guard(&m_stateLock);
                m_closed = 1;
                continue;
            }
            if (result < 0)
            {
                // The window went away while pumping.
                m_eventQueue.processEvents(this);
                return;
            }
            CWindowLayer::translateMessage(message);
            CWindowLayer::dispatchMessage(message);
        }
    }

    std::intptr_t CWindowWin32::windowProc(WindowHandle handle, std::uint32_t message, std::uintptr_t wParam,
                                           std::intptr_t lParam)
    {
        // Looked up afresh for each message. No object is found once the window has left its pool
        // or its handle was reset, and the default procedure then finishes the system window's
        // life.
        CWindowWin32* window = CWindowManager::findWindow(handle);
        if (window == nullptr)
        {
            return CWindowLayer::defWindowProc(handle, message, wParam, lParam);
        }
        return window->_handleMessage(handle, message, wParam, lParam);
    }

    void CWindowWin32::_push(TWindowEventType type, std::uint32_t code, std::uint32_t x, std::uint32_t y, float delta)
    {
        SWindowEvent event;
        event.type = type;
        event.code = code;
        event.x = x;
        event.y = y;
        event.delta = delta;
        m_eventQueue.push(event);
    }

    void CWindowWin32::_clearKeyStates()
    {
        CSpinLockGuard guard(&m_stateLock);
        for (std::uint32_t code = 0; code < 256; ++code)
        {
            // Held keys are released in the shared async state before the table is zeroed, since
            // afterwards nothing records which ones this window had reported as down.
            if (m_keyStates[code] != 0)
            {
                Platform::setAsyncKeyDown(code, false);
            }
        }
        std::memset(m_keyStates, 0, sizeof(m_keyStates));
    }

    bool CWindowWin32::isKeyDown(TKeyCode code)
    {
        CSpinLockGuard guard(&m_stateLock);
        // The range test comes first, so an out-of-range code, KeyCodes::Invalid included, gives
        // false without touching the array.
        return code < KeyCodes::Count && m_keyStates[code] != 0;
    }

    std::intptr_t CWindowWin32::_handleMessage(WindowHandle handle, std::uint32_t message, std::uintptr_t wParam,
                                               std::intptr_t lParam)
    {
        using Platform::highWord;
        using Platform::lowWord;
        // Unsigned copy for splitting packed pairs: for a size message, 0x02580320 holds width
        // 0x0320 = 800 in the low word and height 0x0258 = 600 in the high word.
        const auto l = static_cast<std::uintptr_t>(lParam);
        switch (message)
        {
        case Messages::Destroy:
        case Messages::Quit:
        {
            // With the handle at 0, findWindow no longer matches this window. The break leaves the
            // guarded block, so the lock is free before the default procedure runs.
            CSpinLockGuard guard(&m_stateLock);
            m_closed = 1;
            m_handle = 0;
            break;
        }
        case Messages::Size:
            // Only a restored size or a kind with bit 2 set is reported. Minimising, kind 1,
            // queues no Resized event.
            if (wParam == Platform::SizeKinds::Restored || (wParam & 2) != 0)
            {
                _push(TWindowEventType::Resized, 0, lowWord(l), highWord(l));
            }
            return 0;
        case Messages::Activate:
        {
            CSpinLockGuard guard(&m_stateLock);
            m_active = lowWord(wParam) != 0 ? 1 : 0;
            break;
        }
        case Messages::SetFocus:
        {
            // Queued before m_stateLock is taken, so the state lock and the queue's lock are not
            // held together.
            _push(TWindowEventType::FocusGained);
            CSpinLockGuard guard(&m_stateLock);
            Platform::SRawInputDevice keyboard{1, 6, 0, handle};
            // Directs raw keyboard reports to this window. Key events depend on it, because the
            // ordinary key messages below are discarded.
            CWindowLayer::registerRawInputDevices(&keyboard, 1);
            // Releases made while another window had the focus were not seen here. A key still
            // marked as held would have its next press taken for a repeat and dropped.
            std::memset(m_keyStates, 0, sizeof(m_keyStates));
            break;
        }
        case Messages::KillFocus:
            _push(TWindowEventType::FocusLost);
            break;
        case Messages::Close:
            // destroyWindow leads to the Destroy case, which updates the state. Returning 0 keeps
            // the default procedure from destroying the window a second time.
            CWindowLayer::destroyWindow(handle);
            return 0;
        case Messages::SetCursor:
            _push(TWindowEventType::SetCursor);
            return 0;
        case Messages::WindowPosChanging:
        {
            const auto* position = reinterpret_cast<const Platform::SWindowPosition*>(lParam);
            // A set NoMove or NoSize flag means the matching fields carry no request, so each pair
            // is read only when its flag is clear.
            if ((position->flags & Platform::PositionFlags::NoMove) == 0)
            {
                _push(TWindowEventType::Moved, 0, static_cast<std::uint32_t>(position->x),
                      static_cast<std::uint32_t>(position->y));
            }
            // A change that repeats the stored size, as a plain move may do, queues no Resized
            // event.
            if ((position->flags & Platform::PositionFlags::NoSize) == 0 &&
                (position->width != m_windowWidth || position->height != m_windowHeight))
            {
                _push(TWindowEventType::Resized, 0, static_cast<std::uint32_t>(position->width),
                      static_cast<std::uint32_t>(position->height));
            }
            return 0;
        }
        case Messages::Input:
        {
            alignas(8) unsigned char buffer[48] = {};
            std::uint32_t size = sizeof(buffer);
            // size goes in as the buffer's capacity. A report that does not fit in 48 bytes makes
            // the call return 0xFFFFFFFF and is ignored.
            if (CWindowLayer::getRawInputData(lParam, Platform::RawInputData, buffer, &size,
                                              sizeof(Platform::SRawInputHeader)) != 0xFFFFFFFFu)
            {
                Platform::SRawInput raw;
                // Copied into a typed object instead of casting the byte buffer. SRawInput must
                // therefore not grow beyond the 48 bytes of buffer.
                std::memcpy(&raw, buffer, sizeof(raw));
                if (raw.header.type == Platform::RawTypeKeyboard)
                {
                    onRawKeyboard(raw.keyboard.makeCode, raw.keyboard.flags, raw.keyboard.virtualKey);
                }
            }
            return 0;
        }
        case Messages::KeyDown:
        case Messages::KeyUp:
        case Messages::SysKeyDown:
        case Messages::SysKeyUp:
            // Keys are already reported through raw input, so handling them here too would double
            // the events. Skipping the default procedure also turns off its own key handling, such
            // as closing on Alt+F4.
            return 0;
        case Messages::Char:
            _push(TWindowEventType::Char, static_cast<std::uint32_t>(wParam & 0xFFFF));
            return 0;
        case Messages::SysCommand:
            if (wParam == Platform::SysCommands::ScreenSave || wParam == Platform::SysCommands::MonitorPower)
            {
                // Swallowing these two commands keeps the screen saver and monitor power-down from
                // starting through this window; other system commands go to the default procedure.
                return 0;
            }
            break;
        case Messages::MouseMove:
            _push(TWindowEventType::MouseMove, 0, lowWord(l), highWord(l));
            return 0;
        case Messages::LButtonDown:
        case Messages::RButtonDown:
        case Messages::MButtonDown:
        case Messages::LButtonUp:
        case Messages::RButtonUp:
        case Messages::MButtonUp:
        {
            const bool down = message == Messages::LButtonDown || message == Messages::RButtonDown ||
                message == Messages::MButtonDown;
            const std::uint32_t button = (message == Messages::LButtonDown || message == Messages::LButtonUp)
                ? KeyCodes::MouseButtonLeft
                : ((message == Messages::RButtonDown || message == Messages::RButtonUp) ? KeyCodes::MouseButtonRight
                                                                                         : KeyCodes::MouseButtonMiddle);
            _push(down ? TWindowEventType::MouseButtonDown : TWindowEventType::MouseButtonUp, button, lowWord(l),
                  highWord(l));
            return 0;
        }
        case Messages::XButtonDown:
        case Messages::XButtonUp:
            // The high word of wParam numbers the extra buttons from 1, so they get codes 5 and 6.
            _push(message == Messages::XButtonDown ? TWindowEventType::MouseButtonDown : TWindowEventType::MouseButtonUp,
                  highWord(wParam) + 4u, lowWord(l), highWord(l));
            return 0;
        case Messages::LButtonDblClk:
        case Messages::RButtonDblClk:
            return 0;
        case Messages::MouseWheel:
            // The high word must be read as signed 16 bits to keep the direction: 0xFF88 is -120
            // and gives -1.0, where an unsigned reading would give about 544.
            _push(TWindowEventType::MouseWheel, 0, 0, 0,
                  static_cast<float>(static_cast<std::int16_t>(highWord(wParam))) * WheelNotchesPerUnit);
            return 0;
        default:
            break;
        }
        return CWindowLayer::defWindowProc(handle, message, wParam, lParam);
    }

    TKeyCode CWindowWin32::rawKeyToKeyCode(std::uint16_t makeCode, std::uint16_t flags, std::uint16_t virtualKey)
    {
        if (virtualKey == 255)
        {
            return KeyCodes::Invalid;
        }
        std::uint32_t key = virtualKey;
        // Both Shift keys report 0x10, and only the make code tells them apart: 0x2A maps to 0xA0
        // (left) and 0x36 to 0xA1 (right). Neither is in the remap table, so both pass through it
        // unchanged.
        if (key == 0x10)
        {
            key = CWindowLayer::mapVirtualKey(makeCode, Platform::MapScanToVirtualKeyEx);
        }
        const TKeyCode code = remapKey(key, (flags & Platform::RawFlags::E0) != 0);
        // This bound is what allows onRawKeyboard to index m_keyStates with any result other than
        // Invalid.
        return code < KeyCodes::Count ? code : KeyCodes::Invalid;
    }

    void CWindowWin32::onRawKeyboard(std::uint16_t makeCode, std::uint16_t flags, std::uint16_t virtualKey)
    {
        const TKeyCode code = rawKeyToKeyCode(makeCode, flags, virtualKey);
        if (code == KeyCodes::Invalid)
        {
            return;
        }
        const bool released = (flags & Platform::RawFlags::Break) != 0;
        bool push = false;
        {
            CSpinLockGuard guard(&m_stateLock);
            // Only a change of state is reported. Press, repeat, release gives KeyDown, nothing,
            // KeyUp; a release of a key not marked as held, for example one pressed before the
            // window got the focus, gives nothing.
            if (m_keyStates[code] != 0 && released)
            {
                m_keyStates[code] = 0;
                push = true;
            }
            else if (m_keyStates[code] == 0 && !released)
            {
                m_keyStates[code] = 1;
                push = true;
            }
        }
        if (push)
        {
            // Done after the lock is released and before the event is queued, so a handler of this
            // key already finds the async state updated.
            Platform::setAsyncKeyDown(code, !released);
            _push(released ? TWindowEventType::KeyUp : TWindowEventType::KeyDown, code);
        }
    }
} // namespace Orvane::Engine
