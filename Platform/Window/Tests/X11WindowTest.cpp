/*
 * Runs the window layer's X11 back end against a real X server and checks it from two sides: the
 * messages that reach a window procedure, and the server's own state as seen through a second
 * connection, xprop or xwininfo. The fixture selects the back end, registers a class whose
 * procedure records each message, and opens that second connection. Tests act through either side,
 * then pump the layer's queue until the awaited result shows. The layer's selection and the
 * message sink outlive a fixture, so TearDown resets both.
 */
#include "Platform/Window/CWindowLayer.h"
#include "Platform/Window/TestSupport/CXvfbServer.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace Orvane::Platform;

namespace
{
    // A window procedure is a plain function pointer and cannot carry the fixture, so the running
    // test's message list is reached through this pointer. Null between tests, when messages are
    // not kept.
    thread_local std::vector<SMessage>* t_messages = nullptr;

    std::intptr_t keepingProc(WindowHandle window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
    {
        if (t_messages != nullptr)
        {
            // Recorded before the default handling, so the order is the order of arrival. A
            // pointer in lParam is kept as a bare number and may be stale later; the character
            // (last field) is not passed to procedures.
            t_messages->push_back({window, message, wParam, lParam, 0});
        }
        return CWindowLayer::defWindowProc(window, message, wParam, lParam);
    }

    // Windows of the layer on a private Xvfb server; skipped when Xvfb cannot start.
    class X11WindowTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            if (!m_server.isRunning())
            {
                GTEST_SKIP() << "no X server for the X11 back end: " << m_server.getError();
            }
            ASSERT_TRUE(CWindowLayer::selectX11(m_server.getDisplayName().c_str()));
            SWindowClass windowClass;
            windowClass.name = "X11TestClass";
            windowClass.windowProc = keepingProc;
            ASSERT_TRUE(CWindowLayer::registerClass(windowClass));
            // Set before a window exists, so messages sent during creation are kept too.
            t_messages = &m_messages;
            m_display = XOpenDisplay(m_server.getDisplayName().c_str());
            ASSERT_NE(m_display, nullptr);
        }

        void TearDown() override
        {
            // GoogleTest runs TearDown after a skipped SetUp as well; nothing was set up then.
            if (!m_server.isRunning())
            {
                return;
            }
            // Windows go before their class, which cannot be unregistered while it has any. The
            // handle is still 0 if the test stopped before creating one.
            if (m_window != 0 && CWindowLayer::isWindow(m_window))
            {
                CWindowLayer::destroyWindow(m_window);
            }
            CWindowLayer::unregisterClass("X11TestClass");
            // Cleared only after the window is destroyed, since destruction may still call the
            // procedure; the list itself dies with the fixture.
            t_messages = nullptr;
            if (m_display != nullptr)
            {
                XCloseDisplay(m_display);
            }
            CWindowLayer::selectHeadless();
        }

        // Pumps until the predicate holds or ten seconds pass: generous, as a loaded machine runs this
        // server beside other tests, and success returns at once.
        template <typename Predicate>
        bool pumpUntil(Predicate done)
        {
            auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (std::chrono::steady_clock::now() < end)
            {
                SMessage message;
                // Zero filters take every message and true removes it. The queue is drained before
                // the predicate runs, so the predicate sees all that has arrived so far.
                while (CWindowLayer::peekMessage(message, 0, 0, 0, true))
                {
                    // Character messages come from this step; without it the key test would wait
                    // for Char in vain.
                    CWindowLayer::translateMessage(message);
                    CWindowLayer::dispatchMessage(message);
                }
                // The predicate may run many times, so it must either start afresh each time or
                // add up on purpose.
                if (done())
                {
                    return true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return false;
        }

        // Looks through everything since the list was last cleared; clear it first when an earlier
        // message of the same id could match.
        bool seen(std::uint32_t id)
        {
            for (const SMessage& message : m_messages)
            {
                if (message.message == id)
                {
                    return true;
                }
            }
            return false;
        }

        void pressAndRelease(unsigned int keysym)
        {
            // Latin-1 keysyms equal their character codes, so 'a' can be passed directly. The key
            // code depends on the server's keyboard mapping.
            KeyCode code = XKeysymToKeycode(m_display, keysym);
            XTestFakeKeyEvent(m_display, code, True, CurrentTime);
            XTestFakeKeyEvent(m_display, code, False, CurrentTime);
            // Xlib buffers requests, and pumping serves the layer's connection, not this one;
            // without the flush the keys might never be sent.
            XFlush(m_display);
        }

        // One server for the suite: a start costs more than a test, and every test's windows, grabs and
        // focus go with the layer's connection, which TearDown closes.
        static void SetUpTestSuite() { s_server = new Testing::CXvfbServer(); }
        static void TearDownTestSuite()
        {
            delete s_server;
            s_server = nullptr;
        }

        static Testing::CXvfbServer* s_server;
        // Bound when the fixture is constructed, so the suite's server must exist by then;
        // GoogleTest runs SetUpTestSuite first.
        const Testing::CXvfbServer& m_server = *s_server;
        Display* m_display = nullptr;
        WindowHandle m_window = 0;
        std::vector<SMessage> m_messages;
    };

    Testing::CXvfbServer* X11WindowTest::s_server = nullptr;
} // namespace

TEST_F(X11WindowTest, WindowHasTheClientSizeAndTitleAskedFor)
{
    SRect rect{0, 0, 640, 480};
    // Grows the wanted client area to the outer size that createWindow takes. 0x00CF0000 is
    // OverlappedWindow: 0x00C00000 + 0x00080000 + 0x00040000 + 0x00020000 + 0x00010000.
    CWindowLayer::adjustWindowRectEx(rect, 0x00CF0000, false, Styles::ExAppWindow);
    m_window = CWindowLayer::createWindow(Styles::ExAppWindow, "X11TestClass", "Korvessa \xC3\xA9 test", 0x00CF0000, 100,
                                          50, rect.right - rect.left, rect.bottom - rect.top, 0, nullptr);
    ASSERT_NE(m_window, 0u);
    CWindowLayer::showWindow(m_window, ShowCommands::Normal);
    ASSERT_TRUE(pumpUntil([&] { return seen(Messages::Size); }));

    // Under X11 the handle is the server's window id, so outside tools can look it up.
    const std::string id = std::to_string(m_window);
    const std::string info = m_server.run("xwininfo -id " + id);
    EXPECT_NE(info.find("Width: 640"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 480"), std::string::npos) << info;
    EXPECT_NE(info.find("Map State: IsViewable"), std::string::npos) << info;
    const std::string name = m_server.run("xprop -id " + id + " _NET_WM_NAME");
    EXPECT_NE(name.find("\"Korvessa \xC3\xA9 test\""), std::string::npos) << name;

    CWindowLayer::setWindowText(m_window, "Renamed");
    // Read without pumping: the new title must have reached the server by the time setWindowText
    // returns.
    EXPECT_NE(m_server.run("xprop -id " + id + " WM_NAME").find("\"Renamed\""), std::string::npos);

    // A size change made outside arrives as a window-position change and a new client size.
    m_messages.clear();
    // The list was just emptied, so the Size from showing the window cannot end the wait below.
    // The layer did not ask for this resize and learns of it from the server's events.
    XResizeWindow(m_display, static_cast<Window>(m_window), 320, 200);
    XFlush(m_display);
    ASSERT_TRUE(pumpUntil([&] { return seen(Messages::Size); }));
    SRect client;
    CWindowLayer::getClientRect(m_window, client);
    EXPECT_EQ(client.right, 320);
    EXPECT_EQ(client.bottom, 200);
    EXPECT_TRUE(seen(Messages::WindowPosChanging));
}

TEST_F(X11WindowTest, KeysArriveAsRawInputAndCharacters)
{
    m_window = CWindowLayer::createWindow(Styles::ExAppWindow, "X11TestClass", "Keys", Styles::Popup, 0, 0, 200, 100, 0,
                                          nullptr);
    ASSERT_NE(m_window, 0u);
    CWindowLayer::showWindow(m_window, ShowCommands::Normal);
    ASSERT_TRUE(pumpUntil([&] { return seen(Messages::Size); }));
    // Usage page 1, usage 6 is the HID keyboard; its records go to the target window as Input
    // messages.
    SRawInputDevice device{1, 6, 0, m_window};
    CWindowLayer::registerRawInputDevices(&device, 1);
    CWindowLayer::setFocus(m_window);
    ASSERT_TRUE(pumpUntil([&] { return CWindowLayer::getFocus() == m_window; }));

    m_messages.clear();
    pressAndRelease(0xFF8D);  // keypad Enter
    pressAndRelease('a');
    std::vector<SRawKeyboard> keys;
    ASSERT_TRUE(pumpUntil(
        [&]
        {
            // Rebuilt on each round, as the message list keeps its old entries and they would be
            // counted twice.
            keys.clear();
            for (const SMessage& message : m_messages)
            {
                if (message.message == Messages::Input)
                {
                    SRawInput record;
                    std::uint32_t size = sizeof(record);
                    // lParam names a record held by the layer. It is read after dispatch and again
                    // on later rounds, so the layer must keep it past the message.
                    CWindowLayer::getRawInputData(message.lParam, RawInputData, &record, &size, sizeof(SRawInputHeader));
                    keys.push_back(record.keyboard);
                }
            }
            // Two keys, each pressed and released, give four records: 0 and 1 for Enter, 2 and 3
            // for 'a'.
            return keys.size() >= 4 && seen(Messages::Char);
        }));
    EXPECT_EQ(keys[0].makeCode, 0x1C);
    // The main Enter key has the same scan code and virtual key; only E0 tells the keypad's apart.
    EXPECT_EQ(keys[0].flags, RawFlags::E0);
    EXPECT_EQ(keys[0].virtualKey, 0x0D);
    EXPECT_EQ(keys[1].flags, RawFlags::E0 | RawFlags::Break);
    EXPECT_EQ(keys[2].makeCode, 0x1E);
    // The virtual key names the key and is upper case whatever the shift state; the typed 'a'
    // comes as Char.
    EXPECT_EQ(keys[2].virtualKey, 'A');
    bool sawA = false;
    for (const SMessage& message : m_messages)
    {
        sawA = sawA || (message.message == Messages::Char && message.wParam == 'a');
    }
    EXPECT_TRUE(sawA);
}

TEST_F(X11WindowTest, FocusGivenBeforeTheWindowShowsReachesTheServerWhenItMaps)
{
    m_window = CWindowLayer::createWindow(Styles::ExAppWindow, "X11TestClass", "Early focus", Styles::Popup, 0, 0, 200,
                                          100, 0, nullptr);
    ASSERT_NE(m_window, 0u);
    // X refuses focus to a window that is not viewable, so the back end has to hold the request
    // until the window is mapped. The layer's own record changes at once.
    CWindowLayer::setFocus(m_window);
    EXPECT_EQ(CWindowLayer::getFocus(), m_window);
    CWindowLayer::showWindow(m_window, ShowCommands::Normal);
    // The server's own answer, through another connection: the layer's record is not enough.
    ASSERT_TRUE(pumpUntil(
        [&]
        {
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(m_display, &focus, &revert);
            return focus == static_cast<Window>(m_window);
        }));
}

TEST_F(X11WindowTest, RawMotionAndWheelReachTheRawMouse)
{
    m_window = CWindowLayer::createWindow(Styles::ExAppWindow, "X11TestClass", "Mouse", Styles::Popup, 0, 0, 200, 100, 0,
                                          nullptr);
    CWindowLayer::showWindow(m_window, ShowCommands::Normal);
    ASSERT_TRUE(pumpUntil([&] { return seen(Messages::Size); }));
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    std::int32_t wheel = 0;
    // Discards motion gathered so far, so the totals below start from zero.
    CWindowLayer::takeRawMouse(dx, dy, wheel);

    XTestFakeRelativeMotionEvent(m_display, 5, 3, CurrentTime);
    // Button 4 is wheel up in X11; a press and release together are one notch, 120.
    XTestFakeButtonEvent(m_display, 4, True, CurrentTime);
    XTestFakeButtonEvent(m_display, 4, False, CurrentTime);
    XFlush(m_display);
    std::int32_t totalX = 0;
    std::int32_t totalWheel = 0;
    ASSERT_TRUE(pumpUntil(
        [&]
        {
            CWindowLayer::takeRawMouse(dx, dy, wheel);
            // Motion and wheel may arrive in different rounds, and each take returns only what is
            // new, so the parts are summed.
            totalX += dx;
            totalWheel += wheel;
            return totalX >= 5 && totalWheel >= 120;
        }));
    EXPECT_EQ(totalX, 5);
    // The wait ends at 120 or more; the exact check catches a release counted as a second notch,
    // which would give 240.
    EXPECT_EQ(totalWheel, 120);
}

TEST_F(X11WindowTest, OpacityTaskbarAndOwnerAreWindowManagerHints)
{
    m_window = CWindowLayer::createWindow(Styles::ExLayered, "X11TestClass", "Owned", 0x00CF0000, 0, 0, 200, 100, 0,
                                          nullptr);
    const WindowHandle owner = CWindowLayer::createWindow(0, "X11TestClass", "Owner", 0x00CF0000, 0, 0, 200, 100, 0,
                                                          nullptr);
    ASSERT_NE(m_window, 0u);
    ASSERT_NE(owner, 0u);
    // The 8-bit alpha is spread over the property's 32 bits: 128 * 0x01010101 = 2155905152.
    ASSERT_TRUE(CWindowLayer::setLayeredWindowAttributes(m_window, 0, 128, LayeredAlpha));
    // Neither window is a child, so this sets an owner rather than a parent.
    CWindowLayer::setParent(m_window, owner);
    CWindowLayer::setWindowPos(m_window, InsertTopmost, 0, 0, 0, 0,
                               PositionFlags::NoMove | PositionFlags::NoSize | PositionFlags::NoActivate);

    const std::string id = std::to_string(m_window);
    // Neither window has been shown, so the hints must be written by the calls above and not wait
    // for mapping.
    const std::string properties =
        m_server.run("xprop -id " + id + " _NET_WM_WINDOW_OPACITY _NET_WM_STATE WM_TRANSIENT_FOR");
    EXPECT_NE(properties.find("_NET_WM_WINDOW_OPACITY(CARDINAL) = 2155905152"), std::string::npos) << properties;
    EXPECT_NE(properties.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << properties;
    EXPECT_NE(properties.find("_NET_WM_STATE_ABOVE"), std::string::npos) << properties;
    char ownerId[32];
    // xprop prints window ids in hexadecimal: 2097153 would read 0x200001.
    std::snprintf(ownerId, sizeof(ownerId), "0x%lx", static_cast<unsigned long>(owner));
    EXPECT_NE(properties.find(std::string("WM_TRANSIENT_FOR(WINDOW): window id # ") + ownerId), std::string::npos)
        << properties;

    // With the application-window style it shows on the taskbar though owned; unowned it loses the hint.
    CWindowLayer::setWindowLongPtr(m_window, WindowLongs::ExStyle, Styles::ExLayered | Styles::ExAppWindow);
    EXPECT_EQ(m_server.run("xprop -id " + id + " _NET_WM_STATE").find("SKIP_TASKBAR"), std::string::npos);
    CWindowLayer::setParent(m_window, 0);
    // xprop says "not found" only for an absent property, so the hint must be deleted, not set to
    // 0.
    EXPECT_NE(m_server.run("xprop -id " + id + " WM_TRANSIENT_FOR").find("not found"), std::string::npos);
    // TearDown knows only m_window, and the class must have no windows left when it is
    // unregistered.
    CWindowLayer::destroyWindow(owner);
}

TEST_F(X11WindowTest, CursorClipGrabsThePointerConfinedToTheWindow)
{
    m_window = CWindowLayer::createWindow(Styles::ExAppWindow, "X11TestClass", "Clip", Styles::Popup, 100, 50, 200, 100, 0,
                                          nullptr);
    ASSERT_NE(m_window, 0u);
    // Parks the pointer left of and below the window, so the grab has to move it on both axes.
    CWindowLayer::setCursorPos(10, 400);
    CWindowLayer::showWindow(m_window, ShowCommands::Normal);
    // Asked before the server has mapped the window: the grab follows once it has.
    const SRect client{100, 50, 300, 150};
    // A popup has no frame, so the client area is the rectangle given at creation: 100 + 200 = 300
    // and 50 + 100 = 150.
    ASSERT_TRUE(CWindowLayer::clipCursor(&client));
    // The server's own answers: another client cannot take the pointer, and the grab brought the pointer
    // to the window's nearest point.
    auto grabbedElsewhere = [&]
    {
        const int status = XGrabPointer(m_display, DefaultRootWindow(m_display), False, 0, GrabModeAsync, GrabModeAsync,
                                        None, None, CurrentTime);
        if (status == GrabSuccess)
        {
            // A probe that succeeds holds the pointer itself and would block the layer's grab. The
            // sync makes sure the server has let go before the layer tries again.
            XUngrabPointer(m_display, CurrentTime);
            XSync(m_display, False);
        }
        return status == AlreadyGrabbed;
    };
    ASSERT_TRUE(pumpUntil(grabbedElsewhere));
    Window root = 0;
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    int windowX = 0;
    int windowY = 0;
    unsigned int mask = 0;
    XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &rootX, &rootY, &windowX, &windowY, &mask);
    // Right and bottom lie outside the clip: from (10, 400), x rises to 100 and y falls to 150 - 1
    // = 149.
    EXPECT_EQ(rootX, 100);
    EXPECT_EQ(rootY, 149);
    // A placement stops at the edge too (the server lets a warp leave the grab's window).
    std::int32_t x = 0;
    std::int32_t y = 0;
    CWindowLayer::setCursorPos(500, 10);
    ASSERT_TRUE(CWindowLayer::getCursorPos(x, y));
    // (500, 10) is held to 300 - 1 = 299 and to the top edge, 50.
    EXPECT_EQ(x, 299);
    EXPECT_EQ(y, 50);

    ASSERT_TRUE(CWindowLayer::clipCursor(nullptr));
    // Probed without pumping: the release must reach the server before clipCursor returns.
    EXPECT_FALSE(grabbedElsewhere());
    CWindowLayer::setCursorPos(10, 400);
    ASSERT_TRUE(CWindowLayer::getCursorPos(x, y));
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 400);

    // Only windows confine the pointer.
    const SRect outside{400, 400, 500, 500};
    // The window covers 100 to 300 by 50 to 150, so no window holds this rectangle; the call fails
    // and must leave no grab behind.
    EXPECT_FALSE(CWindowLayer::clipCursor(&outside));
    EXPECT_FALSE(grabbedElsewhere());
}
