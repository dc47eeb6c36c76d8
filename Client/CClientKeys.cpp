// The client's keyboard and mouse entries: the chat line, the Escape key over the help screen and the menus,
// and the mouse while a menu is open.
#include "Client/Audio/CClientAudioManager.h"
#include "Client/CClient.h"
#include "Client/Events/CClientMenuManager.h"
#include "Client/GUI/CClientUIManager.h"
#include "Client/GUI/CHUDPipe.h"
#include "Client/Input/CClientCursor.h"
#include "Client/Input/CClientInputSystem.h"
#include "Client/Networking/CClientNetwork.h"
#include "IRenderer/Windows/WindowEvents.h"

using namespace Orvane::Engine;

namespace
{
    constexpr std::uint32_t C_KEY_BACKSPACE = 8;
    constexpr std::uint32_t C_KEY_ENTER = 13;
    constexpr std::uint32_t C_KEY_ESCAPE = 27;

    void playMenuBleep(CClient& client)
    {
        if (client.m_audioManager != nullptr)
        {
            client.m_audioManager->create2DSound(CNameTag::computeHash("MenuBleep"), true, true);
        }
    }

    // Keys a chat line takes from the game while open: backspace, the modifiers, space to the keypad's keys
    // and the left and right modifiers.
    bool typingKey(std::uint32_t code)
    {
        return code == C_KEY_BACKSPACE || (code >= 16 && code <= 18) || (code >= 32 && code <= 111) ||
               (code >= 160 && code <= 165);
    }

    // The states of a match in view (spawn menu to spectating): the HUD draws the game's cursor and the chat line.
    bool inMatch(TClientState state)
    {
        return state >= TClientState::SpawnMenu && state <= TClientState::Spectating;
    }
} // namespace

bool CClient::onChar(CWindow*, const SKeyEvent& event)
{
    CClientTextInput* input = m_hudPipe != nullptr ? m_hudPipe->getTextInput() : nullptr;
    if (input == nullptr || !input->m_visible)
    {
        return false;
    }
    const auto unit = static_cast<char16_t>(event.code & 0xFFFFu);
    CUCString& text = input->m_text;
    if (unit == C_KEY_BACKSPACE)
    {
        text = text.getLength() > 1 ? text.substring(0, text.getLength() - 2) : CUCString();
    }
    else if (unit >= 32 && text.getLength() < CClientTextInput::C_MAX_LENGTH)
    {
        const char16_t typed[2] = {unit, 0};
        text.append(typed);
    }
    return true;
}

bool CClient::onKeyDown(CWindow*, const SKeyEvent& event)
{
    // An open menu's windows take Escape in every state, after the help screen.
    const bool helpShown = m_hudPipe != nullptr && m_hudPipe->isHelpScreenShown();
    if (event.code == C_KEY_ESCAPE && !helpShown && isMenuOpen() && m_menuManager->closeTopWindow())
    {
        return true;
    }
    if (m_hudPipe == nullptr || !inMatch(getState()))
    {
        return false;
    }
    CClientTextInput& input = *m_hudPipe->getTextInput();
    const std::uint32_t key = event.code;
    if (key == C_KEY_ENTER && !m_hudPipe->isHelpScreenShown())
    {
        playMenuBleep(*this);
        if (input.m_visible)
        {
            input.m_visible = false;
            if (m_network != nullptr)
            {
                m_network->sendChat(CString(input.m_text));
            }
        }
        else
        {
            input.m_visible = true;
            input.m_text = CUCString();
        }
        return true;
    }
    if (key == C_KEY_ESCAPE && m_hudPipe->isHelpScreenShown())
    {
        playMenuBleep(*this);
        m_hudPipe->m_helpScreen = 0;
        return true;
    }
    if (!input.m_visible)
    {
        return false;
    }
    if (key == C_KEY_ESCAPE)
    {
        playMenuBleep(*this);
        input.m_visible = false;
        return true;
    }
    return typingKey(key);
}

bool CClient::isMenuOpen() const
{
    return m_menuManager != nullptr && m_menuManager->isMenuOpen();
}

namespace
{
    // A button for the UI at the point where the player sees the pointer. In game (states 4 to 7) that is the
    // game's own cursor, drawn by the HUD: the window's pointer is hidden there and put back at the window's
    // centre every frame. Elsewhere the game's cursor stands still and is not drawn, and the window's pointer
    // shows.
    template <typename Handler>
    void toMenus(const CClient& client, std::uint32_t x, std::uint32_t y, Handler handler)
    {
        if (client.m_uiManager == nullptr)
        {
            return;
        }
        const CClientCursor* cursor = client.m_inputSystem != nullptr ? client.m_inputSystem->getCursor() : nullptr;
        if (cursor != nullptr && inMatch(client.getState()))
        {
            handler(*client.m_uiManager, static_cast<int>(cursor->m_position.x), static_cast<int>(cursor->m_position.y));
            return;
        }
        handler(*client.m_uiManager, static_cast<int>(x), static_cast<int>(y));
    }
} // namespace

// While a menu is open it takes every wheel turn and button, consumed by a widget or not: none reaches the
// ship's controls behind it.
bool CClient::onMouseWheel(CWindow*, float delta)
{
    if (!isMenuOpen())
    {
        return false;
    }
    if (m_uiManager != nullptr)
    {
        m_uiManager->onMouseWheel(delta);
    }
    return true;
}

bool CClient::onMouseButtonDown(CWindow*, std::uint32_t button, std::uint32_t x, std::uint32_t y)
{
    if (!isMenuOpen())
    {
        return false;
    }
    toMenus(*this, x, y, [button](CClientUIManager& ui, int atX, int atY)
            { ui.onMouseButtonDown(static_cast<int>(button), atX, atY); });
    return true;
}

bool CClient::onMouseButtonUp(CWindow*, std::uint32_t button, std::uint32_t x, std::uint32_t y)
{
    if (!isMenuOpen())
    {
        return false;
    }
    toMenus(*this, x, y, [button](CClientUIManager& ui, int atX, int atY)
            { ui.onMouseButtonUp(static_cast<int>(button), atX, atY); });
    return true;
}
