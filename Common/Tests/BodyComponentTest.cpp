/*
 * Checks how an actor's body component is built from class XML and how it then links the physics
 * body, the scene node and the actor's pose. Tests load class text, create actors from it by class
 * index, and then inspect the bodies or drive them by hand. Where updateBody is called directly
 * the space is not stepped, so a pose set for the next step can be told from the current one. The
 * fixture holds references to meshes and actors and hands out raw pointers, which last while it
 * keeps them. The last test runs updates on one thread while another sets poses.
 */
#include "ActorClassTest.h"
#include "Common/Actors/CBodyComponent.h"
#include "Common/Actors/CShieldComponent.h"
#include "Common/CGameMeshCache.h"
#include "IKernel/Maths/3D/SMatrix44D.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/Resources/Trees/KDTree/CKDTree.h"
#include "IPhysics/Bodies/CPhysicsBody.h"
#include "IPhysics/Bodies/CPhysicsStreamingMeshBody.h"
#include "IPhysics/Mesh/CCollisionMesh.h"
#include "IRenderer/3DRenderer/CGeometryManager.h"
#include "IRenderer/3DRenderer/CRenderMesh.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMesh.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"
#include "ISceneGraph/Components/Physics/CPhysicsBodyComponent.h"
#include "ISceneGraph/Nodes/CTransformNode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    const char* const s_actor = "<CActorComponent><Indicator>SmallShip</Indicator></CActorComponent>";

    // Actors with bodies in a test physics world, with named collision meshes and static meshes.
    class BodyComponentTest : public CActorClassTest
    {
    protected:
        BodyComponentTest()
        {
            installCollisionMeshes();
            m_space = m_world.makePhysics();
        }

        // This body runs before the members and the base class are destroyed, so the actors go
        // while their meshes and the physics world still exist. The fixture's own references are
        // dropped first, so that they do not keep actors alive past removeAllActors.
        ~BodyComponentTest() override
        {
            m_actors.clear();
            manager().removeAllActors();
            m_world.m_game->m_meshCache = nullptr;
        }

        // A named collision mesh: the box from min to max as its 8 corners, with its faces at z min and max.
        CCollisionMesh* collisionMesh(const char* name, const SVec3DF& min, const SVec3DF& max)
        {
            CRefPtr<CCollisionMesh> mesh = m_physicsManager->getCollisionMesh(CNameTag(name));
            for (int corner = 0; corner < 8; ++corner)
            {
                // The three low bits of the corner pick max over min for x, y and z: corner 5 is
                // binary 101, so it takes max.x, min.y and max.z.
                mesh->setVertex(
                    CCollisionMesh::AppendIndex,
                    SVec3DF((corner & 1) ? max.x : min.x, (corner & 2) ? max.y : min.y, (corner & 4) ? max.z : min.z));
            }
            // Corners 0 to 3 share min.z and 4 to 7 share max.z, so these are two triangles for
            // each of the two z faces. The sides of the box have no triangles.
            for (std::uint32_t index : {0u, 1u, 3u, 0u, 3u, 2u, 4u, 5u, 7u, 4u, 7u, 6u})
            {
                mesh->setIndex(CCollisionMesh::AppendIndex, index);
            }
            // The bounds are computed only after all corners are in. The reference stored next
            // keeps the returned raw pointer valid.
            mesh->computeBounds();
            m_meshes.push_back(mesh);
            return mesh.get();
        }

        // A registered static mesh of one segment over the box.
        void staticMesh(const char* name, const SBox3DD& box)
        {
            const CRefPtr<CRenderMesh> segment = CRefPtr<CRenderMesh>::adopt(
                new CRenderMesh(CNameTag((std::string(name) + "Segment").c_str()), m_world.m_renderer, nullptr, box,
                                SSphere3DD::fromBox(box), 0, 0));
            m_staticMeshes.push_back(m_world.m_renderer->getGeometryManager()->createStaticMesh(
                CNameTag(name), nullptr, &segment, 1, box, 0, 0, CArray<CRefPtr<CMeshSocket>>()));
        }

        // The class ID is the place of the class in the loadClasses list, so 0 is class A. The
        // entity is held in m_actors, which keeps the returned pointer valid; a test that wants
        // the actor gone has to clear that list too.
        CMyEntity* actor(std::uint32_t id, std::uint32_t classID)
        {
            m_actors.push_back(manager().createActor(id, classID));
            return m_actors.back().get();
        }

        CBodyComponent* body(CMyEntity* entity) const { return component<CBodyComponent>(entity); }
        CTransformNode* node(CMyEntity* entity) const { return component<CNodeComponent>(entity)->m_node.get(); }

        CTestPhysicsSpace* m_space = nullptr;
        std::vector<CRefPtr<CCollisionMesh>> m_meshes;
        std::vector<CRefPtr<CStaticMesh>> m_staticMeshes;
        std::vector<CRefPtr<CMyEntity>> m_actors;
    };

    void expectVector(const SVec3DD& v, double x, double y, double z, double tolerance = 1e-9)
    {
        EXPECT_NEAR(v.x, x, tolerance);
        EXPECT_NEAR(v.y, y, tolerance);
        EXPECT_NEAR(v.z, z, tolerance);
    }
} // namespace

TEST_F(BodyComponentTest, BoxBodiesTakeTheirSizeAndSettings)
{
    staticMesh("BodyHull", SBox3DD(SVec3DD(0, 0, 0), SVec3DD(2, 4, 6)));
    collisionMesh("BodyHullCollision", SVec3DF(-1, -1, -1), SVec3DF(1, 1, 1));
    // Class A gives no SidesSize, so its size must come from the mesh of its object; B gives only
    // X, and its other sides become 1. The type is spelt BOX and box to show that case does not
    // matter.
    loadClasses({std::string("<A>") + s_actor +
                     "<CNodeComponent><Object Mesh='BodyHull'/></CNodeComponent><CBodyComponent>"
                     "<PhysicsBody Type='BOX'><Mass>3</Mass><AutoDisable>true</AutoDisable><Bounce>0.5</Bounce>"
                     "<Collisions>false</Collisions></PhysicsBody><CollisionBody><CollisionMesh>BodyHullCollision"
                     "</CollisionMesh></CollisionBody></CBodyComponent></A>",
                 std::string("<B>") + s_actor +
                     "<CBodyComponent><PhysicsBody Type='box'><SidesSize X='3'/><Dynamic>false</Dynamic>"
                     "<Offset Y='2'/></PhysicsBody></CBodyComponent></B>"});
    CBodyComponent* sized = body(actor(7, 0));
    EXPECT_EQ(sized->m_size.x, 2.0f);
    EXPECT_EQ(sized->m_size.y, 4.0f);
    EXPECT_EQ(sized->m_size.z, 6.0f);
    // The node sits at the body's position plus the offset, so minus half the size (2, 4, 6)
    // brings the centre of the mesh, which starts at 0, onto the body.
    expectVector(sized->m_offset, -1.0, -2.0, -3.0);
    EXPECT_NE(m_log.read().find("Physics bbox size: 2.000000 4.000000 6.000000\n"), std::string::npos);
    EXPECT_EQ(sized->m_syncMode, CBodyComponent::C_SYNC_BODY_DRIVES_NODE);
    CPhysicsBody* main = sized->getBody();
    EXPECT_EQ(main->getFlags(), static_cast<std::uint32_t>(PHYSICS_BODY_DYNAMIC));
    EXPECT_EQ(main->getMass(), 3.0f);
    EXPECT_EQ(sized->m_mass, 3.0f);
    EXPECT_TRUE(main->getAutoDisable());
    EXPECT_EQ(main->getAutoDisableLinearThreshold(), 0.001);
    EXPECT_EQ(main->getAutoDisableAngularThreshold(), 0.001);
    EXPECT_FALSE(main->isCollisionEnabled());
    EXPECT_EQ(main->getMaterial()->getBounce(), 0.5f);
    EXPECT_EQ(main->getMaterial()->getFriction(), 0.01f);
    EXPECT_EQ(main->getCollisionMask(), 9u);
    // User data is the actor ID plus one, 7 giving 8 and 4095 below giving 4096, which leaves 0
    // free for a body that belongs to no actor.
    EXPECT_EQ(main->getUserData(), 8u);
    EXPECT_EQ(main->getSpace(), m_space);
    // The collision body is a second, static body beside the dynamic one. It shares the main
    // body's material object and takes over the Collisions setting, but has a mask of its own.
    CPhysicsBody* collision = sized->m_collisionBody.get();
    ASSERT_NE(collision, nullptr);
    EXPECT_EQ(collision->getFlags(), static_cast<std::uint32_t>(PHYSICS_BODY_STATIC));
    EXPECT_EQ(collision->getCollisionMask(), 17u);
    EXPECT_EQ(collision->getUserData(), 8u);
    EXPECT_FALSE(collision->isCollisionEnabled());
    EXPECT_EQ(collision->getMaterial(), main->getMaterial());

    CBodyComponent* plain = body(actor(4095, 1));
    EXPECT_EQ(plain->m_size.x, 3.0f);
    EXPECT_EQ(plain->m_size.y, 1.0f);
    EXPECT_EQ(plain->m_size.z, 1.0f);
    expectVector(plain->m_offset, 0.0, 2.0, 0.0);
    EXPECT_EQ(plain->getBody()->getFlags(), static_cast<std::uint32_t>(PHYSICS_BODY_STATIC));
    EXPECT_EQ(plain->getBody()->getCollisionMask(), 5u);
    EXPECT_EQ(plain->getBody()->getUserData(), 4096u);
    EXPECT_FALSE(plain->getBody()->getAutoDisable());
    // Without a mass the snapshot reports no acceleration, not an infinite one.
    plain->m_thrustForce = SVec3DD(1, 0, 0);
    expectVector(manager().getActorState(4095).m_acceleration, 0.0, 0.0, 0.0);
}

TEST_F(BodyComponentTest, MeshKindsAndFailures)
{
    collisionMesh("BodyStation", SVec3DF(-1, -2, -3), SVec3DF(1, 2, 3));
    // A is scaled, B streamed and C dynamic; D names a type that makes no body. E and F must
    // throw: E for an unknown collision mesh, F for a box with neither a size nor an object to
    // take it from.
    loadClasses({std::string("<A>") + s_actor +
                     "<CBodyComponent><PhysicsBody Type='mesh'><CollisionMesh>BodyStation</CollisionMesh>"
                     "<CollisionScale>2</CollisionScale></PhysicsBody></CBodyComponent></A>",
                 std::string("<B>") + s_actor +
                     "<CBodyComponent><PhysicsBody Type='Mesh'><CollisionMesh>BodyStation</CollisionMesh>"
                     "<Streaming>true</Streaming></PhysicsBody></CBodyComponent></B>",
                 std::string("<C>") + s_actor +
                     "<CBodyComponent><PhysicsBody Type='mesh'><CollisionMesh>BodyStation</CollisionMesh>"
                     "<Dynamic>1</Dynamic></PhysicsBody></CBodyComponent></C>",
                 std::string("<D>") + s_actor +
                     "<CBodyComponent><PhysicsBody Type='sphere'><Offset X='4'/></PhysicsBody></CBodyComponent></D>",
                 std::string("<E>") + s_actor +
                     "<CBodyComponent><PhysicsBody Type='mesh'><CollisionMesh>Nope</CollisionMesh></PhysicsBody>"
                     "</CBodyComponent></E>",
                 std::string("<F>") + s_actor +
                     "<CNodeComponent><TransformNode/></CNodeComponent><CBodyComponent><PhysicsBody Type='box'/>"
                     "</CBodyComponent></F>"});
    CBodyComponent* fixed = body(actor(0, 0));
    // A mesh body is static unless Dynamic is set. A static body follows its node, while a dynamic
    // one moves the node, as class C shows below.
    EXPECT_EQ(fixed->m_syncMode, CBodyComponent::C_SYNC_NODE_DRIVES_BODY);
    EXPECT_EQ(fixed->getBody()->getFlags(), static_cast<std::uint32_t>(PHYSICS_BODY_STATIC));
    // The mesh spans 2 by 4 by 6, and CollisionScale 2 doubles it to 4, 8 and 12.
    EXPECT_EQ(fixed->m_size.x, 4.0f);
    EXPECT_EQ(fixed->m_size.z, 12.0f);
    EXPECT_NE(dynamic_cast<CPhysicsStreamingMeshBody*>(body(actor(1, 1))->getBody()), nullptr);
    CBodyComponent* moving = body(actor(2, 2));
    EXPECT_EQ(moving->m_syncMode, CBodyComponent::C_SYNC_BODY_DRIVES_NODE);
    EXPECT_EQ(moving->getBody()->getFlags(), static_cast<std::uint32_t>(PHYSICS_BODY_DYNAMIC));
    // Another type makes no body; the rest of the element still applies.
    CBodyComponent* none = body(actor(3, 3));
    EXPECT_EQ(none->getBody(), nullptr);
    expectVector(none->m_offset, 4.0, 0.0, 0.0);

    EXPECT_EQ(messageOf([&] { actor(4, 4); }), "Could not create physics mesh body from collision mesh Nope : \n");
    EXPECT_EQ(messageOf([&] { actor(5, 5); }), "Physics body component must have an object has a parent\n");
}

TEST_F(BodyComponentTest, StaticActorsGatherTheirSubBodies)
{
    collisionMesh("BodyPiece", SVec3DF(-1, -1, -1), SVec3DF(1, 1, 1));
    const std::string piece = "<PhysicsBody Type='mesh'><CollisionMesh>BodyPiece</CollisionMesh></PhysicsBody>";
    // Three nodes, two of them with a body: the actor's own and the child at x = 5. The empty
    // child must add no entry, hence two sub-bodies below.
    loadClasses({std::string("<A>") + s_actor + "<CNodeComponent><TransformNode>" + piece +
                 "<TransformNode><Position X='5'/>" + piece +
                 "</TransformNode><TransformNode/></TransformNode>"
                 "</CNodeComponent><CBodyComponent><PhysicsBody Type='static'><Friction>0.5</Friction>"
                 "</PhysicsBody></CBodyComponent></A>"});
    CMyEntity* entity = actor(3, 0);
    CBodyComponent* station = body(entity);
    EXPECT_EQ(station->getBody(), nullptr);
    EXPECT_EQ(station->m_syncMode, CBodyComponent::C_SYNC_NODE_DRIVES_BODY);
    ASSERT_EQ(station->m_subBodies.getSize(), 2u);
    // Held by reference because it is read again after its actor is destroyed, while the second is
    // not used past that point.
    CRefPtr<CPhysicsBody> first = station->m_subBodies[0].m_bodyComponent->getBody();
    CPhysicsBody* second = station->m_subBodies[1].m_bodyComponent->getBody();
    EXPECT_EQ(station->m_subBodies[0].m_node.get(), node(entity));
    for (CPhysicsBody* sub : {first.get(), second})
    {
        // The sub-bodies take the actor's identity, 3 + 1 = 4, and the friction written on the
        // static element, although their own elements name none.
        EXPECT_EQ(sub->getCollisionMask(), 2u);
        EXPECT_EQ(sub->getUserData(), 4u);
        EXPECT_EQ(sub->getMaterial()->getFriction(), 0.5f);
    }
    // The bounds are the sub-bodies' around the actor's node.
    auto* actorComp = component<CActorComponent>(entity);
    // The first piece spans -1 to 1 and the one at x = 5 spans 4 to 6, so the union runs from -1
    // to 6 in x.
    expectVector(actorComp->m_bounds.min, -1.0, -1.0, -1.0);
    expectVector(actorComp->m_bounds.max, 6.0, 1.0, 1.0);

    station->setBodyName("Client_Actor_3");
    EXPECT_STREQ(first->getName().getBuffer(), "Client_Actor_3_0");
    EXPECT_STREQ(second->getName().getBuffer(), "Client_Actor_3_1");
    station->setBodyFlags(false, true);
    EXPECT_FALSE(second->isEnabled());
    EXPECT_TRUE(second->isCollisionEnabled());

    // Moving the actor moves the sub-bodies at once, every state of them.
    actorComp->setPosition(SVec3DD(0, 10, 0), 0);
    // The child keeps its place in the node tree: (0, 10, 0) plus its own x of 5. Current and
    // previous state agree, so there is no path between the old and the new place to interpolate.
    expectVector(second->getCurrentState().position, 5.0, 10.0, 0.0);
    expectVector(second->getPreviousState().position, 5.0, 10.0, 0.0);

    // The actor gone, its sub-bodies belong to no actor.
    m_actors.clear();
    manager().destroyActor(3);
    EXPECT_EQ(first->getUserData(), 0u);
}

TEST_F(BodyComponentTest, UpdateBodyMovesTheNodeFromTheBodyAndEasesCorrections)
{
    collisionMesh("BodyHull2", SVec3DF(-1, -1, -1), SVec3DF(1, 1, 1));
    loadClasses({std::string("<A>") + s_actor +
                     "<CNodeComponent><TransformNode/></CNodeComponent><CBodyComponent><PhysicsBody Type='box'>"
                     "<SidesSize X='1'/><Offset Z='1'/></PhysicsBody><CollisionBody><CollisionMesh>BodyHull2"
                     "</CollisionMesh></CollisionBody></CBodyComponent></A>",
                 std::string("<B>") + s_actor +
                     "<CNodeComponent><TransformNode/></CNodeComponent><CBodyComponent><PhysicsBody Type='mesh'>"
                     "<CollisionMesh>BodyHull2</CollisionMesh></PhysicsBody></CBodyComponent></B>"});
    CMyEntity* ship = actor(0, 0);
    CBodyComponent* shipBody = body(ship);
    const SMatrix44F quarter = SMatrix44F::rotationY(static_cast<float>(M_PI / 2.0));
    shipBody->getBody()->setPosition(SVec3DD(10, 0, 0), true);
    shipBody->getBody()->setRotation(quarter, true);
    shipBody->m_positionCorrection = SVec3DD(2, 0, 0);
    CBodyComponent::updateBody(0.0f, ship);
    const SVec3DD turned = SMatrix44D(quarter).rotateVector(SVec3DD(0, 0, 1));
    // The node's position is the body's 10 plus the correction of 2, plus the offset (0, 0, 1)
    // turned with the body. No time has passed, so the correction is still whole. The tolerance is
    // wider because the rotation is in floats.
    expectVector(node(ship)->getPosition(), 12.0 + turned.x, turned.y, turned.z, 1e-6);
    // A quaternion and its negative are the same rotation, so the expected one is brought to
    // positive w before the two are compared.
    const SQuaternionF expected = SQuaternionF(quarter).positiveW();
    EXPECT_LT(node(ship)->getRotation().squaredDifference(expected), 1e-10f);
    // The collision body takes the pose without the correction, at the next step.
    expectVector(shipBody->m_collisionBody->getLatestState().position, 10.0 + turned.x, turned.y, turned.z, 1e-6);
    expectVector(shipBody->m_collisionBody->getCurrentState().position, 0.0, 0.0, 0.0);

    // Corrections halve every second.
    shipBody->m_velocityCorrection = SVec3DD(0, 8, 0);
    shipBody->m_rotationCorrection = SQuaternionF(0, 1, 0, 0);
    // Two half seconds must fade as much as one whole: the factor is 0.5 to the power of the time,
    // about 0.707 per call, so 2 goes to 1 and 8 to 4 however the second is split.
    CBodyComponent::updateBody(0.5f, ship);
    CBodyComponent::updateBody(0.5f, ship);
    expectVector(shipBody->m_positionCorrection, 1.0, 0.0, 0.0, 1e-6);
    expectVector(shipBody->m_velocityCorrection, 0.0, 4.0, 0.0, 1e-6);
    CBodyComponent::updateBody(1.0f, ship);
    expectVector(shipBody->m_positionCorrection, 0.5, 0.0, 0.0, 1e-6);
    // Slerp towards identity: a quarter of the half turn is left.
    EXPECT_NEAR(shipBody->m_rotationCorrection.w, std::cos(M_PI / 8.0), 1e-5);

    // A static mesh body follows its node at the next step.
    CMyEntity* station = actor(1, 1);
    CBodyComponent* stationBody = body(station);
    node(station)->setPosition(SVec3DD(0, 3, 0));
    CBodyComponent::updateBody(0.1f, station);
    expectVector(stationBody->getBody()->getLatestState().position, 0.0, 3.0, 0.0);
    expectVector(stationBody->getBody()->getCurrentState().position, 0.0, 0.0, 0.0);
}

TEST_F(BodyComponentTest, ForcesAccumulateAndFade)
{
    loadClasses({std::string("<A>") + s_actor +
                 "<CBodyComponent><PhysicsBody Type='box'><SidesSize X='1'/></PhysicsBody></CBodyComponent></A>"});
    CBodyComponent* ship = body(actor(0, 0));
    ship->m_force = SVec3DD(100, 0, 0);
    ship->m_torque = SVec3DD(0, 0, 10);
    // The body gets the full 100 first, and only then does the stored force fade by 5 percent to
    // 95; in the opposite order the body would get 95.
    ship->applyForces(1.0 / 64.0, 0xFFFFFFFFu);
    EXPECT_NEAR(ship->m_force.x, 95.0, 1e-12);
    EXPECT_EQ(ship->getBody()->getForce().x, 100.0);
    EXPECT_EQ(ship->getBody()->getTorque().z, 10.0);
    for (int step = 1; step < 10; ++step)
    {
        ship->applyForces(1.0 / 64.0, 0xFFFFFFFFu);
    }
    // Ten calls leave the stored force at 100 * 0.95^10, about 59.87. With no step in between, the
    // body sums what it was given: 100 * (1 - 0.95^10) / 0.05, about 802.5.
    EXPECT_NEAR(ship->m_force.x, 59.87, 0.01);
    EXPECT_NEAR(ship->getBody()->getForce().x, 2000.0 * (1.0 - std::pow(0.95, 10.0)), 1e-9);
}

TEST_F(BodyComponentTest, AShieldHalvesThePlanetsDrag)
{
    loadClasses({std::string("<A>") + s_actor +
                 "<CBodyComponent><PhysicsBody Type='box'><SidesSize X='1'/></PhysicsBody></CBodyComponent>"
                 "<CShieldComponent><ShieldPoints>100</ShieldPoints></CShieldComponent></A>"});
    CMyEntity* entity = actor(0, 0);
    CBodyComponent* ship = body(entity);
    auto* shield = component<CShieldComponent>(entity);
    struct SCase
    {
        float shieldPoints;
        double drag;
    };
    // Above 1 % of the maximum the drag force is halved, at 1 % it is whole; the torque is never halved.
    for (const SCase& c : {SCase{1.5f, 5.0}, SCase{1.0f, 10.0}})
    {
        shield->m_shieldPoints.setStoredValues(c.shieldPoints);
        // Force and torque start from known values in both rounds, since the body keeps adding.
        // The starting y of 1 shows that: 1 - 3 = -2 with or without the shield, as only the drag
        // of 10 is halved.
        ship->getBody()->setForce(SVec3DD(0, 1, 0));
        ship->getBody()->setTorque(SVec3DD());
        ship->addPlanetForces(SVec3DD(0, -3, 0), SVec3DD(10, 0, 0), SVec3DD(0, 0, 4));
        expectVector(ship->getBody()->getForce(), c.drag, -2.0, 0.0);
        expectVector(ship->getBody()->getTorque(), 0.0, 0.0, 4.0);
    }
}

TEST_F(BodyComponentTest, ParentActorsIgnoreEachOther)
{
    loadClasses({std::string("<A>") + s_actor +
                 "<CBodyComponent><PhysicsBody Type='box'><SidesSize X='1'/></PhysicsBody></CBodyComponent></A>"});
    CMyEntity* child = actor(0, 0);
    CMyEntity* parent = actor(1, 0);
    CMyEntity* other = actor(2, 0);
    CPhysicsBody* childBody = body(child)->getBody();
    auto* actorComp = component<CActorComponent>(child);
    // Receiving the value is enough: the change itself makes the child's body ignore the body of
    // actor 1.
    actorComp->m_parentActorID.receiveValue(1, nullptr);
    EXPECT_FALSE(childBody->canCollideWith(body(parent)->getBody()));
    EXPECT_TRUE(childBody->canCollideWith(body(other)->getBody()));
    body(child)->setIgnoredActor(2);
    EXPECT_TRUE(childBody->canCollideWith(body(parent)->getBody()));
    EXPECT_FALSE(childBody->canCollideWith(body(other)->getBody()));
    // An actor that does not exist leaves the list empty, and so does "none".
    body(child)->setIgnoredActor(9);
    EXPECT_TRUE(childBody->canCollideWith(body(other)->getBody()));
    // Actor 2 is set first so that 0xFFFF, which stands for no parent, has an entry to clear.
    actorComp->m_parentActorID.receiveValue(2, nullptr);
    actorComp->m_parentActorID.receiveValue(0xFFFF, nullptr);
    EXPECT_TRUE(childBody->canCollideWith(body(other)->getBody()));
}

TEST_F(BodyComponentTest, HitMeshesComeFromTheCacheAndAnswerRays)
{
    // Keys are the names as written.
    CXML document(CString(write("hit.xml", "<H><HitMesh><CollisionMesh>Hull_Hit</CollisionMesh></HitMesh>"
                                           "<HitMesh><CollisionMesh>hull_hit</CollisionMesh></HitMesh>"
                                           "<HitMesh><CollisionFile>a.col</CollisionFile></HitMesh><HitMesh/></H>")
                              .c_str()));
    const CArray<CXMLNode*> hitMeshes = document.getRoot()->getChildren("HitMesh");
    // The key is the hash of CollisionMesh, so case counts, or of CollisionFile where that is
    // given instead; an element with neither gives 0.
    EXPECT_EQ(CBodyComponent::hitMeshKey(hitMeshes[0]), CString("Hull_Hit").getHash());
    EXPECT_NE(CBodyComponent::hitMeshKey(hitMeshes[0]), CBodyComponent::hitMeshKey(hitMeshes[1]));
    EXPECT_EQ(CBodyComponent::hitMeshKey(hitMeshes[2]), CString("a.col").getHash());
    EXPECT_EQ(CBodyComponent::hitMeshKey(hitMeshes[3]), 0u);

    // A square at z = 0 from (0, 0) to (1, 1).
    collisionMesh("Body_Hit", SVec3DF(0, 0, 0), SVec3DF(1, 1, 0));
    loadClasses({std::string("<A>") + s_actor +
                 "<CBodyComponent><HitMesh><CollisionMesh>Body_Hit</CollisionMesh></HitMesh></CBodyComponent></A>"});
    m_world.m_game->m_meshCache = CRefPtr<CGameMeshCache>::adopt(new CGameMeshCache(m_world.m_game.get()));
    // The cache is filled before the actor is created, because the component picks up its hit mesh
    // during creation; the check below expects the cache's own tree, not a copy.
    m_world.m_game->m_meshCache->preload("Client");
    CBodyComponent* target = body(actor(0, 0));
    ASSERT_NE(target->m_hitMesh.get(), nullptr);
    EXPECT_EQ(target->m_hitMesh, m_world.m_game->m_meshCache->findHitMeshTree(CString("Body_Hit").getHash()));

    SMatrix44D world = SMatrix44D(SMatrix44F::rotationY(static_cast<float>(M_PI)));
    world.setRow(3, SVec3DD(0, 0, 10));
    SVec3DD localPoint;
    SVec3DF localNormal;
    SVec3DD worldPoint;
    SVec3DF worldNormal;
    // In mesh space the ray's start (-0.25, 0.5, 20) loses the shift of 10 and is turned half
    // round Y, giving (0.25, 0.5, -10) heading along +z, so it meets the square at (0.25, 0.5, 0).
    // Back in the world this is (-0.25, 0.5, 10).
    ASSERT_TRUE(target->raycastHitMesh(SVec3DD(-0.25, 0.5, 20), SVec3DD(0, 0, -1), world, localPoint, localNormal,
                                       worldPoint, worldNormal));
    expectVector(localPoint, 0.25, 0.5, 0.0, 1e-6);
    expectVector(worldPoint, -0.25, 0.5, 10.0, 1e-6);
    // The sign of the local normal is left open; what counts is that the half turn reverses z
    // between the two.
    EXPECT_NEAR(std::fabs(localNormal.z), 1.0f, 1e-6f);
    EXPECT_NEAR(worldNormal.z, -localNormal.z, 1e-6f);
    // A miss, and no hit mesh at all: the results stay as they were.
    const SVec3DD kept = worldPoint;
    EXPECT_FALSE(target->raycastHitMesh(SVec3DD(5, 5, 20), SVec3DD(0, 0, -1), world, localPoint, localNormal,
                                        worldPoint, worldNormal));
    target->m_hitMesh = nullptr;
    EXPECT_FALSE(target->raycastHitMesh(SVec3DD(-0.25, 0.5, 20), SVec3DD(0, 0, -1), world, localPoint, localNormal,
                                        worldPoint, worldNormal));
    expectVector(worldPoint, kept.x, kept.y, kept.z);
}

TEST_F(BodyComponentTest, ActorPoseGoesThroughTheBody)
{
    collisionMesh("BodyHull3", SVec3DF(-1, -2, -3), SVec3DF(1, 2, 3));
    loadClasses({std::string("<A>") + s_actor +
                     "<CNodeComponent><TransformNode/></CNodeComponent><CBodyComponent><PhysicsBody Type='mesh'>"
                     "<CollisionMesh>BodyHull3</CollisionMesh><Dynamic>true</Dynamic><Mass>4</Mass><Offset X='1'/>"
                     "</PhysicsBody></CBodyComponent></A>",
                 std::string("<B>") + s_actor + "<CBodyComponent/></B>"});
    CMyEntity* ship = actor(0, 0);
    auto* actorComp = component<CActorComponent>(ship);
    CBodyComponent* shipBody = body(ship);
    CPhysicsBody* main = shipBody->getBody();
    // The size is the diagonal of the 2 by 4 by 6 box, about 7.48.
    EXPECT_NEAR(actorComp->m_boundingSize, std::sqrt(4.0 + 16.0 + 36.0), 1e-9);

    shipBody->m_positionCorrection = SVec3DD(0, 0, 1);
    actorComp->setPosition(SVec3DD(3, 0, 0), 1);
    expectVector(main->getPreviousState().position, 3.0, 0.0, 0.0);
    expectVector(actorComp->getPosition(), 3.0, 0.0, 0.0);
    // The actor's position is the body's, 3, while the node adds the offset of 1 in x and the
    // correction of 1 in z. Neither may leak into the pose the actor reports.
    expectVector(node(ship)->getPosition(), 4.0, 0.0, 1.0);
    actorComp->setLinearVelocity(SVec3DD(0, 2, 0), 0);
    // For an actor with a body the new velocity shows at once in the simulation velocity, while
    // getLinearVelocity still gives 0; the actor without a body below gets its value straight
    // back.
    expectVector(actorComp->getSimulationLinearVelocity(), 0.0, 2.0, 0.0);
    expectVector(actorComp->getLinearVelocity(), 0.0, 0.0, 0.0);
    expectVector(shipBody->m_linearVelocity, 0.0, 2.0, 0.0);

    // A recorded state comes back to the body with every state record.
    actorComp->recordState(5);
    actorComp->setPosition(SVec3DD(9, 9, 9), 0);
    EXPECT_TRUE(actorComp->restoreState(5));
    expectVector(main->getCurrentState().position, 3.0, 0.0, 0.0);
    expectVector(main->getCurrentState().linearVelocity, 0.0, 2.0, 0.0);

    shipBody->m_thrustForce = SVec3DD(8, 0, -4);
    // Acceleration is thrust over mass: 8 / 4 = 2 and -4 / 4 = -1.
    expectVector(manager().getActorState(0).m_acceleration, 2.0, 0.0, -1.0);

    // A body component without a body keeps the velocity itself.
    CMyEntity* bare = actor(1, 1);
    auto* bareActor = component<CActorComponent>(bare);
    bareActor->setLinearVelocity(SVec3DD(1, 0, 0), 0);
    bareActor->setAngularVelocity(SVec3DD(0, 0, 1), 0);
    expectVector(bareActor->getLinearVelocity(), 1.0, 0.0, 0.0);
    expectVector(bareActor->getAngularVelocity(), 0.0, 0.0, 1.0);
    expectVector(manager().getActorState(1).m_acceleration, 0.0, 0.0, 0.0);
}

TEST_F(BodyComponentTest, UpdateBodyJobsRunBesidePoseSetters)
{
    loadClasses({std::string("<A>") + s_actor +
                 "<CNodeComponent><TransformNode/></CNodeComponent><CBodyComponent><PhysicsBody Type='box'>"
                 "<SidesSize X='1'/></PhysicsBody></CBodyComponent></A>"});
    std::vector<CActorComponent*> actors;
    for (std::uint32_t id = 0; id < 32; ++id)
    {
        actors.push_back(component<CActorComponent>(actor(id, 0)));
        // The helper actor() appends to m_actors, so back() is the entity just made, and the two
        // lists share the same index, which the final loop relies on. The correction gives the
        // updates something to ease while poses change.
        body(m_actors.back().get())->m_positionCorrection = SVec3DD(1, 0, 0);
    }
    std::atomic<bool> done{false};
    std::thread setter(
        [&]
        {
            // Runs for as long as the frames last and for at least 50 rounds, so that poses are
            // set even if the thread starts late.
            for (int round = 0; !done.load() || round < 50; ++round)
            {
                for (CActorComponent* actorComp : actors)
                {
                    actorComp->setPosition(SVec3DD(round, 0, 0), 0);
                    actorComp->setOrientation(SQuaternionF(), 0);
                }
            }
        });
    for (int frame = 0; frame < 50; ++frame)
    {
        manager().update(0.01f);
    }
    done = true;
    // The thread uses locals by reference, so it has to end before they do, and joining fixes the
    // last pose of the actors before the check.
    setter.join();
    // A frame of no time leaves the corrections as the nodes took them.
    manager().update(0.0f);
    for (std::uint32_t id = 0; id < 32; ++id)
    {
        // The node stands at body position plus correction, and this class has no offset, so
        // taking the correction off must give the actor's position. A pose set last but not
        // carried to the node would show as a difference.
        const double x = node(m_actors[id].get())->getPosition().x - body(m_actors[id].get())->m_positionCorrection.x;
        EXPECT_NEAR(x, actors[id]->getPosition().x, 1e-9);
    }
}
