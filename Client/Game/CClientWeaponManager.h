#pragma once

#include "Common/CKorvessa.h"
#include "Common/Game/CGameWeaponManager.h"
#include "IKernel/Patterns/CRefPtr.h"

#include <atomic>
#include <cstdint>

namespace Orvane::Engine
{
    class CTransformNode;
}

class CClient;
class CClientProjectileRaycastQueue;
class CClientWeapon;

// The client's weapon manager over the game's: what players see and hear of weapons. Shots leave the barrel
// with their fire sound, muzzle flash, light and camera shake, fly with their trail particle and light, and
// play their impact, bounce or pass-through where the ray casts predicted the hit. The projectile-effects
// switch silences fire effects and every effect of the effect manager while it is 0.
// Lock order: the manager lock, then the client lock.
class CClientWeaponManager : public CGameWeaponManager
{
public:
    // What onProjectileHit answers besides the game's stop and pass-through.
    static constexpr std::int32_t C_HIT_BOUNCE = 2;

    explicit CClientWeaponManager(CKorvessa* game);
    // Stops the ray-cast jobs from starting and waits for those running.
    ~CClientWeaponManager() override;
    CClientWeaponManager(const CClientWeaponManager&) = delete;
    CClientWeaponManager& operator=(const CClientWeaponManager&) = delete;

    std::int32_t onProjectileHit(std::uint32_t projectileID, std::uint32_t actorID, std::int32_t part,
                                 const Orvane::Engine::SVec3DD& point, const Orvane::Engine::SVec3DF& normal,
                                 bool shield) override;
    // The expiry effect where the shot was; manager lock held.
    void onProjectileRemoved(std::uint32_t projectileID) override;
    Orvane::Engine::CRefPtr<CGameWeapon> createWeapon(std::uint32_t weaponID) override;
    void update(float dt) override;
    Orvane::Engine::CRefPtr<CGameProjectile> createProjectile() override;
    Orvane::Engine::CRefPtr<CGameProjectile> fireWeapon(std::int32_t owner, std::int32_t hardpoint,
                                                        const Orvane::Engine::SVec3DD& position,
                                                        const Orvane::Engine::SQuaternionF& orientation,
                                                        const Orvane::Engine::SVec3DD& velocity,
                                                        std::uint32_t weaponID, std::uint16_t seed) override;
    Orvane::Engine::CRefPtr<CGameChaff> createChaff() override;
    Orvane::Engine::CRefPtr<CGameChaff> spawnChaff(const Orvane::Engine::SVec3DD& position,
                                                   const Orvane::Engine::SQuaternionF& orientation,
                                                   const Orvane::Engine::SVec3DD& velocity, float lifeTime) override;

    // On "Debug_ProjectilesSFX".
    void toggleProjectileEffects() { m_projectileEffects = m_projectileEffects != 0 ? 0 : 1; }
    CClientProjectileRaycastQueue* getRaycastQueue() const { return m_raycastQueue.get(); }
    // The client weapon of the id; null beyond the list or for a weapon of the game's own kind.
    CClientWeapon* getClientWeapon(std::uint32_t weaponID) const;

    // Read from entity-system jobs while the main thread may flip it.
    std::atomic<std::uint8_t> m_projectileEffects{1};

protected:
    // The scene node of the shooter's hardpoint that muzzle flashes and fire sounds hang on; none without a
    // visual record of that hardpoint.
    virtual Orvane::Engine::CTransformNode* _hardpointNode(Orvane::Engine::CMyEntity* shooter,
                                                           std::int32_t hardpoint);

private:
    // Sound, camera shake, flash and light of one shot; both locks held.
    void _fireEffects(CClient& client, const CClientWeapon& weapon, std::int32_t owner, std::int32_t hardpoint,
                      const Orvane::Engine::SVec3DD& position, const Orvane::Engine::SQuaternionF& orientation,
                      float apparentSize);
    void _playFireSound(CClient& client, const CClientWeapon& weapon, CActorComponent& actorComp,
                        Orvane::Engine::CTransformNode* actorNode, Orvane::Engine::CTransformNode* hardpointNode,
                        const Orvane::Engine::SVec3DD& position);
    void _showMuzzleFlash(const CClientWeapon& weapon, Orvane::Engine::CTransformNode& hardpointNode,
                          const Orvane::Engine::SVec3DD& position, const Orvane::Engine::SQuaternionF& orientation);
    // The manager lock, then the client lock when there is a client.
    CKorvessa::SGameLocks _lockWithClient(CClient* client);
    // The pool slot of the projectile emptied and its index given back, without the removal effect.
    void _freeProjectileSlot(std::uint32_t projectileID);

    Orvane::Engine::CRefPtr<CClientProjectileRaycastQueue> m_raycastQueue;
};
