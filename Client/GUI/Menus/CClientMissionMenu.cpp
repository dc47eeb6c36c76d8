/*
 * Lists the battle missions and lets the player make one the HUD target. buildPage creates all the
 * panels and runs the mission table through _addBattleList twice, once for each side of the attack
 * and defence split. A row click leads to selectMission, which fills the title and description
 * panels and enables the button; that button leads to selectTarget. Between these steps only the
 * battle ID is kept, and the mission is looked up afresh each time, because the table can change
 * while the page is open. Rows show the state at build time, as nothing refreshes them afterwards.
 */
#include "Client/GUI/Menus/CClientMissionMenu.h"

#include "Client/Audio/CClientAudioManager.h"
#include "Client/CClient.h"
#include "Client/CClientGameManager.h"
#include "Client/Events/CClientMenuBuilder.h"
#include "Client/Events/CClientMenuManager.h"
#include "Client/GUI/CClientTargetSelector.h"
#include "Client/GUI/CHUDPipe.h"
#include "Client/GUI/CIndicatorsManager.h"
#include "Client/GUI/HUDFormats.h"
#include "Client/GUI/Menus/MenuPlaceRows.h"
#include "Client/GUI/TextArguments.h"
#include "Client/Game/CClientMissionManager.h"
#include "Common/Actors/CGameActorManager.h"
#include "IGUI/CGUIManager.h"
#include "IGUI/Controls/CUIButton.h"
#include "IGUI/Controls/CUIPanel.h"
#include "IGUI/Controls/CUIShapeElement.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Types/CNameTag.h"
#include "ISound/C2DSound.h"

#include <algorithm>
#include <cstdio>

using namespace Orvane::Engine;

namespace MissionMenu
{
    std::uint32_t textID(const char* key)
    {
        return CNameTag(key).getID();
    }

    // Null when any link from the client to the mission manager is absent, so callers need a
    // single test.
    CClientMissionManager* missionManager(CClient* client)
    {
        CClientGameManager* game = client != nullptr ? client->m_gameManager.get() : nullptr;
        return game != nullptr ? game->m_missionManager.get() : nullptr;
    }

    CIndicatorsManager* indicators(CClient* client)
    {
        CHUDPipe* hud = client != nullptr ? client->m_hudPipe.get() : nullptr;
        return hud != nullptr ? hud->getIndicators() : nullptr;
    }

    // The mission's location in the indicator table, or null when the id is outside it.
    const SClientIndicatorInfo* location(CClient* client, const SClientBattleMission& mission)
    {
        CIndicatorsManager* table = indicators(client);
        return table != nullptr ? table->getIndicator(mission.m_targetID) : nullptr;
    }

    // The planet within twice its radius of the point, by its indicator name; "Unknown" otherwise.
    CString placeName(CClient* client, const SVec3DD& point)
    {
        CGameActorManager* actors = client != nullptr ? client->m_actorManager.get() : nullptr;
        CIndicatorsManager* table = indicators(client);
        if (actors != nullptr && table != nullptr)
        {
            // Both start at 0 so that the distance test below fails, and "Unknown" results, if the
            // search leaves them untouched.
            double distance = 0.0;
            double radius = 0.0;
            const std::uint32_t planet = actors->findClosestPlanet(point, distance, radius);
            const SClientIndicatorInfo* info = table->getIndicator(planet);
            // The bound is strict: with a radius of 100, a point at distance 199 gets the planet's
            // name and one at 200 does not.
            if (info != nullptr && distance < radius * 2.0)
            {
                return info->m_name;
            }
        }
        return CString("Unknown");
    }
} // namespace MissionMenu

CClientMissionMenu::CClientMissionMenu(CClientMenuManager* menuManager) : m_menuManager(menuManager)
{
    if (menuManager != nullptr)
    {
        m_client = menuManager->m_client.get();
        m_guiManager = menuManager->m_guiManager.get();
    }
}

CClientMissionMenu::~CClientMissionMenu() = default;

float CClientMissionMenu::odds(const SClientBattleMission& mission, std::uint8_t ownTeam)
{
    const std::int32_t* strength = mission.m_teamValues;
    // The team is checked before it is used as an index, so a viewer without a team counts as
    // strength 0 instead of reading past the array.
    const auto own = static_cast<float>(ownTeam < SClientBattleMission::C_TEAM_VALUES ? strength[ownTeam] : 0);
    // The small constant keeps the divisor from being zero when all three strengths are 0; the
    // result is then 0. Strengths of 30, 10 and 20 give team 0 a share of about 0.5.
    const float total = static_cast<float>(strength[0]) + 0.0001f + static_cast<float>(strength[1]) +
                        static_cast<float>(strength[2]);
    return own / total;
}

SColorF CClientMissionMenu::rowColor(const SClientBattleMission& mission, std::uint8_t ownTeam, const SColorF& text,
                                     const SColorF& ally, const SColorF& enemy)
{
    const float share = odds(mission, ownTeam);
    // Both bounds are strict, so a share between them, such as 0.5, keeps the text colour. A share
    // of 0, as for a viewer without a team, gets the enemy colour.
    SColorF color = share < 0.4f ? enemy : (share > 0.6f ? ally : text);
    if (mission.m_critical != 0)
    {
        // A quarter of the colour is kept and three quarters of opaque red are added, so opaque
        // white (1, 1, 1, 1) becomes (1, 0.25, 0.25, 1). The odds still show faintly through the
        // red.
        color = SColorF(color.r * 0.25f + 0.75f, color.g * 0.25f, color.b * 0.25f, color.a * 0.25f + 0.75f);
    }
    return color;
}

CRefPtr<SClientBattleMission> CClientMissionMenu::_findMission(std::int32_t battleID) const
{
    CClientMissionManager* missions = MissionMenu::missionManager(m_client.get());
    // -1 means no selection. It has to be refused before the cast below, which would turn it into
    // 4294967295.
    if (missions == nullptr || battleID < 0)
    {
        return CRefPtr<SClientBattleMission>();
    }
    return missions->findMission(static_cast<std::uint32_t>(battleID));
}

void CClientMissionMenu::buildPage()
{
    CClientMenuManager* manager = m_menuManager.get();
    if (manager == nullptr || manager->m_menuRoot == nullptr)
    {
        return;
    }
    // A rebuild drops the selection, in step with the new Select Target button, which starts
    // inactive, and the new description panel, which starts empty.
    m_selectedBattleID = -1;
    const float s = manager->m_uiScale;
    CClientMenuBuilder& builder = *manager->m_builder;
    CGUIManager* gui = m_guiManager.get();

    CRefPtr<CUIPanel> frame = createMenuPanel(builder, 0.025f, 100.0f * s, 110.0f * s, 1720.0f * s, 900.0f * s);
    manager->m_menuRoot->addContent(frame.get());
    // Positions from here on are relative to the frame: the right column starts at 540 and is 1160
    // wide, so it ends at 1700, inside the frame's 1720.
    m_listPanel = createMenuPanel(builder, 0.0025f, 10.0f * s, 10.0f * s, 512.0f * s, 870.0f * s);
    builder.addVerticalScrollbar(*m_listPanel);
    frame->addContent(m_listPanel.get());

    // The running height of the list, before UI scaling. The helpers take it by reference and move
    // it on, so the order of the calls is the order on screen. With no missions each section takes
    // 44 + 8 = 52, which puts the third heading at 104.
    float y = 0.0f;
    _addBattleList(y, false);
    _addBattleList(y, true);
    for (const char* title : {"UI_Menu_Mission_Categ_Battle_Coop_Name", "UI_Menu_Mission_Categ_Battle_Personal_Name",
                              "UI_Menu_Mission_Categ_Battle_Bounties_Name"})
    {
        _addHeading(y, title, "UI_Menu_Mission_Categ_Battle_Req");
        y += 8.0f;
    }

    m_titlePanel = createMenuPanel(builder, 0.0025f, 540.0f * s, 10.0f * s, 1160.0f * s, 40.0f * s);
    m_titlePanel->Padding.setValue(SVec4DF(5.0f * s, 0.0f, 5.0f * s, 0.0f));
    frame->addContent(m_titlePanel.get());
    CRefPtr<CUITextBlock> title = builder.createLabel(1160.0f, 40.0f, MissionMenu::textID("UI_Menu_Mission_Title"),
                                                      TUITextAlignmentHorizontal::Left, 0.0f);
    m_titlePanel->addContent(title.get());

    m_descriptionPanel = createMenuPanel(builder, 0.0025f, 540.0f * s, 70.0f * s, 1160.0f * s, 300.0f * s);
    frame->addContent(m_descriptionPanel.get());

    CRefPtr<CUIPanel> picture = createMenuPanel(builder, 0.0025f, 540.0f * s, 390.0f * s, 1160.0f * s, 428.0f * s);
    frame->addContent(picture.get());
    auto shape = CRefPtr<CUIShapeElement>::adopt(new CUIShapeElement(gui));
    shape->setSvg(CString("$UI/WIP.svg"), CClientMenuBuilder::C_SVG_QUALITY);
    shape->AutoScale.setValue(true);
    // The picture is a square of three quarters of the panel's height, centred both ways. At scale
    // 1 the side is 321, the left edge 419.5 and the top edge 53.5.
    const float side = 428.0f * s * 0.75f;
    shape->Size.setValue(SVec2DF(side, side));
    shape->Position.setValue(SVec2DF((1160.0f * s - side) * 0.5f, (428.0f * s - side) * 0.5f));
    const SColorF& text = builder.m_textColor;
    // All four components are cut to a twentieth, alpha included, which leaves the picture as a
    // faint watermark.
    shape->ForegroundBrush.setValue(CRefPtr<CUIBrush>::adopt(
        new CUIBrush(SVec4DF(text.r * 0.05f, text.g * 0.05f, text.b * 0.05f, text.a * 0.05f))));
    picture->addContent(shape.get());

    // The page holds the button and the button holds its callback, so a strong reference here
    // would form a cycle. With the weak one, a click after the page has gone does nothing.
    CWeakPtr<CClientMissionMenu> self(this);
    m_selectTargetButton = builder.createButton(256.0f, 40.0f, MissionMenu::textID("UI_Menu_Mission_Button_Select_Target"),
                                                MissionMenu::textID("UI_Menu_Mission_Button_Select_Target_ToolTip"));
    // Stays inactive until selectMission has accepted a mission.
    m_selectTargetButton->Active.setValue(false);
    m_selectTargetButton->Padding.setValue(SVec4DF(4.0f * s, 4.0f * s, 4.0f * s, 4.0f * s));
    m_selectTargetButton->Position.setValue(SVec2DF(540.0f * s, 838.0f * s));
    m_selectTargetButton->setOnClick(
        [self](CUIButton*)
        {
            if (CClientMissionMenu* menu = self.get())
            {
                menu->selectTarget();
            }
        });
    frame->addContent(m_selectTargetButton.get());

    // Accepting a mission has no behaviour yet.
    m_acceptButton = builder.createButton(256.0f, 40.0f, MissionMenu::textID("UI_Menu_Mission_Button_Accept"),
                                          CClientMenuBuilder::C_NO_TEXT);
    m_acceptButton->Active.setValue(false);
    m_acceptButton->Padding.setValue(SVec4DF(4.0f * s, 4.0f * s, 4.0f * s, 4.0f * s));
    m_acceptButton->Position.setValue(SVec2DF(1444.0f * s, 838.0f * s));
    m_acceptButton->setOnClick([](CUIButton*) {});
    frame->addContent(m_acceptButton.get());
}

// Uses the menu manager and m_listPanel without testing them, so it may only be called once
// buildPage has checked the manager and created the list panel.
void CClientMissionMenu::_addHeading(float& y, const char* title, const char* third)
{
    CClientMenuBuilder& builder = *m_menuManager->m_builder;
    const float s = builder.scale();
    struct SColumn
    {
        const char* text;
        float x;
        float width;
        float height;
        TUITextAlignmentHorizontal alignment;
    };
    // The offsets 180, 324 and 398 are repeated for the cells in _addBattleList; change them
    // together or the headings no longer stand over their columns.
    const SColumn columns[] = {
        {title, 0.0f, 172.0f, 40.0f, TUITextAlignmentHorizontal::Left},
        {"UI_Menu_Mission_Categ_Location", 180.0f, 140.0f, 32.0f, TUITextAlignmentHorizontal::Left},
        {"UI_Menu_Mission_Categ_Distance", 324.0f, 70.0f, 32.0f, TUITextAlignmentHorizontal::Left},
        {third, 398.0f, 70.0f, 32.0f, TUITextAlignmentHorizontal::Right},
    };
    for (const SColumn& column : columns)
    {
        CRefPtr<CUITextBlock> label = builder.createLabel(column.width, column.height, MissionMenu::textID(column.text),
                                                          column.alignment, 0.0f);
        label->Position.setValue(SVec2DF(column.x * s, y * s));
        m_listPanel->addContent(label.get());
    }
    y += 44.0f;
}

void CClientMissionMenu::_addBattleList(float& y, bool defence)
{
    // The heading is added before anything is tested, so an empty list, or a page without client
    // or HUD, still shows its category.
    _addHeading(y,
                defence ? "UI_Menu_Mission_Categ_Battle_Defense_Name" : "UI_Menu_Mission_Categ_Battle_Attack_Name",
                "UI_Menu_Mission_Categ_Battle_Odds");
    CClient* client = m_client.get();
    CClientMissionManager* missions = MissionMenu::missionManager(client);
    CHUDPipe* hud = client != nullptr ? client->m_hudPipe.get() : nullptr;
    CClientMenuBuilder& builder = *m_menuManager->m_builder;
    if (missions != nullptr && hud != nullptr)
    {
        const SMenuViewer viewer = menuViewer(client);
        CWeakPtr<CClientMissionMenu> self(this);
        for (std::uint64_t i = 0; i < missions->m_missions.getSize(); ++i)
        {
            const SClientBattleMission* mission = missions->m_missions[i].get();
            // The two comparisons put each mission in exactly one of the two lists. For a viewer
            // of team 1, a mission defended by team 1 passes only when defence is true, and one
            // defended by team 2 only when it is false.
            if (mission == nullptr || (mission->m_defendingTeam == viewer.m_teamID) != defence)
            {
                continue;
            }
            const SClientIndicatorInfo* place = MissionMenu::location(client, *mission);
            // Without an indicator there is neither a name nor a position to show, so the mission
            // gets no row.
            if (place == nullptr)
            {
                continue;
            }
            const SColorF color =
                rowColor(*mission, viewer.m_teamID, builder.m_textColor, hud->m_allyColor, hud->m_enemyColor);
            char odds[32];
            if (mission->m_showOdds != 0)
            {
                // The strengths are signed, so the share is clamped before it becomes a
                // percentage. The cast drops the fraction: strengths of 20 against 10 show as 66
                // %.
                const float share = std::clamp(CClientMissionMenu::odds(*mission, viewer.m_teamID), 0.0f, 1.0f);
                std::snprintf(odds, sizeof(odds), "%d %%", static_cast<int>(share * 100.0f));
            }
            else
            {
                // Missions that do not show their odds use the same column for their timer, cut to
                // a whole number.
                std::snprintf(odds, sizeof(odds), "%ds", static_cast<int>(mission->m_timer));
            }
            CRefPtr<CUIButton> row = addPlaceRow(
                builder, *m_listPanel, y, 476.0f, color,
                {{36.0f, 140.0f, place->m_name},
                 {180.0f, 140.0f, MissionMenu::placeName(client, place->m_position)},
                 {324.0f, 70.0f, formatDistance((place->m_position - viewer.m_position).length())},
                 {398.0f, 70.0f, CString(odds), TUITextAlignmentHorizontal::Right}});
            // The callback keeps the ID and not the mission pointer, since the mission may be gone
            // by the time the row is clicked.
            const auto battleID = static_cast<std::int32_t>(mission->m_battleID);
            row->setOnClick(
                [self, battleID](CUIButton*)
                {
                    if (CClientMissionMenu* menu = self.get())
                    {
                        menu->selectMission(battleID);
                    }
                });
            y += 44.0f;
        }
    }
    y += 8.0f;
}

void CClientMissionMenu::selectMission(std::int32_t battleID)
{
    CClient* client = m_client.get();
    // The counted reference keeps the mission's record alive to the end of the method, even if the
    // manager drops it meanwhile.
    CRefPtr<SClientBattleMission> mission = _findMission(battleID);
    const SClientIndicatorInfo* place = mission != nullptr ? MissionMenu::location(client, *mission) : nullptr;
    if (place == nullptr)
    {
        // buildPage resets the selection too, but only after its own checks; clearing it here also
        // covers the case where it returns early for want of a menu root.
        m_selectedBattleID = -1;
        buildPage();
        return;
    }
    CClientMenuManager* manager = m_menuManager.get();
    // A null title panel means the page was never built. buildPage sets the description panel and
    // the button in the same pass, so this one test covers them as well.
    if (manager == nullptr || m_titlePanel == nullptr)
    {
        return;
    }
    // Recorded only after every check has passed, so the button is never enabled for a mission
    // that could not be shown.
    m_selectedBattleID = battleID;
    m_selectTargetButton->Active.setValue(true);
    // The old labels have to go first, or the new text would be added to that of the previous
    // selection.
    m_titlePanel->clearContent();
    m_descriptionPanel->clearContent();

    CClientMenuBuilder& builder = *manager->m_builder;
    const CString title =
        substituteTextArguments(builder.text(MissionMenu::textID("UI_Menu_Mission_Categ_Battle_Name_Descr")), place->m_name);
    m_titlePanel->addContent(builder
                                 .createTextLabel(1160.0f, 40.0f, title, TUITextAlignmentHorizontal::Left,
                                                  TUITextAlignmentVertical::Center, 0.0f)
                                 .get());
    // The same comparison that splits the lists, but with the viewer's team read again at the
    // click. After a change of team the text follows the new side, while the row stays where it
    // was built.
    const bool defend = mission->m_defendingTeam == menuViewer(client).m_teamID;
    CString description = substituteTextArguments(
        builder.text(MissionMenu::textID(defend ? "UI_Menu_Mission_Categ_Battle_Descr_Defend"
                                   : "UI_Menu_Mission_Categ_Battle_Descr_Attack")),
        place->m_name);
    if (mission->m_critical != 0)
    {
        // The critical notice is appended after the place name has been substituted, so an
        // argument placeholder in that text would not be filled in.
        description += "[br][br]";
        description += builder.text(MissionMenu::textID(defend ? "UI_Menu_Mission_Categ_Battle_Descr_Critical_Defend"
                                                  : "UI_Menu_Mission_Categ_Battle_Descr_Critical_Attack"));
    }
    m_descriptionPanel->addContent(builder
                                       .createTextLabel(1160.0f, 300.0f, description, TUITextAlignmentHorizontal::Left,
                                                        TUITextAlignmentVertical::Top, 32.0f)
                                       .get());
}

void CClientMissionMenu::selectTarget()
{
    // The mission may have ended since it was selected. In that case, or with nothing selected,
    // the method returns and leaves the menu open.
    CRefPtr<SClientBattleMission> mission = _findMission(m_selectedBattleID);
    if (mission == nullptr)
    {
        return;
    }
    logPrint("Selecting battle mission %d as HUD target %d..\n", static_cast<int>(mission->m_battleID),
             static_cast<int>(mission->m_targetID));
    CClient* client = m_client.get();
    CHUDPipe* hud = client != nullptr ? client->m_hudPipe.get() : nullptr;
    CClientTargetSelector* selector = hud != nullptr ? hud->getTargetSelector() : nullptr;
    // Choosing the location that is already the target plays no sound and sets nothing, but the
    // menu still closes below.
    if (selector != nullptr && selector->m_targetActorID != mission->m_targetID)
    {
        // The selector was reached through the client, so the client is known to be non-null here;
        // the audio manager is optional and only the sound depends on it.
        if (client->m_audioManager != nullptr)
        {
            client->m_audioManager->create2DSound(CNameTag::computeHash("Selected"), true, true);
        }
        selector->setTarget(mission->m_targetID);
    }
    // Closing comes last, once the target is set, and also happens when there is no HUD to receive
    // one.
    if (CClientMenuManager* manager = m_menuManager.get())
    {
        manager->closeGameMenu();
    }
}
