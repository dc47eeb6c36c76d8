/*
 * Checks that a joint, its two bodies, its space and the world agree on who is connected to whom
 * as joints are attached, broken and released. A last release unlinks a body or joint at once but
 * only queues it for deletion, which completeStep carries out. The fixture therefore supplies a
 * world and a space, and ends each test with a completeStep. Expected refusals are compared by
 * message through a helper that turns the exception into a string.
 */
#include "IKernel/Debugging/CException.h"
#include "IPhysics/Joints/CPhysicsFixedJoint.h"
#include "IPhysics/Joints/CPhysicsHingeJoint.h"
#include "IPhysics/TestSupport/CTestPhysics.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace Orvane::Engine;

namespace
{
    // Copies the message into a string before the exception object goes away. A call that throws
    // nothing yields a marker text, so the comparison fails readably; exceptions of other types
    // pass through to the test framework.
    std::string jointFailure(const std::function<void()>& call)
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

    // A fixed joint whose last-step forces the test sets, as a back end's feedback would.
    class CLoadedJoint : public CPhysicsFixedJoint
    {
    public:
        // Overwrites all four inherited vectors, so nothing from an earlier case is left when
        // postStep compares them with the thresholds.
        void load(const SVec3DD& force1, const SVec3DD& torque1, const SVec3DD& force2, const SVec3DD& torque2)
        {
            m_force1 = force1;
            m_torque1 = torque1;
            m_force2 = force2;
            m_torque2 = torque2;
        }
    };

    struct PhysicsJointTest : ::testing::Test
    {
        CRefPtr<CTestPhysics> world = CRefPtr<CTestPhysics>::adopt(new CTestPhysics());
        CRefPtr<CTestPhysicsSpace> space;

        void SetUp() override { space = CRefPtr<CTestPhysicsSpace>::adopt(world->createTestSpace()); }
        // The test's local handles are gone by now, so objects they queued are deleted while the
        // space and world still exist.
        void TearDown() override { world->completeStep(); }

        // The returned handle owns the body's only counted reference; being in the space does not
        // keep the body alive.
        CRefPtr<CPhysicsBody> body()
        {
            auto made = CRefPtr<CPhysicsBody>::adopt(world->createTestBody(PHYSICS_BODY_DYNAMIC));
            space->addBody(made.get());
            return made;
        }
    };
}

TEST_F(PhysicsJointTest, AttachAndDetachKeepBothSidesInStep)
{
    CRefPtr<CPhysicsBody> a = body();
    CRefPtr<CPhysicsBody> b = body();
    auto joint = CRefPtr<CPhysicsJoint>::adopt(world->createFixedJoint());
    EXPECT_TRUE(joint->isDetached());
    EXPECT_EQ(jointFailure([&] { joint->detach(); }), "Joint is not attached yet");

    joint->attach(a.get(), b.get());
    EXPECT_FALSE(joint->isDetached());
    EXPECT_EQ(joint->getChanges(), PHYSICS_JOINT_CHANGE_ATTACHMENT);
    EXPECT_TRUE(a->isJointedTo(b.get()));
    EXPECT_TRUE(b->isJointedTo(a.get()));
    // The refused call must leave the first pairing whole, so body 1 is still a and not b.
    EXPECT_EQ(jointFailure([&] { joint->attach(b.get(), nullptr); }), "Joint is already attached");
    EXPECT_EQ(joint->getBody1(), a.get());

    joint->detach();
    EXPECT_FALSE(a->isJointedTo(b.get()));
    EXPECT_EQ(a->getJoints().getSize(), 0u);

    // One side may be the static environment; a destroyed body detaches its joints first.
    joint->attach(nullptr, b.get());
    // A null side has no joint list to update, so only b gains an entry.
    EXPECT_EQ(b->getJoints().getSize(), 1u);
    b->removeFromSpace();
    b->_onDestroy();
    EXPECT_TRUE(joint->isDetached());
    EXPECT_EQ(joint->getBody2(), nullptr);
}

TEST_F(PhysicsJointTest, ABodysLastReleaseTakesItOutOfItsSpaceAndJointsAtOnce)
{
    // Queued for deletion at the next step boundary, the body must already be gone from the space the
    // step walks and from its partner's joints.
    CRefPtr<CPhysicsBody> kept = body();
    // Detaching the handle passes its reference to the raw pointer, so the single release below is
    // the last one. Neither the joint nor the space holds the body back.
    CPhysicsBody* released = body().detach();
    auto joint = CRefPtr<CPhysicsJoint>::adopt(world->createFixedJoint());
    joint->attach(kept.get(), released);
    space->addJoint(joint.get());
    ASSERT_EQ(space->getBodies().getSize(), 2u);
    released->release();
    EXPECT_EQ(world->getPendingBodyCount(), 1u);
    // The queued body can still be read here, but not after completeStep has deleted it.
    EXPECT_EQ(released->getSpace(), nullptr);
    EXPECT_EQ(space->getBodies().getSize(), 1u) << "its slot, the last one, was given back";
    EXPECT_TRUE(joint->isDetached());
    EXPECT_FALSE(kept->isJointedTo(released));
    world->completeStep();
    EXPECT_EQ(world->getPendingBodyCount(), 0u);
}

TEST_F(PhysicsJointTest, HingeKeepsItsAxisAsGivenAndFlagsChanges)
{
    // The cast is unchecked and relies on createHingeJoint making this very type.
    auto hinge = CRefPtr<CPhysicsHingeJoint>::adopt(
        static_cast<CPhysicsHingeJoint*>(world->createHingeJoint(SVec3DD(1.0, 2.0, 3.0), SVec3DF(0.0f, 0.0f, 1.0f))));
    EXPECT_EQ(hinge->getAnchor().y, 2.0);
    // The axis is not normalized: a length of 2 comes back as 2, so code that needs a unit vector
    // cannot assume one.
    hinge->setAxis(SVec3DF(0.0f, 2.0f, 0.0f));
    EXPECT_EQ(hinge->getAxis().y, 2.0f);
    EXPECT_EQ(hinge->getChanges(), PHYSICS_JOINT_CHANGE_HINGE);
    // The space's change pass clears the bits.
    space->addJoint(hinge.get());
    space->applyChanges();
    EXPECT_EQ(hinge->getChanges(), 0u);
}

TEST_F(PhysicsJointTest, JointBreaksWhenOneSideExceedsItsThreshold)
{
    CRefPtr<CPhysicsBody> a = body();
    CRefPtr<CPhysicsBody> b = body();
    auto joint = CRefPtr<CLoadedJoint>::adopt(new CLoadedJoint());
    EXPECT_EQ(joint->getBreakThreshold1(), 1e9 - 1.0);
    joint->setBreakThresholds(10.0, 100.0);
    struct SCase
    {
        SVec3DD force1, torque1, force2;
        bool breaks;
    };
    const SVec3DD zero(0.0, 0.0, 0.0);
    // Force and torque of a side are added as vectors before the length is taken: 9 and -9 cancel
    // to 0 and hold, though their lengths sum to 18. The last case breaks through side 2 alone,
    // 101 against 100.
    const SCase cases[] = {
        {SVec3DD(6.0, 0.0, 0.0), SVec3DD(4.0, 0.0, 0.0), zero, false}, // exactly the threshold
        {SVec3DD(6.0, 0.0, 0.0), SVec3DD(4.1, 0.0, 0.0), zero, true},  // the sum's length counts
        {SVec3DD(9.0, 0.0, 0.0), SVec3DD(-9.0, 0.0, 0.0), zero, false},
        {zero, zero, SVec3DD(0.0, 101.0, 0.0), true},
    };
    for (const SCase& c : cases)
    {
        // Each round must begin detached, because attaching an attached joint throws.
        joint->attach(a.get(), b.get());
        joint->load(c.force1, c.torque1, c.force2, zero);
        joint->postStep();
        EXPECT_EQ(joint->isDetached(), c.breaks);
        EXPECT_EQ(a->isJointedTo(b.get()), !c.breaks);
        // A broken joint has already detached itself, and a second detach would throw.
        if (!c.breaks)
        {
            joint->detach();
        }
    }
}

TEST_F(PhysicsJointTest, WorldAndSpaceKeepJointsInTheirPools)
{
    CPhysicsJoint* first = world->createFixedJoint();
    EXPECT_EQ(world->getJoints()[first->getManagedID()], first);
    // Saved as a number because the joint itself is deleted before the ID is compared.
    const std::uint32_t id = first->getManagedID();

    space->addJoint(first);
    EXPECT_EQ(first->getSpace(), space.get());
    EXPECT_EQ(jointFailure([&] { space->addJoint(first); }), "Joint already has a space");
    CRefPtr<CTestPhysicsSpace> other = CRefPtr<CTestPhysicsSpace>::adopt(world->createTestSpace());
    EXPECT_EQ(jointFailure([&] { other->removeJoint(first); }), "Joint's space mismatch");

    // Released, the joint leaves its space and its body at once and waits for the next boundary to go.
    CRefPtr<CPhysicsBody> a = body();
    first->attach(a.get(), nullptr);
    first->release();
    EXPECT_EQ(world->getPendingJointCount(), 1u);
    EXPECT_EQ(space->getJoints().getSize(), 0u);
    EXPECT_EQ(a->getJoints().getSize(), 0u);
    world->completeStep();
    EXPECT_EQ(world->getPendingJointCount(), 0u);
    // The freed pool slot is used again, so an ID kept across a step may come to name a different
    // joint.
    CPhysicsJoint* second = world->createHingeJoint(SVec3DD(0.0, 0.0, 0.0), SVec3DF(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(second->getManagedID(), id);

    // A released space takes its joints out.
    other->addJoint(second);
    // Drops the space's last reference while the joint lives on, so the joint must not keep a
    // pointer to it.
    other = nullptr;
    EXPECT_EQ(second->getSpace(), nullptr);
    // Only queues the joint; the completeStep in TearDown deletes it.
    second->release();
}
