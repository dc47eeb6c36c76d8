#include "IRenderer/3DRenderer/Meshes/CMesh.h"
#include "MeshTestSupport.h"
#include "RendererTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace MeshHalfStreamTestDetail
{
    constexpr unsigned Normals = 1;
    constexpr unsigned Tangents = 2;
    constexpr unsigned TexCoords = 5;
    constexpr unsigned Half4 = 7;
    constexpr unsigned Half2 = 8;

    // Meshes whose half streams hold their positions ((x, y, z, 1) and (x, y)), so that every vertex an operation
    // makes shows which values it should carry. Coordinates are off the half grid: a copy keeps the rounded bits,
    // a blend lands within half rounding of the blended position.
    class MeshHalfStreamTest : public MeshFixture
    {
    protected:
        void TearDown() override
        {
            m_kept.clear();
            MeshFixture::TearDown();
        }

        CRefPtr<CMesh> build(const std::vector<SVec3DF>& positions, const std::vector<unsigned>& indices)
        {
            CRefPtr<CMesh> mesh = makeMesh(("HalfMesh" + std::to_string(m_meshes++)).c_str());
            fill(*mesh, positions, indices);
            addPrimitive(*mesh, 0, static_cast<unsigned>(indices.size()));
            mesh->createStream(Half4, TMeshStreamType::Half4, false);
            mesh->createStream(Half2, TMeshStreamType::Half2, false);
            for (unsigned v = 0; v < positions.size(); ++v)
            {
                const SVec3DF& p = positions[v];
                (*mesh->getStream(Half4)->getArray<SVec4DF16>())[v] =
                    SVec4DF16{SFloat16(p.x), SFloat16(p.y), SFloat16(p.z), SFloat16(1.0f)};
                (*mesh->getStream(Half2)->getArray<SVec2DF16>())[v] = SVec2DF16{SFloat16(p.x), SFloat16(p.y)};
            }
            m_originals = positions;
            noteLargest();
            return mesh;
        }

        // Every stream holds one value per vertex, and the half values follow the positions.
        void expectHalvesFollowPositions(CMesh& mesh, const std::string& what)
        {
            for (unsigned id = 0; id < C_MESH_MAX_STREAMS; ++id)
            {
                if (mesh.hasStream(id))
                {
                    EXPECT_EQ(mesh.getStream(id)->getCount(), mesh.getVertexCount()) << what << ", stream " << id;
                }
            }
            ASSERT_TRUE(mesh.hasStream(Half4) && mesh.hasStream(Half2)) << what;
            const CArray<SVec3DF>& positions = *mesh.getStreamFloat3(0);
            const CArray<SVec4DF16>& half4 = *mesh.getStream(Half4)->getArray<SVec4DF16>();
            const CArray<SVec2DF16>& half2 = *mesh.getStream(Half2)->getArray<SVec2DF16>();
            for (unsigned v = 0; v < mesh.getVertexCount() && v < half4.getSize() && v < half2.getSize(); ++v)
            {
                const SVec3DF& p = positions[v];
                const float expected[6] = {p.x, p.y, p.z, 1.0f, p.x, p.y};
                const SFloat16 actual[6] = {half4[v].x, half4[v].y, half4[v].z, half4[v].w, half2[v].x, half2[v].y};
                bool original = false;
                for (const SVec3DF& o : m_originals)
                {
                    original = original || (o.x == p.x && o.y == p.y && o.z == p.z);
                }
                for (int c = 0; c < 6; ++c)
                {
                    if (original)
                    {
                        EXPECT_EQ(actual[c].m_bits, SFloat16(expected[c]).m_bits) << what << ", copied vertex " << v;
                    }
                    else
                    {
                        // Half keeps 11 significant bits: one rounding of the blend, and one of each end's value,
                        // which is as large as the largest end (a blend near zero keeps its ends' rounding).
                        EXPECT_NEAR(actual[c].toFloat(), expected[c],
                                    (std::fabs(expected[c]) + m_largest[c]) * 0x1p-10f + 0x1p-14f)
                            << what << ", blended vertex " << v << ", component " << c;
                    }
                }
            }
        }

        // Meshes an operation hands over with one reference, released at tear-down.
        CMesh* keep(CMesh* mesh)
        {
            m_kept.push_back(CRefPtr<CMesh>::adopt(mesh));
            return mesh;
        }

        // The largest magnitude of each half component over the original vertices.
        void noteLargest()
        {
            for (const SVec3DF& o : m_originals)
            {
                const float values[6] = {o.x, o.y, o.z, 1.0f, o.x, o.y};
                for (int c = 0; c < 6; ++c)
                {
                    m_largest[c] = std::max(m_largest[c], std::fabs(values[c]));
                }
            }
        }

        std::vector<SVec3DF> m_originals;
        float m_largest[6] = {};
        std::vector<CRefPtr<CMesh>> m_kept;
        int m_meshes = 0;
    };

    // A triangle across y = 0 and x = 1.
    const std::vector<SVec3DF> Crossing = {{0.1f, -1.3f, 0.2f}, {2.2f, 1.7f, 0.3f}, {-0.9f, 1.1f, 0.7f}};

TEST_F(MeshHalfStreamTest, HalfStreamsKeepOneValuePerVertexThroughEveryOperation)
{
    struct SCase
    {
        const char* what;
        std::function<std::vector<CMesh*>()> run;
    };
    const SCase cases[] = {
        {"tangent split",
         [&]
         {
             // The second triangle mirrors u around vertex 0: that corner gets a copy of vertex 0.
             CRefPtr<CMesh> mesh = build({{0.1f, 0.1f, 0}, {1.1f, 0.1f, 0}, {0.1f, 1.1f, 0}, {-0.9f, 0.1f, 0}, {0.1f, -0.9f, 0}},
                                         {0, 1, 2, 0, 3, 4});
             mesh->createStream(Normals, TMeshStreamType::Float3, false);
             mesh->createStream(TexCoords, TMeshStreamType::Float2, false);
             const SVec2DF uv[5] = {{0.5f, 0.5f}, {1.5f, 0.5f}, {0.5f, 1.5f}, {1.5f, 0.5f}, {0.5f, -0.5f}};
             mesh->beginVertices(0, 4);
             for (unsigned v = 0; v < 5; ++v)
             {
                 mesh->setStreamData(v, Normals, SVec3DF(0, 0, 1));
                 mesh->setStreamData(v, TexCoords, uv[v]);
             }
             mesh->endVertices();
             mesh->genTangents(0, Normals, TexCoords, Tangents, CMesh::None);
             EXPECT_EQ(mesh->getVertexCount(), 6u);
             return std::vector<CMesh*>{keep(mesh.detach())};
         }},
        {"plane split",
         [&]
         {
             CRefPtr<CMesh> mesh = build(Crossing, {0, 1, 2});
             mesh->computeBoundingBox();
             CMesh* positive = nullptr;
             CMesh* negative = nullptr;
             EXPECT_EQ(mesh->splitByPlane(SPlane3DF(SVec3DF(0, 1, 0), 0.0f), &positive, &negative), 2);
             return std::vector<CMesh*>{keep(positive), keep(negative)};
         }},
        {"grid split",
         [&]
         {
             CRefPtr<CMesh> mesh = build(Crossing, {0, 1, 2});
             mesh->computeBoundingBox();
             CArray<CMesh*> cells;
             mesh->splitByGrid(cells, SVec3DF(1.0f, 1.0f, 10.0f), SVec3DF(0.0f, 0.0f, -5.0f));
             std::vector<CMesh*> result;
             for (std::uint64_t i = 0; i < cells.getSize(); ++i)
             {
                 result.push_back(keep(cells[i]));
             }
             EXPECT_GT(result.size(), 2u);
             return result;
         }},
        {"merge",
         [&]
         {
             CRefPtr<CMesh> other = build({{5.1f, 0.3f, 0}, {6.1f, 0.3f, 0}, {5.1f, 1.3f, 0}}, {0, 1, 2});
             const std::vector<SVec3DF> first = m_originals;
             CRefPtr<CMesh> mesh = build(Crossing, {0, 1, 2});
             m_originals.insert(m_originals.end(), first.begin(), first.end());
             noteLargest();
             mesh->merge(other.get(), false);
             EXPECT_EQ(mesh->getVertexCount(), 6u);
             // Into a mesh without streams: they are made from the other mesh's.
             CRefPtr<CMesh> empty = makeMesh("HalfMergeTarget");
             empty->merge(other.get(), true);
             EXPECT_EQ(empty->getVertexCount(), 3u);
             return std::vector<CMesh*>{keep(mesh.detach()), keep(empty.detach())};
         }},
        {"T-junction repair",
         [&]
         {
             // Vertex 4 sits in the middle of the bottom edge of the first triangle.
             CRefPtr<CMesh> mesh =
                 build({{0.1f, 0.1f, 0}, {2.1f, 0.1f, 0}, {1.1f, 2.1f, 0}, {0.1f, -0.9f, 0}, {1.1f, 0.1f, 0}, {2.1f, -0.9f, 0}},
                       {0, 1, 2, 3, 4, 0, 4, 5, 1});
             mesh->fixTJunctions(0.01f);
             // The vertex made on the split edge joins vertex 4 when its blended halves round to vertex 4's.
             EXPECT_GE(mesh->getVertexCount(), 6u);
             EXPECT_LE(mesh->getVertexCount(), 7u);
             return std::vector<CMesh*>{keep(mesh.detach())};
         }},
    };
    for (const SCase& c : cases)
    {
        std::vector<CMesh*> results;
        ASSERT_NO_THROW(results = c.run()) << c.what;
        for (std::size_t i = 0; i < results.size(); ++i)
        {
            expectHalvesFollowPositions(*results[i], std::string(c.what) + " #" + std::to_string(i));
        }
    }
}
} // namespace MeshHalfStreamTestDetail
