#pragma once

#include "Common/Game/CGameWeaponManager.h"

#include <atomic>
#include <cstdint>

// The client's weapon manager over the game's: what players see and hear of weapons. The projectile-effects
// switch silences fire effects and every effect of the effect manager while it is 0.
class CClientWeaponManager : public CGameWeaponManager
{
public:
    using CGameWeaponManager::CGameWeaponManager;

    // On "Debug_ProjectilesSFX".
    void toggleProjectileEffects() { m_projectileEffects = m_projectileEffects != 0 ? 0 : 1; }

    // Read from entity-system jobs while the main thread may flip it.
    std::atomic<std::uint8_t> m_projectileEffects{1};
};
