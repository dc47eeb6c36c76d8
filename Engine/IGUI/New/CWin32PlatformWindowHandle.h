#pragma once

#include "IGUI/New/CPlatformWindowHandle.h"
#include "IGUI/New/IDpiProvider.h"
#include "IGUI/New/IWin32WndProcHook.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "Platform/Window/WindowTypes.h"

#include <cstdint>

namespace Orvane::Engine
{
    // A native top-level window with a window class of its own. Its procedure offers every message to the
    // handle's hooks in order before the default handling (close destroys the window, destroy posts the
    // quit message). Windows are found from the procedure through one process-wide registry.
    class CWin32PlatformWindowHandle : public CPlatformWindowHandle, public IDpiProvider
    {
    public:
        // Registers the class "CWin32PlatformWindowHandle[<uuid>]", creates the overlapped window titled with
        // the name at the system's default place and size, brings it to the foreground, focuses and shows it.
        // Empty when the class or the window cannot be made; throws CInternalErrorException
        // "Failed to create window class UUID.\n" when no UUID can be had.
        static CRefPtr<CPlatformWindowHandle> create(const char* windowName);
        // The same window left hidden and unfocused.
        static CRefPtr<CPlatformWindowHandle> createHidden(const char* windowName);

        ~CWin32PlatformWindowHandle() override;
        CWin32PlatformWindowHandle(const CWin32PlatformWindowHandle&) = delete;
        CWin32PlatformWindowHandle& operator=(const CWin32PlatformWindowHandle&) = delete;

        int pumpMessage() override;
        void setOpacity(float opacity) override;
        void setTitle(const char* title) override;
        bool setSize(std::int32_t width, std::int32_t height) override;
        bool isValid() override;
        bool getClientRect(SRect<std::int32_t>& rect) override;
        bool getWindowRect(SRect<std::int32_t>& rect) override;
        bool setRect(const SRect<std::int32_t>& rect) override;

        // The DPI of the monitor the window lies on most (the nearest one otherwise); 96 without one.
        void toPixels(const SVec2DD& value, SVec2DD& result) override;
        void toDips(const SVec2DD& value, SVec2DD& result) override;
        void getScale(SVec2DD& scale) override;
        // The DPI of the monitor the native window lies on most (the nearest one otherwise), in each
        // direction; 96 for a window that is gone or a monitor that cannot tell.
        static void getWindowDpi(Orvane::Platform::WindowHandle window, double& horizontal, double& vertical);

        // Hooks are not owned; each is offered messages once, in the order added.
        void addHook(IWin32WndProcHook* hook);
        void removeHook(IWin32WndProcHook* hook);

        Orvane::Platform::WindowHandle getWindow() const { return m_window; }
        std::uint16_t getClassAtom() const { return m_classAtom; }
        const char* getClassName() const { return m_className; }

        // The procedure of every window made here.
        static std::intptr_t windowProc(Orvane::Platform::WindowHandle window, std::uint32_t message,
                                        std::uintptr_t wParam, std::intptr_t lParam);

    private:
        CWin32PlatformWindowHandle(Orvane::Platform::WindowHandle window, std::uint16_t atom, const char* className);
        static CRefPtr<CPlatformWindowHandle> _create(const char* windowName, bool show);

        Orvane::Platform::WindowHandle m_window;
        std::uint16_t m_classAtom;
        CArray<IWin32WndProcHook*> m_hooks;
        char m_className[80] = {};
    };
} // namespace Orvane::Engine
