/*
 * Exercises the windowing layer without a real desktop: the fixture selects the headless mode,
 * registers one window class and tears everything down again, so each test starts with no windows.
 * The window procedure copies what it receives into a list owned by the running fixture, then
 * passes it on to the default handling. Tests act through the layer's static calls and then
 * compare that list, the message queue or the layer's own records of calls, cursor placements and
 * cursor clips. Those records are emptied by reading them, so a test that counts entries drains
 * them first. The scan code test needs no window and runs without the fixture.
 */
#include "Platform/Window/CWindowLayer.h"
#include "Platform/Window/KeyboardScanCodes.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace Orvane::Platform;

namespace
{
    // One delivered message. The position stays zeroed unless the message was WindowPosChanging,
    // so check the message before trusting it.
    struct SSeen
    {
        WindowHandle window;
        std::uint32_t message;
        std::uintptr_t wParam;
        std::intptr_t lParam;
        SWindowPosition position;
    };
    // Thread-local, so a procedure call on a thread other than the test's finds null and records
    // nothing. It points into the fixture and must be reset before the fixture is gone.
    thread_local std::vector<SSeen>* t_seen = nullptr;

    // Records first and handles second, so a message that causes others comes before them in the
    // list: a Close is stored before the Destroy that its default handling sends.
    std::intptr_t recordingProc(WindowHandle window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
    {
        if (t_seen != nullptr)
        {
            SSeen seen{window, message, wParam, lParam, {}};
            if (message == Messages::WindowPosChanging)
            {
                // The structure is copied here because the saved lParam would be no more than an
                // address, with no promise that the data is still there when the test looks.
                seen.position = *reinterpret_cast<const SWindowPosition*>(lParam);
            }
            t_seen->push_back(seen);
        }
        return CWindowLayer::defWindowProc(window, message, wParam, lParam);
    }

    class WindowLayerTest : public ::testing::Test
    {
    protected:
        // The class must be registered after the headless mode is chosen and before any window is
        // created. The list is hooked up last, once the setup has succeeded.
        void SetUp() override
        {
            ASSERT_TRUE(CWindowLayer::selectHeadless());
            SWindowClass windowClass;
            windowClass.name = "LayerTestClass";
            windowClass.windowProc = recordingProc;
            ASSERT_TRUE(CWindowLayer::registerClass(windowClass));
            t_seen = &m_seen;
        }
        // The order matters: windows go first because a class with a living window cannot be
        // unregistered, and selectHeadless in the next SetUp refuses while a window exists. t_seen
        // is cleared last, since destroying windows still runs the procedure.
        void TearDown() override
        {
            for (WindowHandle window : m_windows)
            {
                // A test may have destroyed the window itself, or it may have gone along with its
                // parent, so the handle is checked first.
                if (CWindowLayer::isWindow(window))
                {
                    CWindowLayer::destroyWindow(window);
                }
            }
            SMessage message;
            // Thread messages belong to no window and outlive the windows, so the queue is emptied
            // to keep them from reaching the next test on this thread.
            while (CWindowLayer::peekMessage(message, 0, 0, 0, true))
            {
            }
            EXPECT_TRUE(CWindowLayer::unregisterClass("LayerTestClass"));
            t_seen = nullptr;
        }

        // Opens a 300 by 200 window at (10, 20) and notes it for TearDown. The class name is given
        // in lower case on purpose of the lookup, which ignores case, and the fixture pointer
        // passed last becomes the window's user data. Tests rely on these fixed numbers for their
        // expected rectangles.
        WindowHandle create(std::uint32_t style = 0x00CF0000, WindowHandle parent = 0)
        {
            WindowHandle window =
                CWindowLayer::createWindow(Styles::ExAppWindow, "layertestclass", "Test", style, 10, 20, 300, 200,
                                           parent, this);
            m_windows.push_back(window);
            return window;
        }

        // Pumps and dispatches what is waiting for the filter.
        void pump(WindowHandle filter = 0)
        {
            SMessage message;
            while (CWindowLayer::peekMessage(message, filter, 0, 0, true))
            {
                // Translating posts a Char message to the queue instead of returning it, so a
                // later turn of this same loop picks it up and dispatches it.
                CWindowLayer::translateMessage(message);
                CWindowLayer::dispatchMessage(message);
            }
        }

        std::vector<SSeen> m_seen;
        std::vector<WindowHandle> m_windows;
    };
} // namespace

TEST_F(WindowLayerTest, ClassesAreNamedWithoutRegardToCase)
{
    SWindowClass again;
    again.name = "LAYERTESTCLASS";
    again.windowProc = recordingProc;
    EXPECT_FALSE(CWindowLayer::registerClass(again));
    EXPECT_EQ(CWindowLayer::getLastError(), ErrorClassAlreadyExists);
    SWindowClass found;
    ASSERT_TRUE(CWindowLayer::getClassInfo("LayerTestClass", &found));
    EXPECT_EQ(found.windowProc, &recordingProc);
    EXPECT_FALSE(CWindowLayer::getClassInfo("NoSuchClass", nullptr));
    // An unknown class yields the null handle, so there is nothing to add to m_windows.
    EXPECT_EQ(CWindowLayer::createWindow(0, "NoSuchClass", "", 0, 0, 0, 1, 1, 0, nullptr), 0u);

    WindowHandle window = create();
    // While one window lives, neither its class nor the choice of the headless mode can be
    // changed. Both calls succeed in the fixture because no window exists at those points.
    EXPECT_FALSE(CWindowLayer::unregisterClass("LayerTestClass"));
    EXPECT_FALSE(CWindowLayer::selectHeadless());
    CWindowLayer::destroyWindow(window);
}

TEST_F(WindowLayerTest, FrameMetricsAndRectangles)
{
    const struct
    {
        std::uint32_t style;
        SRect expected;
    } cases[] = {
        {0x00CF0000, {-8, -31, 1288, 728}},  // overlapped
        {0x00C40000, {-8, -31, 1288, 728}},  // caption and sizing frame
        {Styles::Popup, {0, 0, 1280, 720}},
    };
    for (const auto& entry : cases)
    {
        // Starts as the wanted client area and is grown in place to the outer window. A framed
        // style adds 8 on the left, right and bottom and 31 at the top, so 1280 by 720 becomes -8,
        // -31, 1288, 728. A popup has no frame and stays as it is.
        SRect rect{0, 0, 1280, 720};
        CWindowLayer::adjustWindowRectEx(rect, entry.style, false, Styles::ExAppWindow);
        EXPECT_EQ(rect.left, entry.expected.left);
        EXPECT_EQ(rect.top, entry.expected.top);
        EXPECT_EQ(rect.right, entry.expected.right);
        EXPECT_EQ(rect.bottom, entry.expected.bottom);
    }

    WindowHandle window = create();
    EXPECT_EQ(CWindowLayer::getUserData(window), this);
    SWindowInfo info;
    ASSERT_TRUE(CWindowLayer::getWindowInfo(window, info));
    EXPECT_EQ(info.window.left, 10);
    // The same frame seen from the other side: 10 + 8 = 18 and 20 + 31 = 51 for the corner, then
    // 300 - 16 = 284 and 200 - 39 = 161 for the size.
    EXPECT_EQ(info.client.left, 18);
    EXPECT_EQ(info.client.top, 51);
    EXPECT_EQ(info.client.right - info.client.left, 284);
    EXPECT_EQ(info.client.bottom - info.client.top, 161);
    EXPECT_FALSE(CWindowLayer::getWindowInfo(window + 1, info));
    EXPECT_EQ(CWindowLayer::getSystemMetrics(Metrics::ScreenWidth), 1920);
}

TEST_F(WindowLayerTest, MovesAndShowsSendTheirMessages)
{
    WindowHandle window = create();
    CWindowLayer::moveWindow(window, 10, 20, 400, 200, true);
    // Two messages in total also means that creating the window sent nothing to the procedure. The
    // position is unchanged at (10, 20), hence the NoMove flag on the first.
    ASSERT_EQ(m_seen.size(), 2u);
    EXPECT_EQ(m_seen[0].message, Messages::WindowPosChanging);
    EXPECT_EQ(m_seen[0].position.width, 400);
    EXPECT_EQ(m_seen[0].position.flags, PositionFlags::NoMove);
    EXPECT_EQ(m_seen[1].message, Messages::Size);
    // Size carries the client width in the low word, not the window width: 400 - 16 = 384.
    EXPECT_EQ(lowWord(static_cast<std::uintptr_t>(m_seen[1].lParam)), 384);
    m_seen.clear();

    CWindowLayer::showWindow(window, ShowCommands::Normal);
    ASSERT_EQ(m_seen.size(), 1u);
    EXPECT_EQ(m_seen[0].message, Messages::Size);
    CWindowLayer::showWindow(window, ShowCommands::Minimize);
    EXPECT_TRUE(CWindowLayer::isIconic(window));
    EXPECT_EQ(m_seen.back().wParam, SizeKinds::Minimized);
    m_seen.clear();

    CWindowLayer::setFocus(window);
    WindowHandle other = create();
    CWindowLayer::setFocus(other);
    // The first entry comes from focusing the first window. Moving the focus then tells the old
    // window it lost it before telling the new one it has it.
    ASSERT_EQ(m_seen.size(), 3u);
    EXPECT_EQ(m_seen[0].message, Messages::SetFocus);
    EXPECT_EQ(m_seen[1].message, Messages::KillFocus);
    EXPECT_EQ(m_seen[1].window, window);
    EXPECT_EQ(m_seen[2].message, Messages::SetFocus);
    EXPECT_EQ(m_seen[2].window, other);
}

TEST_F(WindowLayerTest, QueuesFilterByWindowAndRange)
{
    WindowHandle parent = create();
    WindowHandle child = create(Styles::Child, parent);
    WindowHandle other = create();
    // The lParam values 1 to 4 number the messages in posting order, so each check below can tell
    // by that number which one was taken.
    CWindowLayer::postMessage(other, Messages::MouseMove, 0, 1);
    CWindowLayer::postMessage(child, Messages::LButtonDown, 0, 2);
    CWindowLayer::postMessage(0, 0x8001, 0, 3);
    CWindowLayer::postMessage(parent, Messages::Char, 'x', 4);

    SMessage message;
    // A window filter takes the window's and its children's messages, in order, and no thread message.
    ASSERT_TRUE(CWindowLayer::peekMessage(message, parent, 0, 0, false));
    EXPECT_EQ(message.lParam, 2);
    // The range narrows the search to Char, so message 4 is taken ahead of the older message 2,
    // which stays queued because the peek before it did not remove anything.
    ASSERT_TRUE(CWindowLayer::peekMessage(message, parent, Messages::Char, Messages::Char, true));
    EXPECT_EQ(message.lParam, 4);
    ASSERT_TRUE(CWindowLayer::peekMessage(message, parent, 0, 0, true));
    EXPECT_EQ(message.lParam, 2);
    EXPECT_FALSE(CWindowLayer::peekMessage(message, parent, 0, 0, true));

    // Quit comes after the posted messages, whatever the filter.
    CWindowLayer::postQuitMessage(3);
    // Messages 1 and 3 are still waiting, for another window and for the thread. With no filter
    // they come out in posting order and the quit waits behind them.
    EXPECT_EQ(CWindowLayer::getMessage(message, 0, 0, 0), 1);
    EXPECT_EQ(message.lParam, 1);
    EXPECT_EQ(CWindowLayer::getMessage(message, 0, 0, 0), 1);
    EXPECT_EQ(message.message, 0x8001u);
    // Zero marks the quit, and its wParam holds the exit code given to postQuitMessage.
    EXPECT_EQ(CWindowLayer::getMessage(message, parent, 0, 0), 0);
    EXPECT_EQ(message.wParam, 3u);
    // A filter that names no window is an error and gives -1, which is not zero, so a loop that
    // merely tests for a nonzero result would keep running.
    EXPECT_EQ(CWindowLayer::getMessage(message, 12345, 0, 0), -1);

    // Destroying a parent destroys its children, parent first, and drops their queued messages.
    CWindowLayer::postMessage(child, Messages::MouseMove, 0, 5);
    m_seen.clear();
    // Sending runs the procedure at once, without the queue. The default handling of Close
    // destroys the window, which gives Close, Destroy for the parent and then the child's message.
    CWindowLayer::sendMessage(parent, Messages::Close, 0, 0);
    EXPECT_FALSE(CWindowLayer::isWindow(parent));
    EXPECT_FALSE(CWindowLayer::isWindow(child));
    ASSERT_EQ(m_seen.size(), 3u);
    EXPECT_EQ(m_seen[1].message, Messages::Destroy);
    EXPECT_EQ(m_seen[1].window, parent);
    EXPECT_EQ(m_seen[2].window, child);
    EXPECT_FALSE(CWindowLayer::peekMessage(message, 0, 0, 0, false));
}

TEST_F(WindowLayerTest, TranslateTurnsKeyCharactersIntoUtf16Units)
{
    WindowHandle window = create();
    // The character lies above 0xFFFF and needs a surrogate pair. Less 0x10000 it is 0xF600; the
    // upper ten bits, 0x3D, give 0xD83D and the lower ten, 0x200, give 0xDE00.
    SMessage key{window, Messages::KeyDown, 'A', 0, 0x1F600};
    EXPECT_TRUE(CWindowLayer::translateMessage(key));
    key.character = 0;
    // Without a character there is nothing to post. The key message itself was never queued, so
    // the pump below finds just the two Char messages.
    EXPECT_FALSE(CWindowLayer::translateMessage(key));
    pump();
    ASSERT_EQ(m_seen.size(), 2u);
    EXPECT_EQ(m_seen[0].message, Messages::Char);
    EXPECT_EQ(m_seen[0].wParam, 0xD83Du);
    EXPECT_EQ(m_seen[1].wParam, 0xDE00u);
}

TEST_F(WindowLayerTest, RawKeysReachTheRegisteredTargetWhileFocused)
{
    WindowHandle window = create();
    SRawInputDevice device{1, 6, 0, window};
    ASSERT_TRUE(CWindowLayer::registerRawInputDevices(&device, 1));
    SRawKeyboard key;
    key.makeCode = 0x1C;
    key.flags = RawFlags::E0;
    key.virtualKey = 0x0D;
    key.message = Messages::KeyDown;
    CWindowLayer::injectRawKeyboard(key);
    SMessage message;
    // The target window is registered but lacks the focus, so the injected key is dropped; it does
    // not turn up later when the focus arrives.
    EXPECT_FALSE(CWindowLayer::peekMessage(message, 0, 0, 0, false));

    CWindowLayer::setFocus(window);
    CWindowLayer::injectRawKeyboard(key);
    ASSERT_TRUE(CWindowLayer::peekMessage(message, window, Messages::Input, Messages::Input, true));
    std::uint32_t size = 0;
    // With a null buffer the call returns 0 and reports the needed size through the pointer. The
    // message's lParam is the handle that identifies the record.
    EXPECT_EQ(CWindowLayer::getRawInputData(message.lParam, RawInputData, nullptr, &size, sizeof(SRawInputHeader)), 0u);
    EXPECT_LE(size, 48u);
    // The bytes are read in place as an SRawInput below, so the buffer needs that type's alignment
    // as well as its room.
    alignas(8) unsigned char buffer[48] = {};
    size = sizeof(buffer);
    EXPECT_EQ(CWindowLayer::getRawInputData(message.lParam, RawInputData, buffer, &size, sizeof(SRawInputHeader)),
              sizeof(SRawInput));
    const auto* record = reinterpret_cast<const SRawInput*>(buffer);
    EXPECT_EQ(record->header.type, RawTypeKeyboard);
    EXPECT_EQ(record->keyboard.makeCode, 0x1C);
    EXPECT_EQ(record->keyboard.flags, RawFlags::E0);
    // A header size other than that of SRawInputHeader is refused, and the failure value is -1
    // seen as an unsigned number.
    EXPECT_EQ(CWindowLayer::getRawInputData(message.lParam, RawInputData, buffer, &size, 16), 0xFFFFFFFFu);
}

TEST_F(WindowLayerTest, SentMessagesFromAnotherThreadWaitForTheOwnersPeek)
{
    WindowHandle window = create();
    std::thread other(
        [window]
        {
            CWindowLayer::moveWindow(window, 50, 60, 300, 200, true);
            CWindowLayer::postMessage(window, Messages::MouseMove, 0, 7);
        });
    // The owner is blocked here and handles no messages, so moveWindow has to return without
    // waiting for it; if it waited, both threads would hang.
    other.join();
    EXPECT_TRUE(m_seen.empty());
    // The sent message runs inside the owner's peek and comes before the posted one. Its position
    // is read through lParam now, after moveWindow has returned, so the layer has to keep that
    // data until delivery. The size did not change, which is why no Size message follows.
    pump();
    ASSERT_EQ(m_seen.size(), 2u);
    EXPECT_EQ(m_seen[0].message, Messages::WindowPosChanging);
    EXPECT_EQ(m_seen[0].position.x, 50);
    EXPECT_EQ(m_seen[0].position.flags, PositionFlags::NoSize);
    EXPECT_EQ(m_seen[1].lParam, 7);
}

TEST(KeyboardScanCodes, VirtualKeysAndX11Codes)
{
    EXPECT_EQ(CWindowLayer::mapVirtualKey(0x2A, MapScanToVirtualKeyEx), 0xA0u);
    EXPECT_EQ(CWindowLayer::mapVirtualKey(0x36, MapScanToVirtualKeyEx), 0xA1u);
    // Here the E0 prefix travels in the high byte of the scan code, whereas scanCodeToVirtualKey
    // takes it as a separate flag.
    EXPECT_EQ(CWindowLayer::mapVirtualKey(0xE01D, MapScanToVirtualKeyEx), 0xA3u);
    EXPECT_EQ(scanCodeToVirtualKey(0x1E, false), 'A');
    EXPECT_EQ(scanCodeToVirtualKey(0x49, false), 0x21);
    EXPECT_EQ(scanCodeToVirtualKey(0x35, true), 0x6F);

    // The E0 flag is what separates keys that share a make code: 0x1C is Return without it and
    // keypad Enter with it, and 0x49 is keypad 9 or Page Up.
    const struct
    {
        std::uint32_t keycode;
        std::uint16_t makeCode;
        std::uint16_t flags;
    } cases[] = {
        {36, 0x1C, 0},              // Return
        {104, 0x1C, RawFlags::E0},  // keypad Enter
        {112, 0x49, RawFlags::E0},  // Page Up
        {81, 0x49, 0},              // keypad 9
        {105, 0x1D, RawFlags::E0},  // right Control
        {50, 0x2A, 0},              // left Shift
    };
    for (const auto& entry : cases)
    {
        std::uint16_t makeCode = 0;
        std::uint16_t flags = 0;
        ASSERT_TRUE(x11KeycodeToMakeCode(entry.keycode, makeCode, flags)) << entry.keycode;
        EXPECT_EQ(makeCode, entry.makeCode) << entry.keycode;
        EXPECT_EQ(flags, entry.flags) << entry.keycode;
    }
    std::uint16_t makeCode = 0;
    std::uint16_t flags = 0;
    // X11 keycodes start at 8, so 5 can belong to no key and the lookup reports failure.
    EXPECT_FALSE(x11KeycodeToMakeCode(5, makeCode, flags));
}

TEST_F(WindowLayerTest, StyleWordsOwnersTopmostAndLayeredAlpha)
{
    const WindowHandle window = create();
    const WindowHandle owner = create();
    EXPECT_EQ(CWindowLayer::getWindowLongPtr(window, WindowLongs::Style), 0x00CF0000);
    EXPECT_EQ(CWindowLayer::getWindowLongPtr(window, WindowLongs::ExStyle), static_cast<std::intptr_t>(Styles::ExAppWindow));
    // The setter returns the previous value and replaces the whole word, so ExAppWindow is gone
    // afterwards rather than combined with the new bit.
    EXPECT_EQ(CWindowLayer::setWindowLongPtr(window, WindowLongs::ExStyle, Styles::ExToolWindow),
              static_cast<std::intptr_t>(Styles::ExAppWindow));
    EXPECT_EQ(CWindowLayer::getWindowLongPtr(window, WindowLongs::ExStyle), static_cast<std::intptr_t>(Styles::ExToolWindow));
    EXPECT_EQ(CWindowLayer::getWindowLongPtr(window, 7), 0) << "an unknown index";

    // A top-level window's new "parent" is its owner; a destroyed owner leaves it unowned.
    EXPECT_EQ(CWindowLayer::setParent(window, owner), 0u);
    EXPECT_EQ(CWindowLayer::getOwner(window), owner);
    EXPECT_EQ(CWindowLayer::setParent(window, window), 0u) << "a window cannot own itself";
    EXPECT_EQ(CWindowLayer::getOwner(window), owner);
    CWindowLayer::destroyWindow(owner);
    EXPECT_EQ(CWindowLayer::getOwner(window), 0u);

    std::uint8_t alpha = 0;
    EXPECT_FALSE(CWindowLayer::setLayeredWindowAttributes(window, 0, 128, LayeredAlpha)) << "not layered";
    EXPECT_FALSE(CWindowLayer::getLayeredWindowAttributes(window, alpha));
    // Alpha can be set once the window carries the layered style; before that both the setter and
    // the getter fail.
    CWindowLayer::setWindowLongPtr(window, WindowLongs::ExStyle, Styles::ExLayered);
    EXPECT_TRUE(CWindowLayer::setLayeredWindowAttributes(window, 0, 128, LayeredAlpha));
    ASSERT_TRUE(CWindowLayer::getLayeredWindowAttributes(window, alpha));
    EXPECT_EQ(alpha, 128);

    // Position changes: recorded while headless, applied, and the Z-order bit kept in the style.
    CWindowLayer::takeRecordedCalls(window);
    EXPECT_TRUE(CWindowLayer::setWindowPos(window, InsertTopmost, 5, 6, 0, 0,
                                           PositionFlags::NoSize | PositionFlags::NoActivate | PositionFlags::ShowWindow));
    EXPECT_NE(CWindowLayer::getWindowLongPtr(window, WindowLongs::ExStyle) & Styles::ExTopmost, 0);
    EXPECT_TRUE(CWindowLayer::isWindowVisible(window));
    SRect rect;
    CWindowLayer::getWindowRect(window, rect);
    EXPECT_EQ(rect.left, 5);
    // The zero width and height passed above are ignored because of NoSize, so the window keeps
    // its 300.
    EXPECT_EQ(rect.right - rect.left, 300);
    EXPECT_TRUE(CWindowLayer::setWindowPos(window, InsertNoTopmost, 0, 0, 0, 0,
                                           PositionFlags::NoMove | PositionFlags::NoSize | PositionFlags::HideWindow));
    EXPECT_EQ(CWindowLayer::getWindowLongPtr(window, WindowLongs::ExStyle) & Styles::ExTopmost, 0);
    EXPECT_FALSE(CWindowLayer::isWindowVisible(window));
    CWindowLayer::showWindow(window, ShowCommands::Maximize);
    EXPECT_TRUE(CWindowLayer::isZoomed(window));
    EXPECT_NE(CWindowLayer::getWindowLongPtr(window, WindowLongs::Style) & Styles::Maximize, 0);
    CWindowLayer::showWindow(window, ShowCommands::ShowNA);
    EXPECT_TRUE(CWindowLayer::isZoomed(window)) << "showing without a state keeps it";
    CWindowLayer::showWindow(window, ShowCommands::Restore);
    EXPECT_FALSE(CWindowLayer::isZoomed(window));
    EXPECT_EQ(CWindowLayer::getWindowLongPtr(window, WindowLongs::Style) & (Styles::Maximize | Styles::Minimize), 0);

    const auto calls = CWindowLayer::takeRecordedCalls(window);
    // Two setWindowPos and three showWindow calls. Queries such as isZoomed leave no record, and
    // each entry holds the arguments as they were passed.
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].kind, SWindowCallRecord::TKind::SetWindowPos);
    EXPECT_EQ(calls[0].insertAfter, InsertTopmost);
    EXPECT_EQ(calls[0].x, 5);
    EXPECT_EQ(calls[0].flags, PositionFlags::NoSize | PositionFlags::NoActivate | PositionFlags::ShowWindow);
    EXPECT_EQ(calls[1].insertAfter, InsertNoTopmost);
    EXPECT_EQ(calls[2].kind, SWindowCallRecord::TKind::ShowWindow);
    EXPECT_EQ(calls[2].command, ShowCommands::Maximize);
    EXPECT_EQ(calls[4].command, ShowCommands::Restore);
    EXPECT_TRUE(CWindowLayer::takeRecordedCalls(window).empty());

    // Minimised from maximised, a restore maximises again.
    std::uint32_t placement = 0;
    int command = 0;
    CWindowLayer::showWindow(window, ShowCommands::Maximize);
    CWindowLayer::showWindow(window, ShowCommands::Minimize);
    ASSERT_TRUE(CWindowLayer::getWindowPlacement(window, placement, command));
    // The style word shows Minimize alone, so the earlier maximised state survives in this
    // placement flag, and Restore uses it to return there. Once restored, the flag is zero again.
    EXPECT_EQ(placement, PlacementRestoreToMaximized);
    EXPECT_EQ(command, ShowCommands::ShowMinimized);
    EXPECT_EQ(CWindowLayer::getWindowLongPtr(window, WindowLongs::Style) & (Styles::Maximize | Styles::Minimize),
              static_cast<std::intptr_t>(Styles::Minimize));
    CWindowLayer::showWindow(window, ShowCommands::Restore);
    EXPECT_TRUE(CWindowLayer::isZoomed(window));
    ASSERT_TRUE(CWindowLayer::getWindowPlacement(window, placement, command));
    EXPECT_EQ(placement, 0u);
    EXPECT_EQ(command, ShowCommands::Maximize);
    CWindowLayer::setWindowLongPtr(window, WindowLongs::Style, 0x00CF0000);
    const auto styleCalls = CWindowLayer::takeRecordedCalls(window);
    // Three showWindow calls and the style change. For a SetWindowLong entry, command holds the
    // index and flags the new value.
    ASSERT_EQ(styleCalls.size(), 4u);
    EXPECT_EQ(styleCalls[3].kind, SWindowCallRecord::TKind::SetWindowLong);
    EXPECT_EQ(styleCalls[3].command, WindowLongs::Style);
    EXPECT_EQ(styleCalls[3].flags, 0x00CF0000u);
}

TEST_F(WindowLayerTest, DefaultPlacementAndClassAtoms)
{
    // Called directly because create() fixes the position and size, which this test leaves to the
    // layer. The window still joins m_windows for the cleanup.
    const WindowHandle window = CWindowLayer::createWindow(0, "LayerTestClass", "", 0x00CF0000, UseDefault, UseDefault,
                                                           UseDefault, UseDefault, 0, nullptr);
    m_windows.push_back(window);
    SRect rect;
    ASSERT_TRUE(CWindowLayer::getWindowRect(window, rect));
    EXPECT_EQ(rect.left, 0);
    // The default size is three quarters of the screen, so a width of 1920 gives 1440.
    EXPECT_EQ(rect.right - rect.left, CWindowLayer::getSystemMetrics(Metrics::ScreenWidth) * 3 / 4);
    EXPECT_EQ(rect.bottom - rect.top, CWindowLayer::getSystemMetrics(Metrics::ScreenHeight) * 3 / 4);

    SWindowClass other;
    other.name = "LayerTestAtoms";
    other.windowProc = recordingProc;
    const std::uint16_t atom = CWindowLayer::registerClass(other);
    EXPECT_GE(atom, 0xC000);
    EXPECT_TRUE(CWindowLayer::unregisterClass("LayerTestAtoms"));
    // A failed registration would differ from the first atom too; the unregistration that follows
    // succeeds only if the class really was registered again.
    EXPECT_NE(CWindowLayer::registerClass(other), atom) << "atoms are not handed out twice in a row";
    EXPECT_TRUE(CWindowLayer::unregisterClass("LayerTestAtoms"));
}

TEST_F(WindowLayerTest, HeadlessCursorPlacementsAreRecordedAndUserMovesAreNot)
{
    CWindowLayer::takeCursorPlacements();
    CWindowLayer::injectCursorPos(12, 34);
    std::int32_t x = 0;
    std::int32_t y = 0;
    ASSERT_TRUE(CWindowLayer::getCursorPos(x, y));
    EXPECT_EQ(x, 12);
    EXPECT_EQ(y, 34);
    EXPECT_TRUE(CWindowLayer::takeCursorPlacements().empty());

    EXPECT_TRUE(CWindowLayer::setCursorPos(5, 6));
    // A negative coordinate is kept as given, since without a clip the cursor is not held to the
    // screen.
    EXPECT_TRUE(CWindowLayer::setCursorPos(-7, 8));
    ASSERT_TRUE(CWindowLayer::getCursorPos(x, y));
    EXPECT_EQ(x, -7);
    EXPECT_EQ(y, 8);
    const std::vector<SCursorPlacement> placements = CWindowLayer::takeCursorPlacements();
    ASSERT_EQ(placements.size(), 2u);
    EXPECT_EQ(placements[0].x, 5);
    EXPECT_EQ(placements[0].y, 6);
    EXPECT_EQ(placements[1].x, -7);
    EXPECT_TRUE(CWindowLayer::takeCursorPlacements().empty());
}

TEST_F(WindowLayerTest, CursorClipKeepsTheCursorInsideUntilFreedOrTheWindowLosesTheFocus)
{
    const WindowHandle window = create();
    const WindowHandle other = create();
    CWindowLayer::showWindow(window, ShowCommands::Normal);
    CWindowLayer::showWindow(other, ShowCommands::Normal);
    CWindowLayer::setFocus(window);
    SWindowInfo info;
    ASSERT_TRUE(CWindowLayer::getWindowInfo(window, info));
    const SRect client = info.client;
    CWindowLayer::takeCursorClips();
    CWindowLayer::takeCursorPlacements();
    std::int32_t x = 0;
    std::int32_t y = 0;
    // Writes into the x and y outside it, so that a failing check can print where the cursor
    // really was.
    auto cursorAt = [&](std::int32_t expectedX, std::int32_t expectedY)
    {
        EXPECT_TRUE(CWindowLayer::getCursorPos(x, y));
        return x == expectedX && y == expectedY;
    };

    // The cursor outside is brought in; placements and user moves stay inside, right and bottom excluded.
    CWindowLayer::injectCursorPos(-50, -50);
    // The client area runs from (18, 51) to (302, 212), so the cursor comes in from (-50, -50) to
    // (18, 51). As right and bottom are excluded, the furthest it can go is (301, 211).
    ASSERT_TRUE(CWindowLayer::clipCursor(&client));
    EXPECT_TRUE(cursorAt(client.left, client.top)) << x << " " << y;
    CWindowLayer::setCursorPos(5000, client.top + 3);
    EXPECT_TRUE(cursorAt(client.right - 1, client.top + 3)) << x << " " << y;
    CWindowLayer::injectCursorPos(client.left + 1, 5000);
    EXPECT_TRUE(cursorAt(client.left + 1, client.bottom - 1)) << x << " " << y;
    const std::vector<SCursorPlacement> placements = CWindowLayer::takeCursorPlacements();
    // Neither the injected moves nor the clip's own shift of the cursor counts as a placement.
    ASSERT_EQ(placements.size(), 1u);
    EXPECT_EQ(placements[0].x, 5000) << "the call is recorded as made";

    ASSERT_TRUE(CWindowLayer::clipCursor(nullptr));
    CWindowLayer::injectCursorPos(-50, -50);
    EXPECT_TRUE(cursorAt(-50, -50));

    // No shown window holds the rectangle: refused, the cursor stays free.
    const SRect outside{-400, -400, -300, -300};
    EXPECT_FALSE(CWindowLayer::clipCursor(&outside));
    EXPECT_EQ(CWindowLayer::getLastError(), 87u);
    CWindowLayer::injectCursorPos(-350, -350);
    EXPECT_TRUE(cursorAt(-350, -350));

    // Switching to another window, or the window going, lets the cursor go.
    ASSERT_TRUE(CWindowLayer::clipCursor(&client));
    // Both windows cover the same rectangle, so it is the change of focus and not the geometry
    // that frees the cursor.
    CWindowLayer::setFocus(other);
    CWindowLayer::injectCursorPos(-50, -50);
    EXPECT_TRUE(cursorAt(-50, -50));
    CWindowLayer::setFocus(window);
    ASSERT_TRUE(CWindowLayer::clipCursor(&client));
    CWindowLayer::destroyWindow(window);
    CWindowLayer::injectCursorPos(-50, -50);
    EXPECT_TRUE(cursorAt(-50, -50));

    const std::vector<SCursorClip> clips = CWindowLayer::takeCursorClips();
    // One entry for each clipCursor call, including the release with null and the refused
    // rectangle at index 2. The releases caused by the focus change and by destroying the window
    // add none.
    ASSERT_EQ(clips.size(), 5u);
    EXPECT_TRUE(clips[0].confined);
    EXPECT_EQ(clips[0].rect.left, client.left);
    EXPECT_EQ(clips[0].rect.bottom, client.bottom);
    EXPECT_FALSE(clips[1].confined);
    EXPECT_TRUE(clips[2].confined);
    EXPECT_EQ(clips[2].rect.left, -400);
    EXPECT_TRUE(CWindowLayer::takeCursorClips().empty());
}
