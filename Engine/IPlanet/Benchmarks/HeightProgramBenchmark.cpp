// Evaluations per second of height programs against the kernel's fractal classes over the same primitive and
// libnoise's Perlin module, all in one run. allocations_per_evaluation counts the calling thread's heap
// blocks (malloc, realloc, aligned allocations) while the loop runs.
#include "IPlanet/Materials/CPlanetHeightGenerator.h"

#include "IKernel/Benchmarks/AllocationCounter.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Resources/Procedural/CFractalNoise.h"
#include "IKernel/Resources/Procedural/CRidgedMultifractalNoise.h"
#include "IKernel/Resources/Procedural/Noise.h"

#include <benchmark/benchmark.h>
#include <noise.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace Orvane::Engine::HeightProgramBenchmarkDetail
{
    using AllocationCounter::t_allocations;

    constexpr int kPointCount = 1024;

    // The static's initialiser runs on the first call only, so each benchmark can call this
    // without building the tables again.
    void ensureTables()
    {
        static const bool ready = []
        {
            initNoiseTables();
            initRandomNoiseImage();
            runNoiseSelfTest();
            return true;
        }();
        (void)ready;
    }

    // The list is built once and handed out by reference, so fetching it again costs no heap
    // blocks.
    const std::vector<SHeightVector>& points()
    {
        static const std::vector<SHeightVector> list = []
        {
            std::vector<SHeightVector> result;
            for (int i = 0; i < kPointCount; ++i)
            {
                const double a = i * 0.37;
                const double b = i * 0.11;
                // Each point has length 1, as cos²b (cos²a + sin²a) + sin²b = 1; i = 0 gives (1,
                // 0, 0).
                result.push_back({std::cos(a) * std::cos(b), std::sin(a) * std::cos(b), std::sin(b), 0.0});
            }
            return result;
        }();
        return list;
    }

    void appendDouble(std::vector<std::uint8_t>& program, double value)
    {
        // Copies the eight bytes as they lie in memory, in host byte order, so an operand can
        // follow its opcode at any alignment.
        unsigned char bytes[sizeof(double)];
        std::memcpy(bytes, &value, sizeof(value));
        program.insert(program.end(), bytes, bytes + sizeof(value));
    }

    // Position, octaves, a zero offset, then the further scalars and the opcode.
    CRefPtr<CPlanetHeightGenerator> noiseProgram(double octaves, std::initializer_list<double> parameters, std::uint8_t opcode)
    {
        // The fixed part takes 43 bytes: two opcodes, 8 bytes of octaves, the vector opcode and 32
        // bytes of zeros. Each parameter adds 9 and the final opcode 1, so two parameters give 43
        // + 18 + 1 = 62.
        std::vector<std::uint8_t> program{HeightPushVertexPos, HeightPushDouble};
        appendDouble(program, octaves);
        program.push_back(HeightPushVector);
        for (int i = 0; i < 4; ++i)
        {
            appendDouble(program, 0.0);
        }
        for (const double parameter : parameters)
        {
            program.push_back(HeightPushDouble);
            appendDouble(program, parameter);
        }
        program.push_back(opcode);
        return CRefPtr<CPlanetHeightGenerator>::adopt(
            new CPlanetHeightGenerator(program.data(), static_cast<std::uint32_t>(program.size())));
    }

    // Cycles through the points, one evaluation per iteration. The callable is a template
    // parameter, so no std::function wrapper stands between the loop and the code measured.
    template <typename TEvaluate> void run(benchmark::State& state, TEvaluate evaluate)
    {
        // Tables and points must exist before counting starts, or their heap blocks would be
        // charged to the evaluations.
        ensureTables();
        const std::vector<SHeightVector>& list = points();
        std::size_t index = 0;
        t_allocations = 0;
        AllocationCounter::t_counting = true;
        for (auto _ : state)
        {
            // Without this the compiler could drop an evaluation whose result nobody reads.
            benchmark::DoNotOptimize(evaluate(list[index]));
            index = (index + 1) % list.size();
        }
        // Counting ends before the counters are filled in, since inserting into that map can
        // allocate too.
        AllocationCounter::t_counting = false;
        state.SetItemsProcessed(state.iterations());
        state.counters["allocations_per_evaluation"] =
            static_cast<double>(t_allocations) / static_cast<double>(state.iterations());
    }

    // Narrows to float and drops the fourth component. The kernel benchmarks call it inside the
    // timed loop, so their figures include the conversion.
    SVec3DF toPoint(const SHeightVector& v)
    {
        return SVec3DF(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z));
    }

    // The program a default fbm node compiles to (62 bytes, one octave).
    void BM_DefaultFbmProgram(benchmark::State& state)
    {
        const auto program = noiseProgram(1.0, {0.5, 2.0}, HeightFbm);
        run(state, [&](const SHeightVector& p) { return program->evaluate(p); });
    }
    BENCHMARK(BM_DefaultFbmProgram);

    void BM_Fbm12Program(benchmark::State& state)
    {
        // The program is built before run() starts, so its construction is neither timed nor
        // counted.
        const auto program = noiseProgram(12.0, {0.5, 2.0}, HeightFbm);
        run(state, [&](const SHeightVector& p) { return program->evaluate(p); });
    }
    BENCHMARK(BM_Fbm12Program);

    void BM_Fbm12Kernel(benchmark::State& state)
    {
        // run() also does this, but only after the noise object below has been constructed.
        ensureTables();
        // Lacunarity 2 and H = 1 correspond to the program's 2.0 and 0.5, since 2^-1 = 0.5.
        const CFractalNoise noise(TNoiseType::Texture, 12, 2.0f, 1.0f, 12);
        run(state, [&](const SHeightVector& p) { return noise.getValue(toPoint(p)); });
    }
    BENCHMARK(BM_Fbm12Kernel);

    void BM_RidgedMultifractal16Program(benchmark::State& state)
    {
        const auto program = noiseProgram(16.0, {0.95, 1.7, 1.8, 0.6, 2.0}, HeightRidgedMultifractal);
        run(state, [&](const SHeightVector& p) { return program->evaluate(p); });
    }
    BENCHMARK(BM_RidgedMultifractal16Program);

    void BM_RidgedMultifractal16Kernel(benchmark::State& state)
    {
        ensureTables();
        // Solves 1.7^-H = 0.6 for H, which gives about 0.963, to match the program's fourth
        // parameter.
        const float H = static_cast<float>(-(std::log(0.6) / std::log(1.7)));
        const CRidgedMultifractalNoise noise(TNoiseType::Texture, 16, 1.7f, H, 16);
        run(state, [&](const SHeightVector& p) { return noise.getValue(toPoint(p)); });
    }
    BENCHMARK(BM_RidgedMultifractal16Kernel);

    void BM_Perlin12Libnoise(benchmark::State& state)
    {
        // Same octave count, lacunarity and persistence as the 12-octave fbm, but evaluated in
        // double without toPoint().
        noise::module::Perlin perlin;
        perlin.SetOctaveCount(12);
        perlin.SetLacunarity(2.0);
        perlin.SetPersistence(0.5);
        run(state, [&](const SHeightVector& p) { return perlin.GetValue(p.x, p.y, p.z); });
    }
    BENCHMARK(BM_Perlin12Libnoise);
} // namespace Orvane::Engine::HeightProgramBenchmarkDetail
