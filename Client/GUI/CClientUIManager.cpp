/*
 * Builds the client's font and widget layer and routes its input. Construction follows
 * dependencies: fonts first, then the GUI manager that takes the font name, then the pipe, then a
 * first resize, which needs the root panel. Mouse events the GUI manager declines pass through the
 * _offerMenus hooks to the menu manager; key events stop at the GUI. m_height links resize to
 * getFont, whose cached fonts suit one window height only, and m_mouseY links onMouseMove to the
 * tool tip placement in update.
 */
#include "Client/GUI/CClientUIManager.h"

#include "Client/CClient.h"
#include "Client/Events/CClientMenuManager.h"
#include "Client/GUI/CGUIPipe.h"
#include "Client/GUI/TextArguments.h"
#include "IEngine/CApplication.h"
#include "IGUI/CGUIManager.h"
#include "IGUI/CUIRenderContext.h"
#include "IGUI/Controls/CUIPanel.h"
#include "IGUI/Controls/CUIToolTip.h"
#include "IGUI/Text/CGUIFont.h"
#include "IGUI/Text/CGUIFontManager.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Types/CNameTag.h"
#include "IKernel/Resources/CStringTable.h"
#include "IKernel/System/CFileUtils.h"
#include "IRenderer/Windows/CWindow.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Pipes/CPipeManager.h"

#include <algorithm>

using namespace Orvane::Engine;

namespace
{
    // Pixels between the pointer and a tool tip shown above it.
    constexpr float C_TOOL_TIP_GAP = 8.0f;

    // Raises before anything is built, so the constructor can use the application, renderer and
    // scene unchecked. The window is left out of the test because the constructor has a fallback
    // for it.
    CApplication* requireApplication(CClient* client)
    {
        CApplication* application = client != nullptr ? client->m_application.get() : nullptr;
        if (application == nullptr || application->m_renderer == nullptr || application->m_scene == nullptr)
        {
            ORVANE_RAISE(CInvalidArgumentException, "The UI manager needs the client's application with its renderer and scene\n");
        }
        return application;
    }
} // namespace

CClientUIManager::CClientUIManager(CClient* client) : m_client(client)
{
    CApplication* application = requireApplication(client);
    CFileUtils::setAlias("UI", C_SVG_FOLDER);

    m_fontManager = CRefPtr<CGUIFontManager>::adopt(new CGUIFontManager(application->m_renderer.get()));
    m_fontManager->m_scale = application->m_displayScale;

    m_mainFontName = localizedText(application, "UI_Font_Main_Name");
    CString path = localizedText(application, "UI_Font_Main_Path");
    // Both defaults apply only when the file is absent and the name is empty. An existing file
    // without a name keeps its path and takes the family installFont returns.
    if (!CFileUtils::exists(path) && m_mainFontName.isEmpty())
    {
        path = C_DEFAULT_FONT_PATH;
        m_mainFontName = C_DEFAULT_FONT_NAME;
    }
    logPrint("Utilizing main font: %s at %s\n", m_mainFontName.getBuffer(), path.getBuffer());
    const CString family = m_fontManager->installFont(path);
    if (m_mainFontName.isEmpty())
    {
        logPrint("  Using main font name: '%s'\n", family.getBuffer());
        m_mainFontName = family;
    }

    m_guiManager = CRefPtr<CGUIManager>::adopt(new CGUIManager(application->m_renderer.get(), m_mainFontName));
    m_guiManager->getRenderContext()->m_scale = application->m_displayScale;

    m_fonts.resize(C_FONT_COUNT, nullptr);

    m_guiPipe = CRefPtr<CGUIPipe>::adopt(new CGUIPipe(this));
    m_guiPipe->setManager(application->m_scene->getPipeManager());

    if (application->m_window != nullptr)
    {
        resize(static_cast<std::int32_t>(application->m_window->getClientWidth()),
               static_cast<std::int32_t>(application->m_window->getClientHeight()));
    }
    else
    {
        // Without a window the member defaults, 1920 x 1080, give getFont a height to scale by.
        resize(m_width, m_height);
    }
}

CClientUIManager::~CClientUIManager()
{
    // The pipe is let go before the GUI manager it draws, and the cached fonts before the font
    // manager that made them.
    m_guiPipe = nullptr;
    _releaseFonts();
    m_fontManager = nullptr;
    m_guiManager = nullptr;
    m_fonts.clear();
    m_mainFontName = CString();
    m_client.reset();
}

bool CClientUIManager::onChar(std::uint32_t code)
{
    return m_guiManager->onChar(code);
}

bool CClientUIManager::onKeyDown(std::uint32_t code)
{
    return m_guiManager->onKeyDown(code);
}

bool CClientUIManager::onKeyUp(std::uint32_t code)
{
    return m_guiManager->onKeyUp(code);
}

bool CClientUIManager::onMouseWheel(float delta)
{
    return m_guiManager->onMouseWheel(delta) || _offerMenusMouseWheel(delta);
}

bool CClientUIManager::onMouseButtonDown(int button, int x, int y)
{
    return m_guiManager->onMouseButtonDown(button, x, y) || _offerMenusMouseButtonDown(button, x, y);
}

bool CClientUIManager::onMouseButtonUp(int button, int x, int y)
{
    return m_guiManager->onMouseButtonUp(button, x, y) || _offerMenusMouseButtonUp(button, x, y);
}

bool CClientUIManager::onMouseMove(int x, int y)
{
    // Stored before the event is offered, so update knows the pointer's line even when the GUI
    // consumes the move.
    m_mouseX = x;
    m_mouseY = y;
    return m_guiManager->onMouseMove(x, y) || _offerMenusMouseMove(x, y);
}

void CClientUIManager::update(float dt)
{
    m_guiManager->update(dt);
    CUIToolTip* tip = m_guiManager->getToolTip();
    if (tip == nullptr || !tip->Visible.getValue())
    {
        return;
    }
    const float width = static_cast<float>(m_width);
    const float height = static_cast<float>(m_height);
    const float mx = C_VISOR_MARGIN * width;
    const float my = C_VISOR_MARGIN * height;
    const SVec2DF& size = tip->Size.getValue();
    SVec2DF place = tip->Position.getValue();
    // At 720 lines the margin is 28.8, so a tip 60 high at 650 ends at 710, past 691.2; with the
    // pointer at 640 it moves to 640 - 8 - 60 = 572.
    if (place.y + size.y > height - my)
    {
        place.y = static_cast<float>(m_mouseY) - C_TOOL_TIP_GAP - size.y;
    }
    // std::clamp needs a lower bound no greater than the upper. For a tip too wide for the space
    // between the margins, std::max makes both bounds mx, pinning it to the left margin; the next
    // line does the same at the top.
    place.x = std::clamp(place.x, mx, std::max(mx, width - mx - size.x));
    place.y = std::clamp(place.y, my, std::max(my, height - my - size.y));
    tip->Position.setValue(place);
}

namespace
{
    // Null when the client is gone or has no menu manager; the hooks below then answer false and
    // the event stays unconsumed.
    CClientMenuManager* menusOf(const CWeakPtr<CClient>& client)
    {
        const CClient* owner = client.get();
        return owner != nullptr ? owner->m_menuManager.get() : nullptr;
    }
} // namespace

bool CClientUIManager::_offerMenusMouseWheel(float delta)
{
    CClientMenuManager* menus = menusOf(m_client);
    return menus != nullptr && menus->onMouseWheel(delta);
}

bool CClientUIManager::_offerMenusMouseButtonDown(int button, int x, int y)
{
    CClientMenuManager* menus = menusOf(m_client);
    return menus != nullptr && menus->onMouseButtonDown(button, x, y);
}

bool CClientUIManager::_offerMenusMouseButtonUp(int button, int x, int y)
{
    CClientMenuManager* menus = menusOf(m_client);
    return menus != nullptr && menus->onMouseButtonUp(button, x, y);
}

bool CClientUIManager::_offerMenusMouseMove(int x, int y)
{
    CClientMenuManager* menus = menusOf(m_client);
    return menus != nullptr && menus->onMouseMove(x, y);
}

CGUIFont* CClientUIManager::getFont(std::uint32_t sizeIndex)
{
    ORVANE_ASSERT_TEXT(sizeIndex < C_FONT_COUNT, "size < 64");
    CGUIFont*& entry = m_fonts[sizeIndex];
    if (entry != nullptr)
    {
        return entry;
    }
    // Truncated, rounded up to even, then held to the minimum: at 1080 lines index 52 gives 39,
    // then 40, while index 12 gives 9, then 10, then 12.
    const int scaled = static_cast<int>(sizeIndex * (m_height / C_REFERENCE_HEIGHT));
    const int pixels = std::max(C_MIN_FONT_PIXELS, (scaled + 1) & ~1);
    entry = m_fontManager->getFont(m_mainFontName, pixels, false, false, true);
    return entry;
}

// The new height is stored and the cache emptied together, so the next getFont call makes its font
// at the new scale. A pointer obtained earlier loses the cache's reference here and must be asked
// for again.
void CClientUIManager::resize(std::int32_t width, std::int32_t height)
{
    m_width = width;
    m_height = height;
    m_guiManager->getRootPanel()->Size.setValue(SVec2DF(static_cast<float>(width), static_cast<float>(height)));
    _releaseFonts();
}

// Each slot is nulled before its reference is given up, so the cache keeps no pointer to a font it
// no longer owns. The array keeps its length, which getFont relies on when indexing.
void CClientUIManager::_releaseFonts()
{
    for (std::uint64_t i = 0; i < m_fonts.getSize(); ++i)
    {
        if (CGUIFont* font = m_fonts[i])
        {
            m_fonts[i] = nullptr;
            font->release();
        }
    }
}
