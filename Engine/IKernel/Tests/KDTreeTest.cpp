#include "IKernel/Resources/Trees/KDTree/CKDTree.h"
#include "IKernel/Resources/Trees/KDTree/CKDNode.h"
#include "IKernel/Maths/3D/TriangleQueries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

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
}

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
