/*
 * Drives scrollbars and scrolling panels through the GUI manager with simulated mouse input and
 * time steps, then checks positions and layout in exact pixels. Sizes reach the child controls
 * during update, so a test calls it before it reads geometry or clicks. The expected numbers
 * follow from the bar's size, its arrows, and the ratio of page to range, so a change to one of
 * these shifts several expectations at once.
 */
#include "IGUI/Controls/CUIButton.h"
#include "IGUI/Controls/CUIScrollbar.h"
#include "IKernel/Debugging/CException.h"

#include "GUIManagerTestSupport.h"

#include <gtest/gtest.h>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    using UIScrollingTest = GUIManagerFixture;
}

TEST_F(UIScrollingTest, ScrollPositionsStayInsideTheRange)
{
    auto bar = place<CUIScrollbar>(SVec2DF(0, 0), SVec2DF(24, 200), TControlFlowDirection::Vertical);
    int scrolls = 0;
    bar->setOnScroll([&scrolls](CUIScrollbar*) { ++scrolls; });
    struct SCase
    {
        SVec2DF range;
        float set;
        float stored;
    };
    // The page is 25 long here, so the highest position is the range's end less the page: 100 - 25
    // = 75, and 90 is cut to that. A range of 10 is shorter than the page, which leaves 0 as the
    // one valid position.
    for (const SCase& c : {SCase{SVec2DF(0, 100), 90, 75}, SCase{SVec2DF(0, 100), -5, 0}, SCase{SVec2DF(0, 100), 40, 40},
                           SCase{SVec2DF(0, 10), 5, 0}, SCase{SVec2DF(0, 10), -3, 0}})
    {
        bar->ScrollRange.setValue(c.range);
        bar->ScrollPos.setValue(c.set);
        EXPECT_EQ(bar->ScrollPos.getValue(), c.stored) << c.range.y << " " << c.set;
    }
    bar->ScrollRange.setValue(SVec2DF(0, 100));
    bar->ScrollPos.setValue(75);
    // Setting the range and position may have fired the callback, so the count restarts to show
    // that the page change alone reports a scroll. The limit becomes 100 - 50 = 50, below the
    // current 75.
    scrolls = 0;
    bar->ScrollSize.setValue(50);
    EXPECT_EQ(bar->ScrollPos.getValue(), 50.0f) << "a longer page pulls the position back";
    EXPECT_GE(scrolls, 1);
}

TEST_F(UIScrollingTest, AHeldArrowStepsOnThePressThenRepeats)
{
    auto bar = place<CUIScrollbar>(SVec2DF(0, 0), SVec2DF(24, 200), TControlFlowDirection::Vertical);
    m_manager->update(0.0f);
    EXPECT_EQ(bar->m_forwardButton->Size.getValue().x, 24.0f) << "arrows fill the bar's thickness";
    EXPECT_EQ(bar->m_forwardButton->Size.getValue().y, 12.0f) << "keeping their image's aspect";
    EXPECT_EQ(bar->m_forwardButton->Position.getValue().y, 188.0f);

    m_manager->onMouseMove(10, 195);
    ASSERT_TRUE(m_manager->onMouseButtonDown(0, 10, 195));
    const float step = 1.25f;
    EXPECT_EQ(bar->ScrollPos.getValue(), step);
    // Totals in steps after each eighth of a second. The press itself gives the 1, nothing is
    // added until half a second has been held, and the next eighth brings two more steps.
    const float expected[5] = {1, 1, 1, 2, 4};
    for (float steps : expected)
    {
        m_manager->update(0.125f);
        EXPECT_EQ(bar->ScrollPos.getValue(), steps * step);
    }
    m_manager->onMouseButtonUp(0, 10, 195);
    m_manager->update(0.125f);
    EXPECT_EQ(bar->ScrollPos.getValue(), 4 * step);
    EXPECT_FALSE(bar->m_repeating);

    // A zero repeat interval steps once a frame instead of looping for ever.
    bar->ScrollFreq.setValue(0.0f);
    // The position starts at 4 steps; the press makes 5 and the two updates 6 and 7, however long
    // each frame lasts.
    m_manager->onMouseButtonDown(0, 10, 195);
    m_manager->update(0.5f);
    m_manager->update(0.5f);
    EXPECT_EQ(bar->ScrollPos.getValue(), 7 * step);
}

TEST_F(UIScrollingTest, TrackClicksPageAndTheThumbDrags)
{
    auto bar = place<CUIScrollbar>(SVec2DF(100, 0), SVec2DF(24, 200), TControlFlowDirection::Vertical);
    bar->ScrollPos.setValue(25);
    m_manager->update(0.0f);
    // Track from 14 to 186 - 0 ... the thumb covers a quarter of it from a quarter down.
    const CUIScrollbar::SGeometry g = bar->computeGeometry();
    EXPECT_EQ(g.trackStart.y, 14.0f);
    EXPECT_EQ(g.trackEnd.y, 186.0f);
    EXPECT_EQ(g.thumbStart.y, 57.0f);
    EXPECT_EQ(g.thumbEnd.y, 100.0f);

    // y 30 lies on the track above the thumb, so the click goes back one page, from 25 to 0. The
    // thumb then covers 14 to 57, and the click at 150 below it pages forward to 25 again.
    m_manager->onMouseButtonDown(0, 110, 30);
    EXPECT_EQ(bar->ScrollPos.getValue(), 0.0f);
    m_manager->onMouseButtonUp(0, 110, 30);
    m_manager->onMouseButtonDown(0, 110, 150);
    EXPECT_EQ(bar->ScrollPos.getValue(), 25.0f);
    m_manager->onMouseButtonUp(0, 110, 150);

    // Grabbing the thumb 10 pixels in keeps that offset while dragging.
    ASSERT_TRUE(m_manager->onMouseButtonDown(0, 110, 67));
    EXPECT_EQ(m_manager->getCapturedScrollbar(), bar.get());
    EXPECT_TRUE(bar->m_dragging);
    EXPECT_EQ(bar->m_dragOffset, 10.0f);
    // 43 pixels are a quarter of the track and so a quarter of the range, which moves the position
    // from 25 to 50.
    m_manager->onMouseMove(110, 67 + 43);
    EXPECT_EQ(bar->ScrollPos.getValue(), 50.0f);
    m_manager->onMouseMove(124 + 50, 67);
    EXPECT_EQ(m_manager->getCapturedScrollbar(), bar.get()) << "50 pixels beside the bar keeps the drag";
    EXPECT_EQ(bar->ScrollPos.getValue(), 25.0f);
    // The bar's right edge is at x 124. The move that ends the drag is still applied: y 110 takes
    // the position from 25 back to 50 before the capture is dropped.
    m_manager->onMouseMove(124 + 51, 110);
    EXPECT_EQ(m_manager->getCapturedScrollbar(), nullptr) << "51 ends it";
    EXPECT_FALSE(bar->m_dragging);
    EXPECT_EQ(bar->ScrollPos.getValue(), 50.0f) << "the position reached stays";

    // Any release ends a drag, wherever it happens.
    m_manager->onMouseButtonDown(0, 110, 67 + 43);
    ASSERT_TRUE(bar->m_dragging);
    m_manager->onMouseButtonUp(0, 1500, 900);
    EXPECT_FALSE(bar->m_dragging);
    EXPECT_EQ(m_manager->getCapturedScrollbar(), nullptr);
}

TEST_F(UIScrollingTest, HorizontalArrowsAndMissingOrEmptyChevrons)
{
    auto bar = place<CUIScrollbar>(SVec2DF(0, 0), SVec2DF(300, 48), TControlFlowDirection::Horizontal);
    m_manager->update(0.0f);
    // The image is half as wide as it is high in this direction, so a thickness of 48 gives a
    // width of 24, and the forward arrow starts at 300 - 24 = 276.
    EXPECT_EQ(bar->m_backButton->Size.getValue().x, 24.0f);
    EXPECT_EQ(bar->m_backButton->Size.getValue().y, 48.0f);
    EXPECT_EQ(bar->m_forwardButton->Position.getValue().x, 276.0f);

    CTempFolder folder;
    // The alias now points to an empty folder. The horizontal bar was built before this, so it
    // already has its images; a bar built from here on finds none and its constructor throws.
    CFileUtils::setAlias("UI", folder.path().c_str());
    EXPECT_THROW(CUIScrollbar(m_manager.get(), TControlFlowDirection::Vertical), CException);

    for (const char* name : {"ChevronUp.svg", "ChevronDown.svg", "ChevronLeft.svg", "ChevronRight.svg"})
    {
        writeText(folder / name, "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>");
    }
    // The files exist but hold no shapes, so construction succeeds and there is no aspect to keep.
    // The arrow is then as long as the bar is thick, and the last one starts at 200 - 30 = 170.
    auto empty = place<CUIScrollbar>(SVec2DF(0, 0), SVec2DF(30, 200), TControlFlowDirection::Vertical);
    m_manager->update(0.0f);
    EXPECT_EQ(empty->m_backButton->Size.getValue().x, 30.0f) << "an arrow without an image is square";
    EXPECT_EQ(empty->m_backButton->Size.getValue().y, 30.0f);
    EXPECT_EQ(empty->m_forwardButton->Position.getValue().y, 170.0f);
}

TEST_F(UIScrollingTest, PanelsPlaceTheirScrollbarAndScrollTheContent)
{
    auto panel = place<CUIPanel>(SVec2DF(100, 100), SVec2DF(300, 200));
    panel->HasVerticalScrollbar.setValue(true);
    m_manager->update(0.0f);
    ASSERT_TRUE(panel->m_verticalScrollbar);
    // The frame takes 2 pixels on each side, so the bar starts at 300 - 2 - 24 = 274 and is 200 -
    // 4 = 196 high. The viewport runs from 2 to 272, which leaves 2 pixels free before the bar.
    EXPECT_EQ(panel->m_verticalScrollbar->Position.getValue().x, 274.0f);
    EXPECT_EQ(panel->m_verticalScrollbar->Position.getValue().y, 2.0f);
    EXPECT_EQ(panel->m_verticalScrollbar->Size.getValue().x, 24.0f);
    EXPECT_EQ(panel->m_verticalScrollbar->Size.getValue().y, 196.0f);
    EXPECT_EQ(panel->m_viewport->Position.getValue().x, 2.0f);
    EXPECT_EQ(panel->m_viewport->Size.getValue().x, 270.0f);
    EXPECT_EQ(panel->m_viewport->Size.getValue().y, 196.0f);

    auto item = CRefPtr<CUIObject>::adopt(new CUIObject(m_manager.get()));
    item->Position.setValue(SVec2DF(0, 500));
    item->Size.setValue(SVec2DF(100, 100));
    panel->addContent(item.get());
    for (int i = 0; i < 4; ++i)
    {
        m_manager->update(0.0f);
    }
    CUIScrollbar& bar = *panel->m_verticalScrollbar;
    // The range ends at the item's lower edge, 500 + 100, and the page is the viewport's height.
    EXPECT_EQ(bar.ScrollRange.getValue().y, 600.0f) << "the change reaches the panel one level per update";
    EXPECT_EQ(bar.ScrollSize.getValue(), 196.0f);
    bar.ScrollPos.setValue(100);
    EXPECT_EQ(panel->m_content->Position.getValue().y, -100.0f);

    // The wheel over the hovered panel scrolls it and still counts as not consumed.
    m_manager->onMouseMove(150, 150);
    EXPECT_FALSE(m_manager->onMouseWheel(-1.0f));
    // One notch moves a tenth of the page: 100 + 19.6.
    EXPECT_FLOAT_EQ(bar.ScrollPos.getValue(), 119.6f);
    m_manager->onMouseMove(1500, 900);
    m_manager->onMouseWheel(-1.0f);
    EXPECT_FLOAT_EQ(bar.ScrollPos.getValue(), 119.6f) << "not without hover";

    // Clicks reach the content at its scrolled place.
    panel->HasVerticalScrollbar.setValue(false);
    m_manager->update(0.0f);
    EXPECT_FALSE(panel->m_verticalScrollbar);
    EXPECT_EQ(panel->m_viewport->Size.getValue().x, 296.0f);

    panel->clearContent();
    EXPECT_TRUE(panel->m_content->m_children.isEmpty());
    // The test's own reference keeps the item alive after the panel lets go of it, which is what
    // allows this check.
    EXPECT_EQ(item->getParent(), nullptr);
}
