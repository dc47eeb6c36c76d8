/*
 * Saves a mesh to a binary record and loads it back. The record is a header followed by vertex
 * streams, indices, segments, bones and sockets, packed one after another. Writing puts the header
 * out twice, because the section offsets, stream count and index width are known only once the
 * sections are written. Reading runs straight through without seeking and uses the offsets to
 * check that it is where the writer was. A wrong magic or version returns false, while damaged
 * content raises an exception. CMesh wraps both directions and keeps its dirty state in step with
 * the data.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/CStream.h"
#include "IRenderer/3DRenderer/Meshes/CMesh.h"

#include <algorithm>
#include <cstring>

namespace Orvane::Engine
{
    namespace MeshFileDetail
    {
        // "ormm" read as a little-endian u32.
        constexpr std::uint32_t Magic = 0x6D6D726Fu;
        constexpr std::uint16_t Version = 4;
        // 16 matrix floats (64 bytes), the name id (4), the bone index (2) and the parent index
        // (2).
        constexpr std::uint32_t BoneRecordSize = 72;
        // The smallest segment record (empty name) and socket record (empty name).
        constexpr std::uint32_t MinSegmentSize = 46;
        constexpr std::uint32_t MinSocketSize = 32;

        // Goes through the stream field by field, never as a block of memory, so padding and
        // member order here do not affect the file. Fields that an older version lacks keep these
        // zero defaults.
        struct SHeader
        {
            std::uint16_t m_version = Version;
            std::uint16_t m_segmentCount = 0;
            std::uint32_t m_segmentsOffset = 0;
            std::uint32_t m_streamsOffset = 0;
            std::uint32_t m_indicesOffset = 0;
            std::uint32_t m_vertexCount = 0;
            std::uint32_t m_boneCount = 0;
            std::uint32_t m_skeletonOffset = 0;
            std::uint32_t m_indexCount = 0;
            std::uint32_t m_socketCount = 0;
            std::uint32_t m_socketsOffset = 0;
            double m_box[6] = {};
            // 1 means 32-bit indices; the reader takes any other value as 16-bit.
            std::uint8_t m_indices32 = 0;
            std::uint8_t m_streamCount = 0;
            float m_surfaceArea = 0.0f;
        };

        // The header after the magic, version 4.
        void writeHeader(CStream& stream, const SHeader& header)
        {
            // The order and widths are the file layout and must match readHeader. The size must
            // not depend on the values, because write() overwrites the first header in place with
            // the second.
            stream.writeUInt16(header.m_version);
            stream.writeUInt16(header.m_segmentCount);
            stream.writeUInt32(header.m_segmentsOffset);
            stream.writeUInt32(header.m_streamsOffset);
            stream.writeUInt32(header.m_indicesOffset);
            stream.writeUInt32(header.m_vertexCount);
            stream.writeUInt32(header.m_boneCount);
            stream.writeUInt32(header.m_skeletonOffset);
            stream.writeUInt32(header.m_indexCount);
            stream.writeUInt32(header.m_socketCount);
            stream.writeUInt32(header.m_socketsOffset);
            for (double value : header.m_box)
            {
                stream.writeDouble(value);
            }
            stream.writeUInt8(header.m_indices32);
            stream.writeUInt8(header.m_streamCount);
            stream.writeFloat(header.m_surfaceArea);
        }

        // The rest of the header once the version is known.
        void readHeader(CStream& stream, SHeader& header)
        {
            // The version has already been consumed by read(), which needs it to decide whether
            // the rest can be parsed at all.
            header.m_segmentCount = stream.readUInt16();
            header.m_segmentsOffset = stream.readUInt32();
            header.m_streamsOffset = stream.readUInt32();
            header.m_indicesOffset = stream.readUInt32();
            header.m_vertexCount = stream.readUInt32();
            header.m_boneCount = stream.readUInt32();
            header.m_skeletonOffset = stream.readUInt32();
            header.m_indexCount = stream.readUInt32();
            // Version 2 has no socket fields. The count then stays 0, and read() skips the socket
            // section.
            if (header.m_version >= 3)
            {
                header.m_socketCount = stream.readUInt32();
                header.m_socketsOffset = stream.readUInt32();
            }
            for (double& value : header.m_box)
            {
                value = stream.readDouble();
            }
            header.m_indices32 = stream.readUInt8();
            header.m_streamCount = stream.readUInt8();
            // Before version 4 the area is not stored; read() computes it at the end instead.
            if (header.m_version >= 4)
            {
                header.m_surfaceArea = stream.readFloat();
            }
        }

        void checkOffset(CStream& stream, std::uint64_t start, std::uint32_t offset, const char* message)
        {
            // Offsets count from the record's magic, not from the start of the stream, so a record
            // can sit anywhere inside a larger file.
            if (stream.getPosition() - start != offset)
            {
                ORVANE_RAISE(CInternalErrorException, message);
            }
        }

        // Counts come from the file: a section that cannot fit in what is left of the stream is refused
        // before it sizes an allocation (64-bit products, so that no count wraps around).
        void checkFits(CStream& stream, std::uint64_t count, std::uint64_t size)
        {
            // Dividing the bytes left avoids the product altogether: with 10 bytes left and 4-byte
            // items, 10 / 4 = 2, so a count of 3 is refused. A size of 0 would divide by zero and
            // is let through.
            if (size != 0 && count > stream.getBytesLeft() / size)
            {
                ORVANE_RAISE(CInvalidDataException, "Mesh data runs past the end of the stream\n");
            }
        }
    } // namespace MeshFileDetail

    void CPrimitive::writeRecord(CStream& stream) const
    {
        // The type is cut to one byte. CMeshData::read takes these fields back one by one, so a
        // change of order or width has to be made there too, and in MinSegmentSize.
        stream.writeUInt8(static_cast<std::uint8_t>(m_type));
        stream.writeUInt32(m_indexStart);
        stream.writeUInt32(m_vertexStart);
        stream.writeUInt32(m_indexCount);
        stream.writeUInt32(m_vertexCount);
        stream.writeUInt32(m_materialID);
        for (float value : m_boundingBox)
        {
            stream.writeFloat(value);
        }
    }

    void CMeshData::write(CStream& stream) const
    {
        using namespace MeshFileDetail;
        // The header stores the segment count in 16 bits. The test comes before the first byte is
        // written, so a refused mesh leaves the stream untouched.
        if (m_primitives.getSize() > 0xFFFF)
        {
            ORVANE_RAISE(CInvalidOperationException, "Too many mesh segments\n");
        }
        const std::uint64_t p = stream.getPosition();
        stream.writeUInt32(Magic);
        // The position just after the magic, where the finished header is written over the
        // provisional one.
        const std::uint64_t headerPosition = stream.getPosition();
        SHeader header;
        header.m_segmentCount = static_cast<std::uint16_t>(m_primitives.getSize());
        header.m_vertexCount = m_vertexCount;
        // A mesh without a skeleton gets a count of 0, which also keeps the bone loop below from
        // touching the null pointer.
        header.m_boneCount = m_skeleton ? m_skeleton->getBoneCount() : 0;
        header.m_indexCount = static_cast<std::uint32_t>(m_indices.getSize());
        header.m_socketCount = static_cast<std::uint32_t>(m_sockets.getSize());
        const double box[6] = {m_boundingBox.min.x, m_boundingBox.min.y, m_boundingBox.min.z,
                               m_boundingBox.max.x, m_boundingBox.max.y, m_boundingBox.max.z};
        std::copy(box, box + 6, header.m_box);
        header.m_surfaceArea = m_surfaceArea;
        // This first pass reserves the space; the offsets, stream count and index width are still
        // 0 in it.
        writeHeader(stream, header);

        // For version 4 this comes to 98: 4 bytes of magic, 40 of counts and offsets, 48 for the
        // box and 6 for the two flag bytes and the area.
        header.m_streamsOffset = static_cast<std::uint32_t>(stream.getPosition() - p);
        for (std::uint32_t id = 0; id < C_MESH_MAX_STREAMS; ++id)
        {
            const SMeshStream* meshStream = m_streams[id];
            if (meshStream == nullptr)
            {
                continue;
            }
            // The half-float types exist in memory but are not part of this format, and read()
            // rejects them as well.
            if (meshStream->m_type < 0 || meshStream->m_type > static_cast<std::int32_t>(TMeshStreamType::Color))
            {
                ORVANE_RAISE(CInvalidOperationException, "Unknown vertex stream type!\n");
            }
            // Counts the streams present, unlike m_streamCount, which read() sets to the highest
            // id plus one. Streams 0 and 2 give 2 here and 3 there. The id is written with each
            // stream, so gaps survive.
            ++header.m_streamCount;
            stream.writeUInt8(static_cast<std::uint8_t>(meshStream->m_type));
            stream.writeUInt8(static_cast<std::uint8_t>(id));
            // A stream without vertices is an empty block.
            if (m_vertexCount > 0)
            {
                // The block is sized by the mesh's vertex count, not the stream's own, so each
                // stream must hold at least that many elements. element(0) would raise on an empty
                // array, hence the test above.
                stream.writeBytes(meshStream->element(0), static_cast<std::uint64_t>(m_vertexCount) * meshStream->m_stride);
            }
        }

        header.m_indicesOffset = static_cast<std::uint32_t>(stream.getPosition() - p);
        const std::uint64_t indexCount = m_indices.getSize();
        // 16-bit indices are used only when both the number of indices and each index value fit in
        // 0xFFFF. A single triangle that refers to vertex 70000 makes the whole list 32-bit.
        bool wide = indexCount > 0xFFFF;
        for (std::uint64_t i = 0; i < indexCount && !wide; ++i)
        {
            wide = m_indices[i] > 0xFFFF;
        }
        header.m_indices32 = wide ? 1 : 0;
        if (wide)
        {
            stream.writeBytes(m_indices.getData(), indexCount * 4);
        }
        else
        {
            for (std::uint64_t i = 0; i < indexCount; ++i)
            {
                stream.writeUInt16(static_cast<std::uint16_t>(m_indices[i]));
            }
        }

        header.m_segmentsOffset = static_cast<std::uint32_t>(stream.getPosition() - p);
        for (std::uint64_t i = 0; i < m_primitives.getSize(); ++i)
        {
            const CPrimitive& primitive = m_primitives[i];
            // The length goes out as one byte, so longer names are cut to 255 characters with a
            // warning.
            int length = primitive.m_name.getLength();
            if (length > 255)
            {
                logPrint("Warning: Serializing primitive with truncated name: %s\n", primitive.m_name.getBuffer());
                length = 255;
            }
            stream.writeUInt8(static_cast<std::uint8_t>(length));
            if (length > 0)
            {
                stream.writeBytes(primitive.m_name.getBuffer(), static_cast<std::uint64_t>(length));
            }
            primitive.writeRecord(stream);
        }

        // Recorded even when there are no bones, because read() checks this offset in any case.
        header.m_skeletonOffset = static_cast<std::uint32_t>(stream.getPosition() - p);
        for (std::uint32_t b = 0; b < header.m_boneCount; ++b)
        {
            const CBone* bone = m_skeleton->getBone(b);
            for (float value : bone->m_matrix)
            {
                stream.writeFloat(value);
            }
            stream.writeUInt32(bone->m_nameID);
            stream.writeUInt16(static_cast<std::uint16_t>(bone->m_index));
            // A root bone is marked by parent -1. The reader accepts only parents that come
            // earlier in the list, so bones must be stored with parents first.
            stream.writeInt16(bone->m_parent != nullptr ? static_cast<std::int16_t>(bone->m_parent->m_index)
                                                        : static_cast<std::int16_t>(-1));
        }

        header.m_socketsOffset = static_cast<std::uint32_t>(stream.getPosition() - p);
        for (std::uint64_t i = 0; i < m_sockets.getSize(); ++i)
        {
            m_sockets[i]->write(stream);
        }

        const std::uint64_t endPosition = stream.getPosition();
        // With all fields known, the header is written again over the first one. The position then
        // returns to the end, so that the caller can append after the record.
        stream.setPosition(headerPosition);
        writeHeader(stream, header);
        stream.setPosition(endPosition);
    }

    bool CMeshData::read(CStream& stream)
    {
        using namespace MeshFileDetail;
        // The old contents go before anything is checked, so even a refused record leaves this
        // object empty.
        clear();
        const std::uint64_t p = stream.getPosition();
        if (stream.readUInt32() != Magic)
        {
            stream.setPosition(p);
            logPrint("Error: Failed to load mesh, file version does not match\n");
            return false;
        }
        SHeader header;
        header.m_version = stream.readUInt16();
        if (header.m_version < 2 || header.m_version > 4)
        {
            stream.setPosition(p);
            logPrint("Error: Failed to load mesh, file version unsupported\n");
            return false;
        }
        readHeader(stream, header);
        // Catches a header whose size does not match its version before any section is parsed.
        checkOffset(stream, p, header.m_streamsOffset, "Invalid stream offset!\n");

        m_boundingBox = SBox3DD(SVec3DD(header.m_box[0], header.m_box[1], header.m_box[2]),
                                SVec3DD(header.m_box[3], header.m_box[4], header.m_box[5]));
        // The sphere is not stored; it is derived from the box.
        m_boundingSphere = SSphere3DD::fromBox(m_boundingBox);
        m_vertexCount = header.m_vertexCount;
        // Taken from the whole index list, whatever the segment types are.
        m_triangleCount = header.m_indexCount / 3;
        m_surfaceArea = header.m_surfaceArea;
        m_streamCount = 0;

        for (std::uint32_t s = 0; s < header.m_streamCount; ++s)
        {
            const std::int32_t type = stream.readUInt8();
            const std::uint32_t id = stream.readUInt8();
            if (id >= C_MESH_MAX_STREAMS)
            {
                logPrint("Warning: Bad stream ID, the mesh is corrupted!");
                continue;
            }
            // One past the highest id seen, so it bounds the used slots of m_streams, of which
            // some may be null.
            m_streamCount = std::max(m_streamCount, id + 1);
            if (type > static_cast<std::int32_t>(TMeshStreamType::Color))
            {
                ORVANE_RAISE(CInvalidOperationException, "Unrecognized stream type!\n");
            }
            // Must come before create(), which allocates and fills the whole array from the file's
            // vertex count.
            checkFits(stream, m_vertexCount, SMeshStream::strideOf(type));
            // The normalized flag is not in the file. It is set again by slot: ids 1 to 3 get it,
            // the others do not.
            SMeshStream* meshStream = SMeshStream::create(type, id >= 1 && id <= 3, m_vertexCount);
            // When an id occurs twice, the later stream replaces the earlier one, which has to be
            // freed here.
            if (m_streams[id] != nullptr)
            {
                delete m_streams[id];
            }
            m_streams[id] = meshStream;
            // With no vertices m_data is null and the stream has no element bytes to read.
            if (m_vertexCount > 0)
            {
                stream.readBytes(meshStream->m_data, static_cast<std::uint64_t>(m_vertexCount) * meshStream->m_stride);
            }
        }

        checkOffset(stream, p, header.m_indicesOffset, "Invalid indices offset!\n");
        // Tested with the width actually used, before the list is sized from the file's count.
        checkFits(stream, header.m_indexCount, header.m_indices32 == 1 ? 4 : 2);
        m_indices.setSize(header.m_indexCount);
        if (header.m_indices32 == 1)
        {
            if (header.m_indexCount > 0)
            {
                stream.readBytes(m_indices.getData(), static_cast<std::uint64_t>(header.m_indexCount) * 4);
            }
        }
        else
        {
            for (std::uint32_t i = 0; i < header.m_indexCount; ++i)
            {
                m_indices[i] = stream.readUInt16();
            }
        }
        for (std::uint32_t i = 0; i < header.m_indexCount; ++i)
        {
            // Checked once here so that later users, such as computeSurfaceArea() below, can look
            // up vertices by these values without a test of their own.
            if (m_indices[i] >= m_vertexCount)
            {
                ORVANE_RAISE(CInvalidDataException, "Mesh index out of the vertex range\n");
            }
        }

        checkOffset(stream, p, header.m_segmentsOffset, "Invalid mesh segments offset!\n");
        checkFits(stream, header.m_segmentCount, MinSegmentSize);
        m_primitives.setSize(header.m_segmentCount);
        for (std::uint32_t i = 0; i < header.m_segmentCount; ++i)
        {
            CPrimitive& primitive = m_primitives[i];
            const std::uint8_t length = stream.readUInt8();
            // One byte of length allows at most 255 characters, so the zero-filled buffer always
            // ends in a terminator. A zero byte inside the stored name ends the name there,
            // although all of its bytes are consumed.
            char name[256] = {};
            stream.readBytes(name, length);
            primitive.m_name = CString(name, static_cast<int>(std::strlen(name)), false);
            primitive.m_type = stream.readUInt8();
            primitive.m_indexStart = stream.readUInt32();
            primitive.m_vertexStart = stream.readUInt32();
            primitive.m_indexCount = stream.readUInt32();
            primitive.m_vertexCount = stream.readUInt32();
            primitive.m_materialID = stream.readUInt32();
            for (float& value : primitive.m_boundingBox)
            {
                value = stream.readFloat();
            }
            // Only the range the segment draws from is validated. With 36 indices, a segment
            // starting at 30 may count 6 but not 7. One without indices is held to the vertex
            // count instead.
            if (isIndexedSegment(header.m_indexCount, primitive.m_indexCount))
            {
                if (!rangeFits(primitive.m_indexStart, primitive.m_indexCount, header.m_indexCount))
                {
                    ORVANE_RAISE(CInvalidDataException, "Mesh segment out of the index range\n");
                }
            }
            else if (!rangeFits(primitive.m_vertexStart, primitive.m_vertexCount, m_vertexCount))
            {
                ORVANE_RAISE(CInvalidDataException, "Mesh segment out of the vertex range\n");
            }
        }

        checkOffset(stream, p, header.m_skeletonOffset, "Invalid skeleton offset!\n");
        if (header.m_boneCount != 0)
        {
            checkFits(stream, header.m_boneCount, BoneRecordSize);
            m_skeleton = CRefPtr<CSkeleton>::adopt(new CSkeleton());
            for (std::uint32_t b = 0; b < header.m_boneCount; ++b)
            {
                float matrix[16];
                for (float& value : matrix)
                {
                    value = stream.readFloat();
                }
                const unsigned nameID = stream.readUInt32();
                // The stored bone index is read only to move past it; a bone's place in the file
                // is what parent numbers refer to.
                stream.readUInt16();
                const std::int16_t parent = stream.readInt16();
                // A parent comes before its children.
                if (parent >= 0 && static_cast<std::uint32_t>(parent) >= m_skeleton->getBoneCount())
                {
                    ORVANE_RAISE(CInvalidDataException, "Mesh bone parent out of the bone range\n");
                }
                m_skeleton->addBone(nameID, matrix, parent);
            }
        }

        if (header.m_socketCount != 0)
        {
            // Unlike the other offsets, this one is checked only when there are sockets, since
            // version 2 has no such field.
            checkOffset(stream, p, header.m_socketsOffset, "Invalid sockets offset!\n");
            checkFits(stream, header.m_socketCount, MinSocketSize);
            for (std::uint32_t s = 0; s < header.m_socketCount; ++s)
            {
                m_sockets.add(CMeshSocket::read(stream));
            }
        }

        if (header.m_version < 4)
        {
            // Has to run last, as it needs the position stream, the checked indices and the
            // segments in place.
            computeSurfaceArea();
        }
        return true;
    }

    void CMesh::save(CStream& stream)
    {
        updateBuffers();
        // write() copies the box and area as they stand, so outdated bounds are recomputed first.
        if (m_boundsDirty)
        {
            computeBoundingBox();
        }
        m_data.write(stream);
    }

    bool CMesh::load(CStream& stream)
    {
        clear();
        // On failure the mesh stays empty, because clear() has already run.
        if (!m_data.read(stream))
        {
            return false;
        }
        // The box came with the file and the sphere was derived from it, so the bounds count as
        // current.
        m_boundsDirty = false;
        m_primitivesDirty = true;
        m_center = SVec3DF(m_data.m_boundingSphere.center);
        // Dirty ranges are inclusive, and None means nothing is pending. After a load everything
        // is marked: 100 vertices give 0 to 99. The tests below keep an empty mesh from turning 0
        // - 1 into a huge unsigned end.
        m_dirtyVertexStart = None;
        m_dirtyVertexEnd = None;
        m_dirtyIndexStart = None;
        m_dirtyIndexEnd = None;
        if (m_data.m_vertexCount > 0)
        {
            m_dirtyVertexStart = 0;
            m_dirtyVertexEnd = m_data.m_vertexCount - 1;
        }
        if (!m_data.m_indices.isEmpty())
        {
            m_dirtyIndexStart = 0;
            m_dirtyIndexEnd = getIndexCount() - 1;
        }
        return true;
    }
} // namespace Orvane::Engine
