/*
 * Checks how a physics body starts out, how its setters spread a value over its state copies, and
 * which change bits they raise. Setters mark bits that getChanges reports; preStep clears them and
 * places the world bounds. Tests on the fixture get a fresh world with a default material and one
 * dynamic body. The construction tests build their own world instead, because material and gravity
 * must be settled before the body exists.
 */
#include "IKernel/Debugging/CException.h"
#include "IPhysics/TestSupport/CTestPhysics.h"

#include <gtest/gtest.h>

#include <string>

using namespace Orvane::Engine;

namespace
{
    // TearDown runs before the fixture's members are destroyed, so the body gives up its reference
    // while the world still exists.
    struct PhysicsBodyTest : ::testing::Test
    {
        CRefPtr<CTestPhysics> world = CRefPtr<CTestPhysics>::adopt(new CTestPhysics());
        CTestPhysicsBody* body = nullptr;

        void SetUp() override
        {
            world->makeDefaultMaterial();
            body = world->createTestBody(PHYSICS_BODY_DYNAMIC);
        }
        void TearDown() override { body->release(); }
    };
}

TEST(PhysicsBodyConstruction, MassFollowsFlagsAndMaterialIsRequired)
{
    CTestPhysics world;
    try
    {
        // The constructor throws, so this body never comes into being and needs no release;
        // ADD_FAILURE is reached only if the constructor returns.
        CTestPhysicsBody body(&world, PHYSICS_BODY_DYNAMIC);
        ADD_FAILURE() << "no exception";
    }
    catch (const CException& e)
    {
        EXPECT_STREQ(e.getMessage().getBuffer(), "Body cannot be created without a default physics material\n");
    }
    world.makeDefaultMaterial();
    // Flags 2 give a mass of 1, flags 0 and 1 a mass of 0; the streamed flags tell which round
    // failed.
    for (auto [flags, mass] : {std::pair{2u, 1.0f}, {0u, 0.0f}, {1u, 0.0f}})
    {
        CTestPhysicsBody* body = world.createTestBody(flags);
        EXPECT_EQ(body->getMass(), mass) << flags;
        EXPECT_EQ(body->getMaterial(), world.getDefaultMaterial());
        body->release();
    }
}

TEST(PhysicsBodyConstruction, GravityComesFromTheWorld)
{
    CTestPhysics world;
    world.makeDefaultMaterial();
    // Zero gravity has to be set before the body is made, because the body takes its setting at
    // creation. Its own non-zero vector then switches gravity on without raising a change bit.
    world.setGravity(SVec3DF(0.0f, 0.0f, 0.0f));
    CTestPhysicsBody* body = world.createTestBody(PHYSICS_BODY_DYNAMIC);
    EXPECT_FALSE(body->isGravityEnabled());
    body->setGravity(SVec3DF(0.0f, -9.81f, 0.0f));
    EXPECT_TRUE(body->isGravityEnabled());
    EXPECT_EQ(body->getChanges(), 0u);
    body->release();
}

TEST_F(PhysicsBodyTest, SetPositionWithoutResetChangesOnlyLatestAndBackend)
{
    const SVec3DD p(1.0, 2.0, 3.0);
    body->setPosition(p, false);
    EXPECT_EQ(body->getLatestState().position.x, 1.0);
    EXPECT_EQ(body->getBackendState().position.y, 2.0);
    EXPECT_EQ(body->getPreviousState().position.x, 0.0);
    EXPECT_EQ(body->getInterpolatedState().position.x, 0.0);
    EXPECT_EQ(body->getCurrentState().position.x, 0.0);

    // No preStep runs in between, so this replaces the first value while the same single bit stays
    // set.
    body->setPosition(SVec3DD(5.0, 6.0, 7.0), false);
    EXPECT_EQ(body->getChanges(), PHYSICS_CHANGE_POSITION);
    EXPECT_EQ(body->getBackendState().position.z, 7.0);

    body->setPosition(p, true);
    // The braced list holds copies taken after the reset, which must also have reached the three
    // states that the earlier calls left alone.
    for (const SPhysicsBodyState& state : {body->getPreviousState(), body->getInterpolatedState(),
                                           body->getCurrentState(), body->getLatestState(), body->getBackendState()})
    {
        EXPECT_EQ(state.position.z, 3.0);
    }
}

TEST_F(PhysicsBodyTest, DeferredSettersSetTheirChangeBits)
{
    struct SCase
    {
        // Lambdas without captures convert to this plain function pointer, so a case cannot
        // capture the fixture's body and gets it as an argument.
        void (*set)(CPhysicsBody*);
        std::uint32_t bits;
    };
    // The three auto-disable setters share 0x100, while setEnabledFlags raises both enable bits:
    // 0x200 | 0x800 = 0xA00.
    const SCase cases[] = {
        {[](CPhysicsBody* b) { b->setForce(SVec3DD(1.0, 0.0, 0.0)); }, 0x1},
        {[](CPhysicsBody* b) { b->setTorque(SVec3DD(1.0, 0.0, 0.0)); }, 0x2},
        {[](CPhysicsBody* b) { b->setRotation(SMatrix44F::rotationY(1.0f), false); }, 0x10},
        {[](CPhysicsBody* b) { b->setLinearVelocity(SVec3DD(1.0, 0.0, 0.0), false); }, 0x20},
        {[](CPhysicsBody* b) { b->setAngularVelocity(SVec3DD(1.0, 0.0, 0.0), false); }, 0x40},
        {[](CPhysicsBody* b) { b->setMass(3.0f); }, 0x80},
        {[](CPhysicsBody* b) { b->setAutoDisable(true); }, 0x100},
        {[](CPhysicsBody* b) { b->setAutoDisableLinearThreshold(0.5); }, 0x100},
        {[](CPhysicsBody* b) { b->setAutoDisableAngularThreshold(0.5); }, 0x100},
        {[](CPhysicsBody* b) { b->setEnabled(false); }, 0x200},
        {[](CPhysicsBody* b) { b->setCollisionEnabled(false); }, 0x800},
        {[](CPhysicsBody* b) { b->setEnabledFlags(true, true); }, 0xA00},
        {[](CPhysicsBody* b) { b->setMaterial(b->getMaterial()); }, 0x400},
    };
    for (const SCase& c : cases)
    {
        // Clears the previous case's bits, so the exact comparison sees this setter alone; with
        // 0x1 left over, the second case would read 0x3 instead of 0x2.
        body->preStep();
        c.set(body);
        EXPECT_EQ(body->getChanges(), c.bits) << std::hex << c.bits;
    }
}

TEST_F(PhysicsBodyTest, SetMaterialWithTheSameMaterialKeepsTheCount)
{
    CPhysicsMaterial* material = body->getMaterial();
    // Taken as a baseline, since the body need not be the material's only holder. A setter that
    // added a reference without dropping the old one would end one higher.
    const auto count = material->getRefCount();
    body->setMaterial(material);
    EXPECT_EQ(material->getRefCount(), count);
    EXPECT_EQ(body->getChanges(), PHYSICS_CHANGE_MATERIAL);
}

TEST_F(PhysicsBodyTest, IgnoreListsAndTheirTests)
{
    CTestPhysicsBody* other = world->createTestBody(PHYSICS_BODY_DYNAMIC);
    // A null entry is tolerated and does not disturb the body added next.
    body->addIgnoredBody(nullptr);
    body->addIgnoredBody(other);
    EXPECT_FALSE(body->canCollideWith(other));
    body->clearIgnoredBodies();
    EXPECT_TRUE(body->canCollideWith(other));

    // The box includes its faces: a contact at x = 1.0 is refused, one at 1.001 accepted.
    body->addIgnoredBox(SBox3DF(SVec3DF(0.0f, 0.0f, 0.0f), SVec3DF(1.0f, 1.0f, 1.0f)));
    EXPECT_FALSE(body->acceptsContactAt(SVec3DF(1.0f, 0.5f, 0.5f))); // on a face
    EXPECT_TRUE(body->acceptsContactAt(SVec3DF(1.001f, 0.5f, 0.5f)));
    body->clearIgnoredBoxes();
    EXPECT_TRUE(body->acceptsContactAt(SVec3DF(1.0f, 0.5f, 0.5f)));
    other->release();
}

TEST_F(PhysicsBodyTest, PreStepClearsChangesAndPlacesWorldBounds)
{
    CTestPhysicsBody* boxed =
        world->createTestBody(PHYSICS_BODY_DYNAMIC, SBox3DD(SVec3DD(-1.0, -2.0, -3.0), SVec3DD(1.0, 2.0, 3.0)));
    boxed->setPosition(SVec3DD(10.0, 0.0, 0.0), true);
    boxed->setRotation(SMatrix44F::rotationY(1.5707964f), true);
    boxed->preStep();
    EXPECT_EQ(boxed->getChanges(), 0u);
    SBox3DD bounds = boxed->getWorldBounds();
    // A quarter turn about Y swaps the X and Z extents.
    EXPECT_NEAR(bounds.min.x, 7.0, 1e-5);
    // The half extents 1, 2, 3 become 3, 2, 1, so X runs from 10 - 3 = 7 to 10 + 3 = 13. The
    // tolerance absorbs the rounding of the float angle.
    EXPECT_NEAR(bounds.max.x, 13.0, 1e-5);
    EXPECT_NEAR(bounds.max.y, 2.0, 1e-5);
    EXPECT_NEAR(bounds.max.z, 1.0, 1e-5);

    // The fixture's body was made without a box, and its bounds must stay empty instead of
    // becoming a box at its position.
    body->preStep();
    EXPECT_TRUE(body->getWorldBounds().isEmpty());
    boxed->release();
}

TEST_F(PhysicsBodyTest, SetStatesWritesEveryBlockWithoutChangeBits)
{
    SPhysicsBodyState previous, current, interpolated, latest;
    previous.position.x = 1.0;
    current.position.x = 2.0;
    interpolated.position.x = 3.0;
    latest.position.x = 4.0;
    // Four different values reveal swapped arguments. The back-end state has no argument of its
    // own and takes the latest one, 4.
    body->setStates(previous, current, interpolated, latest);
    EXPECT_EQ(body->getPreviousState().position.x, 1.0);
    EXPECT_EQ(body->getCurrentState().position.x, 2.0);
    EXPECT_EQ(body->getInterpolatedState().position.x, 3.0);
    EXPECT_EQ(body->getLatestState().position.x, 4.0);
    EXPECT_EQ(body->getBackendState().position.x, 4.0);
    EXPECT_EQ(body->getChanges(), 0u);
}

TEST_F(PhysicsBodyTest, InterpolationSlerpsRotation)
{
    SPhysicsBodyState from, to;
    to.rotation = SMatrix44F::rotationY(1.0f);
    to.position = SVec3DD(4.0, 0.0, 0.0);
    body->setStates(from, to, from, to);
    body->_interpolate(0.5f);
    SPhysicsBodyState half = body->getInterpolatedState();
    EXPECT_DOUBLE_EQ(half.position.x, 2.0);
    // Halfway from no turn to 1 radian is a turn of 0.5. Averaging the matrices would fail here:
    // the diagonal would hold (1 + cos 1) / 2, about 0.770, instead of cos 0.5, about 0.878.
    SMatrix44F expected = SMatrix44F::rotationY(0.5f);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_NEAR(half.rotation.m[i], expected.m[i], 1e-5f) << i;
    }
}
