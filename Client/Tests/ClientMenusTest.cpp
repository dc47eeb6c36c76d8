// The client's menus on the suite's Direct3D 11 stand-in at 1920 x 1080: the widget builder's style and dialog, the
// menu manager's layout, states, main menu and exit dialog clicked through the UI manager's mouse entries, the
// tab menu's credit count and stats page, the hooks and the 3D view lent to a page, and the dimmed frame read back
// from the HUD buffer.
#include "Client/Tests/ClientMenusSuite.h"

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;
using Orvane::Testing::CStandInServer;
using Orvane::Testing::CTestCertificates;
using Orvane::Testing::freeLoopbackPort;

namespace ClientMenusTest
{
    // The caption height follows from the button's height: 40 at scale 1 gives 0.85 * 40 = 34
    // pixels. The brushes are read back from the finished button, so the three colours pin the
    // shared style and not a helper that makes it.
    TEST_F(ClientMenusTest, TheBuilderStylesButtonsAndSizesFontsByTheScale)
    {
        CClientMenuBuilder& builder = *m_menus->m_builder;
        const std::uint32_t exit = CNameTag("UI_Menu_Main_Exit").getID();
        const std::uint32_t tip = CNameTag("UI_Menu_Main_Exit_ToolTip").getID();
        CRefPtr<CUIButton> bare = builder.createButton(192.0f, 40.0f, CClientMenuBuilder::C_NO_TEXT, 0);
        EXPECT_EQ(bare->m_content, nullptr) << "no text, no text block";
        EXPECT_EQ(bare->m_toolTip, nullptr) << "tool-tip id 0 is none";
        CRefPtr<CUIButton> full = builder.createButton(192.0f, 40.0f, exit, tip);
        // A button's content is a general widget pointer. The cast finds out whether it is a text
        // block, and the assertion on the next line ends the test before a null caption could be
        // dereferenced.
        auto* caption = dynamic_cast<CUITextBlock*>(full->m_content.get());
        ASSERT_NE(caption, nullptr);
        EXPECT_STREQ(caption->Text.getValue().getBuffer(), "Exit");
        EXPECT_EQ(caption->Font.getValue()->m_height, 34) << "0.85 of the height";
        EXPECT_NE(full->m_toolTip, nullptr);
        EXPECT_EQ(full->Size.getValue().x, 192.0f);
        expectColor(colorOf(full->NormalBackgroundBrush.getValue()), SVec4DF(0.0f, 0.01f, 0.05f, 1.0f), "normal back");
        expectColor(colorOf(full->HoverForegroundBrush.getValue()), SVec4DF(0.3f, 0.75f, 1.5f, 1.0f), "hover front");
        expectColor(colorOf(full->ClickedForegroundBrush.getValue()), SVec4DF(0.2f, 2.0f, 0.7f, 1.0f), "clicked front");

        // A font size of 0 asks the builder for three quarters of the label's height; another size
        // is taken as given. Both are multiplied by the scale and cut to whole pixels: 40 * 0.75 =
        // 30, 38 * 0.6667 = 25.3 gives 25, and 40 * 0.75 * 0.5 = 15.
        const struct
        {
            float scale, height, font;
            int pixels;
        } labels[] = {{1.0f, 40.0f, 0.0f, 30}, {0.6667f, 40.0f, 38.0f, 25}, {0.5f, 40.0f, 0.0f, 15}};
        for (const auto& c : labels)
        {
            // The builder was fetched before the loop, yet each label must follow the scale set
            // here. It therefore has to read the manager's scale at each creation; a copy taken
            // once would give the first case's sizes in the later ones.
            m_menus->m_uiScale = c.scale;
            CRefPtr<CUITextBlock> label = builder.createLabel(100.0f, c.height, exit, TUITextAlignmentHorizontal::Right, c.font);
            EXPECT_EQ(label->Font.getValue()->m_height, c.pixels) << c.scale << " " << c.font;
            // The exact comparison of floats holds because the expected value is the same single
            // product of height and scale. A builder that rounded the box to whole pixels would
            // fail on 40 * 0.6667.
            EXPECT_EQ(label->Size.getValue().y, c.height * c.scale);
            EXPECT_EQ(label->VerticalAlignment.getValue(), TUITextAlignmentVertical::Center);
            EXPECT_EQ(label->Outline.getValue(), 0.05f);
        }
    }

    // A label or caption longer than its box is set smaller, down to half its size, where the face measures it inside
    // the box; a short one, a block of several lines and a text whose argument is still to come keep theirs.
    TEST_F(ClientMenusTest, TextsLongerThanTheirBoxesAreSetSmallerDownToHalfTheirSize)
    {
        CClientMenuBuilder& builder = *m_menus->m_builder;
        const std::uint32_t tip = CNameTag("UI_Menu_Main_Exit_ToolTip").getID();
        // This is the width of the text at its unshrunk size, 0.75 * 32 = 24 pixels, in a box wide
        // enough to leave it alone. The widths below are fractions of it, so the cases do not
        // depend on the face in use.
        const float full = builder.createLabel(400.0f, 32.0f, tip, TUITextAlignmentHorizontal::Left, 0.0f)
                               ->Font.getValue()
                               ->measureText(CString("Leave the game"));
        // The 1-unit box below must be too narrow even for the text at half size. Above 8 units at
        // full size the text still takes about 4 at half size, so that case is sure to end at the
        // lower limit of 12 pixels.
        ASSERT_GT(full, 8.0f);
        // A pixel count of 0 marks the case without a fixed answer: at 0.8 of the full width the
        // size lands somewhere from 12 up to below 24, depending on how the face measures. The
        // other two pin the ends, 24 untouched and 12 as the floor.
        const struct
        {
            float width;
            int pixels;
        } widths[] = {{400.0f, 24}, {full * 0.8f, 0}, {1.0f, 12}};
        for (const auto& c : widths)
        {
            CRefPtr<CUITextBlock> label = builder.createLabel(c.width, 32.0f, tip, TUITextAlignmentHorizontal::Left, 0.0f);
            CUIFont& font = *label->Font.getValue();
            if (c.pixels != 0)
            {
                EXPECT_EQ(font.m_height, c.pixels) << c.width;
            }
            else
            {
                EXPECT_LT(font.m_height, 24) << c.width;
                EXPECT_GE(font.m_height, 12) << c.width;
                EXPECT_LE(font.measureText(label->Text.getValue()), c.width);
            }
        }
        // The caption would start at 34 pixels, where the text is roughly 34 / 24 = 1.4 times the
        // measured width, while the box has half of that width. It has to shrink, and the check
        // asks just for a smaller size.
        CRefPtr<CUIButton> button = builder.createButton(full * 0.5f, 40.0f, tip, 0);
        EXPECT_LT(dynamic_cast<CUITextBlock&>(*button->m_content).Font.getValue()->m_height, 34) << "0.85 of 40 shrunk";
        // The width of 1 would force the smallest size on a single line. The box is 300 high for a
        // font of 24, so there is room for several lines, and the builder must leave the size
        // alone.
        EXPECT_EQ(builder.createTextLabel(1.0f, 300.0f, CString("Leave the game"), TUITextAlignmentHorizontal::Left,
                                          TUITextAlignmentVertical::Top, 24.0f)
                      ->Font.getValue()
                      ->m_height,
                  24)
            << "a block of several lines wraps";
        // The text still holds its placeholder, so its width says nothing about the final one.
        // Shrinking it now would fix the size by the wrong string; setFittedText does the
        // measuring when the real text arrives.
        EXPECT_EQ(builder.createTextLabel(1.0f, 32.0f, CString("Credits $(Arg1)"), TUITextAlignmentHorizontal::Left,
                                          TUITextAlignmentVertical::Center, 0.0f)
                      ->Font.getValue()
                      ->m_height,
                  24)
            << "measured once its argument is in";
        // The box is half as wide as the final text at 24 pixels, so the first fitted text needs
        // the full reduction. The same label then takes a short text, which shows that the size
        // can go both ways.
        CRefPtr<CUITextBlock> filled = builder.createTextLabel(full * 0.5f, 32.0f, CString("Credits $(Arg1)"),
                                                               TUITextAlignmentHorizontal::Left,
                                                               TUITextAlignmentVertical::Center, 0.0f);
        builder.setFittedText(*filled, CString("Leave the game"));
        EXPECT_STREQ(filled->Text.getValue().getBuffer(), "Leave the game");
        EXPECT_EQ(filled->Font.getValue()->m_height, 12) << "half of 24: the most it shrinks";
        // Fitting has to begin from the label's original size, not from the 12 pixels the previous
        // text left behind. Otherwise a label that once held a long text would stay small for
        // good.
        builder.setFittedText(*filled, CString("L"));
        EXPECT_EQ(filled->Font.getValue()->m_height, 24);
    }

    TEST_F(ClientMenusTest, MovingOntoAButtonBleepsOnceAtAQuarterAndMovingOffIsSilent)
    {
        CRefPtr<CUIButton> button = m_menus->m_builder->createButton(200.0f, 50.0f, CClientMenuBuilder::C_NO_TEXT,
                                                                     CClientMenuBuilder::C_NO_TEXT);
        button->Position.setValue(SVec2DF(100.0f, 100.0f));
        gui().getRootPanel()->addContent(button.get());
        settle();
        // The pointer is first put outside the button, which covers x 100 to 300 and y 100 to 150.
        // The next move is then a real entry, wherever the pointer was before the test.
        ui().onMouseMove(10, 10);
        // The count is compared with this baseline and not with zero, so bleeps counted before the
        // first entry cannot disturb the result.
        const int before = bleeps(0.25f);
        ui().onMouseMove(150, 120);
        ui().onMouseMove(160, 125);
        EXPECT_TRUE(button->m_hover);
        EXPECT_EQ(bleeps(0.25f), before + 1) << "one bleep for entering, none for moving inside";
        ui().onMouseMove(10, 10);
        EXPECT_FALSE(button->m_hover);
        EXPECT_EQ(bleeps(0.25f), before + 1) << "leaving is silent";
        // The button was added straight to the GUI's root panel, so the test takes it out again.
        // The tab test relies on that panel being empty once a menu has closed.
        gui().getRootPanel()->removeContent(button.get());
    }

    // The dialog's height is the sum of its parts and not the 400 asked for: border 15, title 48
    // with a gap of 16, the description, another gap of 16, buttons of 48 and border 15. That is
    // 158 plus the height of the description.
    TEST_F(ClientMenusTest, ADialogFitsItsTextAndPlacesItsButtonsEitherSideOfItsCentreLine)
    {
        CRefPtr<CUIButton> yes;
        CRefPtr<CUIButton> cancel;
        // The two buttons come back through the last two arguments. The test holds its own
        // references to them, beside those of the dialog's content panel.
        CRefPtr<CGUIWindow> dialog = m_menus->m_builder->createDialog(
            600.0f, 400.0f, CNameTag("UI_Menu_Exit_Title").getID(), CNameTag("UI_Menu_Exit_Descr").getID(),
            CNameTag("UI_Menu_Exit_Yes").getID(), CNameTag("UI_Menu_Exit_Cancel").getID(), &yes, &cancel);
        ASSERT_NE(yes, nullptr);
        ASSERT_NE(cancel, nullptr);
        // The children stand in the order title, description, confirming button, cancelling
        // button. The exit test finds its two buttons by the positions 2 and 3 in this same order.
        const CArray<CRefPtr<CUIObject>>& parts = dialog->m_content->getChildren();
        ASSERT_EQ(parts.getSize(), 4u);
        EXPECT_EQ(parts[0]->Size.getValue().y, 48.0f) << "the title";
        auto* description = dynamic_cast<CUITextBlock*>(parts[1].get());
        ASSERT_NE(description, nullptr);
        const float line = description->getLineHeight();
        EXPECT_GT(line, 0.0f);
        EXPECT_EQ(description->Size.getValue().y, line) << "one line of text";
        EXPECT_EQ(description->Position.getValue().y, 64.0f);
        EXPECT_EQ(yes->Position.getValue().y, 64.0f + line + 16.0f);
        for (const CUIButton* button : {yes.get(), cancel.get()})
        {
            EXPECT_EQ(button->Size.getValue().x, 192.0f);
            EXPECT_EQ(button->Size.getValue().y, 48.0f);
        }
        EXPECT_EQ(dialog->Size.getValue().x, 600.0f);
        EXPECT_EQ(dialog->Size.getValue().y, 15.0f + 64.0f + line + 16.0f + 48.0f + 15.0f) << "fitted to the content";
        const float centre = dialog->Position.getValue().x + dialog->Size.getValue().x * 0.5f;
        EXPECT_EQ(centre, 960.0f) << "centred in the root";
        // Each button is 192 wide, so its near edge lies 96 from its centre. With the dialog
        // centred at 960, the edges must be at 944 and 976, which puts the button centres at 848
        // and 1072 and leaves a gap of 32.
        EXPECT_EQ(centreOf(*yes).x + 96.0f, centre - 16.0f);
        EXPECT_EQ(centreOf(*cancel).x - 96.0f, centre + 16.0f);
        dialog->close();
        gui().update(0.0f);
    }

    TEST_F(ClientMenusTest, TheReferenceFrameFitsTheWindowAndIsCentred)
    {
        // The scale is the smaller of width / 1920 and height / 1080, and the offset is half of
        // what the scaled frame leaves free. For 1280 x 1024 that is 0.6667, a frame 720 high and
        // (1024 - 720) / 2 = 152 above it. The width of 1921 shows that the offset keeps its half
        // pixel, since the tolerance of 0.05 admits neither 0 nor 1.
        const struct
        {
            float width, height, scale, x, y;
        } cases[] = {{2560, 1080, 1.0f, 320, 0}, {1280, 1024, 0.6667f, 0, 152}, {1920, 1080, 1.0f, 0, 0},
                     {1921, 1080, 1.0f, 0.5f, 0}};
        for (const auto& c : cases)
        {
            sharedRenderer()->setViewport(SViewport(c.width, c.height));
            m_menus->updateLayout();
            EXPECT_NEAR(m_menus->m_uiScale, c.scale, 1e-4f) << c.width << " x " << c.height;
            EXPECT_NEAR(m_menus->m_uiOffset.x, c.x, 0.05f) << c.width << " x " << c.height;
            EXPECT_NEAR(m_menus->m_uiOffset.y, c.y, 0.05f) << c.width << " x " << c.height;
        }
        // The renderer is shared, so its viewport goes back to the suite's size, on which fixed
        // positions in other tests depend. The loop uses EXPECT, which does not leave the
        // function, so this line runs even after a failed case.
        sharedRenderer()->setViewport(SViewport(1920.0f, 1080.0f));
    }

    TEST_F(ClientMenusTest, TabsOpenCloseAndToggleAsTheGameMenuEventAndTheTabButtonsSay)
    {
        CClientMenuManager& menus = *m_menus;
        // Menu states count from 1 and 0 means closed, while the tab buttons count from 0. State 2
        // therefore belongs to tab(1), and a click on tab(2) opens state 3.
        menus.openPage(2);
        ASSERT_NE(menus.m_menuRoot, nullptr);
        ASSERT_NE(menus.m_tabBar, nullptr);
        EXPECT_TRUE(m_client->isMenuOpen());
        // The button is looked up at each call because changing tabs rebuilds the menu root. A
        // pointer kept from an earlier page could refer to a button that is already gone.
        const auto tab = [&](std::uint32_t i) { return dynamic_cast<CUIButton*>(menus.m_tabBar->m_content->getChildren()[i].get()); };
        ASSERT_EQ(menus.m_tabBar->m_content->getChildren().getSize(), 4u);
        expectColor(colorOf(tab(1)->NormalForegroundBrush.getValue()), SVec4DF(0.5f, 5.0f, 1.75f, 1.0f), "open tab");
        expectColor(colorOf(tab(0)->NormalForegroundBrush.getValue()), SVec4DF(0.2f, 0.5f, 1.0f, 1.0f), "other tab");
        EXPECT_EQ(countOf(testLog(), "Menu state: 2\n"), 1u);

        // Clicking the open tab only remembers it.
        CUIPanel* root = menus.m_menuRoot.get();
        const SVec2DF shipTab = centreOf(*tab(1));
        click(shipTab.x, shipTab.y);
        EXPECT_EQ(menus.m_menuRoot.get(), root) << "no rebuild";
        EXPECT_EQ(countOf(testLog(), "Menu state:"), 1u);
        // Another tab rebuilds.
        const SVec2DF statsTab = centreOf(*tab(2));
        click(statsTab.x, statsTab.y);
        EXPECT_EQ(menus.m_menuState, 3);
        EXPECT_EQ(menus.m_lastTab, 3);
        EXPECT_NE(menus.m_menuRoot.get(), root);
        EXPECT_EQ(countOf(testLog(), "Menu state: 3\n"), 1u);

        // "GameMenu" closes; after a close from elsewhere it reopens the last page.
        menus.toggleGameMenu();
        EXPECT_EQ(menus.m_menuState, 0);
        EXPECT_EQ(menus.m_menuRoot, nullptr);
        EXPECT_EQ(gui().getRootPanel()->m_content->getChildren().getSize(), 0u);
        menus.openPage(2);
        // This close does not come from the toggle. The page has to be remembered all the same, or
        // the toggle below would reopen page 3, the last one the tab buttons chose.
        menus.closeGameMenu();
        EXPECT_EQ(menus.m_lastTab, 2);
        menus.toggleGameMenu();
        EXPECT_EQ(menus.m_menuState, 2);

        // Not while the main menu is up.
        menus.showMainMenu(true);
        menus.toggleGameMenu();
        EXPECT_EQ(menus.m_menuState, 2);
        menus.showMainMenu(false);
        menus.closeGameMenu();
        menus.closeGameMenu();
        // The three lines come from the first toggle, the close after page 2 and the first of the
        // two closes just above. The toggle under the main menu adds none, because it leaves the
        // state at 2.
        EXPECT_EQ(countOf(testLog(), "Menu state: 0\n"), 3u) << "closing a closed menu logs nothing";
        EXPECT_FALSE(m_client->isMenuOpen());
    }

    TEST_F(ClientMenusTest, TheMainMenuButtonsActWhenClickedAndReturnAndOptionsNever)
    {
        CClientMenuManager& menus = *m_menus;
        menus.showMainMenu(true);
        menus.showMainMenu(true);
        EXPECT_EQ(gui().getWindows().getSize(), 1u) << "one window for two shows";
        CRefPtr<CGUIWindow> window = menus.m_mainMenuWindow;
        // The corner lies 155 left of and 205 above the middle of a 1920 x 1080 screen, so a
        // centred window is 310 x 410. A change to the button sizes or gaps that alters the
        // window's size moves these numbers.
        EXPECT_EQ(window->Position.getValue().x, 805.0f);
        EXPECT_EQ(window->Position.getValue().y, 335.0f);
        ASSERT_EQ(window->m_content->getChildren().getSize(), 6u);
        EXPECT_EQ(mainMenuButton(5).Position.getValue().y, 325.0f);

        // Each case gives the clicked button, whether the main menu stays, the help screen then
        // shown and the number of modal windows. The main menu counts as one of those, so the exit
        // dialog makes two. Button 5 has to come last: its dialog stays open over the main menu,
        // and the checks after the loop start from that state.
        const struct
        {
            std::uint32_t button;
            bool shownAfter;
            std::int32_t helpScreen;
            std::uint64_t windows;
        } cases[] = {{1, true, 0, 1}, {4, true, 0, 1}, {0, false, 0, 0}, {2, false, 1, 0}, {3, false, 2, 0}, {5, true, 0, 2}};
        for (const auto& c : cases)
        {
            // Each round sets up the whole state again, since the case before it may have closed
            // the main menu or the tab menu or set a help screen. Page 3 is open underneath so
            // that its closing by a help button can be seen.
            m_pipe->m_helpScreen = 0;
            menus.openPage(3);
            menus.showMainMenu(true);
            const SVec2DF at = centreOf(mainMenuButton(c.button));
            click(at.x, at.y);
            EXPECT_EQ(menus.m_mainMenuShown, c.shownAfter) << c.button;
            EXPECT_EQ(m_pipe->m_helpScreen, c.helpScreen) << c.button;
            EXPECT_EQ(menus.m_menuState, c.helpScreen != 0 ? 0 : 3) << c.button << ": help closes the tab menu";
            EXPECT_EQ(gui().getModalWindows().getSize(), c.windows) << c.button;
        }
        // The window is still there because the last case left it open. These are the two buttons
        // whose clicks changed nothing in the loop, and this shows the reason: they are inactive.
        EXPECT_FALSE(mainMenuButton(1).Active.getValue());
        EXPECT_FALSE(mainMenuButton(4).Active.getValue());
        // Escape closes the dialog over the main menu, then the main menu.
        EXPECT_TRUE(menus.closeTopWindow());
        gui().update(0.0f);
        EXPECT_TRUE(menus.m_mainMenuShown);
        EXPECT_TRUE(menus.closeTopWindow());
        EXPECT_FALSE(menus.m_mainMenuShown);
        gui().update(0.0f);
        // The return value tells the caller whether there was a window to close. With both gone it
        // must be false, and hiding the already hidden main menu afterwards must do no harm.
        EXPECT_FALSE(menus.closeTopWindow());
        menus.showMainMenu(false);
        EXPECT_EQ(gui().getWindows().getSize(), 0u);
    }

    TEST_F(ClientMenusTest, ExitYesQuitsTheApplicationAndCancelClosesTheDialog)
    {
        // Cancelling runs first because confirming leaves the application in its quitting state,
        // in which the cancelled case could no longer show that nothing changed. The same order is
        // checked in the log at the end.
        for (const bool confirm : {false, true})
        {
            m_menus->showMainMenu(true);
            m_menus->showExitConfirmation();
            // The main menu is itself modal and was opened first, so it sits at index 0 and the
            // dialog at index 1. Without the main menu this index would be out of range.
            CRefPtr<CGUIWindow> dialog = gui().getModalWindows()[1];
            const CArray<CRefPtr<CUIObject>>& parts = dialog->m_content->getChildren();
            const SVec2DF at = centreOf(*parts[confirm ? 2 : 3]);
            click(at.x, at.y);
            // The test's own reference keeps the dialog alive, so it can still be asked for its
            // state after the click has closed it.
            EXPECT_TRUE(dialog->isClosed());
            EXPECT_TRUE(m_menus->m_mainMenuShown) << "the main menu stays under the dialog";
            EXPECT_EQ(m_application->m_quit, confirm);
            EXPECT_EQ(m_application->m_state, confirm ? CApplication::StateQuitting : CApplication::StateSetup);
            m_menus->showMainMenu(false);
            gui().update(0.0f);
        }
        const std::string text = testLog();
        EXPECT_EQ(countOf(text, "User selected EXIT: Cancel\n"), 1u);
        EXPECT_EQ(countOf(text, "User selected EXIT: YES\n"), 1u);
        EXPECT_LT(text.find("EXIT: Cancel"), text.find("EXIT: YES"));
        // The confirmed exit leaves this flag set, so the test clears it before handing the
        // application back.
        m_application->m_quit = false;
    }

    // The count heads for 100.5 and not for 100. Half the way from 0 is 50.25, and half of the
    // remaining 50.25 added to that gives 75.375. The extra half lets the truncated number reach
    // 100, which a count creeping up to 100 from below would show as 99.
    TEST_F(ClientMenusTest, TheCreditCountClosesHalfItsDistanceEachSecondAndGlowsWhileMoving)
    {
        m_client->m_player->m_gamePlayer.m_creds.setStoredValues(100u);
        m_menus->update(1.0f);
        EXPECT_NEAR(m_menus->m_displayedCredits, 50.25f, 1e-4f);
        m_menus->update(1.0f);
        EXPECT_NEAR(m_menus->m_displayedCredits, 75.375f, 1e-4f);

        m_menus->openPage(3);
        ASSERT_NE(m_menus->m_creditsText, nullptr);
        CUIPanel* box = nullptr;
        // The brushes that glow belong to the panel around the text, not to the text itself. The
        // loop climbs from the text's parent and stops at the first ancestor that is a panel, or
        // at the top with null.
        for (CUIObject* up = m_menus->m_creditsText->getParent(); box == nullptr && up != nullptr; up = up->getParent())
        {
            box = dynamic_cast<CUIPanel*>(up);
        }
        ASSERT_NE(box, nullptr);
        int frames = 0;
        // With the halving spread evenly over 60 frames, a frame closes about 1.15 % of the
        // distance: 0.29 credits at the start and under 0.1 once some 8.7 are left, after roughly
        // 90 frames. The bound of 1000 keeps the test finite if the count does not settle.
        for (; frames < 1000; ++frames)
        {
            m_menus->update(1.0f / 60.0f);
            // The test works out the movement from the manager's two fields after the update, with
            // a threshold of 0.1 credits a frame. The glow must go out in the very frame in which
            // the step falls to that threshold, although the count is still creeping on.
            const bool moving = std::fabs(m_menus->m_previousCredits - m_menus->m_displayedCredits) > 0.1f;
            const float glow = moving ? 4.0f : 1.0f;
            // The glow multiplies the three colour parts of the usual text colour by 4, giving
            // 0.8, 2 and 4, and leaves the alpha at 1.
            expectColor(colorOf(box->ForegroundBrush.getValue()), SVec4DF(0.2f * glow, 0.5f * glow, glow, 1.0f),
                        "frame " + std::to_string(frames));
            if (!moving)
            {
                break;
            }
        }
        EXPECT_GT(frames, 10) << "the glow lasts while the count moves";
        expectColor(colorOf(box->BackgroundBrush.getValue()), SVec4DF(0.0f, 0.009f, 0.045f, 0.9f), "settled back");
        // These 2000 frames are about 33 seconds, or 33 halvings, which brings the count
        // practically to 100.5. It has to pass 100 for the text to read 100.
        for (int i = 0; i < 2000; ++i)
        {
            m_menus->update(1.0f / 60.0f);
        }
        EXPECT_GT(m_menus->m_displayedCredits, 100.0f);
        EXPECT_STREQ(m_menus->m_creditsText->Text.getValue().getBuffer(), "Credits 100") << "truncated";
    }

    TEST_F(ClientMenusTest, TheStatsPageListsTeamsZeroAndOneInTheirColoursAndScrollsALongTeam)
    {
        CClientLeaderboard& board = *m_pipe->getLeaderboard();
        board.setPlayer(0, CString("Ace"), 0, 3, 0);
        board.setPlayer(1, CString("Me"), 0, 1, 0);
        board.setPlayer(2, CString("Cid"), 1, 0, 0);
        board.setPlayer(3, CString("Far"), 2, 0, 0);
        board.setLocalPlayerIndex(1);
        board.refresh();
        // The recent mark selects the full team colour. Of the listed players just this one gets
        // it, so the other rows show the dimmed colours for comparison.
        board.m_players.at(0).m_recent = true;
        // A sorted entry whose player is gone has no row.
        SPlayerListSort gone;
        // No player is ever set with the index 42, so the lookup for this entry has to fail. The
        // page must skip it; the count of one row for team 1 shows that no empty row takes its
        // place.
        gone.m_index = 42;
        board.m_sortedLists[1].add(gone);
        // The path runs from the page's frame to one column for each team and then to that
        // column's rows. The reference points into the live page, so it is fetched again after
        // every reopening.
        const auto rows = [&](std::uint32_t team) -> const CArray<CRefPtr<CUIObject>>&
        {
            CUIPanel* frame = dynamic_cast<CUIPanel*>(statsFrame());
            auto* column = dynamic_cast<CUIPanel*>(frame->m_content->getChildren()[team].get());
            return column->m_content->getChildren();
        };
        const auto foreground = [&](std::uint32_t team, std::uint32_t row)
        { return colorOf(dynamic_cast<CUIPanel*>(rows(team)[row].get())->ForegroundBrush.getValue()); };

        // Team 255 stands for having no team, where both columns use the neutral colour. With team
        // 1 the colours come from the relation of each column's team to the player's own.
        for (const std::uint8_t ownTeam : {std::uint8_t{255}, std::uint8_t{1}})
        {
            m_client->m_player->m_playerTeamID = ownTeam;
            // The page is closed and opened again so that its rows are built with the new team.
            m_menus->closeGameMenu();
            m_menus->openPage(3);
            ASSERT_EQ(rows(0).getSize(), 2u);
            ASSERT_EQ(rows(1).getSize(), 1u) << "team 2 is not listed, nor a player that is gone";
            EXPECT_STREQ(dynamic_cast<CUITextBlock*>(dynamic_cast<CUIPanel*>(rows(0)[0].get())->m_content->getChildren()[0].get())
                             ->Text.getValue()
                             .getBuffer(),
                         "Ace");
            // Rows are 26 apart, so the second one starts at 26. The same step makes the 41 rows
            // further down 1066 high.
            EXPECT_EQ(rows(0)[1]->Position.getValue().y, 26.0f);
            const SColorF neutral = m_pipe->m_neutralColor;
            const SColorF team0 = ownTeam == 255 ? neutral : SHUDTeamColors::color(ownTeam, 0, true, neutral);
            const SColorF team1 = ownTeam == 255 ? neutral : SHUDTeamColors::color(ownTeam, 1, true, neutral);
            expectColor(foreground(0, 0), SVec4DF(team0.r, team0.g, team0.b, team0.a), "recent row");
            // A row without the recent mark gets a quarter of its colour in all four parts, alpha
            // included. The local row follows the same rule with yellow in place of the team
            // colour: (1, 1, 0, 1) becomes (0.25, 0.25, 0, 0.25).
            expectColor(foreground(1, 0), SVec4DF(team1.r * 0.25f, team1.g * 0.25f, team1.b * 0.25f, team1.a * 0.25f),
                        "team 1 row");
            expectColor(foreground(0, 1), SVec4DF(0.25f, 0.25f, 0.0f, 0.25f), "the local row");
            expectColor(colorOf(dynamic_cast<CUIPanel*>(rows(0)[1].get())->BackgroundBrush.getValue()),
                        SVec4DF(0.09f, 0.09f, 0.0f, 0.9f), "the local row's background");
        }
        // This guards the second pass of the loop. If the colour for team 0 seen from team 1 were
        // the same as the neutral one in red and blue, the pass with a team would prove no more
        // than the pass without.
        EXPECT_FALSE(SHUDTeamColors::color(1, 0, true, m_pipe->m_neutralColor).r == m_pipe->m_neutralColor.r &&
                     SHUDTeamColors::color(1, 0, true, m_pipe->m_neutralColor).b == m_pipe->m_neutralColor.b);

        // The new indices 100 to 139 keep clear of the four players already set and of the missing
        // 42. Together with the one player team 1 had, they make the 41 rows expected below.
        for (std::uint32_t i = 0; i < 40; ++i)
        {
            board.setPlayer(100 + i, CString("Wing"), 1, 0, 0);
        }
        board.refresh();
        m_menus->closeGameMenu();
        m_menus->openPage(3);
        settle();
        ASSERT_EQ(rows(1).getSize(), 41u);
        CUIPanel* frame = dynamic_cast<CUIPanel*>(statsFrame());
        auto* column = dynamic_cast<CUIPanel*>(frame->m_content->getChildren()[1].get());
        ASSERT_NE(column->m_verticalScrollbar, nullptr);
        CUIScrollbar& bar = *column->m_verticalScrollbar;
        EXPECT_GT(bar.ScrollRange.getValue().y - bar.ScrollRange.getValue().x, bar.ScrollSize.getValue())
            << "40 rows of 26 overflow the column";
        const SVec2DF inside = centreOf(*column);
        // The pointer is moved over the column before the wheel is turned, so that the wheel event
        // has this column under it. The negative step has to raise the scroll position.
        ui().onMouseMove(static_cast<int>(inside.x), static_cast<int>(inside.y));
        ui().onMouseWheel(-1.0f);
        EXPECT_GT(bar.ScrollPos.getValue(), bar.ScrollRange.getValue().x) << "the wheel scrolls it";
    }

    TEST_F(ClientMenusTest, PagesGetTheMouseAndTheViewOnlyWhileTheirTabIsOpen)
    {
        // The pages lend their view through this pipeline, whose visibility source and particle
        // octree are read back below. The application has to hold it before the first page opens.
        CRefPtr<CStandardRenderingPipe> pipeline;
        m_scene->getPipeManager()->createStandardRenderingPipe(pipeline, CNameTag("MenusRendering"), CString("MenusNone.xml"));
        ASSERT_NE(pipeline, nullptr);
        m_application->m_renderPipe = pipeline;
        m_application->m_camera = CRefPtr<CCamera>(m_camera);
        // Each page gets a camera and an octree of its own. The checks compare addresses, so
        // sharing either between the two pages would hide a view borrowed from the wrong one.
        const auto page = [&](const char* name)
        {
            auto made = CRefPtr<CTestMenuPage>::adopt(new CTestMenuPage());
            made->m_camera = m_scene->getResourceManager()->createPerspectiveCamera(CNameTag(name));
            made->m_octree = m_scene->getResourceManager()->createOctree(CNameTag(name), 8,
                                                                         SBox3DF(SVec3DF(-4096, -4096, -4096), SVec3DF(4096, 4096, 4096)), 0.001);
            return made;
        };
        CRefPtr<CTestMenuPage> map = page("MenusMap");
        CRefPtr<CTestMenuPage> ship = page("MenusShip");
        m_menus->m_mapMenu = map;
        m_menus->m_shipMenu = ship;

        // States 3 and 4 have no page object here that takes the mouse, so the map lends them its
        // view and no page is offered the events. State 4 follows the ship page on purpose: the
        // view must go back to the map and not stay with the last page.
        const struct
        {
            std::int32_t state;
            CTestMenuPage* view;
            CTestMenuPage* mouse;
        } cases[] = {{3, map.get(), nullptr}, {1, map.get(), map.get()}, {2, ship.get(), ship.get()}, {4, map.get(), nullptr}};
        for (const auto& c : cases)
        {
            m_menus->openPage(c.state);
            EXPECT_EQ(m_scene->getCamera(), c.view->m_camera.get()) << c.state;
            EXPECT_EQ(m_application->m_overrideCamera.get(), c.view->m_camera.get()) << c.state;
            EXPECT_EQ(pipeline->getVisibility()->getSource(), c.view->m_octree.get()) << c.state << ": only the page's scene";
            EXPECT_EQ(pipeline->getParticles()->getOctree(), c.view->m_octree.get()) << c.state;
            // The lists are emptied after the page has opened, so the two entries expected below
            // are the button press and the wheel turn of this round alone.
            map->m_offered.clear();
            ship->m_offered.clear();
            // A point with no widget: the GUI leaves it to the menus.
            EXPECT_EQ(ui().onMouseButtonDown(0, 900, 600), c.mouse != nullptr) << c.state;
            EXPECT_EQ(ui().onMouseWheel(1.0f), c.mouse != nullptr) << c.state;
            EXPECT_EQ(map->m_offered.size() + ship->m_offered.size(), c.mouse != nullptr ? 2u : 0u) << c.state;
        }
        // The map lent its view to three of the four states but was built once, for its own tab.
        // Borrowing the view must not build the page's widgets.
        EXPECT_EQ(map->m_builds, 1);
        EXPECT_EQ(ship->m_builds, 1);
        // Updates go to both pages while state 4 is open, whereas the mouse goes to a page just
        // under its own tab.
        m_menus->update(0.5f);
        EXPECT_EQ(map->m_updated, 0.5f);
        EXPECT_EQ(ship->m_updated, 0.5f);

        m_menus->closeGameMenu();
        EXPECT_EQ(m_scene->getCamera(), m_camera) << "the game's view comes back";
        EXPECT_EQ(m_application->m_overrideCamera, nullptr);
        EXPECT_EQ(pipeline->getVisibility()->getSource(), nullptr);
        EXPECT_EQ(pipeline->getParticles()->getOctree(), nullptr);
        EXPECT_FALSE(ui().onMouseButtonDown(0, 900, 600));
        // The pages, the pipeline and the camera were put into the fixture's objects, so they are
        // taken out again and do not live on there after the test.
        m_menus->m_mapMenu = nullptr;
        m_menus->m_shipMenu = nullptr;
        m_application->m_renderPipe = nullptr;
        m_application->m_camera = nullptr;
    }

    TEST_F(ClientMenusTest, TheMainMenuDimsTheFrameAndShowsItsBackgroundAtTheCentre)
    {
        // The field is written directly and not through setState, so the client counts as being in
        // the menu without running a change of state.
        m_client->m_stateManager->m_state = TClientState::Menu;
        m_menus->showMainMenu(true);
        settle();
        const std::vector<std::uint8_t> hud = drawHUDBuffer();
        const std::array<int, 4> dim = pixel(hud, 100, 100);
        EXPECT_EQ(dim[0], 0);
        EXPECT_EQ(dim[1], 0);
        EXPECT_EQ(dim[2], 0);
        // Black at three quarters opacity gives 0.75 * 255 = 191.25, and the tolerance of 1 takes
        // either rounding.
        EXPECT_NEAR(dim[3], 191, 1) << "the modal dimming";
        // The centre falls between the third and fourth buttons: the window's own background over the dimming.
        const std::array<int, 4> centre = pixel(hud, 960, 540);
        EXPECT_EQ(centre[0], 0);
        // Just the order of the colour parts is checked, no red and more blue than green, because
        // the exact values depend on how the background blends with the dimming. The alpha can
        // only stay or grow, hence the lower limit of 191.
        EXPECT_GT(centre[2], centre[1]);
        EXPECT_GT(centre[2], 0);
        EXPECT_GE(centre[3], 191);
        m_menus->showMainMenu(false);
    }

    TEST_F(ClientMenuPagesTest, MissionRowsShowTheirPlaceDistanceAndOddsOrTimeInTheColourOfTheOdds)
    {
        addMission(0, 1, 1, true, 0.0f, {10, 5, 5}, false);
        addMission(1, 2, 0, true, 0.0f, {13, 5, 2}, false);
        addMission(2, 1, 2, false, 12.9f, {10, 5, 5}, true);
        // The second argument is the index of the mission's place in the indicator table, and 40
        // lies beyond the end of that table. The page must test the index before reading the
        // entry.
        addMission(3, 40, 1, true, 0.0f, {1, 1, 1}, false);
        m_menus->openPage(static_cast<std::int32_t>(TMenuState::Missions));
        std::vector<CUIButton*> list = rows();
        ASSERT_EQ(list.size(), 3u) << "the mission outside the indicator table is left out";
        const SVec4DF text(0.2f, 0.5f, 1.0f, 1.0f);
        const SColorF& ally = m_pipe->m_allyColor;
        // The rows come grouped by category and not in the order of the missions' ids, so mission
        // 2 stands before mission 1. The odds are cut and not rounded: 10 of 20 comes out just
        // below one half and reads 49 %, 13 of 20 reads 64 %, and 12.9 seconds read 12s.
        const struct
        {
            std::vector<std::string> texts;
            SVec4DF color;
        } expected[] = {
            // Attack: held by others. Location 1 lies 1.5 radii from the planet's centre.
            {{"Alpha", "Kepra", std::string(formatDistance(1150.0).getBuffer()), "49 %"}, text},
            {{"Alpha", "Kepra", std::string(formatDistance(1150.0).getBuffer()), "12s"}, SVec4DF(0.8f, 0.125f, 0.25f, 1.0f)},
            // Defence: held by the own team; 2.5 radii out is no planet's.
            {{"Beta", "Unknown", std::string(formatDistance(1250.0).getBuffer()), "64 %"},
             SVec4DF(ally.r, ally.g, ally.b, ally.a)},
        };
        for (std::size_t i = 0; i < list.size(); ++i)
        {
            EXPECT_EQ(texts(*list[i]), expected[i].texts) << i;
            expectColor(rowColor(*list[i]), expected[i].color, "row " + std::to_string(i));
        }
        // Headings: attack, defence and the three empty categories of four labels each, around the rows.
        EXPECT_EQ(page().m_listPanel->m_content->getChildren().getSize(), 5u * 4u + 3u);
        EXPECT_FALSE(page().m_selectTargetButton->Active.getValue());
        EXPECT_FALSE(page().m_acceptButton->Active.getValue());
    }

    TEST_F(ClientMenuPagesTest, OddsCountATeamOutsideTheThreeAsNoStrength)
    {
        SClientBattleMission mission;
        // The odds are the team's strength divided by the sum of the three plus 0.0001: 10 /
        // 20.0001 = 0.4999975 and 13 / 20.0001 = 0.6499968. The small addition makes three zeros
        // come out as 0 instead of dividing by zero. Team 255 has no entry among the strengths and
        // must not be used as an index.
        const struct
        {
            std::array<std::int32_t, 3> strengths;
            std::uint8_t team;
            float odds;
        } cases[] = {{{10, 5, 5}, 0, 0.4999975f}, {{13, 5, 2}, 0, 0.6499968f}, {{2, 13, 5}, 1, 0.6499968f},
                     {{13, 5, 2}, 255, 0.0f}, {{0, 0, 0}, 2, 0.0f}};
        const SColorF text(0.2f, 0.5f, 1.0f, 1.0f);
        const SColorF ally(0.0f, 1.0f, 0.0f, 1.0f);
        const SColorF enemy(1.0f, 0.0f, 0.0f, 1.0f);
        for (const auto& c : cases)
        {
            for (int t = 0; t < 3; ++t)
            {
                mission.m_teamValues[t] = c.strengths[t];
            }
            EXPECT_NEAR(CClientMissionMenu::odds(mission, c.team), c.odds, 1e-6f) << int(c.team);
        }
        // The three test colours differ in red, with 0.2, 0 and 1, so this one part is enough to
        // tell which of them was chosen.
        EXPECT_EQ(CClientMissionMenu::rowColor(mission, 255, text, ally, enemy).r, 1.0f) << "no team: the enemy colour";
    }

    TEST_F(ClientMenuPagesTest, SelectingAMissionShowsItAndSelectTargetOnTheCurrentTargetOnlyLogsAndCloses)
    {
        addMission(4, 2, 0, true, 0.0f, {13, 5, 2}, true);
        m_menus->openPage(static_cast<std::int32_t>(TMenuState::Missions));
        std::vector<CUIButton*> list = rows();
        ASSERT_EQ(list.size(), 1u);
        const SVec2DF at = centreOf(*list[0]);
        click(at.x, at.y);
        EXPECT_EQ(page().m_selectedBattleID, 4);
        EXPECT_TRUE(page().m_selectTargetButton->Active.getValue());
        EXPECT_EQ(page().m_titlePanel->m_content->getChildren().getSize(), 1u);
        EXPECT_EQ(page().m_descriptionPanel->m_content->getChildren().getSize(), 1u);

        // The mission's place is actor 2, which is made the current target beforehand. Selecting
        // it again must take the short path, with a log line and a closed menu but no new
        // selection.
        m_pipe->getTargetSelector()->m_targetActorID = 2;
        const std::uint64_t sounds = m_sound->get2DSounds().getSize();
        // The capture starts after the row has been clicked, so the line searched for below has to
        // come from the button.
        CLogCapture log;
        const SVec2DF button = centreOf(*page().m_selectTargetButton);
        click(button.x, button.y);
        EXPECT_NE(log.read().find("Selecting battle mission 4 as HUD target 2.."), std::string::npos);
        EXPECT_EQ(m_menus->m_menuState, 0) << "the menu closes";
        EXPECT_EQ(m_pipe->getTargetSelector()->m_targetActorID, 2u);
        std::uint64_t selected = 0;
        const CPool<C2DSound*>& live = m_sound->get2DSounds();
        // The pool can have empty slots, so each pointer is tested before its name is read. The
        // sound is recognised by a part of its name, and none may be alive because the target did
        // not change.
        for (std::uint64_t i = 0; i < live.getSize(); ++i)
        {
            C2DSound* sound = live[static_cast<unsigned int>(i)];
            if (sound != nullptr && std::string(sound->getName().getBuffer()).find("Selected") != std::string::npos)
            {
                ++selected;
            }
        }
        EXPECT_EQ(selected, 0u) << sounds;
    }

    TEST_F(ClientMenuPagesTest, ClickingAMissionTheServerRemovedRebuildsThePageWithNothingSelected)
    {
        addMission(0, 1, 1, true, 0.0f, {10, 5, 5}, false);
        m_menus->openPage(static_cast<std::int32_t>(TMenuState::Missions));
        // The selection is made directly on the page, without a click, so the click below is the
        // first one to reach the row.
        page().selectMission(0);
        ASSERT_EQ(page().m_selectedBattleID, 0);
        CUIPanel* before = page().m_listPanel.get();
        // The missions vanish behind the page's back. Its row is still on screen, so the click has
        // to look the mission up again and cope with finding nothing.
        m_client->m_gameManager->m_missionManager->clearMissions();
        std::vector<CUIButton*> list = rows();
        ASSERT_EQ(list.size(), 1u);
        const SVec2DF at = centreOf(*list[0]);
        click(at.x, at.y);
        // No selection is -1 because 0 is a valid battle id, the very one this test selects.
        EXPECT_EQ(page().m_selectedBattleID, -1);
        EXPECT_NE(page().m_listPanel.get(), before) << "a fresh page";
        EXPECT_TRUE(rows().empty());
        EXPECT_FALSE(page().m_selectTargetButton->Active.getValue());
    }

    TEST_F(ClientMenuPagesTest, TheStarMapListsNotablePlacesFromTheOriginInTheirSidesColoursAndItsSpawnButtonsNeverReact)
    {
        CArray<SClientIndicatorInfo>& table = m_pipe->getIndicators()->getIndicators();
        table.setSize(8);
        // Types 4 and 5 are listed even with size 0. A type 1 place needs a size above 1.5 or a
        // set server flag: Beta with 1.5 is left out, Gamma with 2.0 is in, and Delta with 0.5
        // gets in by its flag.
        const struct
        {
            std::uint32_t id;
            const char* name;
            std::uint8_t type;
            double size;
            std::uint16_t flags;
            std::uint8_t team;
        } places[] = {{1, "Alpha", 4, 0.0, 0, 255}, {2, "Beta", 1, 1.5, 0, 0}, {3, "Gamma", 1, 2.0, 0, 0},
                      {5, "Kepra", 5, 0.0, 0, 1},   {6, "Delta", 1, 0.5, 1, 2}};
        for (const auto& place : places)
        {
            table[place.id].m_actorID = place.id;
            table[place.id].m_name = CString(place.name);
            table[place.id].m_type = place.type;
            table[place.id].m_size = place.size;
            table[place.id].m_serverFlags = place.flags;
            table[place.id].m_teamID = place.team;
            // Each place lies 300 times its id from the origin, so every distance in the list is
            // different and a row showing another place's distance would be noticed.
            table[place.id].m_position = SVec3DD(0.0, 300.0 * place.id, 0.0);
        }
        // Slot 7 gets a type that would be listed but no actor id. The page must take it for a
        // free slot, whatever its other fields say.
        table[7].m_type = 4;
        m_menus->openPage(static_cast<std::int32_t>(TMenuState::Starmap));
        auto* map = dynamic_cast<CClientMapMenu*>(m_menus->m_mapMenu.get());
        ASSERT_NE(map, nullptr);
        std::vector<CUIButton*> list = rowsOf(*map->m_listPanel);
        const SColorF& ally = m_pipe->m_allyColor;
        const SColorF& enemy = m_pipe->m_enemyColor;
        // Team 255 gets the plain text colour, team 0, the player's own, the ally colour, and
        // teams 1 and 2 both the enemy colour.
        const struct
        {
            std::uint32_t id;
            SVec4DF color;
        } expected[] = {{1, SVec4DF(0.2f, 0.5f, 1.0f, 1.0f)},
                        {3, SVec4DF(ally.r, ally.g, ally.b, ally.a)},
                        {5, SVec4DF(enemy.r, enemy.g, enemy.b, enemy.a)},
                        {6, SVec4DF(enemy.r, enemy.g, enemy.b, enemy.a)}};
        ASSERT_EQ(list.size(), std::size(expected)) << "size 1.5 and the free slot are left out";
        for (std::size_t i = 0; i < list.size(); ++i)
        {
            const SClientIndicatorInfo& place = table[expected[i].id];
            const std::vector<std::string> shown{place.m_name.getBuffer(),
                                                 formatDistance(300.0 * expected[i].id).getBuffer()};
            EXPECT_EQ(texts(*list[i]), shown) << i;
            expectColor(rowColor(*list[i]), expected[i].color, "row " + std::to_string(i));
        }

        // The three spawn-base buttons are the last of the root; clicking them changes nothing.
        const CArray<CRefPtr<CUIObject>>& parts = m_menus->m_menuRoot->m_content->getChildren();
        // The loop below starts at the size minus 3, in unsigned arithmetic. With fewer than three
        // parts this would wrap to a huge index, so the test stops here first.
        ASSERT_GE(parts.getSize(), 3u);
        for (std::uint64_t i = parts.getSize() - 3; i < parts.getSize(); ++i)
        {
            auto* button = dynamic_cast<CUIButton*>(parts[i].get());
            ASSERT_NE(button, nullptr);
            EXPECT_FALSE(button->Active.getValue());
            const SVec2DF at = centreOf(*button);
            click(at.x, at.y);
            EXPECT_EQ(m_menus->m_menuState, static_cast<std::int32_t>(TMenuState::Starmap));
            EXPECT_EQ(m_menus->m_menuRoot->m_content->getChildren().getSize(), parts.getSize());
        }
    }

    TEST_F(ClientMenuPagesTest, TheStarMapSceneHoldsItsCameraAndSunOnlyAndItsCameraLooksAtTheOrigin)
    {
        // The page's constructor clones the application's camera, so the camera has to be there
        // while the page is made. It can be taken away directly afterwards because the page works
        // on its own clone.
        m_application->m_camera = CRefPtr<CCamera>(m_camera);
        auto map = CRefPtr<CClientMapMenu>::adopt(new CClientMapMenu(m_menus.get()));
        m_application->m_camera = nullptr;
        ASSERT_NE(map->m_camera, nullptr);
        ASSERT_NE(map->m_sunLight, nullptr);
        EXPECT_NE(map->m_camera.get(), m_camera) << "a clone of the game's camera";
        EXPECT_EQ(map->m_camera->getParent(), map->m_octree.get());
        EXPECT_EQ(map->m_sunLight->getParent(), map->m_octree.get());
        EXPECT_EQ(map->m_sunLight->getName(), CNameTag("mapSunLight"));
        // The camera gets its place in update and not in the constructor, so one call is needed
        // before its position can be read, even with no time elapsed.
        map->update(0.0f);
        const SVec3DD& eye = map->m_camera->getWorldPosition();
        EXPECT_NEAR(eye.x, 0.0, 1e-6);
        EXPECT_NEAR(eye.y, 0.0, 1e-6);
        EXPECT_NEAR(eye.z, -1.0, 1e-6) << "both angles 0: one unit behind the origin";
        // With pitch p and yaw y the axis is (cos p sin y, -sin p, cos p cos y). For 16 and 188
        // degrees that gives 0.9613 * -0.1392 = -0.1338, then -0.2756 and 0.9613 * -0.9903 =
        // -0.9519. With both angles 0 it is (0, 0, 1), which matches the eye one unit back at z =
        // -1.
        const SVec3DF forward = CClientMapMenu::forwardAxis(16.0f, 188.0f);
        EXPECT_NEAR(forward.x, -0.1338f, 1e-4f);
        EXPECT_NEAR(forward.y, -0.2756f, 1e-4f);
        EXPECT_NEAR(forward.z, -0.9519f, 1e-4f);
        EXPECT_FALSE(map->onMouseButtonDown(0, 10, 10));
        EXPECT_FALSE(map->onMouseMove(20, 10));
    }

    TEST_F(ClientMenuPagesTest, TheShipPageStepsThroughTheTypesWeighsTheirCostAndTurnsTheModelWhileDragged)
    {
        const std::uint32_t corvette = m_actors->addClass("Corvette");
        const std::uint32_t scout = m_actors->addClass("Scout");
        auto* ship = dynamic_cast<CClientShipMenu*>(m_menus->m_shipMenu.get());
        ASSERT_NE(ship, nullptr);
        m_client->m_player->m_shipClassID = static_cast<std::int32_t>(scout);
        m_menus->openPage(static_cast<std::int32_t>(TMenuState::Ship));
        EXPECT_EQ(ship->m_selectedType, 0u) << "a spawn type not among the six opens on the Interceptor";
        // The page's first move, even a dragging one far from anywhere, only takes the pointer's place.
        EXPECT_FALSE(m_menus->onMouseButtonDown(0, 1700, 20));
        EXPECT_TRUE(m_menus->onMouseMove(1700, 20));
        EXPECT_EQ(ship->m_yaw, 188.0f);
        EXPECT_EQ(ship->m_pitch, 16.0f);
        EXPECT_FALSE(m_menus->onMouseButtonUp(0, 1700, 20));

        // The page's widgets end with the name, warning, cost box, two chevrons, two side panels and three buttons.
        const CArray<CRefPtr<CUIObject>>& parts = m_menus->m_menuRoot->m_content->getChildren();
        // The parts are counted from the end, so widgets added before these ten do not shift them.
        // The two chevrons are at n - 7 and n - 6, and the last three are the buttons, with Eject
        // in the middle at n - 2.
        const std::uint64_t n = parts.getSize();
        ASSERT_GE(n, 10u);
        auto* left = dynamic_cast<CUIButton*>(parts[n - 7].get());
        auto* right = dynamic_cast<CUIButton*>(parts[n - 6].get());
        ASSERT_NE(left, nullptr);
        ASSERT_NE(right, nullptr);
        SVec2DF at = centreOf(*left);
        click(at.x, at.y);
        // Stepping wraps at both ends of the six types. The type is unsigned, so a plain 0 - 1
        // would give a huge number instead of 5.
        EXPECT_EQ(ship->m_selectedType, 5u) << "left of the Interceptor is the Carrier";
        // The pointers fetched before the first click are used again, so stepping to another type
        // has to update the page in place and not rebuild it.
        at = centreOf(*right);
        click(at.x, at.y);
        EXPECT_EQ(ship->m_selectedType, 0u) << "right of the Carrier is the Interceptor";

        // The type at index 2 costs 80 credits, so 80 is just enough and 79 is one too few. The
        // type is written straight into the field, which is why updateShipSelection has to be
        // called to bring the label and the button up to date.
        for (const unsigned int credits : {80u, 79u})
        {
            m_client->m_player->m_gamePlayer.m_creds.setStoredValues(credits);
            ship->m_selectedType = 2;
            m_menus->updateShipSelection();
            EXPECT_EQ(m_menus->m_shipUnavailableLabel->Visible.getValue(), credits < 80u) << credits;
            EXPECT_EQ(m_menus->m_shipSelectButton->Active.getValue(), credits >= 80u) << credits;
        }

        // Moves without a held button only follow the pointer; a drag turns by a tenth of a degree a pixel.
        EXPECT_FALSE(m_menus->onMouseMove(500, 500));
        EXPECT_FALSE(m_menus->onMouseButtonDown(0, 500, 500));
        // The drag is measured from the last pointer position, 500, so 100 pixels to the right add
        // 10 degrees to the 188.
        EXPECT_TRUE(m_menus->onMouseMove(600, 500));
        EXPECT_NEAR(ship->m_yaw, 198.0f, 1e-4f);
        // The 4500 pixels down would add 450 degrees to the pitch of 16, far beyond its limit. The
        // x stays the same, so the yaw must not change.
        EXPECT_TRUE(m_menus->onMouseMove(600, 5000));
        EXPECT_EQ(ship->m_pitch, 80.0f) << "the pitch stops at 80";
        // From 600 to -1500 are 2100 pixels to the left, or -210 degrees. 198 - 210 = -12 becomes
        // 348 by adding a full turn.
        EXPECT_TRUE(m_menus->onMouseMove(-1500, 5000));
        EXPECT_NEAR(ship->m_yaw, 198.0f - 210.0f + 360.0f, 1e-3f) << "the yaw wraps into [0, 360]";
        EXPECT_FALSE(m_menus->onMouseButtonUp(0, -1500, 5000));
        EXPECT_FALSE(m_menus->onMouseMove(0, 0));

        // Reopening reads the player's class again and sets both angles back, so neither the type
        // chosen on the page nor the last drag carries over.
        m_client->m_player->m_shipClassID = static_cast<std::int32_t>(corvette);
        m_menus->closeGameMenu();
        m_menus->openPage(static_cast<std::int32_t>(TMenuState::Ship));
        EXPECT_EQ(ship->m_selectedType, 2u) << "reopened on the spawn type";
        EXPECT_EQ(ship->m_pitch, 16.0f);
        EXPECT_EQ(ship->m_yaw, 188.0f);
        m_client->m_player->m_shipClassID = 0;

        // Eject closes the menu; the remembered tab stays the ship page.
        const CArray<CRefPtr<CUIObject>>& reopened = m_menus->m_menuRoot->m_content->getChildren();
        auto* eject = dynamic_cast<CUIButton*>(reopened[reopened.getSize() - 2].get());
        ASSERT_NE(eject, nullptr);
        at = centreOf(*eject);
        click(at.x, at.y);
        EXPECT_EQ(m_menus->m_menuState, 0);
        EXPECT_EQ(m_menus->m_lastTab, static_cast<std::int32_t>(TMenuState::Ship));
    }

    // The game data's classes of the six ship types with their meshes, the actor manager building the models as the
    // application's actor loader.
    TEST_F(ClientMenuPagesTest, EveryShipTypeShowsTheModelOfItsGameDataClass)
    {
        // The entries of the table of contents name where their data lies, and the factory for
        // files has to be registered before the table is read for those places to be created.
        CResourceLocationManager::registerFactory(CNameTag("File"), &CFileResourceLocation::createFromXML);
        std::unique_ptr<CTableOfContents> table(loadTableOfContents("$Dev/toc.xml"));
        ASSERT_NE(table, nullptr);
        // The list holds a reference to each mesh until the test ends. It is not read again; it
        // keeps the meshes loaded while the models that use them are built.
        std::vector<CRefPtr<CStaticMesh>> meshes;
        table->visit(CTableOfContents::TVisitor(
                         [&](CNameTag id, const STOCEntry& entry, void*)
                         {
                             // The type in the table is the name tag's id stored as a signed
                             // number, so the unsigned id is cast before the comparison. Entries
                             // of other types are passed over without opening their streams.
                             if (entry.type == static_cast<std::int32_t>(CNameTag("StaticMesh").getID()))
                             {
                                 CRefPtr<CStream> stream = entry.location->openStream();
                                 meshes.push_back(CStaticMesh::read(id, m_application->m_renderer.get(), *stream));
                             }
                         }),
                     nullptr);
        auto actors = CRefPtr<CTestPlanetActorManager>::adopt(new CTestPlanetActorManager(m_application));
        ASSERT_TRUE(actors->loadActorClasses("$Dev/Config/ActorsList.xml"));
        // One object serves as the client's actor manager, which knows the classes, and as the
        // application's actor loader, which supplies the models. Both have to be in place before
        // the page opens.
        m_client->m_actorManager = actors;
        m_application->m_actorLoader = actors;
        auto* ship = dynamic_cast<CClientShipMenu*>(m_menus->m_shipMenu.get());
        ASSERT_NE(ship, nullptr);
        CLogCapture log;
        m_menus->openPage(static_cast<std::int32_t>(TMenuState::Ship));
        // Going through the page's own table means that a type added to it is tested as well. Each
        // class must have a mesh with the same name under Ships/.
        for (std::uint32_t type = 0; type < CClientShipMenu::C_TYPE_COUNT; ++type)
        {
            const std::string name = CClientShipMenu::s_types[type].m_className;
            SCOPED_TRACE(name);
            ship->m_selectedType = type;
            m_menus->updateShipSelection();
            ASSERT_NE(ship->m_shipNode, nullptr);
            EXPECT_EQ(ship->m_shipNode->getParent(), ship->m_octree.get());
            CRefPtr<CStaticMesh> mesh;
            actors->getObjectMesh(mesh, ship->m_shipNode.get());
            ASSERT_NE(mesh, nullptr);
            EXPECT_EQ(mesh->getName(), CNameTag(("Ships/" + name).c_str()));
            // The bounding sphere in world space is read right after this, so the new node's
            // transform has to be brought up to date first.
            ship->m_shipNode->updateTransform();
            EXPECT_GT(ship->m_shipNode->getWorldSphere()->getSphere().radius, 0.0) << "a model the camera can frame";
        }
        EXPECT_EQ(countOf(log.read(), "Assert failed"), 0u) << log.read();
        m_menus->closeGameMenu();
        // The page goes before the loader is taken away, as the model it shows was built through
        // that loader.
        m_menus->m_shipMenu = nullptr;
        m_application->m_actorLoader = nullptr;
    }

    // The ship page's Select and Eject as the stand-in server on 127.0.0.1 writes them down, the client logged in.
    TEST_F(ClientMenuPagesTest, SelectAndEjectReachTheServerAsTheSpawnTypeAndTheDeathRequest)
    {
        static const CTestCertificates certificates;
        ASSERT_TRUE(certificates.isReady());
        registerGlobalNameTags();
        m_actors->addClass("Scout");
        const std::uint32_t corvette = m_actors->addClass("Corvette");
        const std::uint16_t port = freeLoopbackPort();
        const std::string scenario = s_world->m_folder / "ship-page.xml";
        // The stream is a temporary that is destroyed at the end of this statement, which flushes
        // and closes the file. The server can therefore read the complete scenario when it starts
        // below.
        std::ofstream(scenario) << "<Scenario Name='ShipPage'><Server Port='" << port << "' Password='' Certificate='"
                                << certificates.serverCertificate() << "' Key='" << certificates.serverKey()
                                << "'/><Accounts><Account AuthId='-1'/></Accounts></Scenario>\n";
        CStandInServer server;
        std::string error;
        ASSERT_TRUE(server.start(scenario, s_world->m_folder / "ship-page.json", error)) << error;
        // The network is a plain pointer that somebody has to delete. The disconnect object below
        // does so, and there is no assertion between this line and its creation that could leave
        // the test early.
        m_application->m_network = new CNetwork();
        m_client->m_network = CRefPtr<CClientNetwork>::adopt(new CClientNetwork(
            m_client, CString("127.0.0.1"), port, "", "Pilot", -1, "", "Orvane.Korvessa", true, certificates.caFile().c_str()));
        m_client->m_inputSystem = CRefPtr<CClientInputSystem>::adopt(new CClientInputSystem(m_client));
        // The client's connection goes with the test, whatever its outcome.
        struct SDisconnect
        {
            CStandInServer& server;
            CClient& client;
            CApplication& application;
            // A failed ASSERT returns from the test, and this destructor runs then too. It is
            // declared after the server and so is destroyed before it. The client's network is
            // released before the application's network is deleted underneath it.
            ~SDisconnect()
            {
                server.stop();
                client.m_inputSystem = nullptr;
                client.m_network = nullptr;
                delete application.m_network;
                application.m_network = nullptr;
                client.m_player->m_shipClassID = 0;
            }
        } disconnect{server, *m_client, *m_application};
        m_client->m_stateManager->setState(TClientState::Menu);
        m_client->m_stateManager->requestState(TClientState::Connecting);
        // Logging in takes an exchange with the server, so the condition is tested while client
        // frames run. A limit ends the wait, and the assertion below then reports a login that did
        // not come.
        const auto until = [&](const std::function<bool()>& done)
        { return runClientFramesUntil(*m_client, 1.0f / 64.0f, done, 10); };
        ASSERT_TRUE(until([&] { return m_client->getState() == TClientState::LoggedIn; }));

        // 80 credits are exactly the price of the Corvette, without which the Select button would
        // be inactive and the first click would send nothing.
        m_client->m_player->m_gamePlayer.m_creds.setStoredValues(80u);
        m_client->m_player->m_shipClassID = static_cast<std::int32_t>(corvette);
        m_menus->openPage(static_cast<std::int32_t>(TMenuState::Ship));
        const CArray<CRefPtr<CUIObject>>& parts = m_menus->m_menuRoot->m_content->getChildren();
        const std::uint64_t n = parts.getSize();
        CUIButton* select = m_menus->m_shipSelectButton.get();
        auto* eject = dynamic_cast<CUIButton*>(parts[n - 2].get());
        ASSERT_TRUE(select != nullptr && eject != nullptr && select->Active.getValue());
        SVec2DF at = centreOf(*select);
        click(at.x, at.y);
        at = centreOf(*eject);
        click(at.x, at.y);
        EXPECT_EQ(m_menus->m_menuState, 0) << "Eject closes the menu";
        std::vector<nlohmann::json> events;
        std::uint32_t frames = 0;
        // The transcript is read every 16th frame.
        EXPECT_TRUE(until(
            [&]
            {
                // The counter goes up before the test, so the first 15 calls return at once and
                // the 16th reads. Parsing the whole transcript in every frame would slow the
                // frames that carry the messages.
                if (++frames % 16 != 0)
                {
                    return false;
                }
                try
                {
                    // The server may be in the middle of a line, and parsing that throws. The
                    // assignment is then skipped, the list keeps its earlier content and a later
                    // frame tries again.
                    events = server.messages("GameEvent");
                }
                catch (const nlohmann::json::exception&)
                {
                    // a line still being written
                }
                return events.size() >= 2;
            }));
        // The wait ends at two or more events, while this asks for exactly two, so a message sent
        // twice by then is caught. The order of the entries is the order of the clicks.
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0]["eventTag"], CNameTag::computeHash("SetSpawnShipType"));
        EXPECT_EQ(events[0]["actorId"], static_cast<std::int32_t>(corvette)) << "the class id";
        EXPECT_EQ(events[1]["eventTag"], CNameTag::computeHash("Death"));
        // The death request names no actor and carries no payload, unlike the event before it,
        // which carries the class id.
        EXPECT_EQ(events[1]["actorId"], -1);
        EXPECT_EQ(events[1]["payloadLength"], 0);
    }

    TEST_F(ClientMenuPagesTest, AWindowResizeGivesTheStarMapCameraTheWindowsAspect)
    {
        // The manager makes its star map while it is constructed, and that map clones the
        // application's camera. A second manager is needed here because the camera has to be
        // present at that moment.
        m_application->m_camera = CRefPtr<CCamera>(m_camera);
        auto menus = CRefPtr<CClientMenuManager>::adopt(new CClientMenuManager(m_client));
        m_application->m_camera = nullptr;
        // The setting reaches the star map through the client's current manager, so the new one is
        // installed for the test and the fixture's own is put back at the end.
        m_client->m_menuManager = menus;
        auto* camera = dynamic_cast<CPerspectiveCamera*>(menus->m_mapMenu->getCamera());
        ASSERT_NE(camera, nullptr);
        const std::int32_t narrow[2] = {1280, 1024};
        // The client answers false although it has used the new size. The aspect follows from the
        // two numbers, 1280 / 1024 = 1.25.
        EXPECT_FALSE(m_client->onSettingChanged(CNameTag("Window.Size"), 0, narrow));
        EXPECT_FLOAT_EQ(camera->getAspectRatio(), 1.25f);
        const std::int32_t suite[2] = {1920, 1080};
        m_client->onSettingChanged(CNameTag("Window.Size"), 0, suite);
        EXPECT_FLOAT_EQ(camera->getAspectRatio(), 1920.0f / 1080.0f);
        m_client->m_menuManager = m_menus;
    }
} // namespace ClientMenusTest

namespace ClientMenusTest
{
    TEST_F(ClientMenusTest, UnderATabOnlyTheChatLineAndTheTextsDrawAboveTheMenus)
    {
        m_menus->openPage(3);
        settle();
        CClientTextInput& input = *m_pipe->getTextInput();
        const auto litPixels = [&]
        {
            const std::vector<std::uint8_t> hud = drawHUDBuffer();
            std::vector<std::uint8_t> alpha;
            // A pixel takes four bytes with the alpha last, so the walk starts at byte 3 and
            // visits 3, 7, 11 and so on. Alpha alone is enough to see where something more was
            // drawn.
            for (std::size_t i = 3; i < hud.size(); i += 4)
            {
                alpha.push_back(hud[i]);
            }
            return alpha;
        };
        input.m_visible = false;
        // The first picture has the stats page without the chat line and serves as the reference.
        // Apart from the chat line's own fields nothing is changed between the two, so the
        // differing pixels belong to it.
        const std::vector<std::uint8_t> closed = litPixels();
        input.m_visible = true;
        input.m_text = CUCString(u"Hello");
        const std::vector<std::uint8_t> open = litPixels();
        std::size_t changed = 0;
        for (std::size_t i = 0; i < open.size(); ++i)
        {
            // Pixels that differ are counted instead of comparing with a stored picture, so the
            // test does not depend on the exact shapes of the letters. The bound of 100 just has
            // to be well above zero.
            changed += open[i] != closed[i] ? 1 : 0;
        }
        EXPECT_GT(changed, 100u) << "the open chat line draws over the stats page";
        // The text input belongs to the HUD pipe and not to this test, so it is left hidden and
        // empty again.
        input.m_visible = false;
        input.m_text = CUCString();
    }
} // namespace ClientMenusTest
