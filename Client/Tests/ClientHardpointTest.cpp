// The client hardpoints over the game data's corvette and its weapon of each mount type: the mounts built when
// large enough on screen, placed, scaled and aimed by type, rebuilt for a new weapon in the same frame, the smoke
// of a destroyed mount by camera distance, the explosion where the mount is or where the hardpoint sits, and the
// teardown of a ship out of view, which waits while the client lock is busy.
#include "Client/Actors/CClientHardpointComponent.h"
#include "Client/Audio/CClientAudioManager.h"
#include "Client/Effects/CClientEffect.h"
#include "Client/Game/CClientWeapon.h"
#include "Client/Tests/ClientCorvetteTest.h"
#include "Common/Actors/CHardpointComponent.h"
#include "Common/Entities/CMyEntitySystemDeclaration.h"
#include "IKernel/Maths/3D/SMatrix44F.h"
#include "ISceneGraph/Effects/Particles/CParticleSystemInstance.h"
#include "ISceneGraph/Nodes/CPointLight.h"
#include "ISound/C3DSound.h"
#include "ISound/C3DSoundComponent.h"
#include "ISound/TestSupport/CTestSound.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // These three values index the hardpoint arrays of the shared and the client component alike,
    // so they have to match the order in which the corvette lists its hardpoints.
    constexpr std::uint32_t C_FIXED = 0;
    constexpr std::uint32_t C_GIMBAL = 1;
    constexpr std::uint32_t C_TURRET = 2;

    // The tests use the shared CHardpointComponent as the input, writing its angles and weapon
    // properties, and read the result from the CClientHardpointComponent of the same entity.
    class ClientHardpointTest : public CClientCorvetteTest
    {
    protected:
        CClientHardpointComponent* mounts(CMyEntity* entity) const
        {
            return component<CClientHardpointComponent>(entity);
        }

        // Returns a reference into the shared component's array, so an assignment through it, such
        // as a new yaw, changes the ship itself.
        SHardpointData& hardpoint(CMyEntity* entity, std::uint32_t index) const
        {
            return component<CHardpointComponent>(entity)->m_hardpoints[index];
        }

        // The server's new value of the hardpoint's weapon property.
        void weaponProperty(CMyEntity* entity, std::uint32_t index, std::uint16_t value) const
        {
            // The value goes in through receiveValue, so the reaction to a change runs inside this
            // call: the explosion test finds its request straight afterwards, with no frame in
            // between.
            hardpoint(entity, index).m_weapon->receiveValue(value, nullptr);
        }

        std::uint16_t weaponValue(CMyEntity* entity, std::uint32_t index) const
        {
            return hardpoint(entity, index).m_weapon->getValue();
        }

        // A linear search by name. An id that is not found gives 255, the same number the weapon
        // property uses for no weapon, so a misspelt id acts like an empty hardpoint.
        std::uint32_t weaponIndex(const char* id) const
        {
            for (std::uint64_t i = 0; i < m_weapons->getWeapons().getSize(); ++i)
            {
                if (m_weapons->getWeapons()[i]->m_id == CNameTag(id))
                {
                    return static_cast<std::uint32_t>(i);
                }
            }
            return 255;
        }

        std::uint32_t smokeParticles() const
        {
            // The count belongs to the effect, not to a ship, so smoke from several ships adds up.
            // An effect that is not there, or has no instance yet, counts as 0.
            CRefPtr<CClientEffect> smoke = m_effects->findEffect(CNameTag("WeaponDamageSmoke").getID());
            return smoke != nullptr && smoke->m_instance != nullptr ? smoke->m_instance->getLiveParticleCount() : 0u;
        }

        // Compares matrices because a quaternion and its negative describe the same rotation, and
        // comparing their components would tell them apart.
        static void expectRotation(const SQuaternionF& actual, const SMatrix44F& expected)
        {
            const SMatrix44F m = actual.toMatrix();
            for (int i = 0; i < 16; ++i)
            {
                EXPECT_NEAR(m.m[i], expected.m[i], 1e-5f) << i;
            }
        }
    };
} // namespace

TEST_F(ClientHardpointTest, MountsOfEachTypeAreBuiltPlacedAndAimedOnTheHull)
{
    // Positions are in kilometres, so the ship sits 50 m from the origin along z, near enough for
    // all three mounts to pass the size test.
    CMyEntity* ship = corvette(3, SVec3DD(0.0, 0.0, 0.05));
    CClientHardpointComponent* client = mounts(ship);
    ASSERT_NE(client, nullptr);
    ASSERT_EQ(client->m_hardpoints.getSize(), 3u);
    const CClientWeapon* turret = m_weapons->weapon(weaponIndex("Turret"));
    ASSERT_NE(turret, nullptr);
    EXPECT_FLOAT_EQ(client->m_hardpoints[C_TURRET].m_minCoverage, 0.008f);
    // The mount's radius is that of its largest mesh times the mount's scale of 1.5. Mesh radii of
    // 0.001, 0.003 and 0.002 would give 0.0045.
    const double largest = std::max({turret->m_attachMeshSet.m_levels[0]->getSharedBoundingSphere().radius,
                                     turret->m_baseMeshSet.m_levels[0]->getSharedBoundingSphere().radius,
                                     turret->m_barrelMeshSet.m_levels[0]->getSharedBoundingSphere().radius});
    EXPECT_NEAR(client->m_hardpoints[C_TURRET].m_mountRadius, 1.5 * largest, 1e-12);

    runSystems(0.05f);
    // The angles the shared hardpoints' turret motion would have reached, shown by this frame's update.
    hardpoint(ship, C_GIMBAL).m_yaw = 0.3f;
    hardpoint(ship, C_GIMBAL).m_pitch = -0.2f;
    hardpoint(ship, C_TURRET).m_yaw = 1.0f;
    hardpoint(ship, C_TURRET).m_pitch = 0.5f;
    // Called directly and with no time passing. A full runSystems would run updateHardpoints
    // first, giving it the chance to move the angles set above before they are shown.
    CClientHardpointComponent::updateClientHardpoint(0.0f, ship);
    for (std::uint32_t i = 0; i < 3; ++i)
    {
        const SClientHardpointData& data = client->m_hardpoints[i];
        ASSERT_TRUE(data.m_created) << i;
        ASSERT_NE(data.m_attach, nullptr) << i;
        EXPECT_EQ(data.m_attach->getParent(), object(ship)) << i;
        EXPECT_EQ(data.m_attach->getPosition().x, hardpoint(ship, i).m_position.x) << i;
        EXPECT_FLOAT_EQ(data.m_attach->m_rejectionSize, 0.008f) << i;
        // Comparing the two conditions checks both sides at once: the turret must have a base, and
        // the fixed and gimbal mounts must not.
        EXPECT_EQ(data.m_base != nullptr, i == C_TURRET) << i;
    }
    // Only the turret has a base and barrel, at its sockets, turned by yaw and pitch; its mount is scaled.
    const SClientHardpointData& mount = client->m_hardpoints[C_TURRET];
    EXPECT_DOUBLE_EQ(mount.m_attach->getScale().x, 1.5);
    // The nodes form a chain from ship to attach, base and barrel. Yaw set on the base therefore
    // carries the barrel along, while pitch set on the barrel leaves the base level.
    EXPECT_EQ(mount.m_base->getParent(), mount.m_attach.get());
    EXPECT_EQ(mount.m_barrel->getParent(), mount.m_base.get());
    // A child's position is given in its parent's frame, so the expected values are the bare
    // socket offsets, without the factor 1.5 of the mount's scale.
    EXPECT_NEAR(mount.m_base->getPosition().y, turret->m_attachSocketPosition.y, 1e-9);
    EXPECT_NEAR(mount.m_barrel->getPosition().z, turret->m_baseSocketPosition.z, 1e-9);
    expectRotation(mount.m_base->getRotation(), SMatrix44F::rotationY(1.0f));
    expectRotation(mount.m_barrel->getRotation(), SMatrix44F::rotationX(0.5f));
    // The gimbal turns its mount by pitch, then yaw, then the hardpoint's own mounting.
    expectRotation(client->m_hardpoints[C_GIMBAL].m_attach->getRotation(),
                   SMatrix44F::rotationX(-0.2f) * SMatrix44F::rotationY(0.3f) *
                       hardpoint(ship, C_GIMBAL).m_orientation.toMatrix());
    // The fixed mount keeps the hardpoint's orientation.
    expectRotation(client->m_hardpoints[C_FIXED].m_attach->getRotation(),
                   hardpoint(ship, C_FIXED).m_orientation.toMatrix());
}

TEST_F(ClientHardpointTest, ANewWeaponRebuildsTheMountInTheSameFrameAndNoWeaponShowsNone)
{
    CMyEntity* ship = corvette(4, SVec3DD(0.0, 0.0, 0.05));
    runSystems(0.05f);
    CClientHardpointComponent* client = mounts(ship);
    // Holding a reference keeps the old node alive after the rebuild. Its parent can then still be
    // read, and its address cannot be reused by the new node, which would spoil the comparison.
    CRefPtr<CObject> before = client->m_hardpoints[C_FIXED].m_attach;
    ASSERT_NE(before, nullptr);
    // The low byte of the property is the weapon index and the bits above it are kept. A value of
    // 0x0302 would give 0x0300 here, and 0x03FF once index 255 is put in.
    const std::uint16_t keep = weaponValue(ship, C_FIXED) & 0xFF00u;
    weaponProperty(ship, C_FIXED, static_cast<std::uint16_t>(keep | weaponIndex("Turret")));
    runSystems(0.05f);
    EXPECT_EQ(client->m_hardpoints[C_FIXED].m_weaponIndex, weaponIndex("Turret"));
    EXPECT_NE(client->m_hardpoints[C_FIXED].m_attach, before);
    EXPECT_NE(client->m_hardpoints[C_FIXED].m_base, nullptr);
    EXPECT_EQ(before->getParent(), nullptr);

    // Weapon 255: the mount goes, and its destruction raises nothing.
    weaponProperty(ship, C_FIXED, static_cast<std::uint16_t>(keep | 0xFFu));
    updateShip(ship, 0.05f);
    EXPECT_FALSE(client->m_hardpoints[C_FIXED].m_created);
    // 0x1000 is the bit that brings an explosion in the next test. With index 255 beside it, it
    // must bring neither a mount nor an effect request.
    weaponProperty(ship, C_FIXED, static_cast<std::uint16_t>(keep | 0x1000u | 0xFFu));
    updateShip(ship, 0.05f);
    EXPECT_FALSE(client->m_hardpoints[C_FIXED].m_created);
    EXPECT_TRUE(m_effects->requests().empty());
}

TEST_F(ClientHardpointTest, ADestroyedHardpointExplodesOnItsMountOrWhereItSitsOnTheHull)
{
    CMyEntity* ship = corvette(5, SVec3DD(0.0, 0.0, 0.05));
    runSystems(0.05f);
    // The scale is read from the weapon and pinned to 2, which fixes the numbers below: a height
    // of 0.5 * 2 = 1 and an effect scale of 25 * 2 = 50.
    const float s = m_weapons->weapon(weaponIndex("Turret"))->m_smokeDamageScale;
    EXPECT_FLOAT_EQ(s, 2.0f);
    // The bit is ORed onto the current value, so the weapon index in the low byte stays the same
    // and the mount is not rebuilt for another weapon.
    weaponProperty(ship, C_TURRET, static_cast<std::uint16_t>(weaponValue(ship, C_TURRET) | 0x1000u));
    std::vector<SClientEffectInstance> requests = m_effects->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].m_effectID, CNameTag("DyingExplosion").getID());
    EXPECT_EQ(requests[0].m_node.get(), mounts(ship)->m_hardpoints[C_TURRET].m_attach.get());
    EXPECT_DOUBLE_EQ(requests[0].m_position.y, 0.5 * s);
    EXPECT_FLOAT_EQ(requests[0].m_scale, 25.0f * s);
    // Destroyed again while already destroyed: nothing more.
    weaponProperty(ship, C_TURRET, static_cast<std::uint16_t>(weaponValue(ship, C_TURRET) | 0x2000u));
    EXPECT_EQ(m_effects->requests().size(), 1u);

    // Too far for the mounts: the explosion sits at the hardpoint on the ship.
    m_effects->clearRequests();
    CMyEntity* far = corvette(6, SVec3DD(0.0, 0.0, 500.0));
    runSystems(0.05f);
    // The mount has to be absent for the other branch to be taken. The request then names the
    // ship's node, and its position is the hardpoint's own offset in the ship's frame.
    ASSERT_FALSE(mounts(far)->m_hardpoints[C_GIMBAL].m_created);
    weaponProperty(far, C_GIMBAL, static_cast<std::uint16_t>(weaponValue(far, C_GIMBAL) | 0x1000u));
    requests = m_effects->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].m_node.get(), object(far));
    EXPECT_EQ(requests[0].m_position.x, hardpoint(far, C_GIMBAL).m_position.x);
    EXPECT_FLOAT_EQ(requests[0].m_scale, 25.0f);
}

TEST_F(ClientHardpointTest, ADestroyedMountSmokesOnceEveryDistanceOverSevenSeconds)
{
    m_client->m_settings.m_qualityLevel = 3;
    // A narrow view keeps the mounts large on screen from a few kilometres.
    m_camera->setFieldOfView(0.005f);
    // The two ships lie on either side of the smoke's distance limit. Both must still have their
    // mounts built, so that distance alone decides which one smokes.
    CMyEntity* near = corvette(7, SVec3DD(0.0, 0.0, 3.5));
    CMyEntity* far = corvette(8, SVec3DD(0.0, 0.0, 8.0));
    // A step of no time builds the mounts without moving any smoke timer forward.
    runSystems(0.0f);
    weaponProperty(far, C_FIXED, static_cast<std::uint16_t>(weaponValue(far, C_FIXED) | 0x1000u));
    for (int i = 0; i < 10; ++i)
    {
        runSystems(0.1f);
    }
    ASSERT_TRUE(mounts(far)->m_hardpoints[C_FIXED].m_created);
    EXPECT_EQ(smokeParticles(), 0u);

    weaponProperty(near, C_FIXED, static_cast<std::uint16_t>(weaponValue(near, C_FIXED) | 0x1000u));
    ASSERT_TRUE(mounts(near)->m_hardpoints[C_FIXED].m_created);
    // The interval is the distance over seven, here 3.5 / 7 = 0.5 s. The far mount stays destroyed
    // meanwhile: at 8 / 7 = 1.14 s it would have added two particles over the 3 s in all, so the
    // total also shows that it gives none.
    for (int i = 0; i < 20; ++i)
    {
        runSystems(0.1f);
    }
    // 2 s at one particle each 0.5 s.
    EXPECT_EQ(smokeParticles(), 4u);
}

TEST_F(ClientHardpointTest, MountsOfAShipOutOfViewGoOnceTheClientLockIsFree)
{
    CMyEntity* ship = corvette(9, SVec3DD(0.0, 0.0, 0.05));
    runSystems(0.05f);
    CClientHardpointComponent* client = mounts(ship);
    ASSERT_TRUE(client->m_hardpoints[C_TURRET].m_created);
    component<CActorComponent>(ship)->setPosition(SVec3DD(0.0, 0.0, -5.0), 1);
    // Only the hull's update runs here, so the ship is already out of view while its mounts are
    // still built, which is the state the rest of the test starts from.
    CClientHullComponent::updateClientHull(0.05f, ship);
    EXPECT_FALSE(hull(ship)->m_inView);

    std::mutex lock;
    std::condition_variable changed;
    bool held = false;
    bool release = false;
    // The lock is recursive, so this test's own thread could take it again and would never find it
    // busy; a second thread has to hold it. The locals are captured by reference and must outlive
    // that thread, which the join ensures.
    std::thread holder(
        [&]
        {
            // The game lock is taken before held is set and, declared first, is released last.
            // Once held reads true the lock is therefore certainly taken.
            std::lock_guard<std::recursive_mutex> game(m_client->m_gameLock);
            std::unique_lock<std::mutex> guard(lock);
            held = true;
            changed.notify_all();
            // The wait gives up only the inner mutex and keeps the game lock. The predicate covers
            // a spurious wake-up and a release that was set before the wait began.
            changed.wait(guard, [&] { return release; });
        });
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return held; });
    }
    // The hardpoints' update of this ship, here while another thread holds the lock.
    CClientHardpointComponent::updateClientHardpoint(0.05f, ship);
    EXPECT_TRUE(client->m_hardpoints[C_TURRET].m_created);
    {
        std::lock_guard<std::mutex> guard(lock);
        release = true;
    }
    changed.notify_all();
    // The join comes before the second update because only a finished holder has surely let go of
    // the game lock; otherwise that update might find it busy again.
    holder.join();
    CRefPtr<CObject> attach = client->m_hardpoints[C_TURRET].m_attach;
    CClientHardpointComponent::updateClientHardpoint(0.05f, ship);
    for (std::uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_FALSE(client->m_hardpoints[i].m_created) << i;
    }
    EXPECT_EQ(attach->getParent(), nullptr);
}

TEST_F(ClientHardpointTest, TheHardpointSystemRunsAfterTheCameraAndTheSharedHardpoints)
{
    // The camera comes first because the mounts are chosen by their size on screen, and the shared
    // hardpoints because their yaw and pitch are what the mounts show.
    CArray<CMyEntitySystemDeclaration>& declarations = getEntitySystemDeclarations();
    bool declared = false;
    for (std::uint64_t i = 0; i < declarations.getSize(); ++i)
    {
        if (declarations[i].m_name == CString("updateClientHardpoint"))
        {
            declared = true;
            // An assertion rather than an expectation, since the two lines below index the array.
            // The declared flag makes the test fail when no system has this name.
            ASSERT_EQ(declarations[i].m_dependencies.getSize(), 2u);
            EXPECT_EQ(declarations[i].m_dependencies[0], CNameTag("updateCamera"));
            EXPECT_EQ(declarations[i].m_dependencies[1], CNameTag("updateHardpoints"));
        }
    }
    EXPECT_TRUE(declared);
}

TEST_F(ClientHardpointTest, AShotFromABuiltMountFlashesAndSoundsOnItsBarrelAndFromAnUnbuiltOneOnTheShip)
{
    m_world.m_application->m_soundManager = CRefPtr<CTestSound>::adopt(new CTestSound());
    m_client->m_audioManager = CRefPtr<CClientAudioManager>::adopt(new CClientAudioManager(m_client.get()));
    ASSERT_TRUE(m_client->m_audioManager->load("$Dev/Config/Audio.xml"));
    const auto soundsOn = [](CTransformNode* node)
    { return node->getComponents(static_cast<std::int32_t>(hashString("3DSound"))).getSize(); };
    const std::uint32_t turret = weaponIndex("Turret");

    CMyEntity* ship = corvette(10, SVec3DD(0.0, 0.0, 0.05));
    runSystems(0.05f);
    CObject* barrel = mounts(ship)->m_hardpoints[C_TURRET].m_barrel.get();
    ASSERT_NE(barrel, nullptr);
    // The shot starts exactly at the barrel's origin, so in the barrel's frame the flash can be
    // displaced by the muzzle offset alone.
    const SVec3DD muzzle = barrel->getWorldPosition();
    // The first argument is the id the ship was spawned with, and the second is the index of the
    // hardpoint that fires.
    m_weapons->fireWeapon(10, static_cast<std::int32_t>(C_TURRET), muzzle, SQuaternionF(), SVec3DD(0.0, 0.0, 0.0),
                          turret, 7);
    CParticleSystemInstance* flash = nullptr;
    CPointLight* light = nullptr;
    // Keeps the first child of each kind. The loop runs over slots, and an empty one does no harm,
    // because dynamic_cast of a null pointer gives null.
    for (std::uint32_t i = 0; i < barrel->getChildSlotCount(); ++i)
    {
        CSceneNode* child = barrel->getChild(i);
        flash = flash != nullptr ? flash : dynamic_cast<CParticleSystemInstance*>(child);
        light = light != nullptr ? light : dynamic_cast<CPointLight*>(child);
    }
    ASSERT_NE(flash, nullptr);
    EXPECT_TRUE(flash->m_detachWhenDone);
    EXPECT_EQ(flash->m_groupMask, 2u);
    // At the muzzle in the barrel's frame, moved along its z by the muzzle offset.
    EXPECT_NEAR(flash->getPosition().x, 0.0, 1e-9);
    EXPECT_NEAR(flash->getPosition().z, m_weapons->weapon(turret)->m_muzzleOffset, 1e-9);
    ASSERT_NE(light, nullptr);
    EXPECT_NE(light->findComponent(componentTypeID("LightFade")), nullptr);
    EXPECT_EQ(soundsOn(barrel), 1u);
    EXPECT_EQ(soundsOn(object(ship)), 0u);

    // Too far for the mounts: no flash, and the sound hangs on the ship.
    CMyEntity* far = corvette(11, SVec3DD(0.0, 0.0, 5.0));
    runSystems(0.05f);
    ASSERT_FALSE(mounts(far)->m_hardpoints[C_FIXED].m_created);
    // Taken before the shot, so one comparison afterwards covers the flash and the light together.
    const std::uint32_t children = object(far)->getChildSlotCount();
    m_weapons->fireWeapon(11, static_cast<std::int32_t>(C_FIXED), SVec3DD(0.0, 0.0, 5.0), SQuaternionF(),
                          SVec3DD(0.0, 0.0, 0.0), weaponIndex("Blaster"), 7);
    EXPECT_EQ(object(far)->getChildSlotCount(), children);
    EXPECT_EQ(soundsOn(object(far)), 1u);
}
