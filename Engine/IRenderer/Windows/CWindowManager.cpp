/*
 * Keeps windows in a pool of slots and keeps a process-wide list of the live managers, so that a
 * system window handle can be traced back to its object. The factory methods build a window and
 * attach it to the manager through setManager, add and remove maintain its slot, and
 * processMessages pumps the occupied slots in order. findWindow searches the pools of the listed
 * managers, which is how a static window procedure reaches an object. The list and the published
 * pointer are plain globals kept up by the constructor and destructor. Display modes and monitor
 * descriptions are copied from the platform layer into engine types.
 */
#include "IRenderer/Windows/CWindowManager.h"

#include "IKernel/System/CMonitor.h"
#include "IRenderer/Windows/CWindowWin32.h"
#include "Platform/Window/CDisplayLayer.h"

namespace Orvane::Engine
{
    namespace WindowManagerDetail
    {
        // Every live manager, in creation order; made by the first and deleted when the last leaves.
        CArray<CWindowManager*>* s_managers = nullptr;
        // Set by a constructor that finds it null and cleared when that manager dies. Other live
        // managers are not promoted then; the next one constructed takes the place.
        CWindowManager* s_published = nullptr;

        // Upper bound for the mode index in getScreenModes, so that the listing ends even if the
        // display layer keeps reporting modes.
        constexpr std::uint32_t MaxModeNumber = 9999;

        std::vector<SMonitorDescription> describeMonitors()
        {
            std::vector<SMonitorDescription> described;
            for (const Platform::SDisplayMonitor& monitor : Platform::CDisplayLayer::getMonitors())
            {
                SMonitorDescription description;
                description.m_info.m_deviceName = CString(monitor.name.c_str(), true);
                description.m_info.m_left = monitor.x;
                description.m_info.m_top = monitor.y;
                description.m_info.m_width = monitor.width;
                description.m_info.m_height = monitor.height;
                // The window system keeps no work area apart from the monitor's.
                description.m_info.m_workLeft = monitor.x;
                description.m_info.m_workTop = monitor.y;
                description.m_info.m_workWidth = monitor.width;
                description.m_info.m_workHeight = monitor.height;
                description.m_info.m_primary = monitor.primary;
                description.m_widthMm = monitor.widthMm;
                description.m_heightMm = monitor.heightMm;
                described.push_back(description);
            }
            return described;
        }
    } // namespace WindowManagerDetail

    CWindowManager::CWindowManager()
    {
        if (WindowManagerDetail::s_managers == nullptr)
        {
            WindowManagerDetail::s_managers = new CArray<CWindowManager*>();
        }
        WindowManagerDetail::s_managers->add(this);
        if (WindowManagerDetail::s_published == nullptr)
        {
            WindowManagerDetail::s_published = this;
        }
    }

    CWindowManager::~CWindowManager()
    {
        // Cleared before the hooks run, so getGlobal() no longer returns this manager while its
        // windows are being torn down.
        if (WindowManagerDetail::s_published == this)
        {
            WindowManagerDetail::s_published = nullptr;
        }
        // The manager is still in s_managers and its windows still hold their slots here, so
        // findWindow can resolve their handles during the hooks.
        onDestroyAll();
        for (std::uint64_t i = 0; i < m_pool.getSize(); ++i)
        {
            if (CWindow* window = m_pool[static_cast<std::uint32_t>(i)])
            {
                // The slot is emptied before the delete, so getWindow and findWindow cannot return
                // a window whose destructor is running.
                m_pool[static_cast<std::uint32_t>(i)] = nullptr;
                delete window;
            }
        }
        CArray<CWindowManager*>& managers = *WindowManagerDetail::s_managers;
        for (std::uint64_t i = 0; i < managers.getSize(); ++i)
        {
            if (managers[i] == this)
            {
                managers.removeAt(i);
                break;
            }
        }
        // findWindow treats a null list as having no managers, so the pointer must be reset
        // together with the delete. A manager constructed later allocates a new list.
        if (managers.getSize() == 0)
        {
            delete WindowManagerDetail::s_managers;
            WindowManagerDetail::s_managers = nullptr;
        }
    }

    CWindowManager* CWindowManager::getGlobal()
    {
        return WindowManagerDetail::s_published;
    }

    std::uint32_t CWindowManager::add(CManaged* object)
    {
        // The downcast is unchecked: objects given to this manager must be CWindow instances. The
        // returned slot is the id that remove reads back through getManagedID.
        return m_pool.add(static_cast<CWindow*>(object));
    }

    void CWindowManager::remove(CManaged* object)
    {
        const std::uint32_t slot = object->getManagedID();
        // Loops over the pool skip null entries, so the pointer is cleared before the slot is
        // offered for reuse; otherwise they could reach a window that has left.
        m_pool.set(slot, nullptr);
        m_pool.free(slot);
    }

    void CWindowManager::onDestroyAll()
    {
        for (std::uint64_t i = 0; i < m_pool.getSize(); ++i)
        {
            if (CWindow* window = m_pool[static_cast<std::uint32_t>(i)])
            {
                // The extra reference keeps the window alive if its hook drops the last other one.
                // The release may then delete it, so window must not be used afterwards.
                window->addRef();
                window->_onDestroy();
                window->release();
            }
        }
    }

    void CWindowManager::processMessages()
    {
        // The size and the slot are read afresh on each pass because handlers run inside the pump
        // and may add or remove windows. A window placed in a slot already passed waits for the
        // next call.
        for (std::uint64_t i = 0; i < m_pool.getSize(); ++i)
        {
            if (CWindow* window = m_pool[static_cast<std::uint32_t>(i)])
            {
                window->processMessages();
            }
        }
    }

    template <typename Make> CRefPtr<CWindow> CWindowManager::_register(Make&& make)
    {
        // The smart pointer owns the window before setManager runs, so an exception there does not
        // leave it without an owner.
        CRefPtr<CWindow> window = CRefPtr<CWindow>::adopt(make());
        window->setManager(this);
        return window;
    }

    CRefPtr<CWindow> CWindowManager::createWindow(const CString& title, std::uint32_t width, std::uint32_t height,
                                                  TWindowAttribs attributes)
    {
        // Parent 0 makes this a top-level window: create() asks for the child style only when the
        // parent is not 0.
        return _register([&] { return new CWindowWin32(title, width, height, attributes, 0); });
    }

    CRefPtr<CWindow> CWindowManager::createChildWindow(WindowHandle parent, std::uint32_t width, std::uint32_t height,
                                                       TWindowAttribs attributes)
    {
        return _register([&] { return new CWindowWin32(CString(""), width, height, attributes, parent); });
    }

    CRefPtr<CWindow> CWindowManager::createWindowFromHandle(WindowHandle handle)
    {
        return _register([&] { return new CWindowWin32(handle); });
    }

    CWindowWin32* CWindowManager::findWindow(WindowHandle handle)
    {
        if (WindowManagerDetail::s_managers == nullptr)
        {
            return nullptr;
        }
        const CArray<CWindowManager*>& managers = *WindowManagerDetail::s_managers;
        for (std::uint64_t m = 0; m < managers.getSize(); ++m)
        {
            const CPool<CWindow*>& pool = managers[m]->m_pool;
            for (std::uint64_t i = 0; i < pool.getSize(); ++i)
            {
                CWindow* window = pool[static_cast<std::uint32_t>(i)];
                if (window != nullptr && window->getHandle() == handle)
                {
                    // The search stops at the first match. The cast gives null if that window is
                    // not a CWindowWin32, and callers handle it like an unknown handle.
                    return dynamic_cast<CWindowWin32*>(window);
                }
            }
        }
        return nullptr;
    }

    void CWindowManager::getScreenModes(const CString& deviceName, CArray<SScreenMode>& modes)
    {
        modes.clear();
        // An empty CString may have no buffer, so the display layer is given an empty literal
        // instead of a null pointer.
        const char* device = deviceName.getBuffer() != nullptr ? deviceName.getBuffer() : "";
        Platform::SDisplayMode mode;
        // Modes are numbered from 0 without gaps, so the first index that fails ends the list. A
        // display with 3 modes fails at index 3 and leaves 6 entries, two for each mode.
        for (std::uint32_t i = 0; i < WindowManagerDetail::MaxModeNumber; ++i)
        {
            if (!Platform::CDisplayLayer::enumDisplaySettings(device, i, mode))
            {
                break;
            }
            for (std::uint8_t variant = 0; variant < 2; ++variant)
            {
                SScreenMode screenMode;
                screenMode.m_width = mode.width;
                screenMode.m_height = mode.height;
                screenMode.m_bitsPerPixel = mode.bitsPerPixel;
                screenMode.m_variant = variant;
                screenMode.m_refreshRate = mode.refreshRate;
                modes.add(screenMode);
            }
        }
    }

    void CWindowManager::installMonitorSource()
    {
        // The source is a plain function that reads the monitors anew on each call, so it depends
        // on no manager and may stay installed after one is destroyed.
        setMonitorSource(&WindowManagerDetail::describeMonitors);
    }

    void CWindowManager::removeMonitorSource()
    {
        setMonitorSource(nullptr);
    }
} // namespace Orvane::Engine
