#pragma once

#include "Client/GUI/Menus/CClientMenuScenePage.h"
#include "IKernel/Patterns/CRefPtr.h"

namespace Orvane::Engine
{
    class CUIPanel;
} // namespace Orvane::Engine

struct SClientIndicatorInfo;

// The star map page of the tab menu: a scene of its own (a camera cloned from the game's and the sun
// "mapSunLight" far along -x) drawn instead of the game while the star map, stats or missions page is open, and
// the list of notable places the HUD knows with their distances, plus three spawn-base buttons shown disabled.
// Lives as long as the menu manager. Main thread only.
class CClientMapMenu : public CClientMenuScenePage
{
public:
    explicit CClientMapMenu(CClientMenuManager* menuManager);
    ~CClientMapMenu() override;

    // The list of places and the spawn-base buttons under the manager's menu root; nothing without one.
    void buildPage() override;
    // Places the camera one unit back from the origin along the view's forward axis.
    void update(float dt) override;
    bool onMouseWheel(float) override { return false; }
    bool onMouseButtonDown(int, int, int) override { return false; }
    bool onMouseButtonUp(int, int, int) override { return false; }
    bool onMouseMove(int, int) override { return false; }

    // Structures, planets, actors of size 2 or more and those the server flags.
    static bool isListed(const SClientIndicatorInfo& place);

    // Nothing on this page turns the view.
    float m_pitch = 0.0f;
    float m_yaw = 0.0f;
    Orvane::Engine::CRefPtr<Orvane::Engine::CUIPanel> m_listPanel;
};
