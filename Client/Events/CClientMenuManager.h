#pragma once

#include "IKernel/Maths/2D/SVec2DF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Patterns/CWeakPtr.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CGUIManager;
    class CGUIWindow;
    class CUIButton;
    class CUIObject;
    class CUIPanel;
    class CUITextBlock;
} // namespace Orvane::Engine

class CClient;
class CClientMenuBuilder;
class CClientMenuPage;

// The open page of the tab menu, the number "Menu state: %d" logs.
enum class TMenuState : std::int32_t
{
    Closed = 0,
    Starmap = 1,
    Ship = 2,
    Stats = 3,
    Missions = 4,
};

// The client's in-game menus: the main menu window with its exit dialog, and the full-screen tab menu (tab bar,
// info boxes and one page) rebuilt from scratch at every change of page or window size. Lays them out in the
// 1920 x 1080 reference frame scaled into the window, lends the 3D view to the open page's scene and passes
// it the mouse the GUI left. Main thread only.
class CClientMenuManager : public Orvane::Engine::CReferenced
{
public:
    // Wider than this the window's height sets the scale.
    static constexpr float C_WIDE_ASPECT = 1.77777f;
    static constexpr float C_REFERENCE_WIDTH = 1920.0f;
    static constexpr float C_REFERENCE_HEIGHT = 1080.0f;
    static constexpr const char* C_INFO_SVG = "$UI/WIP.svg";

    // Takes the GUI of the client's UI manager and makes the builder.
    explicit CClientMenuManager(CClient* client);
    ~CClientMenuManager() override;
    CClientMenuManager(const CClientMenuManager&) = delete;
    CClientMenuManager& operator=(const CClientMenuManager&) = delete;

    // The first three are not called and answer false; the other four reach the open page with a 3D view
    // (the star map or the ship page) and answer false in every other state.
    virtual bool onChar(std::uint32_t code);
    virtual bool onKeyDown(std::uint32_t code);
    virtual bool onKeyUp(std::uint32_t code);
    virtual bool onMouseWheel(float delta);
    virtual bool onMouseButtonDown(int button, int x, int y);
    virtual bool onMouseButtonUp(int button, int x, int y);
    virtual bool onMouseMove(int x, int y);

    // Scale and offset of the reference frame from the renderer's output size.
    void updateLayout();
    // Once a frame, whether or not a menu is open: the credit count and the pages' cameras.
    void update(float dt);
    // Tears the tab menu down and builds it for the menu state, lending the 3D view to the page's scene.
    void buildGameMenu();
    // Remembers the page; a change of page is logged and rebuilt.
    void openPage(std::int32_t page);
    // Closes the tab menu; the remembered page stays.
    void closeGameMenu();
    // The "GameMenu" event: nothing while the main menu is up, else closes the tab menu or opens the last page.
    void toggleGameMenu();
    void showMainMenu(bool show);
    void showExitConfirmation();
    // The client's Escape while a menu is open: closes the topmost shown window (hiding the main menu through
    // showMainMenu). False when no window is shown.
    bool closeTopWindow();
    // The ship page's widgets under the menu root (the ship page calls it once it has chosen the type).
    void buildShipPage();
    // The preview, name, cost and affordability of the ship page's selected type.
    void updateShipSelection();
    // A tab is open or the main menu is up.
    bool isMenuOpen() const;
    // The page open in the tab menu and having a 3D view, or null.
    CClientMenuPage* getViewPage() const;

    Orvane::Engine::CWeakPtr<CClient> m_client;
    Orvane::Engine::CWeakPtr<Orvane::Engine::CGUIManager> m_guiManager;
    float m_uiScale = 1.0f;
    Orvane::Engine::SVec2DF m_uiOffset{0.0f, 0.0f};
    std::int32_t m_menuState = static_cast<std::int32_t>(TMenuState::Closed);
    Orvane::Engine::CRefPtr<Orvane::Engine::CUIPanel> m_tabBar;
    std::int32_t m_lastTab = static_cast<std::int32_t>(TMenuState::Starmap);
    Orvane::Engine::CRefPtr<Orvane::Engine::CUIPanel> m_menuRoot;
    bool m_mainMenuShown = false;
    Orvane::Engine::CRefPtr<Orvane::Engine::CGUIWindow> m_mainMenuWindow;
    Orvane::Engine::CRefPtr<CClientMenuBuilder> m_builder;
    Orvane::Engine::CRefPtr<Orvane::Engine::CUITextBlock> m_creditsText;
    // Widgets of the ship page, kept while it is open.
    Orvane::Engine::CRefPtr<Orvane::Engine::CUITextBlock> m_shipNameText;
    Orvane::Engine::CRefPtr<Orvane::Engine::CUITextBlock> m_shipCostText;
    Orvane::Engine::CRefPtr<Orvane::Engine::CUITextBlock> m_shipUnavailableLabel;
    Orvane::Engine::CRefPtr<Orvane::Engine::CUIButton> m_shipSelectButton;
    // The pages with a scene of their own or widgets built elsewhere; null until they are made.
    Orvane::Engine::CRefPtr<CClientMenuPage> m_mapMenu;
    Orvane::Engine::CRefPtr<CClientMenuPage> m_shipMenu;
    Orvane::Engine::CRefPtr<CClientMenuPage> m_missionMenu;
    float m_previousCredits = 0.0f;
    float m_displayedCredits = 0.0f;

private:
    void _setMenuState(std::int32_t state);
    // The 3D view back to the game (null) or to a page's camera and octree.
    void _lendView(CClientMenuPage* page);
    void _buildTabBar();
    void _buildStatsPage();
    void _updateCredits(float dt);
};
