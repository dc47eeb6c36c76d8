#pragma once

#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Resources/Properties/CPropertyCValue.h"
#include "IKernel/Resources/Properties/CPropertyOwner.h"
#include "IKernel/Resources/Properties/CPropertyValue.h"

#include <cstdint>

class CKorvessa;

// The replicated record of the local player: credits, scouting and the network interpolation delay.
// Registered with the game's property manager under owner id 1.
class CGamePlayer : public Orvane::Engine::CPropertyOwner
{
public:
    static constexpr std::uint32_t C_OWNER_ID = 1;
    // Skip unchanged sets, replicated, game flag, set by the server only.
    static constexpr std::uint32_t C_FLAGS = 29;

    // The game's actor manager and its property manager must exist.
    explicit CGamePlayer(CKorvessa* game);
    ~CGamePlayer() override;
    CGamePlayer(const CGamePlayer&) = delete;
    CGamePlayer& operator=(const CGamePlayer&) = delete;

    Orvane::Engine::CWeakPtr<CKorvessa> m_game;
    Orvane::Engine::CPropertyCValue<unsigned int> m_creds;
    // Actor id of the scouted target, 0xFFFF for none.
    Orvane::Engine::CPropertyValue<unsigned short> m_scoutingTargetID;
    Orvane::Engine::CPropertyCValue<float> m_scoutingProgress;
    // In actor-state update intervals.
    Orvane::Engine::CPropertyValue<float> m_upsNetDelay;
};
