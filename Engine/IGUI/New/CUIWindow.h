#pragma once

#include "IGUI/New/CContentControl.h"
#include "IGUI/New/CPlatformWindowHandle.h"
#include "IGUI/New/CWin32WindowOwner.h"
#include "IGUI/New/TUIWindow.h"
#include "IKernel/Types/CString.h"
#include "Platform/Window/WindowTypes.h"

namespace Orvane::Engine
{
    class CWin32PlatformWindowHandle;

    // The top-level window element: its property changes drive its native window.
    class CUIWindow : public CContentControl
    {
    public:
        // Value 4 of m_windowFlags: the native window is shown.
        static constexpr std::uint32_t WindowShown = 4;

        static CRefPtr<CDependencyProperty<CString>> TitleProperty;
        static CRefPtr<CDependencyProperty<bool>> AllowsTransparencyProperty;
        static CRefPtr<CDependencyProperty<bool>> ShowInTaskbarProperty;
        static CRefPtr<CDependencyProperty<bool>> ShowActivatedProperty;
        static CRefPtr<CDependencyProperty<bool>> TopmostProperty;
        static CRefPtr<CDependencyProperty<TUIWindowStyle>> WindowStyleProperty;
        static CRefPtr<CDependencyProperty<TUIWindowState>> WindowStateProperty;
        static CRefPtr<CDependencyProperty<TUIWindowResizeMode>> ResizeModeProperty;
        // Canvas's Top and Left with UIWindow as another owner: a window's position is stored as a
        // canvas child's is.
        static CRefPtr<CDependencyProperty<float>> TopProperty;
        static CRefPtr<CDependencyProperty<float>> LeftProperty;
        static CRefPtr<CDependencyPropertyKey<bool>> IsActivePropertyKey;

        static void onTitleChanged(CDependencyObject* object, const CDependencyProperty<CString>* property,
                                   const CString& oldValue, const CString& newValue);
        static void onShowInTaskbarChanged(CDependencyObject* object, const CDependencyProperty<bool>* property,
                                           const bool& oldValue, const bool& newValue);
        static void onTopmostChanged(CDependencyObject* object, const CDependencyProperty<bool>* property,
                                     const bool& oldValue, const bool& newValue);
        static void onWindowStyleChanged(CDependencyObject* object, const CDependencyProperty<TUIWindowStyle>* property,
                                         const TUIWindowStyle& oldValue, const TUIWindowStyle& newValue);
        static void onWindowStateChanged(CDependencyObject* object, const CDependencyProperty<TUIWindowState>* property,
                                         const TUIWindowState& oldValue, const TUIWindowState& newValue);

        // Keeps the window on or off the taskbar through a hidden owner window; nothing without a native window.
        void setShowInTaskbar(bool show);
        // Makes the native window (0 for none) the owner; clearing it while ShowInTaskbar is false gives the
        // hidden owner window instead. An owner element whose window is not the new owner is forgotten.
        void setOwnerWindow(Orvane::Platform::WindowHandle owner);

        // The native window, or 0 without one.
        Orvane::Platform::WindowHandle getNativeWindow() const;
        CWin32PlatformWindowHandle* getWin32Handle() const;

        // Null until the native window exists.
        CRefPtr<CPlatformWindowHandle> m_windowHandle;
        TUIWindowState m_pendingWindowState = TUIWindowState::Normal;
        std::uint32_t m_windowFlags = 0;
        // The element whose window owns this one, if any.
        CWeakPtr<CUIWindow> m_ownerElement;
        CWin32WindowOwner m_taskbarOwner;
    };

    // Owner "Orvane.Engine.UIWindow"; Canvas's properties must be registered first.
    void registerUIWindowProperties();
} // namespace Orvane::Engine
