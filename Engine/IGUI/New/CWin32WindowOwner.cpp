/*
 * Keeps a window off the taskbar by giving it a hidden owner window, and puts it back by removing
 * that owner and setting the application-window style. setShowInTaskbar hides a visible window,
 * changes owner and style, then shows it again; it relies on setOwnerWindow, which also records
 * the current owner. That record lets a later call tell the hidden owner from one the caller
 * chose.
 */
#include "IGUI/New/CWin32WindowOwner.h"

#include "IGUI/New/CWin32PlatformWindowHandle.h"
#include "Platform/Window/CWindowLayer.h"

#include <stdexcept>

namespace Orvane::Engine
{
    using Orvane::Platform::CWindowLayer;
    using Orvane::Platform::WindowHandle;
    namespace PositionFlags = Orvane::Platform::PositionFlags;
    namespace Styles = Orvane::Platform::Styles;

    namespace Win32WindowOwnerDetail
    {
        // A visibility change that leaves size, place, Z order and activation alone and sends no change.
        constexpr std::uint32_t VisibilityOnly = PositionFlags::NoSize | PositionFlags::NoMove | PositionFlags::NoZOrder |
                                                 PositionFlags::NoActivate | PositionFlags::NoSendChanging;
    } // namespace Win32WindowOwnerDetail

    CWin32WindowOwner::CWin32WindowOwner() = default;
    // Defined here because the header only forward-declares the handle class that the counted
    // reference has to release.
    CWin32WindowOwner::~CWin32WindowOwner() = default;

    CWin32PlatformWindowHandle* CWin32WindowOwner::getOwnerWindow() const
    {
        // The downcast holds because m_ownerWindow is only ever filled by
        // CWin32PlatformWindowHandle::createHidden.
        return static_cast<CWin32PlatformWindowHandle*>(m_ownerWindow.get());
    }

    void CWin32WindowOwner::setShowInTaskbar(CWin32PlatformWindowHandle* window, bool show, const CString& title)
    {
        if (window == nullptr)
        {
            return;
        }
        const WindowHandle hwnd = window->getWindow();
        const bool shown = CWindowLayer::isWindowVisible(hwnd);
        if (shown)
        {
            CWindowLayer::setWindowPos(hwnd, 0, 0, 0, 0, 0,
                                       PositionFlags::HideWindow | Win32WindowOwnerDetail::VisibilityOnly);
        }
        auto exStyle = static_cast<std::uint32_t>(CWindowLayer::getWindowLongPtr(hwnd, Orvane::Platform::WindowLongs::ExStyle));
        // Made on the first call even when show is true, since its handle is compared below;
        // titles of later calls have no effect on it.
        if (!m_ownerWindow)
        {
            // Hidden: the owner window is there only to keep the window off the taskbar.
            m_ownerWindow = CWin32PlatformWindowHandle::createHidden(title.getLength() != 0 ? title.getBuffer() : "");
            if (!m_ownerWindow)
            {
                throw std::runtime_error("Failed to create hidden window handle.");
            }
        }
        const WindowHandle ownerWindow = getOwnerWindow()->getWindow();
        if (show)
        {
            exStyle |= Styles::ExAppWindow;
            // Only the hidden owner is removed; an owner set by the caller stays.
            if (m_owner == ownerWindow)
            {
                setOwnerWindow(window, 0, show);
            }
        }
        else
        {
            // Takes the place of whatever owner the window had.
            setOwnerWindow(window, ownerWindow, show);
            exStyle &= ~(Styles::ExAppWindow | Styles::ExDlgModalFrame);
        }
        CWindowLayer::setWindowLongPtr(hwnd, Orvane::Platform::WindowLongs::ExStyle, static_cast<std::intptr_t>(exStyle));
        if (shown)
        {
            CWindowLayer::setWindowPos(hwnd, 0, 0, 0, 0, 0,
                                       PositionFlags::ShowWindow | Win32WindowOwnerDetail::VisibilityOnly);
        }
    }

    void CWin32WindowOwner::setOwnerWindow(CWin32PlatformWindowHandle* window, WindowHandle owner, bool showInTaskbar)
    {
        // With no owner recorded there is nothing to clear, and the hidden owner is not put in
        // either.
        if (owner == 0 && m_owner == 0)
        {
            return;
        }
        if (owner == 0 && !showInTaskbar && m_ownerWindow)
        {
            owner = getOwnerWindow()->getWindow();
        }
        // Recorded even without a window, so getOwner reports it.
        m_owner = owner;
        if (window != nullptr)
        {
            CWindowLayer::setParent(window->getWindow(), owner);
        }
    }
} // namespace Orvane::Engine
