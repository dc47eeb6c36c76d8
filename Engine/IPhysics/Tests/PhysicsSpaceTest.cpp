/*
 * Exercises a physics space: membership of bodies, the forces and poses that go into a step, and
 * queued ray casts with their callbacks. The fixture owns a world and one space, and the tests
 * read back what the test space recorded in m_stepForces and m_casts. A first frame shorter than
 * the time step starts a step without reaching a boundary, so rays queued after it wait for the
 * next boundary. Tests hold bodies as raw pointers with one reference and must release them.
 * Callback contexts live on the test's stack and must outlast the rays that point to them.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Tests/LogCapture.h"
#include "IPhysics/TestSupport/CTestPhysics.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    // A power of two is exact in binary, so a velocity of 64 moves a body by exactly 1 unit a step
    // and positions can be compared with EXPECT_EQ.
    constexpr float SpaceDt = 1.0f / 64.0f;

    // Turns a CException into its message text. A call that does not throw gives a marker string,
    // so a missing exception fails the comparison and shows up in its output. Other exception
    // types pass through.
    template <typename F> std::string spaceFailure(F&& call)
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

    // What one ray-cast callback saw.
    struct SSeenCast
    {
        SRayCastRequest* request = nullptr;
        void* userData = nullptr;
        std::uint32_t hitCount = 0;
        // Plain pointers, so that the log adds no references and the reference counts checked
        // after the casts stay meaningful.
        std::vector<CPhysicsBody*> hits;
        // The number of casts the space had recorded when the callback ran, its own cast included:
        // the first callback is expected to see 1.
        std::uint32_t castsBefore = 0;
    };

    struct SCastLog
    {
        // Must be set before a ray is queued with this log, because onCast reads m_casts through
        // it without a null check.
        CTestPhysicsSpace* space = nullptr;
        std::vector<SSeenCast> seen;

        static void onCast(void* context, SRayCastRequest* request, std::uint32_t hitCount, CArray<SContact>* hits)
        {
            auto* log = static_cast<SCastLog*>(context);
            SSeenCast cast;
            cast.request = request;
            cast.userData = request->userData;
            cast.hitCount = hitCount;
            // The bodies are copied out during the callback, as the hits give up their references
            // once the ray has been served.
            for (std::uint64_t i = 0; i < hits->getSize(); ++i)
            {
                cast.hits.push_back((*hits)[i].body.get());
            }
            cast.castsBefore = static_cast<std::uint32_t>(log->space->m_casts.size());
            log->seen.push_back(cast);
        }
    };

    struct PhysicsSpaceTest : ::testing::Test
    {
        CRefPtr<CTestPhysics> world = CRefPtr<CTestPhysics>::adopt(new CTestPhysics(SpaceDt));
        CRefPtr<CTestPhysicsSpace> space;
        CRecordingStepListener listener;

        void SetUp() override
        {
            space = CRefPtr<CTestPhysicsSpace>::adopt(world->createTestSpace());
            world->setStepListener(&listener);
        }

        // Finishes a step still in flight while the listener exists; the listener is declared
        // after the world and is therefore destroyed before it. The space then goes while the
        // world is still there.
        void TearDown() override
        {
            world->completeStep();
            space = nullptr;
        }

        // Makes a cube with an edge of 2 around the position and puts it into the space. The
        // returned pointer carries the creation reference, which the caller must release; the
        // space itself does not count as an owner.
        CTestPhysicsBody* addBody(const SVec3DD& position, std::uint32_t flags = PHYSICS_BODY_DYNAMIC)
        {
            CTestPhysicsBody* body =
                world->createTestBody(flags, SBox3DD(SVec3DD(-1.0, -1.0, -1.0), SVec3DD(1.0, 1.0, 1.0)));
            body->setPosition(position, true);
            space->addBody(body);
            return body;
        }
    };
}

TEST(PhysicsFactories, FirstSpaceMakesTheDefaultMaterialAndObjectsAreRegistered)
{
    // Built without the fixture, because the test needs a world in which no space has been created
    // yet.
    CRefPtr<CTestPhysics> world = CRefPtr<CTestPhysics>::adopt(new CTestPhysics(SpaceDt));
    EXPECT_EQ(spaceFailure([&] { world->createBoxBody(SVec3DF(1.0f, 1.0f, 1.0f), PHYSICS_BODY_DYNAMIC); }),
              "Body cannot be created without a default physics material\n");
    // The refused creation must not leave an entry behind in the pool.
    EXPECT_EQ(world->getBodies().getSize(), 0u);

    CPhysicsSpace* first = world->createSpace();
    CPhysicsMaterial* material = world->getDefaultMaterial();
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(world->getMaterials()[material->getManagedID()], material);
    EXPECT_EQ(material->getRefCount(), 1);
    CPhysicsSpace* second = world->createSpace();
    EXPECT_EQ(world->getDefaultMaterial(), material);
    EXPECT_EQ(world->getMaterials().getSize(), 1u);
    EXPECT_EQ(world->getSpaces()[second->getManagedID()], second);
    EXPECT_EQ(second->getPhysics(), world.get());

    CPhysicsBody* box = world->createBoxBody(SVec3DF(1.0f, 1.0f, 1.0f), PHYSICS_BODY_DYNAMIC);
    CPhysicsBody* sphere = world->createSphereBody(1.0f, PHYSICS_BODY_STATIC);
    EXPECT_EQ(world->getBodies()[box->getManagedID()], box);
    EXPECT_EQ(world->getBodies()[sphere->getManagedID()], sphere);
    EXPECT_EQ(box->getRefCount(), 1);
    EXPECT_EQ(box->getMaterial(), material);

    // A released space goes at once, taking its bodies out; its id is reused.
    const std::uint32_t firstId = first->getManagedID();
    // The box is put into the first space so that releasing that space has a body to unlink; the
    // box itself lives on through the test's reference.
    first->addBody(box);
    first->release();
    EXPECT_EQ(box->getSpace(), nullptr);
    CPhysicsSpace* third = world->createSpace();
    EXPECT_EQ(third->getManagedID(), firstId);

    third->release();
    second->release();
    box->release();
    sphere->release();
}

TEST_F(PhysicsSpaceTest, MembershipErrorsLeaveTheBodyWhereItWasAndIdsAreReused)
{
    // A second space of the same world, needed to try adding to and removing from the wrong space.
    CRefPtr<CTestPhysicsSpace> other = CRefPtr<CTestPhysicsSpace>::adopt(world->createTestSpace());
    CTestPhysicsBody* a = addBody(SVec3DD(0.0, 0.0, 0.0));
    CTestPhysicsBody* b = addBody(SVec3DD(0.0, 0.0, 0.0));
    EXPECT_EQ(a->getSpaceId(), 0u);
    EXPECT_EQ(b->getSpaceId(), 1u);

    // Both refusals give the same message, whether the body sits in another space or already in
    // this one. The checks after them show that neither attempt moved it.
    EXPECT_EQ(spaceFailure([&] { other->addBody(a); }), "Body already has a space");
    EXPECT_EQ(spaceFailure([&] { space->addBody(a); }), "Body already has a space");
    EXPECT_EQ(a->getSpace(), space.get());
    EXPECT_EQ(other->getBodies().getSize(), 0u);

    EXPECT_EQ(spaceFailure([&] { other->removeBody(a); }), "Body's space mismatch");
    space->removeBody(a);
    // A body without a space is reported like one in the wrong space, so removing twice throws.
    EXPECT_EQ(spaceFailure([&] { space->removeBody(a); }), "Body's space mismatch");
    EXPECT_EQ(a->getSpace(), nullptr);
    EXPECT_EQ(a->getSpaceId(), 0xFFFFFFFFu);

    // Body a had slot 0 and b still holds slot 1, so the new body takes the freed slot 0.
    CTestPhysicsBody* c = addBody(SVec3DD(0.0, 0.0, 0.0));
    EXPECT_EQ(c->getSpaceId(), 0u);
    EXPECT_EQ(space->getBodies()[0], c);

    // A released body leaves its space at the next boundary, through the world's destruction hook.
    other->addBody(a);
    a->release();
    b->release();
    c->release();
    // No step was started in this test; completeStep carries out the queued destruction even so.
    world->completeStep();
    EXPECT_EQ(other->getBodies().getSize(), 0u);
}

TEST_F(PhysicsSpaceTest, GravityEntersTheStepAsForceTimesMass)
{
    world->setGravity(SVec3DF(0.0f, -1.0f, 0.0f));
    CTestPhysicsBody* heavy = addBody(SVec3DD(0.0, 0.0, 0.0));
    heavy->setMass(2.0f);
    heavy->setForce(SVec3DD(1.0, 0.0, 0.0));
    CTestPhysicsBody* floating = addBody(SVec3DD(5.0, 0.0, 0.0));
    // The body's own gravity takes the place of the world's, so zero here means no pull at all.
    floating->setGravity(SVec3DF(0.0f, 0.0f, 0.0f));
    // The contact holds a second reference to the floating body until the step drops it.
    heavy->getContacts().add(SCollisionContact{SVec3DD(0.0, 0.0, 0.0), SVec3DF(), 0.0f, floating});

    // Half a time step starts the first step but reaches no boundary, so together with
    // completeStep exactly one step runs.
    world->step(SpaceDt * 0.5f);
    world->completeStep();
    ASSERT_EQ(space->m_stepForces.size(), 2u);
    EXPECT_EQ(space->m_stepForces[0].x, 1.0);
    // World gravity -1 times mass 2 gives -2 on y, while the force of 1 set on x goes in without
    // being scaled by the mass.
    EXPECT_EQ(space->m_stepForces[0].y, -2.0);
    EXPECT_EQ(space->m_stepForces[1].y, 0.0);
    // The contacts of the last step were dropped, with their references.
    EXPECT_EQ(heavy->getContacts().getSize(), 0u);
    EXPECT_EQ(floating->getRefCount(), 1);
    // The force was used up by the step.
    EXPECT_EQ(heavy->getForce().y, 0.0);
    EXPECT_EQ(listener.m_spaceSteps.load(), 1u);
    EXPECT_EQ(space->getActiveBodies().getSize(), 0u);
    heavy->release();
    floating->release();
}

TEST_F(PhysicsSpaceTest, WorldBoundsFollowEveryBodyToThePoseTheStepLeftIt)
{
    // Given a velocity once and then left alone: nothing is pending after the first step.
    CTestPhysicsBody* drifting = addBody(SVec3DD(100.0, 0.0, 0.0));
    drifting->setLinearVelocity(SVec3DD(-64.0, 0.0, 0.0), true);
    // A frame of no length still starts the first step. The three full frames below then each
    // finish one step and start the next, and completeStep finishes the fourth.
    world->step(0.0f);
    for (int i = 0; i < 3; ++i)
    {
        world->step(SpaceDt);
    }
    world->completeStep();
    // Four steps of one unit each; the bounds are where the latest state is, not where the velocity was set.
    EXPECT_EQ(drifting->getChanges(), 0u);
    // 100 minus 4 steps of 64 / 64 units is 96, and the half extent of 1 puts the bounds at 95 and
    // 97.
    EXPECT_EQ(drifting->getLatestState().position.x, 96.0);
    EXPECT_EQ(drifting->getWorldBounds().min.x, 95.0);
    EXPECT_EQ(drifting->getWorldBounds().max.x, 97.0);
    // A pose set between steps is pushed, with its bounds, before the rays of the boundary are cast.
    drifting->setPosition(SVec3DD(0.0, 10.0, 0.0), false);
    world->step(SpaceDt);
    // Checked before completeStep, while the step is still in flight. The velocity lies along x,
    // so y depends on the new pose alone: 10 - 1 = 9.
    EXPECT_EQ(drifting->getWorldBounds().min.y, 9.0);
    world->completeStep();
    drifting->release();
}

TEST_F(PhysicsSpaceTest, QueuedRaysAreCastInOrderAtTheNextBoundaryAfterPendingChanges)
{
    CTestPhysicsBody* near = addBody(SVec3DD(10.0, 0.0, 0.0));
    CTestPhysicsBody* far = addBody(SVec3DD(20.0, 0.0, 0.0));
    world->step(SpaceDt * 0.5f); // a step is in flight from here on

    // Moved while the step runs: the rays must see the new place.
    near->setPosition(SVec3DD(10.0, 50.0, 0.0), false);
    SCastLog log;
    log.space = space.get();
    const SRayCastCallback cb{&log, &SCastLog::onCast};
    // The addresses serve as user data to tell the three rays apart; the values are not read.
    int first = 1, second = 2, third = 3;
    CArray<CRefPtr<CPhysicsBody>> exclusion;
    exclusion.add(CRefPtr<CPhysicsBody>(far));
    // Along the x axis the first ray meets just the far body, since the near one has moved to y =
    // 50, where the second ray finds it. The third repeats the first but excludes the far body, so
    // it hits nothing.
    space->queueRayCast(SVec3DD(0.0, 0.0, 0.0), SVec3DD(1.0, 0.0, 0.0), nullptr, TRayCastMode::All, 100.0, cb,
                        &first, 0xFFFFFFFFu);
    space->queueRayCast(SVec3DD(0.0, 50.0, 0.0), SVec3DD(1.0, 0.0, 0.0), nullptr, TRayCastMode::All, 100.0, cb,
                        &second, 0xFFFFFFFFu);
    space->queueRayCast(SVec3DD(0.0, 0.0, 0.0), SVec3DD(1.0, 0.0, 0.0), &exclusion, TRayCastMode::All, 100.0, cb,
                        &third, 0xFFFFFFFFu);
    EXPECT_EQ(far->getRefCount(), 3); // ours, the list's and the request's copy
    EXPECT_EQ(space->getQueuedRayCastCount(), 3u);
    EXPECT_TRUE(log.seen.empty());

    // The two half frames add up to one time step, which brings the world to its boundary.
    world->step(SpaceDt * 0.5f); // the boundary
    ASSERT_EQ(log.seen.size(), 3u);
    EXPECT_EQ(space->getQueuedRayCastCount(), 0u);
    for (std::uint32_t i = 0; i < 3; ++i)
    {
        // If the casts were all made before the callbacks, each callback would see 3 here instead
        // of 1, 2 and 3.
        EXPECT_EQ(log.seen[i].castsBefore, i + 1) << i; // each callback right after its own cast
    }
    EXPECT_EQ(log.seen[0].userData, &first);
    ASSERT_EQ(log.seen[0].hits.size(), 1u);
    EXPECT_EQ(log.seen[0].hits[0], far);
    EXPECT_EQ(log.seen[1].userData, &second);
    ASSERT_EQ(log.seen[1].hits.size(), 1u);
    EXPECT_EQ(log.seen[1].hits[0], near);
    EXPECT_EQ(log.seen[2].userData, &third);
    EXPECT_EQ(log.seen[2].hitCount, 0u);
    // Hits and the exclusion copy let go of their references.
    EXPECT_EQ(far->getRefCount(), 2);
    EXPECT_EQ(near->getRefCount(), 1);
    near->release();
    // The exclusion list still holds a reference, so the far body loses its last one when the list
    // goes at the end of the test body, before TearDown completes the step.
    far->release();
}

TEST_F(PhysicsSpaceTest, InvalidCallbackIsRefusedAndReleasedSpaceServesItsRays)
{
    {
        Testing::CLogCapture log;
        // A null context is enough to make the callback invalid, even with a function set. The
        // refusal goes to the log instead of being thrown, and nothing is queued.
        space->queueRayCast(SVec3DD(0.0, 0.0, 0.0), SVec3DD(1.0, 0.0, 0.0), nullptr, TRayCastMode::Closest, 1.0,
                            SRayCastCallback{nullptr, &SCastLog::onCast}, nullptr, 1u);
        EXPECT_NE(log.read().find("cb.isValid()"), std::string::npos);
    }
    EXPECT_EQ(space->getQueuedRayCastCount(), 0u);

    CTestPhysicsBody* body = addBody(SVec3DD(5.0, 0.0, 0.0));
    SCastLog log;
    log.space = space.get();
    space->queueRayCast(SVec3DD(0.0, 0.0, 0.0), SVec3DD(1.0, 0.0, 0.0), nullptr, TRayCastMode::All, 10.0,
                        SRayCastCallback{&log, &SCastLog::onCast}, nullptr, 1u);
    // Drops the last reference with no step run since the ray was queued, so the release itself
    // must serve it. The callback reads m_casts of this space, which means the ray has to be
    // served before the space's members are gone.
    space = nullptr;
    ASSERT_EQ(log.seen.size(), 1u);
    // The body covers x from 4 to 6, within the ray's length of 10.
    EXPECT_EQ(log.seen[0].hitCount, 1u);
    EXPECT_EQ(body->getSpace(), nullptr);
    body->release();
}

// A space that goes serves its last rays as the step does, under the world lock taken before the space lock: the
// casts take the world lock, so taking the space lock first would invert the step's order.
TEST_F(PhysicsSpaceTest, ARemovedSpaceServesItsLastRaysUnderTheWorldLock)
{
    CTestPhysicsBody* body = addBody(SVec3DD(5.0, 0.0, 0.0));
    struct SLockProbe
    {
        std::recursive_mutex* world = nullptr;
        int calls = 0;
        bool worldFree = false;
        static void onCast(void* context, SRayCastRequest*, std::uint32_t, CArray<SContact>*)
        {
            auto* probe = static_cast<SLockProbe*>(context);
            ++probe->calls;
            // The world lock is recursive, so try_lock on the thread that already holds it would
            // succeed and prove nothing. Another thread has to ask, and joining it makes the
            // result ready before the callback returns.
            std::thread([probe] {
                probe->worldFree = probe->world->try_lock();
                if (probe->worldFree)
                {
                    probe->world->unlock();
                }
            }).join();
        }
    } probe;
    probe.world = world->getLock();
    space->queueRayCast(SVec3DD(0.0, 0.0, 0.0), SVec3DD(1.0, 0.0, 0.0), nullptr, TRayCastMode::All, 10.0,
                        SRayCastCallback{&probe, &SLockProbe::onCast}, nullptr, 1u);
    space = nullptr;
    // worldFree also starts out false, so this count is what shows that the callback really ran.
    EXPECT_EQ(probe.calls, 1);
    EXPECT_FALSE(probe.worldFree);
    body->release();
}

TEST_F(PhysicsSpaceTest, RaysQueuedFromAnotherThreadWhileStepsRun)
{
    // Exercises the lock order (world, space, body) under ThreadSanitizer.
    std::vector<CTestPhysicsBody*> bodies;
    for (int i = 0; i < 16; ++i)
    {
        bodies.push_back(addBody(SVec3DD(2.0 * i, 0.0, 0.0)));
        bodies.back()->setLinearVelocity(SVec3DD(0.0, 1.0, 0.0), true);
    }
    struct SCounter
    {
        // Atomic, so that the callback need not care which thread serves the ray. The number of
        // hits is not compared, as it depends on where the bodies are at the time.
        std::atomic<std::uint32_t> hits{0};
        std::atomic<std::uint32_t> calls{0};
        static void onCast(void* context, SRayCastRequest*, std::uint32_t hitCount, CArray<SContact>*)
        {
            auto* counter = static_cast<SCounter*>(context);
            counter->hits += hitCount;
            ++counter->calls;
        }
    } counter;
    std::atomic<bool> stop{false};
    std::atomic<std::uint32_t> queued{0};
    std::thread caster([&] {
        while (!stop)
        {
            space->queueRayCast(SVec3DD(-10.0, 0.0, 0.0), SVec3DD(1.0, 0.0, 0.0), nullptr, TRayCastMode::All, 1000.0,
                                SRayCastCallback{&counter, &SCounter::onCast}, nullptr, 0xFFFFFFFFu);
            ++queued;
            std::this_thread::yield();
        }
    });
    for (int frame = 0; frame < 50; ++frame)
    {
        world->step(SpaceDt);
        // Moves one body after another, 16 in rotation, while a step is in flight and the other
        // thread queues rays.
        bodies[frame % bodies.size()]->setPosition(SVec3DD(2.0 * frame, 0.0, 0.0), false);
    }
    // The caster must have ended before the last completeStep. A ray queued after that boundary
    // would not be served, and the two counts would differ.
    stop = true;
    caster.join();
    world->completeStep();
    EXPECT_EQ(counter.calls.load(), queued.load());
    for (CTestPhysicsBody* body : bodies)
    {
        body->release();
    }
}
