/*
 * Builds tangents and bitangents for triangle-list meshes from positions, normals and texture
 * coordinates. genTangents copies each vertex into a working record, then walks the triangles and
 * passes the corners of each usable one to _genTangentsAddCorner, which sums into the vertex's
 * record or splits the vertex and returns the new index. The sums are normalised and written to
 * the target streams only after the last split, so records, map and vertex count have to grow in
 * step until then. generateTangents does the same work and then invalidates the vertices.
 */
#include "IRenderer/3DRenderer/Meshes/CMeshTangentSpace.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Maths/3D/SVec4DF.h"
#include "IRenderer/3DRenderer/ImmediateMode.h"
#include "IRenderer/3DRenderer/Meshes/CMesh.h"

#include <algorithm>
#include <cmath>

namespace Orvane::Engine
{
    namespace MeshTangentSpaceDetail
    {
        // 2^-23: below this an accumulator or a texture-coordinate determinant is unusable.
        constexpr float Threshold = 1.1920929e-7f;
        // Unit directions agree above this dot product.
        constexpr float Agreement = 0.1f;

        float cornerAngle(const SVec3DF& at, const SVec3DF& a, const SVec3DF& b)
        {
            const float cosine = (a - at).normalized().dot((b - at).normalized());
            // Rounding can push the dot product of two unit vectors slightly past 1, where acos
            // gives NaN, and one NaN weight would spoil the whole sum of a vertex.
            return std::acos(std::clamp(cosine, -1.0f, 1.0f));
        }

        // An accumulator that is still zero accepts any direction, so the first triangle at a
        // vertex never splits it. After that the limit of 0.1 means about 84 degrees: a sum along
        // (1, 0, 0) takes a direction 45 degrees away (0.71) but refuses (0, 1, 0), whose dot
        // product is 0.
        bool disagrees(const SVec3DF& accumulated, const SVec3DF& incoming)
        {
            return accumulated.length() > Threshold && incoming.normalized().dot(accumulated.normalized()) <= Agreement;
        }

        // The first two components of a texture-coordinate element.
        struct STexCoordReader
        {
            const SMeshStream* m_stream;

            void read(unsigned vertex, float& s, float& t) const
            {
                const auto* values = reinterpret_cast<const float*>(m_stream->element(vertex));
                s = values[0];
                t = values[1];
            }
        };

        void recreateIfOtherType(CMesh& mesh, unsigned id, TMeshStreamType type)
        {
            if (const SMeshStream* stream = mesh.getStream(id))
            {
                // A stream that already has the right type is kept and overwritten in place. Any
                // other type has to be destroyed first, because the ID is reused for the new
                // stream.
                if (stream->m_type == static_cast<std::int32_t>(type))
                {
                    return;
                }
                mesh.destroyStream(id);
            }
            mesh.createStream(id, type, false);
        }
    } // namespace MeshTangentSpaceDetail

    unsigned CMesh::_genTangentsAddCorner(CArray<STangentVertex>& records, CArray<unsigned>& map, unsigned vertex,
                                          const SVec3DF& tangent, const SVec3DF& bitangent)
    {
        using namespace MeshTangentSpaceDetail;
        STangentVertex& record = records[map[vertex]];
        // Both directions must agree. Where a texture is mirrored across a seam the tangents may
        // match while the bitangents point opposite ways, and summing those would cancel them out.
        if (!disagrees(record.m_tangent, tangent) && !disagrees(record.m_bitangent, bitangent))
        {
            record.m_tangent += tangent;
            record.m_bitangent += bitangent;
            return vertex;
        }
        // A corner that disagrees gets a copy of the vertex of its own.
        STangentVertex copy;
        // The fields are taken from the record before records.add runs, since growing the array
        // may move it and leave the reference dangling.
        copy.m_position = record.m_position;
        copy.m_normal = record.m_normal;
        copy.m_tangent = tangent;
        copy.m_bitangent = bitangent;
        appendVertex(*this, vertex);
        // Adding one map entry per appended vertex keeps the map as long as the vertex count. In a
        // mesh of 4 vertices the first split makes vertex 4, and map[4] leads to record 4.
        map.add(static_cast<unsigned>(records.add(copy)));
        return m_data.m_vertexCount - 1;
    }

    // Passing None as bitangentStream selects the packed form, a Float4 tangent with a sign in w;
    // otherwise two Float3 streams are written. The vertex count may rise and indices may be
    // rewritten, and no range is invalidated here: generateTangents does that.
    void CMesh::genTangents(unsigned positionStream, unsigned normalStream, unsigned texCoordStream,
                            unsigned tangentStream, unsigned bitangentStream)
    {
        using namespace MeshTangentSpaceDetail;
        const std::uint32_t n = m_data.m_vertexCount;
        const CArray<SVec3DF>* positions = positionStream < C_MESH_MAX_STREAMS ? getStreamFloat3(positionStream) : nullptr;
        const CArray<SVec3DF>* normals = normalStream < C_MESH_MAX_STREAMS ? getStreamFloat3(normalStream) : nullptr;
        if (positions == nullptr || normals == nullptr || positions->getSize() != n || normals->getSize() != n)
        {
            ORVANE_RAISE(CInvalidArgumentException,
                         "Position and normal streams must be Float3 streams with one element per vertex\n");
        }
        CArray<STangentVertex> records;
        CArray<unsigned> map;
        records.setSize(n);
        map.setSize(n);
        for (std::uint32_t v = 0; v < n; ++v)
        {
            // Sized storage is not constructed: every field is set here.
            STangentVertex& record = records[v];
            record.m_position = (*positions)[v];
            record.m_normal = (*normals)[v];
            record.m_tangent = SVec3DF(0.0f, 0.0f, 0.0f);
            record.m_bitangent = SVec3DF(0.0f, 0.0f, 0.0f);
            map[v] = v;
        }

        const SMeshStream* texCoords = texCoordStream < C_MESH_MAX_STREAMS ? getStream(texCoordStream) : nullptr;
        if (texCoords == nullptr)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Texture stream does not exist\n");
        }
        const auto texType = static_cast<TMeshStreamType>(texCoords->m_type);
        if (texType != TMeshStreamType::Float2 && texType != TMeshStreamType::Float3 && texType != TMeshStreamType::Float4)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Texture stream must use floats\n");
        }
        // Every primitive is checked before the first split, so an unsupported one is refused
        // while the mesh is still unchanged.
        for (std::uint64_t p = 0; p < m_data.m_primitives.getSize(); ++p)
        {
            if (m_data.m_primitives[p].m_type != static_cast<std::uint32_t>(TPrimitiveType::TriangleList))
            {
                ORVANE_RAISE(CInvalidOperationException, "genTangents only support triangle list");
            }
        }

        for (std::uint64_t p = 0; p < m_data.m_primitives.getSize(); ++p)
        {
            const CPrimitive primitive = m_data.m_primitives[p];
            const std::uint64_t end = std::uint64_t(primitive.m_indexStart) + primitive.m_indexCount;
            for (std::uint64_t j = primitive.m_indexStart; j < end; j += 3)
            {
                const unsigned corners[3] = {m_data.m_indices[j], m_data.m_indices[j + 1], m_data.m_indices[j + 2]};
                // Records, not the streams: splitting appends to the streams and may move them.
                const SVec3DF p0 = records[map[corners[0]]].m_position;
                const SVec3DF p1 = records[map[corners[1]]].m_position;
                const SVec3DF p2 = records[map[corners[2]]].m_position;
                // Copies share their coordinates with the vertex they came from.
                const STexCoordReader reader{getStream(texCoordStream)};
                float s[3];
                float t[3];
                for (int k = 0; k < 3; ++k)
                {
                    reader.read(corners[k], s[k], t[k]);
                }
                // Each corner is weighted by its angle, so the way a flat face is cut into
                // triangles does not favour one direction. A right-angled isosceles triangle
                // contributes with weights of about 1.57, 0.79 and 0.79.
                const float angles[3] = {cornerAngle(p0, p1, p2), cornerAngle(p1, p0, p2), cornerAngle(p2, p0, p1)};
                const SVec3DF e1 = p1 - p0;
                const SVec3DF e2 = p2 - p0;
                const float ds1 = s[1] - s[0];
                const float dt1 = t[1] - t[0];
                const float ds2 = s[2] - s[0];
                const float dt2 = t[2] - t[0];
                const float det = ds1 * dt2 - ds2 * dt1;
                // Texture coordinates that span no area give no direction, so the triangle adds
                // nothing and keeps its indices. The negated test also catches a NaN determinant,
                // which a plain "less than or equal" would let through.
                if (!(std::fabs(det) > Threshold))
                {
                    continue;
                }
                const float r = 1.0f / det;
                // Solves e1 = ds1 * T + dt1 * B and e2 = ds2 * T + dt2 * B. With e1 = (2, 0, 0),
                // e2 = (0, 2, 0) and texture corners (0, 0), (1, 0), (0, 1), det is 1, T is (2, 0,
                // 0) and B is (0, 2, 0).
                const SVec3DF tangent = (e1.scaled(dt2) - e2.scaled(dt1)).scaled(r);
                const SVec3DF bitangent = (e2.scaled(ds1) - e1.scaled(ds2)).scaled(r);
                for (int k = 0; k < 3; ++k)
                {
                    // The index is replaced by whichever vertex took the corner, which is the old
                    // one unless it was split.
                    m_data.m_indices[j + k] =
                        _genTangentsAddCorner(records, map, corners[k], tangent.scaled(angles[k]),
                                              bitangent.scaled(angles[k]));
                }
            }
        }

        const bool packed = bitangentStream == None;
        recreateIfOtherType(*this, tangentStream, packed ? TMeshStreamType::Float4 : TMeshStreamType::Float3);
        const std::uint32_t count = m_data.m_vertexCount;
        // Warns once the count passes one and a half times the original: 1000 vertices may become
        // 1500 silently, but 1501 is logged.
        if (count > (n * 3) >> 1)
        {
            logPrint("CMesh::genTangents warning: explosion of new vertices: %d to %d\n", static_cast<int>(n),
                     static_cast<int>(count));
        }
        // With no vertices, count - 1 would wrap around to the largest unsigned value.
        if (count == 0)
        {
            return;
        }
        beginVertices(0, count - 1);
        for (std::uint32_t v = 0; v < count; ++v)
        {
            const STangentVertex& record = records[map[v]];
            const SVec3DF unit = record.m_tangent.normalized();
            if (packed)
            {
                const SVec3DF normal = (*getStreamFloat3(normalStream))[v];
                // The sign lets a reader rebuild the bitangent as cross(normal, tangent) * w. For
                // normal (0, 0, 1) and tangent (1, 0, 0) the cross product is (0, 1, 0), so a
                // bitangent sum along (0, -1, 0) stores -1. A zero sum stores 1.
                const float w = normal.cross(record.m_tangent).dot(record.m_bitangent) >= 0.0f ? 1.0f : -1.0f;
                setStreamData(v, tangentStream, SVec4DF(unit.x, unit.y, unit.z, w));
            }
            else
            {
                setStreamData(v, tangentStream, unit);
            }
        }
        endVertices();
        if (!packed)
        {
            recreateIfOtherType(*this, bitangentStream, TMeshStreamType::Float3);
            beginVertices(0, count - 1);
            for (std::uint32_t v = 0; v < count; ++v)
            {
                // The bitangent is the normalised sum itself; it is not made perpendicular to the
                // normal or the tangent.
                setStreamData(v, bitangentStream, records[map[v]].m_bitangent.normalized());
            }
            endVertices();
        }
    }

    void CMesh::generateTangents(unsigned positionStream, unsigned normalStream, unsigned texCoordStream,
                                 unsigned tangentStream, unsigned bitangentStream)
    {
        genTangents(positionStream, normalStream, texCoordStream, tangentStream, bitangentStream);
        // The count is read after genTangents so that the range covers the vertices added by
        // splitting.
        if (m_data.m_vertexCount > 0)
        {
            invalidateVertices(0, m_data.m_vertexCount - 1);
        }
    }
} // namespace Orvane::Engine
