#pragma once

#include "Common/GameTypes.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Patterns/CWeakPtr.h"

#include <cstdint>

class CClient;
class CClientActorManager;

// The client's state machine: the current state, one delayed request, and the main-menu start. Every
// change of state forces an image-based-lighting refresh. Main thread only.
class CClientStateManager : public Orvane::Engine::CReferenced
{
public:
    // Seconds a request waits before it is carried out.
    static constexpr float C_REQUEST_DELAY = 0.5f;
    // The planet behind the main menu: its class, actor id, place and spin (radians per second).
    static constexpr const char* C_MENU_PLANET_CLASS = "Icy";
    static constexpr std::uint32_t C_MENU_PLANET_ID = 0;
    static constexpr Orvane::Engine::SVec3DD C_MENU_PLANET_POSITION{-1000.0, 1000.0, 10000.0};
    static constexpr float C_MENU_PLANET_SPIN = 0.001f;

    explicit CClientStateManager(CClient* client);
    ~CClientStateManager() override;
    CClientStateManager(const CClientStateManager&) = delete;
    CClientStateManager& operator=(const CClientStateManager&) = delete;

    // The only way m_state changes; a pending request is kept and now asks for the new state.
    void setState(TClientState state);
    // Asks for a state after the request delay. Entering the game is refused unless the server's
    // global state is 2 or 3.
    void requestState(TClientState state);
    // Carries out the pending request.
    void update();
    // Enters the main menu at the end of the client's start-up: the menu planet, the cursor free, the
    // actors shown.
    void start();
    // The per-frame timers: time in state up, request delay down (not below 0), then the request when
    // it has fallen due.
    void advance(float frameTime);

    Orvane::Engine::CWeakPtr<CClient> m_client;
    TClientState m_state = TClientState::None;
    float m_timeInState = 0.0f;
    float m_requestDelay = 0.0f;
    TClientState m_requestedState = TClientState::None;
    std::uint8_t m_requestPending = 0;
    // Cleared on every entry into the game; the client modules component sets it.
    std::uint8_t m_spawnFlag = 0;
    // Cleared on the first entry into the game.
    std::uint8_t m_firstEntry = 1;

private:
    // Connects the network; on success the client enters state 2 without actors.
    void _connect();
    void _sendRequest(std::uint8_t request);
    // The spinning planet of the main menu; a data folder without its class leaves the menu empty.
    void _buildMenuScene(CClientActorManager& actors);
};
