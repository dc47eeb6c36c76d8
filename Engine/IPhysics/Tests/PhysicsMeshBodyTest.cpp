#include "IKernel/Debugging/CException.h"
#include "IKernel/Tests/LogCapture.h"
#include "IPhysics/Bodies/CPhysicsMeshBody.h"
#include "IPhysics/Bodies/CPhysicsStreamingMeshBody.h"
#include "IPhysics/CPhysicsNode.h"
#include "IPhysics/Mesh/CCollisionMesh.h"
#include "IPhysics/Mesh/CPhysicsCollisionMeshInstance.h"
#include "IPhysics/TestSupport/CTestPhysics.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    std::string meshBodyFailure(const std::function<void()>& call)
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

    // One triangle spanning x0..x1 and y0..y1, with z from 1 to 2; flat when x0 equals x1.
    CRefPtr<CCollisionMesh> triangleMesh(float x0, float x1, float y0, float y1)
    {
        auto mesh = CRefPtr<CCollisionMesh>::adopt(new CCollisionMesh(CNameTag()));
        mesh->setVertex(CCollisionMesh::AppendIndex, SVec3DF(x0, y0, 1.0f));
        mesh->setVertex(CCollisionMesh::AppendIndex, SVec3DF(x1, y0, 2.0f));
        mesh->setVertex(CCollisionMesh::AppendIndex, SVec3DF(x1, y1, 1.5f));
        for (std::uint32_t index : {0u, 1u, 2u})
        {
            mesh->setIndex(CCollisionMesh::AppendIndex, index);
        }
        return mesh;
    }

    struct PhysicsMeshBodyTest : ::testing::Test
    {
        CRefPtr<CTestPhysics> world = CRefPtr<CTestPhysics>::adopt(new CTestPhysics());
        CRefPtr<CTestPhysicsSpace> space;

        void SetUp() override { space = CRefPtr<CTestPhysicsSpace>::adopt(world->createTestSpace()); }

        CRefPtr<CPhysicsCollisionMeshInstance> instance(CCollisionMesh* mesh, double scale)
        {
            return CRefPtr<CPhysicsCollisionMeshInstance>::adopt(world->createCollisionMeshInstance(mesh, scale));
        }
    };
}

TEST_F(PhysicsMeshBodyTest, InstancesAreSharedPerMeshAndCloseScale)
{
    CRefPtr<CCollisionMesh> mesh = triangleMesh(-1.0f, 3.0f, -2.0f, 2.0f);
    CRefPtr<CPhysicsCollisionMeshInstance> a = instance(mesh.get(), 2.0);
    CRefPtr<CPhysicsCollisionMeshInstance> b = instance(mesh.get(), 2.0);
    CRefPtr<CPhysicsCollisionMeshInstance> c = instance(mesh.get(), 2.000001);
    CRefPtr<CPhysicsCollisionMeshInstance> d = instance(mesh.get(), 2.1);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(a.get(), c.get());
    EXPECT_EQ(a->getRefCount(), 3);
    EXPECT_NE(a.get(), d.get());
    EXPECT_EQ(world->getInstancesOf(mesh.get()).getSize(), 2u);
    EXPECT_EQ(world->getInstances()[d->getManagedID()], d.get());
    // Each instance holds its mesh.
    EXPECT_EQ(mesh->getRefCount(), 3);

    // Scale 2 doubles the bounds and the sphere.
    const SBox3DD bounds = a->getBounds();
    EXPECT_EQ(bounds.min.x, -2.0);
    EXPECT_EQ(bounds.max.x, 6.0);
    EXPECT_EQ(bounds.min.y, -4.0);
    EXPECT_EQ(bounds.max.z, 4.0);
    EXPECT_FALSE(mesh->isBoundsDirty());
    const SSphere3DD sphere = a->getBoundingSphere();
    const SSphere3DD plain = mesh->getBoundingSphere();
    EXPECT_EQ(sphere.center.x, 2.0 * plain.center.x);
    EXPECT_EQ(sphere.center.x, 2.0);
    EXPECT_EQ(sphere.radius, 2.0 * plain.radius);

    // A released instance leaves the mesh's entry; the next request makes a new one.
    d = nullptr;
    EXPECT_EQ(world->getInstancesOf(mesh.get()).getSize(), 1u);
    EXPECT_EQ(mesh->getRefCount(), 2);

    // Registering twice, or removing what is not registered, is refused.
    EXPECT_EQ(meshBodyFailure([&] { world->add(a.get()); }), "Collision mesh instance already in table\n");
    CPhysicsCollisionMeshInstance loose(mesh.get(), 3.0);
    EXPECT_EQ(meshBodyFailure([&] { world->remove(&loose); }), "Collision mesh instance not in table\n");
}

TEST_F(PhysicsMeshBodyTest, MeshBodiesTakeTheirBoundsFromTheInstance)
{
    CRefPtr<CCollisionMesh> mesh = triangleMesh(0.0f, 1.0f, 0.0f, 1.0f);
    CRefPtr<CPhysicsCollisionMeshInstance> scaled = instance(mesh.get(), 3.0);

    auto fixed = CRefPtr<CPhysicsBody>::adopt(world->createMeshBody(scaled.get(), PHYSICS_BODY_STATIC));
    auto* meshBody = dynamic_cast<CPhysicsMeshBody*>(fixed.get());
    ASSERT_NE(meshBody, nullptr);
    EXPECT_EQ(meshBody->getInstance(), scaled.get());
    EXPECT_EQ(fixed->getLocalBounds().max.x, 3.0);
    EXPECT_EQ(fixed->getWorldBounds().max.y, 3.0);
    EXPECT_EQ(fixed->getMass(), 0.0f);
    EXPECT_FALSE(fixed->isGravityEnabled());

    auto moving = CRefPtr<CPhysicsBody>::adopt(world->createMeshBody(scaled.get(), PHYSICS_BODY_DYNAMIC));
    EXPECT_EQ(moving->getMass(), 1.0f);
    EXPECT_TRUE(moving->isGravityEnabled());
    EXPECT_EQ(scaled->getRefCount(), 3);

    auto streaming =
        CRefPtr<CPhysicsBody>::adopt(world->createStreamingMeshBody(scaled.get(), PHYSICS_BODY_STATIC));
    EXPECT_EQ(streaming->getLocalBounds().min.z, 3.0);
    EXPECT_EQ(scaled->getRefCount(), 4);

    const std::uint64_t bodies = world->getBodies().getSize();
    EXPECT_EQ(meshBodyFailure([&] { world->createMeshBody(nullptr, PHYSICS_BODY_STATIC); }), "Invalid mesh");
    EXPECT_EQ(meshBodyFailure([&] { world->createStreamingMeshBody(nullptr, PHYSICS_BODY_STATIC); }),
              "Invalid mesh");
    EXPECT_EQ(meshBodyFailure([&] { world->createStreamingMeshBody(scaled.get(), PHYSICS_BODY_DYNAMIC); }),
              "Dynamic mesh bodies not implemented yet");
    EXPECT_EQ(world->getBodies().getSize(), bodies);
    EXPECT_EQ(scaled->getRefCount(), 4);
}

namespace
{
    // A space whose octree is split, with a streaming body driven through its preStep.
    struct StreamingMeshBodyTest : PhysicsMeshBodyTest
    {
        std::vector<CTestPhysicsBody*> fillers;

        void SetUp() override
        {
            PhysicsMeshBodyTest::SetUp();
            // Seven small bodies near the origin plus the streaming body make eight: the root splits.
            for (int i = 0; i < 7; ++i)
            {
                CTestPhysicsBody* body = world->createTestBody(
                    PHYSICS_BODY_STATIC, SBox3DD(SVec3DD(-1.0, -1.0, -1.0), SVec3DD(1.0, 1.0, 1.0)));
                space->getTree().insert(body);
                fillers.push_back(body);
            }
        }

        void TearDown() override
        {
            for (CTestPhysicsBody* body : fillers)
            {
                if (body->getNode() != nullptr)
                {
                    space->getTree().remove(body);
                }
                body->release();
            }
            world->completeStep();
        }

        CRefPtr<CPhysicsBody> streamingBody(CCollisionMesh* mesh)
        {
            CRefPtr<CPhysicsCollisionMeshInstance> shape = instance(mesh, 1.0);
            auto body = CRefPtr<CPhysicsBody>::adopt(world->createStreamingMeshBody(shape.get(), PHYSICS_BODY_STATIC));
            space->addBody(body.get());
            return body;
        }

        static void moveTo(CPhysicsBody* body, const SVec3DD& position)
        {
            body->setPosition(position, true);
            body->preStep();
        }
    };
}

TEST_F(StreamingMeshBodyTest, BodyStaysInItsLeafUntilItOutgrowsItOrFitsAChild)
{
    CPhysicsNode* root = space->getTree().getRoot();
    // A flat wall in the plane x = 0 of its own space.
    CRefPtr<CPhysicsBody> wall = streamingBody(triangleMesh(0.0f, 0.0f, 0.0f, 10.0f).get());
    EXPECT_EQ(wall->getNode(), nullptr);

    moveTo(wall.get(), SVec3DD(100.0, 0.0, 0.0));
    ASSERT_FALSE(root->isLeaf());
    CPhysicsNode* upper = wall->getNode();
    ASSERT_NE(upper, nullptr);
    EXPECT_EQ(upper->getParent(), root);
    EXPECT_GT(upper->getBounds().min.x, -1.0);

    // On the plane x = 0 the wall lies in the lower octant too, which a fresh insert would pick first;
    // still inside its leaf, it is not moved.
    moveTo(wall.get(), SVec3DD(0.0, 0.0, 0.0));
    EXPECT_EQ(wall->getNode(), upper);

    // Straddling the centre it outgrows its leaf and goes up to the root.
    moveTo(wall.get(), SVec3DD(0.0, -5.0, 0.0));
    EXPECT_EQ(wall->getNode(), root);
    // Fitting one of the root's children again, it moves down.
    moveTo(wall.get(), SVec3DD(50.0, 50.0, 50.0));
    ASSERT_NE(wall->getNode(), nullptr);
    EXPECT_EQ(wall->getNode()->getParent(), root);

    // Leaving the space takes it out of the octree; a later preStep has no octree to keep.
    space->removeBody(wall.get());
    EXPECT_EQ(wall->getNode(), nullptr);
    Testing::CLogCapture log;
    moveTo(wall.get(), SVec3DD(0.0, 0.0, 0.0));
    EXPECT_NE(log.read().find("m_space != nullptr"), std::string::npos);
    EXPECT_EQ(wall->getNode(), nullptr);
}

TEST_F(StreamingMeshBodyTest, DestroyedBodyLeavesTreeAndDropsItsInstance)
{
    CRefPtr<CCollisionMesh> mesh = triangleMesh(0.0f, 1.0f, 0.0f, 1.0f);
    CRefPtr<CPhysicsBody> rock = streamingBody(mesh.get());
    moveTo(rock.get(), SVec3DD(200.0, 0.0, 0.0));
    ASSERT_NE(rock->getNode(), nullptr);
    CPhysicsCollisionMeshInstance* shape = static_cast<CPhysicsStreamingMeshBody*>(rock.get())->getInstance();
    const int before = shape->getRefCount();
    Testing::CLogCapture log;
    rock = nullptr;
    world->completeStep(); // the queued body is deleted at the boundary
    EXPECT_EQ(log.read().find("Assert failed"), std::string::npos);
    // The instance's last reference went with the body: the mesh is free again.
    EXPECT_EQ(before, 1);
    EXPECT_EQ(mesh->getRefCount(), 1);
}
