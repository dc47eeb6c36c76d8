/*
 * Checks cutting a mesh by a plane and by a grid, appending one mesh to another and joining
 * primitives that share a material. The plane tests go through splitAtY0, which refreshes the
 * source's bounding box, cuts at y = 0 and leaves both halves in the fixture for inspection until
 * the next call replaces them. Expected index lists are written out in full, so the order in which
 * a cut emits vertices and triangles is pinned down too. Split halves and grid cells come back as
 * references that the caller has to give up.
 */
#include "MeshTestSupport.h"
#include "RendererTestHelpers.h"

#include <cmath>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    class MeshSplitTest : public MeshFixture
    {
    protected:
        // Splits by the plane y = 0 and keeps both results (released at tear-down).
        std::int32_t splitAtY0(CMesh& mesh)
        {
            // Dropping the old halves first means that a split which throws leaves two null
            // members rather than the results of an earlier call.
            m_positive = nullptr;
            m_negative = nullptr;
            // The split judges by the stored box whether the mesh lies wholly on one side, so the
            // box has to match the positions, which a test may have moved since the last call.
            mesh.computeBoundingBox();
            CMesh* positive = nullptr;
            CMesh* negative = nullptr;
            // The result is 0 for a mesh wholly on the positive side, 1 for one wholly on the
            // negative side and 2 when both output meshes were made.
            const std::int32_t side = mesh.splitByPlane(SPlane3DF(SVec3DF(0, 1, 0), 0.0f), &positive, &negative);
            // The raw pointers arrive with a reference of their own; adopting them hands its
            // release to the fixture.
            m_positive = CRefPtr<CMesh>::adopt(positive);
            m_negative = CRefPtr<CMesh>::adopt(negative);
            return side;
        }
        void TearDown() override
        {
            // The members would otherwise live until the fixture object is destroyed, which is
            // after the base class has torn down.
            m_positive = nullptr;
            m_negative = nullptr;
            MeshFixture::TearDown();
        }

        static SVec3DF positionOf(CMesh& mesh, unsigned v) { return (*mesh.getStreamFloat3(0))[v]; }

        // Either may be null after a split: a mesh wholly on one side is not copied, and the
        // pointer for that side stays empty.
        CRefPtr<CMesh> m_positive;
        CRefPtr<CMesh> m_negative;
    };

    void expectSplitVec(const SVec3DF& actual, float x, float y, float z)
    {
        EXPECT_NEAR(actual.x, x, 1e-6f);
        EXPECT_NEAR(actual.y, y, 1e-6f);
        EXPECT_NEAR(actual.z, z, 1e-6f);
    }
} // namespace

TEST_F(MeshSplitTest, TheBoxDecidesWholeSides)
{
    CRefPtr<CMesh> mesh = makeMesh();
    fill(*mesh, {{0, 1, 0}, {1, 2, 0}, {0, 2, 1}}, {0, 1, 2});
    addPrimitive(*mesh, 0, 3);
    EXPECT_EQ(splitAtY0(*mesh), 0);
    EXPECT_FALSE(m_positive);

    // Moves the y range from 1..2 down to -4..-3, wholly below the plane.
    mesh->applyMatrix(0, SMatrix44F::translation(SVec3DF(0, -5, 0)), 0, CMesh::None);
    EXPECT_EQ(splitAtY0(*mesh), 1);
    EXPECT_FALSE(m_negative);

    // Touching the plane from the positive side is no longer wholly positive.
    mesh->applyMatrix(0, SMatrix44F::translation(SVec3DF(0, 4, 0)), 0, CMesh::None);
    // The range is now 0..1. The test for the positive side is strict, so the split runs in full:
    // the triangle goes to the positive mesh, and the negative mesh exists but has no vertices.
    ASSERT_EQ(splitAtY0(*mesh), 2);
    EXPECT_EQ(m_positive->getIndexCount(), 3u);
    EXPECT_EQ(m_negative->getVertexCount(), 0u);
}

TEST_F(MeshSplitTest, CutTrianglesFollowTheFixedOrders)
{
    // The same triangle twice, in the orders (N0, P0, P1) and (P0, N0, P1).
    for (const std::vector<unsigned>& order : {std::vector<unsigned>{0, 1, 2}, std::vector<unsigned>{1, 0, 2}})
    {
        CRefPtr<CMesh> mesh = makeMesh("Wing");
        fill(*mesh, {{0, -1, 0}, {1, 1, 0}, {-1, 1, 0}}, order);
        addPrimitive(*mesh, 0, 3);
        ASSERT_EQ(splitAtY0(*mesh), 2);
        EXPECT_STREQ(m_positive->getName().getString().getBuffer(), "Wing_pos");
        EXPECT_STREQ(m_negative->getName().getString().getBuffer(), "Wing_neg");
        // Negative: X0, X1, then N0; triangle (N0, X0, X1).
        EXPECT_EQ(indicesOf(*m_negative), (std::vector<unsigned>{2, 0, 1}));
        // N0 is at y = -1 and both positive corners at y = 1, so the cuts fall at the middle of
        // the edges: x = 0.5 towards (1, 1, 0) and x = -0.5 towards (-1, 1, 0).
        expectSplitVec(positionOf(*m_negative, 0), 0.5f, 0, 0);
        expectSplitVec(positionOf(*m_negative, 1), -0.5f, 0, 0);
        // Positive: X0, X1, P0, P1; triangles (X0, P0, P1) and (X0, P1, X1).
        EXPECT_EQ(indicesOf(*m_positive), (std::vector<unsigned>{0, 2, 3, 0, 3, 1}));
        EXPECT_EQ(m_positive->getData().m_triangleCount, 2u);
        EXPECT_EQ(m_positive->getData().m_primitives[0].m_indexCount, 6u);
        // The test computes no box for the halves, so the split itself must do it, with the cut
        // vertices at y = 0 included.
        EXPECT_EQ(m_negative->getBoundingBox().min.y, -1.0);
        EXPECT_EQ(m_negative->getBoundingBox().max.y, 0.0);
    }
    // Source unchanged.
}

TEST_F(MeshSplitTest, OnPlaneVertexAndTwoNegativeCorners)
{
    CRefPtr<CMesh> mesh = makeMesh();
    // Case A: Z, N0, P0.
    fill(*mesh, {{-1, 0, 0}, {1, -1, 0}, {1, 1, 0}}, {0, 1, 2});
    addPrimitive(*mesh, 0, 3);
    ASSERT_EQ(splitAtY0(*mesh), 2);
    // Only the edge from N0 to P0 crosses the plane, at (1, 0, 0), so one triangle results on
    // either side and Z is used by both.
    EXPECT_EQ(indicesOf(*m_negative), (std::vector<unsigned>{0, 1, 2}));
    EXPECT_EQ(indicesOf(*m_positive), (std::vector<unsigned>{1, 0, 2}));
    expectSplitVec(positionOf(*m_negative, 0), 1, 0, 0);
    expectSplitVec(positionOf(*m_positive, 2), -1, 0, 0);

    // Case C: N0, N1, P0 with a normalised normal stream and a plain colour stream.
    CRefPtr<CMesh> other = makeMesh();
    other->createStream(1, TMeshStreamType::Float3, true);
    other->createStream(4, TMeshStreamType::Color, false);
    fill(*other, {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}}, {0, 1, 2});
    // Vertex 1 keeps its default normal and colour; the checks below read X0, which blends
    // vertices 0 and 2.
    other->beginVertices(0, 2);
    other->setStreamData(0, 1, SVec3DF(1, 0, 0));
    other->setStreamData(2, 1, SVec3DF(0, 1, 0));
    other->setStreamData(0, 4, SColorB(255, 0, 0, 255));
    other->setStreamData(2, 4, SColorB(0, 0, 255, 255));
    other->endVertices();
    addPrimitive(*other, 0, 3);
    ASSERT_EQ(splitAtY0(*other), 2);
    // Two corners lie below, so the negative part is a quad. With X0, X1, N0, N1 numbered 0 to 3,
    // its triangles are (N0, N1, X0) and (X0, N1, X1).
    EXPECT_EQ(indicesOf(*m_negative), (std::vector<unsigned>{2, 3, 0, 0, 3, 1}));
    EXPECT_EQ(indicesOf(*m_positive), (std::vector<unsigned>{0, 1, 2}));
    // X0 halfway from N0 to P0: the normal blended and renormalised, the colour truncated.
    expectSplitVec(positionOf(*m_positive, 0), -0.5f, 0, 0);
    expectSplitVec((*m_positive->getStreamFloat3(1))[0], 0.70710677f, 0.70710677f, 0);
    const SColorB color = (*m_positive->getStreamColor(4))[0];
    // Half of 255 is 127.5, which is cut down to 127.
    EXPECT_EQ(color.r, 127);
    EXPECT_EQ(color.b, 127);
}

TEST_F(MeshSplitTest, WholeTrianglesKeepSharedVerticesAndPrimitiveRanges)
{
    CRefPtr<CMesh> mesh = makeMesh();
    // A quad below the plane, a triangle in it and one just above within the tolerance.
    fill(*mesh,
         {{0, -2, 0}, {1, -2, 0}, {1, -1, 0}, {0, -1, 0}, {0, 0, 0}, {1, 0, 1}, {0, 0, 1}, {0, 1, 0}, {1, 1, 0},
          {0, 1e-7f, 5}},
         {0, 1, 2, 0, 2, 3, 4, 5, 6, 7, 8, 9, 0, 2, 3});
    // Four triangles in the first primitive and one in the second, which uses the quad's corners
    // again.
    addPrimitive(*mesh, 0, 12);
    addPrimitive(*mesh, 12, 3);
    ASSERT_EQ(splitAtY0(*mesh), 2);
    // Shared corners copied once; the in-plane triangle goes negative; the near-plane one is not cut.
    EXPECT_EQ(m_negative->getVertexCount(), 7u);
    // Three triangles of the first primitive and the one of the second: 9 + 3 indices over 4 quad
    // corners and 3 in-plane vertices.
    EXPECT_EQ(m_negative->getIndexCount(), 12u);
    EXPECT_EQ(m_positive->getVertexCount(), 3u);
    EXPECT_EQ(indicesOf(*m_positive), (std::vector<unsigned>{0, 1, 2}));
    ASSERT_EQ(m_negative->getPrimitiveCount(), 2u);
    EXPECT_EQ(m_negative->getData().m_primitives[0].m_indexCount, 9u);
    // The first primitive gave three indices to the positive mesh, so the second moves up from 12
    // to 9.
    EXPECT_EQ(m_negative->getData().m_primitives[1].m_indexStart, 9u);
    EXPECT_EQ(m_negative->getData().m_primitives[1].m_indexCount, 3u);
    // The second primitive has nothing above the plane, and no empty primitive is kept for it.
    EXPECT_EQ(m_positive->getPrimitiveCount(), 1u);

    // One primitive of another type is enough to have the whole split refused.
    addPrimitive(*mesh, 0, 3, 3);
    EXPECT_EQ(thrownMessage<CInternalErrorException>([&] { splitAtY0(*mesh); }), "Mesh needs to be a trilist");
}

TEST_F(MeshSplitTest, GridCellsAndTheirEdges)
{
    // One triangle and the number of cells it should fall into.
    struct SCase
    {
        std::vector<SVec3DF> positions;
        std::size_t cells;
    };
    const SCase cases[] = {
        // Inside one cell: the mesh itself.
        {{{0.2f, 0.2f, 0.2f}, {0.8f, 0.2f, 0.2f}, {0.2f, 0.8f, 0.8f}}, 1},
        // Across a Y plane only, and across an X plane only.
        {{{0.2f, 0.5f, 0.2f}, {0.8f, 1.5f, 0.2f}, {0.2f, 1.5f, 0.8f}}, 2},
        {{{0.5f, 0.2f, 0.2f}, {1.5f, 0.2f, 0.2f}, {1.5f, 0.8f, 0.8f}}, 2},
        // A box whose maximum and minimum lie on grid planes is one ordinary cell.
        {{{0, 0.2f, 0.2f}, {1, 0.2f, 0.2f}, {1, 0.8f, 1}}, 1},
    };
    for (const SCase& c : cases)
    {
        CRefPtr<CMesh> mesh = makeMesh();
        fill(*mesh, c.positions, {0, 1, 2});
        addPrimitive(*mesh, 0, 3);
        CArray<CMesh*> cells;
        // With a cell size of 1 and the origin at zero, the grid planes lie at whole numbers on
        // each axis.
        mesh->splitByGrid(cells, SVec3DF(1, 1, 1), SVec3DF(0, 0, 0));
        ASSERT_EQ(cells.getSize(), c.cells);
        if (c.cells == 1)
        {
            // An uncut mesh is handed back itself, with an extra reference: the loop below
            // releases it, yet the mesh is still used afterwards.
            EXPECT_EQ(cells[0], mesh.get());
        }
        float area = 0.0f;
        for (std::uint64_t i = 0; i < cells.getSize(); ++i)
        {
            cells[i]->getData().computeSurfaceArea();
            // Cutting must neither lose nor double any surface, so the areas of the pieces add up
            // to that of the source. The getter returns a stored value, hence the computation
            // before it.
            area += cells[i]->getSurfaceArea();
            cells[i]->release();
        }
        mesh->getData().computeSurfaceArea();
        EXPECT_NEAR(area, mesh->getSurfaceArea(), 1e-5f);
    }

    CRefPtr<CMesh> empty = makeMesh();
    CArray<CMesh*> cells;
    EXPECT_EQ(thrownMessage<CInternalErrorException>(
                  [&] { empty->splitByGrid(cells, SVec3DF(1, 1, 1), SVec3DF(0, 0, 0)); }),
              "Last mesh isn't empty?");
}

TEST_F(MeshSplitTest, MergeAppendsGeometryAndJoinsAdjacentPrimitives)
{
    CRefPtr<CMesh> first = makeMesh();
    fill(*first, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    addPrimitive(*first, 0, 3);
    first->computeBoundingBox();
    CRefPtr<CMesh> second = makeMesh();
    fill(*second, {{5, 5, 5}, {6, 5, 5}, {5, 6, 5}}, {0, 1, 2});
    addPrimitive(*second, 0, 3);
    second->computeBoundingBox();

    CRefPtr<CMesh> target = makeMesh();
    // Without the flag, streams the target lacks are not created, and a target with no streams
    // takes nothing.
    target->merge(first.get(), false);
    EXPECT_EQ(target->getVertexCount(), 0u);
    target->merge(first.get(), true);
    EXPECT_EQ(target->getVertexCount(), 3u);
    EXPECT_EQ(indicesOf(*target), (std::vector<unsigned>{0, 1, 2}));
    EXPECT_EQ(target->getStream(0)->m_stride, 12u);

    target->merge(second.get(), false);
    // The second mesh's indices 0, 1, 2 are shifted by the three vertices already there.
    EXPECT_EQ(indicesOf(*target), (std::vector<unsigned>{0, 1, 2, 3, 4, 5}));
    // Same material and type, adjacent ranges: one primitive.
    ASSERT_EQ(target->getPrimitiveCount(), 1u);
    EXPECT_EQ(target->getData().m_primitives[0].m_indexCount, 6u);
    EXPECT_EQ(target->getBoundingBox().max.x, 6.0);
    EXPECT_EQ(target->getData().m_triangleCount, 2u);
    // The end of the dirty range is inclusive: 5 is the last of six vertices.
    EXPECT_EQ(target->getDirtyVertexEnd(), 5u);

    // Another material keeps the ranges apart even though they are adjacent.
    second->getData().m_primitives[0].m_materialID = CNameTag("glass").getID();
    target->merge(second.get(), false);
    ASSERT_EQ(target->getPrimitiveCount(), 2u);
    EXPECT_EQ(target->getData().m_primitives[1].m_indexStart, 6u);
    EXPECT_EQ(target->getData().m_primitives[1].m_vertexStart, 6u);

    // Merging a mesh into itself does nothing; the count stays at 3 + 3 + 3.
    target->merge(target.get(), false);
    EXPECT_EQ(target->getVertexCount(), 9u);

    // Streams at or past this mesh's stream count take no part.
    second->createStream(5, TMeshStreamType::Float2, false);
    target->merge(second.get(), false);
    EXPECT_EQ(target->getVertexCount(), 12u);
    target->createStream(5, TMeshStreamType::Float3, false);
    EXPECT_EQ(thrownMessage<CInvalidDataException>([&] { target->merge(second.get(), false); }),
              "Mesh to merge has different stream type\n");
    // Destroying a stream does not lower the stream count, so slot 5 is still compared and is now
    // found missing in the target.
    target->destroyStream(5);
    EXPECT_EQ(thrownMessage<CInvalidDataException>([&] { target->merge(second.get(), false); }),
              "Mesh to merge with don't have same streams\n");
    // Both refusals come before anything is appended.
    EXPECT_EQ(target->getVertexCount(), 12u);
}

TEST_F(MeshSplitTest, PrimitivesOfOneMaterialAreJoined)
{
    CRefPtr<CMesh> mesh = makeMesh();
    fill(*mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {0, 1, 2, 1, 3, 2, 2, 3, 0});
    const std::uint32_t a = CNameTag("a").getID();
    const std::uint32_t b = CNameTag("b").getID();
    for (unsigned p = 0; p < 3; ++p)
    {
        addPrimitive(*mesh, 3 * p, 3);
        // Materials run a, b, a, so the two primitives to be joined are not neighbours.
        mesh->getData().m_primitives[p].m_materialID = p == 1 ? b : a;
    }
    // Builds the buffers first, so that the null index buffer checked below shows that the merge
    // released it.
    mesh->updateBuffers();
    mesh->mergePrimitives();
    ASSERT_EQ(mesh->getPrimitiveCount(), 2u);
    const CPrimitive& joined = mesh->getData().m_primitives[0];
    EXPECT_EQ(joined.m_materialID, a);
    EXPECT_EQ(joined.m_indexCount, 6u);
    // The third primitive's indices move up behind the first, and those of b follow from index 6.
    EXPECT_EQ(indicesOf(*mesh), (std::vector<unsigned>{0, 1, 2, 2, 3, 0, 1, 3, 2}));
    EXPECT_EQ(mesh->getData().m_primitives[1].m_materialID, b);
    EXPECT_EQ(mesh->getData().m_primitives[1].m_indexStart, 6u);
    EXPECT_EQ(mesh->getIndexBuffer(), nullptr);

    // All distinct: unchanged, but marked and released all the same.
    mesh->updateBuffers();
    mesh->mergePrimitives();
    EXPECT_EQ(mesh->getPrimitiveCount(), 2u);
    EXPECT_EQ(mesh->getVertexBuffer(0), nullptr);
    EXPECT_TRUE(mesh->arePrimitivesDirty());
}
