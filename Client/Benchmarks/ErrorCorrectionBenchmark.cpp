// One prediction correction of the controlled fighter replaying 10 and 32 ticks while 50 other fighters hold
// their histories (each set back from its history every replayed tick and put back afterwards), against a
// plain ODE loop of as many steps (hash space, dSpaceCollide, dWorldQuickStep) on an equal world: 51 boxes of
// the fighter's size and mass at the same places and speeds, and against as many live client steps of the same
// world. The counter "frame%" is the share of a 16 ms frame. Process CPU time counts the physics pool's threads.
#include "Client/CClient.h"
#include "Client/Player/CClientPlayer.h"
#include "Client/SLoginParameters.h"
#include "Common/Actors/CBodyComponent.h"
#include "Common/TestSupport/CTestGame.h"
#include "IKernel/System/CFileUtils.h"
#include "IODEPhysics/IODEPhysics.h"
#include "IPhysics/Bodies/CPhysicsBody.h"
#include "IPhysics/CPhysics.h"
#include "OrvaneBenchmarkPaths.h"

#include <benchmark/benchmark.h>
#include <ode/ode.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    constexpr int C_OTHERS = 50;
    constexpr float C_STEP = 1.0f / 64.0f;
    constexpr double C_FRAME_SECONDS = 0.016;
    // The fighter's box and mass (Data/Dev/Config/Actors/Fighter.xml).
    constexpr double C_SIDES[3] = {0.008, 0.003, 0.012};
    constexpr double C_MASS = 12.0;

    struct SStart
    {
        SVec3DD position;
        SVec3DD velocity;
        SVec3DD spin;
    };

    // Actor 0 is the controlled ship; the others sit on a 10-unit lattice around it, each moving and turning.
    std::vector<SStart> startStates()
    {
        std::vector<SStart> starts;
        starts.push_back({SVec3DD(0.0, 0.0, 0.0), SVec3DD(0.0, 0.0, 0.5), SVec3DD(0.0, 0.0, 0.0)});
        for (int i = 0; i < C_OTHERS; ++i)
        {
            const SVec3DD at(10.0 * (i % 5 - 2), 10.0 * ((i / 5) % 5 - 2), 10.0 * (i / 25 + 1));
            starts.push_back({at, SVec3DD(0.01 * (i % 7), 0.25, -0.02 * (i % 3)), SVec3DD(0.0, 0.1 * (i % 4), 0.05)});
        }
        return starts;
    }

    // The game data's fighter over the real physics back end without gravity, a client outside the engine and
    // its player flying actor 0.
    class CReplayWorld
    {
    public:
        CReplayWorld()
        {
            if (!CFileUtils::isInitialised())
            {
                CFileUtils::initialise();
            }
            char folder[] = "/tmp/orvane-replay-bench-XXXXXX";
            m_folder = mkdtemp(folder);
            m_world = std::make_unique<CTestWorld>(true);
            m_world->makeODEPhysics(SVec3DF(0.0f, 0.0f, 0.0f), C_STEP);
            CFileUtils::setAlias("Dev", CString(ORVANE_BENCHMARK_DEV_DIR));
            std::ofstream(m_folder + "/ActorsList.xml")
                << "<Actors><ActorType ClassName='Fighter' ConfigFile='$Dev/Config/Actors/Fighter.xml'/></Actors>";
            m_world->m_manager->loadActorClasses(CString((m_folder + "/ActorsList.xml").c_str()));
            m_client = CRefPtr<CClient>::adopt(new CClient(SLoginParameters(), (m_folder + "/none.xml").c_str()));
            m_client->m_application = m_world->m_application.get();
            m_client->m_actorManager = m_world->m_manager.get();
            m_player = CRefPtr<CClientPlayer>::adopt(new CClientPlayer(m_client.get()));

            const std::vector<SStart> starts = startStates();
            for (std::size_t i = 0; i < starts.size(); ++i)
            {
                m_actors.push_back(m_world->m_manager->createActor(static_cast<std::uint32_t>(i), 0));
                CPhysicsBody* body = (*m_actors.back()->getComponent<CBodyComponent>())->getBody();
                body->setPosition(starts[i].position, true);
                body->setLinearVelocity(starts[i].velocity, true);
                body->setAngularVelocity(starts[i].spin, true);
            }
            m_player->setControlledActor(0);
            // Every other actor's history full: 64 ticks.
            fly(64);
        }

        ~CReplayWorld()
        {
            m_player = nullptr;
            m_client->m_actorManager = nullptr;
            m_client = nullptr;
            m_actors.clear();
            m_world.reset();
            CFileUtils::removeAlias("Dev");
            std::remove((m_folder + "/ActorsList.xml").c_str());
            rmdir(m_folder.c_str());
        }

        CReplayWorld(const CReplayWorld&) = delete;
        CReplayWorld& operator=(const CReplayWorld&) = delete;

        // The client's physics phases around each step: flight before, recording after.
        void fly(int steps)
        {
            CPhysics& physics = *m_world->m_application->m_physics;
            for (int i = 0; i < steps; ++i)
            {
                m_player->applyControls(C_STEP);
                physics.step(C_STEP);
                physics.completeStep();
                m_player->recordStep();
            }
        }

        // The server's state of the tick `ticks` before the newest prediction, a centimetre aside: the
        // correction replays `ticks` steps.
        void queueServerState(int ticks)
        {
            const std::int32_t tick = m_player->m_currentTick - 1 - ticks;
            SActorState predicted;
            m_player->m_clientStates.find(tick, predicted);
            SPlayerState state;
            state.m_tickID = tick;
            state.m_position = predicted.m_position + SVec3DD(0.01, 0.0, 0.0);
            state.m_linearVelocity = predicted.m_linearVelocity;
            state.m_orientation = predicted.m_orientation.toMatrix();
            state.m_angularVelocity = predicted.m_angularVelocity;
            m_player->m_pendingStates.add(state);
        }

        std::string m_folder;
        std::unique_ptr<CTestWorld> m_world;
        CRefPtr<CClient> m_client;
        CRefPtr<CClientPlayer> m_player;
        std::vector<CRefPtr<CMyEntity>> m_actors;
    };

    // The same 51 boxes stepped by hand.
    class CPlainWorld
    {
    public:
        CPlainWorld()
        {
            IODEPhysics::acquireLibrary();
            IODEPhysics::prepareThread();
            m_world = dWorldCreate();
            m_space = dHashSpaceCreate(nullptr);
            m_contacts = dJointGroupCreate(0);
            dWorldSetAutoDisableFlag(m_world, 0);
            for (const SStart& start : startStates())
            {
                dBodyID body = dBodyCreate(m_world);
                dMass mass;
                dMassSetBoxTotal(&mass, C_MASS, C_SIDES[0], C_SIDES[1], C_SIDES[2]);
                dBodySetMass(body, &mass);
                dGeomSetBody(dCreateBox(m_space, C_SIDES[0], C_SIDES[1], C_SIDES[2]), body);
                dBodySetPosition(body, start.position.x, start.position.y, start.position.z);
                dBodySetLinearVel(body, start.velocity.x, start.velocity.y, start.velocity.z);
                dBodySetAngularVel(body, start.spin.x, start.spin.y, start.spin.z);
            }
        }

        ~CPlainWorld()
        {
            dJointGroupDestroy(m_contacts);
            dSpaceDestroy(m_space);
            dWorldDestroy(m_world);
            IODEPhysics::releaseLibrary();
        }

        CPlainWorld(const CPlainWorld&) = delete;
        CPlainWorld& operator=(const CPlainWorld&) = delete;

        void step()
        {
            dJointGroupEmpty(m_contacts);
            dSpaceCollide(m_space, this, &_onNear);
            dWorldQuickStep(m_world, C_STEP);
        }

    private:
        static void _onNear(void* data, dGeomID g1, dGeomID g2)
        {
            auto* world = static_cast<CPlainWorld*>(data);
            dContact contacts[8] = {};
            const int count = dCollide(g1, g2, 8, &contacts[0].geom, sizeof(dContact));
            for (int i = 0; i < count; ++i)
            {
                contacts[i].surface.mode = dContactBounce;
                contacts[i].surface.mu = 0.05;
                contacts[i].surface.bounce = 0.2;
                dJointAttach(dJointCreateContact(world->m_world, world->m_contacts, &contacts[i]), dGeomGetBody(g1),
                             dGeomGetBody(g2));
            }
        }

        dWorldID m_world = nullptr;
        dSpaceID m_space = nullptr;
        dJointGroupID m_contacts = nullptr;
    };
} // namespace

// Argument: ticks replayed. Between corrections, untimed, the ship flies on so that each correction finds
// as many later predictions.
static void BM_CorrectionReplay(benchmark::State& state)
{
    const int ticks = static_cast<int>(state.range(0));
    CReplayWorld world;
    double seconds = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        world.fly(ticks + 1);
        world.queueServerState(ticks);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        world.m_player->correctPrediction();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (world.m_player->m_correctionCount != static_cast<std::int32_t>(state.iterations()) ||
        world.m_player->m_clientStates.getSize() != static_cast<std::uint32_t>(ticks))
    {
        state.SkipWithError("a correction did not replay the expected ticks");
    }
    state.counters["frame%"] = 100.0 * seconds / static_cast<double>(state.iterations()) / C_FRAME_SECONDS;
}
BENCHMARK(BM_CorrectionReplay)->Arg(10)->Arg(32)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->UseRealTime();

// Argument: live steps per iteration: the same world flown as the client flies it between corrections (flight,
// engine step, recording of every actor), which shows how much of the replay is the engine's step itself.
static void BM_LiveSteps(benchmark::State& state)
{
    const int ticks = static_cast<int>(state.range(0));
    CReplayWorld world;
    for (auto _ : state)
    {
        world.fly(ticks);
    }
}
BENCHMARK(BM_LiveSteps)->Arg(10)->Arg(32)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->UseRealTime();

// Argument: plain steps per iteration.
static void BM_PlainODESteps(benchmark::State& state)
{
    const int ticks = static_cast<int>(state.range(0));
    CPlainWorld world;
    double seconds = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < ticks; ++i)
        {
            world.step();
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["frame%"] = 100.0 * seconds / static_cast<double>(state.iterations()) / C_FRAME_SECONDS;
}
BENCHMARK(BM_PlainODESteps)->Arg(10)->Arg(32)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->UseRealTime();
