/*
 * Measures the throughput of the engine's noise functions one point at a time, four points at a
 * time, and summed into fractal noise over a grid. The point benchmarks share one fixed cloud of
 * 4096 points, so their points/s figures can be compared. Tables are set up and inputs converted
 * or regrouped before the timed loop starts. The scalar benchmarks are templates over the noise
 * function; functions that need more arguments than a point go through small wrappers.
 */
#include "IKernel/Maths/Rand.h"
#include "IKernel/Resources/Procedural/CFractalNoise.h"
#include "IKernel/Resources/Procedural/Noise.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace Orvane::Engine;

namespace
{
    // Must stay a multiple of four: the SIMD benchmarks allocate kPointCount / 4 groups and fill
    // each of their lanes.
    constexpr int kPointCount = 4096;

    void ensureTables()
    {
        // The static's initialiser runs once per process, so each benchmark can call this first,
        // whichever of them a filter selects.
        static const bool ready = []
        {
            initNoiseTables();
            initRandomNoiseImage();
            runNoiseSelfTest();
            return true;
        }();
        (void)ready;
    }

    const std::vector<SVec3DF>& points()
    {
        static const std::vector<SVec3DF> list = []
        {
            // A fixed seed, so that each run of the program measures the same points.
            Orvane::Engine::srand(4242);
            std::vector<SVec3DF> result;
            for (int i = 0; i < kPointCount; ++i)
            {
                // Maps a draw to a coordinate: 0 gives -100 and 32767 gives 100.
                result.emplace_back(Orvane::Engine::rand() / 32767.0f * 200.0f - 100.0f,
                                    Orvane::Engine::rand() / 32767.0f * 200.0f - 100.0f,
                                    Orvane::Engine::rand() / 32767.0f * 200.0f - 100.0f);
            }
            return result;
        }();
        return list;
    }

    // The function is a template argument, so its signature picks the float overload of names such
    // as simplexNoise, and the call is not made through a run-time pointer.
    template <float (*Noise)(const SVec3DF&)> void scalarFloat(benchmark::State& state)
    {
        ensureTables();
        const std::vector<SVec3DF>& list = points();
        for (auto _ : state)
        {
            for (const SVec3DF& p : list)
            {
                // Keeps the result alive; otherwise the compiler could drop a call whose value
                // nobody reads.
                benchmark::DoNotOptimize(Noise(p));
            }
        }
        state.SetItemsProcessed(state.iterations() * kPointCount);
        // kIsRate divides the total by the elapsed time: 1000 iterations in 2 seconds are
        // 4,096,000 points, shown as 2,048,000 per second.
        state.counters["points/s"] =
            benchmark::Counter(static_cast<double>(state.iterations() * kPointCount), benchmark::Counter::kIsRate);
    }

    template <float (*Noise)(const SVec3DD&)> void scalarDouble(benchmark::State& state)
    {
        ensureTables();
        // Widened to double ahead of the timed loop, so the conversion is not part of the figure.
        std::vector<SVec3DD> list;
        for (const SVec3DF& p : points())
        {
            list.emplace_back(p);
        }
        for (auto _ : state)
        {
            for (const SVec3DD& p : list)
            {
                benchmark::DoNotOptimize(Noise(p));
            }
        }
        state.counters["points/s"] =
            benchmark::Counter(static_cast<double>(state.iterations() * kPointCount), benchmark::Counter::kIsRate);
    }

    // Fixes the extra arguments of cellNoise, giving it the one-parameter signature that
    // scalarFloat takes.
    float cellNoiseDefault(const SVec3DF& p)
    {
        return cellNoise(p, 0.5f, SVec4DF(-1.0f, 0.3f, 2.0f, 1.0f));
    }

    float tiledImprovedDefault(const SVec3DF& p)
    {
        return tiledImprovedNoise(p, SVec3DF(64.0f, 64.0f, 64.0f));
    }

    void hashNoise4Float(benchmark::State& state)
    {
        ensureTables();
        const std::vector<SVec3DF>& list = points();
        // Points are regrouped with the coordinates of four points side by side: point 6 goes to
        // group 1, lane 2.
        std::vector<SNoisePoints4F> groups(kPointCount / 4);
        for (int i = 0; i < kPointCount; ++i)
        {
            groups[i / 4].x[i % 4] = list[i].x;
            groups[i / 4].y[i % 4] = list[i].y;
            groups[i / 4].z[i % 4] = list[i].z;
        }
        // Receives one float per lane, on the 16-byte boundary that aligned SSE stores need.
        alignas(16) float result[4];
        for (auto _ : state)
        {
            for (const SNoisePoints4F& group : groups)
            {
                hashNoise4(group, result);
                benchmark::DoNotOptimize(result);
            }
        }
        state.counters["points/s"] =
            benchmark::Counter(static_cast<double>(state.iterations() * kPointCount), benchmark::Counter::kIsRate);
    }

    void hashNoise4Double(benchmark::State& state)
    {
        ensureTables();
        const std::vector<SVec3DF>& list = points();
        // The same float points stored in double lanes; the results are still floats.
        std::vector<SNoisePoints4D> groups(kPointCount / 4);
        for (int i = 0; i < kPointCount; ++i)
        {
            groups[i / 4].x[i % 4] = list[i].x;
            groups[i / 4].y[i % 4] = list[i].y;
            groups[i / 4].z[i % 4] = list[i].z;
        }
        alignas(16) float result[4];
        for (auto _ : state)
        {
            for (const SNoisePoints4D& group : groups)
            {
                hashNoise4(group, result);
                benchmark::DoNotOptimize(result);
            }
        }
        state.counters["points/s"] =
            benchmark::Counter(static_cast<double>(state.iterations() * kPointCount), benchmark::Counter::kIsRate);
    }

    // 8-octave fBm over a 256 x 256 grid: the terrain generator's inner loop.
    void fbmGrid(benchmark::State& state)
    {
        ensureTables();
        // The first argument is cast straight to the noise type, so the Args lists below must hold
        // valid values of TNoiseType.
        const TNoiseType type = static_cast<TNoiseType>(state.range(0));
        const bool simd = state.range(1) != 0;
        CFractalNoise noise(type, 8, 2.0f, 1.0f, 8);
        for (auto _ : state)
        {
            // Summing the samples makes the whole grid feed one value, so a single DoNotOptimize
            // after the loops keeps the work.
            float total = 0.0f;
            for (int y = 0; y < 256; ++y)
            {
                for (int x = 0; x < 256; ++x)
                {
                    // Steps of 0.013 take x and y from 0 to 3.315 at index 255, so neighbouring
                    // samples lie close together in the noise.
                    const SVec3DF p(x * 0.013f, y * 0.013f, 0.37f);
                    total += simd ? noise.getValueSSE(p) : noise.getValue(p);
                }
            }
            benchmark::DoNotOptimize(total);
        }
        state.counters["samples/s"] =
            benchmark::Counter(static_cast<double>(state.iterations() * 256 * 256), benchmark::Counter::kIsRate);
    }
} // namespace

BENCHMARK(scalarFloat<simplexNoise>)->Name("Noise/Simplex/Float");
BENCHMARK(scalarDouble<simplexNoise>)->Name("Noise/Simplex/Double");
BENCHMARK(scalarFloat<improvedNoise>)->Name("Noise/Improved/Float");
BENCHMARK(scalarDouble<improvedNoise>)->Name("Noise/Improved/Double");
BENCHMARK(scalarFloat<tiledImprovedDefault>)->Name("Noise/TiledImproved/Float");
BENCHMARK(scalarFloat<valueNoise>)->Name("Noise/Value/Float");
BENCHMARK(scalarDouble<valueNoise>)->Name("Noise/Value/Double");
BENCHMARK(scalarFloat<featurePointNoise>)->Name("Noise/FeaturePoints/Float");
BENCHMARK(scalarFloat<hashNoise>)->Name("Noise/Hash/Float");
BENCHMARK(scalarDouble<hashNoise>)->Name("Noise/Hash/Double");
BENCHMARK(hashNoise4Float)->Name("Noise/Hash/Float/SIMD4");
BENCHMARK(hashNoise4Double)->Name("Noise/Hash/Double/SIMD4");
BENCHMARK(scalarFloat<textureNoise>)->Name("Noise/Texture/Float");
BENCHMARK(scalarFloat<cellNoiseDefault>)->Name("Noise/Cell/Float");
// Each pair is {type, simd}. Type 4 is run both ways, which gives the direct comparison; the
// others use the scalar path alone.
BENCHMARK(fbmGrid)
    ->Name("Fbm8Octaves256x256")
    ->ArgNames({"type", "simd"})
    ->Args({4, 0})
    ->Args({4, 1})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({2, 0})
    ->Args({5, 0})
    ->Unit(benchmark::kMillisecond);
