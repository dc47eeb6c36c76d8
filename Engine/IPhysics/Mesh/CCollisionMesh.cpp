/*
 * Stores an indexed triangle mesh, derives its box, sphere and area on demand, and moves it to and
 * from streams. Edits raise two dirty flags; computeBounds lowers one and getArea the other, so
 * each result is refreshed separately. read empties the mesh, then picks a reader by the leading
 * magic number, and the collision-mesh reader sends most bad input through _refuse, which empties
 * the mesh again and rewinds. write needs a stream that can seek, because it goes back to complete
 * its header. The class takes no lock, so callers must keep edits and reads of one mesh apart.
 */
#include "IPhysics/Mesh/CCollisionMesh.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/CStream.h"
#include "IRenderer/3DRenderer/CVertexFormat.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMesh.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace Orvane::Engine
{
    namespace CollisionMeshDetail
    {
        // Vertices and indices are read in slices, so a count that the data does not back is caught at
        // the first short read instead of sizing the lists by it.
        constexpr std::uint64_t SliceElements = 16384;

        // The header travels field by field, not as a block of memory, so compiler padding stays
        // out of the file: 2 + 4 * 4 + 6 * 8 = 66 bytes. Both offsets count from the magic number,
        // which puts the vertices at 4 + 66 = 70 and, with 3 vertices of 12 bytes, the indices at
        // 106.
        struct SHeader
        {
            std::uint16_t version = 0;
            std::uint32_t vertexCount = 0;
            std::uint32_t indexCount = 0;
            std::uint32_t vertexOffset = 0;
            std::uint32_t indexOffset = 0;
            SBox3DD bounds;
        };

        // The order and width of these writes are the file format. readHeader must mirror them
        // exactly, and a change to either needs a new FileVersion.
        void writeHeader(CStream& stream, const SHeader& header)
        {
            stream.writeUInt16(header.version);
            stream.writeUInt32(header.vertexCount);
            stream.writeUInt32(header.indexCount);
            stream.writeUInt32(header.vertexOffset);
            stream.writeUInt32(header.indexOffset);
            stream.writeDouble(header.bounds.min.x);
            stream.writeDouble(header.bounds.min.y);
            stream.writeDouble(header.bounds.min.z);
            stream.writeDouble(header.bounds.max.x);
            stream.writeDouble(header.bounds.max.y);
            stream.writeDouble(header.bounds.max.z);
        }

        SHeader readHeader(CStream& stream)
        {
            SHeader header;
            header.version = stream.readUInt16();
            header.vertexCount = stream.readUInt32();
            header.indexCount = stream.readUInt32();
            header.vertexOffset = stream.readUInt32();
            header.indexOffset = stream.readUInt32();
            header.bounds.min.x = stream.readDouble();
            header.bounds.min.y = stream.readDouble();
            header.bounds.min.z = stream.readDouble();
            header.bounds.max.x = stream.readDouble();
            header.bounds.max.y = stream.readDouble();
            header.bounds.max.z = stream.readDouble();
            return header;
        }

        // Reads count elements of elementBytes each into the list; false at a short read.
        template <typename T> bool readElements(CStream& stream, CArray<T>& list, std::uint64_t count)
        {
            // Bytes are read straight into the elements, so the in-memory layout of T is also its
            // layout in the file.
            static_assert(sizeof(T) == 12 || sizeof(T) == 4, "file elements are 12 or 4 bytes");
            list.clear();
            for (std::uint64_t done = 0; done < count;)
            {
                // The last slice takes what is left: 40000 elements are read as 16384, 16384 and
                // 7232.
                const std::uint64_t slice = std::min(SliceElements, count - done);
                // The list grows before the read so that the slice has room. getData is asked
                // again on each pass because growing may move the storage.
                list.setSize(done + slice);
                const std::uint64_t bytes = slice * sizeof(T);
                if (stream.readBytes(list.getData() + done, bytes) != bytes)
                {
                    // The list keeps its partly filled slice here, so the caller has to discard
                    // it.
                    return false;
                }
                done += slice;
            }
            return true;
        }
    }

    CCollisionMesh::CCollisionMesh(CNameTag name) : CNamed(name, CNameTag("CollisionMesh")) {}

    void CCollisionMesh::computeBounds()
    {
        SBox3DD bounds;
        const std::uint64_t vertexCount = m_vertices.getSize();
        for (std::uint64_t i = 0; i < m_indices.getSize(); ++i)
        {
            const unsigned int index = m_indices[i];
            // setIndex accepts values beyond the vertex list, so such entries are passed over here
            // instead of being read out of bounds.
            if (index < vertexCount)
            {
                const SVec3DF& v = m_vertices[index];
                bounds.extend(SVec3DD(v.x, v.y, v.z));
            }
        }
        // With no usable index the box stays as default-constructed, and the sphere is derived
        // from that same box.
        m_bounds = bounds;
        m_boundingSphere = SSphere3DD::fromBox(bounds);
        m_boundsDirty = false;
    }

    std::uint32_t CCollisionMesh::setVertex(std::uint32_t index, const SVec3DF& position)
    {
        m_boundsDirty = true;
        m_areaDirty = true;
        // This test must come before the growth below, since AppendIndex is the largest 32-bit
        // value and would otherwise ask for 4294967296 entries.
        if (index == AppendIndex)
        {
            return m_vertices.add(position);
        }
        if (m_vertices.getSize() <= index)
        {
            // Writing index 5 into a list of 2 makes it 6 long, with entries 2 to 4 left at the
            // origin.
            m_vertices.resize(static_cast<std::uint64_t>(index) + 1, SVec3DF(0.0f, 0.0f, 0.0f));
        }
        m_vertices[index] = position;
        return index;
    }

    // The value is not compared with the vertex count, so indices may be set before their vertices
    // exist. Entries created by a gap hold 0 and therefore name the first vertex.
    std::uint32_t CCollisionMesh::setIndex(std::uint32_t index, std::uint32_t value)
    {
        m_boundsDirty = true;
        m_areaDirty = true;
        if (index == AppendIndex)
        {
            return m_indices.add(value);
        }
        if (m_indices.getSize() <= index)
        {
            m_indices.resize(static_cast<std::uint64_t>(index) + 1, 0u);
        }
        m_indices[index] = value;
        return index;
    }

    void CCollisionMesh::clear()
    {
        m_vertices.clear();
        m_indices.clear();
        m_bounds = SBox3DD();
        m_boundingSphere = SSphere3DD(SVec3DD(0.0, 0.0, 0.0), -1.0);
        // The bounds just set already describe an empty mesh, so they count as current. The area
        // was not reset, so its flag goes up and the next getArea works out 0.
        m_boundsDirty = false;
        m_areaDirty = true;
    }

    float CCollisionMesh::getArea()
    {
        if (m_areaDirty)
        {
            // Triangles naming a vertex that does not exist add nothing.
            double area = 0.0;
            const std::uint64_t vertexCount = m_vertices.getSize();
            // One or two leftover indices are ignored: with 7 indices the loop runs for 0 and 3
            // and stops at 6. Adding to i, instead of subtracting from the size, keeps an empty
            // list from wrapping around.
            for (std::uint64_t i = 0; i + 2 < m_indices.getSize(); i += 3)
            {
                const unsigned int a = m_indices[i];
                const unsigned int b = m_indices[i + 1];
                const unsigned int c = m_indices[i + 2];
                if (a >= vertexCount || b >= vertexCount || c >= vertexCount)
                {
                    continue;
                }
                // The corners are widened to double before they are subtracted, so the edges and
                // the running sum lose less precision than in float.
                const SVec3DD p0(m_vertices[a].x, m_vertices[a].y, m_vertices[a].z);
                const SVec3DD p1(m_vertices[b].x, m_vertices[b].y, m_vertices[b].z);
                const SVec3DD p2(m_vertices[c].x, m_vertices[c].y, m_vertices[c].z);
                // The cross product's length is the area of the parallelogram on two edges, hence
                // the half: corners (0,0,0), (3,0,0) and (0,4,0) give 12 and an area of 6.
                area += 0.5 * (p1 - p0).cross(p2 - p0).length();
            }
            m_area = static_cast<float>(area);
            m_areaDirty = false;
        }
        return m_area;
    }

    void CCollisionMesh::write(CStream* stream)
    {
        // The header stores the bounds, so stale ones are refreshed before it is filled.
        if (m_boundsDirty)
        {
            computeBounds();
        }
        // Offsets are measured from here, not from the beginning of the stream, so a mesh can be
        // written behind other data.
        const std::uint64_t start = stream->getPosition();
        stream->writeUInt32(FileMagic);
        const std::uint64_t headerAt = stream->getPosition();
        CollisionMeshDetail::SHeader header;
        header.version = FileVersion;
        header.vertexCount = static_cast<std::uint32_t>(m_vertices.getSize());
        header.indexCount = static_cast<std::uint32_t>(m_indices.getSize());
        header.bounds = m_bounds;
        // This first pass reserves the header's space with both offsets still 0; they are known
        // only once the data has been placed.
        CollisionMeshDetail::writeHeader(*stream, header);
        header.vertexOffset = static_cast<std::uint32_t>(stream->getPosition() - start);
        stream->writeBytes(m_vertices.getData(), m_vertices.getSize() * sizeof(SVec3DF));
        header.indexOffset = static_cast<std::uint32_t>(stream->getPosition() - start);
        stream->writeBytes(m_indices.getData(), m_indices.getSize() * sizeof(unsigned int));
        const std::uint64_t end = stream->getPosition();
        // The header is written again over the reserved bytes, now with its offsets. The position
        // then returns to the end, so that whatever the caller writes next does not overwrite the
        // vertices.
        stream->setPosition(headerAt);
        CollisionMeshDetail::writeHeader(*stream, header);
        stream->setPosition(end);
    }

    bool CCollisionMesh::read(CStream* stream)
    {
        // A null stream is turned away before clear, so the mesh keeps its contents. Past this
        // point a failed read leaves it empty.
        if (stream == nullptr)
        {
            return false;
        }
        clear();
        const std::uint64_t start = stream->getPosition();
        const std::uint32_t magic = stream->readUInt32();
        if (magic == FileMagic)
        {
            return _readCollisionMesh(*stream, start);
        }
        if (magic == CStaticMesh::Magic)
        {
            // The static-mesh parser gets the stream from its magic number on, so the four bytes
            // read above are given back.
            stream->setPosition(start);
            return _readStaticMesh(*stream, start);
        }
        stream->setPosition(start);
        logPrint("Error: Failed to load collision mesh, unknown file format\n");
        return false;
    }

    bool CCollisionMesh::_readCollisionMesh(CStream& stream, std::uint64_t start)
    {
        const CollisionMeshDetail::SHeader header = CollisionMeshDetail::readHeader(stream);
        if (header.version != FileVersion)
        {
            stream.setPosition(start);
            logPrint("Error: Failed to load collision mesh, file version unsupported\n");
            return false;
        }
        // The vertices must follow the header directly; no seek is made to the stated offset. The
        // mesh is still empty when this raises.
        if (stream.getPosition() - start != header.vertexOffset)
        {
            ORVANE_RAISE(CInternalErrorException, "Invalid stream offset!\n");
        }
        // Counts are weighed against the bytes left before anything is sized by them.
        const std::uint64_t needed = std::uint64_t{header.vertexCount} * sizeof(SVec3DF) +
                                     std::uint64_t{header.indexCount} * sizeof(unsigned int);
        // The sum is done in 64 bits because 32 would wrap: two counts of 4294967295 need
        // 68719476720 bytes.
        if (needed > stream.getBytesLeft())
        {
            return _refuse(stream, start, "Error: Failed to load collision mesh, counts exceed the file\n");
        }
        // The stored bounds are provisional: the dirty flag raised at the end makes the next user
        // that checks it recompute them from the geometry.
        m_bounds = header.bounds;
        m_boundingSphere = SSphere3DD::fromBox(m_bounds);
        if (!CollisionMeshDetail::readElements(stream, m_vertices, header.vertexCount))
        {
            return _refuse(stream, start, "Error: Failed to load collision mesh, counts exceed the file\n");
        }
        if (stream.getPosition() - start != header.indexOffset)
        {
            // The vertices are already in place by now, so they are dropped before raising to
            // avoid leaving half a mesh.
            clear();
            ORVANE_RAISE(CInternalErrorException, "Invalid stream offset!\n");
        }
        if (!CollisionMeshDetail::readElements(stream, m_indices, header.indexCount))
        {
            return _refuse(stream, start, "Error: Failed to load collision mesh, counts exceed the file\n");
        }
        for (std::uint64_t i = 0; i < m_indices.getSize(); ++i)
        {
            // Unlike setIndex, loading rejects the whole mesh for one index out of range; with 3
            // vertices, index 3 is already too large.
            if (m_indices[i] >= header.vertexCount)
            {
                return _refuse(stream, start, "Error: Failed to load collision mesh, index beyond the vertices\n");
            }
        }
        m_boundsDirty = true;
        m_areaDirty = true;
        return true;
    }

    bool CCollisionMesh::_readStaticMesh(CStream& stream, std::uint64_t start)
    {
        SStaticMeshFileContents contents;
        switch (CStaticMesh::parse(stream, contents, false))
        {
        case TStaticMeshParseResult::Ok:
            break;
        case TStaticMeshParseResult::WrongVersion:
            logPrint("Error: Failed to load static mesh '%s', file version does not match\n",
                     getName().getString().getBuffer());
            return false;
        // An empty static mesh also counts as a failed read, but without a log line.
        case TStaticMeshParseResult::Empty:
            return false;
        case TStaticMeshParseResult::Damaged:
            logPrint("Error: Failed to load static mesh '%s', file is damaged\n", getName().getString().getBuffer());
            return false;
        }
        constexpr std::int32_t position = static_cast<std::int32_t>(TVertexComponent::Position);
        const CVertexFormat& format = *contents.m_vertexFormat;
        // Positions are copied below as raw bytes into SVec3DF, which works only if they are
        // stored as three floats.
        if (format.getComponentType(position) != TVertexComponentType::Float3)
        {
            stream.setPosition(start);
            ORVANE_RAISE(CInvalidOperationException, "Invalid vertex position format\n");
        }
        // The parse refuses components that lie outside the vertex.
        const std::uint64_t vertexSize = format.getVertexSize();
        const std::uint64_t offset = format.getComponentOffset(position);
        // The index list is taken over without copying, which leaves the parsed contents without
        // it.
        m_indices = std::move(contents.m_indices);
        m_vertices.setSize(contents.m_vertexCount);
        const std::uint8_t* data = contents.m_vertices.getData();
        for (std::uint64_t i = 0; i < contents.m_vertexCount; ++i)
        {
            // Vertices are interleaved, so only the position is picked from each: with a vertex
            // size of 32 and an offset of 12, vertex 2 is read from byte 76. memcpy is used
            // because that address need not be aligned for floats.
            std::memcpy(&m_vertices[i], data + i * vertexSize + offset, sizeof(SVec3DF));
        }
        m_boundsDirty = true;
        m_areaDirty = true;
        return true;
    }

    // Gives the failure paths of _readCollisionMesh one ending. The mesh is emptied because
    // vertices or indices may already be loaded, and the stream goes back to the magic number so
    // the caller can try another reader.
    bool CCollisionMesh::_refuse(CStream& stream, std::uint64_t start, const char* message)
    {
        clear();
        stream.setPosition(start);
        logPrint("%s", message);
        return false;
    }
} // namespace Orvane::Engine
