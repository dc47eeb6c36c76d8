#pragma once

#include "Common/GameTypes.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Resources/Properties/CPropertyCValue.h"
#include "IKernel/Resources/Properties/CPropertyOwner.h"
#include "IKernel/Resources/Properties/CPropertyValue.h"

#include <cstdint>
#include <memory>

class CKorvessa;

// The replicated state of the whole match: server state, timers, number of teams and team scores.
// Registered with the game's property manager under owner id 2.
class CGameGlobal : public Orvane::Engine::CReferenced, public Orvane::Engine::CPropertyOwner
{
public:
    static constexpr std::uint32_t C_OWNER_ID = 2;
    static constexpr std::uint32_t C_TEAM_COUNT = 3;
    // Skip unchanged sets, replicated, set by the server only.
    static constexpr std::uint32_t C_FLAGS = 21;

    // The game's actor manager and its property manager must exist.
    explicit CGameGlobal(CKorvessa* game);
    ~CGameGlobal() override;
    CGameGlobal(const CGameGlobal&) = delete;
    CGameGlobal& operator=(const CGameGlobal&) = delete;

    Orvane::Engine::CWeakPtr<CKorvessa> m_game;
    Orvane::Engine::CPropertyValue<TServerState> m_globalState;
    Orvane::Engine::CPropertyCValue<float> m_globalStateTimer;
    Orvane::Engine::CPropertyCValue<double> m_globalTimer;
    Orvane::Engine::CPropertyValue<unsigned char> m_nbTeams;
    Orvane::Engine::CPropertyValue<bool> m_applyPropRamp;
    // "m_teamScore0" to "m_teamScore2": the server addresses them by those names' hashes.
    std::unique_ptr<Orvane::Engine::CPropertyValue<int>> m_teamScore[C_TEAM_COUNT];
};
