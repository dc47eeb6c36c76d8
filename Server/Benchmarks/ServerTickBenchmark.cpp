// One tick of a stand-in world as the server runs it for a client: the physics step of the real back end
// (ended), the shared entity systems, and the ActorStates of every actor, delta-coded (63 ticks of 64) and
// split into packet-sized messages. 300 fighters of the game data fly on a 2-unit lattice, each moving and
// turning. The counter "tick%" is the share of the 1/64 s tick; "bytes" the ActorStates bytes of a tick.
#include "IPhysics/Mesh/CPhysicsManager.h"
#include "IKernel/Resources/CResourceLocationManager.h"
#include "INetwork/Data/CNetworkSnapshot.h"
#include "OrvaneBenchmarkPaths.h"
#include "Server/CServerScenario.h"
#include "Server/CServerWorld.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>

using namespace Orvane::Engine;

namespace
{
    SServerScenario latticeScenario(int count)
    {
        SServerScenario scenario;
        scenario.hasWorld = true;
        scenario.dataFolder = ORVANE_BENCHMARK_DEV_DIR;
        for (int i = 0; i < count; ++i)
        {
            SScenarioActor actor;
            actor.id = static_cast<std::uint32_t>(i);
            actor.className = "Fighter";
            actor.team = static_cast<std::uint8_t>(1 + i % 2);
            actor.position = SVec3DD(2.0 * (i % 10), 2.0 * ((i / 10) % 10), 2.0 * (i / 100));
            actor.velocity = SVec3DD(0.01 * (i % 7), 0.25, -0.02 * (i % 3));
            actor.spin = SVec3DD(0.0, 0.1 * (i % 4), 0.05);
            scenario.actors.push_back(actor);
        }
        return scenario;
    }
} // namespace

// Argument: actors in the world.
static void BM_ServerTick(benchmark::State& state)
{
    CPhysicsManager physicsManager;
    CResourceLocationManager locations;
    const SServerScenario scenario = latticeScenario(static_cast<int>(state.range(0)));
    CServerWorld world(scenario, nullptr);
    std::string error;
    if (!world.create(error))
    {
        state.SkipWithError(error.c_str());
        return;
    }
    std::map<std::uint32_t, std::uint8_t> exponents;
    std::map<std::uint32_t, CNetworkSnapshot> snapshots;
    std::int32_t tick = 0;
    double seconds = 0.0;
    std::size_t bytes = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        world.step();
        const auto messages = world.encodeActorStates(tick++, exponents, snapshots);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        bytes = 0;
        for (const auto& message : messages)
        {
            bytes += message.size();
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["tick%"] = 100.0 * seconds / static_cast<double>(state.iterations()) * 64.0;
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ServerTick)->Arg(30)->Arg(300)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->UseRealTime();
