/*
 * Sets dependency properties on a UI window and checks what reaches the native window beneath it,
 * using a headless window layer that records its calls. A test changes a property, then takes the
 * records and looks at the style words, show commands, position calls or owner. Taking the records
 * empties them, so each check sees just the calls since the previous one. The fixture attaches the
 * native handle and sets the shown flag by hand, because several properties act differently
 * without them.
 */
#include "IGUI/New/CPanel.h"
#include "IGUI/New/CUIWindow.h"
#include "IGUI/New/CWin32PlatformWindowHandle.h"
#include "GuiRegistrationEnvironment.h"
#include "PropertyTestSupport.h"
#include "Platform/Window/CWindowLayer.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Orvane::Engine;
using Orvane::Platform::CWindowLayer;
using Orvane::Platform::SWindowCallRecord;
using Orvane::Platform::WindowHandle;
namespace ShowCommands = Orvane::Platform::ShowCommands;
namespace Styles = Orvane::Platform::Styles;
namespace WindowLongs = Orvane::Platform::WindowLongs;

namespace
{
    // A UI window over a headless native window, shown unless asked otherwise.
    class UIWindowTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            Tests::ensureGuiRegistrations();
            ASSERT_TRUE(CWindowLayer::selectHeadless());
            m_window = make_dependency_object<CUIWindow>();
            m_window->m_windowHandle = CWin32PlatformWindowHandle::create("UI window");
            ASSERT_TRUE(m_window->m_windowHandle);
            m_window->m_windowFlags = CUIWindow::WindowShown;
            m_hwnd = m_window->getNativeWindow();
            // Creating the window may have left records of its own; they are dropped so that tests
            // start from an empty list.
            CWindowLayer::takeRecordedCalls(m_hwnd);
        }
        void TearDown() override
        {
            // The handles are collected before m_window is released, since the hidden taskbar
            // owner can be reached only through it. After a failed SetUp m_window may be null,
            // which the test below allows for.
            std::vector<WindowHandle> windows{m_hwnd};
            if (m_window && m_window->m_taskbarOwner.getOwnerWindow() != nullptr)
            {
                windows.push_back(m_window->m_taskbarOwner.getOwnerWindow()->getWindow());
            }
            m_window = nullptr;
            for (WindowHandle window : windows)
            {
                // Releasing the UI window may already have destroyed a native one, so each handle
                // is checked first.
                if (CWindowLayer::isWindow(window))
                {
                    CWindowLayer::destroyWindow(window);
                }
            }
            Orvane::Platform::SMessage message;
            // Destroying windows can leave messages in the queue. They are removed here so that
            // the next test does not receive them.
            while (CWindowLayer::peekMessage(message, 0, 0, 0, true))
            {
            }
        }

        std::uint32_t style() const { return static_cast<std::uint32_t>(CWindowLayer::getWindowLongPtr(m_hwnd, WindowLongs::Style)); }
        std::uint32_t exStyle() const
        {
            return static_cast<std::uint32_t>(CWindowLayer::getWindowLongPtr(m_hwnd, WindowLongs::ExStyle));
        }
        // Takes all records of the window and returns those of one kind; the others are lost. To
        // check two kinds for the same action, take the records once and filter them by hand.
        std::vector<SWindowCallRecord> calls(SWindowCallRecord::TKind kind)
        {
            std::vector<SWindowCallRecord> result;
            for (const SWindowCallRecord& call : CWindowLayer::takeRecordedCalls(m_hwnd))
            {
                if (call.kind == kind)
                {
                    result.push_back(call);
                }
            }
            return result;
        }

        CRefPtr<CUIWindow> m_window;
        WindowHandle m_hwnd = 0;
    };
}

TEST_F(UIWindowTest, WindowStyleRewritesOnlyTheWordsThatChange)
{
    const auto* property = CUIWindow::WindowStyleProperty.get();
    // ExToolWindow is a bit the property manages and ExLayered one it does not. The new style must
    // replace the first with ExClientEdge and leave the second alone.
    CWindowLayer::setWindowLongPtr(m_hwnd, WindowLongs::ExStyle, Styles::ExToolWindow | Styles::ExLayered);
    CWindowLayer::takeRecordedCalls(m_hwnd);
    m_window->setValue(property, TUIWindowStyle::ThreeDBorder, 0);
    EXPECT_EQ(exStyle(), Styles::ExClientEdge | Styles::ExLayered);
    EXPECT_EQ(style() & Styles::Caption, Styles::Caption);
    EXPECT_EQ(calls(SWindowCallRecord::TKind::SetWindowLong).size(), 1u) << "the style already had the caption";

    // Already exactly the caption: neither word is written.
    m_window->setValue(property, TUIWindowStyle::None, 1);
    CWindowLayer::setWindowLongPtr(m_hwnd, WindowLongs::ExStyle, 0);
    CWindowLayer::takeRecordedCalls(m_hwnd);
    m_window->setValue(property, TUIWindowStyle::SingleBorder, 0);
    EXPECT_TRUE(calls(SWindowCallRecord::TKind::SetWindowLong).empty());

    m_window->setValue(property, TUIWindowStyle::None, 0);
    EXPECT_EQ(style() & Styles::Caption, 0u);
    m_window->setValue(property, TUIWindowStyle::ToolWindow, 0);
    EXPECT_EQ(exStyle(), Styles::ExToolWindow);

    const std::uint32_t before = style();
    const std::uint32_t exBefore = exStyle();
    CWindowLayer::takeRecordedCalls(m_hwnd);
    // 4 matches no style, so the call must throw before it writes either word. Both words are
    // compared with their values from before, and the record list must hold no write.
    EXPECT_EQ(Tests::thrownMessage([&] { m_window->setValue(property, static_cast<TUIWindowStyle>(4), 0); }),
              "Unexpected TUIWindowStyle.\n");
    EXPECT_EQ(style(), before);
    EXPECT_EQ(exStyle(), exBefore);
    EXPECT_TRUE(calls(SWindowCallRecord::TKind::SetWindowLong).empty());
}

TEST_F(UIWindowTest, WindowStateWaitsUntilShownAndRestoresWithoutActivatingWhenAsked)
{
    const auto* property = CUIWindow::WindowStateProperty.get();
    // Clearing the flags stands for a window that has not been shown. The state is then kept in
    // m_pendingWindowState and no native call is made.
    m_window->m_windowFlags = 0;
    m_window->setValue(property, TUIWindowState::Minimized, 0);
    EXPECT_EQ(m_window->m_pendingWindowState, TUIWindowState::Minimized);
    EXPECT_TRUE(CWindowLayer::takeRecordedCalls(m_hwnd).empty()) << "nothing is called before the window is shown";

    m_window->m_windowFlags = CUIWindow::WindowShown;
    m_window->setValue(property, TUIWindowState::Maximized, 0);
    auto shows = calls(SWindowCallRecord::TKind::ShowWindow);
    ASSERT_EQ(shows.size(), 1u);
    EXPECT_EQ(shows[0].command, ShowCommands::Maximize);

    m_window->setValue(CUIWindow::ShowActivatedProperty.get(), false, 0);
    m_window->setValue(property, TUIWindowState::Normal, 0);
    shows = calls(SWindowCallRecord::TKind::ShowWindow);
    ASSERT_EQ(shows.size(), 1u);
    EXPECT_EQ(shows[0].command, ShowCommands::ShowNoActivate) << "neither ShowActivated nor IsActive";

    // Minimised from maximised: the placement asks for a restore.
    CWindowLayer::showWindow(m_hwnd, ShowCommands::Maximize);
    m_window->setValue(property, TUIWindowState::Minimized, 0);
    m_window->setValue(property, TUIWindowState::Normal, 0);
    shows = calls(SWindowCallRecord::TKind::ShowWindow);
    ASSERT_EQ(shows.size(), 3u);
    EXPECT_EQ(shows[1].command, ShowCommands::Minimize);
    // Restoring a window that was minimised from maximised brings it back maximised, which the
    // next check depends on.
    EXPECT_EQ(shows[2].command, ShowCommands::Restore);

    // Already maximised: no call.
    m_window->setValue(property, TUIWindowState::Minimized, 1);
    m_window->setValue(property, TUIWindowState::Maximized, 0);
    EXPECT_TRUE(calls(SWindowCallRecord::TKind::ShowWindow).empty());
}

TEST_F(UIWindowTest, TitleTopmostAndTaskbarReachTheNativeWindow)
{
    m_window->setValue(CUIWindow::TitleProperty.get(), CString("Hangar", true), 0);
    EXPECT_STREQ(CWindowLayer::getWindowText(m_hwnd), "Hangar");

    m_window->setValue(CUIWindow::TopmostProperty.get(), true, 0);
    auto positions = calls(SWindowCallRecord::TKind::SetWindowPos);
    ASSERT_EQ(positions.size(), 1u);
    EXPECT_EQ(positions[0].insertAfter, Orvane::Platform::InsertTopmost);
    EXPECT_EQ(positions[0].flags, 0x13u);
    m_window->setValue(CUIWindow::TopmostProperty.get(), false, 0);
    positions = calls(SWindowCallRecord::TKind::SetWindowPos);
    ASSERT_EQ(positions.size(), 1u);
    EXPECT_EQ(positions[0].insertAfter, Orvane::Platform::InsertNoTopmost);

    // The bit is set by hand so that its removal below can be seen.
    CWindowLayer::setWindowLongPtr(m_hwnd, WindowLongs::ExStyle, Styles::ExAppWindow);
    m_window->setValue(CUIWindow::ShowInTaskbarProperty.get(), false, 0);
    ASSERT_NE(m_window->m_taskbarOwner.getOwnerWindow(), nullptr);
    // Leaving the taskbar works by giving the window a hidden owner, which takes its title from
    // the window. The handle is kept to show that later steps hold on to this same owner.
    const WindowHandle hidden = m_window->m_taskbarOwner.getOwnerWindow()->getWindow();
    EXPECT_STREQ(CWindowLayer::getWindowText(hidden), "Hangar") << "titled after the window";
    EXPECT_EQ(CWindowLayer::getOwner(m_hwnd), hidden);
    EXPECT_EQ(exStyle() & Styles::ExAppWindow, 0u);

    // Clearing the owner while off the taskbar keeps the hidden owner; another owner element is forgotten.
    auto element = make_dependency_object<CUIWindow>();
    // The local element keeps this second window alive, so m_ownerElement can become null only
    // because setOwnerWindow cleared it.
    m_window->m_ownerElement = element.get();
    m_window->setOwnerWindow(0);
    EXPECT_EQ(CWindowLayer::getOwner(m_hwnd), hidden);
    EXPECT_EQ(m_window->m_ownerElement.get(), nullptr);

    m_window->setValue(CUIWindow::ShowInTaskbarProperty.get(), true, 0);
    // Back on the taskbar, the window has no owner left: the hidden one is detached, and the
    // request for owner 0 made earlier now shows.
    EXPECT_EQ(CWindowLayer::getOwner(m_hwnd), 0u);
    EXPECT_NE(exStyle() & Styles::ExAppWindow, 0u);
}

TEST_F(UIWindowTest, WithoutANativeWindowNothingHappens)
{
    // This window never gets a native handle, so the properties have nothing to act on and must
    // neither throw nor create a hidden owner.
    auto window = make_dependency_object<CUIWindow>();
    window->setValue(CUIWindow::TitleProperty.get(), CString("None"), 0);
    window->setValue(CUIWindow::TopmostProperty.get(), true, 0);
    window->setValue(CUIWindow::WindowStyleProperty.get(), TUIWindowStyle::ToolWindow, 0);
    window->setValue(CUIWindow::WindowStateProperty.get(), TUIWindowState::Maximized, 0);
    window->setValue(CUIWindow::ShowInTaskbarProperty.get(), false, 0);
    EXPECT_EQ(window->m_taskbarOwner.getOwnerWindow(), nullptr);
    // Unlike a window that has a handle but is not yet shown, this one does not keep the requested
    // state as pending.
    EXPECT_EQ(window->m_pendingWindowState, TUIWindowState::Normal);
    // The records belong to the fixture's own window, which must not be touched by changes to
    // another one.
    EXPECT_TRUE(CWindowLayer::takeRecordedCalls(m_hwnd).empty());
}
