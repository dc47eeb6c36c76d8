/*
 * Creates native windows, each with a window class of its own, and routes their messages from one
 * static procedure to the object that wraps the window. The link is a process-wide map from native
 * handle to object, filled at the end of creation and cleared by the destructor, both under the
 * write lock. A pumped message is dispatched to the procedure, which looks the object up, lets its
 * hooks answer and then falls back to default handling. Size, title and opacity calls go to the
 * platform layer, while unit conversions first work out the DPI of the window's monitor.
 */
#include "IGUI/New/CWin32PlatformWindowHandle.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/System/CMonitor.h"
#include "IKernel/System/CWin32RWLockFavorWriters.h"
#include "IKernel/Types/CUCString.h"
#include "Platform/Win32/CGuid.h"
#include "Platform/Window/CWindowLayer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace Orvane::Engine
{
    using Orvane::Platform::CWindowLayer;
    using Orvane::Platform::WindowHandle;
    namespace Messages = Orvane::Platform::Messages;
    namespace PositionFlags = Orvane::Platform::PositionFlags;
    namespace Styles = Orvane::Platform::Styles;

    namespace Win32PlatformWindowHandleDetail
    {
        // Touch the map only with the lock held: window procedures on different threads can look
        // up while another thread adds or removes an entry.
        struct SRegistry
        {
            CWin32RWLockFavorWriters lock;
            std::unordered_map<WindowHandle, CWin32PlatformWindowHandle*> handles;
        };

        SRegistry& registry()
        {
            // Windows may outlive static destruction order: the registry is never destroyed.
            static SRegistry* instance = new SRegistry;
            return *instance;
        }

        // Copies the pointer out and drops the read lock before returning, so hooks run without
        // it; a hook that creates a window needs the write lock of this same registry. Null for a
        // window without an entry.
        CWin32PlatformWindowHandle* find(WindowHandle window)
        {
            SRegistry& r = registry();
            r.lock.lockRead();
            auto found = r.handles.find(window);
            CWin32PlatformWindowHandle* handle = found != r.handles.end() ? found->second : nullptr;
            r.lock.unlockRead();
            return handle;
        }

        SRect<std::int32_t> toRect(const Orvane::Platform::SRect& rect)
        {
            // Edges become origin and extent: left 100, top 50, right 740, bottom 530 gives x 100,
            // y 50, width 640, height 480.
            return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
        }
    } // namespace Win32PlatformWindowHandleDetail

    CWin32PlatformWindowHandle::CWin32PlatformWindowHandle(WindowHandle window, std::uint16_t atom, const char* className)
        : m_window(window), m_classAtom(atom)
    {
        // Copied because _create passes a local buffer, and the destructor needs the name again to
        // unregister the class.
        std::snprintf(m_className, sizeof(m_className), "%s", className);
    }

    CWin32PlatformWindowHandle::~CWin32PlatformWindowHandle()
    {
        if (m_classAtom != 0)
        {
            CWindowLayer::unregisterClass(m_className);
        }
        if (m_window != 0)
        {
            auto& r = Win32PlatformWindowHandleDetail::registry();
            r.lock.lockWrite();
            auto found = r.handles.find(m_window);
            // emplace keeps an entry that already exists for a handle value, so the slot is erased
            // only if it points at this object.
            if (found != r.handles.end() && found->second == this)
            {
                r.handles.erase(found);
            }
            r.lock.unlockWrite();
        }
    }

    CRefPtr<CPlatformWindowHandle> CWin32PlatformWindowHandle::create(const char* windowName)
    {
        return _create(windowName, true);
    }

    CRefPtr<CPlatformWindowHandle> CWin32PlatformWindowHandle::createHidden(const char* windowName)
    {
        return _create(windowName, false);
    }

    // Acquires class, window and object in that order. A failed step undoes the earlier ones by
    // hand; once the object exists, its destructor takes over the class and the map entry.
    CRefPtr<CPlatformWindowHandle> CWin32PlatformWindowHandle::_create(const char* windowName, bool show)
    {
        // A fresh UUID per call keeps the class names apart, so windows with the same title can
        // exist side by side.
        Orvane::Platform::SGuid guid;
        if (Orvane::Platform::failed(Orvane::Platform::CGuid::coCreateGuid(guid)))
        {
            ORVANE_RAISE(CInternalErrorException, "Failed to create window class UUID.\n");
        }
        // With a 36-character UUID the name takes 27 + 36 + 1 = 64 characters plus the terminator,
        // which fits here and in m_className, also 80 long.
        char className[80];
        std::snprintf(className, sizeof(className), "CWin32PlatformWindowHandle[%s]",
                      Orvane::Platform::CGuid::uuidToString(guid).c_str());

        Orvane::Platform::SWindowClass windowClass;
        windowClass.name = className;
        windowClass.windowProc = &CWin32PlatformWindowHandle::windowProc;
        const std::uint16_t atom = CWindowLayer::registerClass(windowClass);
        if (atom == 0)
        {
            return CRefPtr<CPlatformWindowHandle>();
        }
        const WindowHandle window = CWindowLayer::createWindow(
            0, className, windowName != nullptr ? windowName : "", Styles::OverlappedWindow, Orvane::Platform::UseDefault,
            Orvane::Platform::UseDefault, Orvane::Platform::UseDefault, Orvane::Platform::UseDefault, 0, nullptr);
        if (window == 0)
        {
            // No object exists yet whose destructor would unregister the class.
            CWindowLayer::unregisterClass(className);
            return CRefPtr<CPlatformWindowHandle>();
        }
        if (show)
        {
            CWindowLayer::setForegroundWindow(window);
            CWindowLayer::setFocus(window);
            CWindowLayer::showWindow(window, Orvane::Platform::ShowCommands::Normal);
        }

        auto* handle = new CWin32PlatformWindowHandle(window, atom, className);
        auto& r = Win32PlatformWindowHandleDetail::registry();
        // Until this entry is in, windowProc finds no object, so messages sent during creation and
        // the first showing get only the default handling.
        r.lock.lockWrite();
        r.handles.emplace(window, handle);
        r.lock.unlockWrite();
        return CRefPtr<CPlatformWindowHandle>::adopt(handle);
    }

    // Static because the platform calls it with nothing but the native handle, which serves as the
    // key to the object. The first hook that sets handled ends the walk; what happens then depends
    // on the message.
    std::intptr_t CWin32PlatformWindowHandle::windowProc(WindowHandle window, std::uint32_t message,
                                                         std::uintptr_t wParam, std::intptr_t lParam)
    {
        if (CWin32PlatformWindowHandle* handle = Win32PlatformWindowHandleDetail::find(window))
        {
            // Hooks may remove themselves: walk a copy.
            const CArray<IWin32WndProcHook*> hooks = handle->m_hooks;
            for (std::uint64_t i = 0; i < hooks.getSize(); ++i)
            {
                // Reset for each hook, so a value left by one cannot count as the answer of the
                // next.
                bool handled = false;
                const std::intptr_t result = hooks[i]->handleMessage(window, message, wParam, lParam, handled);
                if (!handled)
                {
                    continue;
                }
                // A hook cannot suppress the quit message by taking Destroy: its result is dropped
                // and the outcome is the same as without hooks.
                if (message == Messages::Destroy)
                {
                    CWindowLayer::postQuitMessage(0);
                    return 0;
                }
                // A taken Quit skips the remaining hooks but still goes on to defWindowProc, whose
                // result replaces the hook's.
                if (message == Messages::Quit)
                {
                    break;
                }
                // The hook's answer is final for other messages; one that takes Close therefore
                // keeps the window from being destroyed below.
                return result;
            }
        }
        if (message == Messages::Destroy)
        {
            CWindowLayer::postQuitMessage(0);
            return 0;
        }
        if (message == Messages::Close)
        {
            // Destroying the window sends Destroy back into this procedure, which posts the quit
            // message that makes pumpMessage return 2.
            CWindowLayer::destroyWindow(window);
            return 0;
        }
        return CWindowLayer::defWindowProc(window, message, wParam, lParam);
    }

    // Handles at most one message per call and returns 0 when it dispatched one, 1 when the queue
    // was empty and 2 when it fetched the quit message.
    int CWin32PlatformWindowHandle::pumpMessage()
    {
        Orvane::Platform::SMessage message;
        // Peeking without removal keeps getMessage from blocking on an empty queue. The zero
        // window filter covers all windows of the calling thread, not just this one.
        if (!CWindowLayer::peekMessage(message, 0, 0, 0, false))
        {
            return 1;
        }
        if (CWindowLayer::getMessage(message, 0, 0, 0) == 0)
        {
            return 2;
        }
        CWindowLayer::translateMessage(message);
        CWindowLayer::dispatchMessage(message);
        return 0;
    }

    void CWin32PlatformWindowHandle::setOpacity(float opacity)
    {
        const auto exStyle = static_cast<std::uint32_t>(CWindowLayer::getWindowLongPtr(m_window, Orvane::Platform::WindowLongs::ExStyle));
        // Either of the two style bits is enough; with neither, the call changes nothing.
        if ((exStyle & (Styles::ExLayered | Styles::ExTransparent)) == 0)
        {
            return;
        }
        // NaN counts as fully transparent.
        const float clamped = opacity >= 0.0f ? std::min(opacity, 1.0f) : 0.0f;
        // The cast cuts the fraction off: 0.5 gives 127.5 and so 127, 1.0 gives 255. The clamp
        // keeps the product within what a byte can hold.
        CWindowLayer::setLayeredWindowAttributes(m_window, 0, static_cast<std::uint8_t>(clamped * 255.0f),
                                                 Orvane::Platform::LayeredAlpha);
    }

    void CWin32PlatformWindowHandle::setTitle(const char* title)
    {
        if (title == nullptr || *title == '\0')
        {
            CWindowLayer::setWindowText(m_window, "");
            return;
        }
        char16_t* wide = utf8ToWide(title);
        CWindowLayer::setWindowTextW(m_window, wide);
        // The converted text is a C heap block that this method must release once the title is
        // set.
        std::free(wide);
    }

    bool CWin32PlatformWindowHandle::setSize(std::int32_t width, std::int32_t height)
    {
        // The zeros for place and Z order are ignored because of NoMove and NoZOrder.
        return CWindowLayer::setWindowPos(m_window, 0, 0, 0, width, height,
                                          PositionFlags::NoMove | PositionFlags::NoActivate | PositionFlags::NoZOrder);
    }

    bool CWin32PlatformWindowHandle::isValid()
    {
        // Asks the platform each time, so it turns false once the window is destroyed even though
        // this object lives on.
        return CWindowLayer::isWindow(m_window);
    }

    bool CWin32PlatformWindowHandle::getClientRect(SRect<std::int32_t>& rect)
    {
        Orvane::Platform::SRect client;
        if (!CWindowLayer::getClientRect(m_window, client))
        {
            rect = {};
            return false;
        }
        // A client rectangle starts at 0, 0, so only width and height carry information;
        // getWindowRect gives screen coordinates.
        rect = Win32PlatformWindowHandleDetail::toRect(client);
        return true;
    }

    bool CWin32PlatformWindowHandle::getWindowRect(SRect<std::int32_t>& rect)
    {
        Orvane::Platform::SRect outer;
        if (!CWindowLayer::getWindowRect(m_window, outer))
        {
            rect = {};
            return false;
        }
        rect = Win32PlatformWindowHandleDetail::toRect(outer);
        return true;
    }

    bool CWin32PlatformWindowHandle::setRect(const SRect<std::int32_t>& rect)
    {
        return CWindowLayer::setWindowPos(m_window, 0, rect.x, rect.y, rect.width, rect.height,
                                          PositionFlags::NoActivate | PositionFlags::NoZOrder);
    }

    void CWin32PlatformWindowHandle::getWindowDpi(Orvane::Platform::WindowHandle window, double& horizontal,
                                                  double& vertical)
    {
        // Set first, so a vanished window or an enumeration that finds no monitor leaves 96.
        horizontal = 96.0;
        vertical = 96.0;
        Orvane::Platform::SRect outer;
        if (!CWindowLayer::getWindowRect(window, outer))
        {
            return;
        }
        // The monitor the window covers most; when it covers none, the one nearest to its centre.
        std::int64_t bestArea = -1;
        // The best area starts below zero, so the first monitor that gives its information is
        // taken even without overlap.
        double bestDistance = std::numeric_limits<double>::max();
        const double centreX = (outer.left + outer.right) / 2.0;
        const double centreY = (outer.top + outer.bottom) / 2.0;
        const TMonitorCallback callback = [&](CMonitor* monitor) {
            SMonitorInfo info;
            if (!monitor->getInfo(info))
            {
                return TIterationContinueState::Continue;
            }
            // A gap comes out negative and is clamped to 0. A window from x 1800 to 2200 overlaps
            // a monitor at 0 to 1920 by 120 and one at 1920 to 3840 by 280, so at equal heights
            // the second wins.
            const std::int64_t width = std::max<std::int64_t>(
                0, std::min<std::int64_t>(outer.right, info.m_left + info.m_width) - std::max<std::int64_t>(outer.left, info.m_left));
            const std::int64_t height = std::max<std::int64_t>(
                0, std::min<std::int64_t>(outer.bottom, info.m_top + info.m_height) - std::max<std::int64_t>(outer.top, info.m_top));
            // Zero while the centre lies within the monitor's span on this axis, otherwise the gap
            // to the nearer edge: centre 2000 against a span of 0 to 1920 gives 80.
            const double dx = std::max(0.0, std::max(info.m_left - centreX, centreX - (info.m_left + info.m_width)));
            const double dy = std::max(0.0, std::max(info.m_top - centreY, centreY - (info.m_top + info.m_height)));
            const std::int64_t area = width * height;
            const double distance = dx * dx + dy * dy;
            // Distance decides only while no monitor overlaps the window. Between equal overlaps
            // above zero, the first one enumerated stays.
            if (area > bestArea || (area == 0 && bestArea <= 0 && distance < bestDistance))
            {
                double x = 96.0;
                double y = 96.0;
                try
                {
                    if (monitor->getDpi(0, x, y) && x > 0.0 && y > 0.0)
                    {
                        horizontal = x;
                        vertical = y;
                    }
                    else
                    {
                        // The better monitor must not inherit the DPI of the candidate it
                        // replaces.
                        horizontal = 96.0;
                        vertical = 96.0;
                    }
                }
                catch (...)
                {
                    // The exception ends here, so the enumeration goes on to the next monitor.
                    horizontal = 96.0;
                    vertical = 96.0;
                }
                bestArea = std::max(bestArea, area);
                bestDistance = distance;
            }
            return TIterationContinueState::Continue;
        };
        enumMonitors(&callback);
    }

    // At 144 DPI a value of 100 becomes 100 * 144 / 96 = 150.
    void CWin32PlatformWindowHandle::toPixels(const SVec2DD& value, SVec2DD& result)
    {
        double x = 96.0;
        double y = 96.0;
        getWindowDpi(m_window, x, y);
        result = SVec2DD(value.x * x / 96.0, value.y * y / 96.0);
    }

    // The inverse of toPixels: 150 at 144 DPI gives 100. The divisors are above zero, as
    // getWindowDpi accepts no other DPI.
    void CWin32PlatformWindowHandle::toDips(const SVec2DD& value, SVec2DD& result)
    {
        double x = 96.0;
        double y = 96.0;
        getWindowDpi(m_window, x, y);
        result = SVec2DD(value.x * 96.0 / x, value.y * 96.0 / y);
    }

    void CWin32PlatformWindowHandle::getScale(SVec2DD& scale)
    {
        double x = 96.0;
        double y = 96.0;
        getWindowDpi(m_window, x, y);
        scale = SVec2DD(x / 96.0, y / 96.0);
    }

    void CWin32PlatformWindowHandle::addHook(IWin32WndProcHook* hook)
    {
        // Null is kept out because windowProc calls the hooks without checking them.
        if (hook != nullptr)
        {
            m_hooks.add(hook);
        }
    }

    // Drops the first match only, so a hook added twice stays registered once; an unknown hook
    // changes nothing. A message already being walked uses its own copy of the list.
    void CWin32PlatformWindowHandle::removeHook(IWin32WndProcHook* hook)
    {
        for (std::uint64_t i = 0; i < m_hooks.getSize(); ++i)
        {
            if (m_hooks[i] == hook)
            {
                m_hooks.removeAt(i);
                return;
            }
        }
    }
} // namespace Orvane::Engine
