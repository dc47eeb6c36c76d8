// Terrain quadtree throughput on the recording renderer (no device work): splits plus merges per second with a
// camera jumping every frame between the ground and far above a face of depth 10, heights delivered at once;
// and the time of a frame's four passes (selection, split/merge, visibility, index tables) over trees of
// about 1,000 and 10,000 nodes that no longer change. No Debian library keeps such a tree, so there is no
// outside reference in this program.
#include "IPlanet/Planets/CPlanet.h"
#include "IPlanet/Tests/TerrainScene.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace Orvane::Engine::TerrainQuadtreeBenchmarkDetail
{
    using Testing::CTerrainScene;

    void countEvent(void* counter, CTerrainNode*)
    {
        ++*static_cast<std::uint64_t*>(counter);
    }

    // One face of depth 10 refined around a point low over its middle.
    struct STree
    {
        explicit STree(float detailDistance)
        {
            SPlanetSurfaceDesc desc = scene.desc();
            desc.m_maxDepthLevel = 10;
            desc.m_detailDistance = detailDistance;
            surface = scene.surface("Benchmark", desc);
            face = surface->getFace(2);
            planet = scene.m_manager->createPlanet(CNameTag("BenchmarkPlanet"));
            planet->attachSurface(surface);
            planet->setNodeEventHandler(TPlanetNodeEvent::Split, &changes, &countEvent);
            planet->setNodeEventHandler(TPlanetNodeEvent::Merged, &changes, &countEvent);
            ground = CTerrainScene::aboveFace2(surface, 0.5, 0.0005, 0.5);
            far = CTerrainScene::aboveFace2(surface, 0.5, 50.0, 0.5);
        }

        ~STree() { planet->detachSurface(surface); }

        // One frame of the face with the camera at the world point, then every node asking for data gets it.
        void frame(const SVec3DD& camera)
        {
            face->update(camera, 0.016f);
            CTerrainScene::deliverAll(face);
        }

        std::uint64_t nodeCount()
        {
            CArray<CTerrainNode*> nodes;
            face->collectNodes(nodes);
            return nodes.getSize();
        }

        CTerrainScene scene;
        CPlanetSurface* surface = nullptr;
        CTerrainSurface* face = nullptr;
        CRefPtr<CPlanet> planet;
        SVec3DD ground;
        SVec3DD far;
        std::uint64_t changes = 0;
    };

    void BM_SplitsAndMergesWithAJumpingCamera(benchmark::State& state)
    {
        STree tree(2.0f);
        std::uint64_t frames = 0;
        for (auto _ : state)
        {
            tree.frame((frames++ % 2) == 0 ? tree.ground : tree.far);
        }
        state.counters["splits_and_merges"] =
            benchmark::Counter(static_cast<double>(tree.changes), benchmark::Counter::kIsRate);
        state.counters["per_frame"] = static_cast<double>(tree.changes) / static_cast<double>(frames);
    }
    BENCHMARK(BM_SplitsAndMergesWithAJumpingCamera)->Unit(benchmark::kMicrosecond);

    // The detail distance that refines the face to about 1,000 or 10,000 nodes (range(0)) around the point.
    void BM_PassesPerFrame(benchmark::State& state)
    {
        const float detailDistance = state.range(0) == 1000 ? 6.6f : 32.0f;
        STree tree(detailDistance);
        // Grown until nothing changes any more.
        for (int frame = 0; frame < 64; ++frame)
        {
            tree.frame(tree.ground);
        }
        const std::uint64_t before = tree.changes;
        for (auto _ : state)
        {
            tree.face->update(tree.ground, 0.016f);
        }
        state.counters["nodes"] = static_cast<double>(tree.nodeCount());
        state.counters["changes_while_timed"] = static_cast<double>(tree.changes - before);
    }
    BENCHMARK(BM_PassesPerFrame)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
} // namespace Orvane::Engine::TerrainQuadtreeBenchmarkDetail
