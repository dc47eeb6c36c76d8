/*
 * Measures volume queries against an octree of bounding spheres, with a plain scan of all nodes
 * and an R*-tree as yardsticks, and then the cost of re-filing nodes that moved. World and query
 * volumes come from fixed seeds, so the competing methods face the same nodes and the same
 * volumes. Worlds are shared between benchmarks by node count and outlive them, whereas the query
 * volumes are made anew for each run and carry the test counters. The re-filing benchmark changes
 * the shared octree world without touching the R*-tree, and it is registered after the queries,
 * which therefore run first in the default order.
 */
#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/Maths/3D/CBoxVolume.h"
#include "IKernel/Maths/3D/CPerspectiveFrustum.h"
#include "IKernel/Maths/3D/CSphereVolume.h"
#include "IKernel/Maths/3D/SMatrix44F.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/Octree/COctree.h"

#include <benchmark/benchmark.h>
#include <spatialindex/SpatialIndex.h>

#include <map>
#include <memory>
#include <random>
#include <vector>

using namespace Orvane::Engine;

namespace OctreeBenchmarkWorld
{
    constexpr int MovedPerFrame = 10000;
    // Half the edge of the world. The octree's box in SWorld repeats the value as literals, so the
    // two have to change together.
    constexpr double WorldHalf = 1000.0;

    // Counts the classifications a query makes: spheres are the nodes' volumes, boxes the cells'.
    template <typename TVolume> class CCountingVolume : public TVolume
    {
    public:
        using TVolume::TVolume;
        // The qualified call keeps the answer that of the base volume; an unqualified one would
        // call this override again without end.
        int classifySphere(const SSphere3DD& sphere) const override
        {
            ++m_nodeTests;
            return TVolume::classifySphere(sphere);
        }
        int classifyBox(const SBox3DD& box) const override
        {
            ++m_cellTests;
            return TVolume::classifyBox(box);
        }
        // Mutable because the classify overrides are const. The counters are plain integers that
        // are never reset, so a volume must be queried from one thread, and its totals cover its
        // whole life.
        mutable std::uint64_t m_nodeTests = 0;
        mutable std::uint64_t m_cellTests = 0;
    };

    // The same nodes held three ways: filed in the octree, entered as boxes in the R*-tree, and
    // listed in a flat array for the brute-force scan.
    struct SWorld
    {
        explicit SWorld(int nodeCount)
        {
            octree = scene->getResourceManager()->createOctree(
                CNameTag("BenchSpace"), 32,
                SBox3DF(SVec3DF(-1000.0f, -1000.0f, -1000.0f), SVec3DF(1000.0f, 1000.0f, 1000.0f)), 0.0001);
            std::mt19937 random(99);
            std::uniform_real_distribution<double> place(-WorldHalf, WorldHalf);
            std::uniform_real_distribution<double> radius(0.1, 4.0);
            SpatialIndex::id_type indexID = 0;
            // In argument order: fill factor 0.7, up to 64 entries in an index node and in a leaf,
            // three dimensions, and the R* variant. The library writes the new index's identifier
            // to indexID.
            rtree.reset(
                SpatialIndex::RTree::createNewRTree(*storage, 0.7, 64, 64, 3, SpatialIndex::RTree::RV_RSTAR, indexID));
            for (int i = 0; i < nodeCount; ++i)
            {
                // The local reference ends with the loop pass, so the raw pointers stored in nodes
                // depend on the octree keeping its children alive.
                auto node = CRefPtr<CBoundedNode>::adopt(new CBoundedNode(CNameTag(), scene.get(), 4));
                node->setManager(&entities);
                const double r = radius(random);
                node->setLocalSphere(SSphere3DD(SVec3DD(0, 0, 0), r));
                const SVec3DD p(place(random), place(random), place(random));
                node->setPosition(p);
                octree->addChild(node.get());
                // The R*-tree stores the box around the sphere: centre 10 and radius 2 give 8 to
                // 12 on that axis. Corners of such a box lie outside the sphere, so the tree may
                // report hits that an exact sphere test would refuse.
                const double low[3] = {p.x - r, p.y - r, p.z - r};
                const double high[3] = {p.x + r, p.y + r, p.z + r};
                // No payload is stored; the identifier i is the node's index in nodes.
                rtree->insertData(0, nullptr, SpatialIndex::Region(low, high, 3), i);
                nodes.push_back(node.get());
            }
        }

        ~SWorld()
        {
            // The tree works on *storage, so it is destroyed while the storage still exists.
            rtree.reset();
            for (CBoundedNode* node : nodes)
            {
                // The raw pointer may dangle once the octree lets go of the child, so it is not
                // used after this call.
                octree->removeChild(node);
            }
        }

        // Declaration order matters here: the scene's initialiser takes the address of entities,
        // the constructor body needs the scene to create the octree, and rtree follows the storage
        // it is built on.
        CEntityManager entities{1};
        CRefPtr<CScene> scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), nullptr, &entities));
        CRefPtr<COctree> octree;
        std::vector<CBoundedNode*> nodes;
        std::unique_ptr<SpatialIndex::IStorageManager> storage{
            SpatialIndex::StorageManager::createNewMemoryStorageManager()};
        std::unique_ptr<SpatialIndex::ISpatialIndex> rtree;
    };

    // One world per node count, built at its first use and kept for the program's life.
    SWorld& world(int nodeCount)
    {
        static std::map<int, SWorld*> worlds;
        // A reference to the map's slot: a new key starts as null, and the assignment below fills
        // the slot in place.
        SWorld*& instance = worlds[nodeCount];
        if (instance == nullptr)
        {
            instance = new SWorld(nodeCount);
        }
        return *instance;
    }

    // Sixteen frusta at random places in the world. The fixed seed gives the octree and
    // brute-force runs the same set, and each call returns fresh objects whose counters start at
    // zero.
    std::vector<std::unique_ptr<CCountingVolume<CPerspectiveFrustum>>> makeFrusta()
    {
        std::vector<std::unique_ptr<CCountingVolume<CPerspectiveFrustum>>> frusta;
        std::mt19937 random(5);
        std::uniform_real_distribution<double> place(-WorldHalf, WorldHalf);
        for (int i = 0; i < 16; ++i)
        {
            auto frustum = std::make_unique<CCountingVolume<CPerspectiveFrustum>>();
            frustum->setFieldOfView(1.0);
            frustum->setAspectRatio(16.0 / 9.0);
            frustum->setNear(0.5);
            frustum->setFar(300.0);
            frustum->setPosition(SVec3DD(place(random), place(random), place(random)));
            // Turns the view by 0.4 radians a step, so the last of the sixteen stands at 6.0, just
            // short of a full turn of about 6.28.
            frustum->setOrientation(SMatrix44F::rotationY(0.4f * static_cast<float>(i)));
            frusta.push_back(std::move(frustum));
        }
        return frusta;
    }

    // The volume type decides the shape. Both shapes draw their centres from the same seed in the
    // same way, and their sizes are close: a sphere of radius 100 holds about 4.19 million cubic
    // units, a cube of edge 160 about 4.10 million.
    template <typename TVolume> std::vector<std::unique_ptr<CCountingVolume<TVolume>>> makeRegions(bool sphere)
    {
        std::vector<std::unique_ptr<CCountingVolume<TVolume>>> volumes;
        std::mt19937 random(6);
        std::uniform_real_distribution<double> place(-WorldHalf, WorldHalf);
        for (int i = 0; i < 16; ++i)
        {
            const SVec3DD c(place(random), place(random), place(random));
            // The branch not taken is discarded at compile time, so a volume type needs just the
            // constructor for its own shape.
            if constexpr (std::is_same_v<TVolume, CSphereVolume>)
            {
                (void)sphere;
                volumes.push_back(std::make_unique<CCountingVolume<TVolume>>(SSphere3DD(c, 100.0)));
            }
            else
            {
                // Extends 80 to either side: a centre at 100 spans 20 to 180. A centre near the
                // edge of the world gives a box that reaches beyond it.
                volumes.push_back(std::make_unique<CCountingVolume<TVolume>>(
                    SBox3DD(c - SVec3DD(80, 80, 80), c + SVec3DD(80, 80, 80))));
            }
        }
        return volumes;
    }

    // Runs one query per iteration, taking the volumes in turn, and turns the totals into averages
    // per query. The volumes must be newly made, since their counters are read as the work of this
    // run alone.
    template <typename TVolume>
    void runOctree(benchmark::State& state, std::vector<std::unique_ptr<CCountingVolume<TVolume>>>& volumes)
    {
        // Fetched before the loop, so building a world at its first use is not timed.
        SWorld& w = world(static_cast<int>(state.range(0)));
        CArray<CSceneNode*> found;
        std::size_t next = 0;
        std::uint64_t reported = 0;
        for (auto _ : state)
        {
            found.clear();
            w.octree->collectInVolume(volumes[next].get(), 6, -1, true, found, 0, CManaged::NoID);
            reported += found.getSize();
            benchmark::DoNotOptimize(found.getData());
            // Wraps from 15 back to 0, which spreads the iterations over all sixteen volumes to
            // within one query.
            next = (next + 1) % volumes.size();
        }
        std::uint64_t nodeTests = 0;
        std::uint64_t cellTests = 0;
        for (const auto& volume : volumes)
        {
            nodeTests += volume->m_nodeTests;
            cellTests += volume->m_cellTests;
        }
        const double queries = static_cast<double>(state.iterations());
        // A rate counter is divided by the measured time, which is CPU time here because
        // UseRealTime is not set. The other counters are plain averages: 6,400 node tests over 32
        // queries show as 200.
        state.counters["queries/s"] = benchmark::Counter(queries, benchmark::Counter::kIsRate);
        state.counters["nodesTested/query"] = static_cast<double>(nodeTests) / queries;
        state.counters["cellsTested/query"] = static_cast<double>(cellTests) / queries;
        state.counters["found/query"] = static_cast<double>(reported) / queries;
    }

    // The baseline: each query classifies every node of the world, with the volumes taken in the
    // same turn as in runOctree.
    template <typename TVolume>
    void runBruteForce(benchmark::State& state, std::vector<std::unique_ptr<CCountingVolume<TVolume>>>& volumes)
    {
        SWorld& w = world(static_cast<int>(state.range(0)));
        std::size_t next = 0;
        std::uint64_t reported = 0;
        for (auto _ : state)
        {
            const CVolume& volume = *volumes[next];
            std::uint64_t count = 0;
            for (CBoundedNode* node : w.nodes)
            {
                // Any non-zero classification counts as found, whether the node is partly or
                // wholly inside.
                count += volume.classify(*node->getWorldVolume()) != 0 ? 1 : 0;
            }
            reported += count;
            benchmark::DoNotOptimize(count);
            next = (next + 1) % volumes.size();
        }
        const double queries = static_cast<double>(state.iterations());
        state.counters["queries/s"] = benchmark::Counter(queries, benchmark::Counter::kIsRate);
        // Taken from the size of the world rather than from the counters, because the scan visits
        // each node once per query.
        state.counters["nodesTested/query"] = static_cast<double>(w.nodes.size());
        state.counters["found/query"] = static_cast<double>(reported) / queries;
    }

    // Counts hits without looking at them. The library can deliver results singly or as a batch,
    // so both visitData overloads add to the same total.
    class CCountingVisitor : public SpatialIndex::IVisitor
    {
    public:
        void visitNode(const SpatialIndex::INode&) override {}
        void visitData(const SpatialIndex::IData&) override { ++m_count; }
        void visitData(std::vector<const SpatialIndex::IData*>& data) override { m_count += data.size(); }
        std::uint64_t m_count = 0;
    };
} // namespace OctreeBenchmarkWorld

static void BM_OctreeFrustumQuery(benchmark::State& state)
{
    auto frusta = OctreeBenchmarkWorld::makeFrusta();
    OctreeBenchmarkWorld::runOctree(state, frusta);
}
// Each Arg is a node count that reaches the world through state.range(0).
BENCHMARK(BM_OctreeFrustumQuery)->Arg(10000)->Arg(100000);

static void BM_BruteForceFrustumQuery(benchmark::State& state)
{
    auto frusta = OctreeBenchmarkWorld::makeFrusta();
    OctreeBenchmarkWorld::runBruteForce(state, frusta);
}
BENCHMARK(BM_BruteForceFrustumQuery)->Arg(10000)->Arg(100000);

static void BM_OctreeSphereQuery(benchmark::State& state)
{
    auto spheres = OctreeBenchmarkWorld::makeRegions<CSphereVolume>(true);
    OctreeBenchmarkWorld::runOctree(state, spheres);
}
BENCHMARK(BM_OctreeSphereQuery)->Arg(10000)->Arg(100000);

static void BM_BruteForceSphereQuery(benchmark::State& state)
{
    auto spheres = OctreeBenchmarkWorld::makeRegions<CSphereVolume>(true);
    OctreeBenchmarkWorld::runBruteForce(state, spheres);
}
BENCHMARK(BM_BruteForceSphereQuery)->Arg(10000)->Arg(100000);

static void BM_OctreeBoxQuery(benchmark::State& state)
{
    auto boxes = OctreeBenchmarkWorld::makeRegions<CBoxVolume>(false);
    OctreeBenchmarkWorld::runOctree(state, boxes);
}
BENCHMARK(BM_OctreeBoxQuery)->Arg(10000)->Arg(100000);

static void BM_BruteForceBoxQuery(benchmark::State& state)
{
    auto boxes = OctreeBenchmarkWorld::makeRegions<CBoxVolume>(false);
    OctreeBenchmarkWorld::runBruteForce(state, boxes);
}
BENCHMARK(BM_BruteForceBoxQuery)->Arg(10000)->Arg(100000);

static void BM_RStarTreeBoxQuery(benchmark::State& state)
{
    OctreeBenchmarkWorld::SWorld& w = OctreeBenchmarkWorld::world(static_cast<int>(state.range(0)));
    auto boxes = OctreeBenchmarkWorld::makeRegions<CBoxVolume>(false);
    std::size_t next = 0;
    std::uint64_t reported = 0;
    for (auto _ : state)
    {
        // Only the box's corners are used; the tree does its own tests, so the volume's counters
        // stay at zero and no tests per query are reported.
        const SBox3DD& box = boxes[next]->m_box;
        const double low[3] = {box.min.x, box.min.y, box.min.z};
        const double high[3] = {box.max.x, box.max.y, box.max.z};
        // A new visitor for each query starts its count at zero, so adding it to reported counts
        // no hit twice.
        OctreeBenchmarkWorld::CCountingVisitor visitor;
        w.rtree->intersectsWithQuery(SpatialIndex::Region(low, high, 3), visitor);
        reported += visitor.m_count;
        next = (next + 1) % boxes.size();
    }
    const double queries = static_cast<double>(state.iterations());
    state.counters["queries/s"] = benchmark::Counter(queries, benchmark::Counter::kIsRate);
    state.counters["found/query"] = static_cast<double>(reported) / queries;
}
BENCHMARK(BM_RStarTreeBoxQuery)->Arg(10000)->Arg(100000);

// One frame: 10,000 nodes move a little and are re-filed at their update.
static void BM_OctreeRefileMovedNodes(benchmark::State& state)
{
    OctreeBenchmarkWorld::SWorld& w = OctreeBenchmarkWorld::world(static_cast<int>(state.range(0)));
    std::mt19937 random(11);
    // Both bounds are inclusive, hence the - 1.
    std::uniform_int_distribution<std::size_t> pick(0, w.nodes.size() - 1);
    std::uniform_real_distribution<double> step(-3.0, 3.0);
    // Filled by drawing with replacement, so a node can appear, move and be updated more than once
    // in a frame. With 10,000 draws from 10,000 nodes, about 6,300 different ones are expected.
    std::vector<CBoundedNode*> moved(OctreeBenchmarkWorld::MovedPerFrame);
    for (auto _ : state)
    {
        // Picking the nodes and setting their positions stays outside the timing, which leaves the
        // updates as the measured work.
        state.PauseTiming();
        for (CBoundedNode*& node : moved)
        {
            node = w.nodes[pick(random)];
            const SVec3DD p = node->getPosition();
            // Moves up to 3 units along each axis from the current position. Moves add up over the
            // frames and are not clamped, so a node at 999 can end at 1002, outside the octree's
            // box.
            node->setPosition(SVec3DD(p.x + step(random), p.y + step(random), p.z + step(random)));
        }
        state.ResumeTiming();
        for (CBoundedNode* node : moved)
        {
            node->updateNode(0.016f);
        }
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // Counts updates, with repeated picks included: 50 frames a second would show as 500,000 nodes
    // a second.
    state.counters["nodes/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * OctreeBenchmarkWorld::MovedPerFrame, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OctreeRefileMovedNodes)->Arg(10000)->Arg(100000);
