/*
 * Checks the world's stepping and the lifetime of the objects it manages. Frame time gathers in an
 * accumulator; at each boundary the world finishes the step in flight, if there is one, and starts
 * the next, while the time left over sets the interpolation between two body states. Tests drive
 * this with step and completeStep and count the listener's pre-step and post-step calls. Further
 * tests cover delayed deletion of bodies, reuse of ids, a refused step, the listener's lock and
 * the module's install count.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Tests/LogCapture.h"
#include "IPhysics/IPhysics.h"
#include "IPhysics/Mesh/CCollisionMesh.h"
#include "IPhysics/Mesh/CPhysicsManager.h"
#include "IPhysics/TestSupport/CTestPhysics.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    // Gives the message of a thrown CException, or a marker when nothing was thrown, so that one
    // comparison checks both the throw and its text.
    template <typename F> std::string messageOf(F&& call)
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

    // Exact in binary, so whole steps leave an accumulator of exactly zero.
    constexpr float Dt = 1.0f / 64.0f;

    struct PhysicsWorldTest : ::testing::Test
    {
        CRefPtr<CTestPhysics> world = CRefPtr<CTestPhysics>::adopt(new CTestPhysics(Dt));
        // Declared after the world and so destroyed before it. Tests that start steps therefore
        // complete them, or drop the world, before they end.
        CRecordingStepListener listener;

        void SetUp() override
        {
            // No space is created here, so the default material that bodies need has to be made by
            // hand.
            world->makeDefaultMaterial();
            world->setStepListener(&listener);
        }
    };
} // namespace

TEST(PhysicsWorldConstruction, RejectsTimeStepsNotAboveEpsilon)
{
    // The value 1e-8 shows that being positive is not enough.
    for (float bad : {0.0f, 1e-8f, -1.0f})
    {
        EXPECT_EQ(messageOf([bad] { CTestPhysics world(bad); }), "Invalid time step\n") << bad;
    }
    CTestPhysics world(Dt, 7.0f);
    EXPECT_EQ(world.getTimeStep(), Dt);
    // The TTP value is kept but does not change the 20-step cap.
    EXPECT_EQ(world.getTTP(), 7.0f);
    EXPECT_EQ(world.getGravity().y, -1.0f);
}

TEST_F(PhysicsWorldTest, TenSecondFramePassesExactlyTwentyBoundaries)
{
    // Ten seconds would be 640 time steps. The world stops after 20 boundaries and drops the
    // remaining time, which is why the accumulator ends at zero.
    world->step(10.0f);
    // The first call starts one step; each boundary finishes one and starts the next.
    EXPECT_EQ(listener.m_postSteps.load(), 20u);
    EXPECT_EQ(listener.m_preSteps.load(), 21u);
    EXPECT_EQ(world->getAccumulator(), 0.0f);
    EXPECT_EQ(world->getInterpolation(), 0.0f);
    // A finished step that has not been collected also counts as idle, so isIdle alone would
    // depend on timing. Idle and Waiting together would mean that no step is in flight.
    EXPECT_FALSE(world->getTask()->isIdle() && world->getTask()->getState() == TPhysicsTaskState::Waiting);
    world->completeStep();
    EXPECT_EQ(world->getStepCount(), 21u);
}

TEST_F(PhysicsWorldTest, FrameBelowTimeStepStartsFirstStepAndOnlyInterpolates)
{
    // The first step starts at once, without waiting for a full time step to gather.
    world->step(Dt * 0.25f);
    EXPECT_EQ(listener.m_preSteps.load(), 1u);
    EXPECT_EQ(listener.m_postSteps.load(), 0u);
    EXPECT_FLOAT_EQ(world->getInterpolation(), 0.25f);
    world->step(Dt * 0.5f);
    EXPECT_EQ(listener.m_preSteps.load(), 1u);
    EXPECT_EQ(listener.m_postSteps.load(), 0u);
    EXPECT_FLOAT_EQ(world->getInterpolation(), 0.75f);
    // The accumulator reaches 1.25 time steps; one is used up at the boundary and 0.25 is left to
    // interpolate with.
    world->step(Dt * 0.5f);
    EXPECT_EQ(listener.m_postSteps.load(), 1u);
    EXPECT_FLOAT_EQ(world->getInterpolation(), 0.25f);
    world->completeStep();
}

TEST_F(PhysicsWorldTest, CompleteStepThenOneStepRunsExactlyOneStep)
{
    world->step(Dt * 0.5f);
    // Finishes the step but leaves the half time step in the accumulator.
    world->completeStep();
    // Baselines, so that the checks below count just what follows.
    const std::uint32_t pre = listener.m_preSteps, post = listener.m_postSteps, steps = world->getStepCount();
    // At this boundary there is no step to finish, so one is started and nothing else;
    // completeStep then finishes it.
    world->step(Dt * 0.5f); // back to exactly one time step in the accumulator
    world->completeStep();
    EXPECT_EQ(listener.m_preSteps - pre, 1u);
    EXPECT_EQ(listener.m_postSteps - post, 1u);
    EXPECT_EQ(world->getStepCount() - steps, 1u);
    // The step gets the fixed time step, not the length of the frame.
    EXPECT_EQ(listener.m_lastTimeStep.load(), Dt);
}

TEST_F(PhysicsWorldTest, StepResultsReachLatestAndInterpolatedBlocks)
{
    CRefPtr<CPhysicsSpace> space = CRefPtr<CPhysicsSpace>::adopt(world->createSpace());
    CTestPhysicsBody* body = world->createTestBody(PHYSICS_BODY_DYNAMIC);
    space->addBody(body);
    // 64 units a second over 1/64 second moves the body 1 unit in each step.
    body->setLinearVelocity(SVec3DD(64.0, 0.0, 0.0), true);
    world->step(Dt);       // starts step 1 then, at the boundary, finishes it and starts step 2
    world->completeStep(); // finishes step 2
    EXPECT_DOUBLE_EQ(body->getLatestState().position.x, 2.0);
    // Current is the state the last started step began from; previous the one before it.
    EXPECT_DOUBLE_EQ(body->getCurrentState().position.x, 1.0);
    EXPECT_DOUBLE_EQ(body->getPreviousState().position.x, 0.0);
    // After completeStep no step is in flight: a short frame shifts nothing and only interpolates.
    world->step(Dt * 0.5f);
    EXPECT_DOUBLE_EQ(body->getPreviousState().position.x, 0.0);
    EXPECT_DOUBLE_EQ(body->getCurrentState().position.x, 1.0);
    // Half a time step has gathered, so the result lies halfway between previous 0 and current 1.
    // The latest position, 2, plays no part in it.
    EXPECT_DOUBLE_EQ(body->getInterpolatedState().position.x, 0.5);
    world->completeStep();
    body->release();
}

TEST_F(PhysicsWorldTest, ReleasedBodyIsQueuedAndDeletedAtTheNextBoundary)
{
    // Keeps the slot below in use, so that the pool shrinks to the released body's id and not to
    // nothing.
    CTestPhysicsBody* kept = world->createTestBody(PHYSICS_BODY_DYNAMIC);
    CTestPhysicsBody* body = world->createTestBody(PHYSICS_BODY_DYNAMIC);
    const std::uint32_t id = body->getManagedID();
    body->setUserData(42);
    body->release();
    EXPECT_EQ(world->getPendingBodyCount(), 1u);
    // The body may still be read after its release because deletion waits for the next boundary.
    // After completeStep the pointer must not be used.
    EXPECT_TRUE(body->isMarkedForDestruction());
    EXPECT_EQ(body->getUserData(), 0u);
    EXPECT_EQ(world->getBodies().getSize(), id); // last slot freed: the pool shrank
    world->completeStep();
    EXPECT_EQ(world->getPendingBodyCount(), 0u);

    // Freed ids are reused, last freed first.
    CTestPhysicsBody* a = world->createTestBody(PHYSICS_BODY_STATIC);
    CTestPhysicsBody* b = world->createTestBody(PHYSICS_BODY_STATIC);
    const std::uint32_t aId = a->getManagedID();
    a->release();
    CTestPhysicsBody* c = world->createTestBody(PHYSICS_BODY_STATIC);
    // The id is free as soon as the body is released: no boundary has passed since, yet the new
    // body already gets it. Body b keeps the slot above, so this is a hole and not the end of the
    // pool.
    EXPECT_EQ(c->getManagedID(), aId);
    b->release();
    c->release();
    kept->release();
}

TEST_F(PhysicsWorldTest, ReleasedMaterialIsDeletedAtOnceAndUnknownKindsAreRefused)
{
    CPhysicsMaterial* material = world->_createMaterial();
    material->setManager(world.get());
    const std::uint32_t id = material->getManagedID();
    EXPECT_EQ(world->getMaterials()[id], material);
    material->release();
    // The default material from SetUp keeps its slot, so the pool shrinks to the released id.
    EXPECT_EQ(world->getMaterials().getSize(), id);

    // A managed object that is neither a body, a material nor a space. Adding it is refused by
    // returning NoID, while removing it throws.
    struct SOther : CManaged
    {
    } other;
    EXPECT_EQ(world->add(&other), CManaged::NoID);
    EXPECT_EQ(messageOf([&] { world->remove(&other); }), "Unknown type of physics managed object\n");
}

TEST_F(PhysicsWorldTest, RefusedWorkRecordLeavesTaskWaitingAfterPreStep)
{
    // Makes the test world turn down the work for the next step. The listener's pre-step call
    // comes earlier and still happens, so one pre-step is counted against zero steps.
    world->m_refuseWork = true;
    {
        Testing::CLogCapture log;
        world->step(Dt * 0.5f);
        EXPECT_TRUE(Testing::endsWith(log.read(), "Failed to start a physics step\n")) << log.read();
    }
    CPhysicsTask* task = world->getTask();
    EXPECT_EQ(listener.m_preSteps.load(), 1u);
    EXPECT_EQ(task->getState(), TPhysicsTaskState::Waiting);
    // Without a work record there is nothing to wait for, and a leftover handle would say
    // otherwise.
    EXPECT_FALSE(task->hasWaitHandle());
    EXPECT_EQ(world->getStepCount(), 0u);

    // The task stays usable: the next boundary starts a step again, without results for the lost one.
    world->m_refuseWork = false;
    // The refused frame still counted its time, so the two halves make a full time step and reach
    // a boundary.
    world->step(Dt * 0.5f);
    EXPECT_EQ(listener.m_postSteps.load(), 0u);
    EXPECT_EQ(listener.m_preSteps.load(), 2u);
    world->completeStep();
    EXPECT_EQ(listener.m_postSteps.load(), 1u);
    EXPECT_EQ(world->getStepCount(), 1u);
}

TEST_F(PhysicsWorldTest, TheListenerChangesUnderTheWorldLock)
{
    // A step holds the world lock while it reads the listener; a shutdown clearing it from another thread
    // must wait for that.
    world->getLock()->lock();
    std::atomic<bool> cleared{false};
    // The setter has to run on a second thread: the world lock is recursive and would let the
    // holding thread straight through.
    std::thread clearer([&] {
        world->setStepListener(nullptr);
        cleared = true;
    });
    // Gives the thread time to reach the lock. If it is slower than that, the flag is still false,
    // so the delay cannot make the check fail wrongly.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(cleared.load());
    // Must come before the join, since the clearer cannot end while this thread holds the lock.
    world->getLock()->unlock();
    clearer.join();
    EXPECT_TRUE(cleared.load());
    EXPECT_EQ(world->getStepListener(), nullptr);
}

TEST(PhysicsTask, FinishWithoutStartDoesNothingAndIdleFollowsState)
{
    CTestPhysics world(Dt);
    CRecordingStepListener listener;
    world.setStepListener(&listener);
    // A task made by hand, apart from the world's own, so that start, wait and finish can be
    // called one at a time.
    CPhysicsTask task(&world);
    task.finish();
    EXPECT_EQ(listener.m_postSteps.load(), 0u);
    EXPECT_TRUE(task.isIdle());
    task.start();
    // Waiting ends with the task Finished, but the listener's post-step call comes with finish, so
    // its count is still zero.
    task.waitUntilDone();
    EXPECT_EQ(task.getState(), TPhysicsTaskState::Finished);
    EXPECT_TRUE(task.isIdle());
    EXPECT_EQ(listener.m_postSteps.load(), 0u);
    task.finish(); // a finished task does not block
    EXPECT_EQ(task.getState(), TPhysicsTaskState::Waiting);
    EXPECT_EQ(listener.m_postSteps.load(), 1u);
}

TEST_F(PhysicsWorldTest, DestroyingTheWorldDeletesQueuedBodies)
{
    // Under LeakSanitizer this shows the bodies released by the final destroyAll are not lost.
    CTestPhysicsBody* body = world->createTestBody(PHYSICS_BODY_DYNAMIC);
    // Leaves a step in flight, so the body is released, and then the world destroyed, with both a
    // running step and a queued deletion to deal with.
    world->step(Dt * 3.0f);
    body->release();
    world = nullptr;
    // There is no value to compare; the test passes if the destruction runs through.
    SUCCEED();
}

TEST(PhysicsModule, UninstallBeyondInstallThrows)
{
    // Installs are counted, and two of them need two uninstalls. The final count of zero assumes
    // that nothing else has the module installed when the test begins.
    IPhysics::install();
    IPhysics::install();
    // The install made the collision-mesh manager, which loads meshes by name.
    CPhysicsManager* manager = CPhysicsManager::getInstance();
    ASSERT_NE(manager, nullptr);
    CRefPtr<CCollisionMesh> mesh = manager->getCollisionMesh(CNameTag("InstallMesh"));
    ASSERT_TRUE(mesh);
    EXPECT_EQ(manager->findCollisionMesh(CNameTag("InstallMesh")).get(), mesh.get());
    // Lets go of the mesh first, so that no reference to it outlasts the manager, which is gone
    // after the second uninstall.
    mesh = nullptr;
    IPhysics::uninstall();
    IPhysics::uninstall();
    EXPECT_EQ(CPhysicsManager::getInstance(), nullptr);
    EXPECT_EQ(IPhysics::getUseCount(), 0u);
    EXPECT_EQ(messageOf([] { IPhysics::uninstall(); }), "Module has not been installed properly\n");
}

TEST_F(PhysicsWorldTest, InterpolationReachesEveryBodyOfALargeWorld)
{
    // Enough bodies for the interpolation to be split into several slices, with a hole in the pool.
    std::vector<CRefPtr<CTestPhysicsBody>> bodies;
    // The extra 7 keeps the count from being a multiple of the slice size, so the bodies do not
    // divide evenly.
    for (int i = 0; i < 3 * CPhysics::MinInterpolationSlice + 7; ++i)
    {
        bodies.push_back(CRefPtr<CTestPhysicsBody>::adopt(world->createTestBody(PHYSICS_BODY_DYNAMIC)));
        bodies.back()->setPosition(SVec3DD(static_cast<double>(i), 0.0, 0.0), true);
    }
    bodies[5] = nullptr;
    world->step(Dt * 0.5f);
    // With no step in flight, the states written below cannot be overwritten by step results.
    world->completeStep();
    for (std::size_t i = 0; i < bodies.size(); ++i)
    {
        if (bodies[i])
        {
            SPhysicsBodyState previous = bodies[i]->getPreviousState();
            SPhysicsBodyState current = previous;
            previous.position = SVec3DD(0.0, 0.0, 0.0);
            // The distance grows with the index, so a body that was skipped or mixed up with
            // another would show a wrong position.
            current.position = SVec3DD(4.0 * static_cast<double>(i), 0.0, 0.0);
            bodies[i]->setStates(previous, current, previous, current);
        }
    }
    // Adds to the half left from before and gives 0.75 without reaching a boundary, so the states
    // are interpolated and not shifted. Body 2, with its current state at 8, must come out at 6.
    world->step(Dt * 0.25f);
    for (std::size_t i = 0; i < bodies.size(); ++i)
    {
        if (bodies[i])
        {
            ASSERT_DOUBLE_EQ(bodies[i]->getInterpolatedState().position.x, 0.75 * 4.0 * static_cast<double>(i)) << i;
        }
    }
    world->completeStep();
}
