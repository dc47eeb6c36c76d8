// CPU terrain generation through the generator's queue on the kernel's thread pool: 35 x 35 patches (patch
// size 33) of a 12-octave noise program per second with 1, 2, 4 and processor-count pool items, and the
// latency from queueing one patch to its harvest. The reference in the same run is the same patches computed
// by generateHeights under parallelFor, so the difference is what the queue costs.
#include "IPlanet/Terrain/CTerrainGenerator.h"
#include "IPlanet/Terrain/CTerrainManager.h"
#include "IPlanet/Tests/TerrainScene.h"

#include "IKernel/Patterns/CFuture.h"
#include "IKernel/Resources/Procedural/Noise.h"
#include "IKernel/System/CSystem.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Orvane::Engine::TerrainGeneratorBenchmarkDetail
{
    using Testing::CTerrainScene;

    constexpr std::uint32_t kSurfaceCount = 8;
    constexpr std::uint32_t kSamples = 35;

    // Eight surfaces of CPU-generated ground: 48 root nodes whose requests the benchmark queues.
    struct SGround
    {
        SGround() : scene(true)
        {
            static const bool tables = []
            {
                initNoiseTables();
                initRandomNoiseImage();
                return true;
            }();
            (void)tables;
            material = CTerrainScene::noiseGround(scene.m_renderer, 12.0);
            SPlanetSurfaceDesc desc = scene.desc();
            desc.m_material = material;
            desc.m_patchSize = kSamples - 2;
            generator = scene.m_manager->getTerrainManager()->getGenerator();
            // The roots' own requests are left to finish and then dropped.
            for (std::uint32_t s = 0; s < kSurfaceCount; ++s)
            {
                CPlanetSurface* surface = scene.surface(("Bench" + std::to_string(s)).c_str(), desc);
                for (std::uint32_t i = 0; i < CPlanetSurface::FaceCount; ++i)
                {
                    roots.push_back(surface->getFace(i)->getRoot());
                }
            }
            waitAll();
            drop();
        }

        bool allDone()
        {
            std::lock_guard lock(generator->getLock());
            CArray<STerrainGenRequest*>& requests = generator->getHeightRequests();
            for (std::uint64_t i = 0; i < requests.getSize(); ++i)
            {
                if (requests[i]->m_state != TerrainGenDone)
                {
                    return false;
                }
            }
            return true;
        }

        void waitAll()
        {
            while (!allDone())
            {
                std::this_thread::yield();
            }
        }

        // Cancelled requests go at the harvest without touching their nodes, so the roots can be asked again.
        void drop()
        {
            for (CTerrainNode* root : roots)
            {
                generator->cancelRequests(root);
            }
            generator->update();
        }

        CTerrainScene scene;
        CRefPtr<CCompiledPlanetLayeredMaterial> material;
        CTerrainGenerator* generator = nullptr;
        std::vector<CTerrainNode*> roots;
    };

    void BM_GeneratorPatches(benchmark::State& state)
    {
        SGround ground;
        const auto items = state.range(0) == 0 ? CSystem::getProcessorCount() : static_cast<std::uint32_t>(state.range(0));
        ground.generator->setWorkerLimit(items);
        for (auto _ : state)
        {
            for (CTerrainNode* root : ground.roots)
            {
                ground.generator->queueHeightRequest(root);
            }
            ground.waitAll();
            state.PauseTiming();
            ground.drop();
            state.ResumeTiming();
        }
        state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(ground.roots.size()));
        state.counters["items"] = items;
    }
    // 0: the processor count.
    BENCHMARK(BM_GeneratorPatches)->Arg(1)->Arg(2)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

    void BM_ParallelForPatches(benchmark::State& state)
    {
        SGround ground;
        std::vector<SPatchFrame> frames;
        for (CTerrainNode* root : ground.roots)
        {
            frames.push_back(STerrainPatchPlace::of(*root).computeFrame());
        }
        std::vector<float> heights(frames.size() * kSamples * kSamples);
        for (auto _ : state)
        {
            parallelFor(0, static_cast<std::int32_t>(frames.size()),
                        [&](std::int32_t i)
                        {
                            ground.material->generateHeights(&heights[std::size_t(i) * kSamples * kSamples], kSamples,
                                                             kSamples, frames[std::size_t(i)],
                                                             CTerrainGenerator::Border);
                        });
            benchmark::DoNotOptimize(heights.data());
        }
        state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(frames.size()));
    }
    BENCHMARK(BM_ParallelForPatches)->Unit(benchmark::kMillisecond)->UseRealTime();

    // One patch from the queue call to the end of the harvest that delivers it (with an idle pool).
    void BM_QueueToHarvestLatency(benchmark::State& state)
    {
        SGround ground;
        CTerrainNode* root = ground.roots.front();
        for (auto _ : state)
        {
            ground.generator->queueHeightRequest(root);
            ground.waitAll();
            ground.generator->cancelRequests(root);
            ground.generator->update();
        }
        state.SetItemsProcessed(state.iterations());
    }
    BENCHMARK(BM_QueueToHarvestLatency)->Unit(benchmark::kMicrosecond)->UseRealTime();

    // The reference: the same patch computed in place.
    void BM_DirectPatchLatency(benchmark::State& state)
    {
        SGround ground;
        const SPatchFrame frame = STerrainPatchPlace::of(*ground.roots.front()).computeFrame();
        std::vector<float> heights(kSamples * kSamples);
        for (auto _ : state)
        {
            ground.material->generateHeights(heights.data(), kSamples, kSamples, frame, CTerrainGenerator::Border);
            benchmark::DoNotOptimize(heights.data());
        }
        state.SetItemsProcessed(state.iterations());
    }
    BENCHMARK(BM_DirectPatchLatency)->Unit(benchmark::kMicrosecond)->UseRealTime();
} // namespace Orvane::Engine::TerrainGeneratorBenchmarkDetail
