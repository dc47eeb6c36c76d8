/*
 * Edits a mesh held as parallel typed vertex streams, one index list and primitives that each name
 * a run of that list. The streams are kept in step with the vertex count: an append gives each
 * present stream one value, and a new stream is made for the current count. Creating or destroying
 * a stream widens an inclusive dirty range for later upload, and changes that can move the box set
 * a flag that updateBounds answers by recomputing. Both are refused while an item or a range is
 * open, so genNormals first replaces its target stream and only then opens a vertex range to zero
 * it.
 */
#include "IRenderer/3DRenderer/Meshes/CMesh.h"

#include "IKernel/Debugging/CException.h"
#include "IRenderer/3DRenderer/CBuffer.h"
#include "IRenderer/3DRenderer/CRenderMesh.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace Orvane::Engine
{
    namespace MeshDetail
    {
        // Streams keep their type as a 32-bit integer, so the enum values are cast once here and
        // compared directly with m_type.
        constexpr std::int32_t Float3 = static_cast<std::int32_t>(TMeshStreamType::Float3);
        constexpr std::int32_t Float2 = static_cast<std::int32_t>(TMeshStreamType::Float2);
        constexpr std::int32_t Float4 = static_cast<std::int32_t>(TMeshStreamType::Float4);
        constexpr std::int32_t Color = static_cast<std::int32_t>(TMeshStreamType::Color);

        // The id is unsigned, so a negative number passed by mistake wraps to a huge value and
        // fails the same test.
        void checkStreamID(unsigned id)
        {
            if (id >= C_MESH_MAX_STREAMS)
            {
                ORVANE_RAISE(CInternalErrorException, "Invalid stream ID");
            }
        }

        // A channel blended in float, truncated to an integer and kept to its low 8 bits.
        std::uint8_t truncatedChannel(float value)
        {
            // Converting a float outside the int32 range is undefined in C++, so such values give
            // 0. The negated comparison also catches NaN, for which every ordered comparison is
            // false.
            if (!(std::fabs(value) < 2147483648.0f))
            {
                return 0;
            }
            // The value wraps instead of saturating: 300.7 becomes 300 and then 44, and -1.5
            // becomes -1 and then 255.
            return static_cast<std::uint8_t>(static_cast<std::int32_t>(value) & 0xFF);
        }
    } // namespace MeshDetail

    CMesh::CMesh(CNameTag name, C3DRenderer* renderer) : C3DRenderResource(renderer, name, CNameTag(TypeName)) {}

    CMesh::~CMesh()
    {
        m_data.clear();
        m_renderMeshes.clear();
        m_indexBuffer = nullptr;
        // The buffer is released with free, so whatever is stored in m_userBuffer must come from
        // malloc or its relatives. A null pointer is fine here.
        std::free(m_userBuffer);
        m_userBuffer = nullptr;
        m_vertexBufferGroup = nullptr;
        for (CRefPtr<CVertexBuffer>& buffer : m_vertexBuffers)
        {
            buffer = nullptr;
        }
    }

    void CMesh::clear()
    {
        m_data.clear();
        m_renderMeshes.clear();
        m_indexBuffer = nullptr;
    }

    // Keeps one range that covers all the reported ones, with both ends inclusive: 10 to 20
    // followed by 5 to 7 gives 5 to 20, including the untouched vertices between. A start of None
    // means that nothing is pending.
    void CMesh::invalidateVertices(unsigned start, unsigned end)
    {
        if (m_dirtyVertexStart == None)
        {
            m_dirtyVertexStart = start;
            m_dirtyVertexEnd = end;
        }
        else
        {
            m_dirtyVertexStart = std::min(start, m_dirtyVertexStart);
            m_dirtyVertexEnd = std::max(end, m_dirtyVertexEnd);
        }
    }

    void CMesh::invalidateIndices(unsigned start, unsigned end)
    {
        if (m_dirtyIndexStart == None)
        {
            m_dirtyIndexStart = start;
            m_dirtyIndexEnd = end;
        }
        else
        {
            m_dirtyIndexStart = std::min(start, m_dirtyIndexStart);
            m_dirtyIndexEnd = std::max(end, m_dirtyIndexEnd);
        }
    }

    // Primitives have no dirty range: the arguments are ignored and one flag marks the whole list.
    void CMesh::invalidatePrimitives(unsigned, unsigned)
    {
        m_primitivesDirty = true;
    }

    void CMesh::createStream(unsigned id, TMeshStreamType type, bool normalized)
    {
        MeshDetail::checkStreamID(id);
        if (m_data.m_streams[id] != nullptr)
        {
            ORVANE_RAISE(CInternalErrorException, "A stream of that ID already exists.");
        }
        // A begun item or range blocks the change, so the set of streams stays the same from a
        // begin call to its end.
        if (m_currentItem != None || m_rangeStart != None)
        {
            ORVANE_RAISE(CInternalErrorException, "Cannot create a stream when specifying some mesh data\n");
        }
        // Throws for a type without elements before anything changes.
        m_data.m_streams[id] = SMeshStream::create(static_cast<std::int32_t>(type), normalized, m_data.m_vertexCount);
        // Stream 0 holds the positions that computeBoundingBox reads, so replacing it makes the
        // stored bounds stale.
        if (id == 0)
        {
            m_boundsDirty = true;
        }
        // One past the highest created id, not the number of streams: creating only id 5 gives 6.
        m_data.m_streamCount = std::max(m_data.m_streamCount, id + 1);
        // Without this test the last vertex of an empty mesh would be 0 - 1, which wraps to
        // 0xFFFFFFFF, the value of None.
        if (m_data.m_vertexCount > 0)
        {
            invalidateVertices(0, m_data.m_vertexCount - 1);
        }
    }

    // Deletes the stream object, so pointers obtained earlier from getStream or the typed getters
    // for this id must not be used afterwards.
    void CMesh::destroyStream(unsigned id)
    {
        MeshDetail::checkStreamID(id);
        if (m_data.m_streams[id] == nullptr)
        {
            ORVANE_RAISE(CInternalErrorException, "A stream of that ID does not exist.");
        }
        if (m_currentItem != None || m_rangeStart != None)
        {
            ORVANE_RAISE(CInternalErrorException, "Cannot destroy a stream when specifying some mesh data\n");
        }
        m_data.m_streams[id]->clear();
        delete m_data.m_streams[id];
        m_data.m_streams[id] = nullptr;
        if (id == 0)
        {
            m_boundsDirty = true;
        }
        if (m_data.m_vertexCount > 0)
        {
            invalidateVertices(0, m_data.m_vertexCount - 1);
        }
    }

    // Returns null for an unused slot but raises for an id out of range. The mesh keeps ownership
    // of the stream.
    SMeshStream* CMesh::getStream(unsigned id)
    {
        MeshDetail::checkStreamID(id);
        return m_data.m_streams[id];
    }

    // Unlike getStream, answers false for an id out of range instead of raising, so it can be used
    // to probe.
    bool CMesh::hasStream(unsigned id)
    {
        return id < C_MESH_MAX_STREAMS && m_data.m_streams[id] != nullptr;
    }

    namespace MeshDetail
    {
        // An absent stream gives null, while a stream of another type raises. T and type have to
        // describe the same element, because only type is compared with the stream; the four
        // getters below supply the matching pairs.
        template <typename T> CArray<T>* typedStream(CMeshData& data, unsigned id, std::int32_t type)
        {
            checkStreamID(id);
            SMeshStream* stream = data.m_streams[id];
            if (stream == nullptr)
            {
                return nullptr;
            }
            if (stream->m_type != type)
            {
                ORVANE_RAISE(CInternalErrorException, "Stream type is not valid");
            }
            return stream->getArray<T>();
        }
    } // namespace MeshDetail

    CArray<SVec3DF>* CMesh::getStreamFloat3(unsigned id)
    {
        return MeshDetail::typedStream<SVec3DF>(m_data, id, MeshDetail::Float3);
    }

    CArray<SVec2DF>* CMesh::getStreamFloat2(unsigned id)
    {
        return MeshDetail::typedStream<SVec2DF>(m_data, id, MeshDetail::Float2);
    }

    CArray<SVec4DF>* CMesh::getStreamFloat4(unsigned id)
    {
        return MeshDetail::typedStream<SVec4DF>(m_data, id, MeshDetail::Float4);
    }

    CArray<SColorB>* CMesh::getStreamColor(unsigned id)
    {
        return MeshDetail::typedStream<SColorB>(m_data, id, MeshDetail::Color);
    }

    namespace MeshDetail
    {
        // The source stream that feeds a stream of this mesh, or null when the source has none of that type.
        const SMeshStream* matchingStream(const CMeshData& source, const SMeshStream* to, unsigned id)
        {
            // A type mismatch counts as absent, so the caller falls back to a default value
            // instead of converting. The id is not checked here and must be below
            // C_MESH_MAX_STREAMS.
            const SMeshStream* from = source.m_streams[id];
            return from != nullptr && to != nullptr && from->m_type == to->m_type ? from : nullptr;
        }
    } // namespace MeshDetail

    // Copies one vertex of the source to the end of this mesh, pairing streams by id and type.
    // Source streams without a counterpart here are ignored, and widening the dirty vertex range
    // is left to the caller.
    void CMesh::appendVertex(const CMesh& source, unsigned vertex)
    {
        // Check every read before anything grows, so that a bad vertex leaves the streams aligned.
        for (unsigned id = 0; id < C_MESH_MAX_STREAMS; ++id)
        {
            if (const SMeshStream* from = MeshDetail::matchingStream(source.m_data, m_data.m_streams[id], id))
            {
                from->element(vertex);
            }
        }
        // Every stream gets one value, a default one where the source has none to give.
        for (unsigned id = 0; id < C_MESH_MAX_STREAMS; ++id)
        {
            SMeshStream* to = m_data.m_streams[id];
            if (to == nullptr)
            {
                continue;
            }
            if (const SMeshStream* from = MeshDetail::matchingStream(source.m_data, to, id))
            {
                to->appendElement(from->element(vertex));
            }
            else
            {
                // Growing by one keeps this stream as long as the others; skipping it would shift
                // later vertices in this stream against their neighbours.
                to->resize(to->getCount() + 1);
            }
            if (id == 0)
            {
                m_boundsDirty = true;
            }
        }
        ++m_data.m_vertexCount;
    }

    namespace MeshDetail
    {
        // The weights are used as given and need not add up to 1. Blending shortens unit vectors,
        // hence the last step: (1,0,0) and (0,1,0) at 0.5 each give (0.5,0.5,0), of length about
        // 0.71, which is brought back to about (0.71,0.71,0).
        template <typename T> T blendVectors(const T& a, float wa, const T& b, float wb, bool normalized)
        {
            const T result = a.scaled(wa) + b.scaled(wb);
            return normalized ? result.normalized() : result;
        }

        // Each channel is truncated, not rounded: 255 and 0 at 0.5 each give 127.5, stored as 127.
        SColorB blendColors(const SColorB& a, float wa, const SColorB& b, float wb, bool normalized)
        {
            const std::uint8_t channels[4] = {
                truncatedChannel(a.r * wa + b.r * wb), truncatedChannel(a.g * wa + b.g * wb),
                truncatedChannel(a.b * wa + b.b * wb), truncatedChannel(a.a * wa + b.a * wb)};
            // Four zero channels have no length to scale, so they are returned as they are even
            // for a normalized stream.
            if (!normalized || (channels[0] | channels[1] | channels[2] | channels[3]) == 0)
            {
                return SColorB(channels[0], channels[1], channels[2], channels[3]);
            }
            std::uint8_t out[4];
            normalizeUByte4(channels, out);
            return SColorB(out[0], out[1], out[2], out[3]);
        }

        // Halves blend in single precision and round once to half.
        SVec4DF16 blendVectors(const SVec4DF16& a, float wa, const SVec4DF16& b, float wb, bool normalized)
        {
            const SVec4DF r =
                blendVectors(SVec4DF(a.x.toFloat(), a.y.toFloat(), a.z.toFloat(), a.w.toFloat()), wa,
                             SVec4DF(b.x.toFloat(), b.y.toFloat(), b.z.toFloat(), b.w.toFloat()), wb, normalized);
            return SVec4DF16{SFloat16(r.x), SFloat16(r.y), SFloat16(r.z), SFloat16(r.w)};
        }

        SVec2DF16 blendVectors(const SVec2DF16& a, float wa, const SVec2DF16& b, float wb, bool normalized)
        {
            const SVec2DF r = blendVectors(SVec2DF(a.x.toFloat(), a.y.toFloat()), wa,
                                           SVec2DF(b.x.toFloat(), b.y.toFloat()), wb, normalized);
            return SVec2DF16{SFloat16(r.x), SFloat16(r.y)};
        }

        // This overload lets the generic lambda in appendInterpolatedVertex use one name for all
        // element types. Being no template, it is preferred for colours over the template above.
        SColorB blendVectors(const SColorB& a, float wa, const SColorB& b, float wb, bool normalized)
        {
            return blendColors(a, wa, b, wb, normalized);
        }
    } // namespace MeshDetail

    // Works like appendVertex, but each matched stream receives a * wa + b * wb. Both source
    // vertices are read in a first pass, before any stream grows.
    unsigned CMesh::appendInterpolatedVertex(const CMesh& source, unsigned a, float wa, unsigned b, float wb)
    {
        for (unsigned id = 0; id < C_MESH_MAX_STREAMS; ++id)
        {
            if (const SMeshStream* from = MeshDetail::matchingStream(source.m_data, m_data.m_streams[id], id))
            {
                from->element(a);
                from->element(b);
            }
        }
        for (unsigned id = 0; id < C_MESH_MAX_STREAMS; ++id)
        {
            SMeshStream* to = m_data.m_streams[id];
            if (to == nullptr)
            {
                continue;
            }
            const SMeshStream* from = MeshDetail::matchingStream(source.m_data, to, id);
            if (from == nullptr)
            {
                to->resize(to->getCount() + 1);
                continue;
            }
            // The flag of the receiving stream decides whether the blend is renormalized; the flag
            // of the source stream is not consulted.
            const bool normalized = to->m_normalized;
            // Turns the run-time type into the element type T. One T serves both streams because
            // matchingStream let through only equal types.
            visitMeshStreamType(to->m_type, [&](auto element) {
                using T = decltype(element);
                const CArray<T>& values = *from->getArray<T>();
                // The blend is complete as a value of its own before add runs, so growing the
                // array cannot disturb the elements it was computed from, even when source is this
                // mesh.
                to->getArray<T>()->add(MeshDetail::blendVectors(values[a], wa, values[b], wb, normalized));
            });
            // The element went into the typed array directly and not through appendElement or
            // resize, so the stream is refreshed afterwards.
            to->refresh();
            if (id == 0)
            {
                m_boundsDirty = true;
            }
        }
        // Returns the index of the new vertex: with 8 vertices the result is 8 and the count
        // becomes 9.
        return m_data.m_vertexCount++;
    }

    // Adds three indices at the end of the primitive's run. This relies on the runs lying in the
    // index list in primitive order without gaps, so that one run ends where the next starts. The
    // vertex numbers themselves are not checked.
    void CMesh::addTriangle(unsigned primitive, unsigned i0, unsigned i1, unsigned i2)
    {
        if (primitive >= m_data.m_primitives.getSize())
        {
            ORVANE_RAISE(CInvalidArgumentException, "Primitive ID out of range\n");
        }
        const std::uint64_t indexCount = m_data.m_indices.getSize();
        if (m_data.m_primitives[primitive].m_indexStart > indexCount)
        {
            ORVANE_RAISE(CInvalidOperationException, "Invalid primitive offset\n");
        }
        // The last primitive's run ends with the list, so plain appending extends it and no other
        // start has to move.
        if (primitive + 1 == m_data.m_primitives.getSize())
        {
            m_data.m_indices.add(i0);
            m_data.m_indices.add(i1);
            m_data.m_indices.add(i2);
        }
        else
        {
            const std::uint32_t next = m_data.m_primitives[primitive + 1].m_indexStart;
            // Tested before the first insertion, so a bad offset raises while the index list is
            // still unchanged.
            if (next > indexCount)
            {
                ORVANE_RAISE(CInvalidOperationException, "Invalid primitive offset\n");
            }
            // Each insertion at the same place pushes the earlier ones back, so going from i2 to
            // i0 leaves i0, i1, i2 in order.
            m_data.m_indices.insertAt(next, i2);
            m_data.m_indices.insertAt(next, i1);
            m_data.m_indices.insertAt(next, i0);
            // All later runs have moved by three. With starts 0 and 6, a triangle added to
            // primitive 0 goes in at 6 and primitive 1 then starts at 9.
            for (std::uint64_t p = primitive + 1; p < m_data.m_primitives.getSize(); ++p)
            {
                m_data.m_primitives[p].m_indexStart += 3;
            }
        }
        m_data.m_primitives[primitive].m_indexCount += 3;
        m_boundsDirty = true;
    }

    // Walks the indices of the primitives rather than the position stream, so vertices that no
    // primitive uses do not enlarge the box.
    void CMesh::computeBoundingBox()
    {
        m_data.m_boundingBox.setEmpty();
        // The negative radius marks an empty sphere and remains in place when the method returns
        // early.
        m_data.m_boundingSphere = SSphere3DD(SVec3DD(0.0, 0.0, 0.0), -1.0);
        // Cleared before the early return, so a mesh without usable geometry also counts as up to
        // date and is not recomputed on each updateBounds.
        m_boundsDirty = false;
        SMeshStream* positionStream = m_data.m_streams[0];
        if (m_data.m_vertexCount == 0 || m_data.m_triangleCount == 0 || positionStream == nullptr ||
            positionStream->m_type != MeshDetail::Float3)
        {
            return;
        }
        const CArray<SVec3DF>& positions = *positionStream->getArray<SVec3DF>();
        for (std::uint64_t p = 0; p < m_data.m_primitives.getSize(); ++p)
        {
            const CPrimitive& primitive = m_data.m_primitives[p];
            // The sum is formed in 64 bits because start plus count could wrap in 32.
            const std::uint64_t end = static_cast<std::uint64_t>(primitive.m_indexStart) + primitive.m_indexCount;
            for (std::uint64_t i = primitive.m_indexStart; i < end; ++i)
            {
                const SVec3DF& position = positions[m_data.m_indices[i]];
                m_data.m_boundingBox.extend(SVec3DD(position.x, position.y, position.z));
            }
        }
        m_data.m_boundingSphere = SSphere3DD::fromBox(m_data.m_boundingBox);
    }

    // The bounding getters return the stored values without recomputing, so call this first after
    // an edit.
    void CMesh::updateBounds()
    {
        if (m_boundsDirty)
        {
            computeBoundingBox();
        }
    }

    // Moves the positions so that the centre of the stored box lands on the origin: a box from 2
    // to 6 in x has its centre at 4 and ends up from -2 to 2. The box is used as it stands, so run
    // updateBounds beforehand if it is dirty.
    void CMesh::centerVertices()
    {
        SVec3DF center;
        if (!m_data.m_boundingBox.isEmpty())
        {
            center = SVec3DF(m_data.m_boundingBox.getCenter());
        }
        // Without stream 0 nothing moves; a stream 0 of a type other than Float3 raises.
        if (CArray<SVec3DF>* positions = getStreamFloat3(0))
        {
            for (std::uint64_t i = 0; i < positions->getSize(); ++i)
            {
                (*positions)[i] -= center;
            }
        }
        m_boundsDirty = true;
    }

    // Builds smooth vertex normals by summing the unit normals of the triangles around each vertex
    // and normalizing the sums. Sharing follows the indices, so vertices at equal positions but
    // with different numbers keep separate normals.
    void CMesh::genNormals(unsigned positionStream, unsigned normalStream)
    {
        MeshDetail::checkStreamID(positionStream);
        MeshDetail::checkStreamID(normalStream);
        if (positionStream == normalStream)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Positions and normals must be different streams\n");
        }
        if (getStreamFloat3(positionStream) == nullptr)
        {
            ORVANE_RAISE(CInternalErrorException, "A stream of that ID does not exist.");
        }
        const std::uint32_t n = m_data.m_vertexCount;
        // An existing stream is dropped whatever its type, so the target is always a fresh
        // normalized Float3 stream. Creating it also marks all vertices dirty, which covers the
        // values written below.
        if (hasStream(normalStream))
        {
            destroyStream(normalStream);
        }
        createStream(normalStream, TMeshStreamType::Float3, true);
        // Without vertices there is nothing to write (and no last vertex to end the set at).
        if (n > 0)
        {
            beginVertices(0, n - 1);
            // The normals serve as running sums, so they have to start at zero.
            for (std::uint32_t v = 0; v < n; ++v)
            {
                setStreamData(v, normalStream, SVec3DF(0.0f, 0.0f, 0.0f));
            }
            endVertices();
        }
        const CArray<SVec3DF>& positions = *getStreamFloat3(positionStream);
        // Taken only after the stream has been recreated; a reference from before would point into
        // the deleted one.
        CArray<SVec3DF>& normals = *getStreamFloat3(normalStream);
        if (normals.getSize() != n)
        {
            ORVANE_RAISE(CInvalidOperationException, "Invalid number of normals\n");
        }
        // All primitives are checked before the first sum, so the loop below can step by three
        // through triangle lists only.
        for (std::uint64_t p = 0; p < m_data.m_primitives.getSize(); ++p)
        {
            if (m_data.m_primitives[p].m_type != static_cast<std::uint32_t>(TPrimitiveType::TriangleList))
            {
                ORVANE_RAISE(CInvalidOperationException, "genNormals only support triangle list");
            }
        }
        for (std::uint64_t p = 0; p < m_data.m_primitives.getSize(); ++p)
        {
            const CPrimitive& primitive = m_data.m_primitives[p];
            const std::uint64_t end = static_cast<std::uint64_t>(primitive.m_indexStart) + primitive.m_indexCount;
            // Each step reads three indices, so a run's index count must be a multiple of 3.
            for (std::uint64_t i = primitive.m_indexStart; i < end; i += 3)
            {
                const unsigned i0 = m_data.m_indices[i];
                const unsigned i1 = m_data.m_indices[i + 1];
                const unsigned i2 = m_data.m_indices[i + 2];
                // The corner order sets the side: (1,0,0), (0,0,0), (0,1,0) give (1,0,0) x (0,1,0)
                // = (0,0,1). Swapping the operands would turn all normals round.
                SVec3DF face = (positions[i0] - positions[i1]).cross(positions[i2] - positions[i1]);
                // Unit length makes each triangle count equally, whatever its area; without this
                // step large triangles would dominate.
                face = face.normalized();
                normals[i0] += face;
                normals[i1] += face;
                normals[i2] += face;
            }
        }
        for (std::uint64_t v = 0; v < normals.getSize(); ++v)
        {
            // Brings the sum to unit length: faces (0,0,1) and (0,1,0) add up to (0,1,1) and give
            // about (0,0.71,0.71).
            normals[v] = normals[v].normalized();
        }
    }
} // namespace Orvane::Engine
