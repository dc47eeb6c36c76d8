/*
 * Supplies what the menu pages with place lists share: the viewer's position and team, a clickable
 * row, and a styled panel. Layout is given in reference pixels and multiplied by the builder's
 * scale, except for the panel's position and size, which arrive in window pixels.
 */
#include "Client/GUI/Menus/MenuPlaceRows.h"

#include "Client/CClient.h"
#include "Client/Events/CClientMenuBuilder.h"
#include "Client/Player/CClientPlayer.h"
#include "Common/Actors/CActorComponent.h"
#include "IGUI/CUIBrush.h"
#include "IGUI/Controls/CUIButton.h"
#include "IGUI/Controls/CUIPanel.h"
#include "IGUI/Controls/CUIShapeElement.h"
#include "Common/Entities/CMyEntity.h"

using namespace Orvane::Engine;

SMenuViewer menuViewer(CClient* client)
{
    // The defaults, the origin and team 255, are what the caller gets without a player. A player
    // who controls no actor still supplies the team, while the position stays at the origin.
    SMenuViewer viewer;
    const CClientPlayer* player = client != nullptr ? client->m_player.get() : nullptr;
    if (player == nullptr)
    {
        return viewer;
    }
    viewer.m_teamID = player->getTeamID();
    // The reference is held in a local so that the entity stays alive while its component is read.
    CRefPtr<CMyEntity> controlled = player->getControlledActor();
    CActorComponent* actor = controlled != nullptr ? *controlled->getComponent<CActorComponent>() : nullptr;
    if (actor != nullptr)
    {
        viewer.m_position = actor->getPosition();
    }
    return viewer;
}

CRefPtr<CUIButton> addPlaceRow(CClientMenuBuilder& builder, CUIPanel& list, float y, float width, const SColorF& color,
                               std::initializer_list<SMenuRowCell> cells)
{
    const float s = builder.scale();
    // The builder's create calls receive unscaled reference sizes, whereas values set directly on
    // a control's properties are multiplied by s here.
    CRefPtr<CUIButton> button = builder.createButton(width, 40.0f, CClientMenuBuilder::C_NO_TEXT,
                                                     CClientMenuBuilder::C_NO_TEXT);
    button->Padding.setValue(SVec4DF(4.0f * s, 4.0f * s, 4.0f * s, 4.0f * s));
    button->Position.setValue(SVec2DF(0.0f, y * s));
    list.addContent(button.get());

    CGUIManager* gui = builder.m_guiManager.get();
    auto row = CRefPtr<CUIPanel>::adopt(new CUIPanel(gui));
    row->Padding.setValue(SVec4DF(0.0f, 0.0f, 0.0f, 0.0f));
    row->Position.setValue(SVec2DF(0.0f, 0.0f));
    // The row fills the button inside its padding of 4 on each side: 8 off the width, and 40 - 8 =
    // 32 for the height. At a width of 400 and a scale of 1.5 that is 588 by 48.
    row->Size.setValue(SVec2DF((width - 8.0f) * s, 32.0f * s));
    button->setContent(row.get());

    auto icon = CRefPtr<CUIShapeElement>::adopt(new CUIShapeElement(gui));
    icon->setSvg(CString("$UI/WIP.svg"), CClientMenuBuilder::C_SVG_QUALITY);
    icon->AutoScale.setValue(true);
    icon->Position.setValue(SVec2DF(0.0f, 0.0f));
    icon->Size.setValue(SVec2DF(32.0f * s, 32.0f * s));
    icon->ForegroundBrush.setValue(CClientMenuBuilder::brush(color, 1.0f));
    row->addContent(icon.get());
    for (const SMenuRowCell& cell : cells)
    {
        CRefPtr<CUITextBlock> label = builder.createTextLabel(cell.m_width, 32.0f, cell.m_text, cell.m_alignment,
                                                              TUITextAlignmentVertical::Center, 0.0f);
        // A cell's x counts from the row's left edge, where the icon takes the first 32 reference
        // pixels, so a cell starting below 32 overlaps it.
        label->Position.setValue(SVec2DF(cell.m_x * s, 0.0f));
        label->ForegroundBrush.setValue(CClientMenuBuilder::brush(color, 1.0f));
        row->addContent(label.get());
    }
    return button;
}

CRefPtr<CUIPanel> createMenuPanel(const CClientMenuBuilder& builder, float k, float x, float y, float width,
                                  float height)
{
    const float s = builder.scale();
    auto panel = CRefPtr<CUIPanel>::adopt(new CUIPanel(builder.m_guiManager.get()));
    // Only the padding is scaled here. At a scale of 1.5 it becomes 7.5, while a width of 300
    // stays 300, so callers must scale the position and size themselves.
    panel->Padding.setValue(SVec4DF(5.0f * s, 5.0f * s, 5.0f * s, 5.0f * s));
    panel->Position.setValue(SVec2DF(x, y));
    panel->Size.setValue(SVec2DF(width, height));
    panel->BackgroundBrush.setValue(CClientMenuBuilder::brush(builder.m_primaryColor, k * 0.9f, 0.9f));
    panel->ForegroundBrush.setValue(CClientMenuBuilder::brush(builder.m_textColor, 1.0f));
    return panel;
}
