#pragma once

#include "IKernel/Patterns/CManager.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CPool.h"
#include "IKernel/Types/CString.h"
#include "IRenderer/Windows/WindowEvents.h"
#include "Platform/Window/WindowTypes.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CWindow;
    class CWindowWin32;

    // One screen mode of a display.
    struct SScreenMode
    {
        std::uint32_t m_width = 0;
        std::uint32_t m_height = 0;
        std::uint32_t m_bitsPerPixel = 0;
        std::uint8_t m_variant = 0;
        std::uint32_t m_refreshRate = 0;
    };

    // Creates and owns the engine's windows, pumps them all, finds the window of a system window handle
    // for the window procedure, and lists the screen modes of a display. A window's managed id is its slot.
    class CWindowManager : public CManager
    {
    public:
        using WindowHandle = Platform::WindowHandle;

        CWindowManager();
        // Runs every window's hook, then deletes the windows still in the pool.
        virtual ~CWindowManager();
        CWindowManager(const CWindowManager&) = delete;
        CWindowManager& operator=(const CWindowManager&) = delete;

        // The first manager created while none was published.
        static CWindowManager* getGlobal();

        // The last freed slot, else a new one.
        std::uint32_t add(CManaged* object) override;
        void remove(CManaged* object) override;
        // Runs the hook of every window in slot order.
        void onDestroyAll() override;

        virtual void processMessages();
        // A child window with an empty title; its system window is created on first need.
        virtual CRefPtr<CWindow> createChildWindow(WindowHandle parent, std::uint32_t width, std::uint32_t height,
                                                   TWindowAttribs attributes);
        // Always throws "Cannot create a window from a handle yet\n".
        virtual CRefPtr<CWindow> createWindowFromHandle(WindowHandle handle);
        // A closed window of that window and client size; its system window is created on first need.
        virtual CRefPtr<CWindow> createWindow(const CString& title, std::uint32_t width, std::uint32_t height,
                                              TWindowAttribs attributes);

        // The window of every live manager whose system window has the handle; null when none has.
        static CWindowWin32* findWindow(WindowHandle handle);

        // The modes of the named display, or of the current one for an empty name, in the system's order,
        // each twice: variant 0, then variant 1.
        void getScreenModes(const CString& deviceName, CArray<SScreenMode>& modes);

        // Makes the window system's monitors (XRandR, or the headless list) the kernel's monitor source, or
        // takes that source away again.
        static void installMonitorSource();
        static void removeMonitorSource();

        std::uint64_t getSlotCount() const { return m_pool.getSize(); }
        CWindow* getWindow(std::uint32_t slot) const { return slot < m_pool.getSize() ? m_pool[slot] : nullptr; }

    private:
        template <typename Make> CRefPtr<CWindow> _register(Make&& make);

        CPool<CWindow*> m_pool;
    };
} // namespace Orvane::Engine
