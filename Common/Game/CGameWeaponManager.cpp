/*
 * Flies shots and chaff and decides what the shots hit. A fired shot gets a pool slot and a queued
 * ray that later fills in its expected impact; step() ages the shots, removes those that are due
 * and tests the remaining flights against a grid of actor bodies built for that step. Ageing and
 * hit tests go through parallelFor, so ids to remove are collected in lists behind a spin lock and
 * their slots are freed afterwards in one serial pass. Where both locks are taken, m_lock comes
 * before the game's m_gameLock.
 */
#include "Common/Game/CGameWeaponManager.h"

#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CBodyComponent.h"
#include "Common/Actors/CGameActorManager.h"
#include "Common/Actors/CNodeComponent.h"
#include "Common/Actors/CShieldComponent.h"
#include "Common/CKorvessa.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Maths/3D/SOrientedBox3DD.h"
#include "IKernel/Patterns/CFuture.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/Resources/Properties/CPropertyManager.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/System/CSpinLockGuard.h"
#include "IPhysics/Bodies/CPhysicsBody.h"
#include "IPhysics/CPhysics.h"
#include "IPhysics/CPhysicsSpace.h"
#include "ISceneGraph/Nodes/CTransformNode.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    using TLockGuard = std::lock_guard<std::recursive_mutex>;

    // The cells a box touches, both ends included on each axis. The grid build and the lookup both
    // use it, so a body's bounds and a path's box that overlap have at least one cell in common.
    struct SCellRange
    {
        std::int64_t min[3];
        std::int64_t max[3];

        explicit SCellRange(const SBox3DD& box)
        {
            const double low[3] = {box.min.x, box.min.y, box.min.z};
            const double high[3] = {box.max.x, box.max.y, box.max.z};
            for (int axis = 0; axis < 3; ++axis)
            {
                min[axis] = CGameWeaponManager::cellOf(low[axis]);
                max[axis] = CGameWeaponManager::cellOf(high[axis]);
            }
        }

        std::int64_t count() const
        {
            // Both ends count, hence the + 1: cells 2 to 4 on one axis and a single cell on the
            // other two make 3.
            return (max[0] - min[0] + 1) * (max[1] - min[1] + 1) * (max[2] - min[2] + 1);
        }
    };

    // The number of ids from first to last (-1 or past the end: the last slot).
    std::int32_t rangeCount(std::uint64_t slots, std::int32_t first, std::int32_t last)
    {
        const std::int32_t count = static_cast<std::int32_t>(slots);
        // With 10 slots, first 4 and last 6 give 3 ids; first 4 with last -1 or 20 ends at slot 9
        // and gives 6.
        const std::int32_t end = (last < 0 || last > count - 1) ? count - 1 : last;
        const std::int32_t n = end - first + 1;
        ORVANE_ASSERT_TEXT(n >= 0, "count >= 0");
        // A last before first gives a negative number, which becomes an empty loop here.
        return std::max(n, 0);
    }

    // The actors other than the owner that stand in the cells, each once, appended to the candidates.
    void collectCandidates(SGameHitTestActor* const* grid, const SCellRange& cells, std::int32_t owner,
                           std::vector<std::uint32_t>& candidates)
    {
        // An actor has an entry in each cell its bounds touch, so it can turn up many times; the
        // search through the candidates drops repeats, also across calls when a long path passes
        // the same vector for its pieces. An owner of -1 excludes nobody.
        for (std::int64_t x = cells.min[0]; x <= cells.max[0]; ++x)
        {
            for (std::int64_t y = cells.min[1]; y <= cells.max[1]; ++y)
            {
                for (std::int64_t z = cells.min[2]; z <= cells.max[2]; ++z)
                {
                    for (SGameHitTestActor* entry = grid[CGameWeaponManager::bucketOf(x, y, z)]; entry != nullptr;
                         entry = entry->m_next)
                    {
                        // Entries of other cells only share the bucket: their actor, if near, has an
                        // entry in a cell of the path too.
                        if (entry->m_cellX == x && entry->m_cellY == y && entry->m_cellZ == z &&
                            static_cast<std::int32_t>(entry->m_actor) != owner &&
                            std::find(candidates.begin(), candidates.end(), entry->m_actor) == candidates.end())
                        {
                            candidates.push_back(entry->m_actor);
                        }
                    }
                }
            }
        }
    }

    // A body's oriented box at the pose after the last step, and the radius of the sphere around it.
    SOrientedBox3DD bodyBox(CPhysicsBody* body, double& radius)
    {
        // The pose after the last step, whose bounds the grid holds and along which the path was flown.
        const SPhysicsBodyState state = body->getLatestState();
        // Half the size on each axis; the radius is the length of that half diagonal. A body of 2
        // by 4 by 4 has half extents 1, 2, 2 and a radius of 3. The box is centred on the body's
        // position.
        const SVec3DD halfExtents = body->getLocalBounds().getSize().scaled(0.5);
        radius = halfExtents.length();
        return SOrientedBox3DD(state.position, state.rotation, halfExtents);
    }

    // Asserts that the top 16 bits of an entry's address are zero, so that a damaged link in a
    // grid chain is noticed before it is followed.
    void checkEntry(const void* entry)
    {
        ORVANE_ASSERT_TEXT((reinterpret_cast<std::uint64_t>(entry) & 0xffff000000000000ull) == 0,
                           "(((uint64_t)entry) & 0xffff000000000000) == 0");
    }
}

CGameWeaponManager::CGameWeaponManager(CKorvessa* game) : m_game(game) {}

// The grid is released before the free list is deleted, because releasing moves the linked entries
// into that list; in the other order they would leak.
CGameWeaponManager::~CGameWeaponManager()
{
    clear();
    releaseHitTestGrid();
    for (std::uint64_t i = 0; i < m_freeEntries.getSize(); ++i)
    {
        delete m_freeEntries[i];
    }
}

// Acts as a floor to cell units. A v of 2.3 cells gives 1.8 and rounds to 2; -0.3 gives -0.8 and
// rounds to -1. Exact borders are ties: 2.0 gives 1.5 and goes to 2, while 3.0 gives 2.5 and also
// goes to 2. Build and lookup must share this function, or borders would fall into different
// cells.
std::int64_t CGameWeaponManager::cellOf(double v)
{
    // The processor's conversion in its default rounding mode: nearest, ties to even.
    return static_cast<std::int32_t>(std::nearbyint(v / C_CELL_SIZE - 0.5));
}

// Mixes the three coordinates into one key and takes the remainder: cell (1, 2, 0) has key 131043.
// A negative sum wraps to a large unsigned number, so the result is still a valid index. Different
// cells may share a bucket, which is why the entries carry their cell coordinates.
std::uint32_t CGameWeaponManager::bucketOf(std::int64_t x, std::int64_t y, std::int64_t z)
{
    const std::uint64_t key = static_cast<std::uint64_t>(x + 65521 * y + 16777213 * z);
    return static_cast<std::uint32_t>(key % C_BUCKET_COUNT);
}

// Gives null when the game or its actor manager is gone, so callers need a single null check for
// both cases.
CMyEntity* CGameWeaponManager::_actor(std::uint32_t actorID) const
{
    CKorvessa* game = m_game.get();
    return game != nullptr && game->m_actorManager.get() != nullptr ? game->m_actorManager->getActor(actorID)
                                                                      : nullptr;
}

// The id must be the index that the weapon will get in m_weapons, since shots store it and look
// the weapon up by it.
CRefPtr<CGameWeapon> CGameWeaponManager::createWeapon(std::uint32_t weaponID)
{
    return CRefPtr<CGameWeapon>::adopt(new CGameWeapon(this, static_cast<std::int32_t>(weaponID)));
}

// Linear search by name tag. With duplicate ids in the list the first one wins; 0xFFFFFFFF means
// none.
std::uint32_t CGameWeaponManager::findWeapon(const CNameTag& id)
{
    for (std::uint64_t i = 0; i < m_weapons.getSize(); ++i)
    {
        if (m_weapons[i]->m_id == id)
        {
            return static_cast<std::uint32_t>(i);
        }
    }
    return 0xFFFFFFFFu;
}

// Appends to the list, so a second call adds to the weapons already there. A missing file gives
// false; weapons that fail to load are skipped and the result is still true.
bool CGameWeaponManager::loadWeapons(const CString& path)
{
    if (!CFileUtils::exists(path))
    {
        logPrint("Cannot locate weapons list '%s'\n", path.getBuffer());
        return false;
    }
    CXML list(path);
    const CArray<CXMLNode*> elements = list.getRoot()->getChildren("Weapon");
    for (std::uint64_t i = 0; i < elements.getSize(); ++i)
    {
        // A failed weapon takes no index: the next element is offered the same id, so ids stay
        // equal to positions in the list.
        const std::uint32_t candidate = static_cast<std::uint32_t>(m_weapons.getSize());
        CRefPtr<CGameWeapon> weapon = createWeapon(candidate);
        if (!weapon->load(elements[i]))
        {
            breakIntoAttachedDebugger();
            logPrint("Failed to load weapon %u from weapons config file\n", candidate);
            continue;
        }
        m_weapons.add(weapon);
    }
    return true;
}

// Allocates and fills the slot under one lock, so others that take the lock do not find an
// allocated but empty slot.
CRefPtr<CGameProjectile> CGameWeaponManager::createProjectile()
{
    TLockGuard guard(m_lock);
    const std::uint32_t id = m_projectiles.alloc();
    CRefPtr<CGameProjectile> projectile = CRefPtr<CGameProjectile>::adopt(new CGameProjectile(this, id));
    m_projectiles[id] = projectile;
    return projectile;
}

CRefPtr<CGameChaff> CGameWeaponManager::createChaff()
{
    TLockGuard guard(m_lock);
    const std::uint32_t id = m_chaff.alloc();
    CRefPtr<CGameChaff> chaff = CRefPtr<CGameChaff>::adopt(new CGameChaff(this, id));
    m_chaff[id] = chaff;
    return chaff;
}

// Creates the shot, launches it and queues one ray along its whole flight. Weapons whose shot type
// is not Projectile give an empty pointer. The two unnamed parameters are not used here.
CRefPtr<CGameProjectile> CGameWeaponManager::fireWeapon(std::int32_t owner, std::int32_t, const SVec3DD& position,
                                                        const SQuaternionF& orientation, const SVec3DD& velocity,
                                                        std::uint32_t weaponID, std::uint16_t)
{
    // The list is indexed right after this, so the caller must have ruled out the "none" result of
    // findWeapon().
    ORVANE_ASSERT_TEXT(weaponID < m_weapons.getSize(), "weaponID < m_weapons.getSize()");
    const CGameWeapon* weapon = m_weapons[weaponID].get();
    if (weapon->m_shotType != TShotType::Projectile)
    {
        return CRefPtr<CGameProjectile>();
    }
    CKorvessa* game = m_game.get();
    CApplication* application = game != nullptr ? game->m_application.get() : nullptr;
    CPhysics* physics = application != nullptr ? application->m_physics.get() : nullptr;
    CPhysicsSpace* space = application != nullptr ? application->m_physicsSpace.get() : nullptr;

    CRefPtr<CGameProjectile> projectile = createProjectile();
    {
        // Fields are written under the lock: a step or a forgetting may already see the new slot.
        TLockGuard guard(m_lock);
        projectile->m_owner = owner;
        // Without physics the fixed step and an empty accumulator are used, so a shot can be
        // launched without an application.
        projectile->launch(position, velocity, physics != nullptr ? physics->getTimeStep() : C_PHYSICS_STEP,
                           physics != nullptr ? physics->getAccumulator() : 0.0f);
        projectile->m_orientation = orientation;
        projectile->m_weaponID = weaponID;
        projectile->m_lifeTime = weapon->m_lifeTime;
        if (weapon->m_detonates)
        {
            // Slightly before the end of life, so the detonation falls due first: a life of 10
            // gives 9.99. step() also tests it first, for a step that passes both times.
            projectile->m_detonationTime = weapon->m_lifeTime * 0.999f;
        }
    }
    // Without a physics space the shot still flies and can be hit-tested by step(); it just has no
    // predicted impact.
    if (space == nullptr)
    {
        return projectile;
    }
    // The impact ray, queued outside the manager lock: its completion takes that lock under the
    // physics locks.
    const double speed = velocity.length();
    // The ray covers the flight of a full life: 10 seconds at a speed of 100 give 1000.
    const double range = static_cast<double>(projectile->m_lifeTime) * speed;
    CArray<CRefPtr<CPhysicsBody>> exclusions;
    // The shooter's own body is left out, since the shot starts at or near it.
    if (owner != -1)
    {
        CMyEntity* actor = _actor(static_cast<std::uint32_t>(owner));
        CBodyComponent* bodyComp = actor != nullptr ? *actor->getComponent<CBodyComponent>() : nullptr;
        if (bodyComp != nullptr && bodyComp->m_body.get() != nullptr)
        {
            exclusions.add(bodyComp->m_body);
        }
    }
    SRayCastCallback callback;
    callback.context = projectile.get();
    callback.function = &CGameWeaponManager::_onImpactRayHit;
    // This reference belongs to the queued ray, which holds the shot as a raw pointer.
    // _onImpactRayHit() takes it over, so the shot outlives the cast even if its slot is freed in
    // the meantime.
    projectile->addRef();
    // A shot at rest gets a zero direction, which avoids dividing by zero.
    const SVec3DD direction = speed > 0.0 ? velocity / speed : SVec3DD(0.0, 0.0, 0.0);
    space->queueRayCast(projectile->m_renderPosition, direction, exclusions.getSize() > 0 ? &exclusions : nullptr,
                        TRayCastMode::Closest, range, callback, projectile.get(), C_IMPACT_RAY_MASK);
    return projectile;
}

// Completion of the ray queued by fireWeapon(). It records when, where and on whom the shot will
// land; step() acts on that once the shot's age reaches the time.
void CGameWeaponManager::_onImpactRayHit(void* context, SRayCastRequest*, std::uint32_t hitCount,
                                         CArray<SContact>* hits)
{
    auto* projectile = static_cast<CGameProjectile*>(context);
    CGameWeaponManager* manager = projectile->m_manager.get();
    if (manager == nullptr)
    {
        // Without a manager there is no list to hand the reference to, so it is given back here.
        projectile->release();
        return;
    }
    TLockGuard guard(manager->m_lock);
    if (hitCount > 0 && hits != nullptr && hits->getSize() > 0)
    {
        // The hits are searched for the smallest distance and no order is assumed.
        const SContact* nearest = &(*hits)[0];
        for (std::uint64_t i = 1; i < hits->getSize(); ++i)
        {
            if ((*hits)[i].distance < nearest->distance)
            {
                nearest = &(*hits)[i];
            }
        }
        // Distance over speed is the flight time since launch: 300 at a speed of 150 gives 2. An
        // impact is stored if it comes earlier than the one already known.
        const float t = static_cast<float>(nearest->distance / projectile->m_velocity.length());
        if (t < projectile->m_impactTime)
        {
            projectile->m_impactTime = t;
            projectile->m_impactPoint = nearest->position;
            projectile->m_impactNormal = nearest->normal;
            const std::uint64_t userData = nearest->body.get() != nullptr ? nearest->body->getUserData() : 0;
            if (userData != 0)
            {
                // The low 16 bits hold the actor id plus one, so that 0 can mean no actor, and the
                // bits above hold the part. A value of 0x20005 gives actor 4 and part 2.
                projectile->m_impactActor = static_cast<std::int32_t>(userData & 0xFFFF) - 1;
                projectile->m_impactPart = static_cast<std::int32_t>(userData >> 16);
            }
        }
    }
    // The reference goes to the main thread's next step: no projectile dies under the physics locks.
    manager->m_rayReleases.add(CRefPtr<CGameProjectile>::adopt(projectile));
}

// Called from the workers of step()'s loop. It must use the spin lock and not m_lock, which the
// thread running step() holds for the whole loop.
void CGameWeaponManager::_collect(CArray<std::uint32_t>& list, std::uint32_t projectileID)
{
    CSpinLockGuard guard(&m_listLock);
    list.add(projectileID);
}

// The hook runs first, while the slot still holds the shot, so it can read the shot by its id.
// Call it with m_lock held and outside parallel loops, since it changes the pool.
void CGameWeaponManager::_removeProjectile(std::uint32_t projectileID)
{
    onProjectileRemoved(projectileID);
    m_projectiles[projectileID] = nullptr;
    m_projectiles.free(projectileID);
}

// Tells the hit reports whether the shield takes the hit. An actor without a shield component or
// with zero shield points counts as unshielded, and so does one whose status has bit 0x20 set.
bool CGameWeaponManager::_isShielded(CMyEntity* actor, std::uint32_t weaponID)
{
    CShieldComponent* shieldComp = actor != nullptr ? *actor->getComponent<CShieldComponent>() : nullptr;
    CActorComponent* actorComp = actor != nullptr ? *actor->getComponent<CActorComponent>() : nullptr;
    if (shieldComp == nullptr || shieldComp->m_shieldPoints.getValue() == 0.0f)
    {
        return false;
    }
    const std::uint16_t status =
        actorComp != nullptr ? static_cast<std::uint16_t>(actorComp->m_actorStatus.getValue()) : 0;
    if ((status & 0x20) != 0)
    {
        return false;
    }
    // Bit 0x400 switches the shield off for kinetic weapons alone. An unknown weapon id counts as
    // not kinetic, so the shield holds.
    const bool kinetic = weaponID < m_weapons.getSize() && m_weapons[weaponID]->m_damageType == TDamageType::Kinetic;
    return !(kinetic && (status & 0x400) != 0);
}

// Runs one physics step in a fixed order: drop shots handed back by ray completions, age the
// chaff, age and remove shots, then hit-test the flights of the rest. The range limits the shots
// and not the chaff, which ages in full on each call.
void CGameWeaponManager::step(float dt, std::int32_t first, std::int32_t last)
{
    CArray<CRefPtr<CGameProjectile>> rayReleases;
    {
        TLockGuard guard(m_lock);
        // The list is swapped out under the lock and emptied outside it, so shots whose last
        // reference lies here are destroyed without m_lock.
        std::swap(rayReleases, m_rayReleases);
    }
    rayReleases.clear();

    for (std::uint64_t i = 0; i < m_chaff.getSize(); ++i)
    {
        const auto id = static_cast<unsigned int>(i);
        CGameChaff* chaff = m_chaff[id].get();
        if (chaff == nullptr)
        {
            continue;
        }
        chaff->m_age += dt;
        if (chaff->m_age >= chaff->m_lifeTime)
        {
            TLockGuard guard(m_lock);
            // Emptied before it is freed, so a reused id does not find the old chaff.
            m_chaff[id] = nullptr;
            m_chaff.free(id);
        }
        else
        {
            chaff->move(dt);
        }
    }

    // An empty pool ends the step here as well, and no grid is built for it.
    if (first < 0 || static_cast<std::uint64_t>(first) >= m_projectiles.getSize())
    {
        return;
    }
    // The three lists must be empty at the start: an id left over from an earlier step could by
    // now name another shot.
    ORVANE_ASSERT_TEXT(m_projectilesToDelete.getSize() == 0, "m_projectilesToDelete.getSize() == 0");
    ORVANE_ASSERT_TEXT(m_projectilesToDeleteSt.getSize() == 0, "m_projectilesToDeleteSt.getSize() == 0");
    ORVANE_ASSERT_TEXT(m_projectilesToDetonate.getSize() == 0, "m_projectilesToDetonate.getSize() == 0");
    {
        TLockGuard guard(m_lock);
        const std::int32_t n = rangeCount(m_projectiles.getSize(), first, last);
        CPropertyManager* properties = CKorvessa::getPropertyManager(m_game.get());
        // Only the authority removes shots at their predicted impact; elsewhere a shot past that
        // time simply moves on.
        const bool server = properties != nullptr && properties->isAuthority();
        // m_lock is held by this thread while the workers run, so a worker that asked for it would
        // wait for a loop that waits for the worker. The workers therefore change just their own
        // shot and queue ids for removal.
        parallelFor(first, n, [&](std::int32_t id) {
            CGameProjectile* projectile = m_projectiles[static_cast<unsigned int>(id)].get();
            if (projectile == nullptr)
            {
                return;
            }
            projectile->m_age += dt;
            // The tests form one chain, so a shot lands in at most one list and its slot is freed
            // once. Detonation comes before the end of life, and both come before the impact.
            if (projectile->m_age >= projectile->m_detonationTime)
            {
                _collect(m_projectilesToDetonate, static_cast<std::uint32_t>(id));
            }
            else if (projectile->m_age >= projectile->m_lifeTime)
            {
                _collect(m_projectilesToDelete, static_cast<std::uint32_t>(id));
            }
            else if (server && projectile->m_age >= projectile->m_impactTime)
            {
                _collect(m_projectilesToDeleteSt, static_cast<std::uint32_t>(id));
            }
            else
            {
                projectile->move(dt);
            }
        });
        for (std::uint64_t i = 0; i < m_projectilesToDelete.getSize(); ++i)
        {
            _removeProjectile(m_projectilesToDelete[i]);
        }
        for (std::uint64_t i = 0; i < m_projectilesToDeleteSt.getSize(); ++i)
        {
            const std::uint32_t id = m_projectilesToDeleteSt[i];
            CGameProjectile* projectile = m_projectiles[id].get();
            // The ray may have met a body that belongs to no actor; the shot is then removed
            // without a hit report.
            if (projectile->m_impactActor != -1)
            {
                const auto actorID = static_cast<std::uint32_t>(projectile->m_impactActor);
                const bool shield = _isShielded(_actor(actorID), projectile->m_weaponID);
                onProjectileHit(id, actorID, projectile->m_impactPart, projectile->m_impactPoint,
                                projectile->m_impactNormal, shield);
            }
            _removeProjectile(id);
        }
        for (std::uint64_t i = 0; i < m_projectilesToDetonate.getSize(); ++i)
        {
            const std::uint32_t id = m_projectilesToDetonate[i];
            // Reported before the removal, while the slot still holds the shot.
            onProjectileDetonated(id);
            _removeProjectile(id);
        }
        m_projectilesToDelete.clear();
        m_projectilesToDeleteSt.clear();
        m_projectilesToDetonate.clear();
    }
    // m_lock has been released by now: hitTestActor() takes it on the workers, which would block
    // if this thread still held it.
    buildHitTestGrid();
    processProjectileRange(first, last);
    releaseHitTestGrid();
}

// World bounds of the actor's body. A body component without a body gives false and leaves the
// bounds untouched.
bool CGameWeaponManager::getActorBodyBounds(CMyEntity* actor, SBox3DD& bounds)
{
    ORVANE_ASSERT_TEXT(actor != nullptr, "actor != nullptr");
    CBodyComponent* bodyComp = actor != nullptr ? *actor->getComponent<CBodyComponent>() : nullptr;
    ORVANE_ASSERT_TEXT(bodyComp != nullptr, "bodyComp != nullptr");
    if (bodyComp == nullptr || bodyComp->m_body.get() == nullptr)
    {
        return false;
    }
    bounds = bodyComp->m_body->getWorldBounds();
    return true;
}

// Enters each actor with a body into the cells that its world bounds touch, one entry per cell.
// The hit tests then read the grid from several threads without a lock, so nothing may change it
// until they are done.
void CGameWeaponManager::buildHitTestGrid()
{
    // This forgets whatever is still linked, so releaseHitTestGrid() must have run since the last
    // build or those entries would leak; step() pairs the two.
    std::fill(std::begin(m_grid), std::end(m_grid), nullptr);
    CKorvessa* game = m_game.get();
    if (game == nullptr || game->m_actorManager.get() == nullptr)
    {
        return;
    }
    const auto& actors = game->m_actorManager->m_actors;
    for (std::uint64_t i = 0; i < actors.getSize(); ++i)
    {
        const auto actorID = static_cast<std::uint32_t>(i);
        // Holding a reference keeps the actor alive while its bounds are read.
        const CRefPtr<CMyEntity> actor = actors[actorID];
        SBox3DD bounds;
        if (actor.get() == nullptr || *actor->getComponent<CBodyComponent>() == nullptr ||
            !getActorBodyBounds(actor.get(), bounds))
        {
            continue;
        }
        SCellRange cells(bounds);
        // The number of cells grows with the volume of the bounds, so the cap keeps one huge body
        // from flooding the grid. An actor over the cap gets no entries and cannot be hit through
        // the grid in this step.
        if (cells.count() > C_MAX_CELLS)
        {
            getActorBodyBounds(actor.get(), bounds);
            cells = SCellRange(bounds);
            if (cells.count() > C_MAX_CELLS)
            {
                logPrint("Warning: ignoring large or fast body for actor %d\n", static_cast<int>(actorID));
                continue;
            }
        }
        for (std::int64_t x = cells.min[0]; x <= cells.max[0]; ++x)
        {
            for (std::int64_t y = cells.min[1]; y <= cells.max[1]; ++y)
            {
                for (std::int64_t z = cells.min[2]; z <= cells.max[2]; ++z)
                {
                    // Entries are recycled through the free list, so a steady scene soon stops
                    // allocating. A recycled entry still holds old values, which is why the fields
                    // are set again below.
                    SGameHitTestActor* entry =
                        m_freeEntries.getSize() > 0 ? m_freeEntries.removeLast() : new SGameHitTestActor();
                    entry->m_cellX = x;
                    entry->m_cellY = y;
                    entry->m_cellZ = z;
                    entry->m_bounds = bounds;
                    entry->m_actor = actorID;
                    const std::uint32_t bucket = bucketOf(x, y, z);
                    // New entries go to the head of the chain, so a chain's order depends on the
                    // build; _hitTestNearestFirst() removes that influence from the result.
                    entry->m_next = m_grid[bucket];
                    m_grid[bucket] = entry;
                }
            }
        }
    }
}

// Moves the linked entries back to the free list and leaves the buckets empty, ready for the next
// build.
void CGameWeaponManager::releaseHitTestGrid()
{
    for (SGameHitTestActor*& head : m_grid)
    {
        SGameHitTestActor* entry = head;
        while (entry != nullptr)
        {
            checkEntry(entry);
            SGameHitTestActor* toDelete = entry;
            // The link is read before the entry is recycled, because its m_next is cleared below.
            entry = entry->m_next;
            ORVANE_ASSERT_TEXT((reinterpret_cast<std::uint64_t>(toDelete) & 0xffff000000000000ull) == 0,
                               "(((uint64_t)toDelete) & 0xffff000000000000) == 0");
            toDelete->m_next = nullptr;
            m_freeEntries.add(toDelete);
        }
        head = nullptr;
    }
}

// Hit-tests the shots of a range in parallel against the finished grid. m_lock must not be held by
// the caller, since a hit takes it on a worker.
void CGameWeaponManager::processProjectileRange(std::int32_t first, std::int32_t last)
{
    if (first < 0 || static_cast<std::uint64_t>(first) >= m_projectiles.getSize())
    {
        return;
    }
    const std::int32_t n = rangeCount(m_projectiles.getSize(), first, last);
    parallelFor(first, n, [this](std::int32_t id) { hitTestProjectile(static_cast<std::uint32_t>(id)); });
}

// Gathers the actors near the path flown in the last step and passes them on for the exact tests.
// Shots removed earlier in the step leave empty slots, which are skipped.
void CGameWeaponManager::hitTestProjectile(std::uint32_t projectileID)
{
    CGameProjectile* projectile = m_projectiles[projectileID].get();
    if (projectile == nullptr)
    {
        return;
    }
    SBox3DD path;
    path.extend(projectile->m_previousPosition);
    path.extend(projectile->m_currentPosition);
    const SVec3DD along = projectile->m_currentPosition - projectile->m_previousPosition;
    const double length = along.length();
    SRay3DD ray;
    ray.origin = projectile->m_previousPosition;
    // The direction has unit length, so distances along the ray compare directly with the length
    // of the path.
    ray.direction = projectile->m_velocity.normalized();
    std::vector<std::uint32_t> candidates;
    const SCellRange cells(path);
    // A short path's box covers few cells, so it is simply searched whole.
    if (cells.count() <= C_MAX_CELLS)
    {
        collectCandidates(m_grid, cells, projectile->m_owner, candidates);
    }
    else
    {
        // A fast shot's box holds far more cells than its path crosses: the path is walked in pieces no
        // longer than a cell on any axis, whose boxes together hold every cell a point of the path is in.
        const SVec3DD extent = path.getSize();
        // The longest axis sets the number: a path of 3.2 cells on x and 1 on y is cut into 4
        // pieces.
        const double pieces = std::ceil(std::max({extent.x, extent.y, extent.z}) / C_CELL_SIZE);
        // Written as a negation so that a NaN from a broken position also ends here, as does a
        // path with too many pieces.
        if (!(pieces <= static_cast<double>(C_MAX_PATH_PIECES)))
        {
            return;
        }
        const auto count = static_cast<std::int64_t>(pieces);
        SVec3DD start = projectile->m_previousPosition;
        for (std::int64_t i = 1; i <= count; ++i)
        {
            // The last piece ends on the exact position, so rounding cannot leave a gap at the end
            // of the path.
            const SVec3DD end =
                i == count ? projectile->m_currentPosition
                           : projectile->m_previousPosition + along.scaled(static_cast<double>(i) / pieces);
            SBox3DD piece;
            piece.extend(start);
            piece.extend(end);
            collectCandidates(m_grid, SCellRange(piece), projectile->m_owner, candidates);
            start = end;
        }
    }
    _hitTestNearestFirst(projectileID, path, ray, length, candidates);
}

// Orders the candidates by where the ray enters their boxes and tests them until one is hit.
void CGameWeaponManager::_hitTestNearestFirst(std::uint32_t projectileID, const SBox3DD& path, const SRay3DD& ray,
                                              double length, std::vector<std::uint32_t>& candidates)
{
    // The path stops in the first actor it enters, whatever the order of the cells that found them; ties
    // go to the lower actor id, so that the answer never depends on the grid's order.
    if (candidates.size() > 1)
    {
        std::vector<std::pair<double, std::uint32_t>> order;
        order.reserve(candidates.size());
        for (std::uint32_t actorID : candidates)
        {
            // Candidates that the ray misses keep infinity and sort to the end; hitTestActor()
            // then rejects them by the same box test.
            double entry = std::numeric_limits<double>::infinity();
            CMyEntity* actor = _actor(actorID);
            CBodyComponent* bodyComp = actor != nullptr ? *actor->getComponent<CBodyComponent>() : nullptr;
            if (bodyComp != nullptr && bodyComp->m_body.get() != nullptr)
            {
                double r = 0.0;
                double t = 0.0;
                if (bodyBox(bodyComp->m_body.get(), r).intersectRay(ray, t))
                {
                    entry = t;
                }
            }
            order.emplace_back(entry, actorID);
        }
        // Pairs compare by distance and then by id: (5.0, 7), (2.5, 9) and (2.5, 3) come out as
        // actors 3, 9 and 7.
        std::sort(order.begin(), order.end());
        for (std::size_t i = 0; i < order.size(); ++i)
        {
            candidates[i] = order[i].second;
        }
    }
    CGameProjectile* projectile = m_projectiles[projectileID].get();
    for (std::uint32_t actorID : candidates)
    {
        // The nearest box need not be a hit, since its mesh may be missed; the next candidate then
        // gets its turn.
        if (projectile->m_hit)
        {
            return;
        }
        hitTestActor(projectileID, path, ray, length, actorID);
    }
}

// Tests one shot against one actor from cheap to exact: bounding sphere, oriented box, then the
// hit mesh if there is one. Runs on the workers, so the locks are taken just for the report.
void CGameWeaponManager::hitTestActor(std::uint32_t projectileID, const SBox3DD& pathBox, const SRay3DD& ray,
                                      double length, std::uint32_t actorID)
{
    CGameProjectile* projectile = m_projectiles[projectileID].get();
    if (projectile->m_hit)
    {
        return;
    }
    CMyEntity* actor = _actor(actorID);
    ORVANE_ASSERT_TEXT(actor != nullptr, "actor != nullptr");
    CBodyComponent* bodyComp = actor != nullptr ? *actor->getComponent<CBodyComponent>() : nullptr;
    ORVANE_ASSERT_TEXT(bodyComp != nullptr, "bodyComp != nullptr");
    ORVANE_ASSERT_TEXT(bodyComp != nullptr && bodyComp->m_body.get() != nullptr, "bodyComp->m_body != nullptr");
    if (bodyComp == nullptr || bodyComp->m_body.get() == nullptr)
    {
        return;
    }
    double r = 0.0;
    const SOrientedBox3DD box = bodyBox(bodyComp->m_body.get(), r);
    const SVec3DD& c = box.center;
    // Compares the path's box with a box around the bounding sphere on each axis. A path from x =
    // 0 to 10 passes for a centre at 12 with radius 3, since 10 is greater than 9, and fails for a
    // centre at 14.
    if (!(pathBox.max.x > c.x - r && c.x + r > pathBox.min.x && pathBox.max.y > c.y - r &&
          c.y + r > pathBox.min.y && pathBox.max.z > c.z - r && c.z + r > pathBox.min.z))
    {
        return;
    }
    double t = 0.0;
    // A t beyond the path's length means that the shot has not reached the box yet; a later step
    // will test it again.
    if (!box.intersectRay(ray, t) || t > length)
    {
        return;
    }
    const bool shield = _isShielded(actor, projectile->m_weaponID);
    CKorvessa* game = m_game.get();
    if (bodyComp->m_hitMesh.get() != nullptr)
    {
        const SMatrix44D world = box.getMatrix();
        // The mesh ray starts one bounding radius further back, so that a surface lying just
        // behind the start of this step's path still counts.
        const SVec3DD origin = ray.origin - ray.direction.scaled(r);
        SVec3DD localPoint;
        SVec3DD worldPoint;
        SVec3DF localNormal;
        SVec3DF worldNormal;
        if (!bodyComp->raycastHitMesh(origin, ray.direction, world, localPoint, localNormal, worldPoint, worldNormal))
        {
            return;
        }
        // The manager lock first, as every holder of both takes them: the hit reports take it again.
        TLockGuard managerGuard(m_lock);
        std::lock_guard<std::recursive_mutex> gameGuard(game->m_gameLock);
        // Set before the report and whatever the answer, so after a pass-through too the remaining
        // candidates are skipped.
        projectile->m_hit = true;
        const std::int32_t answer = onProjectileHit(projectileID, actorID, -1, worldPoint, worldNormal, shield);
        // A stopped shot is told to expire; its slot is not freed here, because other workers are
        // still reading the pool.
        if (answer == C_HIT_STOP)
        {
            projectile->expire();
        }
        else if (answer == C_HIT_PASS_THROUGH)
        {
            // Back from beyond the far side: the hit point plus the bounding sphere's diameter is outside
            // the mesh wherever the path started.
            const SVec3DD back = worldPoint + ray.direction.scaled(2.0 * r);
            if (bodyComp->raycastHitMesh(back, ray.direction.negated(), world, localPoint, localNormal, worldPoint,
                                         worldNormal))
            {
                const SVec3DD velocity = projectile->m_velocity;
                // The exit point is reported as a second hit with the velocity reversed, so the
                // hook sees a shot coming in from the far side. The normal passed is the original
                // flight direction. The true velocity is put back afterwards, or the shot would
                // fly backwards.
                projectile->m_velocity = velocity.negated();
                onProjectileHit(projectileID, actorID, -1, worldPoint, SVec3DF(velocity.normalized()), shield);
                projectile->m_velocity = velocity;
            }
        }
        return;
    }
    // Without a hit mesh the box itself is the surface: the point lies t along the ray from the
    // start of the path.
    const SVec3DD point = ray.origin + ray.direction.scaled(t);
    const SVec3DF normal = computeBoxFaceNormal(actor, point);
    TLockGuard managerGuard(m_lock);
    std::lock_guard<std::recursive_mutex> gameGuard(game->m_gameLock);
    projectile->m_hit = true;
    // A box hit has no exit report, so an answer other than stop just lets the shot fly on.
    if (onProjectileHit(projectileID, actorID, -1, point, normal, shield) == C_HIT_STOP)
    {
        projectile->expire();
    }
}

// Finds the box face nearest to the point by scaling the point to -1 to 1 on each axis of the
// actor's bounds and taking the axis that lies furthest out. The actor must have an actor
// component.
SVec3DF CGameWeaponManager::computeBoxFaceNormal(CMyEntity* actor, const SVec3DD& point)
{
    CActorComponent* actorComp = *actor->getComponent<CActorComponent>();
    // The pose the hit test found the point on.
    const SMatrix44F rotation = actorComp->getSimulationOrientation();
    // Rows 0 to 2 hold the rotation and row 3 the translation; the inverse then brings the world
    // point into the actor's space.
    SMatrix44D pose(rotation);
    const SVec3DD position = actorComp->getSimulationPosition();
    pose(3, 0) = position.x;
    pose(3, 1) = position.y;
    pose(3, 2) = position.z;
    const SVec3DD local = pose.inverse().transformPoint(point);
    const SBox3DD& bounds = actorComp->m_bounds;
    const double p[3] = {local.x, local.y, local.z};
    const double low[3] = {bounds.min.x, bounds.min.y, bounds.min.z};
    const double high[3] = {bounds.max.x, bounds.max.y, bounds.max.z};
    double u[3];
    for (int k = 0; k < 3; ++k)
    {
        // For bounds from -2 to 2, a point at 2 gives 1 and a point at 1 gives 0.5, so long and
        // short axes compare fairly. The tiny addend keeps a flat box from dividing by zero, and
        // the clamp catches points slightly outside.
        u[k] = std::clamp((p[k] - low[k]) / (high[k] - low[k] + 0x1p-52), 0.0, 1.0) * 2.0 - 1.0;
    }
    const double ax = std::fabs(u[0]);
    const double ay = std::fabs(u[1]);
    const double az = std::fabs(u[2]);
    const int axis = (ax > ay && ax > az) ? 0 : ((ay > ax && ay > az) ? 1 : 2);
    SVec3DD normal(0.0, 0.0, 0.0);
    // The sign picks the side: u = 1 on x gives the normal (1, 0, 0) and u = -1 gives (-1, 0, 0).
    const double sign = u[axis] >= 0.0 ? 1.0 : -1.0;
    (axis == 0 ? normal.x : axis == 1 ? normal.y : normal.z) = sign;
    // Rotated without the translation, since a normal is a direction.
    return SVec3DF(pose.rotateVector(normal));
}

// Places shots and chaff between two physics steps. m_lock is held throughout so that no slot is
// filled or freed while the workers walk the pools.
void CGameWeaponManager::update(float)
{
    TLockGuard guard(m_lock);
    CKorvessa* game = m_game.get();
    CApplication* application = game != nullptr ? game->m_application.get() : nullptr;
    CPhysics* physics = application != nullptr ? application->m_physics.get() : nullptr;
    // Without physics there is nothing to blend by, so the full fraction of 1 is used.
    const float fraction = physics != nullptr ? physics->getInterpolation() : 1.0f;
    parallelFor(0, static_cast<std::int32_t>(m_projectiles.getSize()), [&](std::int32_t id) {
        if (CGameProjectile* projectile = m_projectiles[static_cast<unsigned int>(id)].get())
        {
            projectile->interpolate(fraction);
        }
    });
    parallelFor(0, static_cast<std::int32_t>(m_chaff.getSize()), [&](std::int32_t id) {
        if (CGameChaff* chaff = m_chaff[static_cast<unsigned int>(id)].get())
        {
            chaff->interpolate(fraction);
        }
    });
}

// Chaff follows the same launch path as a shot in fireWeapon(), with the same fallback step and
// accumulator, but without a weapon and without an impact ray.
CRefPtr<CGameChaff> CGameWeaponManager::spawnChaff(const SVec3DD& position, const SQuaternionF& orientation,
                                                   const SVec3DD& velocity, float lifeTime)
{
    CKorvessa* game = m_game.get();
    CApplication* application = game != nullptr ? game->m_application.get() : nullptr;
    CPhysics* physics = application != nullptr ? application->m_physics.get() : nullptr;
    CRefPtr<CGameChaff> chaff = createChaff();
    // createChaff() has already made the slot visible, so the fields are written under the lock
    // again.
    TLockGuard guard(m_lock);
    chaff->launch(position, velocity, physics != nullptr ? physics->getTimeStep() : C_PHYSICS_STEP,
                  physics != nullptr ? physics->getAccumulator() : 0.0f);
    chaff->m_orientation = orientation;
    chaff->m_lifeTime = lifeTime;
    return chaff;
}

// Lets each live shot drop its references to an actor. Call it before the actor's id can be
// reused, or a shot could credit a newcomer.
void CGameWeaponManager::forgetActor(std::uint32_t actorID)
{
    TLockGuard guard(m_lock);
    for (std::uint64_t i = 0; i < m_projectiles.getSize(); ++i)
    {
        if (CGameProjectile* projectile = m_projectiles[static_cast<unsigned int>(i)].get())
        {
            projectile->forgetActor(actorID);
        }
    }
}

// Clears the target of the shots that follow this id; -1 stands for no target.
void CGameWeaponManager::forgetTarget(std::int32_t id)
{
    TLockGuard guard(m_lock);
    for (std::uint64_t i = 0; i < m_projectiles.getSize(); ++i)
    {
        CGameProjectile* projectile = m_projectiles[static_cast<unsigned int>(i)].get();
        if (projectile != nullptr && projectile->m_target == id)
        {
            projectile->m_target = -1;
        }
    }
}

// Empties both pools and the pending lists. onProjectileRemoved() is not called for the dropped
// shots, so a derived record of them has to be cleared separately.
void CGameWeaponManager::clear()
{
    // The contents are swapped into these locals, which outlive the lock's scope; the shots and
    // chaff are therefore destroyed after m_lock has been released.
    CPool<CRefPtr<CGameProjectile>> projectiles;
    CPool<CRefPtr<CGameChaff>> chaff;
    CArray<CRefPtr<CGameProjectile>> rayReleases;
    {
        TLockGuard guard(m_lock);
        std::swap(projectiles, m_projectiles);
        std::swap(chaff, m_chaff);
        std::swap(rayReleases, m_rayReleases);
        m_projectilesToDelete.clear();
        m_projectilesToDeleteSt.clear();
        m_projectilesToDetonate.clear();
    }
}

// The default answer stops the shot on any hit. The hook is called with m_lock held, and from a
// hit test also with the game lock and on a worker. step() ignores the answer, as it removes the
// shot in either case. Hit tests pass -1 for the part; a predicted impact passes the part found by
// the ray.
std::int32_t CGameWeaponManager::onProjectileHit(std::uint32_t, std::uint32_t, std::int32_t, const SVec3DD&,
                                                 const SVec3DF&, bool)
{
    return C_HIT_STOP;
}

// Called by _removeProjectile() under m_lock; the shot can still be read from its slot.
void CGameWeaponManager::onProjectileRemoved(std::uint32_t) {}

// Called by step() just before the shot is removed, under m_lock and outside the parallel loop.
void CGameWeaponManager::onProjectileDetonated(std::uint32_t) {}

// Reads position, velocity and node matrix of one actor under the game lock. actorComp must not be
// null; an actor without a node gets the identity matrix.
void CGameWeaponManager::getActorTransform(CActorComponent* actorComp, SVec3DD& position, SVec3DD& linearVelocity,
                                           SMatrix44D& worldMatrix)
{
    CKorvessa* game = m_game.get();
    std::unique_lock<std::recursive_mutex> gameGuard;
    if (game != nullptr)
    {
        // One lock spans all the reads, so the three results belong to the same state. It does not
        // take m_lock, so a caller that already holds m_lock keeps the usual lock order.
        gameGuard = std::unique_lock<std::recursive_mutex>(game->m_gameLock);
    }
    position = actorComp->getPosition();
    linearVelocity = actorComp->getLinearVelocity();
    CMyEntity* actor = _actor(actorComp->m_actorID);
    CNodeComponent* nodeComp = actor != nullptr ? *actor->getComponent<CNodeComponent>() : nullptr;
    CTransformNode* node = nodeComp != nullptr ? nodeComp->m_node.get() : nullptr;
    // The node's getter brings a dirty world matrix up to date first.
    worldMatrix = node != nullptr ? node->getWorldMatrix() : SMatrix44D::Identity;
}
