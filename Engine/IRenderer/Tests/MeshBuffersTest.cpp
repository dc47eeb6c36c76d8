/*
 * Checks how a CMesh turns vertices, indices and primitives into GPU buffers, a buffer group and
 * render meshes when updateBuffers runs. The tests build a small mesh, update it, edit it and
 * update again, then compare which objects were kept, replaced or dropped. Recording buffers keep
 * their contents and the locks taken on them, so an upload can be checked by its range, and the
 * renderer lists its draws in the same way. Edits to vertices and indices go between a begin and
 * an end call. Once a mesh is up to date, a primitive changed directly through getData() needs
 * invalidatePrimitives before an update notices it.
 */
#include "IRenderer/3DRenderer/CRenderMesh.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "MeshTestSupport.h"
#include "RendererTestHelpers.h"

#include <cstring>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    class MeshBuffersTest : public MeshFixture
    {
    protected:
        // n vertices along x with normals and texture coordinates, and a strip of triangles.
        CRefPtr<CMesh> makeStrip(unsigned n)
        {
            CRefPtr<CMesh> mesh = makeMesh();
            mesh->createStream(0, TMeshStreamType::Float3, false);
            mesh->createStream(1, TMeshStreamType::Float3, true);
            mesh->createStream(5, TMeshStreamType::Float2, false);
            mesh->beginVertices(0, n - 1);
            for (unsigned v = 0; v < n; ++v)
            {
                // The x coordinate equals the vertex number, so a bounding box shows which
                // vertices it covers. The alternating y keeps three neighbours off a common line,
                // which gives the triangles an area.
                mesh->setStreamData(v, 0, SVec3DF(static_cast<float>(v), static_cast<float>(v % 2), 0.0f));
                mesh->setStreamData(v, 1, SVec3DF(0.0f, 0.0f, 1.0f));
                mesh->setStreamData(v, 5, SVec2DF(static_cast<float>(v), 0.0f));
            }
            mesh->endVertices();
            // n must be at least 3. The arithmetic is unsigned, so n = 2 would give 0 triangles
            // and a last index of 3 * 0 - 1, which wraps to 4294967295. With n = 14 there are 12
            // triangles and 36 indices.
            const unsigned triangles = n - 2;
            mesh->beginIndices(0, 3 * triangles - 1);
            for (unsigned t = 0; t < triangles; ++t)
            {
                // Triangle t joins vertices t, t + 1 and t + 2, so triangle 6 fills indices 18 to
                // 20 with 6, 7 and 8. The order is not swapped for odd triangles, so the facing
                // alternates along the strip.
                mesh->setIndex(3 * t, t);
                mesh->setIndex(3 * t + 1, t + 1);
                mesh->setIndex(3 * t + 2, t + 2);
            }
            mesh->endIndices();
            return mesh;
        }

        static CRecordingVertexBuffer* vertexBuffer(CMesh& mesh, unsigned id)
        {
            // The cast gives null both for a stream without a buffer and for a buffer of another
            // class.
            return dynamic_cast<CRecordingVertexBuffer*>(mesh.getVertexBuffer(id));
        }
        static CRecordingBuffer<CIndexBuffer>* indexBuffer(CMesh& mesh)
        {
            return dynamic_cast<CRecordingBuffer<CIndexBuffer>*>(mesh.getIndexBuffer());
        }
    };
} // namespace

TEST_F(MeshBuffersTest, FirstUpdateCreatesEverythingAndASecondDoesNothing)
{
    CRefPtr<CMesh> mesh = makeStrip(14);
    // The 36 indices are split in halves: triangles 0 to 5 go to the first primitive and 6 to 11
    // to the second.
    addPrimitive(*mesh, 0, 18);
    addPrimitive(*mesh, 18, 18);
    mesh->updateBuffers();

    for (unsigned id = 0; id < C_MESH_MAX_STREAMS; ++id)
    {
        // Ids that makeStrip did not create must stay without a buffer, so the whole id range is
        // walked.
        EXPECT_EQ(mesh->getVertexBuffer(id) != nullptr, id == 0 || id == 1 || id == 5) << id;
    }
    CRecordingVertexBuffer* positions = vertexBuffer(*mesh, 0);
    ASSERT_NE(positions, nullptr);
    EXPECT_EQ(positions->getUsage(), TBufferUsage::Default);
    EXPECT_EQ(positions->getFormat()->getVertexSize(), 12u);
    // 14 vertices of three floats make 168 bytes, compared with the mesh's own stream data.
    EXPECT_EQ(std::memcmp(positions->m_contents.data(), mesh->getStream(0)->m_data, 14 * 12), 0);
    EXPECT_EQ(vertexBuffer(*mesh, 5)->getFormat()->getVertexSize(), 8u);
    ASSERT_NE(indexBuffer(*mesh), nullptr);
    EXPECT_EQ(indexBuffer(*mesh)->getElementCount(), 36u);
    EXPECT_EQ(indexBuffer(*mesh)->getElementSize(), 4u);

    CVertexBufferGroup* group = mesh->getVertexBufferGroup();
    ASSERT_NE(group, nullptr);
    // The group has a slot for every possible stream id, not just for the streams in use. A buffer
    // is therefore found at its own id, and unused ids such as 2 hold null.
    EXPECT_EQ(group->getBufferCount(), C_MESH_MAX_STREAMS);
    EXPECT_EQ(group->getBuffers()[5], mesh->getVertexBuffer(5));
    EXPECT_EQ(group->getBuffers()[2], nullptr);
    EXPECT_EQ(group->getIndexBuffer(), mesh->getIndexBuffer());

    ASSERT_EQ(mesh->getRenderMeshes().getSize(), 2u);
    CRenderMesh* second = mesh->getRenderMeshes()[1].get();
    EXPECT_EQ(second->getGroup(), group);
    EXPECT_EQ(second->getStartIndex(), 18u);
    EXPECT_EQ(second->getIndexCount(), 18u);
    EXPECT_EQ(second->getPrimitiveType(), TPrimitiveType::TriangleList);
    // Triangles 6 to 11 reach vertices 6 to 13.
    EXPECT_EQ(second->getBoundingBox().min.x, 6.0);
    EXPECT_EQ(second->getBoundingBox().max.x, 13.0);
    // The primitive's box is six floats, the minimum corner first, so element 3 is the largest x.
    EXPECT_FLOAT_EQ(mesh->getData().m_primitives[1].m_boundingBox[3], 13.0f);
    EXPECT_EQ(mesh->getRenderMesh(), mesh->getRenderMeshes()[0].get());

    // Nothing changed: no upload, no new group, no render-mesh rebuild.
    mesh->getData().m_primitives[1].m_boundingBox[3] = -5.0f;
    mesh->updateBuffers();
    EXPECT_EQ(mesh->getVertexBufferGroup(), group);
    // No lock was recorded by the first update either: new buffers got their contents without one.
    EXPECT_TRUE(positions->m_locks.empty());
    EXPECT_TRUE(indexBuffer(*mesh)->m_locks.empty());
    EXPECT_EQ(mesh->getData().m_primitives[1].m_boundingBox[3], -5.0f);

    drawMesh(*mesh);
    ASSERT_EQ(m_renderer->m_draws.size(), 2u);
    EXPECT_TRUE(m_renderer->m_draws[1].m_indexed);
    // The start is counted in indices, so the second primitive's draw begins at 18 and not at its
    // first vertex, 6.
    EXPECT_EQ(m_renderer->m_draws[1].m_start, 18u);
    EXPECT_EQ(m_renderer->m_draws[1].m_count, 18u);
}

TEST_F(MeshBuffersTest, EditingOneVertexUploadsOnlyThatElement)
{
    CRefPtr<CMesh> mesh = makeStrip(100);
    addPrimitive(*mesh, 0, mesh->getIndexCount());
    mesh->updateBuffers();
    CVertexBufferGroup* group = mesh->getVertexBufferGroup();

    // setStreamData without a vertex number writes to the vertex opened here.
    mesh->beginVertex(10);
    mesh->setStreamData(0, SVec3DF(7, 8, 9));
    mesh->endVertex();
    mesh->updateBuffers();
    // Only the position was written, yet the buffers of all three streams are locked, because the
    // changed range is kept per vertex and not per stream.
    for (unsigned id : {0u, 1u, 5u})
    {
        CRecordingVertexBuffer* buffer = vertexBuffer(*mesh, id);
        ASSERT_EQ(buffer->m_locks.size(), 1u) << id;
        EXPECT_EQ(buffer->m_locks[0].m_first, 10u);
        EXPECT_EQ(buffer->m_locks[0].m_count, 1u);
        EXPECT_EQ(buffer->m_locks[0].m_mode, 2u);
    }
    float uploaded[3];
    // Vertex 10 starts at byte 120, as a position takes 12 bytes.
    std::memcpy(uploaded, vertexBuffer(*mesh, 0)->m_contents.data() + 10 * 12, sizeof(uploaded));
    EXPECT_EQ(uploaded[0], 7.0f);
    EXPECT_EQ(uploaded[2], 9.0f);
    EXPECT_EQ(mesh->getVertexBufferGroup(), group);

    // Indices likewise: one locked position, written with lock mode 3.
    mesh->beginIndex(4);
    // Index 4 is the middle corner of triangle 1 and held 2 until now, so reading 3 back proves
    // the upload.
    mesh->setIndex(3u);
    mesh->endIndex();
    mesh->updateBuffers();
    ASSERT_EQ(indexBuffer(*mesh)->m_locks.size(), 1u);
    EXPECT_EQ(indexBuffer(*mesh)->m_locks[0].m_first, 4u);
    EXPECT_EQ(indexBuffer(*mesh)->m_locks[0].m_mode, 3u);
    std::uint32_t index = 0;
    // Indices take 4 bytes in the buffer, which puts index 4 at byte 16.
    std::memcpy(&index, indexBuffer(*mesh)->m_contents.data() + 16, 4);
    EXPECT_EQ(index, 3u);
}

TEST_F(MeshBuffersTest, StreamChangesReplaceBuffersAndTheGroup)
{
    CRefPtr<CMesh> mesh = makeStrip(10);
    addPrimitive(*mesh, 0, 24);
    mesh->updateBuffers();
    CVertexBuffer* oldPositions = mesh->getVertexBuffer(0);
    CVertexBufferGroup* oldGroup = mesh->getVertexBufferGroup();

    // Outgrowing the buffers replaces them.
    mesh->beginVertex(11);
    mesh->endVertex();
    mesh->updateBuffers();
    EXPECT_NE(mesh->getVertexBuffer(0), oldPositions);
    EXPECT_EQ(mesh->getVertexBuffer(0)->getElementCount(), 12u);
    EXPECT_NE(mesh->getVertexBufferGroup(), oldGroup);

    // A destroyed stream loses its buffer and the group its slot.
    mesh->destroyStream(5);
    mesh->updateBuffers();
    EXPECT_EQ(mesh->getVertexBuffer(5), nullptr);
    EXPECT_EQ(mesh->getVertexBufferGroup()->getBuffers()[5], nullptr);

    // A new index buffer is bound through a new group, even when no vertex changed.
    CVertexBufferGroup* group = mesh->getVertexBufferGroup();
    // Ten vertices gave 8 triangles and 24 indices, so positions 24 to 26 add a ninth triangle and
    // bring the count to 27.
    mesh->beginIndices(24, 26);
    mesh->endIndices();
    mesh->updateBuffers();
    EXPECT_EQ(mesh->getIndexBuffer()->getElementCount(), 27u);
    EXPECT_NE(mesh->getVertexBufferGroup(), group);
    EXPECT_EQ(mesh->getVertexBufferGroup()->getIndexBuffer(), mesh->getIndexBuffer());
    // The render mesh must follow to the new group. One that kept the old group would go on
    // drawing with the replaced index buffer.
    EXPECT_EQ(mesh->getRenderMeshes()[0]->getGroup(), mesh->getVertexBufferGroup());

    // Released buffers come back at the next update.
    mesh->releaseBuffers();
    EXPECT_EQ(mesh->getVertexBuffer(0), nullptr);
    mesh->updateBuffers();
    EXPECT_NE(mesh->getVertexBuffer(0), nullptr);
    EXPECT_NE(mesh->getIndexBuffer(), nullptr);
}

TEST_F(MeshBuffersTest, MeshWithoutIndicesDrawsVerticesAndIsNotRebuiltEachUpdate)
{
    CRefPtr<CMesh> mesh = makeMesh();
    fill(*mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}}, {});
    // No indices, primitive type 5, and three vertices from vertex 1 on. The draw below shows that
    // type 5 becomes a point list.
    addPrimitive(*mesh, 0, 0, 5, 1, 3);
    mesh->updateBuffers();
    EXPECT_EQ(mesh->getIndexBuffer(), nullptr);
    ASSERT_EQ(mesh->getRenderMeshes().getSize(), 1u);
    // The box covers vertices 1 to 3: the largest x is 5 from the last one, the smallest is 0 from
    // vertex 2.
    EXPECT_EQ(mesh->getRenderMeshes()[0]->getBoundingBox().max.x, 5.0);
    EXPECT_EQ(mesh->getRenderMeshes()[0]->getBoundingBox().min.x, 0.0);
    CVertexBufferGroup* group = mesh->getVertexBufferGroup();

    // The same marker as in the first test: a missing index buffer must not count as a reason to
    // rebuild on each update.
    mesh->getData().m_primitives[0].m_boundingBox[0] = 42.0f;
    mesh->updateBuffers();
    EXPECT_EQ(mesh->getData().m_primitives[0].m_boundingBox[0], 42.0f);
    EXPECT_EQ(mesh->getVertexBufferGroup(), group);

    drawMesh(*mesh);
    ASSERT_EQ(m_renderer->m_draws.size(), 1u);
    EXPECT_FALSE(m_renderer->m_draws[0].m_indexed);
    EXPECT_EQ(m_renderer->m_draws[0].m_type, TPrimitiveType::PointList);
    EXPECT_EQ(m_renderer->m_draws[0].m_start, 1u);
    EXPECT_EQ(m_renderer->m_draws[0].m_count, 3u);

    // Four vertices from vertex 1 on would reach vertex 4, one past the last of the four.
    mesh->getData().m_primitives[0].m_vertexCount = 4;
    // Without this call the update would see nothing to do and the bad count would go unnoticed.
    // Both ends of the range are included.
    mesh->invalidatePrimitives(0, 0);
    EXPECT_EQ(thrownMessage<CInternalErrorException>([&] { mesh->updateBuffers(); }),
              "Invalid number of vertices!\n");
}

TEST_F(MeshBuffersTest, UploadFailuresKeepTheirMessages)
{
    CRefPtr<CMesh> mesh = makeMesh();
    fill(*mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    // An index edit opened without a position, after the three indices of one triangle, leaves a
    // count the upload refuses.
    mesh->beginIndex();
    mesh->endIndex();
    EXPECT_EQ(thrownMessage<CInvalidOperationException>([&] { mesh->updateBuffers(); }),
              "Invalid number of indices\n");
    // The failed upload left its range for the next try.
    EXPECT_EQ(mesh->getDirtyIndexStart(), 0u);

    CRefPtr<CMesh> other = makeMesh();
    fill(*other, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2, 2, 1, 0});
    // Six indices from 3 on would need nine, but the mesh has six.
    addPrimitive(*other, 3, 6);
    EXPECT_EQ(thrownMessage<CInternalErrorException>([&] { other->updateBuffers(); }),
              "Invalid number of indices!\n");
    // With three indices the primitive ends at index 5, the last one, so the update goes through
    // and leaves buffers for the direct calls below.
    other->getData().m_primitives[0].m_indexCount = 3;
    other->updateBuffers();
    EXPECT_EQ(thrownMessage<CInvalidArgumentException>([&] { other->updateIndexBuffer(5, 3); }),
              "Invalid range arguments\n");
    EXPECT_EQ(thrownMessage<CInvalidArgumentException>([&] { other->updateVertexBuffers(5, 3); }),
              "Invalid range arguments\n");
    // The second argument is the last index and not a count, so 6 lies one past the end.
    EXPECT_EQ(thrownMessage<CInvalidOperationException>([&] { other->updateIndexBuffer(0, 6); }),
              "Cannot update index buffer, range is too high\n");
    // The default segment is 0, and a mesh that was never updated has no render mesh even there.
    EXPECT_EQ(thrownMessage<CInvalidArgumentException>([&] { makeMesh()->getRenderMesh(); }),
              "Invalid mesh segment index!\n");
}

TEST_F(MeshBuffersTest, ClearKeepsVertexBuffersButDropsIndicesAndRenderMeshes)
{
    CRefPtr<CMesh> mesh = makeStrip(5);
    addPrimitive(*mesh, 0, 9);
    mesh->updateBuffers();
    mesh->clear();
    EXPECT_EQ(mesh->getIndexBuffer(), nullptr);
    EXPECT_TRUE(mesh->getRenderMeshes().isEmpty());
    // Clearing is uneven: index buffer and render meshes go at once, while vertex buffers and
    // their group wait for the next update.
    EXPECT_NE(mesh->getVertexBuffer(0), nullptr);
    EXPECT_NE(mesh->getVertexBufferGroup(), nullptr);
    // With the streams gone the next update lets the buffers go too.
    mesh->updateBuffers();
    EXPECT_EQ(mesh->getVertexBuffer(0), nullptr);
}

TEST_F(MeshBuffersTest, RenderMeshesTakeTheMaterialTheirPrimitiveNames)
{
    // The materials are found through the id of their name. The local references keep them alive
    // for as long as the test looks them up.
    auto rock = CRefPtr<CCompiledMaterial>::adopt(new CCompiledMaterial(CNameTag("mesh_rock"), m_renderer));
    auto ice = CRefPtr<CCompiledMaterial>::adopt(new CCompiledMaterial(CNameTag("mesh_ice"), m_renderer));
    CRefPtr<CMesh> mesh = makeMesh("MaterialMesh");
    fill(*mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    addPrimitive(*mesh, 0, 3);
    // Both primitives cover the same triangle and differ in material alone.
    addPrimitive(*mesh, 0, 3);
    mesh->getData().m_primitives[0].m_materialID = CNameTag("mesh_rock").getID();
    mesh->getData().m_primitives[1].m_materialID = CNameTag("mesh_nothing").getID();
    mesh->updateBuffers();
    ASSERT_EQ(mesh->getRenderMeshes().getSize(), 2u);
    EXPECT_EQ(mesh->getRenderMeshes()[0]->getMaterialInstance(), rock->getDefaultInstance().get());
    // A render mesh that has had no material before is left with null when the id names nothing.
    EXPECT_EQ(mesh->getRenderMeshes()[1]->getMaterialInstance(), nullptr);

    // A changed id is looked up again; an id naming nothing keeps what the render mesh has.
    mesh->getData().m_primitives[0].m_materialID = CNameTag("mesh_ice").getID();
    mesh->getData().m_primitives[1].m_materialID = CNameTag("mesh_rock").getID();
    mesh->invalidatePrimitives(0, 1);
    mesh->updateBuffers();
    EXPECT_EQ(mesh->getRenderMeshes()[0]->getMaterialInstance(), ice->getDefaultInstance().get());
    EXPECT_EQ(mesh->getRenderMeshes()[1]->getMaterialInstance(), rock->getDefaultInstance().get());
    // The render mesh holds the ice material at this point and must keep it, unlike the second one
    // above, which had nothing to keep.
    mesh->getData().m_primitives[0].m_materialID = CNameTag("mesh_nothing").getID();
    mesh->invalidatePrimitives(0, 0);
    mesh->updateBuffers();
    EXPECT_EQ(mesh->getRenderMeshes()[0]->getMaterialInstance(), ice->getDefaultInstance().get());
}
