/*
 * Drives window handles and the hidden owner window on the headless window layer, and reads the
 * outcome back through CWindowLayer as well as through the handles. The fixture holds a reference
 * to the handles that create() makes, and at the end destroys windows still open, releases the
 * handles and empties the message queue. That queue belongs to the thread and not to a test, so a
 * quit message left in it would reach the next one. Monitors, too, are set for the whole process
 * and have to be put back by the test that changes them.
 */
#include "IGUI/New/CWin32PlatformWindowHandle.h"
#include "IGUI/New/CWin32WindowOwner.h"
#include "IRenderer/Windows/CWindowManager.h"
#include "Platform/Window/CDisplayLayer.h"
#include "Platform/Window/CWindowLayer.h"

#include <gtest/gtest.h>

#include <string>

using namespace Orvane::Engine;
using Orvane::Platform::CDisplayLayer;
using Orvane::Platform::CWindowLayer;
using Orvane::Platform::WindowHandle;
namespace Messages = Orvane::Platform::Messages;
namespace Styles = Orvane::Platform::Styles;
namespace WindowLongs = Orvane::Platform::WindowLongs;

namespace
{
    class PlatformWindowHandleTest : public ::testing::Test
    {
    protected:
        void SetUp() override { ASSERT_TRUE(CWindowLayer::selectHeadless()); }
        void TearDown() override
        {
            // Windows are destroyed while their handles still exist, since the handle supplies the
            // window. Entries that a test has set to null or whose window is already closed are
            // passed over. Draining comes last because destroying a window posts messages.
            for (auto& handle : m_handles)
            {
                auto* win32 = static_cast<CWin32PlatformWindowHandle*>(handle.get());
                if (win32 != nullptr && win32->isValid())
                {
                    CWindowLayer::destroyWindow(win32->getWindow());
                }
            }
            m_handles.clear();
            drain();
        }

        // The returned pointer is borrowed: the reference stays in m_handles, so it is good until
        // TearDown or until a test clears that entry.
        CWin32PlatformWindowHandle* create(const char* name)
        {
            m_handles.push_back(CWin32PlatformWindowHandle::create(name));
            return static_cast<CWin32PlatformWindowHandle*>(m_handles.back().get());
        }

        // Empties the thread's queue, quit messages included.
        static void drain()
        {
            Orvane::Platform::SMessage message;
            // Zeros ask for messages of any window and kind. The last argument takes the message
            // off the queue, without which the loop would not end.
            while (CWindowLayer::peekMessage(message, 0, 0, 0, true))
            {
            }
        }

        std::vector<CRefPtr<CPlatformWindowHandle>> m_handles;
    };

    // Takes the close message with an answer of 42 and counts whatever it is shown. The -1 goes
    // with handled = false and must not reach the sender, which the test checks with a second
    // message.
    class CCloseKeeper : public IWin32WndProcHook
    {
    public:
        std::intptr_t handleMessage(WindowHandle, std::uint32_t message, std::uintptr_t, std::intptr_t,
                                    bool& handled) override
        {
            ++m_seen;
            handled = message == Messages::Close;
            return handled ? 42 : -1;
        }
        int m_seen = 0;
    };
}

TEST_F(PlatformWindowHandleTest, EachHandleHasAClassOfItsOwnAndAShownWindow)
{
    // Both get the same title, so the differing class names and atoms cannot come from it.
    CWin32PlatformWindowHandle* a = create("Same");
    CWin32PlatformWindowHandle* b = create("Same");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(std::string(a->getClassName()), b->getClassName());
    EXPECT_NE(a->getClassAtom(), b->getClassAtom());
    EXPECT_EQ(std::string(a->getClassName()).rfind("CWin32PlatformWindowHandle[", 0), 0u);
    // The brackets enclose 36 characters, and this is the part that tells the class names apart.
    EXPECT_EQ(std::string(a->getClassName()).size(), std::string("CWin32PlatformWindowHandle[]").size() + 36);
    EXPECT_TRUE(a->isValid());
    EXPECT_TRUE(CWindowLayer::isWindowVisible(a->getWindow()));
    // The window shown last has the focus.
    EXPECT_EQ(CWindowLayer::getFocus(), b->getWindow());
    EXPECT_STREQ(CWindowLayer::getWindowText(a->getWindow()), "Same");
    EXPECT_EQ(CWindowLayer::getWindowLongPtr(a->getWindow(), WindowLongs::Style),
              static_cast<std::intptr_t>(Styles::OverlappedWindow));

    // The class goes with the handle; the window stays.
    const WindowHandle window = a->getWindow();
    // Copied into a string because the handle that supplies the name is gone by the time the class
    // is looked up.
    const std::string className = a->getClassName();
    // A second reference keeps the handle alive when its entry is cleared, so the window can be
    // destroyed first and the handle released after it. Releasing keep is then what removes the
    // class.
    CRefPtr<CPlatformWindowHandle> keep = m_handles[0];
    m_handles[0] = nullptr;
    CWindowLayer::destroyWindow(window);
    keep = nullptr;
    EXPECT_FALSE(CWindowLayer::getClassInfo(className.c_str(), nullptr));
    drain();
}

TEST_F(PlatformWindowHandleTest, ClosingDestroysTheWindowAndEndsTheLoopUnlessAHookTakesIt)
{
    CWin32PlatformWindowHandle* handle = create("Closing");
    CCloseKeeper keeper;
    // The hook is a local object passed by address, so it has to be removed before the test ends:
    // TearDown still uses the handle after that.
    handle->addHook(&keeper);
    EXPECT_EQ(CWindowLayer::sendMessage(handle->getWindow(), Messages::Close, 0, 0), 42);
    EXPECT_TRUE(handle->isValid()) << "the hook kept the window";
    EXPECT_EQ(CWindowLayer::sendMessage(handle->getWindow(), Messages::SetCursor, 0, 0), 0)
        << "messages the hook leaves go on to the default handling";

    handle->removeHook(&keeper);
    const int seen = keeper.m_seen;
    // Clears what creating the window left in the queue, so that the 1 below really means an empty
    // queue.
    drain();
    EXPECT_EQ(handle->pumpMessage(), 1) << "nothing waits";
    // Posting queues the message, unlike the send above, so it takes effect in pumpMessage. That
    // returns 0 after handling a message, 1 when none waits and 2 on quit.
    ASSERT_TRUE(CWindowLayer::postMessage(handle->getWindow(), Messages::Close, 0, 0));
    EXPECT_EQ(handle->pumpMessage(), 0);
    EXPECT_FALSE(handle->isValid());
    EXPECT_EQ(handle->pumpMessage(), 2) << "destroying the window posted the quit message";
    EXPECT_EQ(keeper.m_seen, seen) << "a removed hook hears nothing";

    // Filled with other numbers beforehand, to show that a failed query clears the rectangle
    // instead of leaving it untouched.
    SRect<std::int32_t> rect{1, 2, 3, 4};
    EXPECT_FALSE(handle->getWindowRect(rect));
    EXPECT_EQ(rect, (SRect<std::int32_t>{}));
    EXPECT_FALSE(handle->getClientRect(rect));
}

TEST_F(PlatformWindowHandleTest, TitleRectanglesAndOpacity)
{
    CWin32PlatformWindowHandle* handle = create("First");
    // One two-byte and one four-byte UTF-8 character, which must come back byte for byte.
    handle->setTitle("Fen\xC3\xAAtre \xF0\x9F\x9A\x80");
    EXPECT_STREQ(CWindowLayer::getWindowText(handle->getWindow()), "Fen\xC3\xAAtre \xF0\x9F\x9A\x80");
    handle->setTitle(nullptr);
    EXPECT_STREQ(CWindowLayer::getWindowText(handle->getWindow()), "");

    ASSERT_TRUE(handle->setRect({30, 40, 500, 300}));
    SRect<std::int32_t> rect;
    ASSERT_TRUE(handle->getWindowRect(rect));
    EXPECT_EQ(rect, (SRect<std::int32_t>{30, 40, 500, 300}));
    ASSERT_TRUE(handle->setSize(600, 400));
    ASSERT_TRUE(handle->getWindowRect(rect));
    EXPECT_EQ(rect, (SRect<std::int32_t>{30, 40, 600, 400})) << "the size alone changes";
    ASSERT_TRUE(handle->getClientRect(rect));
    // The frame takes 16 from the width and 16 + 23 from the height, leaving 584 by 361. The
    // client rectangle starts at its own origin, not at the window's position.
    EXPECT_EQ(rect, (SRect<std::int32_t>{0, 0, 600 - 16, 400 - 16 - 23}));

    std::uint8_t alpha = 0;
    handle->setOpacity(0.5f);
    EXPECT_FALSE(CWindowLayer::getLayeredWindowAttributes(handle->getWindow(), alpha)) << "not layered: nothing";
    CWindowLayer::setWindowLongPtr(handle->getWindow(), WindowLongs::ExStyle, Styles::ExLayered);
    // Opacity is held to 0..1, multiplied by 255 and cut off, not rounded: 0.5 gives 127.5 and so
    // 127. The out-of-range values end at 255 and 0.
    const struct
    {
        float opacity;
        int alpha;
    } cases[] = {{1.5f, 255}, {0.5f, 127}, {-2.0f, 0}, {1.0f, 255}};
    for (const auto& c : cases)
    {
        handle->setOpacity(c.opacity);
        ASSERT_TRUE(CWindowLayer::getLayeredWindowAttributes(handle->getWindow(), alpha));
        EXPECT_EQ(alpha, c.alpha) << c.opacity;
    }
}

TEST_F(PlatformWindowHandleTest, DpiComesFromTheMonitorTheWindowIsOn)
{
    // 1440 rows on 254 mm: 144 dots per inch; the second monitor reports no size, so 96.
    Orvane::Platform::SDisplayMonitor dense;
    dense.name = "DENSE-1";
    dense.width = 1920;
    dense.height = 1440;
    // Across, 1920 pixels on 339 mm come to about 143.9 dots per inch, not 144. That both scales
    // are 1.5 within 1e-9 shows that the height decides for both axes: 144 / 96.
    dense.widthMm = 339;
    dense.heightMm = 254;
    dense.primary = true;
    Orvane::Platform::SDisplayMonitor plain;
    plain.name = "PLAIN-1";
    // Placed directly to the right of the dense monitor, so the two cover x from 0 to 3840 without
    // a gap.
    plain.x = 1920;
    plain.width = 1920;
    plain.height = 1080;
    CDisplayLayer::setHeadlessMonitors({dense, plain});
    CWindowManager::installMonitorSource();

    CWin32PlatformWindowHandle* handle = create("Dpi");
    handle->setRect({100, 100, 800, 600});
    SVec2DD scale;
    handle->getScale(scale);
    EXPECT_NEAR(scale.x, 1.5, 1e-9);
    EXPECT_NEAR(scale.y, 1.5, 1e-9);
    SVec2DD value;
    // Dips are pixels divided by the scale: 150 / 1.5 = 100 and 300 / 1.5 = 200. The call after it
    // must lead back to the start.
    handle->toDips(SVec2DD(150.0, 300.0), value);
    EXPECT_NEAR(value.x, 100.0, 1e-9);
    EXPECT_NEAR(value.y, 200.0, 1e-9);
    handle->toPixels(SVec2DD(100.0, 200.0), value);
    EXPECT_NEAR(value.x, 150.0, 1e-9);
    EXPECT_NEAR(value.y, 300.0, 1e-9);

    handle->setRect({2000, 100, 800, 600});
    handle->getScale(scale);
    EXPECT_EQ(scale.x, 1.0) << "moved onto the plain monitor";
    handle->setRect({5000, 100, 800, 600});
    handle->getScale(scale);
    EXPECT_EQ(scale.x, 1.0) << "off every monitor: the nearest one";
    // Far to the left, where the dense monitor is the nearest, so the fallback is not simply the
    // last or a default monitor.
    handle->setRect({-3000, 100, 800, 600});
    handle->getScale(scale);
    EXPECT_NEAR(scale.x, 1.5, 1e-9);

    // The monitors and their source outlive the fixture, so without these calls later tests would
    // see the dense monitor.
    CWindowManager::removeMonitorSource();
    CDisplayLayer::resetHeadlessMonitors();
}

TEST_F(PlatformWindowHandleTest, AHiddenOwnerWindowKeepsTheWindowOffTheTaskbar)
{
    CWin32PlatformWindowHandle* handle = create("Main");
    CWin32WindowOwner owner;
    owner.setShowInTaskbar(nullptr, false, "Main");
    EXPECT_EQ(owner.getOwnerWindow(), nullptr) << "nothing without a window";

    const WindowHandle window = handle->getWindow();
    // Both styles are set so that the test can see them go: off the taskbar the extended style is
    // 0. Back on it, just the app window style returns.
    CWindowLayer::setWindowLongPtr(window, WindowLongs::ExStyle, Styles::ExAppWindow | Styles::ExDlgModalFrame);
    // Taking the record empties it, so that what is read later comes from the change to the
    // taskbar setting.
    CWindowLayer::takeRecordedCalls(window);
    owner.setShowInTaskbar(handle, false, "Main");
    ASSERT_NE(owner.getOwnerWindow(), nullptr);
    const WindowHandle hidden = owner.getOwnerWindow()->getWindow();
    EXPECT_FALSE(CWindowLayer::isWindowVisible(hidden)) << "the owner window stays hidden";
    EXPECT_STREQ(CWindowLayer::getWindowText(hidden), "Main");
    EXPECT_EQ(CWindowLayer::getOwner(window), hidden);
    EXPECT_EQ(owner.getOwner(), hidden);
    EXPECT_EQ(CWindowLayer::getWindowLongPtr(window, WindowLongs::ExStyle), 0);
    EXPECT_TRUE(CWindowLayer::isWindowVisible(window));
    std::vector<Orvane::Platform::SWindowCallRecord> calls;
    // Style changes are recorded as well. They are filtered out so that the count covers the hide
    // and the show.
    for (const auto& call : CWindowLayer::takeRecordedCalls(window))
    {
        if (call.kind != Orvane::Platform::SWindowCallRecord::TKind::SetWindowLong)
        {
            calls.push_back(call);
        }
    }
    ASSERT_EQ(calls.size(), 2u) << "hidden while the style changes, then shown again";
    EXPECT_NE(calls[0].flags & Orvane::Platform::PositionFlags::HideWindow, 0u);
    EXPECT_NE(calls[1].flags & Orvane::Platform::PositionFlags::ShowWindow, 0u);
    EXPECT_NE(calls[1].flags & Orvane::Platform::PositionFlags::NoActivate, 0u);

    // Clearing the owner while off the taskbar keeps the hidden owner.
    owner.setOwnerWindow(handle, 0, false);
    EXPECT_EQ(CWindowLayer::getOwner(window), hidden);

    // Returning to the taskbar detaches the window from the hidden one, which leaves it without an
    // owner since none was set before.
    owner.setShowInTaskbar(handle, true, "Main");
    EXPECT_EQ(owner.getOwnerWindow()->getWindow(), hidden) << "made once and kept";
    EXPECT_EQ(CWindowLayer::getWindowLongPtr(window, WindowLongs::ExStyle), static_cast<std::intptr_t>(Styles::ExAppWindow));
    EXPECT_EQ(CWindowLayer::getOwner(window), 0u);
    EXPECT_EQ(owner.getOwner(), 0u);
    // The hidden window was made by the owner object and is not in m_handles, so TearDown would
    // not destroy it.
    CWindowLayer::destroyWindow(hidden);
    drain();
}
