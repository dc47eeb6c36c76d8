/*
 * Checks the window manager against a headless window and display layer. A manager hands out
 * windows in numbered slots without owning a counted reference, and opening the system window is a
 * separate step that gives the window its handle. Messages for a handle find their window by a
 * search through the managers, which is how a posted size change becomes a listener event. Further
 * cases cover the global manager pointer, deletion with windows left over, screen mode lists and
 * the monitor source used by the kernel. Message queue and monitors are shared by the tests, so
 * the fixture cleans both.
 */
#include "IKernel/System/CMonitor.h"
#include "IRenderer/Windows/CWindowManager.h"
#include "IRenderer/Windows/CWindowWin32.h"
#include "Platform/Window/CDisplayLayer.h"
#include "Platform/Window/CWindowLayer.h"
#include "RendererTestHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;
namespace Platform = Orvane::Platform;

namespace
{
    // The headless layer has to be selected before a test makes a window. The locals of a test are
    // gone when TearDown runs, so closes posted by dying windows are still queued there and get
    // drained before the next test.
    class WindowManagerTest : public ::testing::Test
    {
    protected:
        void SetUp() override { ASSERT_TRUE(Platform::CWindowLayer::selectHeadless()); }
        void TearDown() override
        {
            Platform::CDisplayLayer::resetHeadlessMonitors();
            Platform::SMessage message;
            // The final true removes each message, which is what lets the loop end.
            while (Platform::CWindowLayer::peekMessage(message, 0, 0, 0, true))
            {
                Platform::CWindowLayer::dispatchMessage(message);
            }
        }
    };
} // namespace

TEST_F(WindowManagerTest, WindowsStartClosedInTheirSlotAndReuseFreedOnes)
{
    // With no manager alive the search has nothing to visit and returns null.
    EXPECT_EQ(CWindowManager::findWindow(1), nullptr);
    CWindowManager manager;
    EXPECT_EQ(CWindowManager::getGlobal(), &manager);
    CRefPtr<CWindow> first = manager.createWindow("Main", 800, 600, WindowAttribs::Centered);
    EXPECT_NE(dynamic_cast<CWindowWin32*>(first.get()), nullptr);
    EXPECT_EQ(first->getTitle(), CString("Main"));
    EXPECT_EQ(first->getWindowWidth(), 800);
    EXPECT_EQ(first->getWindowHeight(), 600);
    // Until the system window exists, the client size is just the requested size, with no frame
    // taken off.
    EXPECT_EQ(first->getClientWidth(), 800u);
    EXPECT_EQ(first->getClientHeight(), 600u);
    EXPECT_EQ(first->getAttributes(), WindowAttribs::Centered);
    EXPECT_TRUE(first->isClosed());
    EXPECT_EQ(first->getHandle(), 0u);
    EXPECT_EQ(first->getManagedID(), 0u);
    // The one reference belongs to the caller. If the manager counted one too, dropping the last
    // pointer below would not free the slot.
    EXPECT_EQ(first->getRefCount(), 1);

    CRefPtr<CWindow> child = manager.createChildWindow(7, 100, 50, 0);
    EXPECT_EQ(child->getTitle(), CString(""));
    EXPECT_EQ(child->getManagedID(), 1u);
    CRefPtr<CWindow> third = manager.createWindow("Third", 10, 10, 0);

    // Released before its system window existed: the slot is freed and taken by the next window.
    child = nullptr;
    EXPECT_EQ(manager.getWindow(1), nullptr);
    CRefPtr<CWindow> again = manager.createWindow("Again", 10, 10, 0);
    EXPECT_EQ(again->getManagedID(), 1u);

    EXPECT_EQ(thrownMessage<CNotImplementedException>([&] { manager.createWindowFromHandle(42); }),
              "Cannot create a window from a handle yet\n");
    // The new window took the freed slot 1 and the failed call took none, so three slots remain
    // after four windows.
    EXPECT_EQ(manager.getSlotCount(), 3u);
    EXPECT_THROW(manager.addWithID(first.get(), 5), CNotImplementedException);
}

TEST_F(WindowManagerTest, FindWindowSearchesEveryManagerByHandle)
{
    CWindowManager one;
    CWindowManager two;
    CRefPtr<CWindow> a = one.createWindow("A", 100, 100, 0);
    CRefPtr<CWindow> b = two.createWindow("B", 100, 100, 0);
    auto* bWin32 = static_cast<CWindowWin32*>(b.get());
    // Only this window gets a system window and so a handle; the other manager's window keeps
    // handle 0.
    bWin32->create();
    EXPECT_EQ(CWindowManager::findWindow(b->getHandle()), bWin32);
    // Windows not created yet have handle 0 and are found by nothing else.
    EXPECT_EQ(CWindowManager::findWindow(b->getHandle() + 1000), nullptr);

    // The window procedure reaches the window through the managers: a resize arrives as an event.
    int resized = 0;
    struct CListener : CWindowEventListener
    {
        int* count;
        explicit CListener(int* c) : count(c) {}
        void onResized(CWindow*, std::uint32_t, std::uint32_t) override { ++*count; }
    };
    // Starts with one reference held by the test. The window takes its own when the listener is
    // added, so releasing here leaves the window as the owner.
    auto* listener = new CListener(&resized);
    b->addListener(listener);
    listener->release();
    // The size message packs the height into the high 16 bits and the width into the low 16, so
    // this reports 400 by 300.
    Platform::CWindowLayer::postMessage(b->getHandle(), Platform::Messages::Size, Platform::SizeKinds::Restored,
                                        static_cast<std::intptr_t>((300u << 16) | 400u));
    b->processMessages();
    EXPECT_EQ(resized, 1);
}

TEST_F(WindowManagerTest, PublicationFollowsTheFirstManagerOnly)
{
    // Allocated on the heap so that it can be destroyed while the second manager is still alive.
    // The global pointer then becomes null, as the second one is not promoted.
    auto* first = new CWindowManager;
    CWindowManager second;
    EXPECT_EQ(CWindowManager::getGlobal(), first);
    delete first;
    EXPECT_EQ(CWindowManager::getGlobal(), nullptr);
}

TEST_F(WindowManagerTest, DeletingTheManagerDeletesTheWindowsItStillOwns)
{
    auto* manager = new CWindowManager;
    CRefPtr<CWindow> window = manager->createWindow("Owned", 100, 100, 0);
    static_cast<CWindowWin32*>(window.get())->create();
    // Read while the window still exists, because the handle is needed for the queue search after
    // the manager and its window are gone.
    const Platform::WindowHandle handle = window->getHandle();
    // The pool owns what nobody references any more; here the caller gives its reference up to it.
    window.detach();
    // Empties the queue first, so that the message found after the deletion is the close and not
    // something left from opening the window.
    manager->processMessages();
    delete manager;
    // The deleted window asked its system window to close.
    Platform::SMessage message;
    // Peeks without removing; TearDown dispatches the close.
    ASSERT_TRUE(Platform::CWindowLayer::peekMessage(message, handle, 0, 0, false));
    EXPECT_EQ(message.message, Platform::Messages::Close);
}

TEST_F(WindowManagerTest, ScreenModesComeTwiceEachInTheSystemsOrder)
{
    Platform::SDisplayMonitor monitor;
    monitor.name = "DP-1";
    monitor.primary = true;
    // Width, height, depth and rate all depend on the index, so a skipped or swapped mode would be
    // noticed.
    for (std::uint32_t i = 0; i < 40; ++i)
    {
        monitor.modes.push_back(Platform::SDisplayMode{640 + 16 * i, 480 + 8 * i, i % 2 == 0 ? 32u : 16u, 60 + i});
    }
    Platform::SDisplayMonitor other;
    other.name = "HDMI-1";
    other.modes = {{1024, 768, 32, 75}};
    Platform::CDisplayLayer::setHeadlessMonitors({monitor, other});

    CWindowManager manager;
    CArray<SScreenMode> modes;
    // A stale entry that the call has to discard: the size below is 80 and not 81.
    modes.add(SScreenMode{1, 1, 1, 1, 1});
    manager.getScreenModes(CString(""), modes);
    ASSERT_EQ(modes.getSize(), 80u);
    for (std::uint32_t i = 0; i < 80; ++i)
    {
        const SScreenMode& mode = modes[i];
        // Entries come in pairs that differ in their variant. For example, i = 5 gives mode 2 as
        // variant 1: 672 by 496, 32 bits, 62 Hz.
        const std::uint32_t n = i / 2;
        EXPECT_EQ(mode.m_width, 640 + 16 * n) << i;
        EXPECT_EQ(mode.m_height, 480 + 8 * n) << i;
        EXPECT_EQ(mode.m_bitsPerPixel, n % 2 == 0 ? 32u : 16u) << i;
        EXPECT_EQ(mode.m_variant, i % 2) << i;
        EXPECT_EQ(mode.m_refreshRate, 60 + n) << i;
    }
    manager.getScreenModes(CString("HDMI-1"), modes);
    ASSERT_EQ(modes.getSize(), 2u);
    EXPECT_EQ(modes[1].m_refreshRate, 75u);
    // A device that refuses mode 0.
    manager.getScreenModes(CString("VGA-9"), modes);
    // The two entries of the previous call must be gone too, not just left without additions.
    EXPECT_EQ(modes.getSize(), 0u);
}

TEST_F(WindowManagerTest, ProcessMessagesReturnsAtOnceForClosedWindows)
{
    CWindowManager manager;
    CRefPtr<CWindow> a = manager.createWindow("A", 10, 10, 0);
    CRefPtr<CWindow> b = manager.createWindow("B", 10, 10, 0);
    // Leaves slot 0 empty, so the pump has to step over a missing window as well as one that was
    // not opened.
    a = nullptr;
    manager.processMessages();
    EXPECT_TRUE(b->isClosed());
}

TEST_F(WindowManagerTest, TheKernelReadsMonitorsThroughTheInstalledSource)
{
    Platform::SDisplayMonitor monitor;
    monitor.name = "eDP-1";
    monitor.x = 0;
    monitor.width = 2880;
    monitor.height = 1800;
    monitor.widthMm = 302;
    monitor.heightMm = 189;
    monitor.primary = true;
    Platform::CDisplayLayer::setHeadlessMonitors({monitor});
    // Installed before the enumeration, since the kernel reaches the headless monitors through
    // this source.
    CWindowManager::installMonitorSource();
    std::vector<std::string> names;
    double dpi = 0.0;
    // Runs once for each monitor found and writes into the locals above. It is reused after the
    // source is removed, which is why the names are cleared in between.
    TMonitorCallback collect = [&](CMonitor* found)
    {
        SMonitorInfo info;
        found->getInfo(info);
        names.push_back(info.m_deviceName.getBuffer());
        double horizontal = 0.0;
        found->getDpi(0, horizontal, dpi);
        EXPECT_EQ(info.m_workHeight, 1800);
        EXPECT_TRUE(info.m_primary);
        return TIterationContinueState::Continue;
    };
    // The path does not exist, so a monitor can come only from the installed source.
    enumMonitors(&collect, "/nonexistent/drm");
    CWindowManager::removeMonitorSource();
    EXPECT_EQ(names, std::vector<std::string>{"eDP-1"});
    // The vertical value is the pixel height over the physical height in inches: 1800 * 25.4 /
    // 189, about 241.9.
    EXPECT_NEAR(dpi, 1800.0 * 25.4 / 189.0, 1e-9);
    names.clear();
    enumMonitors(&collect, "/nonexistent/drm");
    EXPECT_TRUE(names.empty());
}
