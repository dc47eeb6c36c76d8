/*
 * Checks the generation of tangents from positions, normals and texture coordinates. The fixture's
 * build makes a mesh facing +z with a single triangle list, and each test then compares the
 * tangents, the vertex count or the error message with values worked out by hand. Handedness goes
 * into the w of a Float4 stream when no bitangent stream is asked for; otherwise two Float3
 * streams are written. Corners whose tangent frames disagree get copies of their vertex, so
 * generation can rewrite indices and lengthen the streams.
 */
#include "IKernel/Tests/LogCapture.h"
#include "IRenderer/3DRenderer/Meshes/CMesh.h"
#include "MeshTestSupport.h"
#include "RendererTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace MeshTangentTestDetail
{
    // Stream IDs shared by the tests. Bitangents is passed only where a separate stream is wanted;
    // CMesh::None takes its place elsewhere.
    constexpr unsigned Positions = 0;
    constexpr unsigned Normals = 1;
    constexpr unsigned Tangents = 2;
    constexpr unsigned Bitangents = 3;
    constexpr unsigned TexCoords = 5;

    struct SCorner
    {
        SVec3DF position;
        SVec2DF uv;
    };

    class MeshTangentTest : public MeshFixture
    {
    protected:
        // Vertices facing +z and one triangle-list primitive over the indices.
        CRefPtr<CMesh> build(const std::vector<SCorner>& vertices, const std::vector<unsigned>& indices,
                             TMeshStreamType texType = TMeshStreamType::Float2)
        {
            // A name still in use would hand back the live mesh instead of a new one, and some
            // tests hold two at once, so each build gets its own number.
            const std::string name = "TangentMesh" + std::to_string(m_meshes++);
            CRefPtr<CMesh> mesh = makeMesh(name.c_str());
            std::vector<SVec3DF> positions;
            for (const SCorner& corner : vertices)
            {
                positions.push_back(corner.position);
            }
            fill(*mesh, positions, indices);
            addPrimitive(*mesh, 0, static_cast<unsigned>(indices.size()));
            mesh->createStream(Normals, TMeshStreamType::Float3, false);
            mesh->createStream(TexCoords, texType, false);
            const unsigned n = static_cast<unsigned>(vertices.size());
            // The range is inclusive. An empty vertex list would make n - 1 wrap to the largest
            // unsigned value, so callers pass at least one vertex.
            mesh->beginVertices(0, n - 1);
            for (unsigned v = 0; v < n; ++v)
            {
                mesh->setStreamData(v, Normals, SVec3DF(0, 0, 1));
                // The value written has to match the stream's type, or setStreamData throws. Types
                // other than these two would keep the stream's defaults.
                if (texType == TMeshStreamType::Float2)
                {
                    mesh->setStreamData(v, TexCoords, vertices[v].uv);
                }
                else if (texType == TMeshStreamType::Color)
                {
                    mesh->setStreamData(v, TexCoords, SColorB(0, 0, 0, 0));
                }
            }
            mesh->endVertices();
            return mesh;
        }

        int m_meshes = 0;

        // Valid once the tangent stream is Float4, that is, after generation without separate
        // bitangents; the getter throws on another type.
        static SVec4DF tangent4(CMesh& mesh, unsigned v) { return (*mesh.getStreamFloat4(Tangents))[v]; }
    };

    // Two triangles of a unit quad with matching texture coordinates.
    const std::vector<SCorner> Quad = {{{0, 0, 0}, {0, 0}}, {{1, 0, 0}, {1, 0}}, {{1, 1, 0}, {1, 1}}, {{0, 1, 0}, {0, 1}}};

    // The label is printed on failure, since the line reported is the one in here and not the
    // caller's.
    void expectVec4(const SVec4DF& actual, float x, float y, float z, float w, const char* what)
    {
        EXPECT_NEAR(actual.x, x, 1e-6f) << what;
        EXPECT_NEAR(actual.y, y, 1e-6f) << what;
        EXPECT_NEAR(actual.z, z, 1e-6f) << what;
        EXPECT_NEAR(actual.w, w, 1e-6f) << what;
    }
} // namespace MeshTangentTestDetail

using namespace MeshTangentTestDetail;

TEST_F(MeshTangentTest, ConsistentMappingAddsNoVertexAndPacksHandedness)
{
    CRefPtr<CMesh> mesh = build(Quad, {0, 1, 2, 0, 2, 3});
    // An existing Float3 tangent stream is recreated as Float4.
    mesh->createStream(Tangents, TMeshStreamType::Float3, false);
    mesh->generateTangents(Positions, Normals, TexCoords, Tangents, CMesh::None);
    EXPECT_EQ(mesh->getVertexCount(), 4u);
    EXPECT_EQ(mesh->getStream(Tangents)->m_type, static_cast<std::int32_t>(TMeshStreamType::Float4));
    for (unsigned v = 0; v < 4; ++v)
    {
        // u grows along +x and v along +y. The normal crossed with the tangent, (0, 0, 1) x (1, 0,
        // 0), is (0, 1, 0) and agrees with v, so w is 1.
        expectVec4(tangent4(*mesh, v), 1, 0, 0, 1, "quad");
    }
    // All four vertices are marked, as the whole tangent stream was rewritten.
    EXPECT_EQ(mesh->getDirtyVertexStart(), 0u);
    EXPECT_EQ(mesh->getDirtyVertexEnd(), 3u);

    // Mirrored in u: the handedness flips.
    std::vector<SCorner> mirrored = Quad;
    for (SCorner& corner : mirrored)
    {
        corner.uv.x = -corner.uv.x;
    }
    CRefPtr<CMesh> flipped = build(mirrored, {0, 1, 2, 0, 2, 3});
    flipped->genTangents(Positions, Normals, TexCoords, Tangents, CMesh::None);
    // Now u grows along -x, so the tangent turns round. The normal crossed with it gives -y while
    // v still grows along +y, hence w = -1.
    expectVec4(tangent4(*flipped, 2), -1, 0, 0, -1, "mirrored quad");
}

TEST_F(MeshTangentTest, SeparateBitangentsAndNormalisedStreams)
{
    CRefPtr<CMesh> mesh = build(Quad, {0, 1, 2, 0, 2, 3});
    // An existing Float4 tangent stream becomes Float3 when bitangents are separate.
    mesh->createStream(Tangents, TMeshStreamType::Float4, false);
    mesh->genTangents(Positions, Normals, TexCoords, Tangents, Bitangents);
    EXPECT_EQ(mesh->getStream(Tangents)->m_type, static_cast<std::int32_t>(TMeshStreamType::Float3));
    const SVec3DF tangent = (*mesh->getStreamFloat3(Tangents))[1];
    const SVec3DF bitangent = (*mesh->getStreamFloat3(Bitangents))[1];
    EXPECT_NEAR(tangent.x, 1.0f, 1e-6f);
    // With a stream of its own, the bitangent follows the direction in which v grows, here +y.
    EXPECT_NEAR(bitangent.y, 1.0f, 1e-6f);
    EXPECT_NEAR(bitangent.x, 0.0f, 1e-6f);

    // A normalised Float4 stream of the wanted type stays and stores (t, w) at unit length.
    CRefPtr<CMesh> normalised = build(Quad, {0, 1, 2, 0, 2, 3});
    normalised->createStream(Tangents, TMeshStreamType::Float4, true);
    normalised->genTangents(Positions, Normals, TexCoords, Tangents, CMesh::None);
    // The vector (1, 0, 0, 1) has length sqrt(2), so normalising scales both the tangent's x and
    // the handedness to about 0.7071.
    const float half = 1.0f / std::sqrt(2.0f);
    expectVec4(tangent4(*normalised, 0), half, 0, 0, half, "normalised");
}

TEST_F(MeshTangentTest, DisagreeingCornersSplitAndDegenerateMappingsContributeNothing)
{
    // The second triangle mirrors u around vertex 0: that corner gets a copy of vertex 0.
    const std::vector<SCorner> vertices = {{{0, 0, 0}, {0.5f, 0.5f}}, {{1, 0, 0}, {1.5f, 0.5f}}, {{0, 1, 0}, {0.5f, 1.5f}},
                                           {{-1, 0, 0}, {1.5f, 0.5f}}, {{0, -1, 0}, {0.5f, -0.5f}},
                                           // Only in a triangle whose coordinates are all equal.
                                           {{5, 5, 0}, {0.25f, 0.25f}}, {{6, 5, 0}, {0.25f, 0.25f}}, {{5, 6, 0}, {0.25f, 0.25f}}};
    // In the first triangle u grows along +x, in the second along -x, while v grows along +y in
    // both. They meet at vertex 0 with opposite handedness and cannot share it.
    CRefPtr<CMesh> mesh = build(vertices, {0, 1, 2, 0, 3, 4, 5, 6, 7});
    mesh->genTangents(Positions, Normals, TexCoords, Tangents, CMesh::None);
    ASSERT_EQ(mesh->getVertexCount(), 9u);
    const std::vector<unsigned> indices = indicesOf(*mesh);
    // The copy is appended as vertex 8 and just the fourth index, the second triangle's corner at
    // vertex 0, is redirected to it.
    EXPECT_EQ(indices, (std::vector<unsigned>{0, 1, 2, 8, 3, 4, 5, 6, 7}));
    // The copy must carry the other streams along, not the tangent alone.
    EXPECT_EQ((*mesh->getStreamFloat3(Positions))[8].x, 0.0f);
    EXPECT_EQ((*mesh->getStreamFloat3(Normals))[8].z, 1.0f);
    EXPECT_EQ((*mesh->getStreamFloat2(TexCoords))[8].x, 0.5f);
    EXPECT_EQ((*mesh->getStreamFloat2(TexCoords))[8].y, 0.5f);
    expectVec4(tangent4(*mesh, 0), 1, 0, 0, 1, "original");
    EXPECT_NEAR(tangent4(*mesh, 8).x, -1.0f, 1e-6f);
    // Equal texture coordinates give no direction to follow, so the tangent stays zero and w falls
    // back to 1.
    expectVec4(tangent4(*mesh, 5), 0, 0, 0, 1, "degenerate");
}

TEST_F(MeshTangentTest, ManySplitsWarnAboveHalfAgainTheVertices)
{
    // Vertex 0 is shared by one triangle mapped forward and k mirrored ones: k copies of it.
    for (const unsigned k : {50u, 51u})
    {
        // The triangles use vertices 0 to 4; the other 95 are there to bring the count to a round
        // 100.
        std::vector<SCorner> vertices(100, SCorner{{0, 0, 0}, {0, 0}});
        vertices[1] = {{1, 0, 0}, {1, 0}};
        vertices[2] = {{0, 1, 0}, {0, 1}};
        vertices[3] = {{1, 0, 0}, {-1, 0}};
        vertices[4] = {{0, 1, 0}, {0, 1}};
        std::vector<unsigned> indices = {0, 1, 2};
        for (unsigned i = 0; i < k; ++i)
        {
            // The mirrored triangles are identical, but their corners at vertex 0 do not share a
            // copy: each repetition adds one.
            indices.insert(indices.end(), {0, 3, 4});
        }
        CRefPtr<CMesh> mesh = build(vertices, indices);
        // Capturing starts after the mesh is built, so that the log holds just what the generation
        // writes.
        CLogCapture log;
        mesh->genTangents(Positions, Normals, TexCoords, Tangents, CMesh::None);
        EXPECT_EQ(mesh->getVertexCount(), 100u + k);
        EXPECT_EQ(log.read(), k == 51 ? "CMesh::genTangents warning: explosion of new vertices: 100 to 151\n" : "");
    }
}

TEST_F(MeshTangentTest, RefusedInputs)
{
    CRefPtr<CMesh> colours = build(Quad, {0, 1, 2}, TMeshStreamType::Color);
    EXPECT_EQ(thrownMessage<CInvalidArgumentException>(
                  [&] { colours->genTangents(Positions, Normals, TexCoords, Tangents, CMesh::None); }),
              "Texture stream must use floats\n");
    EXPECT_EQ(thrownMessage<CInvalidArgumentException>(
                  [&] { colours->genTangents(Positions, Normals, 7, Tangents, CMesh::None); }),
              "Texture stream does not exist\n");
    // The texture stream of this mesh is also of the wrong type, so the message shows that
    // positions and normals are checked first.
    EXPECT_EQ(thrownMessage<CInvalidArgumentException>(
                  [&] { colours->genTangents(Positions, 9, TexCoords, Tangents, CMesh::None); }),
              "Position and normal streams must be Float3 streams with one element per vertex\n");

    CRefPtr<CMesh> lines = build(Quad, {0, 1, 2});
    // The mesh still has a valid triangle list; the added primitive of another type is enough for
    // a refusal.
    addPrimitive(*lines, 0, 2, 3);
    EXPECT_EQ(thrownMessage<CInvalidOperationException>(
                  [&] { lines->genTangents(Positions, Normals, TexCoords, Tangents, CMesh::None); }),
              "genTangents only support triangle list");
}
