/*
 * Checks a single window from its event queue up to its system window. Events reach a listener
 * either straight from the queue or through headless window messages that the window procedure
 * translates into queued events, and the listener writes each one down as text for comparison. On
 * top of that path the cases test listener counting, swap chain creation and resizing, frame sizes
 * and styles, key remapping, mouse and system messages, closing and the cursor. The manager must
 * outlive its windows and the final message drain, since the procedure finds a window through it.
 */
#include "IRenderer/3DRenderer/CSwapChain.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "IRenderer/Windows/CWindowManager.h"
#include "IRenderer/Windows/CWindowWin32.h"
#include "IKernel/Debugging/CException.h"
#include "Platform/Window/CWindowLayer.h"
#include "DeviceTestDoubles.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace Orvane::Engine;
namespace Platform = Orvane::Platform;

namespace
{
    // Writes every notification as a line: "KeyDown 162 101", "Resized 640 480", ...
    class CRecordingListener : public CWindowEventListener
    {
    public:
        // Cleared by the tests between steps, because a comparison covers the whole list.
        std::vector<std::string> lines;
        // Optional hook that runs after the line is stored, while the window is still dispatching.
        // It lets a test push events from inside a notification.
        std::function<void(CWindow*)> onEveryEvent;

        void add(CWindow* window, const std::string& line)
        {
            lines.push_back(line);
            if (onEveryEvent)
            {
                onEveryEvent(window);
            }
        }
        void onMoved(CWindow* w, std::int32_t x, std::int32_t y) override
        {
            add(w, "Moved " + std::to_string(x) + " " + std::to_string(y));
        }
        void onResized(CWindow* w, std::uint32_t width, std::uint32_t height) override
        {
            add(w, "Resized " + std::to_string(width) + " " + std::to_string(height));
        }
        void onChar(CWindow* w, const SKeyEvent& e) override { add(w, "Char " + std::to_string(e.code)); }
        void onKeyDown(CWindow* w, const SKeyEvent& e) override
        {
            add(w, "KeyDown " + std::to_string(e.code) + " " + std::to_string(e.source));
        }
        void onKeyUp(CWindow* w, const SKeyEvent& e) override { add(w, "KeyUp " + std::to_string(e.code)); }
        // std::to_string writes a float with six decimals, so one wheel step reads "Wheel
        // 1.000000".
        void onMouseWheel(CWindow* w, float delta) override { add(w, "Wheel " + std::to_string(delta)); }
        void onMouseMove(CWindow* w, std::uint32_t x, std::uint32_t y) override
        {
            add(w, "Move " + std::to_string(x) + " " + std::to_string(y));
        }
        // The position is left out of the line, so tests check only which button was reported.
        void onMouseButtonDown(CWindow* w, std::uint32_t b, std::uint32_t, std::uint32_t) override
        {
            add(w, "ButtonDown " + std::to_string(b));
        }
        void onMouseButtonUp(CWindow* w, std::uint32_t b, std::uint32_t, std::uint32_t) override
        {
            add(w, "ButtonUp " + std::to_string(b));
        }
        void onFocusGained(CWindow* w) override { add(w, "FocusGained"); }
        void onFocusLost(CWindow* w) override { add(w, "FocusLost"); }
        void onSetCursor(CWindow* w) override { add(w, "SetCursor"); }
    };

    // The fixture holds one reference to the listener and one to the current window. TearDown
    // releases both, drains the queue so that posted closes destroy their system windows, and
    // deletes the manager last.
    class WindowTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(Platform::CWindowLayer::selectHeadless());
            m_listener = new CRecordingListener;
            m_manager = new CWindowManager;
        }
        void TearDown() override
        {
            // Tests that work only with windows of their own leave this null.
            if (m_window != nullptr)
            {
                m_window->release();
            }
            m_listener->release();
            Platform::SMessage message;
            while (Platform::CWindowLayer::peekMessage(message, 0, 0, 0, true))
            {
                Platform::CWindowLayer::dispatchMessage(message);
            }
            delete m_manager;
        }

        // A window of the manager, which the window procedure finds it through.
        CWindowWin32* managed(const char* title, std::uint32_t width, std::uint32_t height, TWindowAttribs attributes)
        {
            // Detaching hands the caller the only reference, so whoever calls this must release
            // the window.
            return static_cast<CWindowWin32*>(m_manager->createWindow(title, width, height, attributes).detach());
        }

        // Replaces the stored pointer without releasing the old window. A test that calls it twice
        // has to release the first window itself.
        CWindowWin32* make(TWindowAttribs attributes = 0)
        {
            m_window = managed("Test", 640, 480, attributes);
            m_window->addListener(m_listener);
            return m_window;
        }

        // Puts an event straight into the queue, past the system messages and the window
        // procedure. It needs a window from make but no open system window, and leaves the event's
        // source at its initial value.
        void push(TWindowEventType type, std::uint32_t code = 0, std::uint32_t x = 0, std::uint32_t y = 0)
        {
            SWindowEvent event;
            event.type = type;
            event.code = code;
            event.x = x;
            event.y = y;
            m_window->getEventQueue().push(event);
        }

        CWindowManager* m_manager = nullptr;
        CWindowWin32* m_window = nullptr;
        CRecordingListener* m_listener = nullptr;
    };

    using Lines = std::vector<std::string>;
} // namespace

TEST_F(WindowTest, QueueDispatchesInOrderAndRejectsUnknownTypes)
{
    make();
    // Draining an empty queue must return without notifying.
    m_window->processEvents();
    EXPECT_TRUE(m_listener->lines.empty());

    // An event pushed by a listener is dispatched by the same drain, after the current batch.
    bool pushed = false;
    m_listener->onEveryEvent = [&](CWindow*)
    {
        // The pushed event triggers the hook again. Without the flag each notification would push
        // another event and the drain would not end.
        if (!pushed)
        {
            pushed = true;
            push(TWindowEventType::SetCursor);
        }
    };
    push(TWindowEventType::KeyDown, 162);
    push(TWindowEventType::MouseButtonDown, 4, 3, 5);
    m_window->processEvents();
    // SetCursor was pushed during the first notification, yet it comes after ButtonDown because
    // the current batch is finished first.
    EXPECT_EQ(m_listener->lines, (Lines{"KeyDown 162 101", "ButtonDown 4", "SetCursor"}));

    m_listener->lines.clear();
    // A value outside the known types, followed by a valid event that must be lost together with
    // the batch.
    push(static_cast<TWindowEventType>(12));
    push(TWindowEventType::KeyUp, 1);
    // Caught by hand because the message is compared as well as the exception type.
    try
    {
        m_window->processEvents();
        FAIL() << "no exception";
    }
    catch (const CInvalidOperationException& e)
    {
        EXPECT_STREQ(e.getMessage().getBuffer(), "Unknown event to process from event queue: 12\n");
    }
    // The rest of that batch is gone and the queue still works.
    push(TWindowEventType::FocusLost);
    m_window->processEvents();
    EXPECT_EQ(m_listener->lines, (Lines{"FocusLost"}));
    EXPECT_FALSE(m_window->isFocused());
}

TEST_F(WindowTest, ListenersAreCountedAndRemovedOnce)
{
    make();
    // Adds the same listener a second time on top of the add in make. Duplicates are kept, so one
    // event is delivered twice.
    m_window->addListener(m_listener);
    push(TWindowEventType::FocusGained);
    m_window->processEvents();
    EXPECT_EQ(m_listener->lines, (Lines{"FocusGained", "FocusGained"}));
    EXPECT_TRUE(m_window->isFocused());
    // One reference from the fixture and one for each of the two registrations.
    EXPECT_EQ(m_listener->getRefCount(), 3);

    // Removing takes away a single registration, so one of the two stays.
    m_window->removeListener(m_listener);
    EXPECT_EQ(m_window->getListenerCount(), 1u);
    // Was not added to this window, so removing it must throw and leave the count alone.
    auto* stranger = new CRecordingListener;
    EXPECT_THROW(m_window->removeListener(stranger), CInvalidOperationException);
    EXPECT_THROW(m_window->removeListener(nullptr), CInvalidArgumentException);
    EXPECT_THROW(m_window->addListener(nullptr), CInvalidArgumentException);
    EXPECT_EQ(m_window->getListenerCount(), 1u);
    stranger->release();
    // Wrapping an existing handle throws from the constructor, so there is no object to release.
    EXPECT_THROW(CWindowWin32(static_cast<Platform::WindowHandle>(5)), CNotImplementedException);
}

TEST_F(WindowTest, DefaultSwapChainAndResize)
{
    // Without a swap chain a resize only updates the sizes and tells the listeners.
    make();
    push(TWindowEventType::Resized, 0, 800, 600);
    m_window->processEvents();
    EXPECT_EQ(m_window->getWindowWidth(), 800);
    EXPECT_EQ(m_listener->lines, (Lines{"Resized 800 600"}));
    // Released here because make overwrites the pointer. The listener lives on through the
    // fixture's reference.
    m_window->release();

    // These two attributes come back in the description below, as vsync 0 and stereo 1.
    make(WindowAttribs::NoVSync | WindowAttribs::Stereo);
    bool destroyed = false;
    auto* adapter = new Testing::CTestAdapter(nullptr);
    auto* device = new Testing::CTestDevice(adapter, &destroyed);
    // The device was given the adapter, so the test drops its own reference and leaves the device
    // to keep it alive.
    adapter->release();
    auto* chain = new Testing::CRecordingSwapChain(640, 480, 29);
    // The test device returns this chain when asked, which lets the test follow the resize steps.
    device->swapChainToHand = chain;

    // No system window was opened before this call, yet the description carries a valid handle, so
    // the window is created on the way.
    m_window->createDefaultSwapChain(device);
    ASSERT_EQ(device->swapChainNames.size(), 1u);
    EXPECT_EQ(device->swapChainNames[0], "CWindow Default SwapChain");
    const SSwapChainDesc& desc = device->swapChainDescs[0];
    EXPECT_EQ(desc.m_window, reinterpret_cast<void*>(m_window->getHandle()));
    EXPECT_NE(desc.m_window, nullptr);
    EXPECT_EQ(desc.m_width, 640u);
    EXPECT_EQ(desc.m_height, 480u);
    EXPECT_EQ(desc.m_format, 29u);
    EXPECT_EQ(desc.m_depthFormat, 45u);
    EXPECT_EQ(desc.m_bufferCount, 2u);
    EXPECT_EQ(desc.m_vsync, 0);
    EXPECT_EQ(desc.m_stereo, 1);
    EXPECT_EQ(desc.m_fullscreen, 0);
    EXPECT_EQ(m_window->getSwapChain(), chain);
    // A second call keeps the existing chain and asks the device for nothing.
    m_window->createDefaultSwapChain(device);
    EXPECT_EQ(device->swapChainNames.size(), 1u);

    // The size asked for is the outer size: the swap chain follows the client area that is left, then the
    // listeners hear the window size.
    m_listener->lines.clear();
    // The frame takes 16 pixels of width and 39 of height, so an outer size of 400 by 300 leaves a
    // client area of 384 by 261.
    m_window->setSize(400, 300);
    m_window->processMessages();
    // The resize is the middle one of the three recorded steps.
    ASSERT_EQ(chain->m_steps.size(), 3u);
    EXPECT_EQ(chain->m_steps[1], "resize 384x261");
    EXPECT_EQ(m_window->getClientWidth(), 384u);
    // The client-size event arrives last, but the stored window size must still be the outer one.
    EXPECT_EQ(m_window->getWindowWidth(), 400);
    // The position change, then the client size of WM_SIZE.
    EXPECT_EQ(m_listener->lines, (Lines{"Resized 400 300", "Resized 384 261"}));
    // Moving keeps the outer size: the client-size event did not shrink the stored window size.
    m_window->setPosition(30, 40);
    m_window->processMessages();
    EXPECT_EQ(m_window->getWindowWidth(), 400);
    EXPECT_EQ(m_window->getClientWidth(), 384u);
    EXPECT_EQ(m_window->getPositionX(), 30);
    chain->release();
    device->release();
}

TEST_F(WindowTest, FramedAndBorderlessSizes)
{
    make();
    m_window->create();
    // At creation the requested size is the client area and the frame is added around it, whereas
    // setSize takes the outer size.
    EXPECT_EQ(m_window->getClientWidth(), 640u);
    EXPECT_EQ(m_window->getClientHeight(), 480u);
    EXPECT_GT(m_window->getWindowWidth(), 640);
    EXPECT_GT(m_window->getWindowHeight(), 480);
    EXPECT_FALSE(m_window->isClosed());

    // Without a border there is no frame, so the outer and client sizes are both the requested
    // 1280 by 720.
    auto* popup = managed("Popup", 1280, 720, WindowAttribs::NoBorder | WindowAttribs::Centered);
    popup->create();
    EXPECT_EQ(popup->getWindowWidth(), 1280);
    EXPECT_EQ(popup->getClientWidth(), 1280u);
    // Centred on the headless 1920 x 1080 screen.
    EXPECT_EQ(popup->getPositionX(), 320);
    EXPECT_EQ(popup->getPositionY(), 180);
    popup->release();

    // The attributes are ranked. NoBorder alone decides the first row although NoSysMenu is set
    // too, and NoSysMenu in the second row removes more bits than NoMinMaxBox does in the third:
    // 0x00CF0000 falls to 0x00CC0000 and then to 0x00C40000.
    const struct
    {
        TWindowAttribs attributes;
        std::uint32_t style;
    } styles[] = {{WindowAttribs::NoBorder | WindowAttribs::NoSysMenu, 0x80000000},
                  {WindowAttribs::NoSysMenu | WindowAttribs::NoMinMaxBox, 0x00C40000},
                  {WindowAttribs::NoMinMaxBox, 0x00CC0000},
                  {0, 0x00CF0000}};
    for (const auto& entry : styles)
    {
        EXPECT_EQ(CWindowWin32::getStyle(entry.attributes, false), entry.style);
    }
    // The second argument adds the bit 0x40000000 and leaves the rest of the style as it was.
    EXPECT_EQ(CWindowWin32::getStyle(0, true), 0x40CF0000u);
}

TEST_F(WindowTest, RawKeysAreRemappedAndRepeatsSwallowed)
{
    make();
    // Showing the window produces events of its own, which are pumped and cleared so that the list
    // holds only keys.
    m_window->show();
    m_window->processMessages();
    m_listener->lines.clear();

    // The virtual key alone is ambiguous, so the reported code also depends on the make code and
    // the E0 flag. Key 0x21 with make code 0x49 becomes 0x69 without E0 and stays 0x21 with it,
    // and the two keys that share 0x10 are told apart by make codes 0x2A and 0x36.
    const struct
    {
        std::uint16_t makeCode;
        std::uint16_t flags;
        std::uint16_t virtualKey;
        std::uint32_t code;
    } keys[] = {
        {0x1C, Platform::RawFlags::E0, 0x0D, 0x105}, {0x49, 0, 0x21, 0x69}, {0x49, Platform::RawFlags::E0, 0x21, 0x21},
        {0x1D, Platform::RawFlags::E0, 0x11, 0xA3},  {0x38, Platform::RawFlags::E0, 0x12, 0xA5}, {0x2A, 0, 0x10, 0xA0},
        {0x36, 0, 0x10, 0xA1},                       {0x4C, 0, 0x0C, 0x65},
    };
    for (const auto& key : keys)
    {
        Platform::SRawKeyboard raw;
        raw.makeCode = key.makeCode;
        raw.flags = key.flags;
        raw.virtualKey = key.virtualKey;
        // Held: three presses from the keyboard's repeat, then the release.
        for (int repeat = 0; repeat < 3; ++repeat)
        {
            Platform::CWindowLayer::injectRawKeyboard(raw);
        }
        // The same key data with the Break flag added is the release.
        raw.flags |= Platform::RawFlags::Break;
        Platform::CWindowLayer::injectRawKeyboard(raw);
        m_window->processMessages();
        // Three presses give a single KeyDown, since repeats of a key already held are dropped,
        // and the KeyUp carries the same remapped code.
        EXPECT_EQ(m_listener->lines, (Lines{"KeyDown " + std::to_string(key.code) + " 101", "KeyUp " + std::to_string(key.code)}))
            << key.makeCode;
        m_listener->lines.clear();
    }

    // A key held while the focus comes back gives no release, and its next press is a press.
    Platform::SRawKeyboard held;
    held.makeCode = 0x1E;
    held.virtualKey = 'A';
    Platform::CWindowLayer::injectRawKeyboard(held);
    m_window->processMessages();
    // Losing and regaining the focus clears the record of held keys. The release injected
    // afterwards therefore has no press to match and is dropped, and the press after it counts as
    // new.
    Platform::CWindowLayer::setFocus(0);
    Platform::CWindowLayer::setFocus(m_window->getHandle());
    Platform::SRawKeyboard release = held;
    release.flags = Platform::RawFlags::Break;
    Platform::CWindowLayer::injectRawKeyboard(release);
    Platform::CWindowLayer::injectRawKeyboard(held);
    // A virtual key of 255 is ignored, so this last injection adds no line.
    held.virtualKey = 255;
    Platform::CWindowLayer::injectRawKeyboard(held);
    m_window->processMessages();
    // Code 65 is the character 'A'. The order also shows that focus changes and raw keys share one
    // sequence.
    EXPECT_EQ(m_listener->lines, (Lines{"KeyDown 65 101", "FocusLost", "FocusGained", "KeyDown 65 101"}));
}

TEST_F(WindowTest, MouseSizeAndSystemMessages)
{
    make();
    m_window->show();
    m_window->processMessages();
    m_listener->lines.clear();
    const Platform::WindowHandle handle = m_window->getHandle();
    using namespace Platform::Messages;
    // The wheel distance is in the high word, and 120 is one step, so this reads as 1.
    Platform::CWindowLayer::postMessage(handle, MouseWheel, static_cast<std::uintptr_t>(Platform::makeLong(0, 120)), 0);
    // The cast stores -120 as the 16-bit value 65416. The window has to read the word back as
    // signed to get -1.
    Platform::CWindowLayer::postMessage(handle, MouseWheel,
                                        static_cast<std::uintptr_t>(Platform::makeLong(0, static_cast<std::uint16_t>(-120))), 0);
    // The high word says which extra button it is, and button 2 is reported as 6.
    Platform::CWindowLayer::postMessage(handle, XButtonDown, static_cast<std::uintptr_t>(Platform::makeLong(0, 2)),
                                        Platform::makeLong(7, 9));
    Platform::CWindowLayer::postMessage(handle, RButtonUp, 0, 0);
    // Coordinates are taken as unsigned, so 65535 stays 65535 and does not turn into -1.
    Platform::CWindowLayer::postMessage(handle, MouseMove, 0, Platform::makeLong(65535, 3));
    // A minimized window reports no resize, and neither does size kind 4 in the next message. Only
    // the maximized one of the three gives a line.
    Platform::CWindowLayer::postMessage(handle, Size, Platform::SizeKinds::Minimized, 0);
    Platform::CWindowLayer::postMessage(handle, Size, 4, Platform::makeLong(1, 1));
    Platform::CWindowLayer::postMessage(handle, Size, Platform::SizeKinds::Maximized, Platform::makeLong(1024, 700));
    Platform::CWindowLayer::postMessage(handle, Char, 0x1E9, 0);
    Platform::CWindowLayer::postMessage(handle, SetCursor, 0, 0);
    m_window->processMessages();
    // Ten messages were posted and eight lines remain, in the order of posting. Char 489 is 0x1E9,
    // so codes above one byte pass through whole.
    EXPECT_EQ(m_listener->lines, (Lines{"Wheel 1.000000", "Wheel -1.000000", "ButtonDown 6", "ButtonUp 2", "Move 65535 3",
                                        "Resized 1024 700", "Char 489", "SetCursor"}));

    // Sent directly and not posted, so the answer comes back from the window procedure itself;
    // both commands are answered with 0.
    EXPECT_EQ(Platform::CWindowLayer::sendMessage(handle, SysCommand, Platform::SysCommands::ScreenSave, 0), 0);
    EXPECT_EQ(Platform::CWindowLayer::sendMessage(handle, SysCommand, Platform::SysCommands::MonitorPower, 0), 0);

    // Closing destroys the system window: the window reads closed and its pump returns at once.
    m_window->close();
    m_window->processMessages();
    EXPECT_TRUE(m_window->isClosed());
    EXPECT_EQ(m_window->getHandle(), 0u);
    EXPECT_FALSE(Platform::CWindowLayer::isWindow(handle));
}

TEST_F(WindowTest, DestructionClosesOrUnregisters)
{
    // Kept out of m_window, because the test releases it itself and TearDown would release it a
    // second time.
    auto* live = managed("Live", 100, 100, 0);
    live->create();
    // Saved before the release, since the window object cannot be asked afterwards.
    const Platform::WindowHandle handle = live->getHandle();
    live->release();
    // Only a close was posted; the default procedure destroys the window when it is dispatched.
    EXPECT_TRUE(Platform::CWindowLayer::isWindow(handle));
    Platform::SMessage message;
    // Removes the close from the queue, so the test decides when it is dispatched and can look at
    // the system window before and after.
    ASSERT_TRUE(Platform::CWindowLayer::peekMessage(message, handle, 0, 0, true));
    EXPECT_EQ(message.message, Platform::Messages::Close);
    Platform::CWindowLayer::dispatchMessage(message);
    EXPECT_FALSE(Platform::CWindowLayer::isWindow(handle));

    // The window class is still registered after a window that had been opened is gone.
    EXPECT_TRUE(Platform::CWindowLayer::getClassInfo(CWindowWin32::ClassName, nullptr));
    auto* never = managed("Never", 100, 100, 0);
    // This one was released without ever having a system window, so there is nothing to close and
    // its destruction unregisters the class instead.
    never->release();
    EXPECT_FALSE(Platform::CWindowLayer::getClassInfo(CWindowWin32::ClassName, nullptr));
}

TEST_F(WindowTest, CursorIsReappliedOnFocusAndUnfocusedSetCursor)
{
    make();
    const auto arrow = static_cast<std::uint32_t>(Platform::TStandardCursor::Arrow);
    const auto wait = Platform::CWindowLayer::loadStandardCursor(Platform::TStandardCursor::Wait);
    // Sets a different cursor first, so that a return to the arrow can only come from the event
    // under test.
    Platform::CWindowLayer::setCursor(wait);
    push(TWindowEventType::FocusGained);
    m_window->processEvents();
    EXPECT_EQ(Platform::CWindowLayer::getCurrentCursor().kind, arrow);

    // Focused: a set-cursor event leaves the cursor alone.
    Platform::CWindowLayer::setCursor(wait);
    push(TWindowEventType::SetCursor);
    m_window->processEvents();
    EXPECT_EQ(Platform::CWindowLayer::getCurrentCursor().kind, static_cast<std::uint32_t>(Platform::TStandardCursor::Wait));

    // The focus loss is handled before the set-cursor event of the same drain, so the window
    // already counts as unfocused and puts the arrow back.
    push(TWindowEventType::FocusLost);
    push(TWindowEventType::SetCursor);
    m_window->processEvents();
    EXPECT_EQ(Platform::CWindowLayer::getCurrentCursor().kind, arrow);
}
