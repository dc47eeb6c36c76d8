// Ray casts against a KD-tree over a 100,352-triangle height-field mesh (a 224 x 224 quad grid).
#include "IKernel/Resources/Trees/KDTree/CKDNode.h"
#include "IKernel/Resources/Trees/KDTree/CKDTree.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    // Counted in quads per side: 224 * 224 * 2 gives the 100,352 triangles, over 225 * 225 =
    // 50,625 vertices.
    constexpr int KDBenchGrid = 224;

    // Builds the mesh and its tree from scratch. The caller owns the result and gives it up with
    // release.
    CKDTree* kdBenchMakeTree()
    {
        CArray<SVec3DF> points;
        CArray<unsigned int> indices;
        // The bound is inclusive because a side of 224 quads needs 225 vertices.
        for (int j = 0; j <= KDBenchGrid; ++j)
        {
            for (int i = 0; i <= KDBenchGrid; ++i)
            {
                const float x = static_cast<float>(i);
                const float z = static_cast<float>(j);
                // The waves add up to at most 8 + 3 = 11 in height, which keeps the surface below
                // the ray origins.
                points.add(SVec3DF(x, 8.0f * std::sin(x * 0.11f) * std::cos(z * 0.07f) + 3.0f * std::sin(z * 0.3f), z));
            }
        }
        const unsigned int row = KDBenchGrid + 1;
        for (unsigned int j = 0; j < KDBenchGrid; ++j)
        {
            for (unsigned int i = 0; i < KDBenchGrid; ++i)
            {
                // Vertices are stored row by row, 225 to a row. For j = 1 and i = 2, a is 227 and
                // the quad becomes the triangles 227, 452, 228 and 228, 452, 453, which share an
                // edge.
                const unsigned int a = j * row + i;
                const unsigned int tri[6] = {a, a + row, a + 1, a + 1, a + row, a + row + 1};
                for (unsigned int v : tri)
                {
                    indices.add(v);
                }
            }
        }
        CKDTree* tree = new CKDTree(points, indices);
        tree->build(0.001f, 3, 0.1f);
        return tree;
    }

    // Built on the first call and kept for the rest of the process, so repeated runs of the ray
    // benchmark reuse one tree.
    CKDTree& kdBenchTree()
    {
        static CKDTree* tree = kdBenchMakeTree();
        return *tree;
    }

    std::vector<SRay3DF> kdBenchRays()
    {
        std::vector<SRay3DF> rays(4096);
        std::mt19937 random(17);
        std::uniform_real_distribution<float> ground(0.0f, static_cast<float>(KDBenchGrid));
        std::uniform_real_distribution<float> height(20.0f, 60.0f);
        for (SRay3DF& ray : rays)
        {
            // Origins lie 20 to 60 units up, above the highest point of the surface, and the fixed
            // seed repeats the same rays.
            ray.origin = SVec3DF(ground(random), height(random), ground(random));
            // Aims at a point of the grid at height 0. The direction is not normalized: its length
            // is the distance to that point.
            ray.direction = SVec3DF(ground(random), 0.0f, ground(random)) - ray.origin;
        }
        return rays;
    }

    // Nodes and triangle references in leaves, so that runs can be told to build the same tree.
    void kdBenchCount(const CKDNode* node, double& nodes, double& references)
    {
        nodes += 1.0;
        if (node->isLeaf())
        {
            // Three indices make a triangle. One that is listed in several leaves counts once per
            // leaf, so the sum can exceed the triangle count of the mesh.
            references += static_cast<double>(node->getSize() / 3);
            return;
        }
        kdBenchCount(node->m_left, nodes, references);
        kdBenchCount(node->m_right, nodes, references);
    }

    // The measured time covers generating the points and indices as well as the build, since
    // kdBenchMakeTree does both.
    void BM_KDTreeBuild(benchmark::State& state)
    {
        double nodes = 0.0;
        double references = 0.0;
        for (auto _ : state)
        {
            CKDTree* tree = kdBenchMakeTree();
            benchmark::DoNotOptimize(tree->getRoot());
            // Counting the nodes and releasing the tree happen with the clock stopped; the counts
            // restart at zero for each tree.
            state.PauseTiming();
            nodes = 0.0;
            references = 0.0;
            kdBenchCount(tree->getRoot(), nodes, references);
            tree->release();
            state.ResumeTiming();
        }
        state.counters["nodes"] = nodes;
        state.counters["leaf_triangles"] = references;
    }
    // Fixed at one iteration, so the reported time is that of a single build and not an average.
    BENCHMARK(BM_KDTreeBuild)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

    void BM_KDTreeRayCast(benchmark::State& state)
    {
        // Fetching the tree and the rays here keeps a first build out of the timed loop.
        CKDTree& tree = kdBenchTree();
        const std::vector<SRay3DF> rays = kdBenchRays();
        std::size_t next = 0;
        std::int64_t hits = 0;
        for (auto _ : state)
        {
            SKDTreeHit hit;
            hits += tree.rayCast(rays[next], hit) ? 1 : 0;
            // Walks the 4096 rays in order and returns from index 4095 to 0, so the timing is
            // spread over varied rays.
            next = (next + 1) % rays.size();
        }
        state.SetItemsProcessed(state.iterations());
        // The share of casts that hit, between 0 and 1; a change in it hints that the tree or the
        // ray test gives different answers.
        state.counters["hit_ratio"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
    }
    BENCHMARK(BM_KDTreeRayCast);
}
