/*
 * Exercises triangle meshes, mesh and streaming mesh bodies, moves between spaces, contact limits
 * and joints against a running ODE world. The fixture holds one world and one space, and its
 * helpers make bodies, place them and add them to a space; the tests then step the world and read
 * back states, contacts, ray hits and ODE handles. A step can still be in flight after step
 * returns, so completeStep comes before results are read. The create calls hand over a reference,
 * which the tests adopt, and some tests drop spaces, tri meshes or the world in a set order to
 * check who owns what.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Tests/LogCapture.h"
#include "IODEPhysics/Bodies/CODECollisionMeshInstance.h"
#include "IODEPhysics/Bodies/CODEMeshBody.h"
#include "IODEPhysics/Bodies/CODESphereBody.h"
#include "IODEPhysics/Bodies/CODEStreamingMeshBody.h"
#include "IODEPhysics/Bodies/CODETriMesh.h"
#include "IODEPhysics/CODEPhysics.h"
#include "IODEPhysics/CODESpace.h"
#include "IODEPhysics/Joints/CODEFixedJoint.h"
#include "IODEPhysics/Joints/CODEHingeJoint.h"
#include "IPhysics/Mesh/CCollisionMesh.h"
#include "IPhysics/TestSupport/CTestPhysics.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>

using namespace Orvane::Engine;

namespace
{
    // A power of two, exact in binary floating point, so n calls with this value add up to exactly
    // n steps with no rounding left over.
    constexpr float MeshDt = 1.0f / 64.0f;

    // Runs the call and returns the message of the CException it raises, or a marker text if it
    // raises none, so a single comparison checks both that a call is refused and why.
    std::string odeMeshFailure(const std::function<void()>& call)
    {
        try
        {
            call();
        }
        catch (const CException& e)
        {
            return e.getMessage().getBuffer();
        }
        return "<no exception>";
    }

    // A 20 x 20 floor at y = 0 facing up; the extra triangles given come first.
    CRefPtr<CCollisionMesh> floorMesh(std::initializer_list<std::uint32_t> leading = {})
    {
        // In x and z the corners are 0 (-10, -10), 1 (10, -10), 2 (10, 10) and 3 (-10, 10), and
        // the floor's triangles are (0, 1, 2) and (0, 2, 3). Three leading indices move these from
        // triangle numbers 0 and 1 to 1 and 2.
        auto mesh = CRefPtr<CCollisionMesh>::adopt(new CCollisionMesh(CNameTag()));
        for (const SVec3DF& v : {SVec3DF(-10.0f, 0.0f, -10.0f), SVec3DF(10.0f, 0.0f, -10.0f),
                                 SVec3DF(10.0f, 0.0f, 10.0f), SVec3DF(-10.0f, 0.0f, 10.0f)})
        {
            mesh->setVertex(CCollisionMesh::AppendIndex, v);
        }
        for (std::uint32_t index : leading)
        {
            mesh->setIndex(CCollisionMesh::AppendIndex, index);
        }
        for (std::uint32_t index : {0u, 1u, 2u, 0u, 2u, 3u})
        {
            mesh->setIndex(CCollisionMesh::AppendIndex, index);
        }
        return mesh;
    }

    // Common start of the mesh and joint tests. Bodies and joints are locals of a test, so they
    // are released before TearDown finishes the last step and drops the space.
    struct ODEMeshTest : ::testing::Test
    {
        CRefPtr<CODEPhysics> world = CRefPtr<CODEPhysics>::adopt(new CODEPhysics(MeshDt, 15.0f));
        CRefPtr<CODESpace> space;
        CRecordingStepListener listener;

        void SetUp() override
        {
            space = CRefPtr<CODESpace>::adopt(static_cast<CODESpace*>(world->createSpace()));
            world->setStepListener(&listener);
            // The first step call is spent on starting the step task. Without it here, the first
            // runSteps of a test would run one step fewer than asked.
            world->step(0.0f);
            world->completeStep();
        }

        void TearDown() override
        {
            // A step in flight may still use the space, so it has to finish before the space goes.
            world->completeStep();
            space = nullptr;
        }

        // Adopting takes over the reference that the create call returns, without adding one. The
        // scale multiplies the mesh's vertices: at 2.0, vertex 1 goes from x = 10 to x = 20.
        CRefPtr<CPhysicsCollisionMeshInstance> instance(CCollisionMesh* mesh, double scale = 1.0)
        {
            return CRefPtr<CPhysicsCollisionMeshInstance>::adopt(world->createCollisionMeshInstance(mesh, scale));
        }

        // Takes over the new body's reference, places it and adds it to the given space, or to the
        // fixture's own when none is given. Setting the position with reset writes it to all of
        // the body's state blocks, so nothing is interpolated from the origin.
        CRefPtr<CPhysicsBody> add(CPhysicsBody* made, const SVec3DD& at, CPhysicsSpace* into = nullptr)
        {
            auto body = CRefPtr<CPhysicsBody>::adopt(made);
            body->setPosition(at, true);
            (into != nullptr ? into : space.get())->addBody(body.get());
            return body;
        }

        // With a radius of 0.5, a ball at rest on a floor at y = 0 has its centre at y = 0.5, the
        // height that several tests look for.
        CRefPtr<CPhysicsBody> ball(const SVec3DD& at, CPhysicsSpace* into = nullptr)
        {
            return add(world->createSphereBody(0.5f, PHYSICS_BODY_DYNAMIC), at, into);
        }

        // Waits for a step still in flight, then runs the n steps one at a time. Each is completed
        // before the next starts, so the states read afterwards are those of step n.
        void runSteps(int n)
        {
            world->completeStep();
            for (int i = 0; i < n; ++i)
            {
                world->step(MeshDt);
                world->completeStep();
            }
        }
    };
}

// Makes tri meshes from three instances of one mesh, at scales 1, 2 and 3, and follows them
// through the world's two containers: the list ordered by use and the pool indexed by id. Each
// successful getTriMesh call gives the caller a reference of its own to release.
TEST_F(ODEMeshTest, TriMeshesAreBuiltOnceSharedAndKeptMostRecentFirst)
{
    // A repeated index and an edge under 1e-10 drop their triangles; the rest reach ODE reversed.
    CRefPtr<CCollisionMesh> mesh = floorMesh({3u, 3u, 1u});
    // This vertex, number 4, lies exactly on vertex 0, so triangle (0, 4, 2) has an edge of length
    // 0. The source triangles are then 0 (3, 3, 1), 1 (0, 1, 2), 2 (0, 2, 3) and 3 (0, 4, 2).
    const std::uint32_t tiny = mesh->setVertex(CCollisionMesh::AppendIndex, SVec3DF(-10.0f, 0.0f, -10.0f));
    for (std::uint32_t index : {0u, tiny, 2u})
    {
        mesh->setIndex(CCollisionMesh::AppendIndex, index);
    }
    CRefPtr<CPhysicsCollisionMeshInstance> first = instance(mesh.get());
    CODETriMesh* data = world->getTriMesh(first.get());
    ASSERT_NE(data, nullptr);
    const CArray<unsigned int>& indices = data->getIndices();
    // Source triangles 1 and 2 survive, which makes 2 x 3 = 6 indices, and (0, 1, 2) is stored as
    // 2, 1, 0. The triangle map leads back to the source numbers: kept triangle 0 was 1, and kept
    // triangle 1 was 2.
    ASSERT_EQ(indices.getSize(), 6u);
    EXPECT_EQ(indices[0], 2u);
    EXPECT_EQ(indices[1], 1u);
    EXPECT_EQ(indices[2], 0u);
    ASSERT_EQ(data->getTriangleMap().getSize(), 2u);
    EXPECT_EQ(data->getTriangleMap()[0], 1u);
    EXPECT_EQ(data->getTriangleMap()[1], 2u);
    EXPECT_EQ(world->getTriMeshes().getSize(), 1u);

    // A new tri mesh goes to the end; a repeated request moves its tri mesh to the front.
    CRefPtr<CPhysicsCollisionMeshInstance> second = instance(mesh.get(), 2.0);
    CODETriMesh* other = world->getTriMesh(second.get());
    EXPECT_EQ(world->getTriMeshes()[1], other);
    EXPECT_EQ(other->getVertices()[1].x, 20.0f);
    EXPECT_EQ(world->getTriMesh(second.get()), other);
    // Two requests for the same instance gave one tri mesh with two references, so it takes two
    // releases below, where the first tri mesh needs one.
    EXPECT_EQ(other->getRefCount(), 2);
    EXPECT_EQ(world->getTriMeshes()[0], other);
    EXPECT_EQ(world->getTriMeshes()[1], data);

    // The freed pool id goes to the next tri mesh; the highest id shrinks the pool instead.
    const std::uint32_t dataId = data->getManagedID();
    // This was the last reference, so the tri mesh is gone and its slot is emptied. The pool keeps
    // its length because the other tri mesh still holds a higher id.
    data->release();
    EXPECT_EQ(world->getTriMeshPool()[dataId], nullptr);
    CRefPtr<CPhysicsCollisionMeshInstance> third = instance(mesh.get(), 3.0);
    CODETriMesh* reused = world->getTriMesh(third.get());
    EXPECT_EQ(reused->getManagedID(), dataId);
    const std::uint64_t poolSize = world->getTriMeshPool().getSize();
    // The other tri mesh has the highest id. The second release deletes it, and the pool loses its
    // last slot instead of keeping an empty one.
    other->release();
    other->release();
    EXPECT_EQ(world->getTriMeshPool().getSize(), poolSize - 1);
    reused->release();

    // Refusals: another back end's instance, a mesh whose triangles are all degenerate, an empty mesh.
    CPhysicsCollisionMeshInstance foreign(mesh.get(), 1.0);
    EXPECT_EQ(odeMeshFailure([&] { world->getTriMesh(&foreign); }), "Mesh instance was not created from ODE");
    auto flat = CRefPtr<CCollisionMesh>::adopt(new CCollisionMesh(CNameTag()));
    flat->setVertex(CCollisionMesh::AppendIndex, SVec3DF(0.0f, 0.0f, 0.0f));
    for (std::uint32_t index : {0u, 0u, 0u})
    {
        flat->setIndex(CCollisionMesh::AppendIndex, index);
    }
    CRefPtr<CPhysicsCollisionMeshInstance> degenerate = instance(flat.get());
    // Taken before the refused call, to show that a tri mesh whose build raises is not left behind
    // in the list.
    const std::uint64_t meshes = world->getTriMeshes().getSize();
    EXPECT_EQ(odeMeshFailure([&] { world->getTriMesh(degenerate.get()); }), "Accessing array element outside range");
    EXPECT_EQ(world->getTriMeshes().getSize(), meshes);
    // A mesh without triangles is refused as soon as an instance is asked for, while the
    // degenerate one above got its instance and failed only when its tri mesh was built.
    auto empty = CRefPtr<CCollisionMesh>::adopt(new CCollisionMesh(CNameTag()));
    EXPECT_EQ(odeMeshFailure([&] { world->createCollisionMeshInstance(empty.get(), 1.0); }),
              "Cannot create an empty collision mesh instance");
}

TEST_F(ODEMeshTest, MeshBodiesHoldBallsAndRaysReportTheSourceTriangle)
{
    world->setGravity(SVec3DF(0.0f, -9.81f, 0.0f));
    // The degenerate first triangle makes the kept triangles 0 and 1 differ from their source
    // numbers 1 and 2, so a ray hit reported without the triangle map would be off by one.
    CRefPtr<CCollisionMesh> mesh = floorMesh({3u, 3u, 1u});
    CRefPtr<CPhysicsCollisionMeshInstance> shape = instance(mesh.get());
    CRefPtr<CPhysicsBody> ground =
        add(world->createMeshBody(shape.get(), PHYSICS_BODY_STATIC), SVec3DD(100.0, 0.0, 0.0));
    // Relative to the ground at x = 100 the ball is above (3, -2). It falls 1.5 units, which takes
    // about 35 steps, and the rest of the 90 let it settle.
    CRefPtr<CPhysicsBody> falling = ball(SVec3DD(103.0, 2.0, -2.0));
    runSteps(90);
    EXPECT_NEAR(falling->getLatestState().position.y, 0.5, 0.05);
    // The body's reference is the only one: the world's list counts none, and asking the body for
    // its tri mesh adds none, unlike asking the world.
    EXPECT_EQ(static_cast<CODEMeshBody*>(ground.get())->getTriMesh()->getRefCount(), 1);

    CArray<CRefPtr<CPhysicsBody>> skipBall;
    // The ball now rests where the first ray goes down and would be its closest hit, so the rays
    // at the ground leave it out.
    skipBall.add(falling);
    struct SCase
    {
        double x, z;
        std::int32_t triangle;
        float u, v;
    };
    // Here x and z are relative to the ground. The surface coordinates are the weights of the
    // triangle's second and third corners in source order. The point (3, -2) lies (13, 8) from
    // corner 0, and 0.25 x (20, 0) + 0.4 x (20, 20) = (13, 8). For (-3, 2) in triangle (0, 2, 3),
    // 0.35 x (20, 20) + 0.25 x (0, 20) = (7, 12).
    for (const SCase& c : {SCase{3.0, -2.0, 1, 0.25f, 0.4f}, SCase{-3.0, 2.0, 2, 0.35f, 0.25f}})
    {
        CArray<SContact> hits;
        ASSERT_EQ(space->rayCast(SVec3DD(100.0 + c.x, 5.0, c.z), SVec3DD(0.0, -1.0, 0.0), &skipBall,
                                 TRayCastMode::Closest, 10.0, hits, 1u),
                  1u);
        EXPECT_EQ(hits[0].body.get(), ground.get());
        EXPECT_EQ(hits[0].triangle, c.triangle);
        EXPECT_NEAR(hits[0].distance, 5.0, 1e-9);
        EXPECT_NEAR(hits[0].surfaceCoordinate.x, c.u, 1e-5f);
        EXPECT_NEAR(hits[0].surfaceCoordinate.y, c.v, 1e-5f);
    }
    // The ball's hit is not on a triangle.
    CArray<SContact> hits;
    ASSERT_EQ(space->rayCast(SVec3DD(103.0, 5.0, -2.0), SVec3DD(0.0, -1.0, 0.0), nullptr, TRayCastMode::Closest,
                             10.0, hits, 1u),
              1u);
    EXPECT_EQ(hits[0].body.get(), falling.get());
    EXPECT_EQ(hits[0].triangle, -1);
}

TEST_F(ODEMeshTest, StreamingMeshesCollideWithBodiesAndRaysThatComeNear)
{
    world->setGravity(SVec3DF(0.0f, -9.81f, 0.0f));
    CRefPtr<CCollisionMesh> mesh = floorMesh();
    CRefPtr<CPhysicsCollisionMeshInstance> shape = instance(mesh.get());
    CRefPtr<CPhysicsBody> ground = add(world->createStreamingMeshBody(shape.get(), PHYSICS_BODY_STATIC),
                                       SVec3DD(0.0, 0.0, 0.0));
    auto* streaming = static_cast<CODEStreamingMeshBody*>(ground.get());
    // Both bodies share one mesh instance. This one is 500 units below everything else, so no body
    // comes near enough for its geometry to be made.
    CRefPtr<CPhysicsBody> far = add(world->createStreamingMeshBody(shape.get(), PHYSICS_BODY_STATIC),
                                    SVec3DD(0.0, -500.0, 0.0));
    // Octree queries need a strict overlap: the ball starts slightly into the flat floor.
    CRefPtr<CPhysicsBody> falling = ball(SVec3DD(2.0, 0.45, 2.0));
    runSteps(1);
    // The first step put both in the octree and made the near one's geometry, in no ODE space.
    EXPECT_NE(ground->getNode(), nullptr);
    ASSERT_NE(streaming->getHandles().geometry, nullptr);
    // ODE's own space collision does not see a geometry that is in no space, so the pairs with
    // this one have to come from the octree.
    EXPECT_EQ(dGeomGetSpace(streaming->getHandles().geometry), nullptr);
    auto* distant = static_cast<CODEStreamingMeshBody*>(far.get());
    EXPECT_EQ(distant->getHandles().geometry, nullptr);
    {
        // Prepared (here outside a step, which is reported), it asks for its pose to be pushed again.
        Testing::CLogCapture log;
        // The isInTask check is logged but does not stop the call: the geometry is made all the
        // same.
        distant->prepare();
        EXPECT_NE(log.read().find("isInTask"), std::string::npos);
    }
    EXPECT_NE(distant->getHandles().geometry, nullptr);
    // The new geometry has no pose yet. With these change bits set, the next step pushes position,
    // rotation and velocities although nobody called a setter.
    EXPECT_EQ(far->getChanges(), PHYSICS_CHANGE_POSITION | PHYSICS_CHANGE_ROTATION | PHYSICS_CHANGE_LINEAR_VELOCITY |
                                     PHYSICS_CHANGE_ANGULAR_VELOCITY);
    runSteps(90);
    EXPECT_NEAR(falling->getLatestState().position.y, 0.5, 0.05);
    EXPECT_NE(falling->getContacts().getSize(), 0u);

    // Rays along their segment meet streaming meshes too; in mode Any the first hit ends the pass.
    CArray<SContact> hits;
    // The ray meets the near floor after 5 units and the far one after 505, both within 1000. The
    // point (-3, 2) is in (0, 2, 3), which is triangle 1 here because this floor has no leading
    // triangle.
    EXPECT_EQ(space->rayCast(SVec3DD(-3.0, 5.0, 2.0), SVec3DD(0.0, -1.0, 0.0), nullptr, TRayCastMode::All, 1000.0,
                             hits, 1u),
              2u);
    EXPECT_EQ(hits[0].body.get(), ground.get());
    EXPECT_EQ(hits[0].triangle, 1);
    EXPECT_EQ(hits[1].body.get(), far.get());
    hits.clear();
    EXPECT_EQ(space->rayCast(SVec3DD(-3.0, 5.0, 2.0), SVec3DD(0.0, -1.0, 0.0), nullptr, TRayCastMode::Any, 1000.0,
                             hits, 1u),
              1u);

    // A streaming mesh stays static.
    EXPECT_EQ(odeMeshFailure([&] { ground->setMass(1.0f); }), "ODE only supports static mesh bodies");
    // The refused call left the mass at 0, the value a body that is not dynamic starts with.
    EXPECT_EQ(ground->getMass(), 0.0f);
}

TEST_F(ODEMeshTest, BodyMovedToAnotherSpaceLeavesItsODEObjectsBehind)
{
    world->setGravity(SVec3DF(0.0f, -9.81f, 0.0f));
    auto other = CRefPtr<CODESpace>::adopt(static_cast<CODESpace*>(world->createSpace()));
    // The box is 2 high and centred at y = -1, so its top is at y = 0. It is in the second space,
    // where the ball cannot touch it yet.
    CRefPtr<CPhysicsBody> floor = add(world->createBoxBody(SVec3DF(10.0f, 2.0f, 10.0f), PHYSICS_BODY_STATIC),
                                      SVec3DD(0.0, -1.0, 0.0), other.get());
    CRefPtr<CPhysicsBody> falling = ball(SVec3DD(0.0, 0.6, 0.0));
    runSteps(1);
    dGeomID before = static_cast<CODESphereBody*>(falling.get())->getHandles().geometry;
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(dGeomGetSpace(before), space->getODESpace());

    // Out of its space it is in no ODE space; in the other one it gets new objects there. Dropping the
    // first space must not take the body's objects with it.
    space->removeBody(falling.get());
    EXPECT_EQ(static_cast<CODESphereBody*>(falling.get())->getHandles().geometry, nullptr);
    other->addBody(falling.get());
    space = nullptr;
    // The ball starts with its lowest point 0.1 above the floor. Resting at 0.5 with contacts
    // shows that its new objects collide in the second space.
    runSteps(60);
    dGeomID after = static_cast<CODESphereBody*>(falling.get())->getHandles().geometry;
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(dGeomGetSpace(after), other->getODESpace());
    EXPECT_NEAR(falling->getLatestState().position.y, 0.5, 0.05);
    EXPECT_NE(falling->getContacts().getSize(), 0u);
    // Both bodies are still alive and in this space, so it has to let go of bodies that outlive
    // it.
    other = nullptr;
}

TEST_F(ODEMeshTest, AddedContactsStopRecordingAtTheBodysLimit)
{
    CRefPtr<CPhysicsBody> crate = add(world->createBoxBody(SVec3DF(1.0f, 1.0f, 1.0f), PHYSICS_BODY_STATIC),
                                      SVec3DD(0.0, 0.0, 0.0));
    runSteps(1);
    // The calls run past the limit with growing depths. Entry 127 still has the depth of call 127,
    // 0.01 x 127 = 1.27, so contacts beyond the limit are dropped and do not overwrite earlier
    // ones.
    for (int i = 0; i < 129; ++i)
    {
        space->addContact(crate.get(), nullptr, SVec3DD(0.0, 0.5, 0.0), SVec3DF(0.0f, 1.0f, 0.0f), 0.01 * i);
    }
    ASSERT_EQ(crate->getContacts().getSize(), CODESpace::MaxBodyContacts);
    EXPECT_FLOAT_EQ(crate->getContacts()[127].depth, 1.27f);
}

namespace
{
    struct ODEJointTest : ODEMeshTest
    {
        // Takes over the new joint's reference and adds it to the fixture's space; attaching it is
        // left to the test. The cast is unchecked, so T has to be the class that the create call
        // makes.
        template <typename T> CRefPtr<T> joint(CPhysicsJoint* made)
        {
            auto result = CRefPtr<T>::adopt(static_cast<T*>(made));
            space->addJoint(result.get());
            return result;
        }
    };
}

TEST_F(ODEJointTest, HingeAxisIsNormalisedOnlyAtCreation)
{
    // The axis (0, 2, 0) has length 2 and is stored as (0, 1, 0) at creation, while setAxis below
    // keeps the same vector as it is given.
    auto hinge = CRefPtr<CPhysicsHingeJoint>::adopt(static_cast<CPhysicsHingeJoint*>(
        world->createHingeJoint(SVec3DD(1.0, 2.0, 3.0), SVec3DF(0.0f, 2.0f, 0.0f))));
    EXPECT_EQ(hinge->getAxis().y, 1.0f);
    hinge->setAxis(SVec3DF(0.0f, 2.0f, 0.0f));
    EXPECT_EQ(hinge->getAxis().y, 2.0f);
    // An axis of length 0 has no direction to scale to length 1. It stays zero and does not turn
    // into NaN.
    auto zero = CRefPtr<CPhysicsHingeJoint>::adopt(static_cast<CPhysicsHingeJoint*>(
        world->createHingeJoint(SVec3DD(0.0, 0.0, 0.0), SVec3DF(0.0f, 0.0f, 0.0f))));
    EXPECT_EQ(zero->getAxis().x, 0.0f);
    EXPECT_EQ(zero->getAxis().y, 0.0f);
    EXPECT_EQ(zero->getAxis().z, 0.0f);
}

TEST_F(ODEJointTest, JointedBodiesDoNotCollide)
{
    world->setGravity(SVec3DF(0.0f, 0.0f, 0.0f));
    CRefPtr<CPhysicsBody> a = ball(SVec3DD(0.0, 0.0, 0.0));
    // With radii of 0.5 and centres 0.6 apart the balls overlap by 0.4. Only the joint between
    // them keeps them from colliding, which is why no contacts may appear.
    CRefPtr<CPhysicsBody> b = ball(SVec3DD(0.6, 0.0, 0.0));
    auto fixed = joint<CODEFixedJoint>(world->createFixedJoint());
    fixed->attach(a.get(), b.get());
    runSteps(10);
    EXPECT_EQ(a->getContacts().getSize(), 0u);
    EXPECT_NEAR(b->getLatestState().position.x - a->getLatestState().position.x, 0.6, 1e-6);
    // Detached, the overlapping pair collides and is pushed apart.
    fixed->detach();
    runSteps(10);
    EXPECT_GT(b->getLatestState().position.x - a->getLatestState().position.x, 0.7);
}

TEST_F(ODEJointTest, OverloadedJointBreaksAfterItsStepAndODEDetachesNext)
{
    world->setGravity(SVec3DF(0.0f, -9.81f, 0.0f));
    CRefPtr<CPhysicsBody> hanging = ball(SVec3DD(0.0, 0.0, 0.0));
    auto hinge =
        joint<CODEHingeJoint>(world->createHingeJoint(SVec3DD(0.0, 1.0, 0.0), SVec3DF(0.0f, 0.0f, 1.0f)));
    // A null second body ties the ball to the world. The hinge is 1 unit straight above the ball,
    // so gravity pulls along the line to it and the ball does not swing.
    hinge->attach(hanging.get(), nullptr);
    runSteps(5);
    // Under the default thresholds the joint holds the ball against gravity.
    EXPECT_FALSE(hinge->isDetached());
    EXPECT_NEAR(hanging->getLatestState().position.y, 0.0, 1e-3);
    // The ball has mass 1, so the hinge has to carry 1 x 9.81 upwards.
    EXPECT_NEAR(hinge->getForce1().y, 9.81, 0.5);
    ASSERT_NE(hinge->getODEJoint(), nullptr);
    EXPECT_NE(dJointGetBody(hinge->getODEJoint(), 0), nullptr);

    // The load of 9.81 is above 5, so the next step breaks the joint. The joint and the body
    // forget each other right after that step, but ODE's own joint keeps its body until the step
    // after it.
    hinge->setBreakThresholds(5.0, 5.0);
    runSteps(1);
    EXPECT_TRUE(hinge->isDetached());
    // Asking with null means asking for a joint to the world.
    EXPECT_FALSE(hanging->isJointedTo(nullptr));
    EXPECT_EQ(hanging->getJoints().getSize(), 0u);
    runSteps(1);
    EXPECT_EQ(dJointGetBody(hinge->getODEJoint(), 0), nullptr);
    // Thirty steps of free fall from rest cover 9.81 / 4096 x 30 x 31 / 2, about 1.1 units, well
    // past the 0.5 checked here.
    runSteps(30);
    EXPECT_LT(hanging->getLatestState().position.y, -0.5);
}

TEST_F(ODEJointTest, FixedJointHoldsBodiesWhereTheGameLastPutThem)
{
    world->setGravity(SVec3DF(0.0f, -9.81f, 0.0f));
    CRefPtr<CPhysicsBody> held = ball(SVec3DD(0.0, 0.0, 0.0));
    runSteps(1);
    // The new position is pending when the joint attaches: it is fixed there.
    held->setPosition(SVec3DD(5.0, 3.0, 0.0), true);
    // The first step left the ball falling at about 0.15 units per second. Cleared, that speed
    // does not pull on the new joint.
    held->setLinearVelocity(SVec3DD(0.0, 0.0, 0.0), true);
    auto fixed = joint<CODEFixedJoint>(world->createFixedJoint());
    fixed->attach(held.get(), nullptr);
    runSteps(30);
    const SVec3DD at = held->getLatestState().position;
    EXPECT_NEAR(at.x, 5.0, 1e-3);
    EXPECT_NEAR(at.y, 3.0, 1e-3);

    // A hinge whose anchor moves while attached follows without re-attaching.
    auto hinge =
        joint<CODEHingeJoint>(world->createHingeJoint(SVec3DD(5.0, 4.0, 0.0), SVec3DF(0.0f, 0.0f, 1.0f)));
    CRefPtr<CPhysicsBody> swinging = ball(SVec3DD(5.0, 3.0, 0.0));
    hinge->attach(swinging.get(), nullptr);
    runSteps(1);
    hinge->setAnchor(SVec3DD(5.0, 5.0, 0.0));
    runSteps(1);
    dVector3 anchor;
    // The hinge has no second body, so its second anchor is the point fixed in the world. It reads
    // 5.0 however the ball moves. No change bits left on the hinge means that the step has taken
    // the new anchor over.
    dJointGetHingeAnchor2(hinge->getODEJoint(), anchor);
    EXPECT_NEAR(anchor[1], 5.0, 1e-9);
    EXPECT_EQ(hinge->getChanges(), 0u);
}

// Uses no fixture because the world itself has to be destroyed inside the test.
TEST(ODEPhysicsWorld, DestroyedWorldDeletesTriMeshesStillReferenced)
{
    auto world = CRefPtr<CODEPhysics>::adopt(new CODEPhysics(MeshDt, 15.0f));
    auto space = CRefPtr<CPhysicsSpace>::adopt(world->createSpace());
    CRefPtr<CCollisionMesh> mesh = floorMesh();
    auto shape = CRefPtr<CPhysicsCollisionMeshInstance>::adopt(world->createCollisionMeshInstance(mesh.get(), 1.0));
    auto ground = CRefPtr<CPhysicsBody>::adopt(world->createMeshBody(shape.get(), PHYSICS_BODY_STATIC));
    space->addBody(ground.get());
    ground->setPosition(SVec3DD(0.0, 0.0, 0.0), true);
    world->step(MeshDt);
    world->completeStep();
    // A reference the caller never gives back.
    CODETriMesh* kept = world->getTriMesh(shape.get());
    // One reference belongs to the ground body and one to the call above.
    EXPECT_EQ(kept->getRefCount(), 2);
    // The body goes first and gives back its own reference, so the world is destroyed while the
    // tri mesh still has the one kept here.
    ground = nullptr;
    space = nullptr;
    shape = nullptr;
    world = nullptr;
    // Only the test's own reference to the mesh is left, so the tri mesh and the instance have
    // given theirs back. The kept pointer now names a deleted object and must not be used.
    EXPECT_EQ(mesh->getRefCount(), 1);
}
