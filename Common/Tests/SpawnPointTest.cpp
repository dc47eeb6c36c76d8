/*
 * Checks how spawn points place their volume, report the actor blocking it, hand out ids and find
 * the nearest structure. The fixture builds a test world with physics and a spawn manager, loads
 * its classes from inline XML, then creates the carrier, whose single module points at a scene
 * node. Each test makes points through the spawn manager, adds actors or moves the node, and
 * compares the results with positions worked out by hand. Where no actor or point applies, the
 * expected id is 0xFFFFFFFF.
 */
#include "ActorClassTest.h"
#include "Common/Actors/CBodyComponent.h"
#include "Common/Actors/CModulesComponent.h"
#include "Common/Game/CGameSpawnManager.h"
#include "IKernel/Debugging/CException.h"
#include "IPhysics/Bodies/CPhysicsBody.h"
#include "ISceneGraph/Nodes/CTransformNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    const char* const s_box = "<CBodyComponent><PhysicsBody Type='box'><SidesSize X='2' Y='2' Z='2'/></PhysicsBody>"
                              "</CBodyComponent>";

    // Builds the slot description that the points are made from. The quaternion goes into the
    // array in x, y, z, w order, so a default call gives an unrotated slot at the module node's
    // origin.
    SSpawnData slot(const SVec3DF& size, const SVec3DD& position = SVec3DD(), const SQuaternionF& rotation = SQuaternionF())
    {
        SSpawnData data;
        data.m_position = position;
        data.m_rotation[0] = rotation.x;
        data.m_rotation[1] = rotation.y;
        data.m_rotation[2] = rotation.z;
        data.m_rotation[3] = rotation.w;
        data.m_size = size;
        data.m_spawnType = TSpawnPointType::Fighter;
        return data;
    }

    void expectNear(const SVec3DD& v, double x, double y, double z, double tolerance = 1e-5)
    {
        EXPECT_NEAR(v.x, x, tolerance);
        EXPECT_NEAR(v.y, y, tolerance);
        EXPECT_NEAR(v.z, z, tolerance);
    }

    // Actor 0 carries one module on its own node; classes: 0 the carrier (with a body), 1 an actor with a
    // box body, 2 one without body, 3 a structure with modules.
    class SpawnPointTest : public CActorClassTest
    {
    protected:
        SpawnPointTest() : CActorClassTest(true)
        {
            m_world.makePhysics();
            game()->m_spawnManager = CRefPtr<CGameSpawnManager>::adopt(new CGameSpawnManager(game()));
            loadClasses({"<Carrier><CActorComponent><Indicator>Structure</Indicator></CActorComponent>" +
                             std::string(s_box) + "</Carrier>",
                         "<Ship><CActorComponent><Indicator>SmallShip</Indicator></CActorComponent>" + std::string(s_box) +
                             "</Ship>",
                         "<Ghost><CActorComponent><Indicator>SmallShip</Indicator></CActorComponent></Ghost>"});
            // The carrier must get id 0 and its module index 0, because point() always passes
            // those two numbers when it creates a spawn point.
            m_carrier = actor(0, 0, SVec3DD());
            m_modules = addModules(m_carrier);
            m_node = CRefPtr<CTransformNode>::adopt(new CTransformNode(CNameTag("Module"), m_world.m_application->m_scene.get(), 4));
            m_modules->m_modules.add(SModuleData());
            m_modules->m_modules[0].m_node = m_node;
        }

        // Drops the fixture's own references first, then the manager's actors, and the spawn
        // manager last. Some tests have already removed the actors or cleared the spawn manager,
        // so each of these steps has to tolerate being run twice.
        ~SpawnPointTest() override
        {
            m_actors.clear();
            manager().removeAllActors();
            game()->m_spawnManager = nullptr;
        }

        CKorvessa* game() const { return m_world.m_game.get(); }
        CGameSpawnManager& spawns() const { return *game()->m_spawnManager; }

        CMyEntity* actor(std::uint32_t id, std::uint32_t classID, const SVec3DD& position)
        {
            // The vector holds a counted reference, so the raw pointer returned below stays usable
            // for the rest of the test.
            m_actors.push_back(manager().createActor(id, classID));
            CMyEntity* entity = m_actors.back().get();
            component<CActorComponent>(entity)->setPosition(position, 1);
            if (CBodyComponent* bodyComp = component<CBodyComponent>(entity))
            {
                // The test world's boxes have no shape: give them the bounds of their 2 x 2 x 2 box.
                auto* body = static_cast<CTestPhysicsBody*>(bodyComp->getBody());
                body->setLocalBounds(SBox3DD(SVec3DD(-1.0, -1.0, -1.0), SVec3DD(1.0, 1.0, 1.0)));
                // Runs after the local bounds are set so that the actor's bounds are worked out
                // from the 2 x 2 x 2 box; preStep then follows for the body at its new place.
                component<CActorComponent>(entity)->computeBounds();
                body->preStep();
            }
            return entity;
        }

        static CModulesComponent* addModules(CMyEntity* entity)
        {
            CModulesComponent* modules = new CModulesComponent();
            modules->setEntityManager(entity->m_entityMgr.get(), getComponentTypeID<CModulesComponent>());
            entity->addComponent(modules);
            // Gives up the reference from construction once the entity has the component. The
            // returned pointer is therefore borrowed and depends on the entity staying alive.
            modules->release();
            return modules;
        }

        CGameSpawnPoint* point(const SSpawnData& data) { return spawns().getSpawnPoint(spawns().createSpawnPoint(0, 0, data)); }

        CMyEntity* m_carrier = nullptr;
        CModulesComponent* m_modules = nullptr;
        CRefPtr<CTransformNode> m_node;
        std::vector<CRefPtr<CMyEntity>> m_actors;
    };
} // namespace

TEST_F(SpawnPointTest, VolumeStandsOnTheSlotAndFollowsTheModuleNode)
{
    CGameSpawnPoint* spawn = point(slot(SVec3DF(10.0f, 4.0f, 20.0f)));
    // Extents are half sizes, and the centre sits half the height above the slot, less 0.0001. For
    // a height of 4 the volume runs from y = -0.0001 to y = 3.9999, so its floor lies just below
    // the slot.
    expectNear(spawn->m_localBox.center, 0.0, 1.9999, 0.0, 1e-12);
    EXPECT_EQ(spawn->m_localBox.extents[0], 5.0);
    EXPECT_EQ(spawn->m_localBox.extents[1], 2.0);
    EXPECT_EQ(spawn->m_localBox.extents[2], 10.0);
    SVec3DD position;
    SQuaternionF orientation;
    SVec3DD align;
    ASSERT_TRUE(spawn->getWorldTransform(position, orientation, align));
    // The tolerance of 1e-5 is finer than the 0.0001 offset of the box, so this demands the full
    // half height of 2.0 and not the box centre of 1.9999.
    expectNear(position, 0.0, 2.0, 0.0);
    expectNear(align, 0.0, 1.0, 0.0);

    // A quarter turn about z (x goes to y) and a move: the volume stands along the node's turned up axis.
    const float h = std::sqrt(0.5f);
    m_node->setOrientation(SQuaternionF(0.0f, 0.0f, h, h));
    m_node->setPosition(SVec3DD(100.0, 0.0, 0.0));
    CGameSpawnPoint* turned = point(slot(SVec3DF(10.0f, 4.0f, 20.0f), SVec3DD(0.0, 0.0, 5.0)));
    ASSERT_TRUE(turned->getWorldTransform(position, orientation, align));
    // Taking the node's position off the transformed point leaves only the direction. With y
    // turned to -x, up is (-1, 0, 0), so the volume's centre is expected at (98, 0, 5), while
    // getWorldPosition stays at the slot itself, (100, 0, 5).
    const SVec3DD up = SVec3DD(m_node->getWorldMatrix().transformPoint(SVec3DD(0.0, 1.0, 0.0))) - SVec3DD(100.0, 0.0, 0.0);
    expectNear(align, up.x, up.y, up.z);
    expectNear(position, 100.0 + 2.0 * up.x, 2.0 * up.y, 5.0);
    expectNear(turned->getWorldPosition(), 100.0, 0.0, 5.0);
    const SMatrix44F axes = orientation.toMatrix();
    // Row 1 of the matrix holds the turned y axis, so the returned orientation has to agree with
    // the align vector.
    expectNear(SVec3DD(axes(1, 0), axes(1, 1), axes(1, 2)), up.x, up.y, up.z);
}

TEST_F(SpawnPointTest, OnlyTheClosestOtherActorWithABodyBlocks)
{
    CGameSpawnPoint* spawn = point(slot(SVec3DF(10.0f, 4.0f, 20.0f)));
    // Starts at a value that is no expected answer, which shows that isFree writes the id even
    // when nothing blocks.
    std::uint32_t blocker = 7;
    EXPECT_TRUE(spawn->isFree(blocker));
    EXPECT_EQ(blocker, 0xFFFFFFFFu) << "the carrier itself never blocks";

    actor(1, 2, SVec3DD(0.0, 2.0, 0.0));
    EXPECT_EQ(spawn->findClosestBlocker(), 0xFFFFFFFFu) << "no body, however close";

    // Created in the order 3, 2 so that the lower id cannot win merely by being first. Both boxes
    // end 29 units away in z and the volume ends at 10, so the point is free although isFree still
    // reports the closest actor.
    actor(3, 1, SVec3DD(0.0, 2.0, 30.0));
    actor(2, 1, SVec3DD(0.0, 2.0, -30.0));
    EXPECT_EQ(spawn->findClosestBlocker(), 2u) << "equal distances: the lower id";
    EXPECT_TRUE(spawn->isFree(blocker));
    EXPECT_EQ(blocker, 2u);

    // A farther actor inside the volume does not count while a closer one stands outside it...
    actor(4, 1, SVec3DD(0.0, 2.0, 9.0));
    actor(5, 1, SVec3DD(0.0, 2.0, -8.0));
    EXPECT_FALSE(spawn->isFree(blocker));
    EXPECT_EQ(blocker, 5u);
    // ...and one reaching over the floor blocks.
    for (const auto& [top, free] : {std::pair{-0.01, true}, std::pair{0.01, false}})
    {
        // The box reaches 1 above its centre, so its top lies at the given height. At -0.01 it
        // stays under the floor at -0.0001, and at 0.01 it crosses it. Actor 4 is still inside the
        // volume at z = 9, yet the point counts as free in the first case because actor 5 is
        // closer.
        component<CActorComponent>(manager().getActor(5))->setPosition(SVec3DD(0.0, top - 1.0, 0.0), 1);
        // Moving the actor alone is not enough here: the body gets its step again, as in actor(),
        // before the overlap is tested.
        component<CBodyComponent>(manager().getActor(5))->getBody()->preStep();
        EXPECT_EQ(spawn->isFree(blocker), free) << top;
        EXPECT_EQ(blocker, 5u);
    }
}

TEST_F(SpawnPointTest, IdsComeFromThePoolAndDestroyedPointsAreNotFree)
{
    const SSpawnData data = slot(SVec3DF(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(spawns().createSpawnPoint(0, 0, data), 0u);
    EXPECT_EQ(spawns().createSpawnPoint(0, 0, data), 1u);
    EXPECT_EQ(spawns().createSpawnPoint(0, 0, data), 2u);
    // The counted reference keeps the object alive past destroySpawnPoint, so its cleared id can
    // be read.
    CRefPtr<CGameSpawnPoint> kept = spawns().getSpawnPoint(1);
    spawns().destroySpawnPoint(1);
    EXPECT_EQ(kept->getSpawnID(), 0xFFFFFFFFu);
    std::uint32_t blocker = 7;
    EXPECT_FALSE(kept->isFree(blocker));
    EXPECT_EQ(blocker, 0xFFFFFFFFu);
    EXPECT_EQ(spawns().createSpawnPoint(0, 0, data), 1u);

    // Freeing the last slot shrinks the pool, so 2 comes back after 0.
    spawns().destroySpawnPoint(0);
    spawns().destroySpawnPoint(2);
    EXPECT_EQ(spawns().createSpawnPoint(0, 0, data), 0u);
    EXPECT_EQ(spawns().createSpawnPoint(0, 0, data), 2u);
    CRefPtr<CGameSpawnPoint> last = spawns().getSpawnPoint(2);
    EXPECT_EQ(last->getSpawnID(), 2u);

    // Ids 0 to 2 are in use, which makes 3 the first index out of range.
    EXPECT_THROW(spawns().getSpawnPoint(3), CInvalidArgumentException);
    try
    {
        spawns().destroySpawnPoint(9);
        // Reached only if nothing was thrown; without it the test would pass silently, since the
        // message check sits in the handler.
        ADD_FAILURE() << "no range error";
    }
    catch (const CInvalidArgumentException& error)
    {
        EXPECT_STREQ(error.getMessage().getBuffer(), "Cannot set an element outside array range\n");
    }
    // The game's manager goes with every point it still holds.
    game()->m_spawnManager = nullptr;
    EXPECT_EQ(last->getSpawnID(), 0xFFFFFFFFu);
}

TEST_F(SpawnPointTest, PointWithoutModuleNodeStaysNotFree)
{
    CGameSpawnPoint* spawn = point(slot(SVec3DF(10.0f, 4.0f, 20.0f), SVec3DD(1.0, 2.0, 3.0)));
    // Cleared after the point was made, which shows that the node is looked up on each query and
    // not kept by the point.
    m_modules->m_modules[0].m_node = nullptr;
    // Gives the search a candidate with a body, so the missing id below is due to the missing
    // node.
    actor(1, 1, SVec3DD(50.0, 0.0, 0.0));
    std::uint32_t blocker = 7;
    EXPECT_FALSE(spawn->isFree(blocker));
    EXPECT_EQ(blocker, 0xFFFFFFFFu);
    SVec3DD position(9.0, 9.0, 9.0);
    SQuaternionF orientation;
    SVec3DD align;
    EXPECT_FALSE(spawn->getWorldTransform(position, orientation, align));
    // A failed call leaves the output position untouched, while getWorldPosition falls back to the
    // slot's own coordinates.
    expectNear(position, 9.0, 9.0, 9.0, 0.0);
    expectNear(spawn->getWorldPosition(), 1.0, 2.0, 3.0, 0.0);
    EXPECT_NE(m_log.read().find("modData->m_node != nullptr"), std::string::npos);

    // The carrier has one module, so index 4 is out of range. Creating the point succeeds, and the
    // error appears only when the module is needed.
    CGameSpawnPoint* beyond = spawns().getSpawnPoint(spawns().createSpawnPoint(0, 4, slot(SVec3DF())));
    EXPECT_THROW(beyond->findClosestBlocker(), CInvalidArgumentException);
}

TEST_F(SpawnPointTest, ClosestStructureNeedsModulesAndTheIndicator)
{
    EXPECT_EQ(spawns().findClosestStructure(SVec3DD(10.0, 0.0, 0.0), 999999999999.0), 0u);
    EXPECT_EQ(spawns().findClosestStructure(SVec3DD(10.0, 0.0, 0.0), 5.0), 0xFFFFFFFFu) << "beyond the maximum";
    addModules(actor(1, 1, SVec3DD(12.0, 0.0, 0.0)));
    // Distances from the query point are 10 for the carrier, 2 for the ship and 1 for this actor,
    // so either of the nearer two would win if it counted.
    actor(2, 0, SVec3DD(11.0, 0.0, 0.0));
    EXPECT_EQ(spawns().findClosestStructure(SVec3DD(10.0, 0.0, 0.0), 999999999999.0), 0u)
        << "a ship with modules and a structure without modules do not count";
    // Has both the indicator and modules, and at 0.5 units it beats the carrier.
    addModules(actor(3, 0, SVec3DD(10.5, 0.0, 0.0)));
    EXPECT_EQ(spawns().findClosestStructure(SVec3DD(10.0, 0.0, 0.0), 999999999999.0), 3u);
    manager().removeAllActors();
    EXPECT_EQ(spawns().findClosestStructure(SVec3DD(), 999999999999.0), 0xFFFFFFFFu);
}
