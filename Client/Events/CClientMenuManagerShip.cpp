// The menu manager's ship page: the type's name, cost and affordability, the chevrons and the spawn, eject and
// team buttons around the ship page's preview.
#include "Client/CClient.h"
#include "Client/Events/CClientMenuBuilder.h"
#include "Client/Events/CClientMenuManager.h"
#include "Client/GUI/Menus/CClientShipMenu.h"
#include "Client/GUI/TextArguments.h"
#include "Client/Input/CClientInputEvents.h"
#include "Client/Input/CClientInputSystem.h"
#include "Client/Player/CClientPlayer.h"
#include "IGUI/Controls/CUIButton.h"
#include "IGUI/Controls/CUIPanel.h"
#include "IGUI/Controls/CUITextBlock.h"
#include "IKernel/Types/CNameTag.h"

#include <cstdio>
#include <functional>

using namespace Orvane::Engine;

namespace ShipPage
{
    std::uint32_t textID(const char* key)
    {
        return CNameTag(key).getID();
    }

    // Null when the client or its input system is missing, which the button actions test before
    // use.
    CClientInputEvents* inputEvents(CClient* client)
    {
        return client != nullptr && client->m_inputSystem != nullptr ? client->m_inputSystem->getEvents() : nullptr;
    }

    // Width and x are in reference units. The entry's position in the array also selects its
    // action.
    struct SShipButton
    {
        const char* text;
        const char* toolTip;
        float width;
        float x;
    };
} // namespace ShipPage

// Creates the widgets first and fills them last through updateShipSelection, which relies on the
// name, cost, warning and select widgets being there.
void CClientMenuManager::buildShipPage()
{
    auto* preview = dynamic_cast<CClientShipMenu*>(m_shipMenu.get());
    if (m_menuRoot == nullptr || preview == nullptr)
    {
        return;
    }
    const float s = m_uiScale;
    CClientMenuBuilder& builder = *m_builder;
    CWeakPtr<CClientMenuManager> self(this);
    // Runs the action on the live manager and its ship page.
    const auto withPage = [self](std::function<void(CClientMenuManager&, CClientShipMenu&)> action)
    {
        // The handler keeps its own copy of the action and looks the ship page up again at the
        // click, so it holds no pointer that could outlive the page. If the manager is gone, the
        // click does nothing.
        return [self, action](CUIButton*)
        {
            CClientMenuManager* manager = self.get();
            auto* page = manager != nullptr ? dynamic_cast<CClientShipMenu*>(manager->m_shipMenu.get()) : nullptr;
            if (page != nullptr)
            {
                action(*manager, *page);
            }
        };
    };

    m_shipNameText = builder.createLabel(384.0f, 64.0f, CClientMenuBuilder::C_NO_TEXT, TUITextAlignmentHorizontal::Center,
                                         0.0f);
    // The name is centred, 768 + 384 / 2 = 960, and the chevrons stand 48 units from it on either
    // side: the left one ends at 720, the right one starts at 1200, where the name ends at 1152.
    m_shipNameText->Position.setValue(SVec2DF(768.0f * s, 120.0f * s));
    m_menuRoot->addContent(m_shipNameText.get());

    m_shipUnavailableLabel = builder.createLabel(512.0f, 96.0f, ShipPage::textID("UI_Menu_Ship_Unavailable"),
                                                 TUITextAlignmentHorizontal::Center, 0.0f);
    m_shipUnavailableLabel->Position.setValue(SVec2DF(704.0f * s, 500.0f * s));
    m_shipUnavailableLabel->BackgroundBrush.setValue(CClientMenuBuilder::brush(builder.m_warningColor, 0.025f * 0.5f, 0.5f));
    m_shipUnavailableLabel->ForegroundBrush.setValue(CClientMenuBuilder::brush(builder.m_warningColor, 1.0f));
    // Hidden until updateShipSelection has compared the cost with the balance.
    m_shipUnavailableLabel->Visible.setValue(false);
    m_menuRoot->addContent(m_shipUnavailableLabel.get());

    CRefPtr<CUIPanel> cost = builder.createInfoPanel(192.0f, 40.0f, CString(C_INFO_SVG), CClientMenuBuilder::C_NO_TEXT,
                                                     ShipPage::textID("UI_Menu_Ship_Cost_ToolTip"), &m_shipCostText);
    cost->Position.setValue(SVec2DF(864.0f * s, 956.0f * s));
    m_menuRoot->addContent(cost.get());

    CRefPtr<CUIButton> left = builder.createIconButton(48.0f, 64.0f, CString("$UI/ChevronLeft.svg"));
    left->Position.setValue(SVec2DF(672.0f * s, 120.0f * s));
    left->setOnClick(withPage(
        [](CClientMenuManager& manager, CClientShipMenu& page)
        {
            // Zero is tested before subtracting, so the index cannot step below the first type.
            // With five types, for example, 0 goes to 4, and the right chevron takes 4 back to 0.
            page.m_selectedType = page.m_selectedType == 0 ? CClientShipMenu::C_TYPE_COUNT - 1 : page.m_selectedType - 1;
            manager.updateShipSelection();
        }));
    m_menuRoot->addContent(left.get());
    CRefPtr<CUIButton> right = builder.createIconButton(48.0f, 64.0f, CString("$UI/ChevronRight.svg"));
    right->Position.setValue(SVec2DF(1200.0f * s, 120.0f * s));
    right->setOnClick(withPage(
        [](CClientMenuManager& manager, CClientShipMenu& page)
        {
            page.m_selectedType = (page.m_selectedType + 1) % CClientShipMenu::C_TYPE_COUNT;
            manager.updateShipSelection();
        }));
    m_menuRoot->addContent(right.get());

    // Both panels are 300 wide, so they keep the same margin of 100 from the edges: 1520 + 300 =
    // 1820.
    for (const float x : {100.0f, 1520.0f})
    {
        auto side = CRefPtr<CUIPanel>::adopt(new CUIPanel(m_guiManager.get()));
        side->Padding.setValue(SVec4DF(5.0f * s, 5.0f * s, 5.0f * s, 5.0f * s));
        side->Position.setValue(SVec2DF(x * s, 200.0f * s));
        side->Size.setValue(SVec2DF(300.0f * s, 750.0f * s));
        side->BackgroundBrush.setValue(CClientMenuBuilder::brush(builder.m_primaryColor, 0.025f * 0.5f, 0.5f));
        side->ForegroundBrush.setValue(CClientMenuBuilder::brush(builder.m_textColor, 1.0f));
        builder.addVerticalScrollbar(*side);
        m_menuRoot->addContent(side.get());
    }

    // The select button is centred under the ship, 832 + 256 / 2 = 960, with a gap of 24 on either
    // side: eject ends at 808 and the team button starts at 1112.
    const ShipPage::SShipButton buttons[] = {
        {"UI_Menu_Ship_Select", "UI_Menu_Ship_Select_ToolTip", 256.0f, 832.0f},
        {"UI_Menu_Ship_Eject", "UI_Menu_Ship_Eject_ToolTip", 140.0f, 668.0f},
        {"UI_Menu_Ship_SwitchTeam", "UI_Menu_Ship_SwitchTeam_ToolTip", 128.0f, 1112.0f},
    };
    // Matched to the buttons by index, so both arrays must keep the same order and length.
    const std::function<void(CClientMenuManager&, CClientShipMenu&)> actions[] = {
        [](CClientMenuManager& manager, CClientShipMenu& page)
        {
            if (CClientInputEvents* events = ShipPage::inputEvents(manager.m_client.get()))
            {
                // Passes on the class name of the selected type and leaves the menu open; the
                // remainder keeps the index inside the table.
                events->setSpawnShipType(
                    CString(CClientShipMenu::s_types[page.m_selectedType % CClientShipMenu::C_TYPE_COUNT].m_className));
            }
        },
        [](CClientMenuManager& manager, CClientShipMenu&)
        {
            if (CClientInputEvents* events = ShipPage::inputEvents(manager.m_client.get()))
            {
                events->suicide();
            }
            // Ejecting closes the tab menu even when there are no input events to receive the
            // request.
            manager.closeGameMenu();
        },
        [](CClientMenuManager& manager, CClientShipMenu&)
        {
            if (CClientInputEvents* events = ShipPage::inputEvents(manager.m_client.get()))
            {
                events->cycleTeam();
            }
        },
    };
    for (std::size_t i = 0; i < std::size(buttons); ++i)
    {
        CRefPtr<CUIButton> button =
            builder.createButton(buttons[i].width, 40.0f, ShipPage::textID(buttons[i].text), ShipPage::textID(buttons[i].toolTip));
        button->RaiseOnDown.setValue(false);
        button->Position.setValue(SVec2DF(buttons[i].x * s, 1020.0f * s));
        button->setOnClick(withPage(actions[i]));
        m_menuRoot->addContent(button.get());
        // The select button is kept because updateShipSelection switches it on and off.
        if (i == 0)
        {
            m_shipSelectButton = button;
        }
    }
    updateShipSelection();
}

// Testing the name widget covers the others: buildGameMenu clears the ship widgets together, and
// buildShipPage sets them all before it calls this.
void CClientMenuManager::updateShipSelection()
{
    auto* preview = dynamic_cast<CClientShipMenu*>(m_shipMenu.get());
    if (preview == nullptr || m_shipNameText == nullptr)
    {
        return;
    }
    preview->loadShipModel();
    const SShipType& type = CClientShipMenu::s_types[preview->m_selectedType % CClientShipMenu::C_TYPE_COUNT];
    m_shipNameText->Text.setValue(m_builder->text(ShipPage::textID(type.m_nameID)));
    char cost[16];
    std::snprintf(cost, sizeof(cost), "%d", static_cast<int>(type.m_cost));
    m_builder->setFittedText(*m_shipCostText,
                             substituteTextArguments(m_builder->text(ShipPage::textID("UI_Menu_Ship_Cost")), CString(cost)));
    CClient* client = m_client.get();
    const CClientPlayer* player = client != nullptr ? client->m_player.get() : nullptr;
    // Reads the real balance and not m_displayedCredits, which lags behind while it eases. Without
    // a player the balance counts as zero.
    const auto credits =
        player != nullptr ? static_cast<std::int32_t>(player->m_gamePlayer.m_creds.getValue()) : std::int32_t{0};
    // An exact match is enough: at a cost of 500, a balance of 500 enables the button and hides
    // the warning, while 499 does the reverse. The result holds until the next call and does not
    // follow the balance by itself.
    const bool affordable = credits >= type.m_cost;
    m_shipUnavailableLabel->Visible.setValue(!affordable);
    m_shipSelectButton->Active.setValue(affordable);
}
