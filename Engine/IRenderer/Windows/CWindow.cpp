/*
 * Implements the part of a window that does not depend on how the system window is made: cached
 * geometry, focus, default swap chain and listener list. An event handler first brings the cached
 * state up to date where the event affects it, then passes the event to the listeners through one
 * shared loop. The setters here only record values, while geometry handlers ask the platform layer
 * for the real rectangles. Listeners are reference counted by hand, so adding and removing must
 * stay balanced.
 */
#include "IRenderer/Windows/CWindow.h"

#include "IInput/Windows/CWin32MouseCursor.h"
#include "IRenderer/3DRenderer/CSwapChain.h"
#include "IRenderer/3DRenderer/Device/CRenderingDevice.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/System/CSpinLockGuard.h"
#include "Platform/Window/CWindowLayer.h"

namespace Orvane::Engine
{
    namespace
    {
        // Pixel formats of the default swap chain: 8-bit sRGB RGBA colour, 24-bit depth with 8-bit stencil.
        constexpr std::uint32_t DefaultColorFormat = 29;
        constexpr std::uint32_t DefaultDepthFormat = 45;
    } // namespace

    // Outer and client size both start as the requested size, so 800 by 600 is stored twice; they
    // part once a handler has read the real rectangles. No system window exists yet, and m_handle
    // stays 0.
    CWindow::CWindow(const CString& title, std::uint32_t width, std::uint32_t height, TWindowAttribs attributes,
                     WindowHandle parent)
        : m_parent(parent), m_title(title), m_windowWidth(static_cast<std::int32_t>(width)),
          m_windowHeight(static_cast<std::int32_t>(height)), m_clientWidth(width), m_clientHeight(height),
          m_attributes(attributes)
    {
    }

    CWindow::CWindow(WindowHandle)
    {
        ORVANE_RAISE(CNotImplementedException, "Cannot create a window from a handle yet\n");
    }

    CWindow::~CWindow()
    {
        // Called from a destructor, this virtual call runs CWindow's own version, not an override
        // in a derived class, whose part is already gone.
        removeAllListeners();
        m_swapChain = nullptr;
    }

    // Runs the call for the listeners in list order, before the handler returns, which is why the
    // handlers' lambdas may capture their arguments by reference. A listener added during the loop
    // is reached in the same pass if it lands after the current index.
    template <typename Call>
    void CWindow::_notify(Call call)
    {
        // The list may change while a listener runs: its size and storage are read again at every step.
        for (std::uint64_t i = 0; i < m_listeners.getSize(); ++i)
        {
            call(m_listeners[i]);
        }
    }

    void CWindow::_refreshClientRect()
    {
        // Both size and origin come from one query. With client.left 108 and client.right 908, the
        // width becomes 800 and the origin 108.
        Platform::SWindowInfo info;
        if (m_handle == 0 || !Platform::CWindowLayer::getWindowInfo(m_handle, info))
        {
            return;
        }
        m_clientWidth = static_cast<std::uint32_t>(info.client.right - info.client.left);
        m_clientHeight = static_cast<std::uint32_t>(info.client.bottom - info.client.top);
        m_clientOriginX = info.client.left;
        m_clientOriginY = info.client.top;
    }

    void CWindow::onMoved(std::int32_t x, std::int32_t y)
    {
        m_positionX = x;
        m_positionY = y;
        // The client origin moves with the window, so it is read again before listeners can ask
        // for it.
        _refreshClientRect();
        _notify([&](CWindowEventListener* listener) { listener->onMoved(this, x, y); });
    }

    void CWindow::onResized(std::uint32_t width, std::uint32_t height)
    {
        // These values stand only when there is no system window or its rectangle cannot be read;
        // otherwise the block below replaces them.
        m_windowWidth = static_cast<std::int32_t>(width);
        m_windowHeight = static_cast<std::int32_t>(height);
        _refreshClientRect();
        // WM_SIZE reports the client size through this same event: the stored window size is taken from
        // the system window when it exists, so that later moves keep the outer size.
        Platform::SRect rect;
        if (m_handle != 0 && Platform::CWindowLayer::getWindowRect(m_handle, rect))
        {
            // For example, an event of 800 by 600 on a window whose rectangle runs from 100 to 916
            // across stores an outer width of 816, while the listeners below still receive 800.
            m_windowWidth = rect.right - rect.left;
            m_windowHeight = rect.bottom - rect.top;
        }
        if (m_swapChain)
        {
            SSwapChainDesc desc;
            // The description is read back only to keep the current colour format. The buffers
            // follow the client size, so _refreshClientRect has to run before this.
            m_swapChain->getDescription(desc);
            m_swapChain->resizeBuffers(m_clientWidth, m_clientHeight, desc.m_format);
        }
        _notify([&](CWindowEventListener* listener) { listener->onResized(this, width, height); });
    }

    void CWindow::onChar(const SKeyEvent& event)
    {
        // The observers take a non-const pointer, so they get a copy; whatever they change in it
        // does not reach the listeners, which receive the original event afterwards.
        SKeyEvent copy = event;
        notify(&copy);
        _notify([&](CWindowEventListener* listener) { listener->onChar(this, event); });
    }

    void CWindow::onKeyDown(const SKeyEvent& event)
    {
        _notify([&](CWindowEventListener* listener) { listener->onKeyDown(this, event); });
    }

    void CWindow::onKeyUp(const SKeyEvent& event)
    {
        _notify([&](CWindowEventListener* listener) { listener->onKeyUp(this, event); });
    }

    void CWindow::onMouseWheel(float delta)
    {
        _notify([&](CWindowEventListener* listener) { listener->onMouseWheel(this, delta); });
    }

    void CWindow::onMouseMove(std::uint32_t x, std::uint32_t y)
    {
        _notify([&](CWindowEventListener* listener) { listener->onMouseMove(this, x, y); });
    }

    void CWindow::onMouseButtonDown(std::uint32_t button, std::uint32_t x, std::uint32_t y)
    {
        _notify([&](CWindowEventListener* listener) { listener->onMouseButtonDown(this, button, x, y); });
    }

    void CWindow::onMouseButtonUp(std::uint32_t button, std::uint32_t x, std::uint32_t y)
    {
        _notify([&](CWindowEventListener* listener) { listener->onMouseButtonUp(this, button, x, y); });
    }

    void CWindow::onFocusGained()
    {
        logPrint("SetFocusEvent\n");
        // Set before the cursor refresh and the notifications, so a listener that calls isFocused
        // already gets true.
        m_focused = 1;
        CWin32MouseCursor::refreshCursor();
        _notify([&](CWindowEventListener* listener) { listener->onFocusGained(this); });
    }

    void CWindow::onFocusLost()
    {
        logPrint("KillFocusEvent\n");
        m_focused = 0;
        _notify([&](CWindowEventListener* listener) { listener->onFocusLost(this); });
    }

    void CWindow::onSetCursor()
    {
        if (m_focused == 0)
        {
            CWin32MouseCursor::refreshCursor();
        }
        _notify([&](CWindowEventListener* listener) { listener->onSetCursor(this); });
    }

    // Records the outer size only: the client size, the swap chain and the listeners are left
    // alone until onResized runs.
    void CWindow::setSize(std::uint32_t width, std::uint32_t height)
    {
        m_windowWidth = static_cast<std::int32_t>(width);
        m_windowHeight = static_cast<std::int32_t>(height);
    }

    void CWindow::setTitle(const CString& title)
    {
        m_title = title;
    }

    // Records the position without moving a system window or telling listeners; onMoved does the
    // telling.
    void CWindow::setPosition(std::int32_t x, std::int32_t y)
    {
        m_positionX = x;
        m_positionY = y;
    }

    void CWindow::createDefaultSwapChain(CRenderingDevice* device)
    {
        // A second call keeps the existing swap chain, even when it names another device.
        if (m_swapChain)
        {
            return;
        }
        SSwapChainDesc desc;
        desc.m_window = reinterpret_cast<void*>(getHandle());
        desc.m_width = m_clientWidth;
        desc.m_height = m_clientHeight;
        desc.m_format = DefaultColorFormat;
        desc.m_depthFormat = DefaultDepthFormat;
        desc.m_bufferCount = 2;
        // The attribute bits become 0 or 1 flags. The vsync test is inverted because its bit
        // switches the feature off: attributes of 0 give fullscreen 0, stereo 0 and vsync 1.
        desc.m_fullscreen = (m_attributes & WindowAttribs::Fullscreen) != 0 ? 1 : 0;
        desc.m_stereo = (m_attributes & WindowAttribs::Stereo) != 0 ? 1 : 0;
        desc.m_vsync = (m_attributes & WindowAttribs::NoVSync) == 0 ? 1 : 0;
        m_swapChain = device->createRendererSwapChain("CWindow Default SwapChain", desc);
    }

    void CWindow::addListener(CWindowEventListener* listener)
    {
        if (listener == nullptr)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Cannot register null listener\n");
        }
        // The list stores raw pointers, so this reference keeps the listener alive while it is
        // registered. Duplicates are not looked for: a listener added twice holds two references
        // and is called twice for each event.
        listener->addRef();
        m_listeners.add(listener);
    }

    void CWindow::removeListener(CWindowEventListener* listener)
    {
        if (listener == nullptr)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Cannot unregister null listener\n");
        }
        // A negative result means the listener was not in the list. Raising here, before the
        // release, avoids dropping a reference that addListener never took.
        if (m_listeners.removeElement(listener) < 0)
        {
            ORVANE_RAISE(CInvalidOperationException, "Could not find registered listener\n");
        }
        listener->release();
    }

    void CWindow::removeAllListeners()
    {
        // The list is moved into a local first, so a listener whose destructor runs on release and
        // calls back into the window does not disturb the array being walked.
        CArray<CWindowEventListener*> listeners(std::move(m_listeners));
        for (std::uint64_t i = 0; i < listeners.getSize(); ++i)
        {
            listeners[i]->release();
        }
    }

    // Reads the handle under the state lock; the result is 0 while there is no system window.
    CWindow::WindowHandle CWindow::getHandle()
    {
        CSpinLockGuard guard(&m_stateLock);
        return m_handle;
    }

    bool CWindow::isClosed()
    {
        CSpinLockGuard guard(&m_stateLock);
        return m_closed != 0;
    }
} // namespace Orvane::Engine
