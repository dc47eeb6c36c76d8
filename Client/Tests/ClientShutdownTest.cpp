// The client's shutdown while the physics step is still running on the pool: the step reads the client's
// step snapshot, which the shutdown clears.
#include "Client/Tests/ClientGameTest.h"
#include "IKernel/TestSupport/SanitizerSlowdown.h"
#include "IPhysics/TestSupport/CTestPhysics.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // Where the held step and the threads around it stand; everything here changes under the lock.
    struct SShutdownStepGate
    {
        std::mutex lock;
        std::condition_variable changed;
        // The step reached its space and holds there.
        bool held = false;
        // The test let the step go on.
        bool released = false;
        // A thread started waiting for the step.
        bool awaited = false;
        // The client's shutdown returned.
        bool shutDown = false;
        // What the step read of the client's snapshot once it went on.
        std::int32_t seenControlled = -2;
        std::vector<double> seenSizes;

        void set(bool SShutdownStepGate::*flag)
        {
            {
                std::lock_guard<std::mutex> guard(lock);
                this->*flag = true;
            }
            changed.notify_all();
        }

        // The limit only turns a hang into a failure.
        bool waitFor(const std::function<bool()>& done)
        {
            std::unique_lock<std::mutex> guard(lock);
            return changed.wait_for(guard, std::chrono::seconds(30 * Orvane::Testing::C_SANITIZER_SLOWDOWN), done);
        }
    };

    // Tells the gate when a thread starts waiting for the step.
    class CShutdownGateTask : public CTestPhysicsTask
    {
    public:
        CShutdownGateTask(CPhysics* physics, const std::atomic<bool>* refuseWork, SShutdownStepGate& gate)
            : CTestPhysicsTask(physics, refuseWork), m_gate(gate)
        {
        }

        void waitUntilDone() override
        {
            m_gate.set(&SShutdownStepGate::awaited);
            CTestPhysicsTask::waitUntilDone();
        }

    private:
        SShutdownStepGate& m_gate;
    };

    class CShutdownGatePhysics : public CTestPhysics
    {
    public:
        explicit CShutdownGatePhysics(SShutdownStepGate& gate) : m_gate(gate) {}

        CPhysicsTask* createTask() override { return new CShutdownGateTask(this, &m_refuseWork, m_gate); }

    private:
        SShutdownStepGate& m_gate;
    };

    // Holds the step in its space until the test lets it go, then reads the snapshot as the client's hooks do
    // on this thread.
    class CShutdownHeldStepListener : public CRecordingStepListener
    {
    public:
        CShutdownHeldStepListener(SShutdownStepGate& gate, CClient& client) : m_gate(gate), m_client(client) {}

        void onSpaceStep(CPhysicsSpace* space, float timeStep) override
        {
            std::unique_lock<std::mutex> guard(m_gate.lock);
            m_gate.held = true;
            m_gate.changed.notify_all();
            m_gate.changed.wait(guard, [this] { return m_gate.released; });
            m_gate.seenControlled = m_client.m_stepSnapshot.m_controlledActorID;
            m_gate.seenSizes = m_client.m_stepSnapshot.m_boundingSizes;
            guard.unlock();
            CRecordingStepListener::onSpaceStep(space, timeStep);
        }

    private:
        SShutdownStepGate& m_gate;
        CClient& m_client;
    };

    // The client over a physics world whose step holds until the test releases it; the shutdown runs on a
    // thread of the test's own.
    class ClientShutdownTest : public CClientGameTest
    {
    protected:
        ClientShutdownTest()
        {
            m_ownWorld = m_world.m_application->m_physics;
            m_space = CRefPtr<CPhysicsSpace>::adopt(m_physics->createSpace());
            m_physics->setStepListener(&m_listener);
            m_world.m_application->m_physics = m_physics;
        }

        ~ClientShutdownTest() override
        {
            // Whatever the test saw, the step and the shutdown end before the world and the gate go.
            m_gate.set(&SShutdownStepGate::released);
            if (m_shutdown.joinable())
            {
                m_shutdown.join();
            }
            m_physics->completeStep();
            m_physics->setStepListener(nullptr);
            m_world.m_application->m_physics = m_ownWorld;
            m_space = nullptr;
            m_physics = nullptr;
        }

        SShutdownStepGate m_gate;
        CShutdownHeldStepListener m_listener{m_gate, *m_client};
        CRefPtr<CShutdownGatePhysics> m_physics =
            CRefPtr<CShutdownGatePhysics>::adopt(new CShutdownGatePhysics(m_gate));
        CRefPtr<CPhysicsSpace> m_space;
        CRefPtr<CPhysics> m_ownWorld;
        std::thread m_shutdown;
    };
} // namespace

TEST_F(ClientShutdownTest, TheShutdownWaitsForTheStepInFlightBeforeItClearsWhatTheStepReads)
{
    spawn(0, Bare);
    spawn(1, Bare);
    player().setControlledActor(0);
    EXPECT_TRUE(m_client->onPhysicsStep(m_physics->getTimeStep(), 0));
    const std::vector<double> sizes = m_client->m_stepSnapshot.m_boundingSizes;
    ASSERT_EQ(m_client->m_stepSnapshot.m_controlledActorID, 0);
    ASSERT_EQ(sizes.size(), 2u);

    // A frame shorter than a step starts the first step and passes no boundary, so nothing here waits for it.
    m_physics->step(0.0f);
    ASSERT_TRUE(m_gate.waitFor([this] { return m_gate.held; }));

    m_shutdown = std::thread(
        [this]
        {
            m_client->shutdown();
            m_gate.set(&SShutdownStepGate::shutDown);
        });
    // Either the shutdown waits for the step, or it runs through while the step holds.
    ASSERT_TRUE(m_gate.waitFor([this] { return m_gate.awaited || m_gate.shutDown; }));
    {
        std::lock_guard<std::mutex> guard(m_gate.lock);
        EXPECT_TRUE(m_gate.awaited);
        EXPECT_FALSE(m_gate.shutDown);
    }
    EXPECT_EQ(m_client->m_stepSnapshot.m_controlledActorID, 0);
    EXPECT_NE(m_client->m_player, nullptr);

    m_gate.set(&SShutdownStepGate::released);
    m_shutdown.join();
    m_physics->completeStep();
    EXPECT_TRUE(m_gate.shutDown);
    EXPECT_EQ(m_gate.seenControlled, 0);
    EXPECT_EQ(m_gate.seenSizes, sizes);
    EXPECT_EQ(m_client->m_stepSnapshot.m_controlledActorID, -1);
    EXPECT_EQ(m_client->m_player, nullptr);
}
