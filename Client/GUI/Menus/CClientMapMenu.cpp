/*
 * Builds the list of notable places over a small sunlit scene. The constructor hangs the sun,
 * which the base class created, into the base's octree; buildPage then reads the HUD's indicator
 * table once and turns each listed entry into a row. The distances are those at build time, as
 * update only repositions the camera. Client and HUD are optional: without them the list stays
 * empty, but the buttons still appear.
 */
#include "Client/GUI/Menus/CClientMapMenu.h"

#include "Client/CClient.h"
#include "Client/Events/CClientMenuBuilder.h"
#include "Client/Events/CClientMenuManager.h"
#include "Client/GUI/CHUDPipe.h"
#include "Client/GUI/CIndicatorsManager.h"
#include "Client/GUI/HUDFormats.h"
#include "Client/GUI/Menus/MenuPlaceRows.h"
#include "IGUI/CGUIManager.h"
#include "IGUI/Controls/CUIButton.h"
#include "IGUI/Controls/CUIPanel.h"
#include "IKernel/Types/CNameTag.h"
#include "ISceneGraph/Nodes/CInfiniteLight.h"
#include "ISceneGraph/Nodes/Octree/COctree.h"

using namespace Orvane::Engine;

namespace MapMenu
{
    struct SSpawnBaseButton
    {
        const char* text;
        const char* toolTip;
        float width;
        float x;
    };
    // Widths and positions are in units before UI scaling. The buttons stand side by side with
    // gaps of 24: 668 + 140 = 808, then 832 + 256 = 1088, then 1112.
    constexpr SSpawnBaseButton s_spawnBaseButtons[] = {
        {"UI_Menu_Starmap_SetSpawnBase", "UI_Menu_Starmap_SetSpawnBase_ToolTip", 256.0f, 832.0f},
        {"UI_Menu_Starmap_NextSpawnBase", "UI_Menu_Starmap_NextSpawnBase_ToolTip", 140.0f, 668.0f},
        {"UI_Menu_Starmap_PrevSpawnBase", "UI_Menu_Starmap_PrevSpawnBase_ToolTip", 128.0f, 1112.0f},
    };
} // namespace MapMenu

CClientMapMenu::CClientMapMenu(CClientMenuManager* menuManager)
    : CClientMenuScenePage(menuManager, SVec3DF(1.0f, 0.0f, 0.0f))
{
    // The base constructor creates the octree before the sun, so a sun that exists means the
    // octree does too.
    if (m_sunLight != nullptr)
    {
        m_sunLight->setPosition(SVec3DD(-30000000.0, 0.0, 0.0));
        m_octree->addChild(m_sunLight.get());
    }
}

CClientMapMenu::~CClientMapMenu()
{
    m_listPanel = nullptr;
}

bool CClientMapMenu::isListed(const SClientIndicatorInfo& place)
{
    // A free entry is refused whatever its other fields say; after that one criterion is enough,
    // so a size of exactly 2.0 qualifies by itself.
    return !place.isFree() && (place.m_type == 4 || place.m_type == 5 || place.m_size >= 2.0 ||
                               (place.m_serverFlags & 1u) != 0);
}

void CClientMapMenu::update(float)
{
    if (m_camera != nullptr)
    {
        // With pitch and yaw both 0 the forward axis is (0, 0, 1), which puts the camera at (0, 0,
        // -1).
        placeCamera(SVec3DD(0.0, 0.0, 0.0), 1.0, forwardAxis(m_pitch, m_yaw));
    }
}

void CClientMapMenu::buildPage()
{
    CClientMenuManager* manager = m_menuManager.get();
    if (manager == nullptr || manager->m_menuRoot == nullptr)
    {
        return;
    }
    const float s = manager->m_uiScale;
    CClientMenuBuilder& builder = *manager->m_builder;
    CClient* client = m_client.get();
    const SMenuViewer viewer = menuViewer(client);

    m_listPanel = createMenuPanel(builder, 0.0025f, 100.0f * s, 110.0f * s, 300.0f * s, 900.0f * s);
    builder.addVerticalScrollbar(*m_listPanel);
    manager->m_menuRoot->addContent(m_listPanel.get());

    CHUDPipe* hud = client != nullptr ? client->m_hudPipe.get() : nullptr;
    CIndicatorsManager* indicators = hud != nullptr ? hud->getIndicators() : nullptr;
    if (indicators != nullptr)
    {
        const CArray<SClientIndicatorInfo>& table = indicators->getIndicators();
        float y = 0.0f;
        for (std::uint64_t i = 0; i < table.getSize(); ++i)
        {
            const SClientIndicatorInfo& place = table[i];
            if (!isListed(place))
            {
                continue;
            }
            // Team 255 is tested before the viewer's own team, so places without a team keep the
            // text colour even if the viewer's team is 255 as well.
            const SColorF& color = place.m_teamID == 255 ? builder.m_textColor
                                   : place.m_teamID == viewer.m_teamID ? hud->m_allyColor
                                                                      : hud->m_enemyColor;
            CRefPtr<CUIButton> row =
                addPlaceRow(builder, *m_listPanel, y, 260.0f, color,
                            {{36.0f, 140.0f, place.m_name},
                             {180.0f, 70.0f, formatDistance((place.m_position - viewer.m_position).length())}});
            // What a place row is for is not settled: it does nothing.
            row->setOnClick([](CUIButton*) {});
            // Only listed places move y on, so skipped entries leave no gaps: the third row stands
            // at 88.
            y += 44.0f;
        }
    }

    for (const MapMenu::SSpawnBaseButton& entry : MapMenu::s_spawnBaseButtons)
    {
        CRefPtr<CUIButton> button = builder.createButton(entry.width, 40.0f, CNameTag(entry.text).getID(),
                                                         CNameTag(entry.toolTip).getID());
        button->RaiseOnDown.setValue(false);
        button->Active.setValue(false);
        button->Position.setValue(SVec2DF(entry.x * s, 1020.0f * s));
        button->setOnClick([](CUIButton*) {});
        manager->m_menuRoot->addContent(button.get());
    }
}
