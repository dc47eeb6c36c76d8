/*
 * Checks the passes that shrink and reorder a mesh: joining equal vertices, ordering triangles for
 * a vertex cache, numbering vertices by first use, and a combined run. Results are held against
 * short fixed sequences, against the meshoptimizer library, or against a slow reference order
 * built here that the mesh code must match index for index. Helpers supply grids with their
 * triangles in seeded random order, so the cache passes start from a poor order, and measure the
 * miss ratio. The passes rewrite the mesh or index array in place, so inputs needed for a later
 * comparison are copied or packed before the call.
 */
#include "MeshTestSupport.h"
#include "RendererTestHelpers.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <random>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    using MeshOptimizeTest = MeshFixture;

    // A grid of n x n quads with positions and texture coordinates, its triangles in random order.
    void fillShuffledGrid(CMesh& mesh, unsigned n, unsigned seed)
    {
        mesh.createStream(0, TMeshStreamType::Float3, false);
        mesh.createStream(5, TMeshStreamType::Float2, false);
        const unsigned side = n + 1;
        // The second argument is the last vertex, not a count: n = 40 gives side 41 and the range
        // 0 to 1680. The index range below is inclusive too, and n must be at least 1, or its end
        // would wrap around.
        mesh.beginVertices(0, side * side - 1);
        for (unsigned y = 0; y < side; ++y)
        {
            for (unsigned x = 0; x < side; ++x)
            {
                mesh.setStreamData(y * side + x, 0, SVec3DF(static_cast<float>(x), static_cast<float>(y), 0.0f));
                mesh.setStreamData(y * side + x, 5, SVec2DF(static_cast<float>(x) / n, static_cast<float>(y) / n));
            }
        }
        mesh.endVertices();
        std::vector<std::array<unsigned, 3>> triangles;
        for (unsigned y = 0; y < n; ++y)
        {
            for (unsigned x = 0; x < n; ++x)
            {
                const unsigned v = y * side + x;
                // Both halves of a quad wind the same way. With n = 10 (side 11), quad 0 gives (0,
                // 1, 11) and (1, 12, 11), sharing the diagonal 1-11.
                triangles.push_back({v, v + 1, v + side});
                triangles.push_back({v + 1, v + side + 1, v + side});
            }
        }
        // Whole triangles are shuffled, so the corners inside each keep their order. A seed fixes
        // the result only for one standard library, as std::shuffle may differ between them;
        // compare against values computed from the same grid, not against a stored order.
        std::shuffle(triangles.begin(), triangles.end(), std::mt19937(seed));
        mesh.beginIndices(0, static_cast<unsigned>(triangles.size() * 3) - 1);
        for (std::size_t t = 0; t < triangles.size(); ++t)
        {
            for (unsigned k = 0; k < 3; ++k)
            {
                mesh.setIndex(static_cast<unsigned>(3 * t + k), triangles[t][k]);
            }
        }
        mesh.endIndices();
    }

    // The cache order done literally: every cached vertex's triangles weighed after each step, every triangle
    // weighed when none of those is left, the LRU list shifted place by place.
    std::vector<std::uint32_t> stepByStepCacheOrder(const std::vector<std::uint32_t>& indices,
                                                    std::uint32_t vertexCount, int cacheSize)
    {
        const std::size_t triangleCount = indices.size() / 3;
        // Stands both for an empty place in the LRU list and for "no triangle", so neither a
        // vertex nor a triangle may have this number.
        constexpr std::uint32_t None = 0xFFFFFFFFu;
        std::vector<std::vector<std::uint32_t>> uses(vertexCount);
        std::vector<std::uint32_t> remaining(vertexCount, 0);
        for (std::size_t i = 0; i < 3 * triangleCount; ++i)
        {
            // A vertex repeated within a triangle is listed and counted once per corner. That
            // matches the three decrements made when the triangle is output, so its count reaches
            // exactly zero.
            uses[indices[i]].push_back(static_cast<std::uint32_t>(i / 3));
            ++remaining[indices[i]];
        }
        // A higher score means more worth using next. The second term favours vertices with few
        // triangles left, so that they get finished: one left adds 2, four left add 1. The first
        // term rewards being recently used. For a cache of 24, places 0 to 2 give 0.75, place 3
        // gives 1.0, and place 23 about 0.01.
        auto vertexScore = [&](int position, std::uint32_t v) {
            if (remaining[v] == 0)
            {
                return -1.0f;
            }
            float cachePart = 0.0f;
            if (position >= 0 && position < 3)
            {
                // The three corners of the triangle just output get one flat value, below that of
                // place 3, so their order within the triangle makes no difference to the score.
                cachePart = 0.75f;
            }
            else if (position >= 3)
            {
                // Places from 3 up are scored only when cacheSize is above 3, because the caller
                // stops at cacheSize. The divisor is therefore at least 1, and x stays above zero.
                const float x = 1.0f - static_cast<float>(position - 3) * (1.0f / static_cast<float>(cacheSize - 3));
                cachePart = std::sqrt(x) * x;
            }
            return cachePart + 2.0f / std::sqrt(static_cast<float>(remaining[v]));
        };
        std::vector<float> scores(vertexCount);
        for (std::uint32_t v = 0; v < vertexCount; ++v)
        {
            // Position -1 means not in the cache, so at the start only the number of remaining
            // triangles counts.
            scores[v] = vertexScore(-1, v);
        }
        // Bytes, not bits, and plain pointers in the loops over every triangle: this reference runs
        // unoptimised, where each bit or element access is a call or several.
        std::vector<std::uint8_t> added(triangleCount, 0);
        // These pointers stay valid because none of the three vectors is resized after this. Later
        // writes to scores and added are seen through them.
        const std::uint32_t* corner = indices.data();
        const float* score = scores.data();
        const std::uint8_t* taken = added.data();
        auto triangleScore = [&](std::size_t t) {
            return score[corner[3 * t]] + score[corner[3 * t + 1]] + score[corner[3 * t + 2]];
        };
        auto bestOfAll = [&]() {
            std::uint32_t best = None;
            // Each corner of a triangle not yet taken has a triangle left, so its score is
            // positive and beats -1. None therefore comes back only when every triangle is taken,
            // which is what ends the main loop.
            float bestScore = -1.0f;
            for (std::size_t t = 0; t < triangleCount; ++t)
            {
                if (taken[t] == 0)
                {
                    const float value = triangleScore(t);
                    // The strict comparison keeps the earliest triangle on a tie. The order under
                    // test must break ties the same way to match.
                    if (value > bestScore)
                    {
                        bestScore = value;
                        best = static_cast<std::uint32_t>(t);
                    }
                }
            }
            return best;
        };
        // Three places more than the cache holds, so that the corners of a new triangle can push
        // older vertices past the end before the repeats are removed.
        std::vector<std::uint32_t> lru(static_cast<std::size_t>(cacheSize) + 3, None);
        std::vector<std::uint32_t> output;
        for (std::uint32_t best = bestOfAll(); best != None;)
        {
            added[best] = 1;
            const std::uint32_t corners[3] = {indices[3 * best], indices[3 * best + 1], indices[3 * best + 2]};
            for (const std::uint32_t v : corners)
            {
                output.push_back(v);
                --remaining[v];
            }
            lru.insert(lru.begin(), corners, corners + 3);
            // Nothing is lost here, since the last three places were emptied at the end of the
            // previous step. With cacheSize 4, the list a b c d - - - and the triangle (e, b, f)
            // give e b f a b c d. Removing the older b leaves e b f a c d -, of which e b f a are
            // scored and c and d drop out.
            lru.resize(static_cast<std::size_t>(cacheSize) + 3);
            // Starts behind the new corners, so a vertex repeated within the triangle keeps both
            // of its front places.
            for (std::size_t k = 3; k < lru.size();)
            {
                if (lru[k] != None && (lru[k] == corners[0] || lru[k] == corners[1] || lru[k] == corners[2]))
                {
                    lru.erase(lru.begin() + static_cast<std::ptrdiff_t>(k));
                    lru.push_back(None);
                    // k stays put, because the erase moved the next entry into this place. The
                    // None pushed at the end keeps the length fixed.
                    continue;
                }
                ++k;
            }
            best = None;
            float bestScore = -1.0f;
            for (int k = 0; k < cacheSize; ++k)
            {
                if (lru[k] == None)
                {
                    continue;
                }
                // Scoring and weighing are interleaved on purpose for the result: a triangle
                // weighed here may still use the old scores of corners further down the list, and
                // is weighed again at their turn. Splitting this into two loops could change the
                // order. Vertices at place cacheSize or beyond are not rescored and keep their
                // last score, which bestOfAll later reads. With cacheSize 0 nothing is rescored at
                // all.
                scores[lru[k]] = vertexScore(k, lru[k]);
                for (const std::uint32_t t : uses[lru[k]])
                {
                    if (!added[t] && triangleScore(t) > bestScore)
                    {
                        bestScore = triangleScore(t);
                        best = t;
                    }
                }
            }
            if (best == None)
            {
                // No cached vertex has a triangle left, so the search restarts over the whole
                // mesh.
                best = bestOfAll();
            }
            std::fill(lru.end() - 3, lru.end(), None);
        }
        return output;
    }

    // Gives the average number of vertices transformed per triangle in a simulated cache: 3 is the
    // worst, and large regular grids can approach 0.5. It covers the whole index array, across
    // primitive borders.
    float acmrOf(const CMesh& mesh, unsigned cacheSize)
    {
        const CArray<unsigned>& indices = mesh.getData().m_indices;
        return meshopt_analyzeVertexCache(indices.getData(), indices.getSize(), mesh.getVertexCount(), cacheSize, 0, 0)
            .acmr;
    }
} // namespace

TEST_F(MeshOptimizeTest, WeldJoinsVerticesEqualInEveryStream)
{
    CRefPtr<CMesh> mesh = makeMesh();
    mesh->createStream(1, TMeshStreamType::Float3, false);
    mesh->createStream(4, TMeshStreamType::Color, false);
    // 0 and 3 are equal everywhere; 1 and 4 share the position only (their normals differ); 2 and 5 their
    // colours differ.
    fill(*mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {9, 9, 9}}, {0, 1, 2, 3, 4, 5});
    mesh->beginVertices(0, 6);
    mesh->setStreamData(4, 1, SVec3DF(0, 0, 1));
    mesh->setStreamData(5, 4, SColorB(1, 2, 3, 4));
    mesh->endVertices();
    addPrimitive(*mesh, 0, 6);
    mesh->updateBuffers();

    // The reference weld over the same bytes, stream after stream.
    std::vector<std::uint8_t> packed;
    for (unsigned v = 0; v < 7; ++v)
    {
        for (unsigned id : {0u, 1u, 4u})
        {
            // Must be gathered before the weld, which changes the streams. Each vertex packs to 28
            // bytes, 12 for the position, 12 for stream 1 and 4 for the colour, and that is the
            // size passed to the remap call.
            const std::uint8_t* element = mesh->getStream(id)->element(v);
            packed.insert(packed.end(), element, element + mesh->getStream(id)->m_stride);
        }
    }
    std::vector<unsigned> remap(7);
    const std::size_t unique = meshopt_generateVertexRemap(remap.data(), nullptr, 7, packed.data(), 7, 28);

    mesh->optimizeStreams();
    EXPECT_EQ(mesh->getVertexCount(), unique);
    EXPECT_EQ(mesh->getVertexCount(), 6u);
    // Vertex 3 joins vertex 0, so the later ones move down by one: 4 becomes 3, 5 becomes 4 and 6
    // becomes 5.
    EXPECT_EQ(indicesOf(*mesh), (std::vector<unsigned>{0, 1, 2, 0, 3, 4}));
    // Old vertex 6 is used by no triangle, yet the weld keeps it. It only falls outside the
    // primitive's vertex range, which is 5 long.
    EXPECT_EQ((*mesh->getStreamFloat3(0))[5].x, 9.0f);
    EXPECT_EQ(mesh->getData().m_primitives[0].m_vertexStart, 0u);
    EXPECT_EQ(mesh->getData().m_primitives[0].m_vertexCount, 5u);
    EXPECT_EQ(mesh->getVertexBuffer(0), nullptr);
    EXPECT_TRUE(mesh->arePrimitivesDirty());

    // Nothing left to weld: unchanged, but marked and released again.
    mesh->updateBuffers();
    mesh->optimizeStreams();
    EXPECT_EQ(mesh->getVertexCount(), 6u);
    EXPECT_EQ(mesh->getIndexBuffer(), nullptr);

    // A primitive without indices stops the weld.
    CRefPtr<CMesh> unindexed = makeMesh();
    fill(*unindexed, {{0, 0, 0}, {0, 0, 0}, {1, 1, 1}}, {0, 1, 2});
    addPrimitive(*unindexed, 0, 3);
    addPrimitive(*unindexed, 0, 0, 5, 0, 3);
    unindexed->optimizeStreams();
    // Vertices 0 and 1 are equal, so a weld would have left 2.
    EXPECT_EQ(unindexed->getVertexCount(), 3u);

    CRefPtr<CMesh> broken = makeMesh();
    fill(*broken, {{0, 0, 0}, {0, 0, 0}, {1, 1, 1}}, {0, 1, 7});
    addPrimitive(*broken, 0, 3);
    // Index 7 is out of range for 3 vertices. The checks after this show that the refusal comes
    // before any change, even though vertices 0 and 1 could be joined.
    EXPECT_EQ(thrownMessage<CInvalidArgumentException>([&] { broken->optimizeStreams(); }),
              "Accessing array element outside range\n");
    EXPECT_EQ(broken->getVertexCount(), 3u);
    EXPECT_EQ(indicesOf(*broken), (std::vector<unsigned>{0, 1, 7}));
}

TEST_F(MeshOptimizeTest, CacheOrderOfTheReferenceSequence)
{
    CRefPtr<CMesh> mesh = makeMesh();
    fill(*mesh, std::vector<SVec3DF>(7), {0, 1, 2, 3, 4, 5, 2, 1, 6});
    addPrimitive(*mesh, 0, 9);
    mesh->optimizeVertexCache(24);
    // By the scores of stepByStepCacheOrder, the middle triangle shares no vertex and starts at 2
    // + 2 + 2 = 6, while the other two share vertices 1 and 2 and start at about 4.83. It goes
    // first and leaves nothing to follow in the cache, so the search starts over with triangle 0,
    // whose cached vertices lead to the last one.
    EXPECT_EQ(indicesOf(*mesh), (std::vector<unsigned>{3, 4, 5, 0, 1, 2, 2, 1, 6}));
    // The dirty end is the last changed index, inclusive: 8 for nine indices.
    EXPECT_EQ(mesh->getDirtyIndexEnd(), 8u);

    std::uint32_t single[3] = {4, 0, 2};
    CMesh::_optimizeTriangleOrder(single, 3, 5, 24);
    EXPECT_EQ(single[0], 4u);
    EXPECT_EQ(single[2], 2u);

    std::uint32_t four[4] = {0, 1, 2, 3};
    // Four indices hold one whole triangle, so only three can be placed and the leftover is
    // reported by an exception.
    EXPECT_EQ(thrownMessage<CInvalidOperationException>([&] { CMesh::_optimizeTriangleOrder(four, 4, 4, 24); }),
              "Vertex cache optimization forgot some indexes\n");
}

TEST_F(MeshOptimizeTest, CacheOrderKeepsTrianglesAndLowersTheMissRatio)
{
    CRefPtr<CMesh> mesh = makeMesh();
    fillShuffledGrid(*mesh, 40, 7);
    addPrimitive(*mesh, 0, mesh->getIndexCount() / 2);
    addPrimitive(*mesh, mesh->getIndexCount() / 2, mesh->getIndexCount() / 2);
    const std::vector<unsigned> before = indicesOf(*mesh);
    const float acmrBefore = acmrOf(*mesh, 16);
    // The reference optimiser over the same two ranges.
    std::vector<unsigned> reference(before.size());
    const std::size_t half = before.size() / 2;
    // The library runs on each half separately, because the mesh orders each primitive within its
    // own index range. One run over everything could mix the halves and would not be a fair
    // measure.
    meshopt_optimizeVertexCache(reference.data(), before.data(), half, mesh->getVertexCount());
    meshopt_optimizeVertexCache(reference.data() + half, before.data() + half, half, mesh->getVertexCount());
    const float acmrReference =
        meshopt_analyzeVertexCache(reference.data(), reference.size(), mesh->getVertexCount(), 16, 0, 0).acmr;

    mesh->optimizeVertexCache(24);
    const std::vector<unsigned> after = indicesOf(*mesh);
    const float acmrAfter = acmrOf(*mesh, 16);
    EXPECT_LT(acmrAfter, acmrBefore);
    // The two orders need not be equal; the mesh may miss up to a quarter more often than the
    // library. The order is made for a cache of 24 but measured with 16.
    EXPECT_LT(acmrAfter, acmrReference * 1.25f) << acmrReference;

    // Each primitive keeps its own triangles, each with its vertex order rotated at most.
    auto triangleSet = [](const std::vector<unsigned>& indices, std::size_t from, std::size_t to) {
        std::vector<std::array<unsigned, 3>> triangles;
        for (std::size_t i = from; i < to; i += 3)
        {
            triangles.push_back({indices[i], indices[i + 1], indices[i + 2]});
        }
        // Sorting removes the order of the triangles but not that of the corners, so (0, 1, 2) and
        // (1, 2, 0) would count as different.
        std::sort(triangles.begin(), triangles.end());
        return triangles;
    };
    EXPECT_EQ(triangleSet(before, 0, half), triangleSet(after, 0, half));
    EXPECT_EQ(triangleSet(before, half, before.size()), triangleSet(after, half, after.size()));
}

TEST_F(MeshOptimizeTest, CacheOrderIsTheStepByStepOrder)
{
    struct SCase
    {
        const char* name;
        std::vector<std::uint32_t> indices;
        std::uint32_t vertexCount;
    };
    std::vector<SCase> cases;
    auto grid = [](unsigned n, unsigned seed, unsigned base) {
        std::vector<std::array<std::uint32_t, 3>> triangles;
        for (unsigned y = 0; y < n; ++y)
        {
            for (unsigned x = 0; x < n; ++x)
            {
                const unsigned v = base + y * (n + 1) + x;
                triangles.push_back({v, v + 1, v + n + 1});
                triangles.push_back({v + 1, v + n + 2, v + n + 1});
            }
        }
        std::shuffle(triangles.begin(), triangles.end(), std::mt19937(seed));
        return triangles;
    };
    auto flat = [](const std::vector<std::array<std::uint32_t, 3>>& triangles) {
        std::vector<std::uint32_t> indices;
        for (const auto& triangle : triangles)
        {
            indices.insert(indices.end(), triangle.begin(), triangle.end());
        }
        return indices;
    };
    cases.push_back({"shuffled grid", flat(grid(40, 3, 0)), 41 * 41});
    // Twelve separate patches shuffled together, and vertices no triangle uses: the search often runs dry.
    std::vector<std::array<std::uint32_t, 3>> patches;
    for (unsigned p = 0; p < 12; ++p)
    {
        // Each patch uses 16 of its 20 vertex numbers. The last one starts at 220 and ends at 235,
        // so with a vertex count of 260 there are unused vertices both between the patches and
        // after them.
        const auto patch = grid(3, p, p * 20);
        patches.insert(patches.end(), patch.begin(), patch.end());
    }
    std::shuffle(patches.begin(), patches.end(), std::mt19937(5));
    cases.push_back({"patches", flat(patches), 260});
    // Random triangles over few vertices: many ties, and vertices repeated within a triangle.
    std::mt19937 random(11);
    std::vector<std::uint32_t> soup(1500);
    for (std::uint32_t& index : soup)
    {
        // 1500 indices make 500 triangles over 90 vertices, about 17 uses for each vertex.
        index = random() % 90;
    }
    cases.push_back({"soup", soup, 90});

    for (const SCase& c : cases)
    {
        // 61 is the largest cache whose LRU list (cacheSize + 3 places) fits a 64-bit word, 100 spans two.
        for (const int cacheSize : {0, 1, 2, 3, 4, 7, 16, 24, 32, 61, 62, 100})
        {
            std::vector<std::uint32_t> indices = c.indices;
            CMesh::_optimizeTriangleOrder(indices.data(), static_cast<std::uint32_t>(indices.size()), c.vertexCount,
                                          cacheSize);
            // Exact equality means that tie-breaking, the moment of rescoring and even the order
            // of float additions matter. A change to the tested order that is just as good for the
            // cache still fails here.
            EXPECT_EQ(indices, stepByStepCacheOrder(c.indices, c.vertexCount, cacheSize))
                << c.name << ", cache " << cacheSize;
        }
    }
}

TEST_F(MeshOptimizeTest, CacheOrderRefusesBadRangesUntouched)
{
    std::vector<std::uint32_t> indices = {0, 1, 2, 2, 1, 5};
    const std::vector<std::uint32_t> before = indices;
    // With 5 vertices the highest valid index is 4, so the 5 at the end is refused. The next call
    // allows 6 vertices, which leaves the negative cache size as the only reason to throw.
    EXPECT_EQ(thrownMessage<CInvalidArgumentException>([&] { CMesh::_optimizeTriangleOrder(indices.data(), 6, 5, 32); }),
              "Accessing array element outside range\n");
    EXPECT_EQ(thrownMessage<CInvalidArgumentException>([&] { CMesh::_optimizeTriangleOrder(indices.data(), 6, 6, -1); }),
              "Vertex cache size cannot be negative\n");
    // Both checks have to come before the first write, as the array is reordered in place.
    EXPECT_EQ(indices, before);
}

TEST_F(MeshOptimizeTest, VertexOrderFollowsFirstUse)
{
    CRefPtr<CMesh> mesh = makeMesh();
    fill(*mesh, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}}, {});
    mesh->beginIndex();
    mesh->setIndex(5u);
    mesh->endIndex();
    for (unsigned value : {2u, 5u, 0u})
    {
        mesh->beginIndex();
        mesh->setIndex(value);
        mesh->endIndex();
    }
    mesh->optimizeVertexOrder();
    // The indices 5, 2, 5, 0 are renumbered as they first appear: 5 becomes 0, 2 becomes 1 and 0
    // becomes 2. Vertices 1, 3 and 4 are never used and are dropped, unlike in the weld, which
    // keeps unused vertices.
    EXPECT_EQ(indicesOf(*mesh), (std::vector<unsigned>{0, 1, 0, 2}));
    ASSERT_EQ(mesh->getVertexCount(), 3u);
    EXPECT_EQ((*mesh->getStreamFloat3(0))[0].x, 5.0f);
    EXPECT_EQ((*mesh->getStreamFloat3(0))[1].x, 2.0f);
    EXPECT_EQ((*mesh->getStreamFloat3(0))[2].x, 0.0f);
    EXPECT_EQ(mesh->getStreamFloat3(0)->getSize(), 3u);
}

TEST_F(MeshOptimizeTest, OptimizeWeldsReordersAndBounds)
{
    CRefPtr<CMesh> mesh = makeMesh();
    fillShuffledGrid(*mesh, 10, 3);
    addPrimitive(*mesh, 0, mesh->getIndexCount());
    // The same grid again, in another triangle order: the weld makes its vertices the first ones.
    CRefPtr<CMesh> copy = makeMesh();
    fillShuffledGrid(*copy, 10, 4);
    addPrimitive(*copy, 0, copy->getIndexCount());
    mesh->merge(copy.get(), false);
    mesh->mergePrimitives();
    const float acmrBefore = acmrOf(*mesh, 16);
    mesh->optimize();
    // The two grids bring 121 vertices each and weld back to 121. Both sets of 200 triangles stay,
    // repeats included, which gives the 1200 indices below.
    EXPECT_EQ(mesh->getVertexCount(), 121u);
    EXPECT_EQ(mesh->getIndexCount(), 1200u);
    EXPECT_LE(acmrOf(*mesh, 16), acmrBefore);
    EXPECT_EQ(mesh->getBoundingBox().max.x, 10.0);
    // The bounds must already be up to date after the call, with no separate computation by the
    // caller.
    EXPECT_FALSE(mesh->areBoundsDirty());
}
