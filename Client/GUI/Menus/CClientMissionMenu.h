#pragma once

#include "Client/Events/CClientMenuPage.h"
#include "IKernel/Maths/SColorF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CWeakPtr.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CGUIManager;
    class CUIButton;
    class CUIPanel;
} // namespace Orvane::Engine

class CClient;
class CClientMenuManager;
struct SClientBattleMission;

// The missions page of the tab menu: the server's battle missions split into attack and defence with their
// place, distance and odds or time, the empty co-op, personal and bounty categories, the selected mission's
// title and description and the Select Target button. It has no scene of its own: the star map's shows behind
// it. Main thread only.
class CClientMissionMenu : public CClientMenuPage
{
public:
    explicit CClientMissionMenu(CClientMenuManager* menuManager);
    ~CClientMissionMenu() override;
    CClientMissionMenu(const CClientMissionMenu&) = delete;
    CClientMissionMenu& operator=(const CClientMissionMenu&) = delete;

    // The page under the manager's menu root, with nothing selected; nothing without a menu root.
    void buildPage() override;
    void update(float) override {}
    Orvane::Engine::CCamera* getCamera() const override { return nullptr; }
    Orvane::Engine::CSceneNode* getOctree() const override { return nullptr; }
    bool onMouseWheel(float) override { return false; }
    bool onMouseButtonDown(int, int, int) override { return false; }
    bool onMouseButtonUp(int, int, int) override { return false; }
    bool onMouseMove(int, int) override { return false; }

    // A mission row's click: shows its title and description and enables Select Target; a mission the server
    // has removed since rebuilds the page.
    void selectMission(std::int32_t battleID);
    // Makes the selected mission's location the HUD target and closes the menu.
    void selectTarget();

    // The odds of the own team in [0, 1]; a team outside 0 to 2 has no strength.
    static float odds(const SClientBattleMission& mission, std::uint8_t ownTeam);
    // The row colour from the odds: enemy below 0.4, ally above 0.6, else the text colour; a critical mission
    // is mixed towards red.
    static Orvane::Engine::SColorF rowColor(const SClientBattleMission& mission, std::uint8_t ownTeam,
                                            const Orvane::Engine::SColorF& text, const Orvane::Engine::SColorF& ally,
                                            const Orvane::Engine::SColorF& enemy);

    Orvane::Engine::CWeakPtr<CClientMenuManager> m_menuManager;
    Orvane::Engine::CWeakPtr<CClient> m_client;
    Orvane::Engine::CWeakPtr<Orvane::Engine::CGUIManager> m_guiManager;
    Orvane::Engine::CRefPtr<Orvane::Engine::CUIPanel> m_listPanel;
    Orvane::Engine::CRefPtr<Orvane::Engine::CUIPanel> m_titlePanel;
    Orvane::Engine::CRefPtr<Orvane::Engine::CUIPanel> m_descriptionPanel;
    Orvane::Engine::CRefPtr<Orvane::Engine::CUIButton> m_selectTargetButton;
    Orvane::Engine::CRefPtr<Orvane::Engine::CUIButton> m_acceptButton;
    std::int32_t m_selectedBattleID = -1;

private:
    // The four labels of a category heading at the running height, which moves on by 44.
    void _addHeading(float& y, const char* title, const char* third);
    // One battle list: the defence missions (held by the own team) or the attack missions.
    void _addBattleList(float& y, bool defence);
    Orvane::Engine::CRefPtr<SClientBattleMission> _findMission(std::int32_t battleID) const;
};
