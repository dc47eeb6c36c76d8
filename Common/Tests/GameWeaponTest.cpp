/*
 * Exercises the weapon manager from the reading of its XML list to the hits its shots report.
 * CRecordingWeaponManager stores the reports and returns the answer a test has set, so a test
 * fires, steps and then reads m_hits. GameWeaponTest runs on the test physics and calls step()
 * itself; GameWeaponODETest runs on the real back end, where CWeaponStepListener steps the weapons
 * at each step boundary, after the bodies have moved. There the expected hits are worked out
 * separately from the poses that step left. The last tests hash the end state of a scenario and
 * compare it between runs, processes and processor counts.
 */
#include "ActorClassTest.h"
#include "Common/Actors/CBodyComponent.h"
#include "Common/Actors/CEngineComponent.h"
#include "Common/Actors/CPropulsionComponent.h"
#include "Common/Actors/CShieldComponent.h"
#include "Common/Actors/CTurboBoostComponent.h"
#include "Common/CGameMeshCache.h"
#include "Common/Game/CGameWeaponManager.h"
#include "IKernel/System/CThread.h"
#include "IKernel/Tests/ChildEnvironment.h"
#include "IKernel/Maths/3D/SOrientedBox3DD.h"
#include "IPhysics/Bodies/CPhysicsBody.h"
#include "IPhysics/CPhysicsStep.h"
#include "IPhysics/Mesh/CCollisionMesh.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    const char* const s_armedActor = "<CActorComponent><Indicator>SmallShip</Indicator></CActorComponent>";

    // Atomic because the last reference to a projectile can be dropped on a physics thread. They
    // are shared by the whole process, so a test that reads them sets them to zero first.
    std::atomic<int> s_destroyedOffMainThread{0};
    std::atomic<int> s_destroyed{0};

    // Counts where it dies.
    class CWatchedProjectile : public CGameProjectile
    {
    public:
        using CGameProjectile::CGameProjectile;
        ~CWatchedProjectile() override
        {
            ++s_destroyed;
            if (!CThread::isMainThread())
            {
                ++s_destroyedOffMainThread;
            }
        }
    };

    // One report with its arguments copied, plus the shot's velocity at the moment of the call.
    // The velocity must be copied then: it is reversed during an exit report and set back
    // afterwards.
    struct SHitReport
    {
        std::uint32_t projectile;
        std::uint32_t actor;
        std::int32_t part;
        SVec3DD point;
        SVec3DF normal;
        bool shield;
        SVec3DD velocity;
    };

    // Records the reports and answers what the test asks.
    class CRecordingWeaponManager : public CGameWeaponManager
    {
    public:
        using CGameWeaponManager::CGameWeaponManager;

        std::int32_t onProjectileHit(std::uint32_t projectileID, std::uint32_t actorID, std::int32_t part,
                                     const SVec3DD& point, const SVec3DF& normal, bool shield) override
        {
            // The velocity is looked up in the pool by id, so the shot must still be in its slot
            // while its hit is reported.
            m_hits.push_back({projectileID, actorID, part, point, normal, shield,
                              m_projectiles[projectileID]->m_velocity});
            return m_answer;
        }

        void onProjectileDetonated(std::uint32_t projectileID) override
        {
            // Keeps the age instead of the id, since the tests check when a shot detonates.
            m_detonations.push_back(m_projectiles[projectileID]->m_age);
        }

        // Puts watched projectiles into the pool. Shots are also fired from parallel jobs, so
        // taking the id and filling its slot happen under one lock; otherwise another thread could
        // meet an allocated slot that is still null. The pool and the caller each hold a reference
        // afterwards.
        CRefPtr<CGameProjectile> createProjectile() override
        {
            std::lock_guard<std::recursive_mutex> guard(m_lock);
            const std::uint32_t id = m_projectiles.alloc();
            CRefPtr<CGameProjectile> projectile = CRefPtr<CGameProjectile>::adopt(new CWatchedProjectile(this, id));
            m_projectiles[id] = projectile;
            return projectile;
        }

        // Decides what becomes of a shot after its hit: C_HIT_STOP expires it, C_HIT_PASS_THROUGH
        // also reports the exit from the body, and 2 lets it fly on untested.
        std::int32_t m_answer = C_HIT_STOP;
        std::vector<SHitReport> m_hits;
        std::vector<float> m_detonations;
    };

    class GameWeaponTest : public CActorClassTest
    {
    protected:
        explicit GameWeaponTest(bool authority = false) : CActorClassTest(authority)
        {
            installCollisionMeshes();
            m_space = m_world.makePhysics();
            // The cast holds because makePhysics, called just before, installs the test back end;
            // the fixture needs the concrete type for createTestBody.
            m_physics = static_cast<CTestPhysics*>(m_world.m_application->m_physics.get());
            m_world.m_game->m_meshCache = CRefPtr<CGameMeshCache>::adopt(new CGameMeshCache(m_world.m_game.get()));
            m_manager = CRefPtr<CRecordingWeaponManager>::adopt(new CRecordingWeaponManager(m_world.m_game.get()));
        }

        ~GameWeaponTest() override
        {
            // Rays still queued are served at a step boundary, as the game would, not by the space's
            // destruction.
            m_physics->completeStep();
            // The manager goes first, then the test's references to the actors, then the actors
            // themselves, and the mesh cache last, the reverse of the order in which they were set
            // up.
            m_manager = nullptr;
            m_actors.clear();
            manager().removeAllActors();
            m_world.m_game->m_meshCache = nullptr;
        }

        void loadWeapons(const std::string& weapons)
        {
            // A list counts as loaded even when single weapons in it are rejected, so a test with
            // a broken entry has to check the log or the weapon count.
            ASSERT_TRUE(m_manager->loadWeapons(CString(write("Weapons.xml", "<Weapons>" + weapons + "</Weapons>").c_str())));
        }

        // Actors of class 0: a 2 x 2 x 2 box body; class 1 the same with a shield.
        void loadBoxClasses(const std::string& extra = std::string())
        {
            const std::string body = "<CBodyComponent><PhysicsBody Type='box'><SidesSize X='2' Y='2' Z='2'/>"
                                     "</PhysicsBody>" + extra + "</CBodyComponent>";
            loadClasses({std::string("<A>") + s_armedActor + body + "</A>",
                         std::string("<B>") + s_armedActor + body +
                             "<CShieldComponent><ShieldPoints>50</ShieldPoints></CShieldComponent></B>"});
        }

        // An actor whose body has the box's bounds, standing at the position.
        CMyEntity* boxActor(std::uint32_t id, const SVec3DD& position, std::uint32_t classID = 0)
        {
            m_actors.push_back(manager().createActor(id, classID));
            CMyEntity* entity = m_actors.back().get();
            auto* body = static_cast<CTestPhysicsBody*>(component<CBodyComponent>(entity)->getBody());
            body->setLocalBounds(SBox3DD(SVec3DD(-1, -1, -1), SVec3DD(1, 1, 1)));
            CActorComponent* actorComp = component<CActorComponent>(entity);
            actorComp->computeBounds();
            actorComp->setPosition(position, 1);
            // Called once bounds and position are both set. A test that changes the bounds later,
            // as the grid test does, has to call it again.
            body->preStep();
            return entity;
        }

        // An owner of -1 means no actor, so no body is spared from the shot's hit test. The weapon
        // is an index in load order. The result is null when the weapon's shot type makes no
        // projectile.
        CRefPtr<CGameProjectile> fire(std::int32_t owner, const SVec3DD& position, const SVec3DD& velocity,
                                      std::uint32_t weapon = 0)
        {
            return m_manager->fireWeapon(owner, -1, position, SQuaternionF(), velocity, weapon, 0);
        }

        std::uint64_t liveProjectiles() const
        {
            // The size of the pool is no count of live shots: a slot freed in the middle stays as
            // a null entry until its id is taken again. Only the entries that are set are counted.
            std::uint64_t count = 0;
            for (std::uint64_t i = 0; i < m_manager->m_projectiles.getSize(); ++i)
            {
                count += m_manager->m_projectiles[static_cast<unsigned int>(i)].get() != nullptr ? 1 : 0;
            }
            return count;
        }

        CTestPhysicsSpace* m_space = nullptr;
        CTestPhysics* m_physics = nullptr;
        std::vector<CRefPtr<CMyEntity>> m_actors;
        CRefPtr<CRecordingWeaponManager> m_manager;
    };

    // The same fixture with authority. Shots then end at the impact their ray predicted, where the
    // client's shots are tested against the grid of bodies.
    class GameWeaponServerTest : public GameWeaponTest
    {
    protected:
        GameWeaponServerTest() : GameWeaponTest(true) {}
    };

    void expectPosition(const SVec3DD& v, double x, double y, double z, double tolerance = 1e-9)
    {
        EXPECT_NEAR(v.x, x, tolerance);
        EXPECT_NEAR(v.y, y, tolerance);
        EXPECT_NEAR(v.z, z, tolerance);
    }

    // The tests mostly fire it at 320 units/s, which is 5 units in a step of 1/64 s, so paths come
    // out in round numbers. Its lifetime of 1 s is 64 steps.
    const char* const s_gun = "<Weapon><ID>Gun</ID><Shot><Speed>320</Speed><LifeTime>1</LifeTime></Shot></Weapon>";

    // Runs the weapon step at every step boundary, where the game's after-step phase does, and notes the
    // boundary each hit came in.
    class CWeaponStepListener : public CPhysicsStep
    {
    public:
        void onPreStep(float timeStep) override
        {
            if (m_preStep)
            {
                m_preStep(timeStep);
            }
        }
        void onSpaceStep(CPhysicsSpace*, float) override {}
        std::uint32_t filterCollision(CPhysicsBody*, CPhysicsBody*) override { return 2; }
        void onPostStep(float timeStep) override
        {
            // Counted before anything else, so the first boundary is 1. The hook m_postStep then
            // sees the poses the step left before the weapons move, and m_afterWeapons runs with
            // the new hits already noted.
            ++m_boundary;
            if (m_postStep)
            {
                m_postStep(timeStep);
            }
            m_manager->step(timeStep, 0, -1);
            // Growing the list gives only the new hits this boundary's number: if m_hits goes from
            // 3 to 5 in boundary 7, entries 3 and 4 become 7. A test that clears m_hits must clear
            // this list too, or old numbers stay in front.
            m_hitBoundaries.resize(m_manager->m_hits.size(), m_boundary);
            if (m_afterWeapons)
            {
                m_afterWeapons();
            }
        }

        CRecordingWeaponManager* m_manager = nullptr;
        int m_boundary = 0;
        std::vector<int> m_hitBoundaries;
        std::function<void(float)> m_preStep;
        std::function<void(float)> m_postStep;
        std::function<void()> m_afterWeapons;
    };

    // The weapon manager over the real back end at the game's step, driven by the world's step calls.
    class GameWeaponODETest : public CActorClassTest
    {
    protected:
        // Without gravity by default, so that a target keeps the straight motion it was given and
        // its position can be computed by hand.
        explicit GameWeaponODETest(const SVec3DF& gravity = SVec3DF(0.0f, 0.0f, 0.0f))
        {
            installCollisionMeshes();
            m_space = m_world.makeODEPhysics(gravity);
            m_physics = m_world.m_application->m_physics.get();
            m_world.m_game->m_meshCache = CRefPtr<CGameMeshCache>::adopt(new CGameMeshCache(m_world.m_game.get()));
            m_manager = CRefPtr<CRecordingWeaponManager>::adopt(new CRecordingWeaponManager(m_world.m_game.get()));
            // Set before the listener is registered, because onPostStep uses the manager without
            // checking it.
            m_listener.m_manager = m_manager.get();
            m_physics->setStepListener(&m_listener);
        }

        ~GameWeaponODETest() override
        {
            // The hooks of a test's steps may hold its locals.
            m_listener.m_preStep = nullptr;
            m_listener.m_postStep = nullptr;
            m_listener.m_afterWeapons = nullptr;
            // The running step is finished while listener and manager both still exist. Only then
            // is the listener detached, and the manager it points to released after that.
            m_physics->completeStep();
            m_physics->setStepListener(nullptr);
            m_manager = nullptr;
            m_actors.clear();
            manager().removeAllActors();
            m_world.m_game->m_meshCache = nullptr;
        }

        // Class 0: a dynamic 2 x 2 x 2 box of mass 1; class 1: a static ship-sized box; class 2: a flying ship.
        void loadTargets()
        {
            // Weapon 0 is the gun and weapon 1 the rail. At 2000 units/s a rail shot covers 2000 /
            // 64 = 31.25 units in one step.
            ASSERT_TRUE(m_manager->loadWeapons(CString(write("Weapons.xml", std::string("<Weapons>") + s_gun +
                "<Weapon><ID>Rail</ID><Shot><Speed>2000</Speed><LifeTime>1</LifeTime></Shot></Weapon></Weapons>").c_str())));
            loadClasses({std::string("<A>") + s_armedActor +
                             "<CBodyComponent><PhysicsBody Type='box'><SidesSize X='2' Y='2' Z='2'/><Mass>1</Mass>"
                             "</PhysicsBody></CBodyComponent></A>",
                         std::string("<B>") + s_armedActor +
                             "<CBodyComponent><PhysicsBody Type='box'><SidesSize X='3' Y='2' Z='4'/><Dynamic>0"
                             "</Dynamic></PhysicsBody></CBodyComponent></B>",
                         std::string("<Ship>") + s_armedActor +
                             "<CBodyComponent><PhysicsBody Type='box'><SidesSize X='2' Y='1' Z='3'/><Mass>2</Mass>"
                             "</PhysicsBody></CBodyComponent><CEngineComponent/><CTurboBoostComponent><ThrustScale "
                             "X='1' Y='1' Z='2'/></CTurboBoostComponent><CPropulsionComponent><LinearThrust X='30' "
                             "Y='30' Z='30'/><RotationThrust X='2' Y='2' Z='2'/></CPropulsionComponent></Ship>"});
        }

        CPhysicsBody* bodyOf(CMyEntity* entity) const { return component<CBodyComponent>(entity)->getBody(); }

        // An actor of the class at the pose, moving as given from then on.
        CMyEntity* target(std::uint32_t id, const SVec3DD& position, const SVec3DD& velocity = SVec3DD(),
                          const SVec3DD& spin = SVec3DD(), std::uint32_t classID = 0,
                          const SMatrix44F& rotation = SMatrix44F())
        {
            // The reference is kept in m_actors, so the raw pointer that is returned stays valid
            // until the fixture is destroyed.
            m_actors.push_back(manager().createActor(id, classID));
            CMyEntity* entity = m_actors.back().get();
            CPhysicsBody* body = bodyOf(entity);
            body->setPosition(position, true);
            body->setRotation(rotation, true);
            body->setLinearVelocity(velocity, true);
            body->setAngularVelocity(spin, true);
            component<CActorComponent>(entity)->computeBounds();
            return entity;
        }

        CRefPtr<CGameProjectile> fire(const SVec3DD& position, const SVec3DD& velocity, std::uint32_t weapon = 0)
        {
            return m_manager->fireWeapon(-1, -1, position, SQuaternionF(), velocity, weapon, 0);
        }

        // The first step call starts the first step: the bodies' current state is their start.
        void start()
        {
            m_physics->step(0.0f);
        }

        // Each call passes exactly one time step and so brings one boundary. The tests rely on
        // that when they turn a boundary number into a time.
        void runSteps(int count)
        {
            for (int i = 0; i < count; ++i)
            {
                m_physics->step(m_physics->getTimeStep());
            }
        }

        CPhysicsSpace* m_space = nullptr;
        CPhysics* m_physics = nullptr;
        std::vector<CRefPtr<CMyEntity>> m_actors;
        CRefPtr<CRecordingWeaponManager> m_manager;
        CWeaponStepListener m_listener;
    };

    // The entry of a path into an oriented box, by the box's own slab test: false when it misses or enters
    // beyond the length.
    bool pathEntersBox(const SVec3DD& from, const SVec3DD& to, const SPhysicsBodyState& pose, const SVec3DD& half,
                       double& distance)
    {
        SRay3DD ray;
        ray.origin = from;
        ray.direction = (to - from).normalized();
        return SOrientedBox3DD(pose.position, pose.rotation, half).intersectRay(ray, distance) &&
               distance <= (to - from).length();
    }
} // namespace

TEST_F(GameWeaponTest, WeaponsListLoadsKeysDefaultsAndSockets)
{
    // Of the barrel's two sockets the one at z = 4 becomes the muzzle. Neither of the attach
    // mesh's two is taken, which gives the warning and leaves the position at zero. The base
    // mesh's single socket is accepted whatever its name.
    const std::string barrel = writeMesh("barrel.orsm", {{"a", 0, 0, 2}, {"b", 0, 0, 4}});
    const std::string attach = writeMesh("attach.orsm", {{"x", 1}, {"y", 2}});
    const std::string base = writeMesh("base.orsm", {{"anything", 0, 3, 0}});
    // Two entries are refused, the one without an ID and the one with an unreadable barrel mesh,
    // and the "Other" element is passed over. An unknown class, lock source or empty fire rate
    // does not refuse a weapon; it falls back to a default.
    loadWeapons("<Weapon Class='mk3'><ID>Laser</ID><Sockets><Barrel>" + barrel + "</Barrel><Attach>" + attach +
                "</Attach><Base>" + base + "</Base></Sockets><GunOffset Z='1'/><PitchRange X='-10' Y='45'/>"
                "<FireCone X='0.5'/><LockSource>None</LockSource><FireRate></FireRate><Type>gimbalsingle</Type>"
                "<Ammo><Type>Torpedo</Type><Max>12</Max></Ammo><Shot><Type>object</Type><Detonates>1</Detonates>"
                "<DamageType>energy</DamageType></Shot></Weapon>"
                "<Weapon><Name>NoID</Name></Weapon>"
                "<Other><ID>Ignored</ID></Other>"
                "<Weapon Class='MK8'><ID>Plain</ID><GroupExclusive>TRUE</GroupExclusive></Weapon>"
                "<Weapon><ID>Broken</ID><Sockets><Barrel>" + (m_folder / "missing.orsm") +
                "</Barrel></Sockets></Weapon>");
    const std::string log = m_log.read();
    EXPECT_NE(log.find("Error: Weapon must have a unique name ID"), std::string::npos);
    EXPECT_NE(log.find("Failed to load weapon 1 from weapons config file"), std::string::npos);
    EXPECT_NE(log.find("Warning: cannot find sockets for attach weapon '" + attach + "'"), std::string::npos);
    EXPECT_EQ(log.find("Warning: cannot find sockets for base weapon"), std::string::npos);
    EXPECT_NE(log.find("Cannot read sockets from weapon attach '" + (m_folder / "missing.orsm") + "'"),
              std::string::npos);

    const auto& weapons = m_manager->getWeapons();
    ASSERT_EQ(weapons.getSize(), 2u);
    const CGameWeapon& laser = *weapons[0];
    const CGameWeapon& plain = *weapons[1];
    EXPECT_EQ(laser.m_weaponID, 0);
    // Ids count the weapons that were kept, not the elements of the file: "Plain" is the third
    // weapon element but gets id 1.
    EXPECT_EQ(plain.m_weaponID, 1);
    // The name is found although its case differs from the file's. A name that was not loaded
    // gives 0xFFFFFFFF.
    EXPECT_EQ(m_manager->findWeapon(CNameTag("plain")), 1u);
    EXPECT_EQ(m_manager->findWeapon(CNameTag("NoID")), 0xFFFFFFFFu);
    EXPECT_EQ(laser.m_name, CNameTag("Laser"));
    EXPECT_EQ(laser.m_class, TWeaponClass::MK3);
    EXPECT_EQ(plain.m_class, TWeaponClass::MK1);
    expectPosition(laser.m_muzzlePosition, 0, 0, 4);
    expectPosition(laser.m_attachSocketPosition, 0, 0, 0);
    expectPosition(laser.m_baseSocketPosition, 0, 3, 0);
    // The file gives the pitch range in degrees and the weapon keeps radians: -10 becomes -0.17453
    // and 45 becomes 0.78540. The fire cone is taken as written, and its missing Y falls back to
    // pi.
    EXPECT_NEAR(laser.m_pitchRange.x, -0.17453f, 1e-5f);
    EXPECT_NEAR(laser.m_pitchRange.y, 0.78540f, 1e-5f);
    EXPECT_EQ(laser.m_fireCone.x, 0.5f);
    EXPECT_NEAR(laser.m_fireCone.y, 3.14159265f, 1e-6f);
    EXPECT_EQ(laser.m_lockSource, TWeaponLockSource::Weapon);
    EXPECT_EQ(laser.m_fireRate, 1.0f);
    EXPECT_EQ(laser.m_fireInterval, 1.0f);
    EXPECT_EQ(laser.m_type, TWeaponType::GimbalSingle);
    EXPECT_EQ(laser.getAmmoType(), TAmmoType::Torpedo);
    EXPECT_EQ(laser.m_ammoMax, 12);
    EXPECT_EQ(laser.m_shotType, TShotType::Object);
    EXPECT_TRUE(laser.m_detonates);
    EXPECT_EQ(laser.m_damageType, TDamageType::Energy);
    // Defaults, and the two flags a new definition starts with set.
    EXPECT_FALSE(laser.m_groupExclusive);
    EXPECT_TRUE(plain.m_groupExclusive);
    // Loading overwrites what the constructor set: a weapon without the element ends with the flag
    // off, while a bare definition has it on.
    EXPECT_FALSE(plain.m_leadReticle);
    EXPECT_TRUE(CGameWeapon(nullptr, 0).m_leadReticle);
    EXPECT_EQ(plain.m_lifeTime, 10.0f);
    EXPECT_EQ(plain.m_speed, 1.0);
    EXPECT_EQ(plain.m_ammoCost, 1);
    EXPECT_EQ(plain.m_hitPoints, 100000.0f);
    EXPECT_EQ(plain.m_maxLockDistance, 100.0);
    EXPECT_EQ(plain.m_targetSizeRange.y, 100.0f);
    EXPECT_EQ(plain.m_fireDirection.z, 1.0f);

    // A missing list returns false and leaves the weapons loaded before in place.
    EXPECT_FALSE(m_manager->loadWeapons(CString((m_folder / "none.xml").c_str())));
    EXPECT_NE(m_log.read().find("Cannot locate weapons list '" + (m_folder / "none.xml") + "'"), std::string::npos);
    EXPECT_EQ(m_manager->getWeapons().getSize(), 2u);
}

TEST_F(GameWeaponTest, LaunchLandsOnTheStepGridAndFollowsIt)
{
    loadWeapons(s_gun);
    // Half a step ahead of the last whole step.
    m_physics->step(1.0f / 128.0f);
    ASSERT_EQ(m_physics->getAccumulator(), 1.0f / 128.0f);
    CRefPtr<CGameProjectile> shot = fire(-1, SVec3DD(0, 0, 0), SVec3DD(10, 0, 0));
    // The launch is placed on the step grid around the firing position: back by the half step
    // already accumulated, 10 / 128 = 0.078125, then forward one whole step of 0.15625. Drawn
    // halfway between the two, the shot appears exactly where it was fired.
    expectPosition(shot->m_previousPosition, -0.078125, 0, 0);
    expectPosition(shot->m_currentPosition, 0.078125, 0, 0);
    expectPosition(shot->m_renderPosition, 0, 0, 0);
    CRefPtr<CGameChaff> chaff = m_manager->spawnChaff(SVec3DD(1, 0, 0), SQuaternionF(), SVec3DD(0, 10, 0), 0.04f);
    expectPosition(chaff->m_previousPosition, 1, -0.078125, 0);
    EXPECT_EQ(chaff->m_lifeTime, 0.04f);

    // A step makes the current position the previous one and adds 10 / 64 = 0.15625. The render
    // position starts at the previous one until update() interpolates it.
    m_manager->step(C_PHYSICS_STEP, 0, -1);
    expectPosition(shot->m_previousPosition, 0.078125, 0, 0);
    expectPosition(shot->m_currentPosition, 0.234375, 0, 0);
    expectPosition(shot->m_renderPosition, 0.078125, 0, 0);
    expectPosition(chaff->m_currentPosition, 1, 0.234375, 0);
    m_manager->update(0.0f);
    const double f = m_physics->getInterpolation();
    expectPosition(shot->m_renderPosition, 0.078125 + f * 0.15625, 0, 0);

    // Both ends of the path have to shift together; moving only one would bend the path and change
    // the drawn speed.
    shot->translate(SVec3DD(0, 0, 5));
    expectPosition(shot->m_previousPosition, 0.078125, 0, 5);
    expectPosition(shot->m_currentPosition, 0.234375, 0, 5);
    // The chaff lives its 0.04 s: gone in the third step.
    m_manager->step(C_PHYSICS_STEP, 0, -1);
    // Two steps make 0.03125 s, below the lifetime, and three make 0.046875 s, above it.
    EXPECT_EQ(m_manager->m_chaff.getSize(), 1u);
    m_manager->step(C_PHYSICS_STEP, 0, -1);
    EXPECT_EQ(m_manager->m_chaff.getSize(), 0u);
}

TEST_F(GameWeaponTest, PoolsReuseIdsAndShotsEndByTheirClock)
{
    loadWeapons(std::string(s_gun) +
                "<Weapon><ID>Mine</ID><Shot><Type>Actor</Type></Shot></Weapon>"
                "<Weapon><ID>Bomb</ID><Shot><Detonates>true</Detonates><LifeTime>10</LifeTime></Shot></Weapon>");
    // A weapon whose shot is an actor yields no projectile, and no pool slot is used up for it.
    EXPECT_EQ(fire(-1, SVec3DD(0, 0, 0), SVec3DD(1, 0, 0), 1).get(), nullptr);
    EXPECT_EQ(m_manager->m_projectiles.getSize(), 0u);

    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(fire(-1, SVec3DD(0, 100, 0), SVec3DD(1, 0, 0))->m_projectileID, i);
    }
    {
        std::lock_guard<std::recursive_mutex> guard(m_manager->m_lock);
        // The slot drops its reference before its id is given back, so a reused id never meets the
        // old projectile.
        m_manager->m_projectiles[3] = nullptr;
        m_manager->m_projectiles.free(3);
    }
    EXPECT_EQ(fire(-1, SVec3DD(0, 100, 0), SVec3DD(1, 0, 0))->m_projectileID, 3);
    m_manager->m_projectiles[5] = nullptr;
    m_manager->m_projectiles.free(5);
    // Freeing the last slot shrinks the pool, here from six to five, while freeing slot 3 only
    // left a gap that the next shot filled.
    EXPECT_EQ(m_manager->m_projectiles.getSize(), 5u);
    m_manager->clear();
    EXPECT_EQ(m_manager->m_projectiles.getSize(), 0u);

    CRefPtr<CGameProjectile> bomb = fire(-1, SVec3DD(0, 100, 0), SVec3DD(1, 0, 0), 2);
    EXPECT_EQ(bomb->m_detonationTime, 10.0f * 0.999f);
    // A predicted impact after 1 s would end the bomb early if the client acted on it. That no hit
    // is recorded shows it does not.
    bomb->m_impactTime = 1.0f;
    bomb->m_impactActor = 0;
    CRefPtr<CGameProjectile> gun = fire(-1, SVec3DD(0, 200, 0), SVec3DD(1, 0, 0));
    // At most 1100 steps of 0.01 s, or 11 s, which is past the bomb's lifetime; a detonation that
    // never comes ends the loop instead of hanging it.
    for (int i = 0; i < 1100 && m_manager->m_detonations.empty(); ++i)
    {
        m_manager->step(0.01f, 0, -1);
    }
    ASSERT_EQ(m_manager->m_detonations.size(), 1u);
    // The detonation time is 10 x 0.999 = 9.99 s, just before the lifetime would remove the bomb
    // without a detonation.
    EXPECT_GE(m_manager->m_detonations[0], 9.99f);
    EXPECT_LT(m_manager->m_detonations[0], 10.0f);
    EXPECT_TRUE(m_manager->m_hits.empty());
    EXPECT_EQ(liveProjectiles(), 0u);
    // The gun's shot has left the pool, but the test's own reference still lets its age be read.
    // It expired by its 1 s and recorded no detonation.
    EXPECT_GE(gun->m_age, 1.0f);
}

TEST_F(GameWeaponTest, GridCellsBucketsAndLargeBodies)
{
    struct SCell
    {
        double v;
        std::int64_t cell;
    };
    for (const SCell& c : {SCell{0.75, 0}, SCell{1.5, 2}, SCell{1.0, 1}, SCell{-0.1, -1}, SCell{0.0, 0},
                           SCell{2.25, 2}, SCell{-0.75, -2}})
    {
        // The result is neither a floor nor plain rounding: 0.75 lies in cell 0 but 1.5 in cell 2,
        // and -0.75 in cell -2. Code that needs a cell has to call cellOf instead of flooring the
        // coordinate itself.
        EXPECT_EQ(CGameWeaponManager::cellOf(c.v), c.cell) << c.v;
    }
    // The weighted sum for (1, 1, 1) is 16842735, which leaves 40 modulo 4093. A negative cell
    // wraps round as an unsigned 64-bit number before the remainder is taken, so the bucket index
    // is never negative.
    EXPECT_EQ(CGameWeaponManager::bucketOf(1, 1, 1), (1u + 65521u + 16777213u) % 4093u);
    EXPECT_EQ(CGameWeaponManager::bucketOf(-1, 0, 0), static_cast<std::uint32_t>(0xFFFFFFFFFFFFFFFFull % 4093u));

    loadBoxClasses();
    // Cells -1..5 by -1..4 by -1..4: 252 cells; -1..3 by -1..3 by -1..8: 250.
    CMyEntity* large = boxActor(0, SVec3DD(0, 0, 0));
    CMyEntity* accepted = boxActor(1, SVec3DD(100, 0, 0));
    auto bodyOf = [&](CMyEntity* e) { return static_cast<CTestPhysicsBody*>(component<CBodyComponent>(e)->getBody()); };
    // The new bounds put the two bodies on either side of the limit: one that spans 252 cells is
    // left out of the grid with a warning, one with 250 still goes in.
    bodyOf(large)->setLocalBounds(SBox3DD(SVec3DD(-0.5, -0.5, -0.5), SVec3DD(4.0, 3.3, 3.3)));
    bodyOf(accepted)->setLocalBounds(SBox3DD(SVec3DD(-0.5, -0.5, -0.5), SVec3DD(2.5, 2.5, 6.5)));
    bodyOf(large)->preStep();
    bodyOf(accepted)->preStep();
    m_manager->buildHitTestGrid();
    std::uint64_t entries[2] = {0, 0};
    for (std::uint32_t bucket = 0; bucket < CGameWeaponManager::C_BUCKET_SLOTS; ++bucket)
    {
        // Buckets are linked lists, and different cells can share one. Each entry therefore
        // carries its own cell, which must hash to the bucket it hangs in.
        for (SGameHitTestActor* entry = m_manager->m_grid[bucket]; entry != nullptr; entry = entry->m_next)
        {
            ++entries[entry->m_actor];
            EXPECT_EQ(CGameWeaponManager::bucketOf(entry->m_cellX, entry->m_cellY, entry->m_cellZ), bucket);
        }
    }
    EXPECT_EQ(entries[0], 0u);
    EXPECT_EQ(entries[1], 250u);
    EXPECT_NE(m_log.read().find("Warning: ignoring large or fast body for actor 0"), std::string::npos);
    m_manager->releaseHitTestGrid();
    EXPECT_EQ(m_manager->m_freeEntries.getSize(), 250u);
    // Entries are recycled.
    m_manager->buildHitTestGrid();
    m_manager->releaseHitTestGrid();
    // Still 250: the second build took its entries from the free list and allocated none.
    EXPECT_EQ(m_manager->m_freeEntries.getSize(), 250u);
}

TEST_F(GameWeaponTest, GridHitsReportTheFaceAndSkipTheOwner)
{
    loadWeapons(s_gun);
    loadBoxClasses();
    boxActor(0, SVec3DD(10, 0, 0));
    CMyEntity* owner = boxActor(1, SVec3DD(6, 0, 0), 1);
    // From x = 0 at 320 units/s: the step's path runs from 5 to 10, through the owner and into actor 0's
    // face at x = 9.
    CRefPtr<CGameProjectile> shot = fire(1, SVec3DD(0, 0, 0), SVec3DD(320, 0, 0));
    // The owner's box spans x = 5 to 7 and lies first on the path, so a hit on actor 0 shows that
    // the owner is skipped and not merely farther away.
    m_manager->step(C_PHYSICS_STEP, 0, -1);
    ASSERT_EQ(m_manager->m_hits.size(), 1u);
    const SHitReport& hit = m_manager->m_hits[0];
    EXPECT_EQ(hit.actor, 0u);
    EXPECT_EQ(hit.part, -1);
    expectPosition(hit.point, 9, 0, 0, 1e-6);
    EXPECT_EQ(hit.normal.x, -1.0f);
    EXPECT_FALSE(hit.shield);
    EXPECT_TRUE(shot->m_hit);
    // Stopping does not free the shot at once: the hit sets an expired age, and the next step
    // takes it out of the pool.
    EXPECT_EQ(shot->m_age, C_PROJECTILE_EXPIRED_AGE);
    m_manager->step(C_PHYSICS_STEP, 0, -1);
    EXPECT_EQ(liveProjectiles(), 0u);

    // A shield that holds reports the flag; its 0x20 status bit turns it off. The path runs from 8.5 to 3.5,
    // between the two boxes and into the owner's.
    m_manager->m_hits.clear();
    // Fired for no owner, so actor 1, spared above, can now be hit. The path meets its face at x =
    // 7, whose normal points to +x.
    CRefPtr<CGameProjectile> back = fire(-1, SVec3DD(13.5, 0.5, 0), SVec3DD(-320, 0, 0));
    m_manager->step(C_PHYSICS_STEP, 0, -1);
    ASSERT_EQ(m_manager->m_hits.size(), 1u);
    EXPECT_EQ(m_manager->m_hits[0].actor, 1u);
    EXPECT_TRUE(m_manager->m_hits[0].shield);
    EXPECT_EQ(m_manager->m_hits[0].normal.x, 1.0f);
    component<CActorComponent>(owner)->m_actorStatus.setStoredValues(static_cast<TActorStatus>(0x20));
    m_manager->m_hits.clear();
    fire(-1, SVec3DD(13.5, -0.5, 0), SVec3DD(-320, 0, 0));
    m_manager->step(C_PHYSICS_STEP, 0, -1);
    ASSERT_EQ(m_manager->m_hits.size(), 1u);
    EXPECT_FALSE(m_manager->m_hits[0].shield);
}

TEST_F(GameWeaponTest, ClientShotsFlyPastTheirPredictionAndAnswersDecide)
{
    loadWeapons(s_gun);
    loadBoxClasses();
    boxActor(0, SVec3DD(10, 0, 0));
    // Answer 2: flies on with the hit flag set and is never tested again.
    m_manager->m_answer = 2;
    CRefPtr<CGameProjectile> shot = fire(-1, SVec3DD(0, 0, 0), SVec3DD(320, 0, 0));
    // The prediction falls within the first two steps, but without authority it neither ends the
    // shot nor reports a hit. The one recorded hit comes from the grid test.
    shot->m_impactTime = 0.02f;
    shot->m_impactActor = 0;
    for (int i = 0; i < 4; ++i)
    {
        m_manager->step(C_PHYSICS_STEP, 0, -1);
    }
    EXPECT_EQ(m_manager->m_hits.size(), 1u);
    EXPECT_TRUE(shot->m_hit);
    // 5 units from the launch and 4 x 5 from the steps: the shot went through the box, which spans
    // 9 to 11, without being stopped or slowed.
    expectPosition(shot->m_currentPosition, 25, 0, 0);
    // With the four steps above these make 64, the gun's whole lifetime of 1 s.
    for (int i = 0; i < 60; ++i)
    {
        m_manager->step(C_PHYSICS_STEP, 0, -1);
    }
    EXPECT_EQ(liveProjectiles(), 0u);
    EXPECT_EQ(m_manager->m_hits.size(), 1u);
}

TEST_F(GameWeaponServerTest, ServerShotsEndAtTheirPredictedImpact)
{
    loadWeapons(s_gun);
    loadBoxClasses();
    // Far off the line of fire, so the hit below can only come from the prediction and not from a
    // test of the path.
    boxActor(0, SVec3DD(0, 50, 0), 1);
    CRefPtr<CGameProjectile> shot = fire(-1, SVec3DD(0, 0, 0), SVec3DD(320, 0, 0));
    // Between one step, 0.015625 s, and two, 0.03125 s: the first step must report nothing and the
    // second the impact.
    shot->m_impactTime = 0.03f;
    shot->m_impactActor = 0;
    shot->m_impactPart = 2;
    shot->m_impactPoint = SVec3DD(7, 0, 0);
    // It gets an impact time but no actor, so it ends in the same step as the other shot without a
    // report.
    CRefPtr<CGameProjectile> missed = fire(-1, SVec3DD(0, 10, 0), SVec3DD(320, 0, 0));
    missed->m_impactTime = 0.03f;
    m_manager->step(C_PHYSICS_STEP, 0, -1);
    EXPECT_TRUE(m_manager->m_hits.empty());
    m_manager->step(C_PHYSICS_STEP, 0, -1);
    ASSERT_EQ(m_manager->m_hits.size(), 1u);
    EXPECT_EQ(m_manager->m_hits[0].actor, 0u);
    EXPECT_EQ(m_manager->m_hits[0].part, 2);
    // The predicted point is reported as it stands; the shot's own position at that time is not
    // used.
    expectPosition(m_manager->m_hits[0].point, 7, 0, 0);
    EXPECT_TRUE(m_manager->m_hits[0].shield);
    EXPECT_EQ(liveProjectiles(), 0u);
}

TEST_F(GameWeaponTest, ImpactRaysPredictAndReleaseOnTheMainThread)
{
    loadWeapons(s_gun);
    loadBoxClasses();
    CMyEntity* owner = boxActor(2, SVec3DD(0, 0, 0));
    // The owner's body would be the first hit if it were not excluded.
    component<CBodyComponent>(owner)->getBody()->setCollisionMask(7);
    CTestPhysicsBody* module = m_physics->createTestBody(PHYSICS_BODY_STATIC, SBox3DD(SVec3DD(-1, -1, -1), SVec3DD(1, 1, 1)));
    // The lower 16 bits hold the actor id plus one and the upper 16 the part, here 5 | 3 << 16 =
    // 196613, which comes back as actor 4 and part 3. The offset of one leaves zero free to mean
    // no actor.
    module->setUserData((4 + 1) | (3u << 16));
    module->setCollisionMask(CKorvessa::C_CATEGORY_SUB_BODY);
    module->setPosition(SVec3DD(101, 0, 0), true);
    m_space->addBody(module);
    module->preStep();

    // Declares the test's thread the main one, so that the projectile's destructor can tell where
    // it runs. The old value is put back at the end, since later tests share the variable.
    const std::uint32_t mainThread = g_mainThreadID.exchange(CThread::getCurrentThreadId());
    s_destroyed = 0;
    s_destroyedOffMainThread = 0;
    CRefPtr<CGameProjectile> shot = fire(2, SVec3DD(0, 0, 0), SVec3DD(200, 0, 0));
    CRefPtr<CGameProjectile> lost = fire(2, SVec3DD(0, 0, 0), SVec3DD(0, 200, 0));
    EXPECT_EQ(m_space->getQueuedRayCastCount(), 2u);
    // Empties the pool while both rays are still queued. Once the test lets go of its reference
    // too, only the queued ray keeps the second shot alive, hence no destruction yet.
    m_manager->clear();
    lost = nullptr;
    EXPECT_EQ(s_destroyed.load(), 0);
    // The rays complete inside a physics step on another thread; the last references wait for the step.
    std::thread([&] { m_physics->completeStep(); }).join();
    // The module's near face is at x = 100, which a shot at 200 units/s reaches after 0.5 s.
    EXPECT_NEAR(shot->m_impactTime, 0.5f, 1e-6f);
    expectPosition(shot->m_impactPoint, 100, 0, 0);
    EXPECT_EQ(shot->m_impactActor, 4);
    EXPECT_EQ(shot->m_impactPart, 3);
    EXPECT_EQ(s_destroyed.load(), 0);
    // The reference held for the finished ray is released here, on the main thread, and not on the
    // thread that completed it.
    m_manager->step(C_PHYSICS_STEP, 0, -1);
    EXPECT_EQ(s_destroyed.load(), 1);
    EXPECT_EQ(s_destroyedOffMainThread.load(), 0);

    // Forgetting the actor clears the prediction; targets are cleared by id.
    shot->m_target = 4;
    // clear() emptied the pool, and the forget calls only reach shots in it, so the shot is put
    // back by hand.
    m_manager->m_projectiles.setAt(0, shot);
    m_manager->forgetTarget(4);
    m_manager->forgetActor(4);
    m_manager->forgetActor(2);
    EXPECT_EQ(shot->m_target, -1);
    EXPECT_EQ(shot->m_owner, -1);
    EXPECT_EQ(shot->m_impactActor, -1);
    EXPECT_EQ(shot->m_impactTime, C_PROJECTILE_NO_IMPACT);
    EXPECT_EQ(shot->m_impactNormal.y, 1.0f);
    m_manager->clear();
    shot = nullptr;
    g_mainThreadID = mainThread;
    m_space->removeBody(module);
    module->release();
}

TEST_F(GameWeaponTest, HitMeshesDecideHitsAndPassThroughReportsTheExit)
{
    // The mesh's faces lie at z = -1 and z = 1 of the body's box.
    CRefPtr<CCollisionMesh> mesh = m_physicsManager->getCollisionMesh(CNameTag("Weapon_Hit"));
    for (int corner = 0; corner < 8; ++corner)
    {
        // Bits 0, 1 and 2 of the corner number choose the sign of x, y and z: corner 5 is (1, -1,
        // 1).
        mesh->setVertex(CCollisionMesh::AppendIndex,
                        SVec3DF((corner & 1) ? 1.0f : -1.0f, (corner & 2) ? 1.0f : -1.0f, (corner & 4) ? 1.0f : -1.0f));
    }
    // Two triangles for the face at z = -1, corners 0 to 3, and two for z = 1, corners 4 to 7. The
    // four sides stay open.
    for (std::uint32_t index : {0u, 1u, 3u, 0u, 3u, 2u, 4u, 5u, 7u, 4u, 7u, 6u})
    {
        mesh->setIndex(CCollisionMesh::AppendIndex, index);
    }
    mesh->computeBounds();
    loadWeapons(s_gun);
    loadBoxClasses("<HitMesh><CollisionMesh>Weapon_Hit</CollisionMesh></HitMesh>");
    // The cache has to be filled before the actor is made, or its body may be left without the hit
    // mesh the test needs.
    m_world.m_game->m_meshCache->preload("Client");
    CMyEntity* target = boxActor(0, SVec3DD(0, 0, 10));
    ASSERT_NE(component<CBodyComponent>(target)->m_hitMesh.get(), nullptr);

    // Through the box's corner region but beside the mesh's faces: the box test passes, the mesh misses.
    m_manager->m_answer = CGameWeaponManager::C_HIT_PASS_THROUGH;
    CRefPtr<CGameProjectile> beside = fire(-1, SVec3DD(0.5, 0.5, 3), SVec3DD(-320, -320, 0));
    // Launched to z = 5, the shot flies from 5 to 10 in the step. It enters at 9 and ends inside
    // the box, yet the exit at 11 is reported in the same step.
    CRefPtr<CGameProjectile> shot = fire(-1, SVec3DD(0.2, 0.3, 0), SVec3DD(0, 0, 320));
    m_manager->step(C_PHYSICS_STEP, 0, -1);
    ASSERT_EQ(m_manager->m_hits.size(), 2u);
    EXPECT_FALSE(beside->m_hit);
    const SHitReport& entry = m_manager->m_hits[0];
    const SHitReport& exit = m_manager->m_hits[1];
    expectPosition(entry.point, 0.2, 0.3, 9, 1e-5);
    // The sign of the entry normal is left open, while the exit normal must point out of the body
    // along the flight.
    EXPECT_NEAR(std::fabs(entry.normal.z), 1.0f, 1e-6f);
    expectPosition(entry.velocity, 0, 0, 320);
    expectPosition(exit.point, 0.2, 0.3, 11, 1e-5);
    EXPECT_NEAR(exit.normal.z, 1.0f, 1e-6f);
    // For the exit report the shot's velocity is reversed, as if it came from the far side. It is
    // back to its real value once the step returns.
    expectPosition(exit.velocity, 0, 0, -320);
    expectPosition(shot->m_velocity, 0, 0, 320);
    EXPECT_TRUE(shot->m_hit);
    // Passing through sets the hit flag but does not expire the shot.
    EXPECT_LT(shot->m_age, 1.0f);
}

TEST_F(GameWeaponTest, StepsHitTestOnThePoolWhileRaysCompleteInPhysicsSteps)
{
    loadWeapons(s_gun);
    loadBoxClasses();
    for (std::uint32_t i = 0; i < 8; ++i)
    {
        boxActor(i, SVec3DD(10, 3.0 * i, 0), i % 2);
    }
    // A part of actor 0, by its user data of 1, so that the impact rays have something to find
    // while the shots are tested against the actors' boxes.
    CTestPhysicsBody* module = m_physics->createTestBody(PHYSICS_BODY_STATIC, SBox3DD(SVec3DD(-1, -1, -1), SVec3DD(1, 1, 1)));
    module->setUserData(1);
    module->setCollisionMask(CKorvessa::C_CATEGORY_SUB_BODY);
    module->setPosition(SVec3DD(12, 0, 0), true);
    m_space->addBody(module);

    for (int frame = 0; frame < 40; ++frame)
    {
        // The physics task simulates on the pool while shots are fired from jobs and the step hit-tests.
        m_physics->step(C_PHYSICS_STEP);
        parallelFor(0, 16, [&](std::int32_t i) {
            // Two shots for each of the eight actors per frame, each level with the middle of its
            // target.
            fire(-1, SVec3DD(0, 3.0 * (i % 8), 0), SVec3DD(320, 0, 0));
        });
        m_manager->step(C_PHYSICS_STEP, 0, -1);
        m_manager->update(0.0f);
    }
    m_physics->completeStep();
    m_manager->step(C_PHYSICS_STEP, 0, -1);
    // 640 shots are fired and at least 480 hits expected, which leaves room for the last frames'
    // shots and for timing.
    EXPECT_GE(m_manager->m_hits.size(), 16u * 30u);
    m_manager->clear();
    m_space->removeBody(module);
    module->release();
}

namespace
{
    struct SMovingTarget
    {
        const char* name;
        SVec3DD position;
        SVec3DD velocity;
        SVec3DD spin;
    };

    // Closing at 20 units/s from 100; drifting up across the line of fire; turning at 2 rad/s.
    const SMovingTarget s_movingTargets[] = {{"Closing", SVec3DD(100, 0, 0), SVec3DD(-20, 0, 0), SVec3DD()},
                                             {"Drifting", SVec3DD(100, -3, 0), SVec3DD(0, 10, 0), SVec3DD()},
                                             {"Turning", SVec3DD(100, 0, 0), SVec3DD(), SVec3DD(0, 0, 2)}};

    // GoogleTest finds this function through the argument's namespace, so it has to stay beside
    // the struct. Without it a failure would show the parameter as raw bytes.
    void PrintTo(const SMovingTarget& target, std::ostream* out)
    {
        *out << target.name;
    }

    // The continuous time a shot from x = 0 along +x at 320 units/s first meets the target.
    double contactTime(const SMovingTarget& c)
    {
        if (c.spin.z != 0.0)
        {
            // 320 t = 100 - 1 / cos(w t), by bisection.
            double low = 0.2;
            double high = 0.4;
            for (int i = 0; i < 60; ++i)
            {
                const double mid = 0.5 * (low + high);
                (320.0 * mid - 100.0 + 1.0 / std::cos(c.spin.z * mid) < 0.0 ? low : high) = mid;
            }
            return high;
        }
        // The near face at x - 1 moving with the box; the drifting box is across y = 0 by then.
        return (c.position.x - 1.0) / (320.0 - c.velocity.x);
    }

    class GameWeaponMovingTargetTest : public GameWeaponODETest, public ::testing::WithParamInterface<SMovingTarget>
    {
    };
} // namespace

TEST_P(GameWeaponMovingTargetTest, HitComesInTheStepOfContactAtTheFace)
{
    const SMovingTarget& c = GetParam();
    const double dt = 1.0 / 64.0;
    loadTargets();
    CMyEntity* entity = target(0, c.position, c.velocity, c.spin);
    CPhysicsBody* body = bodyOf(entity);
    std::vector<SPhysicsBodyState> poses;
    // Taken at each boundary before the weapons step, so poses[n - 1] is what the hit test of
    // boundary n saw.
    m_listener.m_postStep = [&](float) { poses.push_back(body->getLatestState()); };
    start();
    // Fired so that the shot is at x = 0 when the target is where it was put. Its motion was given once:
    // after the first step nothing is pending.
    CRefPtr<CGameProjectile> shot = fire(SVec3DD(-5, 0, 0), SVec3DD(320, 0, 0));
    ASSERT_EQ(shot->m_currentPosition.x, 0.0);
    ASSERT_EQ(body->getCurrentState().position.x, c.position.x);
    runSteps(30);
    ASSERT_EQ(m_manager->m_hits.size(), 1u);
    const int step = m_listener.m_hitBoundaries[0];
    // A hit belongs to the step in which contact happens, rounded up: for the closing target
    // 0.2912 x 64 = 18.6, so boundary 19.
    EXPECT_EQ(step, static_cast<int>(std::ceil(contactTime(c) / dt)));
    // The entry into the box as that step left it, on its near face; the path of the step runs from
    // 320 (step - 1) dt to 320 step dt.
    const SPhysicsBodyState& pose = poses[static_cast<std::size_t>(step - 1)];
    double t = 0.0;
    const double from = 320.0 * (step - 1) * dt;
    ASSERT_TRUE(pathEntersBox(SVec3DD(from, 0, 0), SVec3DD(from + 5.0, 0, 0), pose, SVec3DD(1, 1, 1), t));
    // A positive distance means the path began outside the box. A zero would mean that the hit
    // came a step late.
    EXPECT_GT(t, 0.0);
    const SHitReport& hit = m_manager->m_hits[0];
    EXPECT_EQ(hit.actor, 0u);
    expectPosition(hit.point, from + t, 0, 0, 1e-5);
    // The box's own -x face turned into world axes, which is the normal to expect for the turning
    // target too.
    const SVec3DD face = SMatrix44D(pose.rotation).rotateVector(SVec3DD(-1, 0, 0));
    EXPECT_NEAR(hit.normal.x, face.x, 1e-6);
    EXPECT_NEAR(hit.normal.y, face.y, 1e-6);
    EXPECT_NEAR(hit.normal.z, face.z, 1e-6);
    if (c.spin.z == 0.0)
    {
        EXPECT_EQ(hit.normal.x, -1.0f);
        // For the closing target this is 99 - 20 x 19 / 64 = 93.0625, on that step's path from 90
        // to 95. The box is tested where the step left it, not where it was at the moment of
        // contact.
        EXPECT_EQ(hit.point.x, c.position.x - 1.0 + c.velocity.x * step * dt);
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, GameWeaponMovingTargetTest, ::testing::ValuesIn(s_movingTargets),
                         [](const ::testing::TestParamInfo<SMovingTarget>& info) { return std::string(info.param.name); });

TEST_F(GameWeaponODETest, GridHitsEqualABruteForceTestOnThePosesAfterEachStep)
{
    loadTargets();
    constexpr std::uint32_t boxes = 40;
    // A fixed seed, so that a failure comes back on the next run. An added or moved draw changes
    // the whole field and the shots after it.
    std::mt19937 random(162);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    auto vector = [&](double scale) { return SVec3DD(unit(random), unit(random), unit(random)).scaled(scale); };
    std::vector<CPhysicsBody*> bodies;
    for (std::uint32_t i = 0; i < boxes; ++i)
    {
        // Apart on a grid, so that they rarely touch; each moving and turning on its own.
        const SVec3DD cell(static_cast<double>(i % 4) * 12.0, static_cast<double>((i / 4) % 4) * 12.0,
                           static_cast<double>(i / 16) * 12.0);
        bodies.push_back(bodyOf(target(i, cell + vector(2.0), vector(8.0), vector(3.0))));
    }
    struct SShot
    {
        SVec3DD from;
        SVec3DD velocity;
        // The first boundary at which the shot moves and is tested, the one after the boundary it
        // was fired behind.
        int firstBoundary;
        // Carries the state of the comparison: -1 while the brute force expects nothing, the
        // boundary once it does, and -2 when the manager's report has been matched with it.
        int expectedBoundary = -1;
        std::uint32_t expectedActor = 0;
        SVec3DD expectedPoint{};
        CRefPtr<CGameProjectile> projectile{};
    };
    std::vector<SShot> shots;
    // From projectile id to the latest shot with that id. The pool reuses ids, so a new shot
    // overwrites the entry of one that has ended.
    std::map<std::uint32_t, std::size_t> live;
    const double dt = 1.0 / 64.0;
    // After every weapon step: the brute force over the paths the shots flew in it, against every box as the
    // step left it, nearest entry first.
    m_listener.m_afterWeapons = [&] {
        const int boundary = m_listener.m_boundary;
        std::vector<SPhysicsBodyState> poses;
        for (CPhysicsBody* body : bodies)
        {
            poses.push_back(body->getLatestState());
        }
        for (SShot& shot : shots)
        {
            const int k = boundary - shot.firstBoundary;
            // A shot moves and is tested from its first boundary on, until its lifetime of 64 steps ends.
            if (shot.expectedBoundary != -1 || k < 0 || k >= 63)
            {
                continue;
            }
            // One step is added because the launch already carries the shot a step forward: at 320
            // units/s and k = 0 the path runs from 5 to 10 units.
            const SVec3DD from = shot.from + shot.velocity.scaled((k + 1) * dt);
            const SVec3DD to = shot.from + shot.velocity.scaled((k + 2) * dt);
            double best = 1e30;
            for (std::uint32_t i = 0; i < boxes; ++i)
            {
                double t = 0.0;
                // The loop goes through the boxes in id order, so an entry replaces an earlier one
                // only when it is nearer.
                if (pathEntersBox(from, to, poses[i], SVec3DD(1, 1, 1), t) && t < best)
                {
                    best = t;
                    shot.expectedBoundary = boundary;
                    shot.expectedActor = i;
                    shot.expectedPoint = from + shot.velocity.normalized().scaled(t);
                }
            }
        }
    };
    start();
    int fired = 0;
    for (int step = 0; step < 100; ++step)
    {
        // 30 shots a step from around the field at a box each, fired on the step grid.
        for (int i = 0; i < 30; ++i)
        {
            // An offset of up to 1.5 on each axis around a box of half size 1 makes part of the
            // shots miss, so both outcomes are compared.
            const SVec3DD aim = bodies[random() % boxes]->getCurrentState().position + vector(1.5);
            const SVec3DD from = aim + vector(1.0).normalized().scaled(8.0 + 30.0 * std::fabs(unit(random)));
            SShot shot{from, (aim - from).normalized().scaled(320.0), m_listener.m_boundary + 1};
            shot.projectile = fire(from, shot.velocity);
            live[shot.projectile->m_projectileID] = shots.size();
            shots.push_back(shot);
            ++fired;
        }
        const std::size_t before = m_manager->m_hits.size();
        runSteps(1);
        // The brute force ran within this step's boundary, so an expectation is there when its
        // report is looked at. A hit it did not foresee fails here with -1, and a second report of
        // the same shot with -2.
        for (std::size_t h = before; h < m_manager->m_hits.size(); ++h)
        {
            SShot& shot = shots[live.at(m_manager->m_hits[h].projectile)];
            EXPECT_EQ(shot.expectedBoundary, m_listener.m_hitBoundaries[h]);
            EXPECT_EQ(shot.expectedActor, m_manager->m_hits[h].actor);
            expectPosition(m_manager->m_hits[h].point, shot.expectedPoint.x, shot.expectedPoint.y,
                           shot.expectedPoint.z, 1e-4);
            shot.expectedBoundary = -2;
        }
    }
    EXPECT_EQ(fired, 3000);
    int hits = 0;
    int missed = 0;
    for (const SShot& shot : shots)
    {
        hits += shot.expectedBoundary == -2 ? 1 : 0;
        // An expectation still standing was never reported, so it counts as a hit the manager
        // missed.
        missed += shot.expectedBoundary >= 0 ? 1 : 0;
    }
    EXPECT_EQ(missed, 0);
    // Guards against a pass without content: with hardly any hits, the comparison above would
    // prove little.
    EXPECT_GT(hits, 1500);
}

TEST_F(GameWeaponODETest, FastShotsHitTheBodiesTheyCrossAsASlowerShotWould)
{
    loadTargets();
    const SVec3DD axis = SVec3DD(1, 1, 1).normalized();
    const SVec3DD ship(60, 60, 60);
    // A ship's main body, a little turned, on a diagonal; a rail shot's path of one step covers about 25 cells
    // on each axis, far over the grid's bound for one box.
    CMyEntity* entity = target(0, ship, SVec3DD(), SVec3DD(), 1, SMatrix44F::rotationY(0.3f));
    // Can be read before the steps because the body of class 1 is static; its pose is the same in
    // all of them.
    const SPhysicsBodyState pose = bodyOf(entity)->getLatestState();
    start();
    // The rail shot's first tested path runs from 31.25 to 62.5 units along the diagonal from where it
    // starts, across the ship's centre at 46.875; the slow shot's second one from 10 to 15, across its face.
    const SVec3DD railFrom = ship - axis.scaled(1.5 * 31.25);
    const SVec3DD slowFrom = ship - axis.scaled(12.0);
    CRefPtr<CGameProjectile> rail = fire(railFrom, axis.scaled(2000.0), 1);
    runSteps(1);
    ASSERT_EQ(m_manager->m_hits.size(), 1u);
    const SHitReport railHit = m_manager->m_hits[0];
    EXPECT_EQ(railHit.projectile, static_cast<std::uint32_t>(rail->m_projectileID));
    EXPECT_EQ(railHit.actor, 0u);
    double t = 0.0;
    // Half of the 3 x 2 x 4 box of class 1. The distance counts from the start of the tested path,
    // so the 31.25 units of the launch are added below.
    ASSERT_TRUE(pathEntersBox(railFrom + axis.scaled(31.25), railFrom + axis.scaled(62.5), pose,
                              SVec3DD(1.5, 1, 2), t));
    const SVec3DD entry = railFrom + axis.scaled(31.25 + t);
    expectPosition(railHit.point, entry.x, entry.y, entry.z, 1e-4);

    m_manager->m_hits.clear();
    // Has to be cleared with m_hits, or the rail shot's boundary would stay as the first entry and
    // the new hit would get none.
    m_listener.m_hitBoundaries.clear();
    fire(slowFrom, axis.scaled(320.0));
    runSteps(3);
    ASSERT_EQ(m_manager->m_hits.size(), 1u);
    const SHitReport& slowHit = m_manager->m_hits[0];
    EXPECT_EQ(slowHit.actor, 0u);
    expectPosition(slowHit.point, railHit.point.x, railHit.point.y, railHit.point.z, 1e-4);
    // Compared exactly: both shots come along the same line, so they must meet the same face of
    // the same pose, whatever their speed.
    EXPECT_EQ(slowHit.normal.x, railHit.normal.x);
    EXPECT_EQ(slowHit.normal.y, railHit.normal.y);
    EXPECT_EQ(slowHit.normal.z, railHit.normal.z);
    // Boundary 1 belonged to the rail shot. The slow shot's first path, from 5 to 10, is flown in
    // boundary 2 and the one that hits in boundary 3.
    EXPECT_EQ(m_listener.m_hitBoundaries.back(), 3);
}

namespace
{
    // Ships that fall onto a floor and onto each other under gravity, thrust at each other with the turbo
    // on and are slowed by drag, while 480 shots fly at them; the digest of every body's state bits and
    // every shot's hit after 72 steps.
    class CDeterminismScenario : public GameWeaponODETest
    {
    public:
        CDeterminismScenario() : GameWeaponODETest(SVec3DF(0.0f, -2.0f, 0.0f)) {}
        void TestBody() override {}

        std::uint64_t run()
        {
            loadTargets();
            auto floor = CRefPtr<CPhysicsBody>::adopt(
                m_physics->createBoxBody(SVec3DF(60.0f, 2.0f, 60.0f), PHYSICS_BODY_STATIC));
            floor->setPosition(SVec3DD(0, -4, 0), true);
            m_space->addBody(floor.get());
            std::vector<CMyEntity*> ships;
            for (std::uint32_t i = 0; i < 12; ++i)
            {
                // 0.5236 rad is 30 degrees, so the twelve ships form a full ring of radius 6.
                // Their heights and first spins vary with the index, which keeps the scene from
                // being symmetric.
                const double angle = 0.5236 * i;
                CMyEntity* ship = target(i, SVec3DD(6.0 * std::cos(angle), 0.6 * (i % 3), 6.0 * std::sin(angle)),
                                         SVec3DD(0, 0, 0), SVec3DD(0, 0.3 * (i % 4), 0), 2);
                component<CEngineComponent>(ship)->m_powerState.setValue(TPowerState::On);
                component<CTurboBoostComponent>(ship)->m_boostMode.setValue(true);
                ships.push_back(ship);
            }
            std::uint32_t tick = 0;
            // Holds references to this function's locals. The steps end with run(), and the
            // fixture's destructor clears the hook before it completes a step.
            m_listener.m_preStep = [&](float dt) {
                for (CMyEntity* ship : ships)
                {
                    CTurboBoostComponent::updateTurboBoost(dt, ship);
                    CPhysicsBody* body = bodyOf(ship);
                    const SPhysicsBodyState state = body->getLatestState();
                    // Towards the middle and round it, in the ship's axes.
                    SVec3DD linear = SMatrix44D(state.rotation).inverse().rotateVector(state.position.negated());
                    SVec3DD turn(0.0, 1.0, 0.0);
                    component<CPropulsionComponent>(ship)->applyFlightControl(tick, body, dt, linear, turn,
                                                                              CPropulsionComponent::C_NO_PLANET);
                    const SVec3DD v = state.linearVelocity;
                    // The drag grows with the square of the speed: at 10 units/s it is 0.3 x 10 x
                    // 10 = 30 against the motion. The spin is slowed in proportion to its rate.
                    component<CBodyComponent>(ship)->addPlanetForces(SVec3DD(), v.scaled(-0.3 * v.length()),
                                                                     state.angularVelocity.scaled(-0.5));
                }
                // Raised after the loop, so that the ships of one step share the same tick.
                ++tick;
            };
            std::map<std::uint32_t, std::size_t> live;
            std::vector<std::pair<int, SHitReport>> shotHits;
            start();
            std::uint32_t fired = 0;
            for (int step = 0; step < 72; ++step)
            {
                // 8 shots a step for 60 steps, from a ring around the ships at one of them.
                for (int i = 0; step < 60 && i < 8; ++i)
                {
                    // The angle, height and target follow from the shot's number alone. Nothing
                    // random goes in, so another process fires the same shots.
                    const double angle = 0.37 * fired;
                    const SVec3DD from(40.0 * std::cos(angle), 1.0 + (fired % 5), 40.0 * std::sin(angle));
                    const SVec3DD aim = bodyOf(ships[fired % ships.size()])->getCurrentState().position;
                    live[fire(from, (aim - from).normalized().scaled(320.0))->m_projectileID] = shotHits.size();
                    // A place for each shot in firing order; a boundary of -1 stays when it never
                    // hits.
                    shotHits.emplace_back(-1, SHitReport{});
                    ++fired;
                }
                const std::size_t before = m_manager->m_hits.size();
                runSteps(1);
                // Reports of parallel jobs come in any order; each shot's own is what the state holds.
                for (std::size_t h = before; h < m_manager->m_hits.size(); ++h)
                {
                    shotHits[live.at(m_manager->m_hits[h].projectile)] = {m_listener.m_hitBoundaries[h],
                                                                          m_manager->m_hits[h]};
                }
            }
            // The step still running has to end before the states are read, or the digest would
            // depend on timing.
            m_physics->completeStep();
            EXPECT_EQ(fired, 480u);
            std::uint64_t digest = 14695981039346656037ull;
            auto add = [&digest](const void* data, std::size_t size) {
                for (std::size_t i = 0; i < size; ++i)
                {
                    // FNV-1a over single bytes: the byte is mixed in by XOR and the result
                    // multiplied, so the digest depends on the order of the data as well as on its
                    // values.
                    digest = (digest ^ static_cast<const unsigned char*>(data)[i]) * 1099511628211ull;
                }
            };
            auto addState = [&add](const SPhysicsBodyState& state) {
                // The raw bytes are hashed, not rounded numbers, so a difference in the last bit,
                // or between 0.0 and -0.0, already changes the digest.
                add(&state.position, sizeof(state.position));
                add(&state.linearVelocity, sizeof(state.linearVelocity));
                add(&state.angularVelocity, sizeof(state.angularVelocity));
                // Only the 3 x 3 rotation is taken, element by element; the rest of the matrix
                // stays out of the digest.
                for (int row = 0; row < 3; ++row)
                {
                    for (int column = 0; column < 3; ++column)
                    {
                        const float value = state.rotation(row, column);
                        add(&value, sizeof(value));
                    }
                }
            };
            std::size_t contacts = 0;
            for (CMyEntity* ship : ships)
            {
                addState(bodyOf(ship)->getLatestState());
                contacts += bodyOf(ship)->getContacts().getSize();
            }
            m_hitCount = 0;
            for (const auto& [boundary, hit] : shotHits)
            {
                add(&boundary, sizeof(boundary));
                if (boundary != -1)
                {
                    ++m_hitCount;
                    // Members are added one at a time: hashing the whole struct would take in its
                    // padding bytes, whose content is not defined. The projectile id is left out,
                    // so the digest covers what was hit and not which slot the shot used.
                    add(&hit.actor, sizeof(hit.actor));
                    add(&hit.point, sizeof(hit.point));
                    add(&hit.normal, sizeof(hit.normal));
                }
            }
            m_contactCount = contacts;
            // The space lets go of the floor before the local reference, the last one held here,
            // ends with the function.
            m_space->removeBody(floor.get());
            return digest;
        }

        std::uint32_t m_hitCount = 0;
        std::size_t m_contactCount = 0;
    };

    // The digest of the scenario in a new process of this program on the given processors.
    std::uint64_t digestInChild(const std::string& file, int processors)
    {
        cpu_set_t saved;
        cpu_set_t wanted;
        sched_getaffinity(0, sizeof(saved), &saved);
        CPU_ZERO(&wanted);
        // Picks the first of the processors this thread may use: from 2, 3 and 5 a request for one
        // gives only 2. With fewer than requested, the child runs on those there are.
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < processors; ++cpu)
        {
            if (CPU_ISSET(cpu, &saved))
            {
                CPU_SET(cpu, &wanted);
                ++taken;
            }
        }
        // The child takes the spawning thread's processors.
        sched_setaffinity(0, sizeof(wanted), &wanted);
        // Leads to this same program in the child as well, so the child runs the very code it is
        // compared with.
        std::string program = "/proc/self/exe";
        // Must match the name of the disabled test at the end. With a wrong name the child would
        // run no test and write no digest.
        std::string filter = "--gtest_filter=GameWeaponDeterminismTest.DISABLED_WritesTheDigest";
        std::string disabled = "--gtest_also_run_disabled_tests";
        // posix_spawn wants writable strings and a closing null pointer, hence data() on local
        // strings, which outlive the call.
        char* arguments[] = {program.data(), filter.data(), disabled.data(), nullptr};
        CChildEnvironment environment;
        environment.add("ORVANE_DIGEST_FILE=" + file);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard output is dropped so that its test report does not mix with this
        // one. Its error output still comes through.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t child = 0;
        const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, arguments, environment.get());
        posix_spawn_file_actions_destroy(&actions);
        // Restored before the result is looked at, so a failed start does not leave this process
        // on fewer processors either.
        sched_setaffinity(0, sizeof(saved), &saved);
        if (spawned != 0)
        {
            ADD_FAILURE() << "cannot start the child";
            return 0;
        }
        int status = 0;
        waitpid(child, &status, 0);
        // A child ended by a signal fails as well: WEXITSTATUS only means something after a normal
        // exit.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // Stays zero when the file is missing or unreadable, so the caller's comparison fails
        // instead of using an undefined value.
        std::uint64_t digest = 0;
        std::ifstream(file) >> digest;
        return digest;
    }
} // namespace

TEST(GameWeaponDeterminismTest, TheSameStepsGiveTheSameBitsInAnyProcessAtAnyThreadCount)
{
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    {
        // In its own block, so that this world is gone before the next is built and the second run
        // starts from the process as the first left it.
        CDeterminismScenario scenario;
        first = scenario.run();
        // The scenario is what it says: bodies touch and shots hit.
        EXPECT_GT(scenario.m_contactCount, 0u);
        // Equal digests would say little if nothing touched or hit, so the scenario has to show
        // both before it is compared.
        EXPECT_GT(scenario.m_hitCount, 100u);
    }
    {
        CDeterminismScenario scenario;
        // A second run in the same process finds results that depend on leftovers of the first,
        // such as recycled memory or global counters.
        second = scenario.run();
    }
    EXPECT_EQ(first, second);
    CTempFolder folder;
    // A new process changes the memory layout, and one or four processors change how the jobs are
    // spread; neither may alter a bit of the result.
    EXPECT_EQ(digestInChild(folder / "one.txt", 1), first);
    EXPECT_EQ(digestInChild(folder / "four.txt", 4), first);
}

// The child's half of the test above. The DISABLED_ prefix keeps it out of ordinary runs, and
// digestInChild turns it on by flag and names the output file through the environment.
TEST(GameWeaponDeterminismTest, DISABLED_WritesTheDigest)
{
    const char* file = std::getenv("ORVANE_DIGEST_FILE");
    ASSERT_NE(file, nullptr);
    CDeterminismScenario scenario;
    const std::uint64_t digest = scenario.run();
    // Written as decimal text, the form digestInChild reads back. The temporary stream closes at
    // the end of the statement, so the file is complete before the child exits.
    std::ofstream(file) << digest;
}
