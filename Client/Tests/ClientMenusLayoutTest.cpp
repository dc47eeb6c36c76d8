// The menus' pages laid out at 1280 x 720 and 1920 x 1080 with the shipped texts: every text inside its panel
// or button, over no other and clear of the scrollbars, and the tool tips inside the window.
#include "Client/Tests/ClientMenusSuite.h"
#include "IGUI/Controls/CUIToolTip.h"

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;
using Orvane::Testing::CStandInServer;
using Orvane::Testing::CTestCertificates;
using Orvane::Testing::freeLoopbackPort;

namespace ClientMenusTest
{
    // What the visor's curved band takes of the window's edges, where it takes most (the top corners, and the
    // bottom a third of the way out from the centre), as shares of the width and the height at 1280 x 720.
    constexpr float C_VISOR_SIDE_LOSS = 0.03f;
    constexpr float C_VISOR_EDGE_LOSS = 0.02f;

    // Where each shown text is drawn: its measured extent placed in its box as aligned, within what the panels
    // around it let show.
    struct SLaidText
    {
        std::string text;
        float x0, y0, x1, y1;
        // Within its panel or button; not cut at the side by a scrolling panel's view.
        bool inside;
        bool whole;
    };

    struct SRect
    {
        float x0, y0, x1, y1;
    };

    // What a page shows: its texts and its scrollbars.
    struct SLaidPage
    {
        std::vector<SLaidText> texts;
        std::vector<SRect> scrollbars;
    };

    SRect rectOf(const CUIObject& object)
    {
        const SVec2DF& size = object.Size.getValue();
        return {object.m_absolutePosition.x, object.m_absolutePosition.y, object.m_absolutePosition.x + size.x,
                object.m_absolutePosition.y + size.y};
    }

    void collectTexts(CUIObject& object, SRect clip, SRect box, SLaidPage& found)
    {
        if (!object.Visible.getValue())
        {
            return;
        }
        if (dynamic_cast<CUIPanel*>(&object) != nullptr || dynamic_cast<CUIButton*>(&object) != nullptr ||
            dynamic_cast<CUIToolTip*>(&object) != nullptr)
        {
            box = rectOf(object);
        }
        if (dynamic_cast<CUIScrollbar*>(&object) != nullptr)
        {
            found.scrollbars.push_back(rectOf(object));
        }
        if (auto* panel = dynamic_cast<CUIPanel*>(&object); panel != nullptr && panel->m_viewport != nullptr)
        {
            const SRect view = rectOf(*panel->m_viewport);
            clip = {std::max(clip.x0, view.x0), std::max(clip.y0, view.y0), std::min(clip.x1, view.x1),
                    std::min(clip.y1, view.y1)};
        }
        if (auto* block = dynamic_cast<CUITextBlock*>(&object); block != nullptr && !block->Text.getValue().isEmpty())
        {
            const SVec2DF& size = object.Size.getValue();
            const float x0 = object.m_absolutePosition.x;
            const float y0 = object.m_absolutePosition.y;
            const SVec2DF ink = block->measure();
            const TUITextAlignmentHorizontal h = block->HorizontalAlignment.getValue();
            const TUITextAlignmentVertical v = block->VerticalAlignment.getValue();
            const float left = h == TUITextAlignmentHorizontal::Left    ? x0
                               : h == TUITextAlignmentHorizontal::Right ? x0 + size.x - ink.x
                                                                        : x0 + (size.x - ink.x) * 0.5f;
            const float top = v == TUITextAlignmentVertical::Top      ? y0
                              : v == TUITextAlignmentVertical::Bottom ? y0 + size.y - ink.y
                                                                      : y0 + (size.y - ink.y) * 0.5f;
            SLaidText laid{block->Text.getValue().getBuffer(), left, top, left + ink.x, top + ink.y, true, true};
            // Scrolled out of sight: nothing to judge.
            if (laid.x1 > clip.x0 && laid.x0 < clip.x1 && laid.y1 > clip.y0 && laid.y0 < clip.y1)
            {
                constexpr float C_SLACK = 1.0f;
                laid.inside = laid.x0 >= box.x0 - C_SLACK && laid.x1 <= box.x1 + C_SLACK && laid.y0 >= box.y0 - C_SLACK &&
                              laid.y1 <= box.y1 + C_SLACK;
                // A list scrolls up and down, never sideways: a text cut at its view's side is lost.
                laid.whole = laid.x0 >= clip.x0 - C_SLACK && laid.x1 <= clip.x1 + C_SLACK;
                laid.x0 = std::max(laid.x0, clip.x0), laid.y0 = std::max(laid.y0, clip.y0);
                laid.x1 = std::min(laid.x1, clip.x1), laid.y1 = std::min(laid.y1, clip.y1);
                found.texts.push_back(laid);
            }
        }
        const CArray<CRefPtr<CUIObject>>& children = object.getChildren();
        for (std::uint64_t i = 0; i < children.getSize(); ++i)
        {
            collectTexts(*children[i], clip, box, found);
        }
    }

    bool overlaps(float ax0, float ay0, float ax1, float ay1, float bx0, float by0, float bx1, float by1)
    {
        constexpr float C_SLACK = 1.0f;
        return std::min(ax1, bx1) - std::max(ax0, bx0) > C_SLACK && std::min(ay1, by1) - std::max(ay0, by0) > C_SLACK;
    }

    // Every text shown at a window size, each inside its panel or button, whole, clear of the scrollbars and over
    // no other; the faults as lines, empty when there are none.
    std::string textLayoutFaults(CGUIManager& gui, float width, float height)
    {
        SLaidPage page;
        const SRect window{0.0f, 0.0f, width, height};
        collectTexts(*gui.getRootPanel(), window, window, page);
        for (std::uint64_t i = 0; i < gui.getWindows().getSize(); ++i)
        {
            collectTexts(*gui.getWindows()[i], window, window, page);
        }
        std::ostringstream faults;
        for (std::size_t i = 0; i < page.texts.size(); ++i)
        {
            const SLaidText& a = page.texts[i];
            if (!a.inside)
            {
                faults << "\"" << a.text << "\" leaves its box\n";
            }
            if (!a.whole)
            {
                faults << "\"" << a.text << "\" is cut at its list's side\n";
            }
            for (const SRect& bar : page.scrollbars)
            {
                if (overlaps(a.x0, a.y0, a.x1, a.y1, bar.x0, bar.y0, bar.x1, bar.y1))
                {
                    faults << "\"" << a.text << "\" under a scrollbar\n";
                }
            }
            for (std::size_t j = i + 1; j < page.texts.size(); ++j)
            {
                const SLaidText& b = page.texts[j];
                if (overlaps(a.x0, a.y0, a.x1, a.y1, b.x0, b.y0, b.x1, b.y1))
                {
                    faults << "\"" << a.text << "\" over \"" << b.text << "\"\n";
                }
            }
        }
        return faults.str();
    }

    // The controls shown with a tool tip, in tree order.
    void collectToolTipped(CUIObject& object, std::vector<CUIControl*>& found)
    {
        if (!object.Visible.getValue())
        {
            return;
        }
        if (auto* control = dynamic_cast<CUIControl*>(&object); control != nullptr && control->getToolTip() != nullptr)
        {
            found.push_back(control);
        }
        const CArray<CRefPtr<CUIObject>>& children = object.getChildren();
        for (std::uint64_t i = 0; i < children.getSize(); ++i)
        {
            collectToolTipped(*children[i], found);
        }
    }

    // Each tool tip as the pointer resting on its control's lower corners or its centre shows it: wholly inside
    // what the visor surely shows, its text inside it.
    std::string toolTipFaults(CClientUIManager& ui, float width, float height)
    {
        CGUIManager& gui = *ui.m_guiManager;
        std::vector<CUIControl*> controls;
        collectToolTipped(*gui.getRootPanel(), controls);
        std::ostringstream faults;
        for (CUIControl* control : controls)
        {
            const SRect area = rectOf(*control);
            for (const SVec2DF at : {SVec2DF(area.x0 + 1.0f, area.y1 - 1.0f), SVec2DF(area.x1 - 1.0f, area.y1 - 1.0f),
                                     SVec2DF((area.x0 + area.x1) * 0.5f, (area.y0 + area.y1) * 0.5f)})
            {
                ui.onMouseMove(static_cast<int>(at.x), static_cast<int>(at.y));
                control->m_toolTipPending = true;
                control->m_hoverTime = control->ToolTipDelay.getValue() + 1.0f;
                ui.update(0.0f);
                CUIToolTip* tip = gui.getToolTip();
                if (tip == nullptr)
                {
                    faults << "a tool tip does not show\n";
                    continue;
                }
                EXPECT_EQ(tip, control->getToolTip().get());
                layoutTree(tip);
                SLaidPage shown;
                const SRect window{0.0f, 0.0f, width, height};
                collectTexts(*tip, window, window, shown);
                const SRect r = rectOf(*tip);
                const float mx = C_VISOR_SIDE_LOSS * width;
                const float my = C_VISOR_EDGE_LOSS * height;
                for (const SLaidText& text : shown.texts)
                {
                    if (r.x0 < mx || r.y0 < my || r.x1 > width - mx || r.y1 > height - my)
                    {
                        faults << "the tool tip \"" << text.text << "\" leaves the window\n";
                    }
                    if (!text.inside)
                    {
                        faults << "\"" << text.text << "\" leaves its tool tip\n";
                    }
                }
                tip->Visible.setValue(false);
                gui.setToolTip(nullptr);
            }
            control->m_toolTipPending = false;
            control->m_hoverTime = 0.0f;
        }
        return faults.str();
    }

    TEST_F(ClientMenuPagesTest, EveryPagesTextsLieInsideTheirPanelsAndOverNoOtherAt720pAnd1080p)
    {
        // The shipped texts, in place of the suite's few.
        const CRefPtr<CStringTable> suiteStrings = m_application->m_stringTable;
        m_application->m_stringTable = CRefPtr<CStringTable>::adopt(new CStringTable());
        ASSERT_TRUE(m_application->m_stringTable->loadXML(CString("$Dev/Localization/en/Strings.xml")));
        addMission(0, 1, 1, true, 0.0f, {10, 5, 5}, false);
        addMission(1, 2, 0, true, 0.0f, {13, 5, 2}, false);
        addMission(2, 1, 2, false, 12.9f, {10, 5, 5}, true);
        const TMenuState pages[] = {TMenuState::Starmap, TMenuState::Ship, TMenuState::Stats, TMenuState::Missions};
        for (const SVec2DF window : {SVec2DF(1280.0f, 720.0f), SVec2DF(1920.0f, 1080.0f)})
        {
            sharedRenderer()->setViewport(SViewport(window.x, window.y));
            ui().resize(static_cast<std::int32_t>(window.x), static_cast<std::int32_t>(window.y));
            m_menus->updateLayout();
            for (const TMenuState state : pages)
            {
                m_menus->openPage(static_cast<std::int32_t>(state));
                // A large balance: the credit count is filled in by the update.
                m_client->m_player->m_gamePlayer.m_creds.setStoredValues(1234567u);
                m_menus->update(10.0f);
                settle();
                const std::string at =
                    " on page " + std::to_string(static_cast<int>(state)) + " at " + std::to_string(window.x);
                EXPECT_EQ(textLayoutFaults(gui(), window.x, window.y), "") << at;
                EXPECT_EQ(toolTipFaults(ui(), window.x, window.y), "") << at;
            }
        }
        m_application->m_stringTable = suiteStrings;
        sharedRenderer()->setViewport(SViewport(1920.0f, 1080.0f));
        ui().resize(1920, 1080);
    }
} // namespace ClientMenusTest
