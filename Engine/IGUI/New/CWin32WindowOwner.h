#pragma once

#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CString.h"
#include "Platform/Window/WindowTypes.h"

namespace Orvane::Engine
{
    class CPlatformWindowHandle;
    class CWin32PlatformWindowHandle;

    // How a UI window stays off the taskbar: a hidden owner window, made on first need and kept, becomes
    // the owner of the window while ShowInTaskbar is false; the application-window style shows it again.
    // The UI window holds one of these beside its own platform window handle.
    class CWin32WindowOwner
    {
    public:
        CWin32WindowOwner();
        ~CWin32WindowOwner();
        CWin32WindowOwner(const CWin32WindowOwner&) = delete;
        CWin32WindowOwner& operator=(const CWin32WindowOwner&) = delete;

        // Without a window nothing happens. A shown window is hidden while its style changes. The owner
        // window is titled with the title; throws std::runtime_error "Failed to create hidden window
        // handle." when it cannot be made.
        void setShowInTaskbar(CWin32PlatformWindowHandle* window, bool show, const CString& title);
        // Makes owner (0 for none) the window's owner; clearing it while showInTaskbar is false gives the
        // window the hidden owner window instead.
        void setOwnerWindow(CWin32PlatformWindowHandle* window, Orvane::Platform::WindowHandle owner, bool showInTaskbar);

        Orvane::Platform::WindowHandle getOwner() const { return m_owner; }
        // The hidden owner window, or null before it is needed.
        CWin32PlatformWindowHandle* getOwnerWindow() const;

    private:
        CRefPtr<CPlatformWindowHandle> m_ownerWindow;
        Orvane::Platform::WindowHandle m_owner = 0;
    };
} // namespace Orvane::Engine
