/*
 * Fires the hardpoints that are due and turns projectile hits and bursts into lost shield and hull
 * points. Both projectile callbacks end in _record, which applies the damage at once and queues
 * the outcome until takeHits fetches it. The callbacks hold m_lock while they use projectiles and
 * weapons, and m_hitsLock, taken inside it, guards only the queue. Code that holds m_hitsLock must
 * therefore not ask for m_lock.
 */
#include "Common/Game/CAuthorityWeaponManager.h"

#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CHardpointComponent.h"
#include "Common/Actors/CHullComponent.h"
#include "Common/Actors/CShieldComponent.h"
#include "Common/Actors/CGameActorManager.h"
#include "Common/CKorvessa.h"
#include "Common/Entities/CMyEntity.h"

#include <algorithm>
#include <utility>

using namespace Orvane::Engine;

SShotDamage applyShotDamage(CMyEntity* actor, float damage, bool shield)
{
    SShotDamage result;
    CHullComponent* hullComp = actor != nullptr ? *actor->getComponent<CHullComponent>() : nullptr;
    if (hullComp == nullptr || damage <= 0.0f)
    {
        return result;
    }
    const float hull = hullComp->m_hitPoints.getCachedValue();
    // Leaving before the shield is touched means only the shot that brings the hull down reports
    // destroyed.
    if (hull <= 0.0f)
    {
        return result;
    }
    float left = damage;
    CShieldComponent* shieldComp = *actor->getComponent<CShieldComponent>();
    if (shield && shieldComp != nullptr)
    {
        // Negative points count as 0; otherwise -5 points against 10 damage would raise the damage
        // left to 15.
        const float points = std::max(shieldComp->m_shieldPoints.getCachedValue(), 0.0f);
        result.shield = std::min(points, left);
        left -= result.shield;
        shieldComp->m_shieldPoints.setCachedValue(points - result.shield);
        shieldComp->m_shieldPoints.pushCachedValue();
    }
    // With 30 shield points, 50 hull and a shielded shot of 45, the shield takes 30, the hull 15,
    // and 35 hull remain.
    result.hull = std::min(hull, left);
    if (result.hull > 0.0f)
    {
        hullComp->m_hitPoints.setCachedValue(hull - result.hull);
        hullComp->m_hitPoints.pushCachedValue();
    }
    // When the damage left covers the hull, result.hull equals hull, so the difference is exactly
    // 0 without rounding.
    result.destroyed = hull - result.hull <= 0.0f;
    return result;
}

CAuthorityWeaponManager::CAuthorityWeaponManager(CKorvessa* game) : CGameWeaponManager(game) {}

std::vector<SComponentEventRecord> CAuthorityWeaponManager::fireDueShots(float dt)
{
    std::vector<SComponentEventRecord> fired;
    CKorvessa* game = m_game.get();
    CGameActorManager* actors = game != nullptr ? game->m_actorManager.get() : nullptr;
    if (actors == nullptr)
    {
        return fired;
    }
    for (std::uint64_t i = 0; i < actors->m_actors.getSize() && i < CGameActorManager::C_ACTOR_ID_LIMIT; ++i)
    {
        const CRefPtr<CMyEntity> actor = actors->m_actors[static_cast<unsigned int>(i)];
        CHardpointComponent* hardpoints = actor ? *actor->getComponent<CHardpointComponent>() : nullptr;
        CHullComponent* hullComp = actor ? *actor->getComponent<CHullComponent>() : nullptr;
        // An actor without a hull may still fire. A skipped actor's hardpoints do not receive this
        // tick's dt here.
        if (hardpoints == nullptr || (hullComp != nullptr && hullComp->m_hitPoints.getCachedValue() <= 0.0f))
        {
            continue;
        }
        SComponentEventRecord record;
        hardpoints->takeDueShots(dt, record.hardpoints);
        if (record.hardpoints.empty())
        {
            continue;
        }
        record.actorId = static_cast<std::uint16_t>(i);
        // The record keeps the seed its shots use, and only then does the sequence advance, once
        // per actor that fired. The cast wraps it to 16 bits: 1 is followed by 39022, then 61087.
        record.fireValue = m_seed;
        m_seed = static_cast<std::uint16_t>(m_seed * 25173u + 13849u);
        for (const std::uint8_t hardpoint : record.hardpoints)
        {
            hardpoints->fire(hardpoint, record.fireValue);
        }
        fired.push_back(std::move(record));
    }
    return fired;
}

std::vector<SShotHit> CAuthorityWeaponManager::takeHits()
{
    std::lock_guard<std::mutex> guard(m_hitsLock);
    std::vector<SShotHit> hits;
    // The swap empties the queue under the lock, so each hit is handed out once.
    hits.swap(m_hits);
    return hits;
}

void CAuthorityWeaponManager::_record(std::int32_t shooter, std::uint32_t target, std::uint32_t weaponID,
                                      const SVec3DD& point, const SVec3DD& velocity, bool shield, float damage)
{
    SShotHit hit;
    hit.shooter = shooter;
    hit.target = target;
    hit.weaponID = weaponID;
    hit.point = point;
    hit.velocity = velocity;
    hit.shield = shield;
    // Damage is applied before m_hitsLock is taken. If the target has no entity, the hit is still
    // queued, with zero damage.
    hit.damage = applyShotDamage(_actor(target), damage, shield);
    std::lock_guard<std::mutex> guard(m_hitsLock);
    m_hits.push_back(hit);
}

std::int32_t CAuthorityWeaponManager::onProjectileHit(std::uint32_t projectileID, std::uint32_t actorID, std::int32_t,
                                                      const SVec3DD& point, const SVec3DF&, bool shield)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const CRefPtr<CGameProjectile> projectile =
        projectileID < m_projectiles.getSize() ? m_projectiles[projectileID] : CRefPtr<CGameProjectile>();
    // The weapon id indexes m_weapons below, so it is checked first. A hit that fails here is not
    // recorded, yet the projectile is still told to stop.
    if (!projectile || projectile->m_weaponID >= m_weapons.getSize() || _actor(actorID) == nullptr)
    {
        return C_HIT_STOP;
    }
    _record(projectile->m_owner, actorID, projectile->m_weaponID, point, projectile->m_velocity, shield,
            m_weapons[projectile->m_weaponID]->m_damage);
    return C_HIT_STOP;
}

void CAuthorityWeaponManager::onProjectileDetonated(std::uint32_t projectileID)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const CRefPtr<CGameProjectile> projectile =
        projectileID < m_projectiles.getSize() ? m_projectiles[projectileID] : CRefPtr<CGameProjectile>();
    CKorvessa* game = m_game.get();
    CGameActorManager* actors = game != nullptr ? game->m_actorManager.get() : nullptr;
    if (!projectile || projectile->m_weaponID >= m_weapons.getSize() || actors == nullptr)
    {
        return;
    }
    const CGameWeapon& weapon = *m_weapons[projectile->m_weaponID];
    const SVec3DD burst = projectile->m_currentPosition;
    for (std::uint64_t i = 0; i < actors->m_actors.getSize(); ++i)
    {
        const auto id = static_cast<std::uint32_t>(i);
        CMyEntity* actor = actors->m_actors[id].get();
        CActorComponent* actorComp = actor != nullptr ? *actor->getComponent<CActorComponent>() : nullptr;
        // The bounding size widens the reach: with a splash radius of 50 and a size of 10, a
        // centre 58 away is hit and one 61 away is not. The owner is spared; an owner of -1 spares
        // nobody.
        if (actorComp == nullptr || static_cast<std::int32_t>(id) == projectile->m_owner ||
            (actorComp->getPosition() - burst).length() > weapon.m_splashRadius + actorComp->m_boundingSize)
        {
            continue;
        }
        // Distance does not reduce the damage: every actor reached takes the weapon's full amount,
        // with the shield judged for each one separately.
        _record(projectile->m_owner, id, projectile->m_weaponID, burst, projectile->m_velocity,
                _isShielded(actor, projectile->m_weaponID), weapon.m_damage);
    }
}
