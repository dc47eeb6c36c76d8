/*
 * Lets callers fill a mesh piece by piece through begin, set and end calls for vertices, indices
 * and primitives. A begin call opens either one item, kept in m_currentItem, or an inclusive
 * range, kept in m_rangeStart and m_rangeEnd, and grows the storage to cover it. The set calls
 * check that something is open and write into it, and the end call invalidates what was open and
 * resets the state to None. Vertices, indices and primitives share these three fields, so one pair
 * must be ended before another of any kind begins.
 */
#include "IKernel/Debugging/CException.h"
#include "IRenderer/3DRenderer/Meshes/CMesh.h"

namespace Orvane::Engine
{
    namespace MeshBuildingDetail
    {
        // Values written through the building interface into a normalised stream are stored as unit
        // vectors; a colour becomes a unit 4-vector of bytes ((0, 0, 0, 255) for black transparent).
        SVec3DF normalizedValue(const SVec3DF& value) { return value.normalized(); }
        SVec2DF normalizedValue(const SVec2DF& value) { return value.normalized(); }
        SVec4DF normalizedValue(const SVec4DF& value) { return value.normalized(); }
        // Alpha is normalised together with the colour, so it affects the other three bytes. The
        // order r, g, b, a is the same going in and coming out.
        SColorB normalizedValue(const SColorB& value)
        {
            const std::uint8_t in[4] = {value.r, value.g, value.b, value.a};
            std::uint8_t out[4];
            normalizeUByte4(in, out);
            return SColorB(out[0], out[1], out[2], out[3]);
        }

        template <typename T> constexpr TMeshStreamType typeOf();
        template <> constexpr TMeshStreamType typeOf<SVec3DF>() { return TMeshStreamType::Float3; }
        template <> constexpr TMeshStreamType typeOf<SVec2DF>() { return TMeshStreamType::Float2; }
        template <> constexpr TMeshStreamType typeOf<SVec4DF>() { return TMeshStreamType::Float4; }
        template <> constexpr TMeshStreamType typeOf<SColorB>() { return TMeshStreamType::Color; }

        // The stream must really hold T, which the callers ensure by fetching it through
        // _streamForSet or _streamForItem with the matching type. T also selects the
        // normalizedValue overload.
        template <typename T> void store(SMeshStream* stream, unsigned vertex, const T& value)
        {
            stream->getArray<T>()->set(vertex, stream->m_normalized ? normalizedValue(value) : value);
        }
    } // namespace MeshBuildingDetail

    // Resizes the existing streams together so that they keep one common length, then records it
    // as the vertex count. Bounds are computed from stream 0, so resizing that one marks them
    // dirty.
    void CMesh::_growVertices(std::uint32_t count)
    {
        for (unsigned id = 0; id < m_data.m_streamCount && id < C_MESH_MAX_STREAMS; ++id)
        {
            if (SMeshStream* stream = m_data.m_streams[id])
            {
                stream->resize(count);
                if (id == 0)
                {
                    m_boundsDirty = true;
                }
            }
        }
        m_data.m_vertexCount = count;
    }

    // Opens one vertex and returns its index. None as id appends: with 10 vertices it yields 10
    // and the count becomes 11. An id past the end, such as 14, grows the mesh to 15 vertices,
    // which leaves 10 to 13 for the caller to fill.
    unsigned CMesh::beginVertex(int id)
    {
        if (m_rangeStart != None)
        {
            ORVANE_RAISE(CInternalErrorException, "A set of vertices is already being specified\n");
        }
        const auto vertex = static_cast<std::uint32_t>(id);
        m_currentItem = vertex == None ? m_data.m_vertexCount : vertex;
        if (m_currentItem >= m_data.m_vertexCount)
        {
            _growVertices(m_currentItem + 1);
        }
        return m_currentItem;
    }

    // Finds the stream for a write inside an open range, or raises. The stream number is checked
    // before it indexes the array, and the type before the caller accesses the storage as that
    // type. beginVertices has already grown the vertex count past m_rangeEnd, so a vertex that
    // passes the range check exists.
    SMeshStream* CMesh::_streamForSet(unsigned vertex, unsigned stream, TMeshStreamType type)
    {
        if (m_rangeStart == None)
        {
            ORVANE_RAISE(CInternalErrorException, "This function is only valid for a set of vertices\n");
        }
        if (stream >= C_MESH_MAX_STREAMS)
        {
            ORVANE_RAISE(CInternalErrorException, "Invalid stream ID");
        }
        if (vertex < m_rangeStart || vertex > m_rangeEnd)
        {
            ORVANE_RAISE(CInternalErrorException, "The vertex ID is not in specified range\n");
        }
        SMeshStream* target = m_data.m_streams[stream];
        if (target == nullptr)
        {
            ORVANE_RAISE(CInternalErrorException, "A stream of that ID does not exist.");
        }
        if (target->m_type != static_cast<std::int32_t>(type))
        {
            ORVANE_RAISE(CInternalErrorException, "Stream type is not valid");
        }
        if (stream == 0)
        {
            m_boundsDirty = true;
        }
        return target;
    }

    // Counterpart of _streamForSet for the single vertex opened by beginVertex. It takes no
    // vertex, because its callers write to m_currentItem, so there is no range to compare with.
    SMeshStream* CMesh::_streamForItem(unsigned stream, TMeshStreamType type)
    {
        if (m_currentItem == None)
        {
            ORVANE_RAISE(CInternalErrorException, "Cannot set stream data outside a beginVertex/endVertex pair\n");
        }
        if (stream >= C_MESH_MAX_STREAMS)
        {
            ORVANE_RAISE(CInternalErrorException, "Invalid stream ID");
        }
        SMeshStream* target = m_data.m_streams[stream];
        if (target == nullptr)
        {
            ORVANE_RAISE(CInternalErrorException, "A stream of that ID does not exist.");
        }
        if (target->m_type != static_cast<std::int32_t>(type))
        {
            ORVANE_RAISE(CInternalErrorException, "Stream type is not valid");
        }
        if (stream == 0)
        {
            m_boundsDirty = true;
        }
        return target;
    }

    // The overloads that take a vertex need an open range and accept only vertices inside it.
    void CMesh::setStreamData(unsigned vertex, unsigned stream, const SVec3DF& value)
    {
        MeshBuildingDetail::store(_streamForSet(vertex, stream, TMeshStreamType::Float3), vertex, value);
    }

    // The overloads without a vertex write to the one beginVertex opened. Here the first number is
    // the stream, not the vertex.
    void CMesh::setStreamData(unsigned stream, const SVec3DF& value)
    {
        MeshBuildingDetail::store(_streamForItem(stream, TMeshStreamType::Float3), m_currentItem, value);
    }

    void CMesh::setStreamData(unsigned vertex, unsigned stream, const SVec2DF& value)
    {
        MeshBuildingDetail::store(_streamForSet(vertex, stream, TMeshStreamType::Float2), vertex, value);
    }

    void CMesh::setStreamData(unsigned stream, const SVec2DF& value)
    {
        MeshBuildingDetail::store(_streamForItem(stream, TMeshStreamType::Float2), m_currentItem, value);
    }

    void CMesh::setStreamData(unsigned vertex, unsigned stream, const SVec4DF& value)
    {
        MeshBuildingDetail::store(_streamForSet(vertex, stream, TMeshStreamType::Float4), vertex, value);
    }

    void CMesh::setStreamData(unsigned stream, const SVec4DF& value)
    {
        MeshBuildingDetail::store(_streamForItem(stream, TMeshStreamType::Float4), m_currentItem, value);
    }

    // Colours need a stream of type Color; a Float4 stream is refused, as values are not converted
    // between types.
    void CMesh::setStreamData(unsigned vertex, unsigned stream, const SColorB& value)
    {
        MeshBuildingDetail::store(_streamForSet(vertex, stream, TMeshStreamType::Color), vertex, value);
    }

    void CMesh::setStreamData(unsigned stream, const SColorB& value)
    {
        MeshBuildingDetail::store(_streamForItem(stream, TMeshStreamType::Color), m_currentItem, value);
    }

    void CMesh::endVertex()
    {
        if (m_currentItem == None)
        {
            ORVANE_RAISE(CInternalErrorException, "Cannot call endVertex without a beginVertex\n");
        }
        // A single vertex is passed on as a range with equal ends. This has to come before the
        // reset, which discards the index.
        invalidateVertices(m_currentItem, m_currentItem);
        m_currentItem = None;
    }

    // Opens start..end and grows the mesh if the range passes its end: 5..9 on a mesh of 6
    // vertices makes it 10.
    void CMesh::beginVertices(unsigned start, unsigned end)
    {
        if (m_currentItem != None)
        {
            ORVANE_RAISE(CInternalErrorException, "A single vertex pair is already being specified\n");
        }
        if (start > end)
        {
            ORVANE_RAISE(CInternalErrorException, "Invalid start and end indices\n");
        }
        m_rangeStart = start;
        m_rangeEnd = end;
        if (end >= m_data.m_vertexCount)
        {
            _growVertices(end + 1);
        }
    }

    void CMesh::endVertices()
    {
        if (m_rangeStart == None)
        {
            ORVANE_RAISE(CInternalErrorException, "Cannot call endVertices without a beginVertices\n");
        }
        invalidateVertices(m_rangeStart, m_rangeEnd);
        m_rangeStart = None;
        m_rangeEnd = None;
    }

    // Opens one index position and returns it, appending when id is None. The total need not be a
    // multiple of 3 here, so a triangle can be added one index at a time, but createIndexBuffer
    // refuses an incomplete one: finish all three before the buffers are updated.
    unsigned CMesh::beginIndex(int id)
    {
        if (m_rangeStart != None)
        {
            ORVANE_RAISE(CInternalErrorException, "A set of indices is already being specified\n");
        }
        const auto position = static_cast<std::uint32_t>(id);
        m_currentItem = position == None ? getIndexCount() : position;
        if (m_currentItem >= m_data.m_indices.getSize())
        {
            // New positions are filled with 0. The size is worked out in 64 bits so that adding 1
            // to a high 32-bit position cannot wrap to 0.
            m_data.m_indices.resize(static_cast<std::uint64_t>(m_currentItem) + 1, 0u);
        }
        // The division drops a partial triangle: 7 indices count as 2 triangles, 9 as 3.
        m_data.m_triangleCount = getIndexCount() / 3;
        return m_currentItem;
    }

    // Only position is checked here. value later serves as a subscript into the positions when
    // bounds are computed, so it must name an existing vertex.
    void CMesh::setIndex(unsigned position, unsigned value)
    {
        if (m_rangeStart == None)
        {
            ORVANE_RAISE(CInternalErrorException, "Cannot call setIndex outside a beginVertices/endVertices pair\n");
        }
        if (position < m_rangeStart || position > m_rangeEnd)
        {
            ORVANE_RAISE(CInternalErrorException, "Index ID is outside specified range\n");
        }
        m_data.m_indices.set(position, value);
    }

    void CMesh::setIndex(unsigned value)
    {
        if (m_currentItem == None)
        {
            ORVANE_RAISE(CInternalErrorException, "Cannot call setIndex outside a beginIndex/endIndex pair\n");
        }
        m_data.m_indices.set(m_currentItem, value);
    }

    void CMesh::endIndex()
    {
        if (m_currentItem == None)
        {
            ORVANE_RAISE(CInternalErrorException, "Cannot call endIndex without a beginIndex\n");
        }
        invalidateIndices(m_currentItem, m_currentItem);
        m_currentItem = None;
    }

    void CMesh::beginIndices(unsigned start, unsigned end)
    {
        if (m_currentItem != None)
        {
            ORVANE_RAISE(CInternalErrorException, "An index is already being specified\n");
        }
        if (start > end)
        {
            ORVANE_RAISE(CInternalErrorException, "Invalid start and end arguments\n");
        }
        m_rangeStart = start;
        m_rangeEnd = end;
        if (end >= m_data.m_indices.getSize())
        {
            m_data.m_indices.resize(static_cast<std::uint64_t>(end) + 1, 0u);
        }
        // The rule applies to the whole array, not to the range: with 6 indices, opening 4..4 is
        // fine and 6..8 grows the array to 9, while 6..7 would make it 8 and raise.
        if (m_data.m_indices.getSize() % 3 != 0)
        {
            ORVANE_RAISE(CInternalErrorException, "Invalid number of indices\n");
        }
        m_data.m_triangleCount = getIndexCount() / 3;
    }

    void CMesh::endIndices()
    {
        if (m_rangeStart == None)
        {
            ORVANE_RAISE(CInternalErrorException, "Cannot call endIndices without a beginIndices\n");
        }
        invalidateIndices(m_rangeStart, m_rangeEnd);
        m_rangeStart = None;
        m_rangeEnd = None;
    }

    // Opens one primitive and returns its index, which _updateRenderMeshes also uses to pick its
    // render mesh. None appends: with 2 primitives it yields 2 and the list grows to 3.
    unsigned CMesh::beginPrimitive(int id)
    {
        if (m_rangeStart != None)
        {
            ORVANE_RAISE(CInternalErrorException, "A set of primitives is already being specified\n");
        }
        const auto primitive = static_cast<std::uint32_t>(id);
        m_currentItem = primitive == None ? getPrimitiveCount() : primitive;
        if (m_currentItem >= m_data.m_primitives.getSize())
        {
            m_data.m_primitives.setSize(static_cast<std::uint64_t>(m_currentItem) + 1);
        }
        return m_currentItem;
    }

    void CMesh::setPrimitive(unsigned primitive, const CPrimitive& value)
    {
        if (m_rangeStart == None)
        {
            ORVANE_RAISE(CInternalErrorException,
                         "Cannot call setPrimitive outside a beginPrimitives/endPrimitives pair\n");
        }
        if (primitive < m_rangeStart || primitive > m_rangeEnd)
        {
            ORVANE_RAISE(CInternalErrorException, "Primitive ID is outside specified range\n");
        }
        m_data.m_primitives.set(primitive, value);
        // A primitive decides which vertices its bounds cover, so replacing one puts them out of
        // date.
        m_boundsDirty = true;
    }

    void CMesh::setPrimitive(const CPrimitive& value)
    {
        if (m_currentItem == None)
        {
            ORVANE_RAISE(CInternalErrorException,
                         "Cannot call setPrimitive outside a beginPrimitive/endPrimitive pair\n");
        }
        m_data.m_primitives.set(m_currentItem, value);
        m_boundsDirty = true;
    }

    void CMesh::endPrimitive()
    {
        if (m_currentItem == None)
        {
            ORVANE_RAISE(CInternalErrorException, "Cannot call endPrimitive without a beginPrimitive\n");
        }
        invalidatePrimitives(m_currentItem, m_currentItem);
        m_currentItem = None;
    }

    // Opens start..end and lengthens the list if needed. Entries gained here are for the caller to
    // fill with setPrimitive before endPrimitives.
    void CMesh::beginPrimitives(unsigned start, unsigned end)
    {
        if (m_currentItem != None)
        {
            ORVANE_RAISE(CInternalErrorException, "A primitive is already being specified\n");
        }
        if (start > end)
        {
            ORVANE_RAISE(CInternalErrorException, "Invalid start and end arguments\n");
        }
        m_rangeStart = start;
        m_rangeEnd = end;
        if (end >= m_data.m_primitives.getSize())
        {
            m_data.m_primitives.setSize(static_cast<std::uint64_t>(end) + 1);
        }
    }

    void CMesh::endPrimitives()
    {
        if (m_rangeStart == None)
        {
            ORVANE_RAISE(CInternalErrorException, "Cannot call endPrimitives without a beginPrimitives\n");
        }
        // Both ends are handed on before they are reset. Once m_rangeStart is None again, the
        // single-item begin calls are accepted, which they are not while a range is open.
        invalidatePrimitives(m_rangeStart, m_rangeEnd);
        m_rangeStart = None;
        m_rangeEnd = None;
    }
} // namespace Orvane::Engine
