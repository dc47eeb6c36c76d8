#pragma once

#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CGUIFont;
    class CGUIFontManager;
    class CGUIManager;
} // namespace Orvane::Engine

class CClient;
class CGUIPipe;

// The client's owner of text and widgets outside the HUD instruments: the HUD's bitmap fonts by size index,
// the engine GUI manager holding the menu widgets, and the GUI pipe that draws them. It offers the client's
// keyboard and mouse events to the GUI first and the mouse events the GUI leaves to the menus. Main thread only.
class CClientUIManager : public Orvane::Engine::CReferenced
{
public:
    static constexpr std::uint32_t C_FONT_COUNT = 64;
    // Window lines at which a size index is the font's pixel height.
    static constexpr double C_REFERENCE_HEIGHT = 1440.0;
    static constexpr int C_MIN_FONT_PIXELS = 12;
    static constexpr const char* C_SVG_FOLDER = "$Dev/Client/GUI/SVG";
    // The main font when the localisation table names neither a face nor an existing file.
    static constexpr const char* C_DEFAULT_FONT_PATH = "$Dev/Client/GUI/Fonts/Electrolize.ttf";
    static constexpr const char* C_DEFAULT_FONT_NAME = "Electrolize";

    // Registers the "UI" path alias, installs the main font, makes the font manager, the GUI manager and the
    // GUI pipe (registered with the application's pipe manager) and takes the window's size.
    // CInvalidArgumentException without an application with a renderer and a scene; the font manager's
    // exception when the main font file is refused.
    explicit CClientUIManager(CClient* client);
    ~CClientUIManager() override;
    CClientUIManager(const CClientUIManager&) = delete;
    CClientUIManager& operator=(const CClientUIManager&) = delete;

    // Each answers whether the event was consumed; the mouse events the GUI leaves go to the menus.
    virtual bool onChar(std::uint32_t code);
    virtual bool onKeyDown(std::uint32_t code);
    virtual bool onKeyUp(std::uint32_t code);
    virtual bool onMouseWheel(float delta);
    virtual bool onMouseButtonDown(int button, int x, int y);
    virtual bool onMouseButtonUp(int button, int x, int y);
    virtual bool onMouseMove(int x, int y);

    // The main font at the size index scaled to the window height (the index is the pixel height at 1440
    // lines, rounded up to even, at least 12), made on first use and owned by the cache until the next
    // resize. An index from 64 up: CInvalidArgumentException.
    Orvane::Engine::CGUIFont* getFont(std::uint32_t sizeIndex);
    // The root panel takes the size; every cached font is released.
    void resize(std::int32_t width, std::int32_t height);
    // The GUI's frame update, then the tool tip shown moved where the visor surely shows it: the visor's curved
    // band takes the window's outer pixels (most at its corners, about 3 % of the width at 1280 x 720), and the
    // GUI keeps a tool tip inside the window only. One with no room below the pointer goes above it.
    void update(float dt);

    Orvane::Engine::CWeakPtr<CClient> m_client;
    Orvane::Engine::CRefPtr<Orvane::Engine::CGUIManager> m_guiManager;
    Orvane::Engine::CRefPtr<Orvane::Engine::CGUIFontManager> m_fontManager;
    Orvane::Engine::CString m_mainFontName;
    // One reference each; null until first asked.
    Orvane::Engine::CArray<Orvane::Engine::CGUIFont*> m_fonts;
    std::int32_t m_width = 1920;
    std::int32_t m_height = 1080;
    // The pointer's last place given to the GUI.
    int m_mouseX = 0;
    int m_mouseY = 0;
    // The share of the window's width and height a tool tip keeps clear of each edge.
    static constexpr float C_VISOR_MARGIN = 0.04f;
    Orvane::Engine::CRefPtr<CGUIPipe> m_guiPipe;

protected:
    // The menus' side of the mouse events the GUI did not consume: the menu manager's hooks.
    virtual bool _offerMenusMouseWheel(float delta);
    virtual bool _offerMenusMouseButtonDown(int button, int x, int y);
    virtual bool _offerMenusMouseButtonUp(int button, int x, int y);
    virtual bool _offerMenusMouseMove(int x, int y);

private:
    void _releaseFonts();
};
