// One per-frame update of an asteroid ring of about 2,000 nodes and 50,000 asteroids, and its steps on
// their own: the tree refinement, the pre-order collection, and the animation of every node through
// parallelFor (as updateAll does), through a oneTBB parallel_for over the same nodes, and on one thread. Run it under
// taskset -c 0, 0-1 and 0-3 to see how the animation scales.
#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/IKernel.h"
#include "IKernel/Patterns/CFuture.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Resources/Images/CImageManager.h"
#include "IRenderer/3DRenderer/CRenderMesh.h"
#include "IRenderer/3DRenderer/CRenderMeshInstance.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CTransformNode.h"
#include "ISpace/CSpaceManager.h"
#include "ISpace/Fields/CAsteroidField.h"
#include "ISpace/Scene/CDensityNode.h"

#include <benchmark/benchmark.h>
#include <tbb/parallel_for.h>

#include <cstdio>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    // Inside the ring of radii 10000 to 12000, in its plane.
    const SVec3DD Camera(11000.0, 0.3, 17.0);

    // Holds the one ring that the benchmarks share, together with the engine objects it was built
    // from. Setup fills it once; after that the benchmarks change only the field's own state, not
    // the node list or the totals.
    struct SRing
    {
        // Declared before the scene, which receives its address: members are destroyed in reverse
        // order, so this one would outlive the scene.
        CEntityManager m_entities{1};
        CRefPtr<CScene> m_scene;
        CRefPtr<CSpaceManager> m_manager;
        CRefPtr<CTransformNode> m_parent;
        CRefPtr<CRenderMesh> m_mesh;
        CRefPtr<CRenderMeshInstance> m_meshInstance;
        CRefPtr<CAsteroidField> m_field;
        // Raw pointers into the field's tree, usable only while the tree keeps these nodes. Every
        // update in the benchmarks passes the same Camera that the tree was refined for.
        CArray<CDensityNode*> m_nodes;
        std::uint64_t m_asteroids = 0;
        std::uint64_t m_nodesWithData = 0;
    };

    // Builds the ring on the first call and returns the same one afterwards, so whichever
    // benchmark runs first triggers the setup, and the animation of one benchmark carries over
    // into the next.
    SRing& sharedRing()
    {
        // Held through a pointer that is never deleted, so none of the ring's destructors run at
        // program exit.
        static SRing* ring = [] {
            IKernel::install();
            auto* made = new SRing();
            made->m_scene = CRefPtr<CScene>::adopt(new CScene(CNameTag("BenchmarkRing"), nullptr, &made->m_entities));
            made->m_manager = CRefPtr<CSpaceManager>::adopt(new CSpaceManager(made->m_scene.get()));
            made->m_parent = made->m_scene->getResourceManager()->createTransformNode(CNameTag("Ring"));
            // 64 pixels of four bytes, 256 bytes all at 255, which makes the profile uniform along
            // its length.
            std::vector<std::uint8_t> pixels(64 * 4, 255);
            CRefPtr<C2DImage> profile =
                CImageManager::getInstance()->create2D(CNameTag(), 64, 1, 28, pixels.data(), 1, 1);
            const SBox3DD box(SVec3DD(-12000.0, -12000.0, -12000.0), SVec3DD(12000.0, 12000.0, 12000.0));
            made->m_manager->createAsteroidField(made->m_field, CNameTag("BenchmarkAsteroids"), profile.get(), box, 13,
                                                 made->m_parent.get(), nullptr, false);
            CAsteroidField& field = *made->m_field;
            // The sphere encloses the 2 by 3 by 6 box exactly: its centre is the box's middle, and
            // its radius is the half diagonal, sqrt(1 + 2.25 + 9) = 3.5.
            made->m_mesh = CRefPtr<CRenderMesh>::adopt(new CRenderMesh(
                CNameTag(), nullptr, nullptr, SBox3DD(SVec3DD(0.0, 0.0, 0.0), SVec3DD(2.0, 3.0, 6.0)),
                SSphere3DD(SVec3DD(1.0, 1.5, 3.0), 3.5), 0, 0));
            made->m_meshInstance =
                CRefPtr<CRenderMeshInstance>::adopt(new CRenderMeshInstance(CNameTag(), nullptr, made->m_mesh.get()));
            field.addAsteroidMesh(0, made->m_meshInstance.get(), nullptr);
            // Assignment rather than |=, so any other flag set during creation is cleared.
            field.m_flags = CAsteroidField::OrbitFlag | CAsteroidField::SpinFlag;
            // The bound is inclusive: depths 0 to 13 make fourteen levels, up to the 13 given to
            // createAsteroidField.
            for (std::uint32_t depth = 0; depth <= 13; ++depth)
            {
                SAsteroidLevel& level = field.getLevel(depth);
                level.m_count = 240;
                level.m_meshes.add(SAsteroidLevelMesh{0, 1.0f, 1.0f, 2.0f});
            }
            // Refined and switched, with every queued asteroid made.
            field.update(Camera, 0.0f);
            // Repeats with a zero time step until the queue is drained; otherwise the first timed
            // updates would also pay for making asteroids. It ends only because updates work the
            // queue off.
            while (!field.getRequests().isEmpty())
            {
                field.update(Camera, 0.0f);
            }
            field.getRoot()->collect(made->m_nodes);
            for (std::uint64_t i = 0; i < made->m_nodes.getSize(); ++i)
            {
                // Nodes without data give null here. They stay in m_nodes and are still handed to
                // the animation, but add nothing to the asteroid total.
                if (auto* data = static_cast<SAsteroidNodeData*>(made->m_nodes[i]->getNodeData()))
                {
                    ++made->m_nodesWithData;
                    made->m_asteroids += data->m_asteroids.getSize();
                }
            }
            std::printf("ring: %llu nodes (%llu with data), %llu asteroids, %u as meshes\n",
                        static_cast<unsigned long long>(made->m_nodes.getSize()),
                        static_cast<unsigned long long>(made->m_nodesWithData),
                        static_cast<unsigned long long>(made->m_asteroids), field.m_meshObjects);
            return made;
        }();
        return *ring;
    }

    // Attaches the totals counted at setup, so they describe the ring as built and not the work of
    // an iteration.
    void report(benchmark::State& state)
    {
        state.counters["nodes"] = static_cast<double>(sharedRing().m_nodes.getSize());
        state.counters["asteroids"] = static_cast<double>(sharedRing().m_asteroids);
    }
} // namespace

// The whole per-frame update: refinement, switching, throttled parallel animation, the (empty) queue.
static void BM_FieldUpdate(benchmark::State& state)
{
    // Fetched before the loop, where timing starts, so a first call's setup is not measured.
    SRing& ring = sharedRing();
    for (auto _ : state)
    {
        ring.m_field->update(Camera, 1.0f / 60.0f);
    }
    report(state);
}

static void BM_TreeRefinement(benchmark::State& state)
{
    SRing& ring = sharedRing();
    for (auto _ : state)
    {
        // The qualified name bypasses virtual dispatch and runs the base class update alone,
        // without what CAsteroidField adds to it.
        ring.m_field->CDensityField::update(Camera, 0.0f);
    }
    report(state);
}

static void BM_CollectNodes(benchmark::State& state)
{
    SRing& ring = sharedRing();
    for (auto _ : state)
    {
        // A new array each time, so its growth and release are part of the measured cost.
        CArray<CDensityNode*> nodes;
        ring.m_field->getRoot()->collect(nodes);
        benchmark::DoNotOptimize(nodes.getSize());
    }
    report(state);
}

// Every node animated through parallelFor, as updateAll does.
static void BM_AnimateParallelFor(benchmark::State& state)
{
    SRing& ring = sharedRing();
    for (auto _ : state)
    {
        ring.m_field->_animateNodes(ring.m_nodes, Camera, 0.001f, false);
    }
    report(state);
}

// The same animation over the pre-order nodes, indices in order, on a oneTBB parallel_for.
static void BM_AnimateTbbParallelFor(benchmark::State& state)
{
    SRing& ring = sharedRing();
    for (auto _ : state)
    {
        // Both bounds must deduce to one index type, hence the typed zero. The call returns only
        // when every node is done, so the captured references stay valid.
        tbb::parallel_for(std::uint64_t{0}, ring.m_nodes.getSize(),
                          [&](std::uint64_t i) { ring.m_field->_animateNode(ring.m_nodes[i], 0.001f); });
    }
    report(state);
}

// The baseline for the two parallel versions: the same nodes and the same 0.001 step, so the ratio
// of the times is the speedup.
static void BM_AnimateOneThread(benchmark::State& state)
{
    SRing& ring = sharedRing();
    for (auto _ : state)
    {
        for (std::uint64_t i = 0; i < ring.m_nodes.getSize(); ++i)
        {
            ring.m_field->_animateNode(ring.m_nodes[i], 0.001f);
        }
    }
    report(state);
}

// Real time is needed because the default CPU time covers the main thread only and would miss work
// done on worker threads.
BENCHMARK(BM_FieldUpdate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TreeRefinement)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CollectNodes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AnimateParallelFor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AnimateTbbParallelFor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AnimateOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
