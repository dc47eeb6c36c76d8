/*
 * Moves the client between its menu, connection and game states, keeping a request for a state
 * apart from the change itself. requestState notes the target, fades the HUD out and starts a
 * delay; advance counts that down each frame and then calls update, which either connects or sends
 * the server a request byte and leaves the client in Waiting. setState makes the change and tells
 * the log, the input script and the mods. The client is held by a weak pointer, so the methods
 * test it before use.
 */
#include "Client/Events/CClientStateManager.h"

#include "Client/Actors/CClientActorManager.h"
#include "Client/Actors/CClientPlanetComponent.h"
#include "Client/Audio/CClientAudioManager.h"
#include "Client/CClient.h"
#include "Client/GUI/CHUDPipe.h"
#include "Client/GUI/TextArguments.h"
#include "Client/Networking/CClientNetwork.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CGameActorManager.h"
#include "Common/Entities/CMyEntity.h"
#include "Common/Game/CGameGlobal.h"
#include "IEngine/CApplication.h"
#include "IKernel/Debugging/CLog.h"
#include "IPlanet/Planets/CStandardPlanet.h"
#include "Platform/Window/CInputScript.h"

#include <algorithm>

using namespace Orvane::Engine;

namespace
{
    // The server lets a client into the game only while its global state is 2 or 3.
    bool serverAcceptsPlayers(const CClient* client)
    {
        const CGameGlobal* global = client != nullptr ? client->m_global.get() : nullptr;
        if (global == nullptr)
        {
            // Without a global state the answer is no, so requestState refuses entry to the game.
            return false;
        }
        const auto state = static_cast<std::uint8_t>(global->m_globalState.getValue());
        return state == 2 || state == 3;
    }

    // The state's name for an input script's waits.
    const char* stateName(TClientState state)
    {
        // A new state needs its own case here, or it is reported under the empty name at the end.
        switch (state)
        {
        case TClientState::None:
            return "None";
        case TClientState::Menu:
            return "Menu";
        case TClientState::Connecting:
            return "Connecting";
        case TClientState::LoggedIn:
            return "LoggedIn";
        case TClientState::SpawnMenu:
            return "SpawnMenu";
        case TClientState::Ingame:
            return "Ingame";
        case TClientState::Observing:
            return "Observing";
        case TClientState::Spectating:
            return "Spectating";
        case TClientState::Waiting:
            return "Waiting";
        }
        return "";
    }

    // The HUD's fade switch: 1 fades the screen in, 0 out.
    void setHUDFade(CClient* client, std::int32_t direction)
    {
        if (client != nullptr && client->m_hudPipe != nullptr)
        {
            client->m_hudPipe->m_fadeDirection = direction;
        }
    }
} // namespace

CClientStateManager::CClientStateManager(CClient* client) : m_client(client) {}

CClientStateManager::~CClientStateManager() = default;

void CClientStateManager::setState(TClientState state)
{
    // Setting the current state again does nothing: timers and a pending request keep running and
    // the mods are not told.
    if (state == m_state)
    {
        return;
    }
    m_state = state;
    m_timeInState = 0.0f;
    m_requestDelay = 0.0f;
    m_requestedState = state;
    logPrint("Changed client state to: %d\n", static_cast<int>(state));
    Orvane::Platform::reportInputScriptState(stateName(state));
    if (CLog* log = CLog::getMainLog())
    {
        log->flush();
    }
    if (CClient* client = m_client.get())
    {
        // m_state already holds the new value when the mods are notified. They get the address of
        // a local, which is gone after this block.
        auto code = static_cast<std::uint32_t>(state);
        client->m_modManager.notify(TModPhase::ClientStateChanged, &code);
        client->m_iblForceUpdate = 1;
    }
}

void CClientStateManager::requestState(TClientState state)
{
    // Only Ingame is checked, and at the time of the request, not when the delay ends. A refusal
    // returns before any field changes, so an earlier request stays pending.
    if (state == TClientState::Ingame && !serverAcceptsPlayers(m_client.get()))
    {
        CClient* client = m_client.get();
        if (client != nullptr && client->m_hudPipe != nullptr)
        {
            client->m_hudPipe->getMessageArea()->addLine(
                localizedText(client->m_application.get(), "UI_Server_State_Spawn_Denied"), SColorF(1.0f, 0.0f, 0.0f, 1.0f),
                0.0f);
        }
        if (client != nullptr && client->m_audioManager != nullptr)
        {
            client->m_audioManager->create2DSound(CNameTag::computeHash("GenericFailure"), true, true);
        }
        return;
    }
    // A newer request replaces the older one and restarts the whole delay: asked at 0 s and again
    // at 0.3 s, only the second is carried out, at about 0.8 s.
    m_requestedState = state;
    m_timeInState = 0.0f;
    m_requestPending = 1;
    m_requestDelay = C_REQUEST_DELAY;
    setHUDFade(m_client.get(), 0);
}

void CClientStateManager::update()
{
    // Cleared first because setState leaves it alone. Still set after a failed connect, it would
    // make advance try again every frame, as the target stays Connecting and the delay 0.
    m_requestPending = 0;
    switch (m_requestedState)
    {
    case TClientState::Connecting:
        _connect();
        break;
    case TClientState::SpawnMenu:
        logPrint("Client: sending request to spawn menu\n");
        // The request byte is 0 for the spawn menu and 1 for entering the game.
        _sendRequest(0);
        setState(TClientState::Waiting);
        break;
    case TClientState::Ingame:
        logPrint("Client: sending request to enter the game\n");
        _sendRequest(1);
        setState(TClientState::Waiting);
        break;
    default:
        // The other states cannot be reached by request; the target falls back to the current
        // state.
        m_requestedState = m_state;
        break;
    }
}

void CClientStateManager::start()
{
    setState(TClientState::Menu);
    CClient* client = m_client.get();
    if (client == nullptr)
    {
        return;
    }
    // Null for a missing manager or one of another type; the scene steps are then skipped and the
    // menu still opens.
    auto* actors = dynamic_cast<CClientActorManager*>(client->m_actorManager.get());
    if (actors != nullptr)
    {
        _buildMenuScene(*actors);
    }
    client->showSystemCursor();
    if (CApplication* application = client->m_application.get())
    {
        application->setLoadingScreenEnabled(false);
    }
    setHUDFade(client, 1);
    if (actors != nullptr)
    {
        actors->setSceneActive(true);
    }
}

void CClientStateManager::_buildMenuScene(CClientActorManager& actors)
{
    const std::uint32_t classID = actors.findActorClass(CString(C_MENU_PLANET_CLASS));
    if (classID == CGameActorManager::C_NO_ID)
    {
        logPrint("Warning: no actor class '%s' for the main menu's planet\n", C_MENU_PLANET_CLASS);
        return;
    }
    const CRefPtr<CMyEntity> planet = actors.createActor(C_MENU_PLANET_ID, classID);
    if (!planet)
    {
        return;
    }
    if (CActorComponent* actorComp = *planet->getComponent<CActorComponent>())
    {
        actorComp->setPosition(C_MENU_PLANET_POSITION, 1);
    }
    CClientPlanetComponent* visual = *planet->getComponent<CClientPlanetComponent>();
    // A planet of another type, or an actor without the visual component, keeps its own rotation.
    if (auto* standard = dynamic_cast<CStandardPlanet*>(visual != nullptr ? visual->m_planet.get() : nullptr))
    {
        // At 0.001 radians per second a full turn takes about 6283 seconds, some 105 minutes.
        standard->setRotationSpeed(C_MENU_PLANET_SPIN);
    }
}

void CClientStateManager::advance(float frameTime)
{
    m_timeInState += frameTime;
    m_requestDelay = std::max(0.0f, m_requestDelay - frameTime);
    // The delay rests at 0 between requests, so the pending flag is what stops update from running
    // every frame. Comparing with C_EPSILON lets a tiny rounding remainder count as elapsed.
    if (m_requestPending != 0 && m_requestDelay < C_EPSILON)
    {
        update();
    }
}

void CClientStateManager::_connect()
{
    CClient* client = m_client.get();
    CClientNetwork* network = client != nullptr ? client->m_network.get() : nullptr;
    if (network == nullptr || !network->connect())
    {
        // The state stays and a new request is needed; the screen the request faded out comes back.
        m_timeInState = 0.0f;
        setHUDFade(client, 1);
        return;
    }
    logPrint("Connecting to server..\n");
    setState(TClientState::Connecting);
    // The client is known to exist from here on, since the network was reached through it.
    if (CApplication* application = client->m_application.get())
    {
        application->setLoadingScreenEnabled(true);
    }
    setHUDFade(client, 0);
    if (auto* actors = dynamic_cast<CClientActorManager*>(client->m_actorManager.get()))
    {
        actors->setSceneActive(false);
    }
    // Unlike the scene switch above, removal works with any type of actor manager. It takes the
    // menu planet away too.
    if (client->m_actorManager != nullptr)
    {
        client->m_actorManager->removeAllActors();
    }
}

void CClientStateManager::_sendRequest(std::uint8_t request)
{
    CClient* client = m_client.get();
    if (client != nullptr && client->m_network != nullptr)
    {
        client->m_network->sendStateRequest(request);
    }
}
