// One update step of an emitter instance with 100,000 live particles under constant acceleration, gravity,
// friction and integration (the hooks run through parallelFor above 2,000 particles, in chunks of positions
// that take the hooks one after another), against a plain single-threaded loop over a struct array doing the
// same ageing and arithmetic. particles_per_second counts the live particles each step moves. The hooks alone
// on one thread show what the pool divides (its speed-up) apart from what the per-particle virtual calls cost
// against the plain loop; the same chunks through parallelFor and through a oneTBB parallel_for show the pool
// against oneTBB on the same work.
#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/Maths/MathUtils.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Effects/Particles/CParticleBehaviorFactory.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitter.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitterInstance.h"
#include "ISceneGraph/Effects/Particles/CParticleSystem.h"
#include "ISceneGraph/Effects/Particles/CParticleSystemInstance.h"

#include "IKernel/Patterns/CFuture.h"

#include <benchmark/benchmark.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace Orvane::Engine::ParticleUpdateBenchmarkWorld
{
    constexpr std::uint32_t ParticleCount = 100000;
    constexpr float Step = 1.0f / 60.0f;
    const SVec3DF Gravity(0.0f, -9.81f, 0.0f);
    const SVec3DF Wind(0.5f, 0.0f, 0.25f);
    constexpr float Friction = 0.3f;
    constexpr float LifeTime = 1.0e6f;

    C1DLookup constantCurve(float value)
    {
        C1DLookup curve;
        curve.setDefault(value);
        return curve;
    }

    struct SEffect
    {
        SEffect()
        {
            system->m_gravity = Gravity;
            CRefPtr<CParticleEmitter> emitter = system->createEmitter(CNameTag("BenchmarkEmitter"));
            emitter->m_spawnRate = constantCurve(0.0f);
            emitter->m_lifeTime = constantCurve(LifeTime);
            emitter->m_lifeTimeVar = constantCurve(0.0f);
            emitter->m_duration = 1.0f;
            emitter->m_cycles = 0;
            CParticleBehaviorFactory& factory = *system->m_factory;
            emitter->addBehavior(factory.createCstAcceleration(CNameTag(), Wind).get());
            emitter->addBehavior(factory.createGravity(CNameTag(), 1.0f).get());
            emitter->addBehavior(factory.createFriction(CNameTag(), Friction).get());
            emitter->addBehavior(factory.createPhysics(CNameTag()).get());
            instance = system->createInstance(CNameTag("BenchmarkEffect"));
            CParticleEmitterInstance& emitterInstance = *instance->getEmitterInstanceAt(0);
            for (std::uint32_t left = ParticleCount; left > 0;)
            {
                const std::uint32_t burst = left < CParticleEmitterInstance::MaxSpawnsPerStep
                                                ? left
                                                : CParticleEmitterInstance::MaxSpawnsPerStep;
                emitterInstance._spawnParticles(burst, 0.0f);
                left -= burst;
            }
        }

        CEntityManager entities{1};
        CRefPtr<CScene> scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), nullptr, &entities));
        CRefPtr<CParticleSystem> system = CRefPtr<CParticleSystem>::adopt(
            new CParticleSystem(scene.get(), CNameTag::fromID(CNameTag::UnnamedID), 0));
        CRefPtr<CParticleSystemInstance> instance;
    };

    void BM_EmitterInstanceStep(benchmark::State& state)
    {
        SEffect effect;
        CParticleEmitterInstance& emitter = *effect.instance->getEmitterInstanceAt(0);
        if (emitter.m_liveCount != ParticleCount)
        {
            state.SkipWithError("the particles were not all spawned");
            return;
        }
        for (auto _ : state)
        {
            emitter.update(Step);
        }
        benchmark::DoNotOptimize(effect.instance->getParticle(emitter.m_localList[0]).m_position.y);
        state.counters["particles_per_second"] =
            benchmark::Counter(double(state.iterations()) * ParticleCount, benchmark::Counter::kIsRate);
    }
    BENCHMARK(BM_EmitterInstanceStep)->Unit(benchmark::kMicrosecond)->UseRealTime();

    // The same hooks over the same particles on one thread, behaviour by behaviour as an emitter instance
    // of at most 2,000 particles runs them (no ageing): what the pool divides.
    void BM_EmitterHooksOneThread(benchmark::State& state)
    {
        SEffect effect;
        CParticleEmitterInstance& emitter = *effect.instance->getEmitterInstanceAt(0);
        const CArray<CRefPtr<CParticleBehavior>>& hooks = emitter.getHookBehaviors();
        SParticle* records = effect.instance->getPool().getParticles();
        const std::uint32_t* list = emitter.m_localList.getData();
        for (auto _ : state)
        {
            for (std::uint64_t h = 0; h < hooks.getSize(); ++h)
            {
                CParticleBehavior* hook = hooks[h].get();
                for (std::uint32_t p = 0; p < ParticleCount; ++p)
                {
                    hook->update(records[list[p]], list[p], Step, SMatrix44D::Identity, SMatrix44D::Identity, 1.0f);
                }
            }
            benchmark::ClobberMemory();
        }
        state.counters["particles_per_second"] =
            benchmark::Counter(double(state.iterations()) * ParticleCount, benchmark::Counter::kIsRate);
    }
    BENCHMARK(BM_EmitterHooksOneThread)->Unit(benchmark::kMicrosecond)->UseRealTime();

    // Every hook on every particle as the step runs them above the serial limit: chunks of positions, each
    // taking the hooks one after another, split by the given loop.
    template <typename TLoop> void runHooksSplit(benchmark::State& state, TLoop loop)
    {
        SEffect effect;
        CParticleEmitterInstance& emitter = *effect.instance->getEmitterInstanceAt(0);
        const CArray<CRefPtr<CParticleBehavior>>& hooks = emitter.getHookBehaviors();
        SParticle* records = effect.instance->getPool().getParticles();
        const std::uint32_t* list = emitter.m_localList.getData();
        constexpr std::uint32_t chunkSize = CParticleEmitterInstance::HookChunk;
        auto body = [&](std::int32_t chunk)
        {
            const std::uint32_t begin = static_cast<std::uint32_t>(chunk) * chunkSize;
            const std::uint32_t end = std::min(begin + chunkSize, ParticleCount);
            for (std::uint64_t h = 0; h < hooks.getSize(); ++h)
            {
                CParticleBehavior* hook = hooks[h].get();
                for (std::uint32_t p = begin; p < end; ++p)
                {
                    hook->update(records[list[p]], list[p], Step, SMatrix44D::Identity, SMatrix44D::Identity, 1.0f);
                }
            }
        };
        for (auto _ : state)
        {
            loop(static_cast<std::int32_t>((ParticleCount + chunkSize - 1) / chunkSize), body);
            benchmark::ClobberMemory();
        }
        state.counters["particles_per_second"] =
            benchmark::Counter(double(state.iterations()) * ParticleCount, benchmark::Counter::kIsRate);
    }

    void BM_EmitterHooksParallelFor(benchmark::State& state)
    {
        runHooksSplit(state, [](std::int32_t count, const auto& body) { parallelFor(0, count, body); });
    }
    BENCHMARK(BM_EmitterHooksParallelFor)->Unit(benchmark::kMicrosecond)->UseRealTime();

    void BM_EmitterHooksTbbParallelFor(benchmark::State& state)
    {
        runHooksSplit(state, [](std::int32_t count, const auto& body) { tbb::parallel_for(std::int32_t{0}, count, body); });
    }
    BENCHMARK(BM_EmitterHooksTbbParallelFor)->Unit(benchmark::kMicrosecond)->UseRealTime();

    // The same particles as plain structs on one thread: age, then the four forces in list order.
    struct SPlainParticle
    {
        double px = 0.0, py = 0.0, pz = 0.0;
        float vx = 0.0f, vy = 0.0f, vz = 0.0f;
        float age = 0.0f;
        float lifeRatio = 0.0f;
    };

    void BM_PlainLoopOneThread(benchmark::State& state)
    {
        std::vector<SPlainParticle> particles(ParticleCount);
        const float ax = Wind.x * Step;
        const float ay = Wind.y * Step;
        const float az = Wind.z * Step;
        const float gx = Gravity.x * Step;
        const float gy = Gravity.y * Step;
        const float gz = Gravity.z * Step;
        const float damping = MSaturate(Step * Friction);
        for (auto _ : state)
        {
            for (SPlainParticle& p : particles)
            {
                p.age += Step;
                p.lifeRatio = MSaturate(p.age / LifeTime);
                p.vx += ax;
                p.vy += ay;
                p.vz += az;
                p.vx += gx;
                p.vy += gy;
                p.vz += gz;
                if (std::sqrt(p.vx * p.vx + p.vy * p.vy + p.vz * p.vz) > 1.1920929e-7f)
                {
                    p.vx -= p.vx * damping;
                    p.vy -= p.vy * damping;
                    p.vz -= p.vz * damping;
                }
                p.px += double(p.vx * Step);
                p.py += double(p.vy * Step);
                p.pz += double(p.vz * Step);
            }
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(particles[0].py);
        state.counters["particles_per_second"] =
            benchmark::Counter(double(state.iterations()) * ParticleCount, benchmark::Counter::kIsRate);
    }
    BENCHMARK(BM_PlainLoopOneThread)->Unit(benchmark::kMicrosecond)->UseRealTime();
} // namespace Orvane::Engine::ParticleUpdateBenchmarkWorld
