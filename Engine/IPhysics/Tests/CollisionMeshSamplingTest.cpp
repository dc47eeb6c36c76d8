// Random points on a collision mesh: the triangle and the point the engine's sequence draws, slivers
// skipped, and meshes that give no point.
#include "IKernel/Maths/3D/TriangleQueries.h"
#include "IKernel/Maths/Rand.h"
#include "IPhysics/Mesh/CCollisionMesh.h"
#include "IPhysics/Mesh/CollisionMeshSampling.h"

#include <gtest/gtest.h>

#include <initializer_list>

using namespace Orvane::Engine;

namespace
{
    // Gives each corner a vertex of its own, so triangle t of a mesh built this way uses vertices
    // 3t to 3t + 2.
    void addTriangle(CCollisionMesh& mesh, const SVec3DF& a, const SVec3DF& b, const SVec3DF& c)
    {
        for (const SVec3DF& corner : {a, b, c})
        {
            mesh.setIndex(CCollisionMesh::AppendIndex, mesh.setVertex(CCollisionMesh::AppendIndex, corner));
        }
    }
} // namespace

// Replays the draws by hand from the same seed and compares, so the test fails if the sampler
// changes the number or the order of its draws.
TEST(CollisionMeshSampling, DrawsATriangleThenAPointInItsParallelogram)
{
    CCollisionMesh mesh(CNameTag("Tests/SampledMesh"));
    addTriangle(mesh, SVec3DF(0, 0, 0), SVec3DF(1, 0, 0), SVec3DF(0, 1, 0));
    // Differs from the first triangle in A's z (5, not 0), B's y (2, not 0) and C's x (3, not 0),
    // so the three corner comparisons below tell which one was drawn.
    addTriangle(mesh, SVec3DF(0, 0, 5), SVec3DF(0, 2, 5), SVec3DF(3, 0, 5));
    for (unsigned int seed : {1u, 7u, 123u})
    {
        Orvane::Engine::srand(seed);
        // The argument is the highest index, not the count: 1 chooses between triangles 0 and 1.
        const std::uint32_t triangle = Orvane::Engine::randomUInt(1);
        const float r = static_cast<float>(Orvane::Engine::rand()) / 32767.0f;
        const float r2 = static_cast<float>(Orvane::Engine::rand()) / 32767.0f;
        // The value that must come next once the sampler has used up its own draws.
        const int next = Orvane::Engine::rand();

        Orvane::Engine::srand(seed);
        SCollisionMeshSample sample;
        ASSERT_TRUE(sampleCollisionMesh(mesh, sample));
        const SVec3DF& a = mesh.getVertices()[3 * triangle];
        const SVec3DF& b = mesh.getVertices()[3 * triangle + 1];
        const SVec3DF& c = mesh.getVertices()[3 * triangle + 2];
        EXPECT_EQ(sample.corners[0].z, a.z) << seed;
        EXPECT_EQ(sample.corners[1].y, b.y) << seed;
        EXPECT_EQ(sample.corners[2].x, c.x) << seed;
        const SVec3DF expected = a + (b - a).scaled(r) + (c - a).scaled(r2);
        EXPECT_FLOAT_EQ(sample.point.x, expected.x) << seed;
        EXPECT_FLOAT_EQ(sample.point.y, expected.y) << seed;
        EXPECT_FLOAT_EQ(sample.point.z, expected.z) << seed;
        EXPECT_EQ(next, Orvane::Engine::rand()) << seed;
    }
}

TEST(CollisionMeshSampling, SkipsSliversAndGivesNoPointWithoutTriangles)
{
    CCollisionMesh empty(CNameTag("Tests/EmptySampledMesh"));
    SCollisionMeshSample sample;
    Orvane::Engine::srand(3);
    const int first = Orvane::Engine::rand();
    Orvane::Engine::srand(3);
    EXPECT_FALSE(sampleCollisionMesh(empty, sample));
    EXPECT_EQ(first, Orvane::Engine::rand()) << "nothing drawn for an empty mesh";

    CCollisionMesh slivers(CNameTag("Tests/SliverMesh"));
    // Three points on one line have area 0, so all hundred tries fail.
    addTriangle(slivers, SVec3DF(0, 0, 0), SVec3DF(1, 0, 0), SVec3DF(2, 0, 0));
    EXPECT_FALSE(sampleCollisionMesh(slivers, sample));

    // One proper triangle among slivers is found within the hundred tries.
    for (int i = 0; i < 3; ++i)
    {
        addTriangle(slivers, SVec3DF(0, 0, 0), SVec3DF(1, 1, 1), SVec3DF(2, 2, 2));
    }
    // The one proper triangle of five: its area of 0.5 passes the 0.4 check, and y = 0 at its
    // three corners makes the point's y 0.
    addTriangle(slivers, SVec3DF(0, 0, 0), SVec3DF(0, 0, 1), SVec3DF(1, 0, 0));
    Orvane::Engine::srand(9);
    ASSERT_TRUE(sampleCollisionMesh(slivers, sample));
    EXPECT_GE(triangleArea(sample.corners[0], sample.corners[1], sample.corners[2]), 0.4f);
    EXPECT_EQ(sample.point.y, 0.0f);
}
