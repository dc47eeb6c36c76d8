/*
 * Builds actor classes from XML strings, creates actors from them and checks what the modules
 * component makes of its modules: parsed data, mounted weapons, physics bodies, spawn slots,
 * carrier state and the snap onto a planet. The helpers structure and module compose the XML,
 * loadClasses reads it, and actor creates an entity whose class ID is the position in the loaded
 * list. The fixture sets up the mesh cache, weapon manager and spawn manager on the game object
 * first, and the destructor removes actors before releasing them. A second fixture repeats the
 * setup without authority.
 */
#include "ActorClassTest.h"
#include "Common/Actors/CBodyComponent.h"
#include "Common/Actors/CEngineComponent.h"
#include "Common/Actors/CHardpointComponent.h"
#include "Common/Actors/CModulesComponent.h"
#include "Common/Actors/CNodeComponent.h"
#include "Common/CGameMeshCache.h"
#include "Common/Game/CGameSpawnManager.h"
#include "Common/Game/CGameWeaponManager.h"
#include "IKernel/Debugging/CException.h"
#include "IPhysics/Bodies/CPhysicsBody.h"
#include "IPhysics/Mesh/CCollisionMesh.h"
#include "ISceneGraph/Nodes/CTransformNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    const char* const s_structure = "<CActorComponent><Indicator>Structure</Indicator></CActorComponent>";

    // An actor class: the structure's components, a scene description of one transform node holding the
    // module nodes, and the rest.
    std::string structure(const std::string& modules, const std::string& components = std::string())
    {
        return "<Station>" + std::string(s_structure) + "<CNodeComponent><TransformNode>" + modules +
               "</TransformNode></CNodeComponent>" + components + "</Station>";
    }

    // A module node: its position and the module element's children, then further components of the node.
    std::string module(const std::string& children, const std::string& position = "X='0' Y='0' Z='0'",
                       const std::string& components = std::string())
    {
        // The further components stand beside the Module element inside the same transform node,
        // which is how a body ends up belonging to a module.
        return "<TransformNode><Position " + position + "/><Module>" + children + "</Module>" + components +
               "</TransformNode>";
    }

    // The same draw as the game makes, written out from the formula.
    float draw(std::uint32_t k)
    {
        // Unsigned arithmetic wraps at 32 bits, and the hash depends on it. For 0 it yields (0 ^
        // 1) * 1 = 1.
        const auto h = [](std::uint32_t x)
        { return (((1u - 0x4763776Bu * x) >> 16) ^ (1u - 0x015F6463u * x)) * (((0x68FE3A29u * x + 2u) >> 24) + 1u); };
        // Hashes twice, keeps the low 29 bits and divides by 2^29, which scales the result to
        // between 0 and 1. For k = 0 the inner hash is 1, the outer one 1873697746, its low 29
        // bits 263085010, and the draw about 0.490.
        return static_cast<float>(h(h(k)) & 0x1FFFFFFFu) / 536870912.0f;
    }

    // Holds the mesh file and the created actors that the tests share. The managers live on the
    // world's game object, so each test starts with a fresh set.
    class ModulesComponentTest : public CActorClassTest
    {
    protected:
        explicit ModulesComponentTest(bool authority = true) : CActorClassTest(authority)
        {
            installCollisionMeshes();
            m_world.makePhysics();
            CKorvessa* game = m_world.m_game.get();
            game->m_meshCache = CRefPtr<CGameMeshCache>::adopt(new CGameMeshCache(game));
            game->m_weaponManager = CRefPtr<CGameWeaponManager>::adopt(new CGameWeaponManager(game));
            game->m_spawnManager = CRefPtr<CGameSpawnManager>::adopt(new CGameSpawnManager(game));
            // Gun has no Ammo element, while Torp has a maximum of 6. Their order matters too: the
            // packed weapon values checked later end in 0 for Gun and 1 for Torp.
            const std::string list = write("Weapons.xml", "<Weapons><Weapon><ID>Gun</ID></Weapon><Weapon><ID>Torp</ID>"
                                                          "<Ammo><Type>Torpedo</Type><Max>6</Max></Ammo></Weapon></Weapons>");
            EXPECT_TRUE(game->m_weaponManager->loadWeapons(CString(list.c_str())));
            // Only s_gun and s_light exist in the mesh. A test that names another socket describes
            // one the mesh lacks.
            m_sockets = writeMesh("tower.orsm", {{"s_gun", 1}, {"s_light", 0, 1}});
        }

        ~ModulesComponentTest() override
        {
            // The test's own references go first, then the manager's, so that actors are gone
            // before the managers they were built with. Those are then released in the reverse
            // order of their creation.
            m_actors.clear();
            manager().removeAllActors();
            m_world.m_game->m_spawnManager = nullptr;
            m_world.m_game->m_weaponManager = nullptr;
            m_world.m_game->m_meshCache = nullptr;
        }

        // The reference kept in m_actors is what keeps the returned raw pointer valid until the
        // fixture is torn down.
        CMyEntity* actor(std::uint32_t id, std::uint32_t classID)
        {
            m_actors.push_back(manager().createActor(id, classID));
            EXPECT_TRUE(manager().m_lastCreateResult);
            return m_actors.back().get();
        }

        CModulesComponent* modules(CMyEntity* entity) const { return component<CModulesComponent>(entity); }
        // Looks the property up by the ID of its name. The cast is unchecked, so the name must
        // belong to a float property; -1 stands for a missing one, a value no test expects.
        float propertyValue(CMyEntity* entity, const char* name) const
        {
            auto* property = static_cast<CPropertyValue<float>*>(
                component<CActorComponent>(entity)->getProperty(CNameTag(name).getID()));
            return property != nullptr ? property->getValue() : -1.0f;
        }

        // The sockets element of a tower module: the mesh's hardpoint socket under the given class.
        std::string sockets(const std::string& socketClass = "MK3") const
        {
            return "<Sockets><FileName>" + m_sockets + "</FileName><Socket Name='s_gun' Type='hardpoint' Class='" +
                   socketClass + "'/></Sockets>";
        }

        // Name of the written mesh file, as it goes into a FileName element.
        std::string m_sockets;
        std::vector<CRefPtr<CMyEntity>> m_actors;
    };

    // The same setup without authority, for behaviour that differs on a client.
    class ModulesComponentClientTest : public ModulesComponentTest
    {
    protected:
        ModulesComponentClientTest() : ModulesComponentTest(false) {}
    };
} // namespace

TEST_F(ModulesComponentTest, ModulesReadClassPointsSlotsAndSockets)
{
    // The first module fills nearly every element, the second sets hit points and score on an
    // indestructible class, and the third has a class name that is not recognised.
    loadClasses({structure(
        module("<Class>DefenseTowerA</Class><MapToPlanet>true</MapToPlanet>"
               "<Spawn><Position X='1' Y='2' Z='3'/><Offset X='10' Y='0' Z='-1'/><Size X='10' Y='4' Z='20'/>"
               "<Rotation X='0' Y='0' Z='0' W='2'/><Type>fighter</Type></Spawn>"
               "<Spawn><AlignDir X='1' Y='0' Z='0'/><Type>Battleship</Type></Spawn>"
               "<Sockets><FileName>" +
               m_sockets +
               "</FileName><Socket Name='s_gun' Type='Hardpoint' Class='MK3'/>"
               "<Socket Name='s_light' Type='frontlight' Class='MK3'/><Socket Name='' Type='Hardpoint'/>"
               "<Socket Name='s_other' Type='Hardpoint' Class='MK9'/></Sockets>") +
            module("<Class>indestructible</Class><HitPoints>900</HitPoints><Score>25</Score>") +
            module("<Class>Nonsense</Class>"),
        "<CModulesComponent><MappedAltitude>3.5</MappedAltitude><MapToPlanet>true</MapToPlanet></CModulesComponent>")});
    CMyEntity* station = actor(0, 0);
    CModulesComponent* comp = modules(station);
    ASSERT_NE(comp, nullptr);
    EXPECT_EQ(comp->m_mappedAltitude, 3.5);
    EXPECT_TRUE(comp->m_mapToPlanet);
    EXPECT_TRUE(comp->m_hasSpawnPoints);
    ASSERT_EQ(comp->m_modules.getSize(), 3u);

    const SModuleData& tower = comp->m_modules[0];
    EXPECT_EQ(tower.m_class, TModuleClass::DefenseTowerA);
    EXPECT_TRUE(tower.m_mapToPlanet);
    // The module has neither a Score nor a HitPoints element, so the 10 here and the 500 below are
    // the values it gets without them.
    EXPECT_EQ(tower.m_score, 10.0f);
    EXPECT_EQ(tower.m_area, 0.0f);
    EXPECT_EQ(propertyValue(station, "m_moduleHitPoints_0"), 500.0f);
    EXPECT_EQ(propertyValue(station, "m_moduleMaxHitPoints_0"), 500.0f);
    EXPECT_EQ(tower.m_node.get(), component<CNodeComponent>(station)->m_node->getChild(0));

    ASSERT_EQ(tower.m_spawns.getSize(), 2u);
    const SSpawnData& slot = tower.m_spawns[0];
    // All bits set marks a slot that is not registered with the spawn manager; registerSpawnPoints
    // replaces it.
    EXPECT_EQ(slot.m_spawnID, 0xFFFFFFFFu);
    // Position and Offset are added into one point: (1 + 10, 2 + 0, 3 - 1) = (11, 2, 2).
    EXPECT_EQ(slot.m_position.x, 11.0);
    EXPECT_EQ(slot.m_position.y, 2.0);
    EXPECT_EQ(slot.m_position.z, 2.0);
    EXPECT_EQ(slot.m_size.z, 20.0f);
    // This slot has no AlignDir and falls back to straight up, (0, 1, 0); the second slot shows a
    // given direction being kept.
    EXPECT_EQ(slot.m_alignDir.x, 0.0f);
    EXPECT_EQ(slot.m_alignDir.y, 1.0f);
    EXPECT_EQ(slot.m_spawnType, TSpawnPointType::Fighter);
    // The rotation went through its matrix: a quaternion of length 2 comes back as the unit one.
    EXPECT_NEAR(slot.m_rotation[3], 1.0f, 1e-6f);
    EXPECT_EQ(tower.m_spawns[1].m_alignDir.x, 1.0f);
    // Battleship is not an accepted type, yet the slot is stored. The failed check shows only in
    // the log.
    EXPECT_EQ(tower.m_spawns[1].m_spawnType, TSpawnPointType::Unknown);
    EXPECT_NE(m_log.read().find("spawnData.m_spawnType != TSpawnPointType::Unknown"), std::string::npos);

    // The first list comes from the mesh file and the second from the Socket elements, so their
    // sizes differ.
    ASSERT_EQ(tower.m_meshSockets.getSize(), 2u);
    ASSERT_EQ(tower.m_sockets.getSize(), 3u) << "the socket without name is not stored";
    EXPECT_EQ(tower.m_sockets[0].m_nameID, CNameTag("s_gun").getID());
    EXPECT_EQ(tower.m_sockets[0].m_type, TModuleSocketType::Hardpoint);
    // MK3 becomes the index 2. The light below names the same class but gets -1, and the unknown
    // MK9 falls back to 0.
    EXPECT_EQ(tower.m_sockets[0].m_socketClass, 2);
    EXPECT_EQ(tower.m_sockets[1].m_type, TModuleSocketType::FrontLight);
    EXPECT_EQ(tower.m_sockets[1].m_socketClass, -1);
    EXPECT_EQ(tower.m_sockets[2].m_socketClass, 0) << "a class not in the list";
    EXPECT_EQ(tower.m_sockets[0].m_hardpointID, -1) << "no hardpoint component";

    const SModuleData& core = comp->m_modules[1];
    EXPECT_EQ(core.m_class, TModuleClass::Indestructible);
    EXPECT_EQ(core.m_score, 25.0f);
    // The 900 in the XML has no effect: an indestructible module ends up with 10 for both values.
    EXPECT_EQ(propertyValue(station, "m_moduleHitPoints_1"), 10.0f);
    EXPECT_EQ(propertyValue(station, "m_moduleMaxHitPoints_1"), 10.0f);
    // An unknown class does not drop the module, so later modules keep the index that matches
    // their position.
    EXPECT_EQ(comp->m_modules[2].m_class, TModuleClass::Unknown);
    EXPECT_EQ(comp->m_modules[2].m_moduleIndex, 2u);
}

TEST_F(ModulesComponentTest, SettingsKeepTheirValuesWhenMissingOrEmpty)
{
    // The first class has the component element but no module, the second a module but no
    // component element. Either one is enough to create the component.
    loadClasses({structure("", "<CModulesComponent><MappedAltitude/></CModulesComponent>"), structure(module(""))});
    CModulesComponent* settingsOnly = modules(actor(0, 0));
    ASSERT_NE(settingsOnly, nullptr) << "the class element alone makes the component";
    EXPECT_EQ(settingsOnly->m_mappedAltitude, 0.25);
    EXPECT_FALSE(settingsOnly->m_mapToPlanet);
    EXPECT_EQ(settingsOnly->m_modules.getSize(), 0u);
    CModulesComponent* hookOnly = modules(actor(1, 1));
    ASSERT_NE(hookOnly, nullptr) << "the first module makes the component";
    EXPECT_EQ(hookOnly->m_modules.getSize(), 1u);
    EXPECT_FALSE(hookOnly->m_hasSpawnPoints);
}

TEST_F(ModulesComponentTest, WeaponsGoOnTheDrawnHardpointsOfTheClass)
{
    // 24 equal towers with one gun socket each, except that module 3 is a reactor, which the
    // weapon targets must pass over.
    std::string towers;
    for (int i = 0; i < 24; ++i)
    {
        towers += module((i == 3 ? "<Class>Reactor</Class>" : "<Class>DefenseTowerA</Class>") + sockets());
    }
    const std::string hardpoints = "<CHardpointComponent><Group ID='0'/><Group ID='2'/></CHardpointComponent>";
    // Class 0 mounts on every tower, class 1 on half the range and in group 2, class 2 uses the
    // prefixed element name, and class 3 names a weapon that is not in the list.
    loadClasses({structure(towers, hardpoints + "<CModulesComponent><Weapons>"
                                                "<Target Class='DefenseTowerA' Socket='s_gun' Weapon='Gun'/>"
                                                "</Weapons></CModulesComponent>"),
                 structure(towers, hardpoints + "<CModulesComponent><Weapons>"
                                                "<Target Class='defensetowera' Socket='s_gun' Weapon='Torp' Group='2' "
                                                "ProbaRangeMin='0' ProbaRangeMax='0.5'/>"
                                                "</Weapons></CModulesComponent>"),
                 structure(towers, hardpoints + "<CClientModulesComponent><Weapons>"
                                                "<Target Class='DefenseTowerA' Socket='s_gun' Weapon='Gun'/>"
                                                "</Weapons></CClientModulesComponent>"),
                 structure(module("<Class>DefenseTowerA</Class>" + sockets()),
                           hardpoints + "<CModulesComponent><Weapons><Target Class='DefenseTowerA' Socket='s_gun' "
                                        "Weapon='Laser'/></Weapons></CModulesComponent>")});

    // Every tower hardpoint, noting its module; the reactor's hardpoint stays empty.
    CMyEntity* all = actor(0, 0);
    CHardpointComponent* hardpoints0 = component<CHardpointComponent>(all);
    ASSERT_EQ(hardpoints0->m_hardpoints.getSize(), 24u);
    for (std::uint32_t i = 0; i < 24; ++i)
    {
        const SModuleSocketData& socket = modules(all)->m_modules[i].m_sockets[0];
        // Each module has one hardpoint socket, so hardpoint and module indices run in step. The
        // loops below rely on this when they use one index for both.
        ASSERT_EQ(socket.m_hardpointID, static_cast<std::int32_t>(i));
        const SHardpointData& hardpoint = hardpoints0->m_hardpoints[i];
        EXPECT_EQ(hardpoint.m_module, static_cast<std::int32_t>(i));
        EXPECT_EQ(hardpoint.m_class, 2);
        // 0x0FFF is the value of a hardpoint without a weapon, and 0 is Gun in group 0.
        EXPECT_EQ(hardpoint.m_weapon->getValue(), i == 3 ? 0x0FFFu : 0u) << i;
    }

    // Half the range: the hardpoints whose draw for 1000 x module + socket lies below 0.5, twice alike, in
    // the group asked for.
    int mounted = 0;
    // Both actors use class 1 under different IDs. Equal results show that the draw depends on
    // module and socket, not on the actor.
    for (std::uint32_t classID : {1u, 1u})
    {
        CMyEntity* half = actor(static_cast<std::uint32_t>(m_actors.size()), classID);
        CHardpointComponent* hardpoints = component<CHardpointComponent>(half);
        mounted = 0;
        for (std::uint32_t i = 0; i < 24; ++i)
        {
            // The socket index is 0, so the key is 1000 times the module index. Module 0 draws
            // about 0.490 and gets its weapon, 0x201: group 2 in the third hex digit, Torp in the
            // last.
            const bool expected = i != 3 && draw(1000u * i) < 0.5f;
            EXPECT_EQ(hardpoints->m_hardpoints[i].m_weapon->getValue(), expected ? 0x201u : 0x0FFFu) << i;
            if (expected)
            {
                ++mounted;
                EXPECT_EQ(hardpoints->getHardpointMaxAmmo(i), 6u) << "the weapon's own maximum";
            }
        }
    }
    // Of 23 towers, 7 to 16 must be armed, which rules out a draw that takes nearly all or nearly
    // none. The count is that of the second actor, as it restarts for each.
    EXPECT_GT(mounted, 6);
    EXPECT_LT(mounted, 17);

    // Only the unprefixed element mounts.
    CHardpointComponent* prefixed = component<CHardpointComponent>(actor(5, 2));
    EXPECT_EQ(prefixed->m_hardpoints[0].m_weapon->getValue(), 0x0FFFu);

    // Calls the manager directly because creation has to fail: an unknown weapon aborts the whole
    // actor instead of leaving the hardpoint empty.
    EXPECT_THROW(manager().createActor(6, 3), CInvalidArgumentException);
    EXPECT_NE(m_log.read().find("Failed to mount weapon 'Laser' on actor class 3\n"), std::string::npos);
}

TEST_F(ModulesComponentTest, BodiesNameTheirModuleAndGiveTheMeshArea)
{
    // A 2 x 2 square of two triangles.
    CRefPtr<CCollisionMesh> square = m_physicsManager->getCollisionMesh(CNameTag("Square"));
    for (const SVec3DF& corner : {SVec3DF(0, 0, 0), SVec3DF(2, 0, 0), SVec3DF(2, 0, 2), SVec3DF(0, 0, 2)})
    {
        square->setVertex(CCollisionMesh::AppendIndex, corner);
    }
    // Indices refer to the corners in the order appended above: triangles 0-1-2 and 0-2-3 share
    // the diagonal and cover an area of 4.
    for (std::uint32_t index : {0u, 1u, 2u, 0u, 2u, 3u})
    {
        square->setIndex(CCollisionMesh::AppendIndex, index);
    }
    // Runs once all vertices and indices are in, so that the bounds cover the finished mesh.
    square->computeBounds();
    const std::string mesh = "<CollisionMesh>Square</CollisionMesh><CollisionScale>3</CollisionScale>";
    // Module 0 has no body, 1 a mesh with streaming left at its default, 2 the same mesh with
    // streaming off, and 3 a box.
    loadClasses({structure(module("<Class>Reactor</Class>") +
                               module("<Class>Sensors</Class>", "X='0' Y='0' Z='0'",
                                      "<PhysicsBody Type='mesh'>" + mesh + "</PhysicsBody>") +
                               module("<Class>Shields</Class>", "X='0' Y='0' Z='0'",
                                      "<PhysicsBody Type='mesh'>" + mesh + "<Streaming>false</Streaming></PhysicsBody>") +
                               module("<Class>Shields</Class>", "X='0' Y='0' Z='0'",
                                      "<PhysicsBody Type='box'><SidesSize X='1' Y='1' Z='1'/></PhysicsBody>"),
                           "<CBodyComponent><PhysicsBody Type='static'/></CBodyComponent><CHardpointComponent/>")});
    CMyEntity* station = actor(7, 0);
    CModulesComponent* comp = modules(station);
    ASSERT_EQ(comp->m_modules.getSize(), 4u);
    EXPECT_EQ(comp->m_modules[0].m_body.get(), nullptr);
    for (std::uint32_t i = 1; i < 4; ++i)
    {
        ASSERT_NE(comp->m_modules[i].m_body.get(), nullptr) << i;
        // The module index sits above bit 16 and the actor ID plus one below it. For actor 7 and
        // module 2 that is 0x20008, from which getActorIndex recovers 7.
        EXPECT_EQ(comp->m_modules[i].m_body->getUserData(), (std::uint64_t{i} << 16) | 8u) << i;
    }
    EXPECT_EQ(CKorvessa::getActorIndex(comp->m_modules[2].m_body.get()), 7);
    EXPECT_EQ(comp->getModuleArea(0), 0.0f);
    // The scale applies to both directions of the surface: 4 * 3 * 3 = 36.
    EXPECT_FLOAT_EQ(comp->getModuleArea(1), 36.0f) << "streaming mesh";
    EXPECT_FLOAT_EQ(comp->getModuleArea(2), 36.0f);
    EXPECT_EQ(comp->getModuleArea(3), 0.0f) << "box";
    // Indices run from 0 to 3, so 4 is the first one out of range.
    EXPECT_THROW(comp->getModuleArea(4), CInvalidArgumentException);
}

TEST_F(ModulesComponentTest, SpawnSlotsRegisterWithTheManagerAndGoAgain)
{
    const std::string slot = "<Spawn><Position X='0' Y='1' Z='0'/><Offset X='0' Y='0' Z='5'/><Size X='10' Y='4' "
                             "Z='20'/><Type>Corvette</Type></Spawn>";
    // Two slots on the first module and one on the second show that IDs run on across modules.
    loadClasses({structure(module("<Class>HangarSpawn</Class>" + slot + slot) +
                           module("<Class>DockingSpawn</Class>" + slot, "X='100' Y='0' Z='0'"))});
    CMyEntity* station = actor(0, 0);
    CModulesComponent* comp = modules(station);
    CGameSpawnManager& spawns = *m_world.m_game->m_spawnManager;
    comp->registerSpawnPoints();
    // IDs are handed out module by module and slot by slot, starting at 0 in an empty manager.
    EXPECT_EQ(comp->m_modules[0].m_spawns[0].m_spawnID, 0u);
    EXPECT_EQ(comp->m_modules[0].m_spawns[1].m_spawnID, 1u);
    EXPECT_EQ(comp->m_modules[1].m_spawns[0].m_spawnID, 2u);
    CGameSpawnPoint* docking = spawns.getSpawnPoint(2);
    EXPECT_EQ(docking->m_moduleIndex, 1u);
    EXPECT_EQ(docking->m_spawnData.m_spawnType, TSpawnPointType::Corvette);
    const SVec3DD position = docking->getWorldPosition();
    // The module's (100, 0, 0) plus the slot's (0, 1, 0) and its offset (0, 0, 5).
    EXPECT_NEAR(position.x, 100.0, 1e-9);
    EXPECT_NEAR(position.y, 1.0, 1e-9);
    EXPECT_NEAR(position.z, 5.0, 1e-9);
    std::uint32_t blocker = 7;
    EXPECT_TRUE(docking->isFree(blocker));

    // Keeps the point alive after the manager lets go of it, so that its cleared ID can still be
    // read.
    CRefPtr<CGameSpawnPoint> held = docking;
    comp->unregisterSpawnPoints();
    for (std::uint32_t m = 0; m < 2; ++m)
    {
        for (std::uint64_t s = 0; s < comp->m_modules[m].m_spawns.getSize(); ++s)
        {
            EXPECT_EQ(comp->m_modules[m].m_spawns[s].m_spawnID, 0xFFFFFFFFu);
        }
    }
    EXPECT_EQ(held->getSpawnID(), 0xFFFFFFFFu);
    EXPECT_EQ(spawns.m_spawnPoints.getSize(), 2u) << "the last slot went with its point";
    // A second call must find nothing to remove. If the slots had kept their old IDs, it would go
    // after points no longer theirs and could trip the check searched for below.
    comp->unregisterSpawnPoints();
    EXPECT_EQ(m_log.read().find("spawnPoint->getSpawnID() == spawnID"), std::string::npos);
}

TEST_F(ModulesComponentTest, CarrierIsReadyAtRestWithItsEngineOnOrWithoutEngine)
{
    // The first class has a body and an engine, the second neither, and the third a hangar in
    // place of a carrier bay.
    loadClasses({structure(module("<Class>CarrierSpawn</Class>"),
                           "<CBodyComponent><PhysicsBody Type='box'><SidesSize X='2' Y='2' Z='2'/></PhysicsBody>"
                           "</CBodyComponent><CEngineComponent/>"),
                 structure(module("<Class>CarrierSpawn</Class>")), structure(module("<Class>HangarSpawn</Class>"))});
    CMyEntity* carrier = actor(0, 0);
    CActorComponent* actorComp = component<CActorComponent>(carrier);
    // The states seen here are 0 for no carrier bay, 1 for a bay that is not ready and 2 for a
    // ready one.
    EXPECT_EQ(modules(carrier)->getCarrierSpawnState(), 1u) << "engine off";
    component<CEngineComponent>(carrier)->m_powerState.setValue(TPowerState::On);
    EXPECT_EQ(modules(carrier)->getCarrierSpawnState(), 2u);
    EXPECT_EQ(modules(actor(1, 1))->getCarrierSpawnState(), 2u) << "no engine";
    EXPECT_EQ(modules(actor(2, 2))->getCarrierSpawnState(), 0u) << "no carrier bay";

    struct SMotion
    {
        SVec3DD linear;
        SVec3DD angular;
        std::uint32_t state;
    };
    // The values sit close to the limits: linear speed 0.1 passes and 0.101 does not, angular
    // speed 0.049 passes and 0.05 does not. The last two rows each exceed one limit, so both are
    // checked separately.
    for (const SMotion& motion : {SMotion{SVec3DD(0.1, 0.0, 0.0), SVec3DD(0.0, 0.049, 0.0), 2u},
                                  SMotion{SVec3DD(0.0, 0.0, 0.101), SVec3DD(), 1u},
                                  SMotion{SVec3DD(), SVec3DD(0.05, 0.0, 0.0), 1u}})
    {
        // Both velocities are set in every round, so nothing carries over from the previous row.
        actorComp->setLinearVelocity(motion.linear, 1);
        actorComp->setAngularVelocity(motion.angular, 1);
        EXPECT_EQ(modules(carrier)->getCarrierSpawnState(), motion.state) << motion.linear.length();
    }
}

namespace
{
    // Actor 0 a planet without terrain whose centre is its node, 1000 below the origin; actor 1 an
    // installation at (0, 20, 0) tilted about z, whose module stands under a node turned a quarter about y.
    CMyEntity* installation(std::vector<CRefPtr<CMyEntity>>& actors, CTestActorManager& manager)
    {
        // IDs and class IDs are fixed, so the caller must load the planet class first and the
        // installation second.
        actors.push_back(manager.createActor(0, 0));
        actors.push_back(manager.createActor(1, 1));
        (*actors[0]->getComponent<CActorComponent>())->setPosition(SVec3DD(0.0, -1000.0, 0.0), 1);
        CActorComponent* actorComp = *actors[1]->getComponent<CActorComponent>();
        actorComp->setPosition(SVec3DD(0.0, 20.0, 0.0), 1);
        // A quaternion holds half the angle, so 0.15 here is a tilt of 0.3 radians.
        actorComp->setOrientation(SQuaternionF(0.0f, 0.0f, std::sin(0.15f), std::cos(0.15f)), 1);
        return actors[1].get();
    }

    const char* const s_planetClass = "<Planet><CActorComponent><Indicator>Planet</Indicator></CActorComponent>"
                                      "<CNodeComponent><TransformNode/></CNodeComponent>"
                                      "<CPlanetComponent><Type>Icy</Type></CPlanetComponent></Planet>";
    // 0.70710678 is the sine and cosine of 45 degrees, half of the quarter turn. The module sits
    // one node deeper, so its world heading comes from the parent and must survive the snap.
    const char* const s_turnedModule = "<TransformNode><Position X='5' Y='0' Z='0'/>"
                                       "<Rotation X='0' Y='0.70710678' Z='0' W='0.70710678'/>"
                                       "<TransformNode><Module><Class>Sensors</Class><MapToPlanet>1</MapToPlanet>"
                                       "</Module></TransformNode></TransformNode>";

    // Rows 0 to 2 of the matrix are the node's axes and row 3 is its position.
    void expectRow(const SMatrix44D& matrix, int row, double x, double y, double z)
    {
        EXPECT_NEAR(matrix(row, 0), x, 1e-5) << row;
        EXPECT_NEAR(matrix(row, 1), y, 1e-5) << row;
        EXPECT_NEAR(matrix(row, 2), z, 1e-5) << row;
    }
} // namespace

TEST_F(ModulesComponentTest, InstallationSnapsOntoItsPlanetOnce)
{
    loadClasses({s_planetClass, structure(s_turnedModule, "<CModulesComponent><MapToPlanet>true</MapToPlanet>"
                                                          "<MappedAltitude>2</MappedAltitude></CModulesComponent>")});
    CMyEntity* station = installation(m_actors, manager());
    CActorComponent* actorComp = component<CActorComponent>(station);
    CModulesComponent* comp = modules(station);
    CTransformNode* moduleNode = comp->m_modules[0].m_node.get();

    // No closest planet yet: tried again on every frame.
    for (int frame = 0; frame < 2; ++frame)
    {
        // Without a closest planet the flag must stay false, since setting it would end the
        // attempts before a planet is known.
        CModulesComponent::updateModules(0.1f, station);
        EXPECT_FALSE(comp->m_mappedToPlanet);
    }
    EXPECT_NEAR(actorComp->getPosition().y, 20.0, 1e-9);

    // 0 is the ID that installation gave to the planet.
    actorComp->m_closestPlanetID = 0;
    CModulesComponent::updateModules(0.1f, station);
    EXPECT_TRUE(comp->m_mappedToPlanet);
    // The station stood at 20 and the altitude adds 2.
    EXPECT_NEAR(actorComp->getPosition().y, 22.0, 1e-6) << "the mapped altitude above the surface";
    // The tilt is gone, the heading kept: rows (x', up, z').
    const SMatrix44F orientation = actorComp->getOrientation();
    EXPECT_NEAR(orientation(0, 0), 1.0f, 1e-5f);
    EXPECT_NEAR(orientation(1, 1), 1.0f, 1e-5f);
    EXPECT_NEAR(orientation(2, 2), 1.0f, 1e-5f);
    // The module keeps its heading in the world (its x axis was the turned node's, (0, 0, -1)) and stands
    // upright over the planet's centre; the surface without terrain is where it was.
    moduleNode->updateTransform();
    const SMatrix44D& world = moduleNode->getWorldMatrix();
    expectRow(world, 0, 0.0, 0.0, -1.0);
    // Straight up is the direction from the planet's centre (0, -1000, 0) to the module at (5, 22,
    // 0).
    const SVec3DD up = SVec3DD(5.0, 1022.0, 0.0).normalized();
    expectRow(world, 1, up.x, up.y, up.z);
    // With the tilt gone, the parent's offset of 5 lies along world x, and the height is the
    // station's 22.
    expectRow(world, 3, 5.0, 22.0, 0.0);

    // Never again.
    actorComp->setPosition(SVec3DD(0.0, 50.0, 0.0), 1);
    // The flag from the first snap stops this call. A second snap would lift the station from 50
    // to 52.
    CModulesComponent::updateModules(0.1f, station);
    EXPECT_NEAR(actorComp->getPosition().y, 50.0, 1e-9);
}

TEST_F(ModulesComponentClientTest, ClientSnapsOnlyTheModules)
{
    // No MappedAltitude here, and the client must leave the actor's own position and orientation
    // alone. Only the modules are mapped, after which the flag is set just as with authority.
    loadClasses({s_planetClass, structure(s_turnedModule, "<CModulesComponent><MapToPlanet>true</MapToPlanet>"
                                                          "</CModulesComponent>")});
    CMyEntity* station = installation(m_actors, manager());
    CActorComponent* actorComp = component<CActorComponent>(station);
    actorComp->m_closestPlanetID = 0;
    CModulesComponent::updateModules(0.1f, station);
    EXPECT_TRUE(modules(station)->m_mappedToPlanet);
    EXPECT_NEAR(actorComp->getPosition().y, 20.0, 1e-9);
    // For a tilt of 0.3 radians about z this element is sin(0.3), about 0.296; a levelled actor
    // would have 0.
    EXPECT_NEAR(actorComp->getOrientation()(0, 1), std::sin(0.3f), 1e-5f) << "the tilt stays";
}
