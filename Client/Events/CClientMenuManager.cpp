/*
 * Drives the in-game menus from two pieces of state, the number of the open page and the flag of
 * the main menu window. A page change goes through _setMenuState, which stores and logs the number
 * and has buildGameMenu drop the old widget tree, build the tab bar and the page, and point the
 * renderer at a scene. Widgets are placed by m_uiScale and m_uiOffset, so updateLayout runs first
 * in both menu builds. The tab and main menu buttons hold the manager weakly and call back into
 * the same few state methods. Separately from all this, update eases the shown credits and
 * advances the map and ship pages.
 */
#include "Client/Events/CClientMenuManager.h"

#include "Client/CClient.h"
#include "Client/Events/CClientMenuBuilder.h"
#include "Client/Events/CClientMenuPage.h"
#include "Client/GUI/CClientLeaderboard.h"
#include "Client/GUI/CClientUIManager.h"
#include "Client/GUI/CHUDPipe.h"
#include "Client/GUI/HUDTeamColors.h"
#include "Client/GUI/Menus/CClientMapMenu.h"
#include "Client/GUI/Menus/CClientMissionMenu.h"
#include "Client/GUI/Menus/CClientShipMenu.h"
#include "Client/GUI/TextArguments.h"
#include "Client/Player/CClientPlayer.h"
#include "IEngine/CApplication.h"
#include "IGUI/CGUIManager.h"
#include "IGUI/CUIBrush.h"
#include "IGUI/Controls/CGUIWindow.h"
#include "IGUI/Controls/CUIButton.h"
#include "IGUI/Controls/CUIPanel.h"
#include "IGUI/Controls/CUITextBlock.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Types/CNameTag.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Pipes/CParticlePipe.h"
#include "ISceneGraph/Pipes/CStandardRenderingPipe.h"
#include "ISceneGraph/Pipes/CVisibilityPipe.h"
#include "ISceneGraph/Pipes/PostPasses.h"

#include <cmath>
#include <cstdio>

using namespace Orvane::Engine;

namespace
{
    std::uint32_t textID(const char* key)
    {
        return CNameTag(key).getID();
    }

    void logMenuState(std::int32_t state)
    {
        // The line is flushed before _setMenuState goes on to build the page, so the number is
        // already written out while the build runs.
        logPrint("Menu state: %d\n", static_cast<int>(state));
        if (CLog* log = CLog::getMainLog())
        {
            log->flush();
        }
    }

    CRefPtr<CUIBrush> solid(float r, float g, float b, float a)
    {
        return CRefPtr<CUIBrush>::adopt(new CUIBrush(SVec4DF(r, g, b, a)));
    }

    struct SMainMenuButton
    {
        const char* text;
        const char* toolTip;
    };

    struct STab
    {
        TMenuState page;
        const char* text;
        // In reference units, measured inside the tab bar's padding and multiplied by the scale
        // when the button is placed.
        float x;
    };

    struct SInfoBox
    {
        const char* text;
        const char* toolTip;
        float x;
        // Marks the box whose text block is kept in m_creditsText for _updateCredits to rewrite.
        bool credits;
    };
} // namespace

// Without a client or its UI manager m_guiManager stays null, and both buildGameMenu and
// showMainMenu then return before making a widget.
CClientMenuManager::CClientMenuManager(CClient* client) : m_client(client)
{
    if (client != nullptr && client->m_uiManager != nullptr)
    {
        m_guiManager = client->m_uiManager->m_guiManager.get();
    }
    m_builder = CRefPtr<CClientMenuBuilder>::adopt(new CClientMenuBuilder(this));
    m_mapMenu = CRefPtr<CClientMenuPage>::adopt(new CClientMapMenu(this));
    m_shipMenu = CRefPtr<CClientMenuPage>::adopt(new CClientShipMenu(this));
    m_missionMenu = CRefPtr<CClientMenuPage>::adopt(new CClientMissionMenu(this));
}

CClientMenuManager::~CClientMenuManager()
{
    // Spells out a release order that differs from the reverse order of declaration the members
    // would otherwise follow: the ship page goes first, and the builder goes before the widgets.
    m_shipMenu = nullptr;
    m_mapMenu = nullptr;
    m_missionMenu = nullptr;
    m_builder = nullptr;
    m_creditsText = nullptr;
    m_shipNameText = nullptr;
    m_shipCostText = nullptr;
    m_shipUnavailableLabel = nullptr;
    m_shipSelectButton = nullptr;
    m_mainMenuWindow = nullptr;
    m_menuRoot = nullptr;
    m_tabBar = nullptr;
}

bool CClientMenuManager::onChar(std::uint32_t)
{
    return false;
}

bool CClientMenuManager::onKeyDown(std::uint32_t)
{
    return false;
}

bool CClientMenuManager::onKeyUp(std::uint32_t)
{
    return false;
}

// The stats and missions pages stand in front of the star map's scene yet give null here, so mouse
// events do not reach the map behind them.
CClientMenuPage* CClientMenuManager::getViewPage() const
{
    switch (static_cast<TMenuState>(m_menuState))
    {
    case TMenuState::Starmap:
        return m_mapMenu.get();
    case TMenuState::Ship:
        return m_shipMenu.get();
    default:
        return nullptr;
    }
}

bool CClientMenuManager::onMouseWheel(float delta)
{
    CClientMenuPage* page = getViewPage();
    return page != nullptr && page->onMouseWheel(delta);
}

bool CClientMenuManager::onMouseButtonDown(int button, int x, int y)
{
    CClientMenuPage* page = getViewPage();
    return page != nullptr && page->onMouseButtonDown(button, x, y);
}

bool CClientMenuManager::onMouseButtonUp(int button, int x, int y)
{
    CClientMenuPage* page = getViewPage();
    return page != nullptr && page->onMouseButtonUp(button, x, y);
}

bool CClientMenuManager::onMouseMove(int x, int y)
{
    CClientMenuPage* page = getViewPage();
    return page != nullptr && page->onMouseMove(x, y);
}

void CClientMenuManager::updateLayout()
{
    CClient* client = m_client.get();
    CApplication* application = client != nullptr ? client->m_application.get() : nullptr;
    if (application == nullptr || application->m_renderer == nullptr)
    {
        // The scale and offset of the last successful call stay in use.
        return;
    }
    // Starting from 1 keeps the scale above zero if the call below writes nothing.
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    PostPasses::windowSize(application->m_renderer.get(), width, height);
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    // Picks the smaller of the two fits so the whole reference frame stays visible, and centres it
    // along the other axis. A 2560 x 1080 window is wider than 1080 * 1.77777, so the scale is
    // 1080 / 1080 = 1 and the offset (1280 - 960, 0) = (320, 0). A 1280 x 1024 window takes its
    // width instead: the scale is about 0.667 and the offset (0, 512 - 360) = (0, 152).
    m_uiScale = w > h * C_WIDE_ASPECT ? h / C_REFERENCE_HEIGHT : w / C_REFERENCE_WIDTH;
    m_uiOffset = SVec2DF(w * 0.5f - m_uiScale * C_REFERENCE_WIDTH * 0.5f, h * 0.5f - m_uiScale * C_REFERENCE_HEIGHT * 0.5f);
}

void CClientMenuManager::update(float dt)
{
    _updateCredits(dt);
    // The missions page is not in this list, so a per-frame update added to that class would not
    // run from here.
    for (CClientMenuPage* page : {m_mapMenu.get(), m_shipMenu.get()})
    {
        if (page != nullptr)
        {
            page->update(dt);
        }
    }
}

// Moves the shown count towards the real balance by exponential decay. It runs before the test for
// the text block, so the count keeps up while the menu is closed and does not start from an old
// value when the menu opens.
void CClientMenuManager::_updateCredits(float dt)
{
    CClient* client = m_client.get();
    const CClientPlayer* player = client != nullptr ? client->m_player.get() : nullptr;
    // Without a player the target is zero, and the count runs down instead of stopping.
    const double credits = player != nullptr ? static_cast<double>(player->m_gamePlayer.m_creds.getValue()) : 0.0;
    m_previousCredits = m_displayedCredits;
    // The remaining gap halves for each unit of dt, whatever the frame rate: two steps of 0.5
    // multiply to the same factor as one step of 1. From 0 towards 100 credits, a step of 1 gives
    // 100.5 * 0.5 = 50.25, shown as 50.
    const double k = std::pow(0.5, static_cast<double>(dt));
    // The extra 0.5 is there because the number is truncated for display. Easing up to exactly 100
    // would hang at 99 from below, while easing to 100.5 shows 100 from either side.
    m_displayedCredits = static_cast<float>((credits + 0.5) * (1.0 - k) + static_cast<double>(m_displayedCredits) * k);
    if (m_creditsText == nullptr)
    {
        return;
    }
    // The box is the panel whose content holds the text: viewport, content, then the panel.
    CUIPanel* panel = nullptr;
    for (CUIObject* up = m_creditsText->getParent(); up != nullptr && panel == nullptr; up = up->getParent())
    {
        panel = dynamic_cast<CUIPanel*>(up);
    }
    ORVANE_ASSERT_TEXT(panel != nullptr, "creditsPanel != nullptr");
    if (panel != nullptr)
    {
        // The box brightens while the count moves more than 0.1 in one update. With dt at 1/60 a
        // step covers about 1.15 percent of the gap, so the glow ends once the count is within
        // about 9 credits of its target.
        const float glow = std::fabs(m_previousCredits - m_displayedCredits) > 0.1f ? 4.0f : 1.0f;
        panel->BackgroundBrush.setValue(CClientMenuBuilder::brush(m_builder->m_primaryColor, glow * 0.05f * 0.9f, 0.9f));
        panel->ForegroundBrush.setValue(CClientMenuBuilder::brush(m_builder->m_textColor, glow));
    }
    // Sixteen bytes hold the longest 32-bit number, eleven characters with its sign, and the
    // terminator.
    char shown[16];
    std::snprintf(shown, sizeof(shown), "%d", static_cast<int>(m_displayedCredits));
    // A long balance is set smaller to stay in its box, measured only when the count changes.
    const CString text = substituteTextArguments(m_builder->text(textID("UI_Menu_Info_Credits")), CString(shown));
    if (!(text == m_creditsText->Text.getValue()))
    {
        m_builder->setFittedText(*m_creditsText, text);
    }
}

void CClientMenuManager::buildGameMenu()
{
    updateLayout();
    // These pointers double as the sign that their widgets exist. Cleared, m_creditsText stops
    // _updateCredits before it touches a box, and m_shipNameText makes updateShipSelection return.
    // Leaving one set would keep a detached widget alive and have it updated.
    m_creditsText = nullptr;
    m_shipNameText = nullptr;
    m_shipCostText = nullptr;
    m_shipUnavailableLabel = nullptr;
    m_shipSelectButton = nullptr;
    if (m_tabBar != nullptr && m_menuRoot != nullptr)
    {
        m_menuRoot->removeContent(m_tabBar.get());
    }
    m_tabBar = nullptr;
    CGUIManager* gui = m_guiManager.get();
    if (m_menuRoot != nullptr)
    {
        if (gui != nullptr)
        {
            gui->getRootPanel()->removeContent(m_menuRoot.get());
        }
        m_menuRoot = nullptr;
    }
    const auto state = static_cast<TMenuState>(m_menuState);
    if (state == TMenuState::Closed || gui == nullptr)
    {
        // Closing ends here: the widgets are gone and the view returns to the game's own camera
        // and scene.
        _lendView(nullptr);
        return;
    }

    const float s = m_uiScale;
    // The root has to exist before the tab bar and the page are built, since they hang their
    // widgets on it; buildShipPage returns at once when it is null.
    m_menuRoot = CRefPtr<CUIPanel>::adopt(new CUIPanel(gui));
    m_menuRoot->Padding.setValue(SVec4DF(0.0f, 0.0f, 0.0f, 0.0f));
    // The offset is applied once, on the root. Widgets below it use reference coordinates times
    // the scale and must not add it again.
    m_menuRoot->Position.setValue(m_uiOffset);
    m_menuRoot->Size.setValue(SVec2DF(C_REFERENCE_WIDTH * s, C_REFERENCE_HEIGHT * s));
    gui->getRootPanel()->addContent(m_menuRoot.get());
    _buildTabBar();
    switch (state)
    {
    case TMenuState::Starmap:
        if (m_mapMenu != nullptr)
        {
            m_mapMenu->buildPage();
        }
        break;
    case TMenuState::Ship:
        if (m_shipMenu != nullptr)
        {
            m_shipMenu->buildPage();
        }
        break;
    case TMenuState::Stats:
        _buildStatsPage();
        break;
    case TMenuState::Missions:
        if (m_missionMenu != nullptr)
        {
            m_missionMenu->buildPage();
        }
        break;
    // A number outside the enum, which openPage does not refuse, leaves just the tab bar and info
    // boxes over the star map's scene.
    default:
        break;
    }
    // The stats and missions pages show the star map's scene behind them.
    _lendView(state == TMenuState::Ship ? m_shipMenu.get() : m_mapMenu.get());
}

// Switches the scene's camera, the application's override camera, the visibility source and the
// particles' octree together. Changing some of them alone would draw one scene through the camera
// of another.
void CClientMenuManager::_lendView(CClientMenuPage* page)
{
    CClient* client = m_client.get();
    CApplication* application = client != nullptr ? client->m_application.get() : nullptr;
    if (application == nullptr)
    {
        return;
    }
    CCamera* camera = page != nullptr ? page->getCamera() : nullptr;
    CSceneNode* octree = page != nullptr ? page->getOctree() : nullptr;
    if (camera == nullptr)
    {
        // Without a page scene the game stays in view.
        octree = nullptr;
    }
    if (application->m_scene != nullptr)
    {
        // The scene always gets a camera, falling back to the application's own, while the
        // override below is set to null in that case.
        application->m_scene->setCamera(camera != nullptr ? camera : application->m_camera.get());
    }
    application->m_overrideCamera = camera;
    // With another kind of render pipe the cast gives null and just the cameras change.
    if (auto* pipeline = dynamic_cast<CStandardRenderingPipe*>(application->m_renderPipe.get()))
    {
        if (pipeline->getVisibility() != nullptr)
        {
            pipeline->getVisibility()->setSource(octree);
        }
        if (pipeline->getParticles() != nullptr)
        {
            pipeline->getParticles()->setOctree(octree);
        }
    }
}

void CClientMenuManager::_buildTabBar()
{
    static const STab s_tabs[] = {
        {TMenuState::Starmap, "UI_Menu_Tab_Starmap", 0.0f},
        {TMenuState::Ship, "UI_Menu_Tab_Ship", 196.0f},
        {TMenuState::Stats, "UI_Menu_Tab_Stats", 392.0f},
        {TMenuState::Missions, "UI_Menu_Tab_Missions", 588.0f},
    };
    static const SInfoBox s_boxes[] = {
        {"UI_Menu_Info_Rank", "UI_Menu_Info_Rank_ToolTip", 392.0f, false},
        {"UI_Menu_Info_Credits", "UI_Menu_Info_Credits_ToolTip", 1388.0f, true},
        {"UI_Menu_Info_Score", "UI_Menu_Info_Score_ToolTip", 1561.0f, false},
    };
    const float s = m_uiScale;
    CClientMenuBuilder& builder = *m_builder;
    m_tabBar = CRefPtr<CUIPanel>::adopt(new CUIPanel(m_guiManager.get()));
    m_tabBar->Padding.setValue(SVec4DF(5.0f * s, 5.0f * s, 5.0f * s, 5.0f * s));
    // The bar is centred, as 565 + 790 / 2 = 960. Less 5 units of padding on both sides it is 780
    // wide inside, which is where the last tab ends: 588 + 192.
    m_tabBar->Position.setValue(SVec2DF(565.0f * s, 45.0f * s));
    m_tabBar->Size.setValue(SVec2DF(790.0f * s, 50.0f * s));
    m_tabBar->BackgroundBrush.setValue(CClientMenuBuilder::brush(builder.m_primaryColor, 0.05f * 0.9f, 0.9f));
    m_tabBar->ForegroundBrush.setValue(CClientMenuBuilder::brush(builder.m_textColor, 1.0f));
    m_menuRoot->addContent(m_tabBar.get());
    // The manager owns the tab bar and through it the buttons, so a counted reference in their
    // handlers would close a ring that is never freed.
    CWeakPtr<CClientMenuManager> self(this);
    for (const STab& tab : s_tabs)
    {
        CRefPtr<CUIButton> button = builder.createButton(192.0f, 40.0f, textID(tab.text), CClientMenuBuilder::C_NO_TEXT);
        button->Position.setValue(SVec2DF(tab.x * s, 0.0f));
        button->RaiseOnDown.setValue(false);
        const auto page = static_cast<std::int32_t>(tab.page);
        // Captures the page number and no widget, because openPage may rebuild the menu and
        // replace the tab bar, this button included.
        button->setOnClick(
            [self, page](CUIButton*)
            {
                if (CClientMenuManager* manager = self.get())
                {
                    manager->openPage(page);
                }
            });
        // _setMenuState stores the new state before building, so the tab lit here is the one being
        // opened.
        if (page == m_menuState)
        {
            button->NormalBackgroundBrush.setValue(CClientMenuBuilder::brush(builder.m_primaryColor, 0.5f * 0.75f, 0.75f));
            button->NormalForegroundBrush.setValue(CClientMenuBuilder::brush(builder.m_highlightColor, 5.0f));
        }
        m_tabBar->addContent(button.get());
    }
    for (const SInfoBox& box : s_boxes)
    {
        CRefPtr<CUITextBlock> text;
        // The builder hands the text block back through the last argument; the panel itself holds
        // it as content.
        CRefPtr<CUIPanel> panel = builder.createInfoPanel(140.0f, 28.0f, CString(C_INFO_SVG), textID(box.text),
                                                          textID(box.toolTip), &text);
        panel->Position.setValue(SVec2DF(box.x * s, 55.0f * s));
        m_menuRoot->addContent(panel.get());
        if (box.credits)
        {
            m_creditsText = text;
        }
    }
}

// Builds the rows once from the leaderboard as it stands. They do not follow later changes of
// score or players until the page is built again.
void CClientMenuManager::_buildStatsPage()
{
    const float s = m_uiScale;
    CGUIManager* gui = m_guiManager.get();
    const CClientMenuBuilder& builder = *m_builder;
    const auto framed = [&](SVec2DF position, SVec2DF size)
    {
        auto panel = CRefPtr<CUIPanel>::adopt(new CUIPanel(gui));
        panel->Padding.setValue(SVec4DF(5.0f * s, 5.0f * s, 5.0f * s, 5.0f * s));
        panel->Position.setValue(position);
        panel->Size.setValue(size);
        panel->BackgroundBrush.setValue(CClientMenuBuilder::brush(builder.m_primaryColor, 0.025f * 0.35f, 0.35f));
        panel->ForegroundBrush.setValue(CClientMenuBuilder::brush(builder.m_textColor, 1.0f));
        return panel;
    };
    CRefPtr<CUIPanel> frame = framed(SVec2DF(100.0f * s, 110.0f * s), SVec2DF(1720.0f * s, 900.0f * s));
    m_menuRoot->addContent(frame.get());
    CRefPtr<CUIPanel> columns[2];
    for (int t = 0; t < 2; ++t)
    {
        columns[t] = framed(SVec2DF((t == 0 ? 5.0f : 875.0f) * s, 5.0f * s), SVec2DF(840.0f * s, 870.0f * s));
        // The column can be scrolled because the number of rows has no limit here.
        builder.addVerticalScrollbar(*columns[t]);
        frame->addContent(columns[t].get());
    }

    CClient* client = m_client.get();
    CHUDPipe* hud = client != nullptr ? client->m_hudPipe.get() : nullptr;
    const CClientLeaderboard* board = hud != nullptr ? hud->getLeaderboard() : nullptr;
    if (board == nullptr)
    {
        // The frame and its two columns are already in place, so the page shows them empty.
        return;
    }
    // The client needs no null test at this point: a board can only have come from its HUD pipe.
    const std::uint8_t ownTeam = client->m_player != nullptr ? client->m_player->getTeamID() : SHUDTeamColors::C_NO_TEAM;
    // The same index picks the sorted list, the team whose colour is asked for and the column, so
    // list 0 fills the left column and list 1 the right.
    for (std::uint32_t t = 0; t < 2; ++t)
    {
        const SColorF teamColor = SHUDTeamColors::color(ownTeam, static_cast<std::uint8_t>(t), true, hud->m_neutralColor);
        float y = 0.0f;
        const CArray<SPlayerListSort>& list = board->m_sortedLists[t];
        for (std::uint64_t i = 0; i < list.getSize(); ++i)
        {
            const auto found = board->m_players.find(list[i].m_index);
            if (found == board->m_players.end())
            {
                // An index in the sorted list with no player behind it is skipped before y
                // advances, so it leaves no gap between the rows.
                continue;
            }
            const SLeaderboardPlayer& entry = found->second;
            // Dims colour and alpha alike to a quarter for an entry that is not recent.
            const float v = entry.m_recent ? 1.0f : 0.25f;
            auto row = CRefPtr<CUIPanel>::adopt(new CUIPanel(gui));
            row->Padding.setValue(SVec4DF(2.0f * s, 2.0f * s, 2.0f * s, 2.0f * s));
            row->Position.setValue(SVec2DF(0.0f, y));
            row->Size.setValue(SVec2DF(800.0f * s, 24.0f * s));
            // The local player's row is yellow in place of the team colour, and dims in the same
            // way.
            if (static_cast<std::int64_t>(entry.m_index) == board->m_localPlayerIndex)
            {
                row->BackgroundBrush.setValue(solid(0.09f, 0.09f, 0.0f, 0.9f));
                row->ForegroundBrush.setValue(solid(v, v, 0.0f, v));
            }
            else
            {
                row->BackgroundBrush.setValue(CClientMenuBuilder::brush(builder.m_primaryColor, 0.025f * 0.9f, 0.9f));
                row->ForegroundBrush.setValue(solid(teamColor.r * v, teamColor.g * v, teamColor.b * v, teamColor.a * v));
            }
            CRefPtr<CUITextBlock> name = m_builder->createTextLabel(256.0f, 20.0f, entry.m_name, TUITextAlignmentHorizontal::Left,
                                                                    TUITextAlignmentVertical::Center, 15.0f);
            // It shows the row's foreground.
            name->ForegroundBrush.setValue(CRefPtr<CUIBrush>());
            name->Position.setValue(SVec2DF(0.0f, 0.0f));
            row->addContent(name.get());
            columns[t]->addContent(row.get());
            // Rows follow at their height plus 2 units: at scale 1 they start at 0, 26, 52 and so
            // on. A column is 860 high inside its padding, so 33 rows fit before it has to scroll.
            y += 2.0f * s + row->Size.getValue().y;
        }
    }
}

// Does not compare with the current state, so calling it with the same number rebuilds the menu;
// the callers test first. The number must be stored before the build, which reads it for the page
// and the lit tab.
void CClientMenuManager::_setMenuState(std::int32_t state)
{
    m_menuState = state;
    logMenuState(state);
    buildGameMenu();
}

void CClientMenuManager::openPage(std::int32_t page)
{
    // Stored even when the page is already open. Passing the Closed number here would leave
    // toggleGameMenu without a page to open.
    m_lastTab = page;
    if (m_menuState != page)
    {
        _setMenuState(page);
    }
}

void CClientMenuManager::closeGameMenu()
{
    if (m_menuState != static_cast<std::int32_t>(TMenuState::Closed))
    {
        _setMenuState(static_cast<std::int32_t>(TMenuState::Closed));
    }
}

void CClientMenuManager::toggleGameMenu()
{
    if (m_mainMenuShown)
    {
        return;
    }
    if (m_menuState != static_cast<std::int32_t>(TMenuState::Closed))
    {
        // Bypasses openPage so m_lastTab keeps its value: with the ship page open, one toggle goes
        // from 2 to 0 and the next back to 2. Before a page has been chosen the first toggle opens
        // the star map.
        _setMenuState(static_cast<std::int32_t>(TMenuState::Closed));
    }
    else if (m_lastTab != static_cast<std::int32_t>(TMenuState::Closed))
    {
        _setMenuState(m_lastTab);
    }
}

bool CClientMenuManager::isMenuOpen() const
{
    return m_menuState != static_cast<std::int32_t>(TMenuState::Closed) || m_mainMenuShown;
}

void CClientMenuManager::showMainMenu(bool show)
{
    // Keeps a repeated call from putting a second window over the first.
    if (show == m_mainMenuShown)
    {
        return;
    }
    // Changed before the GUI is looked at, so isMenuOpen follows the request even when no window
    // can be made.
    m_mainMenuShown = show;
    if (m_mainMenuWindow != nullptr)
    {
        m_mainMenuWindow->close();
        m_mainMenuWindow = nullptr;
    }
    CGUIManager* gui = m_guiManager.get();
    if (!show || gui == nullptr)
    {
        return;
    }
    updateLayout();
    const float s = m_uiScale;
    // This window hangs on the GUI's root panel and not on m_menuRoot, so the offset has to be
    // added by hand. The corner lies half of 310 x 410 away from the centre, hence 155 and 205.
    const SVec2DF centre(m_uiOffset.x + 960.0f * s, m_uiOffset.y + 540.0f * s);
    CClientMenuBuilder& builder = *m_builder;
    m_mainMenuWindow = CRefPtr<CGUIWindow>::adopt(new CGUIWindow(gui));
    m_mainMenuWindow->Padding.setValue(SVec4DF(11.0f * s, 11.0f * s, 11.0f * s, 11.0f * s));
    m_mainMenuWindow->Position.setValue(SVec2DF(centre.x - 155.0f * s, centre.y - 205.0f * s));
    // Inside 11 units of padding this leaves 288 x 388: the width of a button, and room for six of
    // 60 with five gaps of 5, which take 385.
    m_mainMenuWindow->Size.setValue(SVec2DF(310.0f * s, 410.0f * s));
    m_mainMenuWindow->BackgroundBrush.setValue(CClientMenuBuilder::brush(builder.m_primaryColor, 0.025f * 0.9f, 0.9f));
    m_mainMenuWindow->ForegroundBrush.setValue(CClientMenuBuilder::brush(builder.m_textColor, 1.0f));
    gui->getRootPanel()->addContent(m_mainMenuWindow.get());

    static const SMainMenuButton s_buttons[] = {
        {"UI_Menu_Main_Resume", "UI_Menu_Main_Resume_ToolTip"},
        {"UI_Menu_Main_Return", "UI_Menu_Main_Return_ToolTip"},
        {"UI_Menu_Main_Help_Controls", "UI_Menu_Main_Help_Controls_ToolTip"},
        {"UI_Menu_Main_Help_HUD", "UI_Menu_Main_Help_HUD_ToolTip"},
        {"UI_Menu_Main_Options", "UI_Menu_Main_Options_ToolTip"},
        {"UI_Menu_Main_Exit", "UI_Menu_Main_Exit_ToolTip"},
    };
    CWeakPtr<CClientMenuManager> self(this);
    // Makes a click handler for one help screen number. The handler sets the number on the HUD
    // pipe and then closes the tab menu as well as the main menu, so neither covers the HUD.
    const auto helpScreen = [self](std::int32_t screen)
    {
        return [self, screen](CUIButton*)
        {
            CClientMenuManager* manager = self.get();
            if (manager == nullptr)
            {
                return;
            }
            CClient* client = manager->m_client.get();
            if (client != nullptr && client->m_hudPipe != nullptr)
            {
                client->m_hudPipe->m_helpScreen = screen;
            }
            manager->closeGameMenu();
            manager->showMainMenu(false);
        };
    };
    float y = 0.0f;
    for (std::uint32_t i = 0; i < 6; ++i)
    {
        CRefPtr<CUIButton> button =
            builder.createButton(288.0f, 60.0f, textID(s_buttons[i].text), textID(s_buttons[i].toolTip));
        button->Padding.setValue(SVec4DF(0.0f, 0.0f, 0.0f, 0.0f));
        button->Position.setValue(SVec2DF(0.0f, y));
        y += button->Size.getValue().y + 5.0f * s;
        // The cases are positions in s_buttons; moving an entry there means moving its case too.
        switch (i)
        {
        case 0:
            button->setOnClick(
                [self](CUIButton*)
                {
                    if (CClientMenuManager* manager = self.get())
                    {
                        manager->showMainMenu(false);
                    }
                });
            break;
        case 2:
            button->setOnClick(helpScreen(1));
            break;
        case 3:
            button->setOnClick(helpScreen(2));
            break;
        case 5:
            button->setOnClick(
                [self](CUIButton*)
                {
                    if (CClientMenuManager* manager = self.get())
                    {
                        manager->showExitConfirmation();
                    }
                });
            break;
        default:
            // Return and Options are shown but do not react.
            button->Active.setValue(false);
            break;
        }
        m_mainMenuWindow->addContentChild(button.get());
    }
    m_mainMenuWindow->showModal();
}

void CClientMenuManager::showExitConfirmation()
{
    // The builder fills both pointers with the dialog's buttons, whose handlers are set further
    // down.
    CRefPtr<CUIButton> yes;
    CRefPtr<CUIButton> cancel;
    CRefPtr<CGUIWindow> dialog =
        m_builder->createDialog(600.0f, 400.0f, textID("UI_Menu_Exit_Title"), textID("UI_Menu_Exit_Descr"),
                                textID("UI_Menu_Exit_Yes"), textID("UI_Menu_Exit_Cancel"), &yes, &cancel);
    dialog->showModal();
    // A counted reference keeps the manager alive for as long as the Yes handler exists. It forms
    // no ring, since the manager stores no pointer to the dialog.
    CRefPtr<CClientMenuManager> self(this);
    // The window is held weakly: a counted reference from its own button would keep the tree alive for ever.
    CWeakPtr<CGUIWindow> window(dialog.get());
    yes->setOnClick(
        [self, window](CUIButton*)
        {
            logPrint("User selected EXIT: YES\n");
            CClient* client = self->m_client.get();
            CApplication* application = client != nullptr ? client->m_application.get() : nullptr;
            if (application != nullptr)
            {
                // Marks the application as quitting and returns normally, so the dialog is still
                // closed below.
                application->m_state = CApplication::StateQuitting;
                application->m_quit = true;
            }
            if (CGUIWindow* shown = window.get())
            {
                shown->close();
            }
        });
    cancel->setOnClick(
        [window](CUIButton*)
        {
            logPrint("User selected EXIT: Cancel\n");
            if (CGUIWindow* shown = window.get())
            {
                shown->close();
            }
        });
}

bool CClientMenuManager::closeTopWindow()
{
    CGUIManager* gui = m_guiManager.get();
    if (gui == nullptr)
    {
        return false;
    }
    const CArray<CRefPtr<CGUIWindow>>& shown = gui->getModalWindows();
    // Walks from the end, where the topmost window is. Counting i down to 1 and reading i - 1
    // avoids an unsigned index passing below zero. With the exit dialog over the main menu, the
    // first call closes the dialog and the second the main menu.
    for (std::uint64_t i = shown.getSize(); i > 0; --i)
    {
        CGUIWindow* window = shown[i - 1].get();
        // A window already closed can still be in the list and must not use up the key press.
        if (window == nullptr || window->isClosed())
        {
            continue;
        }
        if (window == m_mainMenuWindow.get())
        {
            // Closing the window directly would leave m_mainMenuShown set; toggleGameMenu would
            // then refuse to work and isMenuOpen would stay true.
            showMainMenu(false);
        }
        else
        {
            window->close();
        }
        return true;
    }
    return false;
}
