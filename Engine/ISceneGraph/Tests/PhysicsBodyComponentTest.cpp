/*
 * Checks how a physics body component keeps a scene node and a body in step, in either direction.
 * Its sync mode decides whether the body's state is written to the node or the node's transform is
 * sent to the body, and syncing happens on attaching and on the node's update. Changes sent to a
 * body are deferred, so its latest state shows them before its current state does. The first
 * fixture uses a test world and a body that counts setter calls; the second runs a real ODE world,
 * where a step must be completed before results are read. The XML readers for positions and
 * rotations are tested in between, without a world.
 */
#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/Tests/LogCapture.h"
#include "IODEPhysics/CODEPhysics.h"
#include "IPhysics/CPhysicsSpace.h"
#include "IPhysics/Mesh/CCollisionMesh.h"
#include "IPhysics/TestSupport/CTestPhysics.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Components/Physics/CBoxBodyComponent.h"
#include "ISceneGraph/Components/Physics/CMeshBodyComponent.h"
#include "ISceneGraph/Components/Physics/XMLTransformReaders.h"
#include "ISceneGraph/Nodes/CTransformNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace Orvane::Engine;

namespace
{
    // Counts what the component sends through the deferred setters.
    class CCountingBody : public CTestPhysicsBody
    {
    public:
        using CTestPhysicsBody::CTestPhysicsBody;
        // Counts, then forwards, so the body still records the change and getLatestState can be
        // checked afterwards. setStates does not pass through here, which lets a test place the
        // body without disturbing the counts.
        void setPosition(const SVec3DD& position, bool reset) override
        {
            ++m_positions;
            CTestPhysicsBody::setPosition(position, reset);
        }
        void setRotation(const SMatrix44F& rotation, bool reset) override
        {
            ++m_rotations;
            CTestPhysicsBody::setRotation(rotation, reset);
        }
        int m_positions = 0;
        int m_rotations = 0;
    };

    SPhysicsBodyState stateAt(const SVec3DD& position, const SMatrix44F& rotation = SMatrix44F())
    {
        SPhysicsBodyState state;
        state.position = position;
        state.rotation = rotation;
        return state;
    }

    // A tolerance of 0.0 demands exact equality, which suits results that involve no rounding;
    // turned positions need a small allowance.
    void expectBodyNear(const SVec3DD& actual, const SVec3DD& expected, double tolerance, const char* what)
    {
        EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
        EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
        EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
    }

    // The same rotation, whatever the sign.
    void expectSameTurn(const SQuaternionF& actual, const SQuaternionF& expected, const char* what)
    {
        // For unit quaternions the dot product is 1 when they are equal and -1 when one is the
        // negative of the other, and both pairs describe the same rotation. Taking the absolute
        // value accepts either; the inputs must have unit length for this to hold.
        const float dot = actual.x * expected.x + actual.y * expected.y + actual.z * expected.z + actual.w * expected.w;
        EXPECT_NEAR(std::abs(dot), 1.0f, 1e-5f) << what;
    }

    class PhysicsBodyComponentTest : public ::testing::Test
    {
    protected:
        PhysicsBodyComponentTest() { m_world->makeDefaultMaterial(); }

        CRefPtr<CTransformNode> node(const char* name)
        {
            return CRefPtr<CTransformNode>::adopt(new CTransformNode(CNameTag(name), m_scene.get(), 4));
        }

        CRefPtr<CCountingBody> body(std::uint32_t flags)
        {
            // The body is constructed directly instead of being requested from the world, so its
            // manager has to be set by hand.
            auto made = CRefPtr<CCountingBody>::adopt(new CCountingBody(m_world.get(), flags));
            made->setManager(m_world.get());
            return made;
        }

        // Declared before the scene because the scene's initialiser takes its address; members are
        // destroyed in reverse, so the scene's reference is dropped while the entity manager still
        // exists.
        CEntityManager m_entities{1};
        CRefPtr<CScene> m_scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), nullptr, &m_entities));
        CRefPtr<CTestPhysics> m_world = CRefPtr<CTestPhysics>::adopt(new CTestPhysics());
    };

    CString decimalText(float value)
    {
        CString text;
        // Nine significant digits are enough to bring any finite float back unchanged from text,
        // so the rotation checks measure the reader and not the formatting.
        text.format("%.9g", static_cast<double>(value));
        return text;
    }

    // A quaternion holds the sine and cosine of half the angle. A quarter turn is 90 degrees, so
    // both are taken at 45 degrees (0.78539816 radians) and come out near 0.7071.
    const float QuarterTurnSin = std::sin(0.78539816f);
    const float QuarterTurnCos = std::cos(0.78539816f);
} // namespace

TEST_F(PhysicsBodyComponentTest, BodyDrivesTheNodeThroughItsNearestTransformAncestor)
{
    CRefPtr<CCountingBody> dynamic = body(PHYSICS_BODY_DYNAMIC);
    // All four state blocks get the same value, so the result does not depend on which of them the
    // component reads.
    dynamic->setStates(stateAt(SVec3DD(10.0, 0.0, 0.0)), stateAt(SVec3DD(10.0, 0.0, 0.0)),
                       stateAt(SVec3DD(10.0, 0.0, 0.0)), stateAt(SVec3DD(10.0, 0.0, 0.0)));
    CRefPtr<CTransformNode> root = node("BodyDrivenRoot");
    CRefPtr<CPhysicsBodyComponent> component =
        CRefPtr<CPhysicsBodyComponent>::adopt(new CPhysicsBodyComponent(m_scene.get()));
    EXPECT_EQ(component->m_syncMode, CPhysicsBodyComponent::BodyDrivesNode);
    component->setBody(dynamic.get());
    // Must be set before attaching, because attaching already syncs. With an unturned body the
    // node lands at (10, 0, 0) + (0, 1, 0) = (10, 1, 0).
    component->m_offset = SVec3DD(0.0, 1.0, 0.0);
    // Attaching syncs at once.
    root->addComponent(component.get());
    expectBodyNear(root->getPosition(), SVec3DD(10.0, 1.0, 0.0), 0.0, "root");

    // Under a moved and turned parent the node's world transform is still the body's: the offset turns
    // with the body, and both go into the parent's space.
    CRefPtr<CTransformNode> parent = node("BodyDrivenParent");
    parent->setPosition(SVec3DD(5.0, 0.0, 0.0));
    parent->setOrientation(SQuaternionF(0.0f, QuarterTurnSin, 0.0f, QuarterTurnCos));
    CRefPtr<CTransformNode> child = node("BodyDrivenChild");
    parent->addChild(child.get());
    const SQuaternionF bodyTurn(QuarterTurnSin, 0.0f, 0.0f, QuarterTurnCos);
    const SPhysicsBodyState turned = stateAt(SVec3DD(10.0, 0.0, 0.0), bodyTurn.toMatrix());
    dynamic->setStates(turned, turned, turned, turned);
    // One component serves both halves of the test, so it leaves root before it joins child.
    root->removeComponent(component.get());
    child->addComponent(component.get());
    // The expected world position is (10, 0, 1). Relative to the parent at (5, 0, 0) that is (5,
    // 0, 1), and undoing the parent's quarter turn about y gives a local position of (-1, 0, 5).
    child->update(0.0f);
    // (0, 1, 0) turned a quarter about x is (0, 0, 1).
    expectBodyNear(child->getWorldPosition(), SVec3DD(10.0, 0.0, 1.0), 1e-6, "child");
    expectSameTurn(child->getWorldOrientation(), bodyTurn, "child");
    child->removeComponent(component.get());
}

TEST_F(PhysicsBodyComponentTest, NodeDrivesTheBodyOnlyAfterARealChange)
{
    CRefPtr<CCountingBody> placed = body(PHYSICS_BODY_STATIC);
    CRefPtr<CTransformNode> owner = node("NodeDrivenOwner");
    CRefPtr<CPhysicsBodyComponent> component =
        CRefPtr<CPhysicsBodyComponent>::adopt(new CPhysicsBodyComponent(m_scene.get()));
    component->setBody(placed.get());
    // Set before addComponent, which syncs at once: in the default mode that first sync would
    // write the body's state to the node instead.
    component->m_syncMode = CPhysicsBodyComponent::NodeDrivesBody;
    owner->addComponent(component.get());
    // Node and body agree: the first sync finds nothing to send.
    EXPECT_FALSE(component->m_transformChanged);
    EXPECT_EQ(placed->m_positions, 0);

    // A difference below the scene's epsilons is not sent.
    const SPhysicsBodyState near = stateAt(SVec3DD(1e-9, 0.0, 0.0));
    placed->setStates(near, near, near, near);
    // The node has not moved, so the message is delivered by hand to make the update compare
    // transforms. Otherwise the zero count below could simply mean that no comparison took place.
    component->onNotify(CTransformNode::getInvalidateNotificationCode(), 0);
    component->onNotify(12345u, 0);
    owner->update(0.0f);
    EXPECT_EQ(placed->m_positions, 0);
    EXPECT_FALSE(component->m_transformChanged);

    // A 1-unit move is sent once, both position and rotation; a transform message starts it.
    owner->setPosition(SVec3DD(1.0, 0.0, 0.0));
    // setPosition raises the flag immediately, but nothing reaches the body until update. The
    // second update then finds no new change, which is why both counts stay at 1.
    EXPECT_TRUE(component->m_transformChanged);
    owner->update(0.0f);
    owner->update(0.0f);
    EXPECT_EQ(placed->m_positions, 1);
    EXPECT_EQ(placed->m_rotations, 1);
    // The latest state already holds the sent 1.0, while the current state checked below still has
    // the 1e-9 placed earlier.
    EXPECT_EQ(placed->getLatestState().position.x, 1.0);
    EXPECT_NE(placed->getChanges() & PHYSICS_CHANGE_POSITION, 0u);
    // The body's current block waits for the step.
    EXPECT_EQ(placed->getCurrentState().position.x, 1e-9);

    // A turn alone is a real change too.
    const SPhysicsBodyState there = stateAt(SVec3DD(1.0, 0.0, 0.0));
    // Puts the body where the node already is, so that only the rotation differs in the next
    // comparison.
    placed->setStates(there, there, there, there);
    owner->setOrientation(SQuaternionF(0.0f, QuarterTurnSin, 0.0f, QuarterTurnCos));
    owner->update(0.0f);
    EXPECT_EQ(placed->m_rotations, 2);
    expectSameTurn(SQuaternionF(placed->getLatestState().rotation), owner->getWorldOrientation(), "turn");

    // Any other mode does nothing.
    component->m_syncMode = 3;
    owner->setPosition(SVec3DD(9.0, 0.0, 0.0));
    owner->update(0.0f);
    // The count is 2 from the move and the turn, since a turn sends the position as well. The move
    // to x = 9 under mode 3 adds nothing.
    EXPECT_EQ(placed->m_positions, 2);
    owner->removeComponent(component.get());
}

TEST_F(PhysicsBodyComponentTest, NonTransformOwnerIsAssertedAndLeftAlone)
{
    // Has to exist before the component is attached, so that assertion text logged from the first
    // sync onwards is captured.
    Testing::CLogCapture log;
    CRefPtr<CSceneNode> plain = CRefPtr<CSceneNode>::adopt(new CSceneNode(CNameTag("BodyOnPlainNode"), m_scene.get(), 4));
    CRefPtr<CCountingBody> moving = body(PHYSICS_BODY_DYNAMIC);
    CRefPtr<CPhysicsBodyComponent> component =
        CRefPtr<CPhysicsBodyComponent>::adopt(new CPhysicsBodyComponent(m_scene.get()));
    component->setBody(moving.get());
    plain->addComponent(component.get());
    EXPECT_NO_THROW(plain->update(0.1f));
    // Looks for the text of the asserted condition. The failed assertion is expected to be logged
    // while update returns normally.
    EXPECT_NE(log.read().find("node != nullptr"), std::string::npos) << log.read();
    plain->removeComponent(component.get());
    // No owner: nothing.
    EXPECT_NO_THROW(component->sync());
}

TEST(ActorTransformReaders, PositionsAndRotationsInBothAxisConventions)
{
    CXML document;
    CXMLNode* element = document.getRoot()->createChild("Actor");
    auto position = [&](const char* type) {
        // The two calls use different child names, so each lookup by name finds the child just
        // made and not the one from the earlier call.
        CXMLNode* child = element->createChild(type == nullptr ? "Plain" : "Max");
        child->setAttribute("X", "1")->setAttribute("Y", "2")->setAttribute("Z", "3");
        if (type != nullptr)
        {
            child->setAttribute("Type", type);
        }
        // The fallback shares no component with the written (1, 2, 3), so a reader that missed the
        // child could not pass by accident.
        return readXMLPosition(*element, child->getName(), SVec3DD(7.0, 8.0, 9.0));
    };
    expectBodyNear(position(nullptr), SVec3DD(1.0, 2.0, 3.0), 0.0, "plain");
    // With this type y and z change places, so (1, 2, 3) is read as (1, 3, 2).
    expectBodyNear(position("3dsMax"), SVec3DD(1.0, 3.0, 2.0), 0.0, "3ds Max");
    // A missing child keeps the default; its components are not exchanged.
    expectBodyNear(readXMLPosition(*element, "Missing", SVec3DD(7.0, 8.0, 9.0)), SVec3DD(7.0, 8.0, 9.0), 0.0, "missing");

    struct SCase
    {
        const char* type;
        SQuaternionF written;
        SQuaternionF expected;
    };
    const SQuaternionF aboutY(0.0f, QuarterTurnSin, 0.0f, QuarterTurnCos);
    const SQuaternionF aboutZ(0.0f, 0.0f, QuarterTurnSin, QuarterTurnCos);
    // A quarter turn about y becomes one about z only for the exact spelling "3dsMax"; "3dsmax" is
    // read as if no type were given. The identity case matters because its vector part has zero
    // length, and normalising that as an axis would divide by zero.
    const SCase cases[] = {
        {"3dsMax", aboutY, aboutZ},
        {nullptr, aboutY, aboutY},
        {"3dsmax", aboutY, aboutY},
        // An identity has no axis to exchange and stays the identity.
        {"3dsMax", SQuaternionF(), SQuaternionF()},
    };
    for (const SCase& c : cases)
    {
        // A fresh document per case leaves just one Rotation child for the reader to find.
        CXML rotationDocument;
        CXMLNode* actor = rotationDocument.getRoot()->createChild("Actor");
        CXMLNode* rotation = actor->createChild("Rotation");
        rotation->setAttribute("X", decimalText(c.written.x));
        rotation->setAttribute("Y", decimalText(c.written.y));
        rotation->setAttribute("Z", decimalText(c.written.z));
        rotation->setAttribute("W", decimalText(c.written.w));
        if (c.type != nullptr)
        {
            rotation->setAttribute("Type", c.type);
        }
        const SQuaternionF read = readXMLRotation(*actor, SQuaternionF());
        const std::string label = c.type == nullptr ? "no type" : c.type;
        // Components are compared directly, so unlike expectSameTurn this also fails if the reader
        // returns the negated quaternion.
        EXPECT_NEAR(read.x, c.expected.x, 1e-6f) << label;
        EXPECT_NEAR(read.y, c.expected.y, 1e-6f) << label;
        EXPECT_NEAR(read.z, c.expected.z, 1e-6f) << label;
        EXPECT_NEAR(read.w, c.expected.w, 1e-6f) << label;
        EXPECT_FALSE(std::isnan(read.w)) << label;
    }
    CXML empty;
    // Without a Rotation child the fallback comes back. aboutY is used because its y of about
    // 0.7071 cannot be confused with the 0 of an identity.
    const SQuaternionF kept = readXMLRotation(*empty.getRoot(), aboutY);
    EXPECT_EQ(kept.y, aboutY.y);
}

namespace
{
    // A power of two is exact in binary floating point, so products such as 192 * 1/64 = 3 carry
    // no rounding of the step length.
    constexpr float OdeStep = 1.0f / 64.0f;

    // A 20 x 20 floor at y = 0.
    CRefPtr<CCollisionMesh> floorMesh()
    {
        auto mesh = CRefPtr<CCollisionMesh>::adopt(new CCollisionMesh(CNameTag()));
        for (const SVec3DF& v : {SVec3DF(-10.0f, 0.0f, -10.0f), SVec3DF(10.0f, 0.0f, -10.0f),
                                 SVec3DF(10.0f, 0.0f, 10.0f), SVec3DF(-10.0f, 0.0f, 10.0f)})
        {
            mesh->setVertex(CCollisionMesh::AppendIndex, v);
        }
        // Two triangles, 0-1-2 and 0-2-3, share the diagonal from vertex 0 to vertex 2. The
        // indices rely on the corners having been appended in the order above, around the edge of
        // the square.
        for (std::uint32_t index : {0u, 1u, 2u, 0u, 2u, 3u})
        {
            mesh->setIndex(CCollisionMesh::AppendIndex, index);
        }
        return mesh;
    }

    class ODEBodyComponentTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            m_space = CRefPtr<CPhysicsSpace>::adopt(m_world->createSpace());
            m_world->step(0.0f);
            m_world->completeStep();
        }

        // Completes any step still open before the fixture's members are released.
        void TearDown() override { m_world->completeStep(); }

        void runSteps(int count)
        {
            for (int i = 0; i < count; ++i)
            {
                // Each step is completed before the next starts, so callers can read body states
                // as soon as this returns.
                m_world->step(OdeStep);
                m_world->completeStep();
            }
        }

        CRefPtr<CTransformNode> node(const char* name)
        {
            return CRefPtr<CTransformNode>::adopt(new CTransformNode(CNameTag(name), m_scene.get(), 4));
        }

        CEntityManager m_entities{1};
        CRefPtr<CScene> m_scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), nullptr, &m_entities));
        CRefPtr<CODEPhysics> m_world = CRefPtr<CODEPhysics>::adopt(new CODEPhysics(OdeStep, 15.0f));
        // Declared after the world that creates it, so its reference is released first.
        CRefPtr<CPhysicsSpace> m_space;
    };
} // namespace

TEST_F(ODEBodyComponentTest, MeshBodiesTakeTheirModeFromTheFlagsAndLeaveTheSpace)
{
    CRefPtr<CCollisionMesh> mesh = floorMesh();
    struct SCase
    {
        std::uint32_t flags;
        bool streaming;
        std::int32_t mode;
    };
    // The flags alone pick the mode: static gives 2 and dynamic gives 1, and turning streaming on
    // for a static body still gives 2.
    for (const SCase& c : {SCase{PHYSICS_BODY_STATIC, false, 2}, SCase{PHYSICS_BODY_DYNAMIC, false, 1},
                           SCase{PHYSICS_BODY_STATIC, true, 2}})
    {
        auto component = CRefPtr<CMeshBodyComponent>::adopt(
            new CMeshBodyComponent(m_scene.get(), m_space.get(), mesh.get(), 2.0, c.flags, c.streaming));
        EXPECT_EQ(component->m_syncMode, c.mode) << c.flags;
        CRefPtr<CPhysicsBody> held = component->getBody();
        ASSERT_NE(held.get(), nullptr);
        EXPECT_EQ(held->getSpace(), m_space.get());
        EXPECT_EQ(held->getFlags(), c.flags);
        // One of the two references is held itself, so an extra one left behind while the
        // component was built would show up here.
        EXPECT_EQ(held->getRefCount(), 2);
        m_world->completeStep();
        // Drops the only reference to the component and so destroys it. The body survives through
        // held, which makes it possible to ask it for its space afterwards.
        component = nullptr;
        EXPECT_EQ(held->getSpace(), nullptr) << "the body left the space with its component";
    }
    auto box = CRefPtr<CBoxBodyComponent>::adopt(new CBoxBodyComponent(m_scene.get()));
    EXPECT_EQ(box->m_syncMode, CPhysicsBodyComponent::BodyDrivesNode);
    EXPECT_NE(box->getTypeID(), CRefPtr<CPhysicsBodyComponent>::adopt(new CPhysicsBodyComponent(m_scene.get()))->getTypeID());
}

TEST_F(ODEBodyComponentTest, NodeFollowsADynamicBoxTheStepMoved)
{
    // Bodies take the world's gravity when they are made.
    m_world->setGravity(SVec3DF(0.0f, 0.0f, 0.0f));
    CRefPtr<CPhysicsBody> made =
        CRefPtr<CPhysicsBody>::adopt(m_world->createBoxBody(SVec3DF(1.0f, 1.0f, 1.0f), PHYSICS_BODY_DYNAMIC));
    m_space->addBody(made.get());
    auto component = CRefPtr<CBoxBodyComponent>::adopt(new CBoxBodyComponent(m_scene.get()));
    component->setBody(made.get());
    CRefPtr<CTransformNode> crate = node("SteppedCrate");
    crate->addComponent(component.get());

    // 192 units per second for one 1/64 s step: the step moves the box to (3, 0, 0).
    made->setLinearVelocity(SVec3DD(192.0, 0.0, 0.0), false);
    int steps = 0;
    // The threshold lies between the start at 0 and the expected 3, so the loop ends on the first
    // state that shows the move. Two steps' worth of travel would give 6 and fail the check below.
    // The limit of 4 keeps a body that never moves from looping forever.
    while (made->getCurrentState().position.x < 2.5 && steps < 4)
    {
        runSteps(1);
        ++steps;
    }
    EXPECT_NEAR(made->getCurrentState().position.x, 3.0, 1e-9);
    EXPECT_EQ(crate->getPosition().x, 0.0) << "the node waits for its update";
    crate->update(OdeStep);
    expectBodyNear(crate->getPosition(), SVec3DD(3.0, 0.0, 0.0), 1e-9, "crate");
    crate->removeComponent(component.get());
}

TEST_F(ODEBodyComponentTest, StaticMeshBodyFollowsItsMovedNodeAfterTheNextStep)
{
    CRefPtr<CCollisionMesh> mesh = floorMesh();
    auto component = CRefPtr<CMeshBodyComponent>::adopt(
        new CMeshBodyComponent(m_scene.get(), m_space.get(), mesh.get(), 1.0, PHYSICS_BODY_STATIC, false));
    CRefPtr<CTransformNode> ground = node("MovedGround");
    ground->addComponent(component.get());
    // A plain pointer is enough here because component keeps the body alive until the end of the
    // test.
    CPhysicsBody* made = component->getBody();

    ground->setPosition(SVec3DD(0.0, 5.0, 0.0));
    ground->setOrientation(SQuaternionF(0.0f, QuarterTurnSin, 0.0f, QuarterTurnCos));
    ground->update(OdeStep);
    EXPECT_EQ(made->getCurrentState().position.y, 0.0) << "deferred to the step";
    // The node stays still during these steps, so once the deferred transform has been taken over,
    // a further step leaves the expected position unchanged.
    runSteps(2);
    expectBodyNear(made->getCurrentState().position, SVec3DD(0.0, 5.0, 0.0), 1e-9, "ground body");
    expectSameTurn(SQuaternionF(made->getCurrentState().rotation), ground->getWorldOrientation(), "ground body");
    ground->removeComponent(component.get());
}
