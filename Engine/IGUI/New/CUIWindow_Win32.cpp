/*
 * Carries changes of the window properties over to the Win32 window. The property system calls the
 * static callbacks, which cast the object to CUIWindow, and title, topmost, style and state
 * changes return early while no window handle exists. A state change that comes before the window
 * is shown is kept in m_pendingWindowState. Taskbar and owner handling is passed to
 * m_taskbarOwner, which works with the same native window.
 */
#include "IGUI/New/CUIWindow.h"

#include "IGUI/New/CWin32PlatformWindowHandle.h"
#include "IKernel/Debugging/CException.h"
#include "Platform/Window/CWindowLayer.h"

namespace Orvane::Engine
{
    using Orvane::Platform::CWindowLayer;
    using Orvane::Platform::WindowHandle;
    namespace ShowCommands = Orvane::Platform::ShowCommands;
    namespace Styles = Orvane::Platform::Styles;
    namespace WindowLongs = Orvane::Platform::WindowLongs;

    // Gives null both when there is no handle and when the handle is of another platform type, so
    // callers have to allow for null.
    CWin32PlatformWindowHandle* CUIWindow::getWin32Handle() const
    {
        return dynamic_cast<CWin32PlatformWindowHandle*>(m_windowHandle.get());
    }

    WindowHandle CUIWindow::getNativeWindow() const
    {
        CWin32PlatformWindowHandle* handle = getWin32Handle();
        return handle != nullptr ? handle->getWindow() : 0;
    }

    void CUIWindow::onTitleChanged(CDependencyObject* object, const CDependencyProperty<CString>*, const CString&,
                                   const CString& newValue)
    {
        // The callback receives a plain dependency object, so the cast is checked and an object
        // that is not a window is ignored.
        auto* window = dynamic_cast<CUIWindow*>(object);
        if (window == nullptr || !window->m_windowHandle)
        {
            return;
        }
        // An empty title is passed as a literal empty string, so setTitle does not depend on what
        // getBuffer returns for an empty CString.
        window->m_windowHandle->setTitle(newValue.getLength() != 0 ? newValue.getBuffer() : "");
    }

    void CUIWindow::onShowInTaskbarChanged(CDependencyObject* object, const CDependencyProperty<bool>*, const bool&,
                                           const bool& newValue)
    {
        if (auto* window = dynamic_cast<CUIWindow*>(object))
        {
            window->setShowInTaskbar(newValue);
        }
    }

    void CUIWindow::setShowInTaskbar(bool show)
    {
        // The handle may be null here. The current title goes along with the request.
        m_taskbarOwner.setShowInTaskbar(getWin32Handle(), show, getValue(TitleProperty.get()));
    }

    void CUIWindow::setOwnerWindow(WindowHandle owner)
    {
        // The current ShowInTaskbar value is passed because it decides whether clearing the owner
        // leaves the window with none or with the hidden one.
        m_taskbarOwner.setOwnerWindow(getWin32Handle(), owner, getValue(ShowInTaskbarProperty.get()));
        CUIWindow* element = m_ownerElement.get();
        // Compared after the call above, so that getOwner reflects the new owner. If the element's
        // window is A and the owner is now B, the link is dropped; if it is still A, the link
        // stays.
        if (element != nullptr && element->getNativeWindow() != m_taskbarOwner.getOwner())
        {
            m_ownerElement = nullptr;
        }
    }

    void CUIWindow::onTopmostChanged(CDependencyObject* object, const CDependencyProperty<bool>*, const bool&,
                                     const bool& newValue)
    {
        auto* window = dynamic_cast<CUIWindow*>(object);
        if (window == nullptr || !window->m_windowHandle)
        {
            return;
        }
        // Win32 keeps a window topmost until told otherwise, so turning the property off needs its
        // own insert position and not just the absence of the first.
        CWindowLayer::setWindowPos(window->getNativeWindow(),
                                   newValue ? Orvane::Platform::InsertTopmost : Orvane::Platform::InsertNoTopmost, 0, 0,
                                   0, 0, 0x13);
    }

    void CUIWindow::onWindowStyleChanged(CDependencyObject* object, const CDependencyProperty<TUIWindowStyle>*,
                                         const TUIWindowStyle&, const TUIWindowStyle& newValue)
    {
        auto* window = dynamic_cast<CUIWindow*>(object);
        if (window == nullptr || !window->m_windowHandle)
        {
            return;
        }
        const WindowHandle hwnd = window->getNativeWindow();
        const auto style = static_cast<std::uint32_t>(CWindowLayer::getWindowLongPtr(hwnd, WindowLongs::Style));
        const auto exStyle = static_cast<std::uint32_t>(CWindowLayer::getWindowLongPtr(hwnd, WindowLongs::ExStyle));
        // The bits that the cases below can set are cleared first, so nothing of the previous
        // style lingers; all other bits are kept. Going from ToolWindow to SingleBorder,
        // ExToolWindow goes away, while Caption is cleared here and set again below.
        std::uint32_t newStyle = style & ~Styles::Caption;
        std::uint32_t newExStyle = exStyle & ~(Styles::ExClientEdge | Styles::ExToolWindow | Styles::ExDlgModalFrame);
        switch (newValue)
        {
        case TUIWindowStyle::None:
            break;
        case TUIWindowStyle::SingleBorder:
            newStyle |= Styles::Caption;
            break;
        case TUIWindowStyle::ThreeDBorder:
            newStyle |= Styles::Caption;
            newExStyle |= Styles::ExClientEdge;
            break;
        case TUIWindowStyle::ToolWindow:
            newStyle |= Styles::Caption;
            newExStyle |= Styles::ExToolWindow;
            break;
        default:
            // Raised before anything is written, so an unknown value leaves the native window
            // unchanged.
            ORVANE_RAISE(CInvalidDataException, "Unexpected TUIWindowStyle.\n");
        }
        // Each of the two style words is written only if it differs. Between SingleBorder and
        // ThreeDBorder the caption stays, so just the extended style is set.
        if (newStyle != style)
        {
            CWindowLayer::setWindowLongPtr(hwnd, WindowLongs::Style, static_cast<std::intptr_t>(newStyle));
        }
        if (newExStyle != exStyle)
        {
            CWindowLayer::setWindowLongPtr(hwnd, WindowLongs::ExStyle, static_cast<std::intptr_t>(newExStyle));
        }
    }

    void CUIWindow::onWindowStateChanged(CDependencyObject* object, const CDependencyProperty<TUIWindowState>*,
                                         const TUIWindowState&, const TUIWindowState& newValue)
    {
        auto* window = dynamic_cast<CUIWindow*>(object);
        if (window == nullptr || !window->m_windowHandle)
        {
            return;
        }
        // Before the first showing, the state is only noted, since showWindow would make the
        // window visible too early. Each change overwrites the last, so the latest one remains.
        if ((window->m_windowFlags & WindowShown) == 0)
        {
            window->m_pendingWindowState = newValue;
            return;
        }
        const WindowHandle hwnd = window->getNativeWindow();
        const auto style = static_cast<std::uint32_t>(CWindowLayer::getWindowLongPtr(hwnd, WindowLongs::Style));
        const bool activate = window->getValue(ShowActivatedProperty.get());
        switch (newValue)
        {
        case TUIWindowState::Maximized:
            // The native style bit tells the real state, so a window that is already maximized is
            // not told again. Minimized does the same with its own bit.
            if ((style & Styles::Maximize) == 0)
            {
                CWindowLayer::showWindow(hwnd, ShowCommands::Maximize);
            }
            break;
        case TUIWindowState::Minimized:
            if ((style & Styles::Minimize) == 0)
            {
                CWindowLayer::showWindow(hwnd, ShowCommands::Minimize);
            }
            break;
        case TUIWindowState::Normal:
            // Only a maximized or minimized window has something to undo; if neither bit is set,
            // Normal does nothing.
            if ((style & Styles::Maximize) != 0)
            {
                // Restore activates the window and ShowNoActivate does not. A window that is
                // already active takes Restore even if ShowActivated is false.
                const bool active = activate || window->getValue(IsActivePropertyKey.get());
                CWindowLayer::showWindow(hwnd, active ? ShowCommands::Restore : ShowCommands::ShowNoActivate);
            }
            else if ((style & Styles::Minimize) != 0)
            {
                // Filled in by getWindowPlacement; starting from 0 means the flag tested below
                // reads as clear if nothing is written.
                std::uint32_t flags = 0;
                int command = 0;
                CWindowLayer::getWindowPlacement(hwnd, flags, command);
                // With ShowActivated false, a window minimized from its normal size comes back
                // without activation. One that was maximized before has the placement flag set and
                // takes Restore, which honours that flag.
                const bool restore = (flags & Orvane::Platform::PlacementRestoreToMaximized) != 0 || activate;
                CWindowLayer::showWindow(hwnd, restore ? ShowCommands::Restore : ShowCommands::ShowNoActivate);
            }
            break;
        // An unknown state is ignored here, whereas an unknown window style raises an exception.
        default:
            break;
        }
    }
} // namespace Orvane::Engine
