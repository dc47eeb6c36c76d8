/*
 * Drives a GUI manager through its public input calls and checks which widgets react. Tests place
 * widgets on the root panel, call update so that layout and absolute positions are current, then
 * send mouse or key events and look at return values, click counters and hover flags. update also
 * takes closed windows out of the tree and the window lists, so its place between the steps
 * matters. The last test renders a frame and checks the recorded scissor and draw events in order.
 */
#include "IGUI/Controls/CGUIWindow.h"
#include "IGUI/Controls/CUIButton.h"
#include "IGUI/Controls/CUIToolTip.h"

#include "GUIManagerTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    using GUIManagerTest = GUIManagerFixture;

    // A window with one button inside it, shown on the root panel.
    struct SWindowWithButton
    {
        // These references keep a window and its button usable after the manager has removed the
        // closed window.
        CRefPtr<CGUIWindow> window;
        CRefPtr<CUIButton> button;
        int clicks = 0;
    };
}

TEST_F(GUIManagerTest, TheRootCoversTheScreenAndMovesTheTree)
{
    EXPECT_EQ(root()->Size.getValue().x, 1920.0f);
    EXPECT_EQ(root()->Size.getValue().y, 1080.0f);
    EXPECT_EQ(root()->Padding.getValue().x, 0.0f);
    auto widget = place<CUIObject>(SVec2DF(10, 20), SVec2DF(5, 5));
    m_manager->setRootPosition(100, 50);
    m_manager->update(0.0f);
    // The root offset is added to the widget's own position: 100 + 10 = 110 and 50 + 20 = 70.
    EXPECT_EQ(widget->m_absolutePosition.x, 110.0f);
    EXPECT_EQ(widget->m_absolutePosition.y, 70.0f);
    EXPECT_FALSE(m_manager->onKeyDown(65));
    EXPECT_FALSE(m_manager->onChar(65));
    EXPECT_FALSE(m_manager->onKeyUp(65));
}

TEST_F(GUIManagerTest, OnlyTheTopmostModalWindowTakesInput)
{
    auto makeWindow = [&](SVec2DF position) {
        SWindowWithButton w;
        w.window = place<CGUIWindow>(position, SVec2DF(200, 200));
        w.button = CRefPtr<CUIButton>::adopt(new CUIButton(m_manager.get()));
        w.button->Position.setValue(SVec2DF(10, 10));
        w.button->Size.setValue(SVec2DF(50, 50));
        w.window->addContentChild(w.button.get());
        return w;
    };
    SWindowWithButton first = makeWindow(SVec2DF(0, 0));
    SWindowWithButton second = makeWindow(SVec2DF(500, 0));
    auto outside = place<CUIButton>(SVec2DF(1000, 1000), SVec2DF(50, 50));
    int firstClicks = 0;
    int secondClicks = 0;
    int outsideClicks = 0;
    first.button->setOnClick([&](CUIButton*) { ++firstClicks; });
    second.button->setOnClick([&](CUIButton*) { ++secondClicks; });
    outside->setOnClick([&](CUIButton*) { ++outsideClicks; });
    // A click needs both the press and the release over the same button, sent in this order.
    auto click = [&](int x, int y) {
        m_manager->onMouseButtonDown(0, x, y);
        m_manager->onMouseButtonUp(0, x, y);
    };
    m_manager->update(0.0f);
    EXPECT_TRUE(m_manager->isInputAllowed(outside.get()));

    first.window->showModal();
    // Shown last, so the second window is the topmost modal one and shuts out the first as well as
    // the plain button.
    second.window->showModal();
    m_manager->update(0.0f);
    click(20, 20);
    click(520, 20);
    click(1010, 1010);
    EXPECT_EQ(firstClicks, 0);
    EXPECT_EQ(secondClicks, 1);
    EXPECT_EQ(outsideClicks, 0);
    m_manager->onMouseMove(1010, 1010);
    EXPECT_FALSE(outside->m_hover);
    m_manager->onMouseMove(20, 20);
    EXPECT_FALSE(first.button->m_hover);

    second.window->close();
    // Closing twice before an update must count as one close; the first window has to stay in both
    // lists below.
    second.window->close();
    click(20, 20);
    EXPECT_EQ(firstClicks, 0) << "a closed window blocks until the next update";
    EXPECT_EQ(second.window->getParent(), root()->m_content.get());
    m_manager->update(0.0f);
    EXPECT_EQ(second.window->getParent(), nullptr);
    EXPECT_EQ(m_manager->getModalWindows().getSize(), 1u);
    EXPECT_EQ(m_manager->getWindows().getSize(), 1u);
    click(20, 20);
    EXPECT_EQ(firstClicks, 1);
    // The first window is still modal, so the button outside it remains blocked even though the
    // second window is gone.
    click(1010, 1010);
    EXPECT_EQ(outsideClicks, 0);
    second.window->addContentChild(second.button.get());
    EXPECT_TRUE(second.window->m_children.isEmpty()) << "a closed window takes no content";
}

TEST_F(GUIManagerTest, WindowsComeToTheFrontAndSwallowClicks)
{
    auto lower = place<CGUIWindow>(SVec2DF(0, 0), SVec2DF(200, 200));
    auto upper = place<CGUIWindow>(SVec2DF(100, 100), SVec2DF(200, 200));
    m_manager->update(0.0f);
    // A reference to the live child list, so the reordering made by the click is visible through
    // it. The last child is the front one.
    const auto& order = root()->m_content->m_children;
    // The point (50, 50) lies only in the lower window, as the upper one starts at 100.
    EXPECT_TRUE(m_manager->onMouseButtonDown(0, 50, 50));
    EXPECT_EQ(order[order.getSize() - 1].get(), lower.get());
    EXPECT_TRUE(m_manager->onMouseButtonUp(0, 150, 150));
    EXPECT_TRUE(m_manager->onMouseWheel(1.0f)) << "windows swallow the wheel";
    EXPECT_FALSE(m_manager->onMouseButtonDown(0, 1500, 900));

    // Content is sized to its children within the padded area; measure adds the padding.
    auto child = CRefPtr<CUIObject>::adopt(new CUIObject(m_manager.get()));
    child->Position.setValue(SVec2DF(10, 10));
    child->Size.setValue(SVec2DF(500, 50));
    upper->addContentChild(child.get());
    upper->Size.setValue(SVec2DF(300, 300));
    m_manager->update(0.0f);
    // The child reaches 10 + 500 = 510 across, cut to the 300 wide window less 4 of padding. Its
    // height, 10 + 50 = 60, fits and is kept. measure does not cut: 510 + 4 = 514.
    EXPECT_EQ(upper->m_content->Size.getValue().x, 296.0f);
    EXPECT_EQ(upper->m_content->Size.getValue().y, 60.0f);
    EXPECT_EQ(upper->measure().x, 514.0f);
}

TEST_F(GUIManagerTest, AModalWindowDimsTheScreenUnderTheToolTip)
{
    auto window = place<CGUIWindow>(SVec2DF(100, 100), SVec2DF(200, 200));
    window->BackgroundBrush.setValue(CRefPtr<CUIBrush>::adopt(new CUIBrush(SVec4DF(0, 0, 1, 1))));
    auto control = CRefPtr<CUIControl>::adopt(new CUIControl(m_manager.get()));
    control->Size.setValue(SVec2DF(50, 50));
    window->addContentChild(control.get());
    auto toolTip = CRefPtr<CUIToolTip>::adopt(new CUIToolTip(m_manager.get()));
    auto content = CRefPtr<CUIObject>::adopt(new CUIObject(m_manager.get()));
    content->Size.setValue(SVec2DF(30, 10));
    toolTip->setContent(content.get());
    toolTip->BackgroundBrush.setValue(CRefPtr<CUIBrush>::adopt(new CUIBrush(SVec4DF(0, 1, 0, 1))));
    control->setToolTip(toolTip.get());
    window->showModal();
    // Layout has to run before the mouse moves, so that the pointer at (110, 110) can find the
    // control.
    m_manager->update(0.0f);
    m_manager->onMouseMove(110, 110);
    // Lets half a second pass with the pointer at rest, after which the tool tip is up.
    m_manager->update(0.5f);
    ASSERT_EQ(m_manager->getToolTip(), toolTip.get());

    // Throws away what was recorded so far, leaving only this frame's events to search.
    takeEvents();
    renderFrame();
    const auto events = takeEvents();
    // The dimming is drawn under a root-wide scissor, then the window's clip comes back.
    const auto windowClip = std::find(events.begin(), events.end(), "scissor 99,99,300,300");
    ASSERT_NE(windowClip, events.end());
    const auto dim = std::find(windowClip, events.end(), "scissor 0,0,1920,1080");
    ASSERT_LT(dim + 2, events.end());
    // Six vertices are two triangles, one rectangle for the dimming.
    EXPECT_EQ(*(dim + 1), "triangles 6");
    EXPECT_EQ(*(dim + 2), "scissor 99,99,300,300");
    // The tool tip's green fill is the last batch.
    EXPECT_EQ(vertex(0).g, 255);
    EXPECT_EQ(vertex(0).r, 0);
    // The fill starts 16 pixels to the right of the pointer at x 110.
    EXPECT_EQ(vertex(0).x, 126.0f);
}
