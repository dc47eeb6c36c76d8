/*
 * Checks the ODE back end's stepping, collision filtering, ray casts, contacts and module counting
 * against results worked out by hand, and one whole scene against a plain ODE loop. The fixture
 * sets up a world, a space and a listener whose filter answer a test can choose. Tests set
 * gravity, make bodies, run whole steps and then read the latest states and contacts. A body
 * copies the world's gravity when it is created, so tests that depend on gravity set it before
 * making bodies.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/System/CCriticalSectionGuard.h"
#include "IKernel/Tests/LogCapture.h"
#include "IODEPhysics/Bodies/CODEBoxBody.h"
#include "IODEPhysics/Bodies/CODESphereBody.h"
#include "IODEPhysics/CODEPhysics.h"
#include "IODEPhysics/CODESpace.h"
#include "IODEPhysics/IODEPhysics.h"
#include "IODEPhysics/TestSupport/ODEReferenceScene.h"
#include "IPhysics/IPhysics.h"
#include "IPhysics/TestSupport/CTestPhysics.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

using namespace Orvane::Engine;

namespace
{
    constexpr float OdeDt = 1.0f / 64.0f;

    // Gives every pair the same answer and counts how often it was asked. Both fields are atomic
    // because the filter is called from the step's task while the test's thread sets the answer
    // and reads the count.
    class CFilterListener : public CRecordingStepListener
    {
    public:
        std::uint32_t filterCollision(CPhysicsBody*, CPhysicsBody*) override
        {
            ++m_filtered;
            return m_answer;
        }

        // 0 drops the pair, 1 records its contacts without pushing the bodies apart, and 2 does
        // both. The default of 2 gives full collision.
        std::atomic<std::uint32_t> m_answer{2};
        std::atomic<std::uint32_t> m_filtered{0};
    };

    // Returns the message of the CException the call raises. The marker text returned otherwise
    // makes a missing exception show up as a failed comparison.
    std::string odeFailure(const std::function<void()>& call)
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

    struct ODEPhysicsTest : ::testing::Test
    {
        CRefPtr<CODEPhysics> world = CRefPtr<CODEPhysics>::adopt(new CODEPhysics(OdeDt, 15.0f));
        CRefPtr<CODESpace> space;
        CFilterListener listener;

        void SetUp() override
        {
            space = CRefPtr<CODESpace>::adopt(static_cast<CODESpace*>(world->createSpace()));
            world->setStepListener(&listener);
            // The first step call starts the task; from here on each runSteps step is one step.
            world->step(0.0f);
            world->completeStep();
        }

        void TearDown() override
        {
            // The space may still be in use by a step in flight, so that step is finished first.
            world->completeStep();
            space = nullptr;
        }

        // Takes over the reference of the new body. The position is set with reset, so every state
        // block starts there.
        CRefPtr<CPhysicsBody> sphere(const SVec3DD& at, float radius, std::uint32_t flags)
        {
            auto body = CRefPtr<CPhysicsBody>::adopt(world->createSphereBody(radius, flags));
            body->setPosition(at, true);
            space->addBody(body.get());
            return body;
        }

        // The size gives full edge lengths, not halves: a box 2 high and centred at y = -1 has its
        // top at y = 0.
        CRefPtr<CPhysicsBody> box(const SVec3DD& at, const SVec3DF& size, std::uint32_t flags)
        {
            auto body = CRefPtr<CPhysicsBody>::adopt(world->createBoxBody(size, flags));
            body->setPosition(at, true);
            space->addBody(body.get());
            return body;
        }

        // Runs exactly n fixed steps and takes their results.
        void runSteps(int n)
        {
            world->completeStep();
            for (int i = 0; i < n; ++i)
            {
                world->step(OdeDt);
                world->completeStep();
            }
        }
    };
} // namespace

TEST_F(ODEPhysicsTest, FreeFallFollowsTheSemiImplicitEulerSeries)
{
    world->setGravity(SVec3DF(0.0f, -9.81f, 0.0f));
    CRefPtr<CPhysicsBody> ball = sphere(SVec3DD(0.0, 0.0, 0.0), 0.5f, PHYSICS_BODY_DYNAMIC);
    const std::uint32_t before = world->getStepCount();
    runSteps(64);
    ASSERT_EQ(world->getStepCount() - before, 64u);
    const double dt = OdeDt;
    // The engine holds gravity as a float, so the expected value starts from the same rounded
    // number. The double -9.81 would differ by about 4e-7, too much for the tolerance of 1e-9.
    const double g = static_cast<double>(-9.81f);
    // Each step changes the velocity first and then moves by the new velocity, so step k moves g x
    // dt x dt x k and n steps add up to g x dt x dt x n(n + 1) / 2. For 64 steps that is -9.81 x
    // 2080 / 4096 = -4.981640625, where the exact parabola would give -4.905.
    EXPECT_NEAR(ball->getLatestState().position.y, g * dt * dt * 64.0 * 65.0 / 2.0, 1e-9);
    EXPECT_NEAR(ball->getLatestState().position.y, -4.981640625, 1e-6);
    EXPECT_NEAR(ball->getLatestState().linearVelocity.y, g * dt * 64.0, 1e-9);
    // The force acted for its step only.
    EXPECT_EQ(ball->getForce().y, 0.0);
}

TEST_F(ODEPhysicsTest, FilterAnswersDecideContactsAndResponse)
{
    world->setGravity(SVec3DF(0.0f, -9.81f, 0.0f));
    struct SCase
    {
        std::uint32_t answer;
        bool recorded;
        bool held;
    };
    // Each case is one filter answer with what it should lead to: whether contacts are recorded
    // and whether the floor holds the ball.
    for (const SCase& c : {SCase{0, false, false}, SCase{1, true, false}, SCase{2, true, true}})
    {
        listener.m_answer = c.answer;
        CRefPtr<CPhysicsBody> floor = box(SVec3DD(0.0, -1.0, 0.0), SVec3DF(10.0f, 2.0f, 10.0f), PHYSICS_BODY_STATIC);
        // The ball's lowest point is at -0.05, already inside the floor, so the pair touches in
        // the very first step.
        CRefPtr<CPhysicsBody> ball = sphere(SVec3DD(0.0, 0.45, 0.0), 0.5f, PHYSICS_BODY_DYNAMIC);
        runSteps(1);
        EXPECT_EQ(ball->getContacts().getSize() != 0, c.recorded) << c.answer;
        // The static floor has no ODE body, so the contact pass records nothing on it.
        EXPECT_EQ(floor->getContacts().getSize(), 0u) << c.answer;
        if (c.recorded)
        {
            EXPECT_EQ(ball->getContacts()[0].otherBody.get(), floor.get());
        }
        // A ball that is not held falls about 4.5 units in 61 steps, far below -1, while a held
        // one stays near 0.5.
        runSteps(60);
        const double y = ball->getLatestState().position.y;
        if (c.held)
        {
            EXPECT_GT(y, 0.3) << c.answer;
        }
        else
        {
            EXPECT_LT(y, -1.0) << c.answer;
        }
        // The world is used again for the next case, so this case's bodies must not be left in the
        // space.
        space->removeBody(ball.get());
        space->removeBody(floor.get());
    }
    EXPECT_GT(listener.m_filtered.load(), 0u);
}

TEST_F(ODEPhysicsTest, StaticAndDisabledPairsAreNotFiltered)
{
    // All three bodies overlap each other. What keeps the filter from being asked is that one pair
    // is static on both sides and the other two include the disabled body.
    CRefPtr<CPhysicsBody> a = box(SVec3DD(0.0, 0.0, 0.0), SVec3DF(2.0f, 2.0f, 2.0f), PHYSICS_BODY_STATIC);
    CRefPtr<CPhysicsBody> b = sphere(SVec3DD(0.5, 0.0, 0.0), 1.0f, PHYSICS_BODY_STATIC);
    CRefPtr<CPhysicsBody> c = sphere(SVec3DD(-0.5, 0.0, 0.0), 1.0f, PHYSICS_BODY_DYNAMIC);
    c->setEnabled(false);
    runSteps(2);
    EXPECT_EQ(listener.m_filtered.load(), 0u);
    c->setEnabled(true);
    runSteps(1);
    EXPECT_GT(listener.m_filtered.load(), 0u);
}

TEST_F(ODEPhysicsTest, PushedValuesOutOfReachBecomeZero)
{
    world->setGravity(SVec3DF(0.0f, 0.0f, 0.0f));
    CRefPtr<CPhysicsBody> ball = sphere(SVec3DD(1e12, 0.0, 0.0), 0.5f, PHYSICS_BODY_DYNAMIC);
    // Neither value may reach ODE: a NaN velocity would spread to the position as soon as the step
    // adds velocity times dt. Both are replaced by 0, and with gravity off they still read 0 after
    // the step.
    ball->setLinearVelocity(SVec3DD(std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0), true);
    runSteps(1);
    const SPhysicsBodyState state = ball->getLatestState();
    EXPECT_EQ(state.position.x, 0.0);
    EXPECT_EQ(state.linearVelocity.x, 0.0);
}

TEST_F(ODEPhysicsTest, RayModesKeepTheirHits)
{
    CRefPtr<CPhysicsBody> near = sphere(SVec3DD(5.0, 0.0, 0.0), 1.0f, PHYSICS_BODY_STATIC);
    CRefPtr<CPhysicsBody> far = sphere(SVec3DD(10.0, 0.0, 0.0), 1.0f, PHYSICS_BODY_STATIC);
    runSteps(1); // places the geometries
    const SVec3DD origin(0.0, 0.0, 0.0), along(1.0, 0.0, 0.0);

    CArray<SContact> hits;
    // A ray that passes through a sphere gives one hit for it, not one for entering and one for
    // leaving, so two spheres give 2.
    EXPECT_EQ(space->rayCast(origin, along, nullptr, TRayCastMode::All, 100.0, hits, 1u), 2u);
    ASSERT_EQ(hits.getSize(), 2u);

    // Clearing between casts makes the sizes and hits[0] belong to the latest cast alone.
    hits.clear();
    EXPECT_EQ(space->rayCast(origin, along, nullptr, TRayCastMode::Closest, 100.0, hits, 1u), 1u);
    ASSERT_EQ(hits.getSize(), 1u);
    EXPECT_EQ(hits[0].body.get(), near.get());
    // The near sphere's surface is at 5 - 1 = 4 along the ray, and the normal points back towards
    // the origin of the ray.
    EXPECT_NEAR(hits[0].distance, 4.0, 1e-9);
    EXPECT_NEAR(hits[0].position.x, 4.0, 1e-9);
    EXPECT_NEAR(hits[0].normal.x, -1.0f, 1e-6f);
    EXPECT_EQ(hits[0].triangle, -1);

    hits.clear();
    // Mode Any does not promise a single hit: both spheres are reported here.
    EXPECT_EQ(space->rayCast(origin, along, nullptr, TRayCastMode::Any, 100.0, hits, 1u), 2u);

    CArray<CRefPtr<CPhysicsBody>> skip;
    skip.add(near);
    hits.clear();
    EXPECT_EQ(space->rayCast(origin, along, &skip, TRayCastMode::Closest, 100.0, hits, 1u), 1u);
    EXPECT_EQ(hits[0].body.get(), far.get());

    hits.clear();
    // Nothing is met when the range of 3 ends before the surface at 4, when the last argument is 2
    // instead of 1, or when the direction has no length. These casts return 0 and raise nothing.
    EXPECT_EQ(space->rayCast(origin, along, nullptr, TRayCastMode::All, 3.0, hits, 1u), 0u);
    EXPECT_EQ(space->rayCast(origin, along, nullptr, TRayCastMode::All, 100.0, hits, 2u), 0u);
    EXPECT_EQ(space->rayCast(origin, SVec3DD(0.0, 0.0, 0.0), nullptr, TRayCastMode::All, 100.0, hits, 1u), 0u);
    EXPECT_EQ(hits.getSize(), 0u);
    // A mode value that the space does not handle raises an exception, so it cannot be mistaken
    // for a ray without hits.
    EXPECT_EQ(
        odeFailure([&] { space->rayCast(origin, along, nullptr, static_cast<TRayCastMode>(1), 100.0, hits, 1u); }),
        "TODO");
    // The space holds no reference once a cast is over.
    EXPECT_EQ(near->getRefCount(), 2); // ours and the exclusion list's
}

TEST_F(ODEPhysicsTest, AddedContactsAndRefusedMasses)
{
    Testing::CLogCapture log;
    CRefPtr<CPhysicsBody> crate = box(SVec3DD(0.0, 0.0, 0.0), SVec3DF(1.0f, 1.0f, 1.0f), PHYSICS_BODY_DYNAMIC);
    CRefPtr<CPhysicsBody> wall = box(SVec3DD(5.0, 0.0, 0.0), SVec3DF(1.0f, 1.0f, 1.0f), PHYSICS_BODY_STATIC);
    runSteps(1);

    // With both bodies null the failed check is logged and the test goes on; nothing is raised.
    space->addContact(nullptr, nullptr, SVec3DD(0.0, 0.0, 0.0), SVec3DF(0.0f, 1.0f, 0.0f), 0.1);
    EXPECT_NE(log.read().find("body1 != nullptr || body2 != nullptr"), std::string::npos);
    // One body is enough, and it may be the second argument. The contact then has no other body.
    space->addContact(nullptr, wall.get(), SVec3DD(5.0, 0.5, 0.0), SVec3DF(0.0f, 1.0f, 0.0f), 0.1);
    ASSERT_EQ(wall->getContacts().getSize(), 1u);
    EXPECT_EQ(wall->getContacts()[0].otherBody.get(), nullptr);

    // A mass of 0 would leave ODE with an infinite inverse mass: refused, the last mass stays.
    world->setGravity(SVec3DF(0.0f, 0.0f, 0.0f));
    crate->setMass(0.0f);
    // The refusal shows in the speed: with the old mass of 1, a force of 64 over 1/64 s gives
    // exactly 1.
    crate->setForce(SVec3DD(64.0, 0.0, 0.0));
    runSteps(1);
    EXPECT_NE(log.read().find("m_mass > 0.0f"), std::string::npos);
    EXPECT_NEAR(crate->getLatestState().linearVelocity.x, 1.0, 1e-9);
}

TEST(ODEPhysicsModule, InstallIsCounted)
{
    IODEPhysics::install();
    // A second install only raises the count, so it takes two uninstalls to get back to 0. One
    // more is refused with an exception and does not take the count below 0.
    IODEPhysics::install();
    EXPECT_GE(IPhysics::getUseCount(), 1u);
    IODEPhysics::uninstall();
    IODEPhysics::uninstall();
    EXPECT_EQ(IODEPhysics::getUseCount(), 0u);
    EXPECT_EQ(odeFailure([] { IODEPhysics::uninstall(); }), "Module has not been installed properly\n");
}

TEST_F(ODEPhysicsTest, WithoutAListenerPairsCollideFully)
{
    // A missing listener has the same effect as the filter answer 2: contacts are recorded and the
    // ball is held.
    world->setStepListener(nullptr);
    world->setGravity(SVec3DF(0.0f, -9.81f, 0.0f));
    CRefPtr<CPhysicsBody> floor = box(SVec3DD(0.0, -1.0, 0.0), SVec3DF(10.0f, 2.0f, 10.0f), PHYSICS_BODY_STATIC);
    CRefPtr<CPhysicsBody> ball = sphere(SVec3DD(0.0, 0.45, 0.0), 0.5f, PHYSICS_BODY_DYNAMIC);
    runSteps(60);
    EXPECT_GT(ball->getLatestState().position.y, 0.3);
    EXPECT_NE(ball->getContacts().getSize(), 0u);
}

TEST_F(ODEPhysicsTest, IgnoreListsKeepContactsOutFromTheNextStep)
{
    world->setGravity(SVec3DF(0.0f, -9.81f, 0.0f));
    CRefPtr<CPhysicsBody> floor = box(SVec3DD(0.0, -1.0, 0.0), SVec3DF(10.0f, 2.0f, 10.0f), PHYSICS_BODY_STATIC);
    CRefPtr<CPhysicsBody> ball = sphere(SVec3DD(0.0, 0.45, 0.0), 0.5f, PHYSICS_BODY_DYNAMIC);
    runSteps(2);
    ASSERT_NE(ball->getContacts().getSize(), 0u);
    // Reaches 0.5 to each side of the origin, which takes in the spot where the ball touches the
    // floor.
    const SBox3DF underBall(SVec3DF(-0.5f, -0.5f, -0.5f), SVec3DF(0.5f, 0.5f, 0.5f));
    // Entries 0 and 1 ignore a body and entries 2 and 3 ignore a box, each once on the ball and
    // once on the floor. An entry on either side is enough to stop the contact. The check on i < 2
    // below relies on this order.
    const std::function<void(bool)> ignores[] = {
        [&](bool on) { on ? ball->addIgnoredBody(floor.get()) : ball->clearIgnoredBodies(); },
        [&](bool on) { on ? floor->addIgnoredBody(ball.get()) : floor->clearIgnoredBodies(); },
        [&](bool on) { on ? ball->addIgnoredBox(underBall) : ball->clearIgnoredBoxes(); },
        [&](bool on) { on ? floor->addIgnoredBox(underBall) : floor->clearIgnoredBoxes(); },
    };
    for (std::size_t i = 0; i < std::size(ignores); ++i)
    {
        const std::uint32_t filtered = listener.m_filtered;
        ignores[i](true);
        runSteps(1);
        EXPECT_EQ(ball->getContacts().getSize(), 0u) << i;
        // An ignored body never reaches the filter; an ignored box only drops the pair's contacts.
        EXPECT_EQ(listener.m_filtered == filtered, i < 2) << i;
        ignores[i](false);
        // Without contacts the ball fell for a step, so it is put back and stopped before the next
        // round. The contacts that return show that clearing the list takes effect as well.
        ball->setPosition(SVec3DD(0.0, 0.45, 0.0), true);
        ball->setLinearVelocity(SVec3DD(0.0, 0.0, 0.0), true);
        runSteps(1);
        EXPECT_NE(ball->getContacts().getSize(), 0u) << i;
    }
    // Lifted clear of the floor, the ball keeps no contact of an earlier step.
    ball->setPosition(SVec3DD(0.0, 5.0, 0.0), true);
    runSteps(1);
    EXPECT_EQ(ball->getContacts().getSize(), 0u);
}

// Builds the same scene twice, once on the plain library and once on the engine, and steps both
// equally often. Body i of one is compared with body i of the other, so the counts have to match
// before the loop.
TEST(ODEReferenceScene, EngineStepEndsWhereThePlainLibraryLoopDoes)
{
    const SODEReferenceScene scene = SODEReferenceScene::make(150);
    CPlainODEScene plain(scene);
    CEngineODEScene engine(scene);
    ASSERT_EQ(engine.getBodyCount(), plain.getBodyCount());
    for (int step = 0; step < 150; ++step)
    {
        plain.step();
        engine.step();
    }
    double largest = 0.0;
    // Starts above any position in the scene, so the first body replaces it.
    double lowest = 1e9;
    for (std::size_t i = 0; i < plain.getBodyCount(); ++i)
    {
        largest = std::max(largest, plain.getPosition(i).distance(engine.getPosition(i)));
        lowest = std::min(lowest, plain.getPosition(i).y);
    }
    // Compares the largest distance between partners, not an average, so a single stray body is
    // enough to fail.
    EXPECT_LT(largest, 1e-9);
    // The bodies did fall onto the floor (its top at -12) and pile up there.
    EXPECT_LT(lowest, -11.0);
    // Two scenes in which nothing moved would agree as well, which is why the lowest centre must
    // also lie between the floor's top and one unit above it.
    EXPECT_GT(lowest, -12.0);
}
