#pragma once

#include "Common/Game/CGameProjectile.h"
#include "Common/Game/CGameWeapon.h"
#include "IKernel/Maths/3D/SBox3DD.h"
#include "IKernel/Maths/3D/SMatrix44D.h"
#include "IKernel/Maths/3D/SRay3DD.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/System/CSpinLock.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CPool.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace Orvane::Engine
{
    class CMyEntity;
    class CString;
    struct SRayCastRequest;
    struct SContact;
}

class CActorComponent;
class CKorvessa;

// One entry of the hit-test grid: an actor's body bounds standing in one cell.
struct SGameHitTestActor
{
    std::int64_t m_cellX = 0;
    std::int64_t m_cellY = 0;
    std::int64_t m_cellZ = 0;
    Orvane::Engine::SBox3DD m_bounds;
    std::uint32_t m_actor = 0;
    SGameHitTestActor* m_next = nullptr;
};

// The game's weapons list, projectiles and chaff. Projectiles move once per physics step, predict their
// impact with one physics ray at launch and are tested against every actor's body through a hash grid.
// Lock order: the manager lock before the game lock; a holder of the manager lock never takes a physics lock.
class CGameWeaponManager : public Orvane::Engine::CReferenced
{
public:
    static constexpr double C_CELL_SIZE = 0.75;
    static constexpr std::uint32_t C_BUCKET_COUNT = 4093;
    static constexpr std::uint32_t C_BUCKET_SLOTS = 4096;
    // Bodies over this many cells stay out of the grid; a path over this many is walked in pieces.
    static constexpr std::int64_t C_MAX_CELLS = 250;
    // Pieces of a walked path: a shot that crosses more cells in one step is not grid-tested.
    static constexpr std::int64_t C_MAX_PATH_PIECES = 4096;
    // What onProjectileHit answers: stop the projectile, or let it pass through the actor.
    static constexpr std::int32_t C_HIT_STOP = 1;
    static constexpr std::int32_t C_HIT_PASS_THROUGH = 3;
    // Category of the bodies the impact ray sees.
    static constexpr std::uint32_t C_IMPACT_RAY_MASK = 2;

    explicit CGameWeaponManager(CKorvessa* game);
    ~CGameWeaponManager() override;
    CGameWeaponManager(const CGameWeaponManager&) = delete;
    CGameWeaponManager& operator=(const CGameWeaponManager&) = delete;

    virtual bool getActorBodyBounds(Orvane::Engine::CMyEntity* actor, Orvane::Engine::SBox3DD& bounds);
    virtual void buildHitTestGrid();
    virtual void releaseHitTestGrid();
    virtual void hitTestActor(std::uint32_t projectileID, const Orvane::Engine::SBox3DD& pathBox,
                              const Orvane::Engine::SRay3DD& ray, double length, std::uint32_t actorID);
    virtual void processProjectileRange(std::int32_t first, std::int32_t last);
    // The grid tests of one projectile's path in this step: one job of the range.
    void hitTestProjectile(std::uint32_t projectileID);
    // 1 stops the projectile, 3 lets it pass through, anything else leaves it flying.
    virtual std::int32_t onProjectileHit(std::uint32_t projectileID, std::uint32_t actorID, std::int32_t part,
                                         const Orvane::Engine::SVec3DD& point, const Orvane::Engine::SVec3DF& normal,
                                         bool shield);
    // Called for each projectile the manager removes (past its lifetime, stopped or detonated), manager lock
    // held, before the slot is emptied.
    virtual void onProjectileRemoved(std::uint32_t projectileID);
    virtual void onProjectileDetonated(std::uint32_t projectileID);
    virtual Orvane::Engine::CRefPtr<CGameWeapon> createWeapon(std::uint32_t weaponID);
    // The id of the first weapon with that ID, 0xFFFFFFFF for none.
    virtual std::uint32_t findWeapon(const Orvane::Engine::CNameTag& id);
    // False only when the file does not exist.
    virtual bool loadWeapons(const Orvane::Engine::CString& path);
    virtual void update(float dt);
    // One physics step over the projectiles first..last (-1: to the end), on the main thread between steps.
    virtual void step(float dt, std::int32_t first, std::int32_t last);
    virtual Orvane::Engine::CRefPtr<CGameProjectile> createProjectile();
    // Null when the weapon's shot is no projectile.
    virtual Orvane::Engine::CRefPtr<CGameProjectile> fireWeapon(std::int32_t owner, std::int32_t hardpoint,
                                                                const Orvane::Engine::SVec3DD& position,
                                                                const Orvane::Engine::SQuaternionF& orientation,
                                                                const Orvane::Engine::SVec3DD& velocity,
                                                                std::uint32_t weaponID, std::uint16_t seed);
    virtual void forgetActor(std::uint32_t actorID);
    virtual void forgetTarget(std::int32_t id);
    virtual Orvane::Engine::CRefPtr<CGameChaff> createChaff();
    virtual Orvane::Engine::CRefPtr<CGameChaff> spawnChaff(const Orvane::Engine::SVec3DD& position,
                                                           const Orvane::Engine::SQuaternionF& orientation,
                                                           const Orvane::Engine::SVec3DD& velocity, float lifeTime);
    virtual void clear();
    virtual void getActorTransform(CActorComponent* actorComp, Orvane::Engine::SVec3DD& position,
                                   Orvane::Engine::SVec3DD& linearVelocity, Orvane::Engine::SMatrix44D& worldMatrix);

    const Orvane::Engine::CArray<Orvane::Engine::CRefPtr<CGameWeapon>>& getWeapons() const { return m_weapons; }
    // The actor's box normal nearest the world point: the face of its local bounds the point lies closest to.
    static Orvane::Engine::SVec3DF computeBoxFaceNormal(Orvane::Engine::CMyEntity* actor,
                                                        const Orvane::Engine::SVec3DD& point);
    // The grid cell of a coordinate: the nearest integer to v / 0.75 - 0.5, ties to even.
    static std::int64_t cellOf(double v);
    static std::uint32_t bucketOf(std::int64_t x, std::int64_t y, std::int64_t z);

    Orvane::Engine::CWeakPtr<CKorvessa> m_game;
    Orvane::Engine::CArray<Orvane::Engine::CRefPtr<CGameWeapon>> m_weapons;
    // Re-entrant: the hit reports of a step may fire or forget.
    std::recursive_mutex m_lock;
    Orvane::Engine::CPool<Orvane::Engine::CRefPtr<CGameProjectile>> m_projectiles;
    Orvane::Engine::CArray<std::uint32_t> m_projectilesToDelete;
    Orvane::Engine::CArray<std::uint32_t> m_projectilesToDeleteSt;
    Orvane::Engine::CArray<std::uint32_t> m_projectilesToDetonate;
    Orvane::Engine::CPool<Orvane::Engine::CRefPtr<CGameChaff>> m_chaff;
    SGameHitTestActor* m_grid[C_BUCKET_SLOTS] = {};
    Orvane::Engine::CArray<SGameHitTestActor*> m_freeEntries;

protected:
    // The shield flag of a hit on the actor by the weapon's shot.
    bool _isShielded(Orvane::Engine::CMyEntity* actor, std::uint32_t weaponID);
    Orvane::Engine::CMyEntity* _actor(std::uint32_t actorID) const;
    // Tells onProjectileRemoved, then releases the projectile of the id and frees the id; manager lock held.
    void _removeProjectile(std::uint32_t projectileID);

private:
    // hitTestActor for each candidate, the one whose box the ray enters first first, until one is hit.
    void _hitTestNearestFirst(std::uint32_t projectileID, const Orvane::Engine::SBox3DD& path,
                              const Orvane::Engine::SRay3DD& ray, double length,
                              std::vector<std::uint32_t>& candidates);
    static void _onImpactRayHit(void* context, Orvane::Engine::SRayCastRequest* request, std::uint32_t hitCount,
                                Orvane::Engine::CArray<Orvane::Engine::SContact>* hits);
    void _collect(Orvane::Engine::CArray<std::uint32_t>& list, std::uint32_t projectileID);

    Orvane::Engine::CSpinLock m_listLock;
    // The references the impact rays held, dropped by the next step on the main thread: a ray completes
    // inside the physics step, whose locks no projectile's destructor may run under.
    Orvane::Engine::CArray<Orvane::Engine::CRefPtr<CGameProjectile>> m_rayReleases;
};
