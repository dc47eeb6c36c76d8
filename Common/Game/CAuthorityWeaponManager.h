#pragma once

#include "Common/Game/CGameWeaponManager.h"
#include "Common/Protocol/GameMessages.h"
#include "IKernel/Maths/3D/SVec3DD.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace Orvane::Engine
{
    class CMyEntity;
}

// What one shot's damage did to an actor.
struct SShotDamage
{
    float shield = 0.0f;
    float hull = 0.0f;
    // This damage brought the hull to 0.
    bool destroyed = false;
};

// Takes the damage from the actor: a shot that met the shield spends it on the shield points first, the rest
// on the hull. A hull already at 0 takes no more; an actor without a hull takes nothing.
SShotDamage applyShotDamage(Orvane::Engine::CMyEntity* actor, float damage, bool shield);

// One hit as the authority judged it.
struct SShotHit
{
    // The actor that fired, -1 when none.
    std::int32_t shooter = -1;
    std::uint32_t target = 0;
    std::uint32_t weaponID = 0;
    // Where the shot met the actor, and the shot's velocity, in the world.
    Orvane::Engine::SVec3DD point;
    Orvane::Engine::SVec3DD velocity;
    bool shield = false;
    SShotDamage damage;
};

// The weapon manager of the side that decides the fight (the server): it fires the hardpoints whose time has
// come, and its projectiles' hits and bursts take hit points. Hits are kept until taken.
class CAuthorityWeaponManager : public CGameWeaponManager
{
public:
    explicit CAuthorityWeaponManager(CKorvessa* game);

    // Every actor's due shots of this tick, fired here with a seed of the manager's sequence; one record
    // per actor that fired, as the weapon-fire message names them.
    std::vector<SComponentEventRecord> fireDueShots(float dt);
    // The hits since the last call, in the order they happened.
    std::vector<SShotHit> takeHits();

    std::int32_t onProjectileHit(std::uint32_t projectileID, std::uint32_t actorID, std::int32_t part,
                                 const Orvane::Engine::SVec3DD& point, const Orvane::Engine::SVec3DF& normal,
                                 bool shield) override;
    // A burst damages every other actor whose centre lies within the weapon's splash radius.
    void onProjectileDetonated(std::uint32_t projectileID) override;

private:
    void _record(std::int32_t shooter, std::uint32_t target, std::uint32_t weaponID, const Orvane::Engine::SVec3DD& point,
                 const Orvane::Engine::SVec3DD& velocity, bool shield, float damage);

    std::mutex m_hitsLock;
    std::vector<SShotHit> m_hits;
    // The seed of the next shots: any 16-bit number serves, as long as the peers get the one the shot used.
    std::uint16_t m_seed = 1;
};
