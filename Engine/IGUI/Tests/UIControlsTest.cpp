/*
 * Drives controls through the GUI manager as an application would and checks their state, layout
 * and drawn vertices. Tests place controls under the fixture's root, send mouse events in root
 * coordinates, and call update to advance time and refresh layout and brushes. Where drawing
 * matters, renderFrame follows, and the test reads back the vertex buffers or the recorded events.
 * Many results appear only after update, so the order of event, update and check is part of what
 * is tested.
 */
#include "IGUI/Controls/CUIButton.h"
#include "IGUI/Controls/CUIShapeElement.h"
#include "IGUI/Controls/CUITextBlock.h"
#include "IGUI/Controls/CUIToolTip.h"
#include "IGUI/Text/CUIFontManager.h"

#include "GUIManagerTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    using UIControlsTest = GUIManagerFixture;

    CRefPtr<CUIBrush> brushOf(float r, float g, float b, float a)
    {
        return CRefPtr<CUIBrush>::adopt(new CUIBrush(SVec4DF(r, g, b, a)));
    }

    // A tool tip whose content measures exactly the given size.
    CRefPtr<CUIToolTip> toolTipOfSize(CGUIManager* manager, SVec2DF size)
    {
        auto toolTip = CRefPtr<CUIToolTip>::adopt(new CUIToolTip(manager));
        auto content = CRefPtr<CUIObject>::adopt(new CUIObject(manager));
        content->Size.setValue(size);
        toolTip->setContent(content.get());
        return toolTip;
    }
}

TEST_F(UIControlsTest, ToolTipsShowAfterTheDelayInsideTheRoot)
{
    // The control reaches to (1920, 1080), the corner of the root, so a tool tip near the cursor
    // has no room to the right or below.
    auto control = place<CUIControl>(SVec2DF(1800, 1000), SVec2DF(120, 80));
    auto toolTip = toolTipOfSize(m_manager.get(), SVec2DF(100, 20));
    control->setToolTip(toolTip.get());
    EXPECT_EQ(toolTip->Size.getValue().x, 100.0f) << "a tool tip takes its content's size";

    m_manager->onMouseMove(1900, 1070);
    // 0.125 is exact in binary, so two steps add up to exactly 0.25 and test the limit itself.
    m_manager->update(0.125f);
    m_manager->update(0.125f);
    EXPECT_EQ(m_manager->getToolTip(), nullptr) << "0.25 s is not more than the delay";
    EXPECT_FALSE(toolTip->Visible.getValue());
    m_manager->update(0.001f);
    ASSERT_EQ(m_manager->getToolTip(), toolTip.get());
    EXPECT_TRUE(toolTip->Visible.getValue());
    // The tip wants to be 16 pixels right of and below the cursor, at (1916, 1086). At 100 by 20
    // it would leave the root, so it is moved back to 1920 - 100 and 1080 - 20.
    EXPECT_EQ(toolTip->Position.getValue().x, 1820.0f);
    EXPECT_EQ(toolTip->Position.getValue().y, 1060.0f);

    // Moving follows the cursor at once; resting keeps it in place.
    m_manager->onMouseMove(1810, 1010);
    // This step is far shorter than the delay: a tool tip already shown does not wait again.
    m_manager->update(0.01f);
    EXPECT_EQ(toolTip->Position.getValue().x, 1820.0f) << "still pushed back inside";
    // Here the height fits, so y is just the cursor plus the offset: 1010 + 16 = 1026. The x wish
    // of 1826 is still too far right.
    EXPECT_EQ(toolTip->Position.getValue().y, 1026.0f);

    // Leaving drops it; coming back starts the delay again.
    m_manager->onMouseMove(10, 10);
    // The mouse move alone drops it, with no update in between.
    EXPECT_EQ(m_manager->getToolTip(), nullptr);
    m_manager->onMouseMove(1810, 1010);
    // 0.2 s is below the delay, and 0.3 s in total is above it. Had the earlier hover time been
    // kept, the tip would show at once.
    m_manager->update(0.2f);
    EXPECT_EQ(m_manager->getToolTip(), nullptr);
    m_manager->update(0.1f);
    EXPECT_EQ(m_manager->getToolTip(), toolTip.get());

    // Another control's tool tip replaces it and hides it.
    auto other = place<CUIControl>(SVec2DF(0, 0), SVec2DF(50, 50));
    auto otherTip = toolTipOfSize(m_manager.get(), SVec2DF(10, 10));
    other->setToolTip(otherTip.get());
    m_manager->onMouseMove(20, 20);
    m_manager->update(0.3f);
    EXPECT_EQ(m_manager->getToolTip(), otherTip.get());
    // Away from the edges the offset applies unchanged: 20 + 16 = 36.
    EXPECT_EQ(otherTip->Position.getValue().x, 36.0f);

    // A control that goes invisible hides its tool tip; one destroyed drops it from the manager.
    other->Visible.setValue(false);
    // Hiding the control acts at once, without an update or a mouse move.
    EXPECT_FALSE(otherTip->Visible.getValue());
    // The root's reference and then the test's own are given up, which destroys the control.
    // otherTip still holds the tool tip, so the manager's pointer becomes null because of the
    // control, not because the tip has died.
    root()->removeContent(other.get());
    other = nullptr;
    EXPECT_EQ(m_manager->getToolTip(), nullptr);
}

TEST_F(UIControlsTest, CreatedToolTipsUseTheDefaultSizeAndTranslucentBlack)
{
    auto control = place<CUIControl>(SVec2DF(0, 0), SVec2DF(10, 10));
    // A size of 0 selects the default font height, checked below as 24.
    control->createToolTip("Tip", 0.0f);
    CRefPtr<CUIToolTip> toolTip = control->getToolTip();
    ASSERT_TRUE(toolTip);
    EXPECT_FALSE(toolTip->Visible.getValue());
    EXPECT_EQ(toolTip->BackgroundBrush.getValue()->getColor().w, 0.95f);
    auto* text = dynamic_cast<CUITextBlock*>(toolTip->m_content.get());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->Font.getValue()->m_height, 24);
    EXPECT_EQ(text->HorizontalAlignment.getValue(), TUITextAlignmentHorizontal::Left);
    EXPECT_GT(toolTip->Size.getValue().x, 0.0f);
    // One line of text is as high as the font's cell, so the tip has the font height.
    EXPECT_EQ(toolTip->Size.getValue().y, 24.0f);
}

TEST_F(UIControlsTest, BrushesAreInheritedFromTheNearestControlThatHasOne)
{
    auto outer = place<CUIControl>(SVec2DF(0, 0), SVec2DF(100, 100));
    // A plain object has no brushes, so the search must pass through it to reach the outer
    // control.
    auto plain = CRefPtr<CUIObject>::adopt(new CUIObject(m_manager.get()));
    outer->addChild(plain.get());
    auto inner = CRefPtr<CUIControl>::adopt(new CUIControl(m_manager.get()));
    plain->addChild(inner.get());

    // No control here has set a brush, so the fallbacks apply: a white foreground and a fully
    // transparent background.
    EXPECT_EQ(inner->getForegroundBrush()->getColor().x, 1.0f);
    EXPECT_EQ(inner->getForegroundBrush()->getColor().y, 1.0f);
    EXPECT_EQ(inner->getBackgroundBrush()->getColor().w, 0.0f);

    auto red = brushOf(1, 0, 0, 1);
    outer->ForegroundBrush.setValue(red);
    EXPECT_EQ(inner->getForegroundBrush().get(), red.get()) << "through an ancestor that is not a control";
    auto own = brushOf(0, 1, 0, 1);
    inner->ForegroundBrush.setValue(own);
    // The control's own brush wins over the ancestor's, which is still set.
    EXPECT_EQ(inner->getForegroundBrush().get(), own.get());
}

TEST_F(UIControlsTest, ButtonsClickOnReleaseOrOnPress)
{
    auto button = place<CUIButton>(SVec2DF(100, 100), SVec2DF(50, 20));
    int clicks = 0;
    button->setOnClick([&clicks](CUIButton*) { ++clicks; });
    struct SCase
    {
        bool raiseOnDown;
        SVec2DF down;
        SVec2DF up;
        // Clicks counted since the start of the case, so afterUp includes a click already raised
        // by the press.
        int afterDown;
        int afterUp;
    };
    const SVec2DF on(110, 110);
    const SVec2DF off(500, 500);
    // With RaiseOnDown the press clicks and the release adds nothing. Otherwise the release
    // decides: it must be over the button, but the press need not have been, as the last case
    // shows.
    for (const SCase& c : {SCase{false, on, on, 0, 1}, SCase{true, on, on, 1, 1}, SCase{false, on, off, 0, 0},
                           SCase{false, off, on, 0, 1}})
    {
        clicks = 0;
        button->RaiseOnDown.setValue(c.raiseOnDown);
        // The return value tells whether a control took the press. Comparing x is enough, since
        // the two points differ in it.
        EXPECT_EQ(m_manager->onMouseButtonDown(0, int(c.down.x), int(c.down.y)), c.down.x == on.x);
        EXPECT_EQ(clicks, c.afterDown);
        EXPECT_EQ(button->m_pressed, c.down.x == on.x);
        m_manager->onMouseButtonUp(0, int(c.up.x), int(c.up.y));
        EXPECT_EQ(clicks, c.afterUp) << c.raiseOnDown << " " << c.down.x << " " << c.up.x;
        // Reset by hand so that no case starts with a press left over from the one before.
        button->m_pressed = false;
    }

    button->Active.setValue(false);
    clicks = 0;
    // An inactive button takes neither event, so both calls report false and the handler does not
    // run.
    EXPECT_FALSE(m_manager->onMouseButtonDown(0, 110, 110));
    EXPECT_FALSE(m_manager->onMouseButtonUp(0, 110, 110));
    EXPECT_EQ(clicks, 0);
}

TEST_F(UIControlsTest, ButtonColoursFollowTheStateAndDrawUnderTheContent)
{
    auto button = place<CUIButton>(SVec2DF(100, 100), SVec2DF(50, 20));
    auto content = CRefPtr<CUIControl>::adopt(new CUIControl(m_manager.get()));
    button->setContent(content.get());
    m_manager->update(0.0f);
    // The content sits 2 pixels in from each side, so its width is 50 - 2 * 2 = 46. Layout runs in
    // update, hence the call before.
    EXPECT_EQ(content->Position.getValue().x, 2.0f);
    EXPECT_EQ(content->Size.getValue().x, 46.0f);
    EXPECT_EQ(button->BackgroundBrush.getValue().get(), button->NormalBackgroundBrush.getValue().get());

    m_manager->onMouseMove(110, 110);
    // The mouse event changes only the state; the brush for it is chosen in the next update.
    // Without this call the old brush would still be set.
    m_manager->update(0.0f);
    EXPECT_EQ(button->BackgroundBrush.getValue().get(), button->HoverBackgroundBrush.getValue().get());
    m_manager->onMouseButtonDown(0, 110, 110);
    m_manager->update(0.0f);
    EXPECT_EQ(button->BackgroundBrush.getValue().get(), button->ClickedBackgroundBrush.getValue().get());
    m_manager->onMouseMove(500, 500);
    EXPECT_FALSE(button->m_pressed) << "losing hover releases the press";

    // The content inherits the state's foreground.
    auto red = brushOf(1, 0, 0, 1);
    button->NormalForegroundBrush.setValue(red);
    m_manager->update(0.0f);
    // The content has no foreground of its own, so it finds the one the button took over from its
    // normal state.
    EXPECT_EQ(content->getForegroundBrush().get(), red.get());

    // Inactive: a quarter of the brightness, half the alpha.
    button->NormalBackgroundBrush.setValue(brushOf(0.8f, 0.4f, 0.2f, 1.0f));
    button->Active.setValue(false);
    m_manager->update(0.0f);
    const SVec4DF dim = button->BackgroundBrush.getValue()->getColor();
    // 0.8 / 4 = 0.2 and 0.4 / 4 = 0.1, while alpha 1 becomes 0.5. The dimmed colour is in a new
    // brush, so the configured one keeps its values.
    EXPECT_FLOAT_EQ(dim.x, 0.2f);
    EXPECT_FLOAT_EQ(dim.y, 0.1f);
    EXPECT_FLOAT_EQ(dim.w, 0.5f);
    EXPECT_EQ(button->NormalBackgroundBrush.getValue()->getColor().x, 0.8f) << "the state brush is not changed";

    // Without a normal brush the last background stays.
    button->Active.setValue(true);
    button->NormalBackgroundBrush.setValue(nullptr);
    CUIBrush* before = button->BackgroundBrush.getValue().get();
    m_manager->update(0.0f);
    EXPECT_EQ(button->BackgroundBrush.getValue().get(), before);

    // Background, then the four border lines, then the content.
    takeEvents();
    // The events recorded so far were taken just before, so the count below covers this frame
    // alone.
    button->NormalBackgroundBrush.setValue(brushOf(0, 0, 1, 1));
    m_manager->update(0.0f);
    renderFrame();
    const auto events = takeEvents();
    std::vector<std::string> lines;
    for (const auto& e : events)
    {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        if (e.rfind("lines", 0) == 0)
        {
            lines.push_back(e);
        }
    }
    EXPECT_EQ(lines.size(), 4u);
    const auto& upload = m_renderer->m_uploadedVertices;
    // Four lines of two vertices each make eight, and vertices 6 and 7 are the last line. It runs
    // along the bottom pixel row, 100 + 20 - 1 = 119, from x = 100 to 150.
    ASSERT_GE(upload.size(), 8u);
    EXPECT_EQ(upload[6].m_position[0], 100.0f);
    EXPECT_EQ(upload[6].m_position[1], 119.0f);
    EXPECT_EQ(upload[7].m_position[0], 150.0f);
}

TEST_F(UIControlsTest, TextBlocksAlignLinesAndDrawAShadowFirst)
{
    CRefPtr<CUIFont> font = m_manager->getFontManager()->getDefaultFont(20, false, false, 0.0f);
    auto text = place<CUITextBlock>(SVec2DF(0, 0), SVec2DF(300, 100));
    text->Font.setValue(font);
    text->Text.setValue("Ab[br]Bc[br]C");
    // An outline above 0 is what adds the shadow pass.
    text->Outline.setValue(0.05f);
    m_manager->update(0.0f);
    ASSERT_EQ(text->m_lines.getSize(), 3u);
    const float w = text->m_lines[0][0].m_width;
    const SVec3DD& first = font->getGlyph('A').m_shape->m_vertices[0];

    renderFrame();
    // The shadow comes first, one pixel right and down, in the outline colour; then the text.
    const float x0 = 150.0f - w * 0.5f;
    // Three lines of 20 take 60 of the 100 pixels, which leaves 20 above them. The pen is at the
    // bottom of the cell, so it starts at 20 + 20 = 40, and the shadow is one pixel lower at 41.
    EXPECT_EQ(vertex(0).x, x0 + 1.0f + static_cast<float>(first.x));
    EXPECT_EQ(vertex(0).y, 41.0f + static_cast<float>(first.y));
    EXPECT_EQ(vertex(0).r, 0);
    // 0 stands for not found: the shadow occupies vertex 0, so the white text must begin later.
    std::uint32_t textStart = 0;
    for (std::uint32_t i = 1; i < m_context->m_verts->getElementCount(); ++i)
    {
        if (vertex(i).r == 255)
        {
            textStart = i;
            break;
        }
    }
    ASSERT_GT(textStart, 0u);
    EXPECT_EQ(vertex(textStart).x, x0 + static_cast<float>(first.x));
    EXPECT_EQ(vertex(textStart).y, 40.0f + static_cast<float>(first.y)) << "first pen y of 3 lines centred in 100";

    // Sizes alone do not re-wrap; a new text does.
    text->Size.setValue(SVec2DF(w + 5.0f, 100));
    text->layout();
    EXPECT_EQ(text->m_lines.getSize(), 3u);
    text->Text.setValue("Ab Bc");
    EXPECT_EQ(text->m_lines.getSize(), 3u) << "formatting waits for the next layout";
    text->layout();
    EXPECT_EQ(text->m_lines.getSize(), 2u);

    text->fit(true, true);
    // Two lines of 20 pixels; the width becomes that of the wider line.
    EXPECT_EQ(text->Size.getValue().y, 40.0f);
    EXPECT_EQ(text->Size.getValue().x, std::max(text->m_lines[0][0].m_width, text->m_lines[1][0].m_width));

    auto fontless = place<CUITextBlock>(SVec2DF(0, 0), SVec2DF(300, 100));
    fontless->Text.setValue("x");
    // Without a font there is nothing to measure with, so the width is 0.
    EXPECT_EQ(fontless->measure().x, 0.0f);
}

TEST_F(UIControlsTest, RightAlignedLinesEndAtTheRightEdge)
{
    CRefPtr<CUIFont> font = m_manager->getFontManager()->getDefaultFont(20, false, false, 0.0f);
    auto text = place<CUITextBlock>(SVec2DF(0, 0), SVec2DF(300, 100));
    text->Font.setValue(font);
    text->Text.setValue("l");
    text->HorizontalAlignment.setValue(TUITextAlignmentHorizontal::Right);
    text->VerticalAlignment.setValue(TUITextAlignmentVertical::Top);
    m_manager->update(0.0f);
    renderFrame();
    const float w = text->m_lines[0][0].m_width;
    const SVec3DD& v = font->getGlyph('l').m_shape->m_vertices[0];
    // No outline is set, so there is no shadow and vertex 0 already belongs to the text.
    EXPECT_EQ(vertex(0).x, 300.0f - w + static_cast<float>(v.x));
    // Aligned to the top, the first pen is one cell height down, at 20.
    EXPECT_EQ(vertex(0).y, 20.0f + static_cast<float>(v.y));
}

TEST_F(UIControlsTest, ShapeElementsStretchTheirImageToThePaddedArea)
{
    auto shape = place<CUIShapeElement>(SVec2DF(0, 0), SVec2DF(28, 28));
    shape->setSvg("$UI/Square.svg", 0.999f);
    // The measured size is that of the image, 24, and leaves out the 2 pixels of padding on each
    // side.
    EXPECT_EQ(shape->measure().x, 24.0f);
    auto twin = place<CUIShapeElement>(SVec2DF(0, 0), SVec2DF(1, 1));
    twin->setSvg("$UI/Square.svg", 0.999f);
    EXPECT_EQ(twin->m_shapes[0].get(), shape->m_shapes[0].get()) << "shared through the cache";
    // Hidden so that its vertices do not mix with those of the element under test.
    twin->Visible.setValue(false);

    for (float size : {28.0f, 52.0f})
    {
        shape->Size.setValue(SVec2DF(size, size));
        m_manager->update(0.0f);
        renderFrame();
        // At size 28 the padded area is 24 wide and the scale is 1. At 52 it is 48, the scale is
        // 2, and the right edge lies at 2 + 48 = 50.
        const float scale = (size - 4.0f) / 24.0f;
        float minX = 1e9f;
        float maxX = -1e9f;
        for (std::uint32_t i = 0; i < m_context->m_verts->getElementCount() && i < 16; ++i)
        {
            if (vertex(i).r == 255)
            {
                minX = std::min(minX, vertex(i).x);
                maxX = std::max(maxX, vertex(i).x);
            }
        }
        EXPECT_EQ(minX, 2.0f) << size;
        EXPECT_EQ(maxX, 2.0f + 24.0f * scale) << size;
    }

    auto empty = place<CUIShapeElement>(SVec2DF(0, 0), SVec2DF(10, 10));
    // An element without an image measures as zero.
    EXPECT_EQ(empty->measure().x, 0.0f);
}
