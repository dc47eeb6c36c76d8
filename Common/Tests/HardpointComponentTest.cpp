#include "ActorClassTest.h"
#include "Common/Actors/CBodyComponent.h"
#include "Common/Actors/CEngineComponent.h"
#include "Common/Actors/CHardpointComponent.h"
#include "Common/Actors/CNodeComponent.h"
#include "Common/Actors/CWarpComponent.h"
#include "Common/CGameMeshCache.h"
#include "Common/Game/CGameWeaponManager.h"
#include "IKernel/Debugging/CException.h"
#include "IPhysics/Bodies/CPhysicsBody.h"
#include "IRenderer/3DRenderer/Meshes/CMeshSocket.h"
#include "ISceneGraph/Nodes/CTransformNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <mutex>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    const char* const s_shooterActor = "<CActorComponent><Indicator>SmallShip</Indicator></CActorComponent>"
                                       "<CNodeComponent><TransformNode/></CNodeComponent>"
                                       "<CEngineComponent><EnergyPoints>120.7</EnergyPoints></CEngineComponent>";
    const char* const s_targetActor = "<CActorComponent><Indicator>SmallShip</Indicator></CActorComponent>"
                                      "<CBodyComponent><PhysicsBody Type='box'><SidesSize X='2' Y='2' Z='2'/>"
                                      "</PhysicsBody></CBodyComponent>";

    // Weapon ids in list order.
    enum : std::uint32_t
    {
        C_GUN,
        C_TORPEDO,
        C_CANNON,
        C_TURRET,
        C_FLARE,
        C_MINE,
        C_BURST,
    };

    const char* const s_weapons =
        "<Weapon Class='MK2'><ID>Gun</ID><FireRate>4</FireRate><Spread>0.1</Spread>"
        "<Shot><Speed>100</Speed><LifeTime>10</LifeTime><Heat>5</Heat></Shot></Weapon>"
        "<Weapon><ID>Torp</ID><GroupExclusive>true</GroupExclusive><LockType>Target</LockType>"
        "<LockTime>0.5</LockTime><MaxLockDistance>1000</MaxLockDistance><Ammo><Type>Torpedo</Type></Ammo>"
        "<Shot><Speed>50</Speed><LifeTime>30</LifeTime></Shot></Weapon>"
        "<Weapon><ID>Cannon</ID><Ammo><Type>Mg56mm</Type></Ammo><Shot><Speed>200</Speed><LifeTime>5</LifeTime>"
        "</Shot></Weapon>"
        "<Weapon><ID>Turret</ID><Type>GimbalSingle</Type><AimType>Target</AimType><TurnSpeed X='3600' Y='3600'/>"
        "<PitchRange X='-30' Y='30'/><YawRange X='-180' Y='180'/><FireCone X='0.05' Y='0.05'/>"
        "<Shot><Speed>100</Speed><LifeTime>10</LifeTime></Shot></Weapon>"
        "<Weapon><ID>Flare</ID><Ammo><Type>Chaff</Type></Ammo></Weapon>"
        "<Weapon><ID>Mine</ID><Ammo><Type>ProximityMine</Type></Ammo></Weapon>"
        "<Weapon><ID>Burst</ID><Shot><Speed>100</Speed><LifeTime>10</LifeTime><Detonates>true</Detonates></Shot>"
        "</Weapon>";

    // Notes whether another thread could take the manager's lock and the game lock while a shot is made.
    class CLockProbeWeaponManager : public CGameWeaponManager
    {
    public:
        using CGameWeaponManager::CGameWeaponManager;

        CRefPtr<CGameProjectile> fireWeapon(std::int32_t owner, std::int32_t hardpoint, const SVec3DD& position,
                                            const SQuaternionF& orientation, const SVec3DD& velocity,
                                            std::uint32_t weaponID, std::uint16_t seed) override
        {
            std::recursive_mutex& gameLock = m_game->m_gameLock;
            m_locksFree = std::async(std::launch::async,
                                     [this, &gameLock]()
                                     {
                                         std::unique_lock<std::recursive_mutex> manager(m_lock, std::try_to_lock);
                                         std::unique_lock<std::recursive_mutex> game(gameLock, std::try_to_lock);
                                         return manager.owns_lock() && game.owns_lock();
                                     })
                              .get();
            return CGameWeaponManager::fireWeapon(owner, hardpoint, position, orientation, velocity, weaponID, seed);
        }

        bool m_locksFree = false;
    };

    // A shooter (actor 0: actor, node, engine and the hardpoint element) and target actors with box bodies,
    // on the side that owns the values (server) or not.
    class HardpointTest : public CActorClassTest
    {
    protected:
        explicit HardpointTest(bool authority = true) : CActorClassTest(authority)
        {
            CKorvessa* game = m_world.m_game.get();
            m_world.makePhysics();
            m_physics = static_cast<CTestPhysics*>(m_world.m_application->m_physics.get());
            game->m_meshCache = CRefPtr<CGameMeshCache>::adopt(new CGameMeshCache(game));
            game->m_weaponManager = CRefPtr<CGameWeaponManager>::adopt(new CLockProbeWeaponManager(game));
            m_hull = writeMesh("hull.orsm", {{"s_a", 1}, {"s_b", -1}, {"s_c", 0, 1}, {"s_d", 0, 0, 2}, {"s_o", 0}});
            const std::string list = write("Weapons.xml", std::string("<Weapons>") + s_weapons + "</Weapons>");
            EXPECT_TRUE(game->m_weaponManager->loadWeapons(CString(list.c_str())));
        }

        ~HardpointTest() override
        {
            // Impact rays of fired shots are served at a step boundary, as the game would.
            m_physics->completeStep();
            m_actors.clear();
            manager().removeAllActors();
            m_world.m_game->m_weaponManager = nullptr;
            m_world.m_game->m_meshCache = nullptr;
        }

        CHardpointComponent* ship(const std::string& hardpoints, const std::string& components = std::string())
        {
            loadClasses({"<Ship>" + std::string(s_shooterActor) + components + "<CHardpointComponent><Mesh>" + m_hull +
                             "</Mesh>" +
                             hardpoints + "</CHardpointComponent></Ship>",
                         "<Target>" + std::string(s_targetActor) + "</Target>"});
            m_actors.push_back(manager().createActor(0, 0));
            EXPECT_TRUE(manager().m_lastCreateResult);
            m_shooter = m_actors.back().get();
            return component<CHardpointComponent>(m_shooter);
        }

        // A target actor standing at the position with the velocity.
        void target(std::uint32_t id, const SVec3DD& position, const SVec3DD& velocity = SVec3DD())
        {
            CMyEntity* entity = manager().getActor(id);
            if (entity == nullptr)
            {
                m_actors.push_back(manager().createActor(id, 1));
                entity = m_actors.back().get();
            }
            CActorComponent* actorComp = component<CActorComponent>(entity);
            actorComp->setPosition(position, 1);
            actorComp->setLinearVelocity(velocity, 1);
            component<CBodyComponent>(entity)->getBody()->preStep();
        }

        void update(float dt) { CHardpointComponent::updateHardpoints(dt, m_shooter); }

        CGameWeapon& weapon(std::uint32_t id) { return *m_world.m_game->m_weaponManager->m_weapons[id]; }
        CEngineComponent* engine() { return component<CEngineComponent>(m_shooter); }
        CPropertyBase* property(const char* name)
        {
            return component<CActorComponent>(m_shooter)->getProperty(CNameTag(name).getID());
        }

        CTestPhysics* m_physics = nullptr;
        std::string m_hull;
        CMyEntity* m_shooter = nullptr;
        std::vector<CRefPtr<CMyEntity>> m_actors;
    };

    class HardpointClientTest : public HardpointTest
    {
    protected:
        HardpointClientTest() : HardpointTest(false) {}
    };

    void expectNearVector(const SVec3DD& v, double x, double y, double z, double tolerance = 1e-6)
    {
        EXPECT_NEAR(v.x, x, tolerance);
        EXPECT_NEAR(v.y, y, tolerance);
        EXPECT_NEAR(v.z, z, tolerance);
    }

    std::string hardpoint(int id, const char* socket, int group, const char* extra = "")
    {
        return "<Hardpoint ID='" + std::to_string(id) + "'><Socket>" + socket + "</Socket><GroupID>" +
               std::to_string(group) + "</GroupID>" + extra + "</Hardpoint>";
    }
} // namespace

TEST_F(HardpointTest, LoadReadsGroupsAndHardpointsAndSkipsBadEntries)
{
    CHardpointComponent* comp = ship(
        "<Group ID='0'><Weapon>gun</Weapon><AutoAim>true</AutoAim></Group>"
        "<Group ID='1'><GroupType>Secondary</GroupType><Weapon>Torp</Weapon><AllowFreeAim>1</AllowFreeAim></Group>"
        "<Group ID='2'><Weapon>Gun</Weapon><AutoFire>true</AutoFire></Group>"
        "<Group ID='16'/><Group ID='17'/><Group/>"
        "<Group ID='15'><GroupType>Missile</GroupType></Group>" +
        hardpoint(0, "s_a", 0) + hardpoint(255, "s_b", 1, "<Class>mk3</Class>") + hardpoint(256, "s_c", 0) +
        hardpoint(3, "s_absent", 0) + "<Hardpoint ID='4'><Socket>s_c</Socket></Hardpoint>" +
        hardpoint(5, "s_c", 15) + hardpoint(6, "s_d", 15, "<Class>MK7</Class>"));
    const std::string log = m_log.read();
    for (const char* id : {"16", "17", "-1"})
    {
        EXPECT_EQ(countOf(log, std::string("Warning: invalid weapons group ID ") + id + "\n"), 1u) << id;
    }
    EXPECT_EQ(countOf(log, "Warning: invalid hardpoint ID 256\n"), 1u);
    EXPECT_EQ(countOf(log, "Warning: hardpoint socket 's_absent' not found in hull mesh\n"), 1u) << log;

    // Group 15 is accepted; the ids between are empty groups.
    ASSERT_EQ(comp->m_groups.getSize(), 16u);
    EXPECT_EQ(comp->m_groups[15].m_groupType, THardpointGroupType::Missile);
    EXPECT_EQ(comp->m_groups[7].m_groupType, THardpointGroupType::None);
    EXPECT_EQ(comp->m_groups[7].m_props, nullptr);
    // Selected when first of its type; AutoAim bit 1, AutoFire bit 2, AllowFreeAim both.
    EXPECT_EQ(comp->m_groups[0].getProps(), 0x3);
    EXPECT_EQ(comp->m_groups[1].getProps(), 0x7);
    EXPECT_EQ(comp->m_groups[2].getProps(), 0x4);
    EXPECT_EQ(comp->m_groups[15].getProps(), 0x1);
    EXPECT_EQ(comp->m_groups[0].m_defaultWeapon, static_cast<std::int32_t>(C_GUN));
    ASSERT_EQ(comp->m_primaryGroups.getSize(), 2u);
    EXPECT_EQ(comp->m_primaryGroups[1], 2u);
    ASSERT_EQ(comp->m_secondaryGroups.getSize(), 1u);
    EXPECT_EQ(comp->m_secondaryGroups[0], 1u);

    // Hardpoint 255 is accepted; only 0, 6 and 255 were made.
    ASSERT_EQ(comp->m_hardpoints.getSize(), 256u);
    for (std::uint32_t i = 0; i < 256; ++i)
    {
        EXPECT_EQ(comp->m_hardpoints[i].m_created != 0, i == 0 || i == 6 || i == 255) << i;
    }
    const SHardpointData& gun = comp->m_hardpoints[0];
    EXPECT_EQ(gun.m_class, 1);  // the default weapon's class
    EXPECT_EQ(gun.m_name, CString("s_a"));
    expectNearVector(gun.m_position, 1.0, 0.0, 0.0);
    EXPECT_EQ(gun.m_weapon->getValue(), 0x0000);
    EXPECT_EQ(gun.getWeaponID(), C_GUN);
    EXPECT_EQ(comp->m_hardpoints[255].m_class, 2);
    EXPECT_EQ(comp->m_hardpoints[255].m_weapon->getValue(), 0x0101);
    // Made on its socket, with no weapon: group 15 has none to give.
    EXPECT_EQ(comp->m_hardpoints[6].m_weapon->getValue(), 0x0FFF);
    EXPECT_EQ(comp->m_hardpoints[6].getWeaponID(), C_INVALID_HARDPOINT_WEAPON);
    EXPECT_FALSE(comp->m_hardpoints[6].hasWeapon());

    // Replicated under their indexed names.
    for (const char* name : {"m_hardpointWeapon_255", "m_hardpointLock_255", "m_hardpointTarget_255",
                             "m_hardpointHitPoints_255", "m_hardpointGroupTarget_15", "m_hardpointGroupProps_15",
                             "m_primaryFireState", "m_secondaryFireState", "m_safetyLock", "m_weapon_ammo_255"})
    {
        EXPECT_NE(property(name), nullptr) << name;
    }
    EXPECT_EQ(property("m_hardpointGroupProps_16"), nullptr);
    EXPECT_EQ(property("m_weapon_ammo_0"), nullptr);  // energy has no magazine
    EXPECT_EQ(comp->m_hardpoints[0].m_hitPoints->getValue(), 100000.0f);
    EXPECT_EQ(comp->m_groups[0].m_maxRange, 1000.0);
    EXPECT_EQ(comp->m_groups[1].m_maxSpeed, 50.0);
    EXPECT_EQ(comp->m_maxRange, 1500.0);
    EXPECT_EQ(m_log.read().find("Assert failed"), std::string::npos);
}

TEST_F(HardpointTest, UnreadableMeshFailsTheLoad)
{
    loadClasses({"<Ship>" + std::string(s_shooterActor) +
                 "<CHardpointComponent><Mesh>missing.orsm</Mesh></CHardpointComponent></Ship>"});
    m_actors.push_back(manager().createActor(0, 0));
    EXPECT_FALSE(manager().m_lastCreateResult);
    EXPECT_NE(m_log.read().find("Warning: cannot read hardpoints from mesh cache file 'missing.orsm'\n"),
              std::string::npos);
}

TEST_F(HardpointTest, AmmunitionFillsMagazinesAndPools)
{
    CHardpointComponent* comp =
        ship("<Group ID='0'><Weapon>Gun</Weapon></Group>"
             "<Group ID='1'><GroupType>Missile</GroupType><Weapon>Torp</Weapon></Group>"
             "<Group ID='2'><GroupType>Missile</GroupType><Weapon>Mine</Weapon></Group>"
             "<Group ID='3'><GroupType>Chaff</GroupType><Weapon>Flare</Weapon></Group>" +
             hardpoint(0, "s_o", 0) + hardpoint(1, "s_a", 1) + hardpoint(2, "s_b", 1) + hardpoint(3, "s_c", 1) +
             hardpoint(4, "s_d", 2) + hardpoint(5, "s_a", 2) + hardpoint(6, "s_b", 3) +
             "<Ammo><Type>Torpedo</Type><Amount>10</Amount></Ammo><Ammo><Type>Chaff</Type><Amount>7</Amount></Ammo>"
             "<Ammo><Type>ProximityMine</Type><Amount>4</Amount></Ammo>"
             "<Ammo><Type>Energy</Type><Amount>500</Amount></Ammo>");
    // 10 over three: 3 each, the remainder is not given out.
    for (std::uint32_t i = 1; i <= 3; ++i)
    {
        EXPECT_EQ(comp->getHardpointAmmo(i), 3u);
        EXPECT_EQ(comp->getHardpointMaxAmmo(i), 3u);
    }
    EXPECT_EQ(comp->getAmmoCount(TAmmoType::Torpedo), 9u);
    // The energy entry left every pool as it was and made none.
    EXPECT_EQ(comp->m_globalAmmo[0], nullptr);
    EXPECT_EQ(comp->getAmmoCount(TAmmoType::Chaff), 7u);
    EXPECT_EQ(comp->getHardpointMaxAmmo(6), 7u);
    EXPECT_EQ(comp->getAmmoCount(TAmmoType::ProximityMine), 4u);
    EXPECT_EQ(comp->getHardpointAmmo(4), 4u);
    // Energy is the engine's, in whole points.
    EXPECT_EQ(comp->getHardpointAmmo(0), 120u);
    EXPECT_EQ(comp->getHardpointMaxAmmo(0), 120u);
    EXPECT_EQ(comp->getAmmoCount(TAmmoType::Energy), 0u);

    // Only the selected missile groups count; a pool is counted once however many launchers draw on it.
    EXPECT_EQ(comp->getSelectedMissileAmmo(), 9);
    comp->toggleGroup(2);
    EXPECT_EQ(comp->getSelectedMissileAmmo(), 9 + 4);
    // With the safety lock on, a launcher that needs a lock counts only when locked.
    EXPECT_EQ(comp->getReadyMissileCount(), 2);
    comp->m_hardpoints[1].m_lock->setValue(TWeaponLockingState::Locked);
    EXPECT_EQ(comp->getReadyMissileCount(), 3);
    comp->m_safetyLock.setValue(false);
    EXPECT_EQ(comp->getReadyMissileCount(), 5);

    // The fill of the magazines and pools, energy aside, once a second.
    update(1.0f);
    EXPECT_NEAR(comp->m_ammoRatio, 1.0f, 1e-5f);
    comp->m_hardpoints[1].m_ammo->setCachedValue(0);
    update(1.2f);
    EXPECT_NEAR(comp->m_ammoRatio, 5.0f / 6.0f, 1e-5f);
}

TEST_F(HardpointClientTest, MagazinesAndPoolsGetTheirValuesFromTheServer)
{
    CHardpointComponent* comp = ship("<Group ID='0'><Weapon>Torp</Weapon></Group>"
                                     "<Group ID='1'><Weapon>Flare</Weapon></Group>" +
                                     hardpoint(0, "s_a", 0) + hardpoint(1, "s_b", 1) +
                                     "<Ammo><Type>Torpedo</Type><Amount>6</Amount></Ammo>"
                                     "<Ammo><Type>Chaff</Type><Amount>7</Amount></Ammo>");
    EXPECT_EQ(comp->getHardpointMaxAmmo(0), 6u);
    EXPECT_EQ(comp->getHardpointAmmo(0), 0u);
    EXPECT_EQ(comp->getHardpointMaxAmmo(1), 7u);
    EXPECT_EQ(comp->getHardpointAmmo(1), 0u);
    // The weapons themselves are installed on both sides.
    EXPECT_EQ(comp->m_hardpoints[0].getWeaponID(), C_TORPEDO);
}

TEST_F(HardpointTest, InstallingWeaponsPicksGroupsAndReportsMisuse)
{
    CHardpointComponent* comp = ship("<Group ID='0'/><Group ID='1'/><Group ID='2'/>" +
                                     hardpoint(0, "s_a", 0, "<Class>MK1</Class>") +
                                     hardpoint(1, "s_b", 0, "<Class>MK1</Class>") +
                                     hardpoint(2, "s_c", 0, "<Class>MK1</Class>") +
                                     hardpoint(3, "s_d", 0, "<Class>MK1</Class>") +
                                     hardpoint(4, "s_o", 0, "<Class>MK1</Class>"));
    // Automatic groups: the first empty one, or the first firing the same ammunition.
    EXPECT_TRUE(comp->setHardpointWeapon(0, C_GUN, -1, 0));
    EXPECT_TRUE(comp->setHardpointWeapon(1, C_TORPEDO, -1, 5));
    EXPECT_TRUE(comp->setHardpointWeapon(2, C_GUN, -1, 0));
    EXPECT_TRUE(comp->setHardpointWeapon(3, C_CANNON, -1, 40));
    EXPECT_EQ(comp->m_hardpoints[0].getGroupID(), 0u);
    EXPECT_EQ(comp->m_hardpoints[1].getGroupID(), 1u);
    EXPECT_EQ(comp->m_hardpoints[2].getGroupID(), 0u);
    EXPECT_EQ(comp->m_hardpoints[3].getGroupID(), 2u);
    ASSERT_EQ(comp->m_groups[0].m_hardpoints.getSize(), 2u);
    EXPECT_EQ(comp->m_groups[0].m_hardpoints[1], 2u);
    // A magazine takes the given ammunition; a launcher is ready at once, guns start out of step.
    EXPECT_EQ(comp->getHardpointAmmo(1), 5u);
    EXPECT_EQ(comp->getHardpointMaxAmmo(1), 5u);
    EXPECT_EQ(comp->m_hardpoints[1].m_fireTimer, 0.0f);
    EXPECT_GE(comp->m_hardpoints[0].m_fireTimer, 0.0f);
    EXPECT_LT(comp->m_hardpoints[0].m_fireTimer, 0.25f);
    EXPECT_EQ(comp->m_groupsDirty, 1);
    comp->updateGroups();
    EXPECT_EQ(comp->m_groups[2].m_ammoType, static_cast<std::uint8_t>(TAmmoType::Mg56mm));

    // No group left for chaff: reported, and the array refuses the access before the hardpoint changes.
    EXPECT_THROW(comp->setHardpointWeapon(4, C_FLARE, -1, 0), CInvalidArgumentException);
    EXPECT_NE(m_log.read().find("Assert failed: groupID != -1"), std::string::npos);
    EXPECT_EQ(comp->m_hardpoints[4].m_weapon->getValue(), 0x0FFF);

    comp->setHardpointWeapon(0, C_GUN, 0, 0);
    EXPECT_NE(m_log.read().find("Assert failed: hardpointData->getWeaponID() == C_INVALID_HARDPOINT_WEAPON"),
              std::string::npos);

    // A weapon change marks the groups for a rebuild; bits 12-15 survive an installation.
    comp->updateGroups();
    EXPECT_EQ(comp->m_groupsDirty, 0);
    comp->m_hardpoints[4].m_weapon->setValue(0xF0FF);
    EXPECT_EQ(comp->m_groupsDirty, 1);
    comp->m_hardpoints[4].m_weapon->setValue(0x2FFF);
    comp->setHardpointWeapon(4, C_CANNON, 2, 0);
    EXPECT_EQ(comp->m_hardpoints[4].m_weapon->getValue(), 0x2200 | C_CANNON);
}

TEST_F(HardpointTest, ToggleForgetAndFireBlockReason)
{
    CHardpointComponent* comp = ship("<Group ID='0'><GroupType>Missile</GroupType><Weapon>Torp</Weapon></Group>"
                                     "<Group ID='1'><GroupType>Missile</GroupType><Weapon>Torp</Weapon></Group>"
                                     "<Group ID='2'><GroupType>Missile</GroupType><Weapon>Mine</Weapon></Group>"
                                     "<Group ID='3'><GroupType>Missile</GroupType></Group>" +
                                     hardpoint(0, "s_a", 0) + hardpoint(1, "s_b", 1) + hardpoint(2, "s_c", 2));
    const auto selected = [comp](std::uint32_t group) { return comp->m_groups[group].isSelected(); };
    comp->toggleGroup(2);
    EXPECT_TRUE(selected(0));
    EXPECT_TRUE(selected(2));
    // Exclusive weapons deselect the other groups of the type; toggling again deselects this one too.
    comp->toggleGroup(1);
    EXPECT_FALSE(selected(0));
    EXPECT_TRUE(selected(1));
    EXPECT_FALSE(selected(2));
    comp->toggleGroup(1);
    EXPECT_FALSE(selected(0));
    EXPECT_FALSE(selected(1));
    // An empty group and an id past the groups do nothing.
    comp->toggleGroup(3);
    comp->toggleGroup(9);
    EXPECT_FALSE(selected(3));

    // Forgetting an actor clears the targets naming it, without notification.
    int notified = 0;
    comp->m_groups[0].m_target->setOnChanged([&notified](CPropertyValue<std::uint16_t>*, const std::uint16_t&, void*)
                                             { ++notified; });
    comp->m_groups[0].m_target->setStoredValues(7);
    comp->m_groups[1].m_target->setStoredValues(8);
    comp->m_hardpoints[2].m_target->setStoredValues(7);
    comp->forgetActor(7);
    EXPECT_EQ(comp->m_groups[0].m_target->getValue(), 0xFFFF);
    EXPECT_EQ(comp->m_groups[0].m_target->getSyncedValue(), 0xFFFF);
    EXPECT_EQ(comp->m_hardpoints[2].m_target->getValue(), 0xFFFF);
    EXPECT_EQ(comp->m_groups[1].m_target->getValue(), 8);
    EXPECT_EQ(notified, 0);

    // Power off, or on at less than half output: 1.
    EXPECT_EQ(comp->getFireBlockReason(), 1u);
    engine()->m_powerState.setValue(TPowerState::On);
    EXPECT_EQ(comp->getFireBlockReason(), 0u);
    engine()->m_outputFactor = 0.4f;
    EXPECT_EQ(comp->getFireBlockReason(), 1u);
}

TEST_F(HardpointTest, FixedWeaponsLeadTheirTargetAndAimAheadBeyondRange)
{
    CHardpointComponent* comp = ship("<Group ID='0'><Weapon>Gun</Weapon></Group>" + hardpoint(0, "s_o", 0));
    const SHardpointData& gun = comp->m_hardpoints[0];
    // No target: nothing is in a cone and the aim point stays.
    update(0.1f);
    EXPECT_TRUE(gun.m_ready);
    EXPECT_FALSE(gun.m_inFireCone);
    expectNearVector(gun.m_aimPoint, 0.0, 0.0, 0.0);

    // Crossing at 10 in front at 100, shots at 100: (10 t)^2 + 100^2 = (100 t)^2.
    comp->m_groups[0].m_target->setValue(1);
    target(1, SVec3DD(0.0, 0.0, 100.0), SVec3DD(10.0, 0.0, 0.0));
    update(0.1f);
    const double t = std::sqrt(10000.0 / 9900.0);
    expectNearVector(gun.m_aimPoint, 10.0 * t, 0.0, 100.0);
    EXPECT_TRUE(gun.m_inRange);
    EXPECT_TRUE(gun.m_inFireCone);
    EXPECT_EQ(comp->m_targetInfo[0].m_projectileSpeed, 100.0);

    // Out-running the shots: no intercept, aim at where it is.
    target(1, SVec3DD(0.0, 0.0, 100.0), SVec3DD(0.0, 0.0, 500.0));
    update(0.1f);
    expectNearVector(gun.m_aimPoint, 0.0, 0.0, 100.0);

    // Beyond twice the range (2 x 10 s x 100): straight ahead at the group's range, along the ship's axis.
    component<CActorComponent>(m_shooter)->setOrientation(SQuaternionF(0.0f, std::sin(0.25f * 3.14159265f), 0.0f,
                                                                       std::cos(0.25f * 3.14159265f)),
                                                          1);
    target(1, SVec3DD(0.0, 0.0, 2500.0));
    update(0.1f);
    expectNearVector(gun.m_aimPoint, 1000.0, 0.0, 0.0, 1e-3);
    EXPECT_FALSE(gun.m_inRange);
    EXPECT_TRUE(gun.m_inFireCone);
    // The cone is measured from the ship's axis: a target ahead of the old axis is a quarter turn off it.
    weapon(C_GUN).m_fireCone.x = 1.0f;
    target(1, SVec3DD(0.0, 0.0, 100.0));
    update(0.1f);
    expectNearVector(gun.m_aimPoint, 0.0, 0.0, 100.0, 1e-3);
    EXPECT_TRUE(gun.m_inRange);
    EXPECT_FALSE(gun.m_inFireCone);
}

TEST_F(HardpointTest, GimbalAnglesAndTheMuzzleFrameAgree)
{
    CHardpointComponent* comp = ship("<Group ID='0'><Weapon>Turret</Weapon></Group>" + hardpoint(0, "s_a", 0));
    SHardpointData& turret = comp->m_hardpoints[0];
    const CGameWeapon& gimbal = weapon(C_TURRET);
    const float quarter = 0.25f * 3.14159265f;
    struct SCase
    {
        SVec3DD direction;
        float pitch;
        float yaw;
    };
    // Pitch is negative upward (Rx turns +Z towards -Y for a positive angle).
    const SCase cases[] = {
        {SVec3DD(0.0, 0.0, 1.0), 0.0f, 0.0f},
        {SVec3DD(1.0, 0.0, 1.0), 0.0f, quarter},
        {SVec3DD(-1.0, 0.0, 0.0), 0.0f, -2.0f * quarter},
        {SVec3DD(0.0, 1.0, 1.0), -quarter, 0.0f},
        {SVec3DD(0.0, -1.0, 1.0), quarter, 0.0f},
        {SVec3DD(0.0, 0.0, -1.0), 0.0f, 4.0f * quarter},
    };
    for (const SCase& c : cases)
    {
        float pitch = 9.0f;
        float yaw = 9.0f;
        comp->computeGimbalAngles(c.direction.normalized(), gimbal, turret, SMatrix44D(), pitch, yaw);
        EXPECT_NEAR(pitch, c.pitch, 1e-5f) << c.direction.x << " " << c.direction.y << " " << c.direction.z;
        // Straight back is pi or -pi.
        EXPECT_NEAR(c.yaw == 4.0f * quarter ? std::fabs(yaw) : yaw, c.yaw, 1e-5f);
        // The turret turned to these angles points its muzzle along the direction.
        turret.m_pitch = pitch;
        turret.m_yaw = yaw;
        const SVec3DD muzzle(comp->computeMountTransform(gimbal, turret).getRowXYZ(2));
        expectNearVector(muzzle, c.direction.normalized().x, c.direction.normalized().y, c.direction.normalized().z, 1e-5);
    }
    // In the ship's frame: a ship turned a quarter about Y sees world +X straight ahead.
    SMatrix44D turned(SMatrix44F::rotationY(2.0f * quarter));
    float pitch = 1.0f;
    float yaw = 1.0f;
    comp->computeGimbalAngles(SVec3DD(1.0, 0.0, 0.0), gimbal, turret, turned, pitch, yaw);
    EXPECT_NEAR(pitch, 0.0f, 1e-5f);
    EXPECT_NEAR(yaw, 0.0f, 1e-5f);
    // A fixed mount does not turn.
    comp->computeGimbalAngles(SVec3DD(1.0, 0.0, 0.0), weapon(C_GUN), turret, SMatrix44D(), pitch, yaw);
    EXPECT_EQ(pitch, 0.0f);
    EXPECT_EQ(yaw, 0.0f);

    // The muzzle frame: the base on the attach socket, the barrel on the base's, the muzzle offset, scale.
    CGameWeapon& barrel = weapon(C_TURRET);
    barrel.m_type = TWeaponType::AttachBaseBarrel;
    barrel.m_attachSocketPosition = SVec3DD(0.0, 1.0, 0.0);
    barrel.m_baseSocketPosition = SVec3DD(0.0, 0.0, 1.0);
    barrel.m_muzzlePosition = SVec3DD(0.0, 0.0, 2.0);
    barrel.m_scale = 2.0f;
    turret.m_pitch = 0.0f;
    turret.m_yaw = 2.0f * quarter;
    // Muzzle (0,0,2) + barrel (0,0,1) = (0,0,3), yawed a quarter: (3,0,0), on the base: (3,1,0), scaled
    // (6,2,0), on the socket at (1,0,0).
    expectNearVector(SVec3DD(comp->computeMountTransform(barrel, turret).getRowXYZ(3)), 7.0, 2.0, 0.0, 1e-5);
}

TEST_F(HardpointTest, TurretsTurnWithinTheirLimitsAndTheShortWayRound)
{
    CHardpointComponent* comp = ship("<Group ID='0'><Weapon>Turret</Weapon></Group>" + hardpoint(0, "s_o", 0));
    SHardpointData& turret = comp->m_hardpoints[0];
    CGameWeapon& gimbal = weapon(C_TURRET);
    // The player's aim (not tracking), at pitch p: Rx(p) takes +Z to (0, -sin p, cos p).
    const auto aimAtPitch = [comp](float p)
    { comp->m_aimPoint = SVec3DD(0.0, -std::sin(p), std::cos(p)).scaled(100.0); };
    const float limit = gimbal.m_pitchRange.x;

    // 0.01 rad past the limit still counts as within it: the turret stops at the limit, in its cone.
    aimAtPitch(limit - 0.01f);
    update(0.1f);
    EXPECT_NEAR(turret.m_pitch, limit, 1e-6f);
    EXPECT_TRUE(turret.m_inFireCone);
    EXPECT_TRUE(turret.m_ready);
    EXPECT_TRUE(turret.m_aimableInRange);
    // 0.05 rad past it is out of limits: no cone, not ready.
    aimAtPitch(limit - 0.05f);
    update(0.1f);
    EXPECT_FALSE(turret.m_inFireCone);
    EXPECT_FALSE(turret.m_ready);
    // A gimballed weapon swings back toward rest at its turn speed, and counts as ready.
    gimbal.m_aimType = TWeaponAimType::Gimbaled;
    gimbal.m_turnSpeed = SVec2DF(100.0f, 100.0f);
    update(0.1f);
    EXPECT_NEAR(turret.m_pitch, limit + 10.0f * 3.14159265f / 180.0f, 1e-5f);
    EXPECT_TRUE(turret.m_ready);

    // Yaw target 3.0 from -3.0: through pi, at one radian a second.
    gimbal.m_aimType = TWeaponAimType::Target;
    gimbal.m_turnSpeed = SVec2DF(100.0f, 180.0f / 3.14159265f);
    turret.m_pitch = 0.0f;
    turret.m_yaw = -3.0f;
    comp->m_aimPoint = SVec3DD(std::sin(3.0), 0.0, std::cos(3.0)).scaled(100.0);
    update(0.1f);
    EXPECT_NEAR(turret.m_yaw, -3.1f, 1e-5f);
    update(0.1f);
    EXPECT_NEAR(turret.m_yaw, -3.2f + 2.0f * 3.14159265f, 1e-5f);
    update(0.1f);
    EXPECT_NEAR(turret.m_yaw, 3.0f, 1e-5f);
    EXPECT_TRUE(turret.m_inFireCone);

    // Converging guns aim on the ship's axis at the target's distance from the ship.
    gimbal.m_aimType = TWeaponAimType::Converging;
    gimbal.m_autoTrack = true;
    target(1, SVec3DD(30.0, 0.0, 40.0));
    comp->m_groups[0].m_target->setValue(1);
    update(0.1f);
    expectNearVector(turret.m_aimPoint, 0.0, 0.0, 50.0, 1e-6);
}

TEST_F(HardpointTest, ShotsSpreadBySeedAndCountTheirCost)
{
    CHardpointComponent* comp = ship("<Group ID='0'><Weapon>Gun</Weapon></Group>"
                                     "<Group ID='1'><Weapon>Burst</Weapon></Group>" +
                                     hardpoint(0, "s_a", 1) + hardpoint(1, "s_o", 0));
    CGameWeaponManager& manager = *m_world.m_game->m_weaponManager;
    const auto lastShot = [&manager]() { return manager.m_projectiles[manager.m_projectiles.getSize() - 1]; };

    comp->fire(1, 7);
    const SVec3DD first = lastShot()->m_velocity;
    // Spread 0.1 with u, v from the seed's hash chain (2 x 1 + 7): the direction is row 2 of Rx(0.1 u) Ry(0.1 v).
    const double a = 0.1 * -0.035248637199401855;
    const double b = 0.1 * -0.29688119888305664;
    expectNearVector(first.normalized(), std::cos(a) * std::sin(b), -std::sin(a), std::cos(a) * std::cos(b), 1e-6);
    EXPECT_NEAR(first.length(), 100.0, 1e-4);
    EXPECT_EQ(lastShot()->m_owner, 0);
    // The projectile and its impact ray are made outside both locks: the ray pass takes the manager's
    // lock inside the physics space's.
    EXPECT_TRUE(static_cast<CLockProbeWeaponManager&>(manager).m_locksFree);
    comp->fire(1, 7);
    expectNearVector(lastShot()->m_velocity, first.x, first.y, first.z, 0.0);
    comp->fire(1, 8);
    EXPECT_GT((lastShot()->m_velocity - first).length(), 1e-3);

    // The next shot waits 0.95 to 1.052 fire periods, 0.7 of that with weapons overcharged; heat goes
    // to the engine.
    const SHardpointData& gun = comp->m_hardpoints[1];
    EXPECT_GE(gun.m_fireTimer, 0.95f * 0.25f);
    EXPECT_LE(gun.m_fireTimer, 1.0521f * 0.25f);
    EXPECT_FLOAT_EQ(engine()->m_pendingHeat.load(), 15.0f);
    engine()->m_overchargeMode.setValue(TOverchargeMode::Weapons);
    comp->fire(1, 9);
    EXPECT_LE(gun.m_fireTimer, 0.7f * 1.0521f * 0.25f);

    // A detonating shot bursts at the aim point: 51 away at 100 a second.
    comp->m_hardpoints[0].m_aimPoint = SVec3DD(1.0, 0.0, 51.0);
    weapon(C_BURST).m_spread = 0.0f;
    comp->fire(0, 1);
    EXPECT_FLOAT_EQ(lastShot()->m_lifeTime, 0.51f);
    EXPECT_LT(lastShot()->m_detonationTime, 0.51f);
    // An empty or unknown hardpoint fires nothing.
    const std::uint64_t shots = manager.m_projectiles.getSize();
    comp->fire(5, 1);
    comp->fire(300, 1);
    EXPECT_EQ(manager.m_projectiles.getSize(), shots);
}

TEST_F(HardpointTest, LocksBuildOnlyWithTheSafetyLockAndRestartOnANewTarget)
{
    CHardpointComponent* comp =
        ship("<Group ID='0'><GroupType>Missile</GroupType><Weapon>Torp</Weapon></Group>" + hardpoint(0, "s_o", 0) +
             "<Ammo><Type>Torpedo</Type><Amount>4</Amount></Ammo>");
    const SHardpointData& launcher = comp->m_hardpoints[0];
    target(1, SVec3DD(0.0, 0.0, 50.0));
    target(2, SVec3DD(0.0, 10.0, 50.0));
    comp->m_groups[0].m_target->setValue(1);
    // Through the declared system, as the actor manager runs it.
    comp->m_safetyLock.setValue(false);
    for (int i = 0; i < 4; ++i)
    {
        manager().update(0.3f);
    }
    EXPECT_EQ(launcher.m_lock->getValue(), TWeaponLockingState::None);
    EXPECT_EQ(launcher.m_lockTimer, 0.0f);

    comp->m_safetyLock.setValue(true);
    manager().update(0.3f);
    EXPECT_EQ(launcher.m_lock->getValue(), TWeaponLockingState::Locking);
    manager().update(0.3f);
    EXPECT_EQ(launcher.m_lock->getValue(), TWeaponLockingState::Locked);
    EXPECT_TRUE(launcher.m_locked);
    EXPECT_EQ(comp->getReadyMissileCount(), 1);
    // A new target starts the lock over.
    comp->m_groups[0].m_target->setValue(2);
    manager().update(0.3f);
    EXPECT_EQ(launcher.m_lock->getValue(), TWeaponLockingState::None);
    EXPECT_EQ(launcher.m_lockTarget, 2);
    manager().update(0.3f);
    EXPECT_EQ(launcher.m_lock->getValue(), TWeaponLockingState::Locking);
    // Without ammunition no lock holds.
    comp->m_hardpoints[0].m_ammo->setCachedValue(0);
    manager().update(0.3f);
    EXPECT_FALSE(launcher.m_hasAmmo);
    EXPECT_EQ(launcher.m_lock->getValue(), TWeaponLockingState::None);
}

TEST_F(HardpointTest, HeatAndDisabledWeaponsAreNotReady)
{
    CHardpointComponent* comp = ship("<Group ID='0'><Weapon>Cannon</Weapon></Group>"
                                     "<Group ID='1'><Weapon>Gun</Weapon></Group>" +
                                     hardpoint(0, "s_a", 0) + hardpoint(1, "s_b", 1));
    update(0.1f);
    EXPECT_TRUE(comp->m_hardpoints[0].m_ready);
    EXPECT_TRUE(comp->m_hardpoints[1].m_ready);
    // Dissipating heat stops every weapon but the energy ones.
    engine()->m_dissipateHeat.setValue(true);
    update(0.1f);
    EXPECT_FALSE(comp->m_hardpoints[0].m_ready);
    EXPECT_TRUE(comp->m_hardpoints[1].m_ready);

    // Bit 12: out of action; the lock property keeps its last value.
    SHardpointData& gun = comp->m_hardpoints[1];
    gun.m_lock->setValue(TWeaponLockingState::Locked);
    gun.m_lockTarget = 5;
    gun.m_weapon->setValue(static_cast<std::uint16_t>(gun.m_weapon->getValue() | 0x1000));
    update(0.1f);
    EXPECT_FALSE(gun.m_ready);
    EXPECT_FALSE(gun.m_aimableInRange);
    EXPECT_EQ(gun.m_lockTarget, -1);
    EXPECT_EQ(gun.m_lock->getValue(), TWeaponLockingState::Locked);
}

TEST_F(HardpointTest, InWarpNothingIsTargetedOrReady)
{
    CHardpointComponent* comp = ship("<Group ID='0'><Weapon>Gun</Weapon></Group>"
                                     "<Group ID='1'><GroupType>Missile</GroupType><Weapon>Torp</Weapon></Group>" +
                                         hardpoint(0, "s_o", 0) + hardpoint(1, "s_a", 1) +
                                         "<Ammo><Type>Torpedo</Type><Amount>2</Amount></Ammo>",
                                     "<CWarpComponent/>");
    CWarpComponent* warp = component<CWarpComponent>(m_shooter);
    target(1, SVec3DD(0.0, 0.0, 50.0));
    comp->m_groups[0].m_target->setValue(1);
    comp->m_groups[1].m_target->setValue(1);
    update(0.3f);
    update(0.3f);
    EXPECT_TRUE(comp->m_hardpoints[0].m_inFireCone);
    EXPECT_EQ(comp->m_hardpoints[1].m_lock->getValue(), TWeaponLockingState::Locking);

    warp->m_warpMode.setValue(TWarpMode::Warping);
    warp->m_inWarp = true;
    update(0.3f);
    EXPECT_EQ(comp->m_targetInfo[0].m_target, -1);
    EXPECT_EQ(comp->m_targetInfo[1].m_target, -1);
    for (std::uint32_t i = 0; i < 2; ++i)
    {
        const SHardpointData& hardpoint = comp->m_hardpoints[i];
        EXPECT_FALSE(hardpoint.m_ready) << i;
        EXPECT_FALSE(hardpoint.m_inFireCone) << i;
        EXPECT_FALSE(hardpoint.m_aimableInRange) << i;
        EXPECT_EQ(hardpoint.m_lockTarget, -1) << i;
    }
    EXPECT_EQ(comp->m_hardpoints[1].m_lock->getValue(), TWeaponLockingState::None);

    // A warp under way blocks fire; an engine that is off blocks it first.
    engine()->m_powerState.setValue(TPowerState::On);
    EXPECT_EQ(comp->getFireBlockReason(), 2u);
    engine()->m_powerState.setValue(TPowerState::Off);
    EXPECT_EQ(comp->getFireBlockReason(), 1u);
    warp->m_warpMode.setValue(TWarpMode::None);
    warp->m_inWarp = false;
    engine()->m_powerState.setValue(TPowerState::On);
    EXPECT_EQ(comp->getFireBlockReason(), 0u);
}

TEST_F(HardpointTest, ModuleSocketsArePlacedThroughTheirNode)
{
    CHardpointComponent* comp = ship("<Group ID='0'><Weapon>Gun</Weapon></Group>" + hardpoint(0, "s_a", 0));
    CTransformNode* actorNode = component<CNodeComponent>(m_shooter)->m_node.get();
    actorNode->setPosition(SVec3DD(5.0, 0.0, 0.0));
    auto module = CRefPtr<CTransformNode>::adopt(
        new CTransformNode(CNameTag("Module"), m_world.m_application->m_scene.get(), 4));
    actorNode->addChild(module.get());
    const float half = 0.25f * 3.14159265f;
    const SQuaternionF quarterTurn(0.0f, std::sin(half), 0.0f, std::cos(half));
    module->setPosition(SVec3DD(0.0, 0.0, 10.0));
    module->setOrientation(quarterTurn);
    CArray<CRefPtr<CMeshSocket>> sockets;
    sockets.add(CRefPtr<CMeshSocket>::adopt(new CMeshSocket()));
    sockets[0]->m_nameID = CNameTag("s_module").getID();
    sockets[0]->m_position = SVec3DF(1.0f, 0.0f, 0.0f);

    // Appended; the socket at (1, 0, 0) of a module turned a quarter about Y and standing at (0, 0, 10).
    EXPECT_EQ(comp->createHardpoint(-1, 3, CNameTag("s_module"), sockets, module.get()), 1);
    const SHardpointData& mounted = comp->m_hardpoints[1];
    expectNearVector(mounted.m_position, 0.0, 0.0, 9.0, 1e-5);
    EXPECT_NEAR(std::fabs(mounted.m_orientation.y), std::sin(half), 1e-5f);
    EXPECT_NEAR(std::fabs(mounted.m_orientation.w), std::cos(half), 1e-5f);
    expectNearVector(SVec3DD(mounted.m_localTransform.getRowXYZ(3)), 0.0, 0.0, 9.0, 1e-5);
    expectNearVector(SVec3DD((mounted.m_localTransform * mounted.m_inverseLocalTransform).getRowXYZ(3)), 0.0, 0.0,
                     0.0, 1e-5);
    EXPECT_EQ(mounted.m_module, -1);
    EXPECT_EQ(mounted.m_class, 3);
    EXPECT_EQ(comp->createHardpoint(-1, 3, CNameTag("s_other"), sockets, module.get()), -1);

    // A taken id is reported; the new record takes the old one's property names.
    EXPECT_EQ(comp->createHardpoint(0, 1, CNameTag("s_module"), sockets, module.get()), 0);
    const std::string log = m_log.read();
    EXPECT_NE(log.find("Assert failed: !other->m_created"), std::string::npos);
    EXPECT_EQ(log.find("m_propValues.exists"), std::string::npos);
    EXPECT_EQ(property("m_hardpointWeapon_0"), comp->m_hardpoints[0].m_weapon.get());
    actorNode->removeChild(module.get());
}
