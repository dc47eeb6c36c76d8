/*
 * Exercises the geometry manager and the meshes, buffers, formats and instances it hands out,
 * against a renderer that records calls instead of drawing. The fixture builds a fresh renderer
 * for each test and borrows its manager; tests create geometry through that manager, then read the
 * recorded buffer bytes back with contentsOf and stream. Lifetime is checked through reference
 * counts, slots and the renderer's log of destroyed objects, so the order in which a test drops
 * its references is part of what it checks.
 */
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Types/CUCString.h"
#include "IRenderer/3DRenderer/CGeometryManager.h"
#include "IRenderer/3DRenderer/CRenderMesh.h"
#include "IRenderer/3DRenderer/CRenderMeshInstance.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "RendererTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // Records the loading-screen intervals the manager asks for.
    class CLoadingScreenRenderer : public CRecordingRenderer
    {
    public:
        void updateLoadingScreen(float interval) override { m_intervals.push_back(interval); }
        std::vector<float> m_intervals;
    };

    class GeometryManagerTest : public ::testing::Test
    {
    protected:
        // The name manager is installed before the renderer exists and removed after it is
        // deleted, so names are available for the renderer's whole life.
        void SetUp() override
        {
            CNameManager::install();
            m_renderer = new CLoadingScreenRenderer;
            m_renderer->init();
            m_geometry = m_renderer->getGeometryManager();
        }
        // A test body's local references are gone by now, because its locals are destroyed before
        // TearDown runs. Anything that kept geometry beyond the test body would outlive the
        // renderer deleted here.
        void TearDown() override
        {
            delete m_renderer;
            CNameManager::uninstall();
        }

        // Copies out the bytes a recording buffer kept and reads them as values of T. A buffer of
        // neither recording type yields no values, and trailing bytes too few for a whole T are
        // dropped by the division.
        template <typename T> static std::vector<T> contentsOf(CBuffer* buffer)
        {
            std::vector<std::uint8_t> bytes;
            if (auto* vertices = dynamic_cast<CRecordingVertexBuffer*>(buffer))
            {
                bytes = vertices->m_contents;
            }
            else if (auto* indices = dynamic_cast<CRecordingBuffer<CIndexBuffer>*>(buffer))
            {
                bytes = indices->m_contents;
            }
            std::vector<T> values(bytes.size() / sizeof(T));
            std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
            return values;
        }

        // The vertex stream whose format holds the component, read back as values.
        template <typename T> static std::vector<T> stream(CRenderMesh* mesh, std::int32_t component)
        {
            CVertexBufferGroup* group = mesh->getGroup();
            for (std::uint32_t i = 0; i < group->getBufferCount(); ++i)
            {
                CVertexBuffer* buffer = group->getBuffers()[i];
                // A size of zero means the format lacks the component, so the first stream that
                // has it is returned. If none has it the result is an empty vector rather than a
                // failure.
                if (buffer->getFormat()->getComponentSize(component) != 0)
                {
                    return contentsOf<T>(buffer);
                }
            }
            return {};
        }

        CLoadingScreenRenderer* m_renderer = nullptr;
        // Borrowed from the renderer; TearDown deletes only the renderer.
        CGeometryManager* m_geometry = nullptr;
    };

    void expectNearVec(const SVec3DF& actual, float x, float y, float z)
    {
        EXPECT_NEAR(actual.x, x, 1e-5f);
        EXPECT_NEAR(actual.y, y, 1e-5f);
        EXPECT_NEAR(actual.z, z, 1e-5f);
    }
} // namespace

TEST_F(GeometryManagerTest, TheRendererPublishesItsFirstManagerOnly)
{
    // SetUp has already initialised the first renderer, so its manager holds the global pointer
    // before the second one appears.
    EXPECT_EQ(CGeometryManager::getGlobal(), m_geometry);
    CRecordingRenderer second;
    second.init();
    EXPECT_NE(second.getGeometryManager(), nullptr);
    EXPECT_EQ(CGeometryManager::getGlobal(), m_geometry);
    m_renderer->shutdown();
    // The second renderer is still alive here, yet the global becomes null: shutting down the
    // owner clears it and does not pass it on.
    EXPECT_EQ(CGeometryManager::getGlobal(), nullptr);
}

TEST_F(GeometryManagerTest, SphereOf16By8HasPolesSeamAndCoordinatesWhereExpected)
{
    CRefPtr<CRenderMesh> sphere = m_geometry->createSphere(16, 8, 2.0f, false);
    // The grid has (16 + 1) * (8 + 1) = 153 vertices, because the seam column is stored twice and
    // each pole fills a whole row. The indices are six for each of 17 columns in each of 8 bands:
    // 17 * 8 * 6 = 816.
    EXPECT_EQ(sphere->getVertexCount(), 153u);
    EXPECT_EQ(sphere->getIndexCount(), 816u);
    // A generated shape is not registered with the manager, unlike a mesh from createRenderMesh,
    // which reports the geometry manager here.
    EXPECT_EQ(sphere->getManager(), nullptr);
    EXPECT_EQ(sphere->getGroup()->getIndexBuffer()->getElementCount(), 816u);

    // The number picks the vertex component: 1 is position, 6 tangent, 8 the first coordinate set
    // and 5 colour, the same pairing the stream table test checks.
    std::vector<SVec3DF> positions = stream<SVec3DF>(sphere.get(), 1);
    std::vector<SVec3DF> tangents = stream<SVec3DF>(sphere.get(), 6);
    std::vector<SVec2DF> uvs = stream<SVec2DF>(sphere.get(), 8);
    std::vector<std::uint32_t> colors = stream<std::uint32_t>(sphere.get(), 5);
    ASSERT_EQ(positions.size(), 153u);
    // Vertex (row, column) is at row * 17 + column, so the first row is 0 to 16 and the last is
    // 136 to 152. The loop includes column 16 to cover the seam copy.
    for (std::uint32_t j = 0; j <= 16; ++j)
    {
        expectNearVec(positions[j], 0.0f, 2.0f, 0.0f);
        expectNearVec(positions[8 * 17 + j], 0.0f, -2.0f, 0.0f);
        // Column 4 of 16 is a quarter turn, so the tangent expected there is (0, 0, 1).
        const float angle = 6.2831855f * static_cast<float>(j) / 16.0f;
        expectNearVec(tangents[17 + j], std::cos(angle), 0.0f, std::sin(angle));
    }
    // The seam copy has the same position as column 0 but ends at u = 1 instead of 0, so a texture
    // can run once around without turning back in the last column.
    for (std::uint32_t i = 0; i <= 8; ++i)
    {
        expectNearVec(positions[i * 17 + 16], positions[i * 17].x, positions[i * 17].y, positions[i * 17].z);
    }
    // A point on the equator at a quarter turn: (-sin, cos, cos sin) scaled.
    expectNearVec(positions[4 * 17 + 4], -2.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(uvs[0].x, 0.0f);
    EXPECT_FLOAT_EQ(uvs[0].y, 0.0f);
    EXPECT_NEAR(uvs[152].x, 1.0f, 1e-6f);
    EXPECT_NEAR(uvs[152].y, 1.0f, 1e-6f);
    EXPECT_EQ(colors, std::vector<std::uint32_t>(153, 0xFFFFFFFFu));

    // The centre is the mean of the positions, pulled off the origin by the repeated poles and seam.
    SSphere3DD bounds = sphere->getBoundingSphere();
    // Squared distances are compared in double and the root is taken once at the end, which keeps
    // the result close enough for the tight radius comparison below.
    double largest = 0.0;
    for (const SVec3DF& p : positions)
    {
        const double dx = p.x - bounds.center.x;
        const double dy = p.y - bounds.center.y;
        const double dz = p.z - bounds.center.z;
        largest = std::max(largest, dx * dx + dy * dy + dz * dz);
    }
    EXPECT_NEAR(bounds.center.y, 0.0, 1e-6);
    // Column 0 lies toward +z, with its equator vertex at (0, 0, 2), and the seam counts it twice.
    // The mean therefore shifts to +z, while the rows stay symmetric and leave y at zero.
    EXPECT_GT(bounds.center.z, 0.0);
    EXPECT_DOUBLE_EQ(bounds.radius, std::sqrt(largest));
    EXPECT_NEAR(sphere->getBoundingBox().max.y, 2.0, 1e-6);
    EXPECT_NEAR(sphere->getBoundingBox().min.y, -2.0, 1e-6);
}

TEST_F(GeometryManagerTest, InwardSphereReversesEveryTriangleOverTheSameVertices)
{
    CRefPtr<CRenderMesh> outward = m_geometry->createSphere(5, 3, 1.0f, false);
    CRefPtr<CRenderMesh> inward = m_geometry->createSphere(5, 3, 1.0f, true);
    std::vector<std::uint32_t> out = contentsOf<std::uint32_t>(outward->getGroup()->getIndexBuffer());
    std::vector<std::uint32_t> in = contentsOf<std::uint32_t>(inward->getGroup()->getIndexBuffer());
    // Five slices and three bands give (5 + 1) * 3 * 6 = 108 indices.
    ASSERT_EQ(out.size(), 6u * 3u * 6u);
    ASSERT_EQ(out.size(), in.size());
    // First triangle of the first quad at slice 1: k = 1, m = 7.
    EXPECT_EQ(std::vector<std::uint32_t>(out.begin() + 6, out.begin() + 12), (std::vector<std::uint32_t>{1, 6, 7, 2, 1, 7}));
    for (std::size_t t = 0; t < out.size(); t += 3)
    {
        // Reversed winding: the same three vertices in the opposite cyclic order.
        std::vector<std::uint32_t> a{out[t], out[t + 1], out[t + 2]};
        // The inward triangle is read backwards, then tried in its three rotations. For {1, 6, 7}
        // an inward {6, 1, 7} reads back as {7, 1, 6} and matches at r = 1, while an unreversed
        // {1, 6, 7} would match at none.
        std::vector<std::uint32_t> b{in[t + 2], in[t + 1], in[t]};
        bool same = false;
        for (int r = 0; r < 3; ++r)
        {
            same = same || (a[0] == b[r] && a[1] == b[(r + 1) % 3] && a[2] == b[(r + 2) % 3]);
        }
        EXPECT_TRUE(same) << t;
    }
    EXPECT_EQ(stream<SVec3DF>(outward.get(), 1).size(), stream<SVec3DF>(inward.get(), 1).size());
}

TEST_F(GeometryManagerTest, CubeBoundsStreamsAndTangentFrames)
{
    CRefPtr<CRenderMesh> cube = m_geometry->createCube();
    // Four vertices for each of six faces: a corner cannot be shared, since its three faces need
    // different normals. Two triangles per face give 36 indices.
    EXPECT_EQ(cube->getVertexCount(), 24u);
    EXPECT_EQ(cube->getIndexCount(), 36u);
    expectNearVec(SVec3DF(cube->getBoundingBox().min), -1.0f, -1.0f, -1.0f);
    expectNearVec(SVec3DF(cube->getBoundingBox().max), 1.0f, 1.0f, 1.0f);
    expectNearVec(SVec3DF(cube->getBoundingSphere().center), 0.0f, 0.0f, 0.0f);
    // The distance from the origin to a corner such as (1, 1, 1).
    EXPECT_NEAR(cube->getBoundingSphere().radius, std::sqrt(3.0), 1e-9);

    // Position, normal, tangent, binormal, colour, one coordinate set.
    EXPECT_EQ(cube->getGroup()->getBufferCount(), 6u);
    std::vector<std::uint32_t> indices = contentsOf<std::uint32_t>(cube->getGroup()->getIndexBuffer());
    // The last six indices belong to the sixth face, whose vertices start at 5 * 4 = 20.
    EXPECT_EQ(std::vector<std::uint32_t>(indices.begin() + 30, indices.end()),
              (std::vector<std::uint32_t>{20, 21, 22, 21, 23, 22}));
    std::vector<SVec3DF> normals = stream<SVec3DF>(cube.get(), 3);
    std::vector<SVec3DF> tangents = stream<SVec3DF>(cube.get(), 6);
    std::vector<SVec3DF> binormals = stream<SVec3DF>(cube.get(), 7);
    for (std::uint32_t v = 0; v < 24; ++v)
    {
        // Unit tangent frames lying in each face's plane.
        EXPECT_NEAR(tangents[v].length(), 1.0f, 1e-5f) << v;
        EXPECT_NEAR(tangents[v].dot(normals[v]), 0.0f, 1e-5f) << v;
        EXPECT_NEAR(binormals[v].dot(normals[v]), 0.0f, 1e-5f) << v;
    }
}

TEST_F(GeometryManagerTest, BuildRenderMeshStreamsAndTheSetLimit)
{
    const SVec3DF positions[3] = {{0, 0, 0}, {4, 0, 0}, {0, 2, -2}};
    // Normals, tangents and binormals are all zero because only the layout of their streams and
    // the bounds from the positions are checked.
    const SVec3DF zero[3] = {};
    const SVec2DF uv[3] = {{0, 0}, {1, 0}, {0, 1}};
    const std::uint32_t indices[3] = {0, 1, 2};
    std::vector<const SVec2DF*> sets(20, uv);

    struct SCase
    {
        std::uint32_t sets;
        std::uint32_t buffers;
    };
    // No sets leaves the five fixed streams and two sets make seven. Twenty sets are cut to
    // fourteen, so the count stops at 5 + 14 = 19 buffers.
    for (SCase c : {SCase{0, 5}, SCase{2, 7}, SCase{20, 19}})
    {
        CRefPtr<CRenderMesh> mesh = m_geometry->buildRenderMesh(CNameTag("Built"), positions, zero, zero, zero, sets.data(),
                                                                c.sets, 3, indices, 3);
        CVertexBufferGroup* group = mesh->getGroup();
        ASSERT_EQ(group->getBufferCount(), c.buffers) << c.sets;
        // The component expected in each buffer, in order: position, normal, tangent, binormal,
        // colour, then the coordinate sets from 8 up to 21.
        const std::int32_t expected[] = {1, 3, 6, 7, 5, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
        for (std::uint32_t i = 0; i < c.buffers; ++i)
        {
            CVertexFormat* format = group->getBuffers()[i]->getFormat();
            EXPECT_NE(format->getComponentSize(expected[i]), 0u) << i;
            // Buffer 4 is the four-byte colour, those before it hold three floats and those after
            // it two.
            EXPECT_EQ(format->getCommittedVertexSize(), i == 4 ? 4u : i < 4 ? 12u : 8u) << i;
        }
        EXPECT_EQ(mesh->getName(), CNameTag("Built"));
        EXPECT_EQ(mesh->getManager(), nullptr);
        mesh = nullptr;
    }

    // The array of sets is null although the count says 3; the call must still return a mesh,
    // whose bounds come from the positions alone.
    CRefPtr<CRenderMesh> mesh = m_geometry->buildRenderMesh(CNameTag(), positions, zero, zero, zero, nullptr, 3, 3,
                                                            indices, 3);
    expectNearVec(SVec3DF(mesh->getBoundingBox().min), 0.0f, 0.0f, -2.0f);
    expectNearVec(SVec3DF(mesh->getBoundingBox().max), 4.0f, 2.0f, 0.0f);
    // Centre (4/3, 2/3, -2/3); the farthest position is (4, 0, 0).
    expectNearVec(SVec3DF(mesh->getBoundingSphere().center), 4.0f / 3.0f, 2.0f / 3.0f, -2.0f / 3.0f);
    // From the centre to (4, 0, 0) the squared offsets are (8/3)^2 = 64/9 and twice (2/3)^2 = 4/9,
    // which sum to 8, so the radius is about 2.83.
    EXPECT_NEAR(mesh->getBoundingSphere().radius, std::sqrt(64.0 / 9.0 + 4.0 / 9.0 + 4.0 / 9.0), 1e-6);
}

TEST_F(GeometryManagerTest, EmptyMeshThrowsAndLeavesNothingBehind)
{
    const SVec3DF none[1] = {};
    const std::uint32_t indices[1] = {0};
    // The vertex count is zero while one index is passed. The error arrives after some buffers
    // have been made, so unwinding has to release them.
    EXPECT_EQ(thrownMessage<CInvalidArgumentException>([&] {
                  m_geometry->buildRenderMesh(CNameTag(), none, none, none, none, nullptr, 0, 0, indices, 1);
              }),
              "Accessing array element outside range\n");
    // Each buffer's last release runs its hook, which lets go of the format first.
    EXPECT_EQ(m_renderer->m_destroyedGeometry,
              (std::vector<std::string>{"VertexFormat", "VertexBuffer", "VertexFormat", "VertexBuffer", "VertexFormat",
                                        "VertexBuffer", "VertexFormat", "VertexBuffer"}));
    std::uint64_t live = 0;
    // An empty slot reads as null, so the live objects are the non-null ones. Finding none shows
    // that the unwound buffers and formats gave their slots back.
    for (std::uint64_t i = 0; i < m_geometry->getSlotCount(); ++i)
    {
        live += m_geometry->getObject(static_cast<std::uint32_t>(i)) != nullptr ? 1 : 0;
    }
    EXPECT_EQ(live, 0u);
}

TEST_F(GeometryManagerTest, RegisteredObjectsGoBackThroughTheRenderersDestroyOperations)
{
    // Drops whatever initialisation recorded, so that only the creations below are counted.
    m_renderer->m_intervals.clear();
    CRefPtr<CVertexFormat> format = m_geometry->createVertexFormat();
    // One position of three floats, 12 bytes a vertex; the two vertices created below therefore
    // read all six floats of data.
    format->addComponent(1, 12);
    format->commit();
    const float data[6] = {};
    CRefPtr<CVertexBuffer> vertices = m_geometry->createVertexBufferFromData(format.get(), TBufferUsage::Static, data, 2);
    CRefPtr<CVertexBuffer> empty = m_geometry->createVertexBuffer(format.get(), TBufferUsage::Default, 2, 0);
    const std::uint16_t shorts[3] = {0, 1, 0};
    CRefPtr<CIndexBuffer> indices16 = m_geometry->createIndexBuffer16(shorts, 3, 0);
    CRefPtr<CIndexBuffer> dynamic = m_geometry->createDynamicIndexBuffer();
    // Every creation but the format's let the loading screen draw.
    EXPECT_EQ(m_renderer->m_intervals, std::vector<float>(4, 0.016666668f));

    EXPECT_EQ(indices16->getElementSize(), 2u);
    EXPECT_EQ(indices16->getUsage(), TBufferUsage::Static);
    // The caller names no size, so this is the default capacity: 196608 elements of 4 bytes, or
    // 786432 bytes.
    EXPECT_EQ(dynamic->getElementCount(), 196608u);
    EXPECT_EQ(dynamic->getElementSize(), 4u);
    EXPECT_EQ(dynamic->getUsage(), TBufferUsage::Dynamic);
    EXPECT_EQ(vertices->getManager(), static_cast<CManager*>(m_geometry));
    EXPECT_EQ(format->getManager(), static_cast<CManager*>(m_geometry));

    // These are the last references, so each assignment destroys its buffer at once and the log
    // shows them in this order. The format is missing from it because two references remain, the
    // local one and the one held by the empty buffer.
    vertices = nullptr;
    indices16 = nullptr;
    EXPECT_EQ(m_renderer->m_destroyedGeometry, (std::vector<std::string>{"VertexBuffer", "IndexBuffer"}));
    // A buffer hands back its format reference on destruction: the format goes last.
    empty = nullptr;
    format = nullptr;
    EXPECT_EQ(m_renderer->m_destroyedGeometry.back(), "VertexFormat");
    // A freed slot is reused by the next registration.
    CRefPtr<CVertexFormat> first = m_geometry->createVertexFormat();
    // Stays alive while the first is released, so the slot that comes free is a gap beside one
    // still in use.
    CRefPtr<CVertexFormat> second = m_geometry->createVertexFormat();
    const std::uint32_t freed = first->getManagedID();
    first = nullptr;
    CRefPtr<CVertexFormat> again = m_geometry->createVertexFormat();
    EXPECT_EQ(again->getManagedID(), freed);
}

TEST_F(GeometryManagerTest, NamedMeshesAreSharedAndGroupMeshesKeepTheirRange)
{
    const SVec3DF p[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const SVec2DF uv[3] = {};
    const SVec2DF* sets[2] = {uv, uv};
    const std::uint32_t indices[3] = {0, 1, 2};
    CRefPtr<CRenderMesh> first = m_geometry->createRenderMesh(CNameTag("Tri"), p, p, p, p, sets, 3, indices, 3);
    CRefPtr<CRenderMesh> second = m_geometry->createRenderMesh(CNameTag("Tri"), p, p, p, p, sets, 3, indices, 3);
    // The second call finds the name already taken by a mesh and returns that same object.
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(first->getManager(), static_cast<CManager*>(m_geometry));
    // Only the first coordinate set is used.
    EXPECT_EQ(first->getGroup()->getBufferCount(), 6u);
    // A name held by another kind of object gives nothing.
    CRefPtr<CRenderMeshInstance> instance = first->createInstance(CNameTag("Taken"));
    EXPECT_FALSE(m_geometry->createRenderMesh(CNameTag("Taken"), p, p, p, p, sets, 3, indices, 3));

    SBox3DD box(SVec3DD(-1, -1, -1), SVec3DD(1, 1, 1));
    SSphere3DD sphere(SVec3DD(0, 0, 0), 2.0);
    // Taken before the new mesh exists, so the check below shows that it shares the group and adds
    // exactly one reference.
    const int groupReferences = first->getGroup()->getRefCount();
    CRefPtr<CRenderMesh> ranged = m_geometry->createRenderMeshFromGroup(first->getGroup(), box, sphere, 9, 12,
                                                                        TPrimitiveType::LineList, 3, 4);
    EXPECT_EQ(first->getGroup()->getRefCount(), groupReferences + 1);
    EXPECT_EQ(ranged->getPrimitiveType(), TPrimitiveType::LineList);
    EXPECT_EQ(ranged->getStartIndex(), 3u);
    EXPECT_EQ(ranged->getStartVertex(), 4u);
    // The bounds are the ones passed in, not recomputed: this small triangle's own sphere would
    // have a radius below 1.
    EXPECT_EQ(ranged->getBoundingSphere().radius, 2.0);
    EXPECT_EQ(ranged->getManager(), static_cast<CManager*>(m_geometry));
}

TEST_F(GeometryManagerTest, MeshesChooseTheirDrawAndCountInstances)
{
    m_renderer->makeImmediateTechniques();
    CRefPtr<CShaderTechnique> technique = m_renderer->createShaderTechnique(
        CNameTag("Draw"), m_renderer->createVertexShader(CNameTag(), "v", TShaderModel::SM50, 0, nullptr).get(), nullptr,
        nullptr);
    // A draw with no technique attached is skipped, so one has to be in place before any mesh
    // renders. A vertex shader alone is enough.
    m_renderer->attachTechnique(technique.get());
    m_renderer->beginFrame();

    CRefPtr<CRenderMesh> cube = m_geometry->createCube();
    cube->bind();
    EXPECT_EQ(m_renderer->getBoundVertexBufferGroup(), cube->getGroup());
    cube->renderInstanced(4);
    // Twelve triangles times four instances, all in one draw call.
    EXPECT_EQ(m_renderer->getTriangleCount(), 48u);
    EXPECT_EQ(m_renderer->getDrawCallCount(), 1u);
    ASSERT_EQ(m_renderer->m_draws.size(), 1u);
    EXPECT_TRUE(m_renderer->m_draws[0].m_indexed);
    EXPECT_EQ(m_renderer->m_draws[0].m_instances, 4u);

    // Indices present but none to draw: the vertices from the start vertex instead.
    CVertexBufferGroup* group = cube->getGroup();
    // The last argument is the start vertex, which the draw reports as its start; the zero before
    // it is the start index.
    cube->setGeometry(group, 24, 0, TPrimitiveType::PointList, 0, 5);
    cube->render();
    ASSERT_EQ(m_renderer->m_draws.size(), 2u);
    EXPECT_FALSE(m_renderer->m_draws[1].m_indexed);
    EXPECT_EQ(m_renderer->m_draws[1].m_start, 5u);
    EXPECT_EQ(m_renderer->m_draws[1].m_count, 24u);
    // Nothing to draw, or no group at all.
    cube->setGeometry(group, 0, 0, TPrimitiveType::TriangleList, 0, 0);
    cube->render();
    cube->renderInstanced(2);
    cube->unbind();
    EXPECT_EQ(m_renderer->getBoundVertexBufferGroup(), nullptr);
    CRefPtr<CRenderMesh> bare = m_geometry->createRenderMeshFromGroup(nullptr, SBox3DD(), SSphere3DD(), 3, 3,
                                                                      TPrimitiveType::TriangleList, 0, 0);
    bare->render();
    // Still the two draws from before: neither the emptied cube, plain or instanced, nor the mesh
    // without a group added one.
    EXPECT_EQ(m_renderer->m_draws.size(), 2u);
    m_renderer->endFrame();
    m_renderer->detachTechnique();
}

TEST_F(GeometryManagerTest, SetGeometryWithTheOwnGroupKeepsItsCount)
{
    CRefPtr<CRenderMesh> cube = m_geometry->createCube();
    CVertexBufferGroup* group = cube->getGroup();
    const int references = group->getRefCount();
    // The mesh already holds this group, perhaps with the only reference. Releasing the old group
    // before taking the new one could destroy it in the middle of the call.
    cube->setGeometry(group, 24, 36, TPrimitiveType::TriangleList, 0, 0);
    EXPECT_EQ(group->getRefCount(), references);
    CRefPtr<CRenderMesh> sphere = m_geometry->createSphere(4, 2, 1.0f, false);
    // Keeps the group alive once the cube lets go of it. This reference adds one and the cube's
    // release takes one away, so the count ends where it started.
    CRefPtr<CVertexBufferGroup> keep(group);
    cube->setGeometry(sphere->getGroup(), 15, 30, TPrimitiveType::TriangleList, 0, 0);
    EXPECT_EQ(group->getRefCount(), references);
    EXPECT_EQ(cube->getGroup(), sphere->getGroup());
}

TEST_F(GeometryManagerTest, InstancesAreFoundByNameAndFallBackToEmptyBounds)
{
    CRefPtr<CRenderMesh> cube = m_geometry->createCube();
    CRefPtr<CRenderMeshInstance> a = cube->createInstance(CNameTag("CubeA"));
    CRefPtr<CRenderMeshInstance> b = cube->createInstance(CNameTag("CubeA"));
    EXPECT_EQ(a.get(), b.get());
    // An instance is registered under the ID of its name, which is how the second createInstance
    // call finds it.
    EXPECT_EQ(a->getManagedID(), CNameTag("CubeA").getID());
    EXPECT_EQ(a->getBoundingSphere().radius, cube->getBoundingSphere().radius);
    EXPECT_FALSE(a->hasSegments());

    // An instance with no mesh behind it: the box is empty, the sphere has radius -1, and
    // rendering or binding must do nothing rather than reach for a mesh.
    CRenderMeshInstance alone(CNameTag(), m_renderer, nullptr);
    EXPECT_TRUE(alone.getBoundingBox().isEmpty());
    EXPECT_EQ(alone.getBoundingBox().min.x, 99999999999.0);
    EXPECT_EQ(alone.getBoundingSphere().radius, -1.0);
    alone.render();
    alone.bindGeometry();
    EXPECT_EQ(m_renderer->getBoundVertexBufferGroup(), nullptr);
}

TEST_F(GeometryManagerTest, StreamFormatsFollowTheStreamTable)
{
    struct SCase
    {
        std::uint32_t stream;
        std::uint32_t size;
        std::int32_t component;
        const char* name;
    };
    // Each row gives the stream index, its size in bytes, the component it must hold and the name
    // it must report. The component of a coordinate stream is its index plus 3, as in 5 to 8 and
    // 12 to 15.
    const SCase cases[] = {
        {0, 12, 1, "_POSITION"},     {1, 12, 3, "_NORMAL"},   {2, 12, 6, "_TANGENT"},     {3, 12, 7, "_BINORMAL"},
        {4, 4, 5, "_COLOR0"},         {5, 8, 8, "_TEXCOORD0"}, {6, 8, 9, "_TEXCOORD1"},    {12, 8, 15, "_TEXCOORD7"},
        {13, 16, 16, "_BONEINDICES"}, {14, 16, 17, "_BONEINDICES"},
    };
    for (const SCase& c : cases)
    {
        // Starts out filled to show that the call replaces the text and does not append to it.
        CUCString name(u"old text");
        CRefPtr<CVertexFormat> format = CRenderMesh::createStreamFormat(m_renderer, c.stream, c.size, name);
        EXPECT_EQ(CString(name), CString(c.name)) << c.stream;
        EXPECT_EQ(format->getComponentSize(c.component), c.size) << c.stream;
        EXPECT_EQ(format->getVertexSize(), c.size) << c.stream;
        EXPECT_EQ(format->getCommittedVertexSize(), c.size) << c.stream;
        EXPECT_EQ(format->getManager(), static_cast<CManager*>(m_geometry));
    }
    CUCString name;
    CRefPtr<CVertexFormat> texCoord1 = CRenderMesh::createStreamFormat(m_renderer, 6, 8, name);
    EXPECT_EQ(texCoord1->getComponentType(9), TVertexComponentType::Float2);

    // The loop's formats were logged as they went out of scope; clearing leaves only what the
    // failing call below releases.
    m_renderer->m_destroyedGeometry.clear();
    EXPECT_EQ(thrownMessage<CInvalidOperationException>(
                  [&] { CRenderMesh::createStreamFormat(m_renderer, 15, 4, name); }),
              "Unknown stream type!\n");
    // The format made before the check goes back to the renderer.
    EXPECT_EQ(m_renderer->m_destroyedGeometry, std::vector<std::string>{"VertexFormat"});
    // Eight bytes are only two floats, while a normal needs 12, so a known stream with the wrong
    // size is refused too.
    EXPECT_EQ(thrownMessage<CInternalErrorException>(
                  [&] { CRenderMesh::createStreamFormat(m_renderer, 1, 8, name); }),
              "Vertex normal should be 3 floats");
}
