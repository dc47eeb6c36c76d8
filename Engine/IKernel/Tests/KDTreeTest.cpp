#include "IKernel/Maths/3D/TriangleQueries.h"
#include "IKernel/Resources/Trees/KDTree/CKDNode.h"
#include "IKernel/Resources/Trees/KDTree/CKDTree.h"
#include "IKernel/System/CThreadPool.h"
#include "AffinityTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    struct SKDTestMesh
    {
        CArray<SVec3DF> points;
        CArray<unsigned int> indices;

        void addTriangle(const SVec3DF& a, const SVec3DF& b, const SVec3DF& c)
        {
            const unsigned int first = static_cast<unsigned int>(points.getSize());
            points.add(a);
            points.add(b);
            points.add(c);
            indices.add(first);
            indices.add(first + 1);
            indices.add(first + 2);
        }
    };

    SKDTestMesh kdRandomSoup(int triangles, unsigned seed)
    {
        SKDTestMesh mesh;
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> place(-50.0f, 50.0f);
        std::uniform_real_distribution<float> offset(-3.0f, 3.0f);
        for (int i = 0; i < triangles; ++i)
        {
            const SVec3DF c(place(random), place(random), place(random));
            mesh.addTriangle(c + SVec3DF(offset(random), offset(random), offset(random)),
                             c + SVec3DF(offset(random), offset(random), offset(random)),
                             c + SVec3DF(offset(random), offset(random), offset(random)));
        }
        return mesh;
    }

    // Nearest hit at t >= 0 over every triangle, the reference for the tree.
    bool kdBruteForce(const SKDTestMesh& mesh, const SRay3DF& ray, float& bestT)
    {
        bestT = 1e9f;
        bool found = false;
        for (std::uint64_t i = 0; i < mesh.indices.getSize(); i += 3)
        {
            const SVec3DF r = intersectRayTriangle(mesh.points[mesh.indices[i]], mesh.points[mesh.indices[i + 1]],
                                                   mesh.points[mesh.indices[i + 2]], ray);
            if (r.x >= 0.0f && r.x < bestT)
            {
                bestT = r.x;
                found = true;
            }
        }
        return found;
    }

    std::uint32_t kdDepth(const CKDNode* node)
    {
        if (node == nullptr || node->isLeaf())
        {
            return 0;
        }
        return 1 + std::max(kdDepth(node->m_left), kdDepth(node->m_right));
    }
} // namespace

TEST(KDTree, RayCastsMatchBruteForce)
{
    const SKDTestMesh mesh = kdRandomSoup(2000, 5);
    CKDTree* tree = new CKDTree(mesh.points, mesh.indices);
    tree->build(0.001f, 3, 0.1f);
    EXPECT_FALSE(tree->getRoot()->isLeaf());

    std::mt19937 random(9);
    std::uniform_real_distribution<float> place(-80.0f, 80.0f);
    int hits = 0;
    for (int i = 0; i < 2000; ++i)
    {
        SRay3DF ray;
        ray.origin = SVec3DF(place(random), place(random), place(random));
        // Some rays start inside the bounds, some axis-parallel.
        SVec3DF target(place(random) * 0.5f, place(random) * 0.5f, place(random) * 0.5f);
        ray.direction = target - ray.origin;
        if (i % 7 == 0)
        {
            ray.direction = SVec3DF(0, 0, ray.direction.z);
        }
        float expected;
        const bool expectedHit = kdBruteForce(mesh, ray, expected);
        SKDTreeHit hit;
        const bool treeHit = tree->rayCast(ray, hit);
        ASSERT_EQ(expectedHit, treeHit) << i;
        if (treeHit)
        {
            ++hits;
            EXPECT_FLOAT_EQ(expected, hit.t) << i;
            const SVec3DF r = intersectRayTriangle(mesh.points[hit.indices[0]], mesh.points[hit.indices[1]],
                                                   mesh.points[hit.indices[2]], ray);
            EXPECT_EQ(r.x, hit.t);
            EXPECT_EQ(r.y, hit.u);
            EXPECT_EQ(r.z, hit.v);
        }
    }
    EXPECT_GT(hits, 200);
    EXPECT_GT(tree->getTriangleTests(), 0u);
    tree->release();
}

TEST(KDTree, SmallMeshesAndMisses)
{
    SKDTestMesh mesh;
    mesh.addTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    mesh.addTriangle({0, 0, 2}, {1, 0, 2}, {0, 1, 2});
    // An unreferenced far point does not enlarge the bounds.
    mesh.points.add(SVec3DF(1000, 1000, 1000));
    CKDTree* tree = new CKDTree(mesh.points, mesh.indices);
    tree->build(0.001f, 3, 0.1f);
    EXPECT_TRUE(tree->getRoot()->isLeaf());
    EXPECT_EQ(1.0f, tree->getBounds().max.x);
    EXPECT_EQ(2.0f, tree->getBounds().max.z);

    SKDTreeHit hit;
    hit.t = 123.0f;
    EXPECT_FALSE(tree->rayCast({SVec3DF(5, 5, -1), SVec3DF(0, 0, 1)}, hit));
    EXPECT_EQ(123.0f, hit.t);

    // From between the two triangles: the one behind is ignored.
    ASSERT_TRUE(tree->rayCast({SVec3DF(0.25f, 0.25f, 1), SVec3DF(0, 0, 1)}, hit));
    EXPECT_FLOAT_EQ(1.0f, hit.t);
    EXPECT_EQ(3u, hit.indices[0]);
    EXPECT_FLOAT_EQ(0.25f, hit.u);
    EXPECT_FLOAT_EQ(0.25f, hit.v);
    tree->release();

    // A flat mesh has bounds without depth, which a ray across them still enters.
    SKDTestMesh flat;
    flat.addTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    CKDTree* panel = new CKDTree(flat.points, flat.indices);
    panel->build(0.001f, 3, 0.1f);
    ASSERT_TRUE(panel->rayCast({SVec3DF(0.25f, 0.25f, 3), SVec3DF(0, 0, -1)}, hit));
    EXPECT_FLOAT_EQ(3.0f, hit.t);
    panel->release();
}

TEST(KDTree, SplitCostAndDegenerateStepKeepOneLeaf)
{
    const SKDTestMesh mesh = kdRandomSoup(200, 3);
    CKDTree* tree = new CKDTree(mesh.points, mesh.indices);
    tree->build(1e30f, 3, 0.1f);
    EXPECT_TRUE(tree->getRoot()->isLeaf());
    // A zero step would never end the candidate loop.
    tree->build(0.001f, 3, 0.0f);
    EXPECT_TRUE(tree->getRoot()->isLeaf());
    SKDTreeHit hit;
    float expected;
    const SRay3DF ray{SVec3DF(-100, 0, 0), SVec3DF(1, 0.01f, 0.02f)};
    EXPECT_EQ(kdBruteForce(mesh, ray, expected), tree->rayCast(ray, hit));
    tree->release();
}

TEST(KDTree, TinySplitStepFinishesAndStillFindsTheNearestHits)
{
    // A step of 1e-9 stops the float fraction from ever reaching 1: the build must still end.
    const SKDTestMesh mesh = kdRandomSoup(60, 11);
    CKDTree* tree = new CKDTree(mesh.points, mesh.indices);
    tree->build(0.001f, 3, 1e-9f);
    EXPECT_EQ(1e-9f, tree->getSplitStep());
    EXPECT_FALSE(tree->getRoot()->isLeaf());
    std::mt19937 random(4);
    std::uniform_real_distribution<float> place(-60.0f, 60.0f);
    for (int i = 0; i < 200; ++i)
    {
        const SVec3DF origin(place(random), place(random), place(random));
        const SRay3DF ray{origin, SVec3DF(place(random), place(random), place(random)).scaled(0.5f) - origin};
        float expected;
        SKDTreeHit hit;
        const bool expectedHit = kdBruteForce(mesh, ray, expected);
        ASSERT_EQ(expectedHit, tree->rayCast(ray, hit)) << i;
        if (expectedHit)
        {
            EXPECT_FLOAT_EQ(expected, hit.t) << i;
        }
    }
    tree->release();
}

TEST(KDTree, DeepMeshesStayWithinTheTraversalStack)
{
    // Triangles crowding towards one corner at every scale invite an unbounded chain of splits.
    SKDTestMesh mesh;
    float size = 1000.0f;
    for (int level = 0; level < 60; ++level)
    {
        for (int k = 0; k < 12; ++k)
        {
            const float x = size * (0.5f + 0.04f * static_cast<float>(k));
            mesh.addTriangle({x, 0, 0}, {x, size * 0.5f, 0}, {x, 0, size * 0.5f});
        }
        size *= 0.5f;
    }
    CKDTree* tree = new CKDTree(mesh.points, mesh.indices);
    tree->build(0.0f, 1, 0.1f);
    EXPECT_LE(kdDepth(tree->getRoot()), CKDTree::MaxDepth);

    std::mt19937 random(1);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < 500; ++i)
    {
        const float scale = std::pow(2.0f, -40.0f * unit(random));
        const SRay3DF ray{SVec3DF(-1, scale * unit(random) * 200, scale * unit(random) * 200),
                          SVec3DF(1, 0.001f * unit(random), 0.001f * unit(random))};
        float expected;
        SKDTreeHit hit;
        const bool expectedHit = kdBruteForce(mesh, ray, expected);
        ASSERT_EQ(expectedHit, tree->rayCast(ray, hit)) << i;
        if (expectedHit)
        {
            EXPECT_FLOAT_EQ(expected, hit.t);
        }
    }
    tree->release();
}

namespace
{
    // A leaf's index in its line: written without the temporaries of to_string and +, which took a seventh of
    // the suite's time in the thousands of leaves of an unoptimised build.
    void kdAppendIndex(std::string& text, std::uint64_t index)
    {
        char digits[24] = {' '};
        text.append(digits, std::to_chars(digits + 1, digits + sizeof(digits), index).ptr);
    }

    // The tree as the plain algorithm builds it, every count an overlap test of every triangle: the reference
    // that the build must match node for node. Written out as axis, plane and the leaves' index lists.
    void kdReferenceSplit(const CArray<SVec3DF>& points, const std::vector<unsigned int>& list, const SBox3DF& box,
                          std::uint32_t depth, float splitCost, std::uint32_t perLeaf, float step,
                          std::vector<std::string>& out)
    {
        auto at = [](const SVec3DF& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); };
        auto set = [](SVec3DF& v, int axis, float value) { (axis == 0 ? v.x : (axis == 1 ? v.y : v.z)) = value; };
        auto area = [](const SBox3DF& b)
        {
            const SVec3DF s = b.getSize();
            return 2.0f * (s.x * s.y + s.x * s.z + s.y * s.z);
        };
        // The node's corners gathered once, and each box's centre and half extents worked out once per box
        // rather than per triangle: the same values, without the per-triangle arithmetic of an -O0 build.
        std::vector<SVec3DF> corners(list.size());
        for (std::size_t i = 0; i < list.size(); ++i)
        {
            corners[i] = points[list[i]];
        }
        struct SBoxTest
        {
            bool empty;
            SVec3DF centre;
            SVec3DF half;
        };
        auto boxTest = [](const SBox3DF& b)
        { return SBoxTest{b.isEmpty(), (b.min + b.max).scaled(0.5f), (b.max - b.min).scaled(0.5f)}; };
        auto overlaps = [&](std::size_t i, const SBoxTest& b)
        { return !b.empty && triangleBoxOverlap(b.centre, b.half, corners[i], corners[i + 1], corners[i + 2]); };
        // The candidate planes' boxes as plain floats, with SBox3DF's emptiness, centre, half extents and
        // area worked out in the same operations: the node makes some sixty boxes, and in an -O0 build the
        // vector and box helpers' calls took as long as their overlap tests.
        const SVec3DF* corner = corners.data();
        const float lowest[3] = {box.min.x, box.min.y, box.min.z};
        const float highest[3] = {box.max.x, box.max.y, box.max.z};
        // The counts test the triangles four at a time: the four-pair test answers every lane as the one-pair
        // test does for finite values (GeometryQuery's cross-check), in a fraction of its time, and the counts
        // were most of this suite's time. The corners go into their lanes once per node, the box once per count.
        const std::size_t triangles = list.size() / 3;
        std::vector<STriangleBoxLanes4F> groups((triangles + 3) / 4, STriangleBoxLanes4F{});
        for (std::size_t t = 0; t < triangles; ++t)
        {
            auto& lanes = groups[t / 4].corner;
            for (int k = 0; k < 3; ++k)
            {
                const SVec3DF& point = corner[t * 3 + static_cast<std::size_t>(k)];
                lanes[k][0][t % 4] = point.x;
                lanes[k][1][t % 4] = point.y;
                lanes[k][2][t % 4] = point.z;
            }
        }
        auto countOverlaps = [&](const float* low, const float* high)
        {
            std::uint32_t count = 0;
            if (!(low[0] < SBox3DF::EmptyThreshold))
            {
                return count;
            }
            STriangleBoxLanes4F lanes;
            for (int axis = 0; axis < 3; ++axis)
            {
                const float centre = (low[axis] + high[axis]) * 0.5f;
                const float half = (high[axis] - low[axis]) * 0.5f;
                for (int lane = 0; lane < 4; ++lane)
                {
                    lanes.centre[axis][lane] = centre;
                    lanes.half[axis][lane] = half;
                }
            }
            for (std::size_t g = 0; g < groups.size(); ++g)
            {
                std::memcpy(lanes.corner, groups[g].corner, sizeof(lanes.corner));
                const std::size_t used = std::min<std::size_t>(4, triangles - g * 4);
                count += static_cast<std::uint32_t>(std::popcount(triangleBoxOverlap4(lanes) & ((1u << used) - 1u)));
            }
            return count;
        };
        auto areaOf = [](const float* low, const float* high)
        {
            const float sx = high[0] - low[0];
            const float sy = high[1] - low[1];
            const float sz = high[2] - low[2];
            return 2.0f * (sx * sy + sx * sz + sy * sz);
        };
        auto leaf = [&]
        {
            std::string text = "leaf";
            for (unsigned int index : list)
            {
                kdAppendIndex(text, index);
            }
            out.push_back(text);
        };
        const std::size_t n = list.size();
        if (n <= 3u * perLeaf || depth >= CKDTree::MaxDepth)
        {
            return leaf();
        }
        const float leafCost = area(box) * static_cast<float>(n / 3);
        float bestCost = 1e21f;
        int bestAxis = -1;
        float bestPlane = 0.0f;
        for (int axis = 0; axis < 3 && step > 0.0f; ++axis)
        {
            for (float m = step; m < 0.9999f; m += step)
            {
                const float plane = lowest[axis] + (highest[axis] - lowest[axis]) * m;
                float leftHigh[3] = {highest[0], highest[1], highest[2]};
                float rightLow[3] = {lowest[0], lowest[1], lowest[2]};
                leftHigh[axis] = plane;
                rightLow[axis] = plane;
                const std::uint32_t inLeft = countOverlaps(lowest, leftHigh);
                const std::uint32_t inRight = countOverlaps(rightLow, highest);
                const float cost = static_cast<float>(inLeft) * areaOf(lowest, leftHigh) +
                                   static_cast<float>(inRight) * areaOf(rightLow, highest);
                if (cost < bestCost)
                {
                    bestCost = cost;
                    bestAxis = axis;
                    bestPlane = plane;
                }
            }
        }
        if (bestAxis < 0 || bestCost + splitCost >= leafCost)
        {
            return leaf();
        }
        SBox3DF left = box;
        SBox3DF right = box;
        set(left.max, bestAxis, bestPlane);
        set(right.min, bestAxis, bestPlane);
        set(left.min, bestAxis, at(left.min, bestAxis) - 1e-6f);
        set(right.max, bestAxis, at(right.max, bestAxis) + 1e-6f);
        const SBoxTest leftTest = boxTest(left);
        const SBoxTest rightTest = boxTest(right);
        std::vector<unsigned int> leftList;
        std::vector<unsigned int> rightList;
        for (std::size_t i = 0; i + 2 < n; i += 3)
        {
            if (overlaps(i, leftTest))
            {
                leftList.insert(leftList.end(), list.begin() + i, list.begin() + i + 3);
            }
            if (overlaps(i, rightTest))
            {
                rightList.insert(rightList.end(), list.begin() + i, list.begin() + i + 3);
            }
        }
        out.push_back("split " + std::to_string(bestAxis) + " " + std::to_string(bestPlane));
        kdReferenceSplit(points, leftList, left, depth + 1, splitCost, perLeaf, step, out);
        kdReferenceSplit(points, rightList, right, depth + 1, splitCost, perLeaf, step, out);
    }

    void kdDescribe(const CKDNode* node, std::vector<std::string>& out)
    {
        if (node->isLeaf())
        {
            std::string text = "leaf";
            for (std::uint64_t i = 0; i < node->getSize(); ++i)
            {
                kdAppendIndex(text, node->get(i));
            }
            out.push_back(text);
            return;
        }
        out.push_back("split " + std::to_string(node->m_axis) + " " + std::to_string(node->m_splitPosition));
        kdDescribe(node->m_left, out);
        kdDescribe(node->m_right, out);
    }
} // namespace

TEST(KDTree, BuildsTheSameTreeAsTestingEveryTriangleAtEveryPlane)
{
    // Meshes whose triangles lie on split planes and box faces (a grid-aligned height field and the faces of
    // axis-aligned boxes), cross them (a random soup), or have no area: the tree, split for split and leaf for
    // leaf, must be the one that testing every triangle against every candidate box gives.
    std::vector<SKDTestMesh> meshes;
    meshes.push_back(kdRandomSoup(250, 11));
    {
        SKDTestMesh grid;
        for (int j = 0; j < 12; ++j)
        {
            for (int i = 0; i < 12; ++i)
            {
                auto h = [](int x, int z) { return static_cast<float>((x * 7 + z * 3) % 5) * 0.5f; };
                const SVec3DF a(static_cast<float>(i), h(i, j), static_cast<float>(j));
                const SVec3DF b(static_cast<float>(i + 1), h(i + 1, j), static_cast<float>(j));
                const SVec3DF c(static_cast<float>(i), h(i, j + 1), static_cast<float>(j + 1));
                const SVec3DF d(static_cast<float>(i + 1), h(i + 1, j + 1), static_cast<float>(j + 1));
                grid.addTriangle(a, c, b);
                grid.addTriangle(b, c, d);
            }
        }
        meshes.push_back(grid);
    }
    {
        SKDTestMesh boxes;
        for (int k = 0; k < 40; ++k)
        {
            const SVec3DF lo(static_cast<float>(k % 5) * 2.0f, static_cast<float>(k / 5 % 4),
                             static_cast<float>(k / 20) * 3.0f);
            const SVec3DF hi = lo + SVec3DF(1.0f, 1.0f, 2.0f);
            const SVec3DF c[8] = {SVec3DF(lo.x, lo.y, lo.z), SVec3DF(hi.x, lo.y, lo.z), SVec3DF(lo.x, hi.y, lo.z),
                                  SVec3DF(hi.x, hi.y, lo.z), SVec3DF(lo.x, lo.y, hi.z), SVec3DF(hi.x, lo.y, hi.z),
                                  SVec3DF(lo.x, hi.y, hi.z), SVec3DF(hi.x, hi.y, hi.z)};
            const int faces[12][3] = {{0, 1, 3}, {0, 3, 2}, {4, 6, 7}, {4, 7, 5}, {0, 4, 5}, {0, 5, 1},
                                      {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3}};
            for (const auto& f : faces)
            {
                boxes.addTriangle(c[f[0]], c[f[1]], c[f[2]]);
            }
        }
        // Triangles without area: a point and a segment.
        boxes.addTriangle(SVec3DF(3.0f, 1.0f, 1.0f), SVec3DF(3.0f, 1.0f, 1.0f), SVec3DF(3.0f, 1.0f, 1.0f));
        boxes.addTriangle(SVec3DF(0.0f, 0.5f, 0.0f), SVec3DF(9.0f, 0.5f, 5.0f), SVec3DF(4.5f, 0.5f, 2.5f));
        meshes.push_back(boxes);
    }
    {
        // A smooth height field with shared corners far from the origin, where the margins that let the build
        // skip overlap tests grow with the coordinates.
        SKDTestMesh field;
        constexpr int cells = 16;
        for (int j = 0; j <= cells; ++j)
        {
            for (int i = 0; i <= cells; ++i)
            {
                const float x = static_cast<float>(i);
                const float z = static_cast<float>(j);
                field.points.add(SVec3DF(4000.0f + x, 8.0f * std::sin(x * 0.31f) * std::cos(z * 0.23f), -3000.0f + z));
            }
        }
        for (unsigned int j = 0; j < cells; ++j)
        {
            for (unsigned int i = 0; i < cells; ++i)
            {
                const unsigned int a = j * (cells + 1) + i;
                for (unsigned int v : {a, a + cells + 1, a + 1, a + 1, a + cells + 1, a + cells + 2})
                {
                    field.indices.add(v);
                }
            }
        }
        meshes.push_back(field);
    }
    {
        // Slivers (long and nearly without area) and tiny triangles among ordinary ones, at a small scale.
        SKDTestMesh slivers = kdRandomSoup(150, 23);
        std::mt19937 random(5);
        std::uniform_real_distribution<float> place(-50.0f, 50.0f);
        for (int i = 0; i < 150; ++i)
        {
            const SVec3DF a(place(random), place(random), place(random));
            const SVec3DF b(place(random), place(random), place(random));
            const SVec3DF thin = a + (b - a).scaled(0.5f) + SVec3DF(0.0f, 1e-4f * static_cast<float>(i % 7), 1e-5f);
            slivers.addTriangle(a, b, thin);
            slivers.addTriangle(a, a + SVec3DF(1e-3f, 0.0f, 0.0f), a + SVec3DF(0.0f, 1e-3f, 1e-3f));
        }
        for (std::uint64_t i = 0; i < slivers.points.getSize(); ++i)
        {
            slivers.points[i] = slivers.points[i].scaled(1e-3f);
        }
        meshes.push_back(slivers);
    }
    const float settings[][3] = {{0.001f, 3.0f, 0.1f}, {0.001f, 1.0f, 0.07f}, {0.5f, 2.0f, 0.25f}};
    for (std::size_t m = 0; m < meshes.size(); ++m)
    {
        for (const auto& setting : settings)
        {
            CKDTree* tree = new CKDTree(meshes[m].points, meshes[m].indices);
            tree->build(setting[0], static_cast<std::uint32_t>(setting[1]), setting[2]);
            std::vector<std::string> built;
            kdDescribe(tree->getRoot(), built);
            std::vector<std::string> expected;
            const std::vector<unsigned int> all(meshes[m].indices.getData(),
                                                meshes[m].indices.getData() + meshes[m].indices.getSize());
            kdReferenceSplit(meshes[m].points, all, tree->getBounds(), 0, setting[0],
                             static_cast<std::uint32_t>(setting[1]), setting[2], expected);
            EXPECT_GT(built.size(), 1u) << "mesh " << m;
            EXPECT_EQ(built, expected) << "mesh " << m << ", step " << setting[2];
            tree->release();
        }
    }
}

TEST(KDTree, LargeMeshesSplitOnSeveralThreadsBuildTheSameTree)
{
    // Enough triangles for the build to hand subtrees to the thread pool: the tree must still be the one that
    // testing every triangle against every candidate box gives, and a second build of the same tree the same.
    SKDTestMesh field;
    constexpr int cellsX = 64;
    constexpr int cellsZ = 33;
    for (int j = 0; j <= cellsZ; ++j)
    {
        for (int i = 0; i <= cellsX; ++i)
        {
            const float x = static_cast<float>(i);
            const float z = static_cast<float>(j);
            field.points.add(SVec3DF(x, 6.0f * std::sin(x * 0.13f) * std::cos(z * 0.17f) + 2.0f * std::sin(z * 0.4f), z));
        }
    }
    for (unsigned int j = 0; j < cellsZ; ++j)
    {
        for (unsigned int i = 0; i < cellsX; ++i)
        {
            const unsigned int a = j * (cellsX + 1) + i;
            for (unsigned int v : {a, a + cellsX + 1, a + 1, a + 1, a + cellsX + 1, a + cellsX + 2})
            {
                field.indices.add(v);
            }
        }
    }
    ASSERT_GE(field.indices.getSize() / 3, 4200u);
    CKDTree* tree = new CKDTree(field.points, field.indices);
    tree->build(0.001f, 3, 0.1f);
    std::vector<std::string> built;
    kdDescribe(tree->getRoot(), built);
    std::vector<std::string> expected;
    const std::vector<unsigned int> all(field.indices.getData(), field.indices.getData() + field.indices.getSize());
    kdReferenceSplit(field.points, all, tree->getBounds(), 0, 0.001f, 3, 0.1f, expected);
    EXPECT_GT(built.size(), 500u);
    EXPECT_EQ(built, expected);
    tree->build(0.001f, 3, 0.1f);
    std::vector<std::string> rebuilt;
    kdDescribe(tree->getRoot(), rebuilt);
    EXPECT_EQ(built, rebuilt);
    // A thread that may run on one processor only builds it alone, and the same.
    std::vector<std::string> alone;
    std::thread([&]
                {
                    ASSERT_TRUE(Testing::pinCallingThreadToOneProcessor());
                    ASSERT_EQ(1u, getThreadPoolProcessorCount());
                    tree->build(0.001f, 3, 0.1f);
                    kdDescribe(tree->getRoot(), alone);
                })
        .join();
    EXPECT_EQ(built, alone);
    tree->release();
}
