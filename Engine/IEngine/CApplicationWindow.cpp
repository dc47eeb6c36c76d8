/*
 * Creates the main window and the renderer with its loading screen, both from XML nodes.
 * createWindow() comes first, because createRenderer() raises an exception without a window for
 * the types it supports. When a background image is configured, createRenderer() also prepares
 * textures and state blocks and starts the splash thread; _stopSplashThread() ends that thread
 * before those resources are replaced. The main thread and the splash thread share the renderer's
 * loading-screen switch, guarded by m_lock, and both can reach onLoadingScreen(), which acts only
 * off the splash thread.
 */
#include "IEngine/CApplication.h"
#include "IEngine/CSplashScreenThread.h"
#include "IEngine/ConfigValues.h"

#include "IDX11Renderer/CDX11AdapterAllocator.h"
#include "IGUI/New/CWin32PlatformWindowHandle.h"
#include "IInput/Windows/CWin32MouseCursor.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CMiniDump.h"
#include "IKernel/IKernel.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Resources/Images/CImageManager.h"
#include "IKernel/System/CMonitor.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CStateBlockManager.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IRenderer/3DRenderer/Device/AdapterSelection.h"
#include "IRenderer/3DRenderer/Device/CRenderingDevice.h"
#include "IRenderer/Windows/CWindow.h"
#include "IRenderer/Windows/CWindowManager.h"
#include "IRenderer/Windows/CWindowWin32.h"
#include "Platform/D3D11/RuntimeOptions.h"
#include "Platform/Window/CWindowLayer.h"

#include <algorithm>
#include <string>

namespace Orvane::Engine
{
    namespace
    {
        // These codes tell getSetting() what the pointer passed with them refers to.
        // WindowSettingVec2DI stands for two consecutive 32-bit integers, such as the size array
        // in createWindow().
        constexpr std::uint32_t WindowSettingInt = 0;
        constexpr std::uint32_t WindowSettingBool = 3;
        constexpr std::uint32_t WindowSettingVec2DI = 8;

        using Config::childInt;
        using Config::childText;

        void setupLoadingTexture(CTexture* texture)
        {
            // Clamping keeps filtering at the image's borders from mixing in pixels of the
            // opposite edge.
            texture->setAddressModeU(TTexAddressMode::Clamp);
            texture->setAddressModeV(TTexAddressMode::Clamp);
            texture->setAddressModeW(TTexAddressMode::Clamp);
            texture->setFilter(TTexFilter::Trilinear);
        }
    } // namespace

    // Searches the lower-cased text for known words, so separators and unknown words do not
    // matter. "NoVSync;FullWindow" gives NoVSync, NoBorder and NoSysMenu, with fullWindow set to
    // true. Full window is reported separately because it has no flag of its own: the caller has
    // to size and place the window.
    std::uint32_t CApplication::parseWindowAttributes(const CString& words, bool& fullWindow)
    {
        const std::string lower = words.toLower().getBuffer();
        const auto has = [&](const char* word) { return lower.find(word) != std::string::npos; };
        std::uint32_t flags = 0;
        flags |= has("noborder") ? WindowAttribs::NoBorder : 0;
        flags |= has("nosysmenu") ? WindowAttribs::NoSysMenu : 0;
        flags |= has("centered") ? WindowAttribs::Centered : 0;
        flags |= has("novsync") ? WindowAttribs::NoVSync : 0;
        flags |= has("stereo") ? WindowAttribs::Stereo : 0;
        flags |= has("fullscreen") ? WindowAttribs::Fullscreen : 0;
        fullWindow = has("fullwindow");
        if (fullWindow)
        {
            // A full window has no frame and is placed at the monitor's corner, so Centered is
            // dropped even when the text asks for it.
            flags = (flags | WindowAttribs::NoBorder | WindowAttribs::NoSysMenu) & ~WindowAttribs::Centered;
        }
        return flags;
    }

    // The scale is the horizontal DPI over 96, so 144 DPI gives 1.5. Without a window it is 1.
    void CApplication::updateDisplayScale()
    {
        m_displayScale = 1.0f;
        if (m_window == nullptr)
        {
            return;
        }
        double horizontal = 96.0;
        double vertical = 96.0;
        CWin32PlatformWindowHandle::getWindowDpi(m_window->getHandle(), horizontal, vertical);
        m_displayScale = static_cast<float>(horizontal / 96.0);
    }

    // Replaces the main window, or only removes it when State is false. A value from the file, or
    // its default, goes into getSetting() first and may be overwritten there. The cursor clip and
    // the crash handler's owner are updated in both cases, as they depend on whether a window
    // exists.
    void CApplication::createWindow(CXMLNode* window)
    {
        if (m_window != nullptr)
        {
            // The application stops listening before it drops its reference, so the old window
            // cannot call it back later.
            m_window->removeListener(this);
            m_window = nullptr;
        }
        const CString stateText = window != nullptr ? window->getAttribute("State", CString()) : CString();
        // A missing State counts as true, so a configuration without a window node still opens
        // one.
        bool state = stateText.isEmpty() ? true : stateText.toBool();
        getSetting(CNameTag("Window.State"), WindowSettingBool, &state);
        if (state)
        {
            CString title = getStringSetting(CNameTag("Window.Title"), childText(window, "Title", CString()));
            std::int32_t size[2] = {childInt(window, "Width", 1280), childInt(window, "Height", 720)};
            // Width and height are overridden as a pair through the array.
            getSetting(CNameTag("Window.Size"), WindowSettingVec2DI, size);
            const CString words =
                getStringSetting(CNameTag("Window.Attribs"), childText(window, "Attribs", CString("NoVSync;FullWindow")));
            std::int32_t monitor = childInt(window, "Monitor", 0);
            getSetting(CNameTag("Window.Monitor"), WindowSettingInt, &monitor);

            bool fullWindow = false;
            const std::uint32_t flags = parseWindowAttributes(words, fullWindow);
            SMonitorInfo info;
            // A negative size becomes 0 here; converted directly, -1 would turn into 4294967295.
            std::uint32_t width = static_cast<std::uint32_t>(std::max(size[0], 0));
            std::uint32_t height = static_cast<std::uint32_t>(std::max(size[1], 0));
            // A full window ignores the configured size and takes the monitor's. The monitor's
            // data is kept in info for the positioning after creation.
            if (fullWindow)
            {
                CArray<CRefPtr<CMonitor>> monitors;
                const TMonitorCallback collect = [&](CMonitor* found) {
                    monitors.add(CRefPtr<CMonitor>(found));
                    return TIterationContinueState::Continue;
                };
                enumMonitors(&collect);
                // A number outside the list falls back to the first monitor: with two monitors, 3
                // and -1 both select index 0.
                const std::uint64_t index =
                    monitor < 0 || static_cast<std::uint64_t>(monitor) >= monitors.getSize() ? 0 : monitor;
                monitors[index]->getInfo(info);
                width = static_cast<std::uint32_t>(info.m_width);
                height = static_cast<std::uint32_t>(info.m_height);
            }
            CWindowManager* manager = CWindowManager::getGlobal();
            if (manager == nullptr)
            {
                ORVANE_RAISE(CInvalidOperationException, "No window manager exists\n");
            }
            // An empty title is replaced by the application's own.
            m_window = manager->createWindow(title.isEmpty() ? getApplicationStrings().title : title, width, height, flags);
            if (fullWindow)
            {
                // Moves the window to the chosen monitor's corner: for one lying to the right of a
                // 1920 pixel wide primary, left is 1920.
                m_window->setPosition(info.m_left, info.m_top);
            }
            m_window->show();
            m_window->addListener(this);
            updateDisplayScale();

            CXMLNode* cursor = window != nullptr ? window->getChild("MouseCursor") : nullptr;
            const CString visibleText = childText(cursor, "Visible", CString());
            // Without a Visible text the present visibility is kept. The mouse mode works the same
            // way: only "off" and "centered" change it, and another word leaves m_mouseMode as it
            // is.
            const bool visible = visibleText.isEmpty() ? m_cursorVisible : visibleText.toBool();
            const CString focus = childText(cursor, "Focus", CString()).toLower();
            std::int32_t mode = m_mouseMode;
            if (focus == "off")
            {
                mode = 0;
            }
            else if (focus == "centered")
            {
                mode = 1;
            }
            setMouseMode(mode, visible);

            CXMLNode* icon = cursor != nullptr ? cursor->getChild("Icon") : nullptr;
            const CString file = icon != nullptr ? icon->getAttribute("File", CString()) : CString();
            if (!file.isEmpty())
            {
                const auto left = childInt(icon, "Left", 0);
                const auto top = childInt(icon, "Top", 0);
                const auto iconWidth = childInt(icon, "Width", 32);
                const auto iconHeight = childInt(icon, "Height", 32);
                const auto xOffset = childInt(icon, "XOffset", 0);
                const auto yOffset = childInt(icon, "YOffset", 0);
                CImageManager* images = CImageManager::getInstance();
                // A missing image manager gives a null image and so ends in the same exception as
                // a file that cannot be loaded. A cursor file that is named must load; leaving the
                // name out skips the whole step.
                CRefPtr<C2DImage> image = images != nullptr ? images->load2D(file) : CRefPtr<C2DImage>();
                if (image == nullptr)
                {
                    ORVANE_RAISE(CInvalidOperationException,
                                 (CString("Mouse cursor file ") + file + " cannot be loaded\n").getBuffer());
                }
                CWin32MouseCursor::setImage(image.get(), static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(top),
                                            static_cast<std::uint32_t>(iconWidth), static_cast<std::uint32_t>(iconHeight),
                                            xOffset, yOffset);
            }

            CXMLNode* screenshot = window != nullptr ? window->getChild("Screenshot") : nullptr;
            // The current sizes are the defaults, so a missing node or value leaves them
            // unchanged.
            m_screenshotWidth = static_cast<std::uint32_t>(childInt(screenshot, "Width", static_cast<std::int32_t>(m_screenshotWidth)));
            m_screenshotHeight = static_cast<std::uint32_t>(childInt(screenshot, "Height", static_cast<std::int32_t>(m_screenshotHeight)));
        }
        updateCursorClip();
        // The crash handler's dialogs belong to the main window while there is one.
        if (CMiniDump* crashHandler = CMiniDump::getInstalled())
        {
            crashHandler->m_ownerWindow =
                m_window != nullptr ? reinterpret_cast<void*>(m_window->getHandle()) : nullptr;
        }
    }

    // Releases the old renderer and loading screen, creates the new renderer, and sets up a
    // loading screen if a background is configured. A type other than "default" or "dx11" leaves
    // the application without a renderer.
    void CApplication::createRenderer(CXMLNode* renderer)
    {
        // The splash thread draws with the objects released below, so it has to end first. The
        // textures and state blocks then go before the renderer whose managers made them.
        _stopSplashThread();
        m_loadingBackground = nullptr;
        m_loadingIcon = nullptr;
        m_loadingDepthState = nullptr;
        m_loadingBlendState = nullptr;
        m_renderer = nullptr;

        CString type = Config::lowerAttribute(renderer, "Type", CString());
        // An empty type is the default one, as a missing one is.
        if (type.isEmpty())
        {
            type = "default";
        }
        const CString depthText = childText(renderer, "DepthMode", CString()).toLower();
        // The number is passed on to the device's createRenderer(). A missing or unknown word
        // gives 0.
        std::int32_t depthMode = 0;
        if (depthText == "logarithmic")
        {
            depthMode = 1;
        }
        else if (depthText == "partition")
        {
            depthMode = 2;
        }
        else if (depthText == "reversed")
        {
            depthMode = 3;
        }
        if (type != "default" && type != "dx11")
        {
            return;
        }
        if (m_window == nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, "A window must be created first\n");
        }
        // On a display the stand-in copies each presented frame into the window; a headless run's windows
        // are the window layer's own and have nothing to show.
        D3D11::runtimeOptions().m_presentToWindow = !Platform::CWindowLayer::isHeadless();
        m_renderer = createAdapterAllocator(m_window.get(), depthMode);
        // A value below 1 is raised to 1 and one above 16 is lowered to 16; the member itself is
        // not changed.
        m_renderer->getTextureManager()->setMaxAnisotropy(std::clamp(m_maxAnisotropy, 1.0f, 16.0f));

        SLoadingScreenCallback callback;
        // onLoadingScreen() is static, so the application travels as user data and is cast back
        // there.
        callback.m_userData = this;
        callback.m_function = &CApplication::onLoadingScreen;
        m_renderer->setLoadingScreenCallback(callback);

        CXMLNode* progress = renderer != nullptr ? renderer->getChild("Progress") : nullptr;
        const CString background = childText(progress, "Background", CString());
        const CString iconPath = childText(progress, "LoadingIcon", CString());
        // The icon node is used twice: its text is the image path, and its attributes give
        // position, size and speed.
        CXMLNode* icon = progress != nullptr ? progress->getChild("LoadingIcon") : nullptr;
        const auto iconValue = [&](const char* name, float defaultValue) {
            return icon != nullptr ? icon->getAttributeFloat(name, defaultValue) : defaultValue;
        };
        // Without a background there is no loading screen: the renderer stays, but no splash
        // thread starts, and a configured icon is not loaded.
        if (background.isEmpty())
        {
            return;
        }
        CTextureManager* textures = m_renderer->getTextureManager();
        m_loadingBackground = textures->loadTexture(background, 0, true);
        if (m_loadingBackground == nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException,
                         (CString("Loading screen image ") + background + " cannot be loaded\n").getBuffer());
        }
        setupLoadingTexture(m_loadingBackground.get());
        // The icon is optional, but one that is named must load, like the background.
        if (!iconPath.isEmpty())
        {
            m_loadingIcon = textures->loadTexture(iconPath, 0, true);
            if (m_loadingIcon == nullptr)
            {
                ORVANE_RAISE(CInvalidOperationException,
                             (CString("Loading screen image ") + iconPath + " cannot be loaded\n").getBuffer());
            }
            setupLoadingTexture(m_loadingIcon.get());
            m_loadingIconX = iconValue("X", 0.0f);
            m_loadingIconY = iconValue("Y", -0.9f);
            m_loadingIconSize = iconValue("Size", 0.085f);
            m_loadingIconSpeed = iconValue("Speed", 1.0f);
        }
        CStateBlockManager* blocks = m_renderer->getStateBlockManager();
        SDepthStencilStateDesc depth = SDepthStencilStateDesc::makeDefault();
        // With depth and stencil off, the loading images are drawn whatever the depth buffer holds
        // and leave its contents alone.
        depth.m_depthEnabled = 0;
        depth.m_depthWrite = 0;
        depth.m_stencilEnabled = 0;
        m_loadingDepthState = blocks->createDepthStencilStateBlock(depth, CNameTag());
        SBlendStateDesc blend;
        blend.m_targets[0].m_blendEnabled = 1;
        blend.m_targets[0].m_sourceColor = 8;
        blend.m_targets[0].m_destinationColor = 9;
        blend.m_targets[0].m_sourceAlpha = 1;
        blend.m_targets[0].m_destinationAlpha = 0;
        blend.m_targets[0].m_writeMask = 0xF;
        m_loadingBlendState = blocks->createBlendStateBlock(blend, CNameTag());
        m_loadingClock.start();
        // The textures, icon values, state blocks and clock are all ready before the thread
        // starts, so it does not meet half-filled members.
        m_splashThread = new CSplashScreenThread(this);
        m_splashThread->start();
        setLoadingScreenEnabled(true);
    }

    // Goes from adapter to device to renderer, and raises an exception when the device or the
    // renderer cannot be made. With a window, the swap chain is created on the window first and
    // then handed to the renderer.
    CRefPtr<C3DRenderer> CApplication::createAdapterAllocator(CWindow* window, std::int32_t depthMode)
    {
        CRefPtr<C3DRenderer> renderer;
        {
            CDX11AdapterAllocator allocator;
            // The cast gives null for a window that is not a CWindowWin32, and the adapter is then
            // selected without one.
            CRefPtr<CAdapter> adapter = selectAdapter(&allocator, dynamic_cast<CWindowWin32*>(window));
            // A missing adapter gives a null device, so the single check below covers both
            // failures.
            CRefPtr<CRenderingDevice> device = adapter != nullptr ? adapter->createDevice(0) : CRefPtr<CRenderingDevice>();
            if (device == nullptr)
            {
                ORVANE_RAISE(CInternalErrorException, "Failed to create a DirectX 11 device; make sure DirectX 11 is "
                                                      "properly installed on your system\n");
            }
            renderer = device->createRenderer(static_cast<std::uint32_t>(depthMode));
            if (renderer == nullptr)
            {
                ORVANE_RAISE(CInternalErrorException, "Failed to create a renderer; make sure DirectX 11 is properly "
                                                      "installed on your system\n");
            }
            if (window != nullptr)
            {
                window->createDefaultSwapChain(device.get());
                renderer->setSwapChain(window->getSwapChain());
            }
        }
        return renderer;
    }

    // Selects an adapter without a window and creates no device, so it can be called before
    // createWindow(). Returns true only when it has a text to give.
    bool CApplication::describeRenderAdapter(CString& description)
    {
        // Cleared first, so the caller's old text does not survive a failure.
        description = CString();
        try
        {
            CDX11AdapterAllocator allocator;
            CRefPtr<CAdapter> adapter = selectAdapter(&allocator, nullptr);
            SAdapterDesc desc;
            adapter->getDesc(desc);
            description = CString(desc.description);
        }
        catch (const CException&)
        {
            // No factory or no adapter: the renderer's own start-up reports it.
            return false;
        }
        // An adapter that does not answer gives an empty description.
        return !description.isEmpty();
    }

    void CApplication::setLoadingScreenEnabled(bool enabled)
    {
        // The splash thread reads the renderer's switch while it draws, under this lock.
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // Before a renderer exists only the application's own flag is set.
        if (m_renderer != nullptr)
        {
            m_renderer->setLoadingScreenEnabled(enabled);
        }
        m_loadingScreenEnabled.exchange(enabled);
    }

    // Runs for presents made on either thread and returns at once on the splash thread, so that
    // the focus update happens outside it.
    void CApplication::onLoadingScreen(void* application, C3DRenderer* renderer)
    {
        (void)renderer;
        auto* app = static_cast<CApplication*>(application);
        // The splash thread's presents run the callback too; the window is the main thread's to pump, and
        // its focus is seen only there.
        if (app->m_splashThread != nullptr && app->m_splashThread->getThreadId() == CThread::getCurrentThreadId())
        {
            return;
        }
        app->updateWindowFocus();
    }

    // Can be called when no thread is running, as createRenderer() does the first time. Only the
    // application's flag is cleared here; the renderer's own switch is left alone.
    void CApplication::_stopSplashThread()
    {
        m_loadingScreenEnabled.exchange(false);
        if (m_splashThread != nullptr)
        {
            // The thread is stopped before its object is deleted, and the pointer is cleared
            // because onLoadingScreen() tests it for null.
            m_splashThread->stop();
            delete m_splashThread;
            m_splashThread = nullptr;
        }
    }
} // namespace Orvane::Engine
