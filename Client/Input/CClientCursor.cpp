/*
 * Turns mouse movement and the cursor events into either a window pointer or a steering offset,
 * and gives the result as a position. A call of update first settles which of the two modes holds,
 * from the client's state and its menus, then takes the stronger of mouse and event per axis and
 * hands it to addDelta, which bounds it; in flight a stick sets the offset directly instead. The
 * mode flag is shared: update writes it, addDelta and getHUDPosition read it, so movement added
 * between updates goes by the mode settled last.
 */
#include "Client/Input/CClientCursor.h"

#include "Client/CClient.h"
#include "Client/GUI/CHUDPipe.h"
#include "Client/Input/CClientInputController.h"
#include "Client/Input/CClientInputSystem.h"
#include "Client/Player/CClientPlayer.h"
#include "Common/Actors/CEngineComponent.h"
#include "Common/Actors/CGameActorManager.h"
#include "IEngine/CApplication.h"
#include "IInput/CInputDevice.h"
#include "IInput/CInputMapper.h"
#include "IKernel/Debugging/CException.h"
#include "IRenderer/Windows/CWindow.h"

#include <algorithm>
#include <cmath>

using namespace Orvane::Engine;

namespace
{
    // The states in which the cursor can be a steering offset; in the others update makes it a
    // pointer and returns before reading any movement.
    bool showsShip(TClientState state)
    {
        return state == TClientState::SpawnMenu || state == TClientState::Ingame || state == TClientState::Observing ||
               state == TClientState::Spectating;
    }

    // The one of the two with the larger magnitude; a tie keeps the event's value.
    float larger(float mouse, float event)
    {
        // Mouse and event are compared, not added, so a movement that arrives by both ways counts
        // once. The sign is kept: larger(-3, 2) gives -3.
        return std::fabs(mouse) > std::fabs(event) ? mouse : event;
    }

    // The application window's client area in pixels, where the pointer is drawn and clicks; the application's
    // configured size before it has a window.
    SVec2DF windowSize(const CApplication* application)
    {
        if (application == nullptr)
        {
            // With a zero size addDelta clamps the pointer to the corner (0, 0).
            return SVec2DF(0.0f, 0.0f);
        }
        if (const CWindow* window = application->m_window.get())
        {
            return SVec2DF(static_cast<float>(window->getClientWidth()), static_cast<float>(window->getClientHeight()));
        }
        return SVec2DF(static_cast<float>(application->m_windowWidth), static_cast<float>(application->m_windowHeight));
    }

    bool isPressed(const CInputMapper& mapper, const CNameTag& name)
    {
        const std::uint32_t index = mapper.findEvent(name);
        return index != CInputMapper::NotFound && mapper.getEvent(index).pressed;
    }
} // namespace

CClientCursor::CClientCursor(CClient* client) : m_client(client)
{
    CApplication* application = client != nullptr ? client->m_application.get() : nullptr;
    if (application == nullptr)
    {
        ORVANE_RAISE(CInvalidArgumentException, "The cursor needs the client's application\n");
    }
    m_position = windowSize(application).scaled(0.5f);
}

CClientCursor::~CClientCursor() = default;

bool CClientCursor::_isMenuOpen() const
{
    const CClient* client = m_client.get();
    return client != nullptr && client->isMenuOpen();
}

bool CClientCursor::_isRadialMenuOpen() const
{
    CClient* client = m_client.get();
    const CHUDPipe* hud = client != nullptr ? client->m_hudPipe.get() : nullptr;
    const CRadialMenu* menu = hud != nullptr ? hud->getRadialMenu() : nullptr;
    return menu != nullptr && menu->isOpen();
}

// Answers by exclusion: without a scheme, a player, a controlled ship or an engine component
// nothing stands against steering and the answer is true.
bool CClientCursor::_canSteer() const
{
    CClient* client = m_client.get();
    CClientInputController* scheme = CClientInputSystem::activeScheme(client);
    if (scheme != nullptr && !scheme->usesCursor())
    {
        return false;
    }
    CClientPlayer* player = client != nullptr ? client->m_player.get() : nullptr;
    if (player == nullptr || player->m_controlledActorID == CClientPlayer::C_NONE || client->m_actorManager == nullptr)
    {
        return true;
    }
    CMyEntity* actor = client->m_actorManager->getActor(player->m_controlledActorID);
    CEngineComponent* engine = actor != nullptr ? *actor->getComponent<CEngineComponent>() : nullptr;
    // The cursor freezes while the engine is off.
    return engine == nullptr || engine->m_powerState.getValue() == TPowerState::On;
}

void CClientCursor::update(float dt)
{
    CClient* client = m_client.get();
    CApplication* application = client != nullptr ? client->m_application.get() : nullptr;
    if (application == nullptr)
    {
        return;
    }
    const bool inFlight = showsShip(client->getState());
    const bool menuOpen = _isMenuOpen();
    const bool radialOpen = _isRadialMenuOpen();
    // Set ahead of the returns below, so that addDelta and getHUDPosition see the right mode even
    // in frames where the cursor may not move.
    m_pointerMode = !inFlight || menuOpen;

    CInputMapper* mapper = application->m_inputMapper.get();
    static const CNameTag cursorX("CursorX");
    static const CNameTag cursorY("CursorY");
    static const CNameTag view("View");
    m_joystickCursor =
        mapper != nullptr && mapper->isJoystickAxisEvent(cursorX) && mapper->isJoystickAxisEvent(cursorY);
    m_mouseCursor = !m_joystickCursor;
    if (!inFlight || mapper == nullptr)
    {
        return;
    }
    // An open menu or radial menu goes past the steering check, because it needs a cursor even
    // when the scheme takes none or the engine is off.
    if (!menuOpen && !radialOpen && !_canSteer())
    {
        return;
    }

    // The mouse values are used as distances, without dt; the event values further down are rates
    // and are multiplied by it.
    const float sensitivity = mapper->getMouseSensitivity();
    CMouse* mouse = application->m_mouse.get();
    const float mouseX = mouse != nullptr ? static_cast<float>(mouse->getDX()) : 0.0f;
    const float mouseY = mouse != nullptr ? static_cast<float>(mouse->getDY()) : 0.0f;
    const auto onStickOnly = [mapper](const CNameTag& name)
    { return !mapper->isMouseAxisEvent(name) && mapper->isJoystickAxisEvent(name); };

    if (m_pointerMode)
    {
        m_joystickCursor = false;
        m_mouseCursor = true;
        float ax = mapper->getEventValue(cursorX) * m_pointerGain * dt;
        float ay = mapper->getEventValue(cursorY) * m_pointerGain * dt;
        // A stick moves the pointer as fast as a mouse would.
        if (std::fabs(ax) > C_EPSILON && onStickOnly(cursorX))
        {
            // At a gain of 1 and a dt of 0.02 a full stick gives 0.02 before this line and 16
            // pixels after it, which is 800 pixels a second.
            ax *= C_STICK_POINTER_FACTOR;
        }
        if (std::fabs(ay) > C_EPSILON && onStickOnly(cursorY))
        {
            ay *= C_STICK_POINTER_FACTOR;
        }
        const float mx = mouseX * sensitivity * m_pointerGain;
        const float my = mouseY * sensitivity * m_pointerGain;
        addDelta(larger(mx, ax), larger(my, ay));
        return;
    }

    // The cursor holds still while the player looks around.
    if (isPressed(*mapper, view))
    {
        return;
    }
    // Assigned, not added: letting the stick go brings the offset back to the centre, so addDelta
    // is not used here.
    if (m_joystickCursor)
    {
        // The stick's position is the offset.
        m_offset = SVec2DF(mapper->getEventValue(cursorX), mapper->getEventValue(cursorY));
        if (radialOpen)
        {
            const float length = m_offset.length();
            // Beyond the dead radius only the direction counts and the offset goes to the rim:
            // (0.6, 0) becomes (1, 0), while (0.3, 0.3), about 0.42 long, becomes (0, 0). The test
            // also keeps the division away from a zero length.
            m_offset = length <= C_RADIAL_DEAD_RADIUS ? SVec2DF(0.0f, 0.0f) : m_offset.scaled(1.0f / length);
        }
        return;
    }
    float ax = mapper->getEventValue(cursorX) * m_relativeGain * dt;
    float ay = mapper->getEventValue(cursorY) * m_relativeGain * dt;
    if (std::fabs(ax) > C_EPSILON && onStickOnly(cursorX))
    {
        // With a gain of 5 a full stick now moves the offset by 2.5 a second, so from the centre
        // to the rim in 0.4 seconds.
        ax *= 0.5f;
    }
    if (std::fabs(ay) > C_EPSILON && onStickOnly(cursorY))
    {
        ay *= 0.5f;
    }
    // At a sensitivity of 1 and a gain of 5 a mouse movement of 1 shifts the offset by 0.001, so
    // the rim is 1000 away from the centre.
    const float mx = mouseX * sensitivity * m_relativeGain * C_MOUSE_NAVIGATION_SCALE;
    const float my = mouseY * sensitivity * m_relativeGain * C_MOUSE_NAVIGATION_SCALE;
    addDelta(larger(mx, ax), larger(my, ay));
}

void CClientCursor::addDelta(float dx, float dy)
{
    if (m_pointerMode)
    {
        CClient* client = m_client.get();
        CApplication* application = client != nullptr ? client->m_application.get() : nullptr;
        // Read anew at each call, so a pointer left outside a window that has shrunk is pulled
        // back in by the next movement.
        const SVec2DF size = windowSize(application);
        m_position.x = std::clamp(m_position.x + dx, 0.0f, size.x);
        m_position.y = std::clamp(m_position.y + dy, 0.0f, size.y);
        return;
    }
    // Each axis is clamped first, then the length: from (0.8, 0) a delta of (0.5, 1) gives (1, 1),
    // which is scaled to about (0.71, 0.71) on the rim.
    m_offset.x = std::clamp(m_offset.x + dx, -1.0f, 1.0f);
    m_offset.y = std::clamp(m_offset.y + dy, -1.0f, 1.0f);
    const float length = m_offset.length();
    if (length > 1.0f)
    {
        m_offset = m_offset.scaled(1.0f / length);
    }
}

SVec2DF CClientCursor::getHUDPosition() const
{
    if (m_pointerMode)
    {
        return m_position;
    }
    CClient* client = m_client.get();
    const CClientInputController* scheme = CClientInputSystem::activeScheme(client);
    // An open radial menu needs the real offset to show the direction picked, so it overrides the
    // centring. The direct scheme is centred in any client state, a scheme that asks for centring
    // only in the ship states.
    if (scheme != nullptr && !_isRadialMenuOpen() &&
        (scheme->m_schemeID == CClientInputController::C_SCHEME_DIRECT ||
         (showsShip(client->getState()) && scheme->centresCursor())))
    {
        return SVec2DF(C_HUD_CENTRE_X, C_HUD_CENTRE_Y);
    }
    // An offset of (0.5, -1) gives (1220, 20).
    return SVec2DF(C_HUD_CENTRE_X + C_NAVIGATION_RADIUS * m_offset.x,
                   C_HUD_CENTRE_Y + C_NAVIGATION_RADIUS * m_offset.y);
}
