#include "IKernel/Patterns/CNameManager.h"
#include "IRenderer/3DRenderer/CGeometryManager.h"
#include "IRenderer/3DRenderer/Meshes/CMesh.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"

#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <utility>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    // The triangles of an n x m grid of quads, in random order.
    std::vector<unsigned> shuffledGridIndices(unsigned n, unsigned m, unsigned seed)
    {
        std::vector<std::array<unsigned, 3>> triangles;
        const unsigned side = n + 1;
        for (unsigned y = 0; y < m; ++y)
        {
            for (unsigned x = 0; x < n; ++x)
            {
                const unsigned v = y * side + x;
                triangles.push_back({v, v + 1, v + side});
                triangles.push_back({v + 1, v + side + 1, v + side});
            }
        }
        std::shuffle(triangles.begin(), triangles.end(), std::mt19937(seed));
        std::vector<unsigned> indices;
        for (const auto& triangle : triangles)
        {
            indices.insert(indices.end(), triangle.begin(), triangle.end());
        }
        return indices;
    }

    // A geodesic sphere: an icosahedron whose triangles are split in four `levels` times (shared edge
    // midpoints made once, numbered as the split reaches them), in random order. Unlike a grid its vertices
    // have five or six neighbours and its numbering follows no rows.
    std::vector<unsigned> shuffledSphereIndices(unsigned levels, unsigned seed, unsigned& vertexCount)
    {
        std::vector<std::array<unsigned, 3>> triangles = {
            {0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
            {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
            {3, 8, 9},  {4, 9, 5},  {2, 4, 11},  {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
        vertexCount = 12;
        for (unsigned level = 0; level < levels; ++level)
        {
            std::map<std::pair<unsigned, unsigned>, unsigned> midpoints;
            const auto midpoint = [&](unsigned a, unsigned b)
            {
                const auto [found, added] = midpoints.try_emplace(std::minmax(a, b), vertexCount);
                vertexCount += added ? 1 : 0;
                return found->second;
            };
            std::vector<std::array<unsigned, 3>> split;
            split.reserve(triangles.size() * 4);
            for (const auto& [a, b, c] : triangles)
            {
                const unsigned ab = midpoint(a, b);
                const unsigned bc = midpoint(b, c);
                const unsigned ca = midpoint(c, a);
                split.push_back({a, ab, ca});
                split.push_back({b, bc, ab});
                split.push_back({c, ca, bc});
                split.push_back({ab, bc, ca});
            }
            triangles = std::move(split);
        }
        std::shuffle(triangles.begin(), triangles.end(), std::mt19937(seed));
        std::vector<unsigned> indices;
        for (const auto& triangle : triangles)
        {
            indices.insert(indices.end(), triangle.begin(), triangle.end());
        }
        return indices;
    }

    // The benchmark meshes, by the first argument: a grid of that many quads a side (100: 20000 triangles,
    // 224: 100352), or 0 for the geodesic sphere of six levels (81920 triangles, 40962 vertices).
    std::vector<unsigned> benchmarkMesh(std::int64_t side, unsigned& vertexCount)
    {
        if (side == 0)
        {
            return shuffledSphereIndices(6, 1, vertexCount);
        }
        const auto grid = static_cast<unsigned>(side);
        vertexCount = (grid + 1) * (grid + 1);
        return shuffledGridIndices(grid, grid, 1);
    }

    // Each mesh ordered for a cache of 32 entries by the engine and by meshoptimizer. Run with
    // --benchmark_enable_random_interleaving and repetitions so that both meet the same load.
    constexpr int CacheEntries = 32;

    void BM_VertexCacheOrder(benchmark::State& state)
    {
        unsigned vertexCount = 0;
        const std::vector<unsigned> source = benchmarkMesh(state.range(0), vertexCount);
        std::vector<unsigned> indices;
        for (auto _ : state)
        {
            // The order is made in place, so each run starts from a fresh copy, which meshoptimizer's side
            // does not make: the copy stays out of the time.
            state.PauseTiming();
            indices = source;
            state.ResumeTiming();
            CMesh::_optimizeTriangleOrder(indices.data(), static_cast<std::uint32_t>(indices.size()), vertexCount,
                                          CacheEntries);
            benchmark::DoNotOptimize(indices.data());
        }
        state.counters["triangles"] = static_cast<double>(source.size() / 3);
        state.counters["acmr16"] = meshopt_analyzeVertexCache(indices.data(), indices.size(), vertexCount, 16, 0, 0).acmr;
        state.counters["acmr_before"] =
            meshopt_analyzeVertexCache(source.data(), source.size(), vertexCount, 16, 0, 0).acmr;
    }

    void BM_VertexCacheOrderMeshoptimizer(benchmark::State& state)
    {
        unsigned vertexCount = 0;
        const std::vector<unsigned> source = benchmarkMesh(state.range(0), vertexCount);
        std::vector<unsigned> indices(source.size());
        for (auto _ : state)
        {
            meshopt_optimizeVertexCache(indices.data(), source.data(), source.size(), vertexCount);
            benchmark::DoNotOptimize(indices.data());
        }
        state.counters["triangles"] = static_cast<double>(source.size() / 3);
        state.counters["acmr16"] = meshopt_analyzeVertexCache(indices.data(), indices.size(), vertexCount, 16, 0, 0).acmr;
    }
    BENCHMARK(BM_VertexCacheOrder)->Arg(100)->Unit(benchmark::kMillisecond);
    BENCHMARK(BM_VertexCacheOrderMeshoptimizer)->Arg(100)->Unit(benchmark::kMillisecond);
    BENCHMARK(BM_VertexCacheOrder)->Arg(224)->Unit(benchmark::kMillisecond);
    BENCHMARK(BM_VertexCacheOrderMeshoptimizer)->Arg(224)->Unit(benchmark::kMillisecond);
    BENCHMARK(BM_VertexCacheOrder)->Arg(0)->Unit(benchmark::kMillisecond);
    BENCHMARK(BM_VertexCacheOrderMeshoptimizer)->Arg(0)->Unit(benchmark::kMillisecond);

    // A renderer and its geometry manager for the benchmarks that need meshes.
    struct SMeshBenchmarkRenderer
    {
        SMeshBenchmarkRenderer()
        {
            CNameManager::install();
            renderer = new Testing::CRecordingRenderer();
            renderer->init();
        }
        ~SMeshBenchmarkRenderer()
        {
            delete renderer;
            CNameManager::uninstall();
        }
        Testing::CRecordingRenderer* renderer;
    };

    // A 70 x 71 grid of unit quads (9940 triangles) above a strip of 35 quads two units wide (70
    // triangles): each strip quad's top edge holds a grid vertex in its middle, 35 T-junctions.
    CRefPtr<CMesh> makeTJunctionMesh(C3DRenderer* renderer)
    {
        constexpr unsigned Columns = 70;
        constexpr unsigned Rows = 71;
        std::vector<SVec3DF> positions;
        std::vector<unsigned> indices;
        for (unsigned y = 0; y <= Rows; ++y)
        {
            for (unsigned x = 0; x <= Columns; ++x)
            {
                positions.emplace_back(static_cast<float>(x), static_cast<float>(y), 0.0f);
            }
        }
        for (unsigned y = 0; y < Rows; ++y)
        {
            for (unsigned x = 0; x < Columns; ++x)
            {
                const unsigned v = y * (Columns + 1) + x;
                indices.insert(indices.end(), {v, v + 1, v + Columns + 1, v + 1, v + Columns + 2, v + Columns + 1});
            }
        }
        const auto base = static_cast<unsigned>(positions.size());
        for (unsigned x = 0; x <= Columns; x += 2)
        {
            positions.emplace_back(static_cast<float>(x), -1.0f, 0.0f);
        }
        for (unsigned k = 0; k < Columns / 2; ++k)
        {
            const unsigned bottom = base + k;
            const unsigned top = 2 * k;
            indices.insert(indices.end(), {bottom, bottom + 1, top, bottom + 1, top + 2, top});
        }
        auto mesh = CRefPtr<CMesh>::adopt(new CMesh(CNameTag::fromID(CNameTag::UnnamedID), renderer));
        mesh->createStream(0, TMeshStreamType::Float3, false);
        mesh->beginVertices(0, static_cast<unsigned>(positions.size()) - 1);
        for (unsigned v = 0; v < positions.size(); ++v)
        {
            mesh->setStreamData(v, 0, positions[v]);
        }
        mesh->endVertices();
        mesh->beginIndices(0, static_cast<unsigned>(indices.size()) - 1);
        for (unsigned i = 0; i < indices.size(); ++i)
        {
            mesh->setIndex(i, indices[i]);
        }
        mesh->endIndices();
        CPrimitive primitive;
        primitive.m_type = 1;
        primitive.m_indexCount = static_cast<std::uint32_t>(indices.size());
        mesh->beginPrimitive();
        mesh->setPrimitive(primitive);
        mesh->endPrimitive();
        return mesh;
    }

    void BM_FixTJunctions10k(benchmark::State& state)
    {
        SMeshBenchmarkRenderer setup;
        std::uint32_t triangles = 0;
        std::uint32_t after = 0;
        for (auto _ : state)
        {
            state.PauseTiming();
            CRefPtr<CMesh> mesh = makeTJunctionMesh(setup.renderer);
            triangles = mesh->getIndexCount() / 3;
            state.ResumeTiming();
            mesh->fixTJunctions(0.001f);
            after = mesh->getIndexCount() / 3;
        }
        state.counters["triangles"] = triangles;
        state.counters["fixed"] = after - triangles;
    }
    BENCHMARK(BM_FixTJunctions10k)->Unit(benchmark::kMillisecond);

    // An update of a mesh that has not changed since its last upload.
    void BM_UpdateBuffersUnchanged(benchmark::State& state)
    {
        SMeshBenchmarkRenderer setup;
        CRefPtr<CMesh> mesh = makeTJunctionMesh(setup.renderer);
        mesh->createStream(1, TMeshStreamType::Float3, true);
        mesh->createStream(5, TMeshStreamType::Float2, false);
        mesh->updateBuffers();
        CVertexBufferGroup* group = mesh->getVertexBufferGroup();
        for (auto _ : state)
        {
            mesh->updateBuffers();
        }
        state.counters["group_kept"] = mesh->getVertexBufferGroup() == group ? 1 : 0;
    }
    BENCHMARK(BM_UpdateBuffersUnchanged);
} // namespace
