// One fixed step of 1,000 dynamic bodies (500 spheres, 500 boxes) falling in a closed box of six static
// boxes: through the engine (step task, space passes, push, read-back, interpolation), and the same
// scene as a plain ODE loop (hash space, dSpaceCollide, contact joints, dWorldQuickStep) for reference.
// Both run the same number of steps from the same start and with the same generator seeds, so they see
// the same pile-up and end with the same positions. Process CPU time counts the engine's pool thread.
#include "IODEPhysics/TestSupport/ODEReferenceScene.h"

#include <benchmark/benchmark.h>

using namespace Orvane::Engine;

namespace
{
    constexpr int BodyCount = 1000;
    constexpr int StepCount = 200;

    template <typename TScene> void runReferenceScene(benchmark::State& state)
    {
        TScene scene(SODEReferenceScene::make(BodyCount));
        for (auto _ : state)
        {
            scene.step();
        }
        state.counters["bodyY"] = scene.getPosition(scene.getBodyCount() - 1).y;
        state.counters["steps/s"] =
            benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    }
} // namespace

static void BM_EngineStep(benchmark::State& state)
{
    runReferenceScene<CEngineODEScene>(state);
}
BENCHMARK(BM_EngineStep)->Iterations(StepCount)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

static void BM_PlainODEStep(benchmark::State& state)
{
    runReferenceScene<CPlainODEScene>(state);
}
BENCHMARK(BM_PlainODEStep)
    ->Iterations(StepCount)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
