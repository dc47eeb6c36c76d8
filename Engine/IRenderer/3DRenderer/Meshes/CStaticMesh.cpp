/*
 * Turns a static mesh stream into a mesh that can be drawn. Parsing copies the stream into plain
 * arrays and checks the ranges without needing a renderer; loading then uploads those arrays as
 * one vertex buffer and, if there are indices, one index buffer, and makes a render mesh per
 * segment on top of them. A lighter path walks the same layout but keeps only the sockets, so a
 * change of the layout has to be made in both. A failed parse or load puts the stream back where
 * it started. Binding the shared buffers and drawing the segments are separate calls on the
 * finished mesh.
 */
#include "IRenderer/3DRenderer/Meshes/CStaticMesh.h"

#include "IKernel/Debugging/CLog.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/CResourceLocation.h"
#include "IKernel/Resources/CStream.h"
#include "IKernel/Resources/Images/ImageResource.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CBuffer.h"
#include "IRenderer/3DRenderer/CGeometryManager.h"
#include "IRenderer/3DRenderer/CGlobalRenderManager.h"
#include "IRenderer/3DRenderer/CRenderMesh.h"
#include "IRenderer/3DRenderer/CVertexFormat.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Meshes/CMeshData.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMeshInstance.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Orvane::Engine
{
    namespace StaticMeshDetail
    {
        // 99999999999 in single precision: a segment box starting there is empty.
        constexpr float EmptySegmentBox = 99999997952.0f;
        // The smallest socket record: an empty string's length and seven floats.
        constexpr std::uint64_t MinSocketRecordSize = 4 + 7 * 4;
        // The largest step of one read, and so the furthest the array grows ahead of data that has
        // arrived.
        constexpr std::uint64_t ReadChunk = 1u << 20;


        // Reads exactly count bytes, growing the array as data arrives so that a bogus count cannot
        // allocate more than the stream holds.
        template <typename T> bool readExactly(CStream& stream, CArray<T>& out, std::uint64_t count)
        {
            const std::uint64_t bytes = count * sizeof(T);
            // Dividing back detects a product that wrapped around 64 bits: with a 4-byte T, a
            // count of 2^62 gives 0 bytes, and 0 / 4 is not the count.
            if (count != 0 && bytes / sizeof(T) != count)
            {
                return false;
            }
            // Refused before the array is touched, so a count larger than the stream leaves out as
            // it was. A short read in the loop below leaves it partly filled instead.
            if (bytes > stream.getBytesLeft())
            {
                return false;
            }
            out.setSize(0);
            std::uint64_t done = 0;
            while (done < bytes)
            {
                const std::uint64_t step = std::min<std::uint64_t>(ReadChunk, bytes - done);
                // Sizes are in elements while done and step are in bytes, hence the rounding up.
                // Three 16-bit elements make one step of 6 bytes, and (6 + 1) / 2 gives 3. The
                // last step brings the sum to bytes, so the array ends with exactly count
                // elements.
                out.setSize((done + step + sizeof(T) - 1) / sizeof(T));
                // The data pointer is fetched again after each resize, because growing an array
                // can move its storage.
                if (stream.readBytes(reinterpret_cast<std::uint8_t*>(out.getData()) + done, step) != step)
                {
                    return false;
                }
                done += step;
            }
            return true;
        }

        // The record is packed: a type byte, five 32-bit values at offsets 1, 5, 9, 13 and 17,
        // then the box corners at 21 and 33, ending at 45. The struct has padding after its first
        // byte, so the fields are copied one by one rather than the record being read straight
        // into it. Values are taken in the host's byte order.
        bool readSegmentRecord(CStream& stream, SStaticMeshSegmentRecord& record)
        {
            std::uint8_t bytes[CStaticMesh::SegmentRecordSize];
            if (stream.readBytes(bytes, sizeof(bytes)) != sizeof(bytes))
            {
                return false;
            }
            record.m_primitiveType = bytes[0];
            std::memcpy(&record.m_startIndex, bytes + 1, 4);
            std::memcpy(&record.m_startVertex, bytes + 5, 4);
            std::memcpy(&record.m_indexCount, bytes + 9, 4);
            std::memcpy(&record.m_vertexCount, bytes + 13, 4);
            std::memcpy(&record.m_materialID, bytes + 17, 4);
            std::memcpy(record.m_boxMin, bytes + 21, 12);
            std::memcpy(record.m_boxMax, bytes + 33, 12);
            return true;
        }

        // Measures each record against the bytes left before CMeshSocket::read consumes it, so a
        // cut record is noticed here. On failure the sockets already read stay in the array, which
        // the caller has to discard.
        bool readSocketRecords(CStream& stream, std::uint32_t count, CArray<CRefPtr<CMeshSocket>>& sockets)
        {
            for (std::uint32_t i = 0; i < count; ++i)
            {
                // The whole record must be there: the name's length, the name, seven floats.
                const std::uint64_t left = stream.getBytesLeft();
                if (left < MinSocketRecordSize)
                {
                    return false;
                }
                const std::int32_t nameLength = stream.readInt32();
                // The length is only peeked at; stepping back its four bytes lets
                // CMeshSocket::read start at the beginning of the record.
                stream.seek(TSeekOrigin::Current, -4);
                // The sign has to be tested before the cast: -1 would become 2^64 - 1, and adding
                // 32 would wrap to 31 and pass. A name of 5 bytes needs 37 bytes in all.
                if (nameLength < 0 || MinSocketRecordSize + static_cast<std::uint64_t>(nameLength) > left)
                {
                    return false;
                }
                sockets.add(CMeshSocket::read(stream));
            }
            return true;
        }

        // The sphere encloses the box: its centre is the box's middle and its radius half the
        // diagonal. A box from (0, 0, 0) to (2, 4, 4) has a diagonal of 6, giving centre (1, 2, 2)
        // and radius 3.
        SSphere3DD sphereOfSegment(const SStaticMeshSegmentRecord& record)
        {
            if (record.m_boxMin[0] >= EmptySegmentBox)
            {
                // The negative radius tells an empty box from one shrunk to a single point, whose
                // radius is 0.
                return SSphere3DD(SVec3DD(0.0, 0.0, 0.0), -1.0);
            }
            const double dx = static_cast<double>(record.m_boxMax[0]) - record.m_boxMin[0];
            const double dy = static_cast<double>(record.m_boxMax[1]) - record.m_boxMin[1];
            const double dz = static_cast<double>(record.m_boxMax[2]) - record.m_boxMin[2];
            const SVec3DD center((static_cast<double>(record.m_boxMin[0]) + record.m_boxMax[0]) * 0.5,
                                 (static_cast<double>(record.m_boxMin[1]) + record.m_boxMax[1]) * 0.5,
                                 (static_cast<double>(record.m_boxMin[2]) + record.m_boxMax[2]) * 0.5);
            return SSphere3DD(center, std::sqrt(dx * dx + dy * dy + dz * dz) * 0.5);
        }

        // Reads everything after the version, strictly in file order, since each part's size
        // follows from the counts and the vertex format before it. It returns at the first problem
        // without rewinding and may leave contents half filled; parse does the rewinding.
        TStaticMeshParseResult parseBody(CStream& stream, SStaticMeshFileContents& contents, bool withSockets)
        {
            contents.m_vertexCount = stream.readUInt32();
            contents.m_indexCount = stream.readUInt32();
            const std::uint32_t segmentCount = stream.readUInt32();
            const std::uint32_t socketCount = stream.readUInt32();
            double box[6];
            for (double& value : box)
            {
                value = stream.readDouble();
            }
            contents.m_boundingBox = SBox3DD(SVec3DD(box[0], box[1], box[2]), SVec3DD(box[3], box[4], box[5]));
            contents.m_headerValue = stream.readFloat();
            contents.m_vertexFormat = CRefPtr<CVertexFormat>::adopt(new CVertexFormat(nullptr));
            contents.m_vertexFormat->read(&stream);
            const std::uint32_t vertexSize = contents.m_vertexFormat->getVertexSize();
            // An index count of 0 does not make a mesh empty: its segments then draw plain vertex
            // ranges.
            if (contents.m_vertexCount == 0 || vertexSize == 0 || segmentCount == 0)
            {
                return TStaticMeshParseResult::Empty;
            }
            // The device would fetch a component lying past its vertex from the next one, or past the buffer.
            const CVertexFormat& format = *contents.m_vertexFormat;
            for (std::int32_t component = 0; component < CVertexFormat::ComponentCount; ++component)
            {
                const std::uint32_t size = format.getComponentSize(component);
                // A component's type can be wider than its declared size, so the larger of the two
                // counts. With a vertex size of 16, a component at offset 12 with size 4 but a
                // 12-byte type would reach byte 24 and is refused.
                const std::uint32_t fetched =
                    std::max(size, CVertexFormat::getTypeSize(format.getComponentType(component)));
                if (size != 0 && format.getComponentOffset(component) + fetched > vertexSize)
                {
                    return TStaticMeshParseResult::Damaged;
                }
            }

            // Widening comes before the multiplication: 65536 vertices of 65536 bytes would come
            // out as 0 in 32 bits.
            if (!readExactly(stream, contents.m_vertices, std::uint64_t(contents.m_vertexCount) * vertexSize))
            {
                return TStaticMeshParseResult::Damaged;
            }
            const std::uint32_t indexCount = contents.m_indexCount;
            // The count alone decides how wide the stored indices are: 65535 of them take 2 bytes
            // each, 65536 take 4. The short ones are widened so that the checks below and the
            // users of contents deal with one type.
            if (indexCount < CStaticMesh::MaxShortIndexCount)
            {
                CArray<std::uint16_t> shortIndices;
                if (!readExactly(stream, shortIndices, indexCount))
                {
                    return TStaticMeshParseResult::Damaged;
                }
                contents.m_indices.setSize(indexCount);
                for (std::uint32_t i = 0; i < indexCount; ++i)
                {
                    contents.m_indices[i] = shortIndices[i];
                }
            }
            else if (!readExactly(stream, contents.m_indices, indexCount))
            {
                return TStaticMeshParseResult::Damaged;
            }
            // Checking the whole list once means a segment only has to prove that its range lies
            // inside the list. An index equal to the vertex count is already outside.
            for (std::uint32_t i = 0; i < indexCount; ++i)
            {
                if (contents.m_indices[i] >= contents.m_vertexCount)
                {
                    return TStaticMeshParseResult::Damaged;
                }
            }

            // Compared with the bytes left before the array is sized, so that a bogus count cannot
            // cause a huge allocation. 1000 segments need 45000 bytes.
            if (std::uint64_t(segmentCount) * CStaticMesh::SegmentRecordSize > stream.getBytesLeft())
            {
                return TStaticMeshParseResult::Damaged;
            }
            contents.m_segments.setSize(segmentCount);
            for (std::uint32_t i = 0; i < segmentCount; ++i)
            {
                SStaticMeshSegmentRecord& record = contents.m_segments[i];
                if (!readSegmentRecord(stream, record))
                {
                    return TStaticMeshParseResult::Damaged;
                }
                // Indexed segments address the shared index list; the others draw their own vertex range.
                const bool fits = isIndexedSegment(indexCount, record.m_indexCount)
                                      ? rangeFits(record.m_startIndex, record.m_indexCount, indexCount)
                                      : rangeFits(record.m_startVertex, record.m_vertexCount, contents.m_vertexCount);
                // One segment out of range rejects the whole mesh, so nothing is uploaded for it.
                if (!fits)
                {
                    return TStaticMeshParseResult::Damaged;
                }
            }
            // Without sockets the result is Ok with the stream standing at the first socket
            // record, and the socket data is not examined.
            if (withSockets && !readSocketRecords(stream, socketCount, contents.m_sockets))
            {
                return TStaticMeshParseResult::Damaged;
            }
            return TStaticMeshParseResult::Ok;
        }

        // There is nothing to prepare: the result is 0, the create callback ignores that argument,
        // and opening and reading the stream both happen there.
        void prepareStaticMeshResource(CReferenced*, std::uint32_t, void*, void*, std::uint64_t* result)
        {
            *result = 0;
        }

        CManaged* createStaticMeshResource(CReferenced* source, std::uint32_t name, void*, void*, std::uint64_t)
        {
            C3DRenderer* renderer = C3DRenderer::getGlobal();
            // The cast gives null both for a missing source and for one that is not a resource
            // location, so the test below covers the two cases.
            auto* location = dynamic_cast<CResourceLocation*>(source);
            if (renderer == nullptr || renderer->getGeometryManager() == nullptr || location == nullptr)
            {
                return nullptr;
            }
            CRefPtr<CStream> stream = location->openStream();
            if (!stream)
            {
                return nullptr;
            }
            // detach hands the counted reference to the caller as a plain pointer; without it the
            // temporary would release the new mesh on return. A failed read comes out as null.
            return CStaticMesh::read(CNameTag::fromID(name), renderer, *stream).detach();
        }
    } // namespace StaticMeshDetail

    void CStaticMesh::registerResourceType()
    {
        SNamedTypeCallbacks callbacks;
        callbacks.load = &StaticMeshDetail::prepareStaticMeshResource;
        callbacks.create = &StaticMeshDetail::createStaticMeshResource;
        callbacks.destroy = &destroyResourceObject;
        // Creating the mesh uploads buffers through the geometry manager, so that step has to run
        // on the render thread.
        callbacks.finishOnRenderThread = true;
        CNameManager::registerTypeManager(CNameTag(TypeName), callbacks, nullptr);
    }

    // Takes its own references to the segments and sockets, so the caller's arrays may go away
    // afterwards. The segments pointer must lead to segmentCount entries. The bounding sphere is
    // derived from the box once, here, and is not read from the file.
    CStaticMesh::CStaticMesh(CNameTag name, C3DRenderer* renderer, CVertexBufferGroup* group,
                             const CRefPtr<CRenderMesh>* segments, std::uint32_t segmentCount, const SBox3DD& box,
                             std::uint32_t indexCount, std::uint32_t vertexCount,
                             const CArray<CRefPtr<CMeshSocket>>& sockets)
        : C3DRenderResource(renderer, name, CNameTag(TypeName)), m_vertexBufferGroup(group), m_boundingBox(box),
          m_boundingSphere(SSphere3DD::fromBox(box)), m_indexCount(indexCount), m_vertexCount(vertexCount)
    {
        m_segments.setSize(segmentCount);
        for (std::uint32_t i = 0; i < segmentCount; ++i)
        {
            m_segments[i] = segments[i];
        }
        m_sockets.setSize(sockets.getSize());
        for (std::uint64_t i = 0; i < sockets.getSize(); ++i)
        {
            m_sockets[i] = sockets[i];
        }
    }

    CStaticMesh::~CStaticMesh()
    {
        // The order is spelled out so that the segments are let go before the vertex buffer group
        // they were created from.
        m_sockets.setSize(0);
        m_segments.setSize(0);
        m_vertexBufferGroup = nullptr;
    }

    TStaticMeshParseResult CStaticMesh::parse(CStream& stream, SStaticMeshFileContents& contents, bool withSockets)
    {
        const std::uint64_t start = stream.getPosition();
        const std::uint32_t magic = stream.readUInt32();
        const std::uint16_t version = stream.readUInt16();
        TStaticMeshParseResult result = TStaticMeshParseResult::WrongVersion;
        if (magic == Magic && version == Version)
        {
            result = StaticMeshDetail::parseBody(stream, contents, withSockets);
        }
        if (result != TStaticMeshParseResult::Ok)
        {
            // This single rewind serves every early return of parseBody. Only the stream is
            // restored; contents may still hold whatever was read before the failure.
            stream.setPosition(start);
        }
        return result;
    }

    CRefPtr<CStaticMesh> CStaticMesh::read(CNameTag name, C3DRenderer* renderer, CStream& stream)
    {
        // parse rewinds by itself when it fails; this position is for failures that come after a
        // successful parse.
        const std::uint64_t start = stream.getPosition();
        SStaticMeshFileContents contents;
        switch (parse(stream, contents, true))
        {
        case TStaticMeshParseResult::Ok:
            break;
        case TStaticMeshParseResult::WrongVersion:
            logPrint("Error: Failed to load static mesh '%s', file version does not match\n",
                     name.getString().getBuffer());
            return {};
        case TStaticMeshParseResult::Damaged:
            logPrint("Error: Failed to load static mesh '%s', file is damaged\n", name.getString().getBuffer());
            return {};
        // An empty mesh yields no mesh but is not logged as an error.
        case TStaticMeshParseResult::Empty:
            return {};
        }
        // Looked up only after parsing, so a damaged file is reported even when there is no
        // renderer.
        CGeometryManager* geometry = renderer != nullptr ? renderer->getGeometryManager() : nullptr;
        if (geometry == nullptr)
        {
            stream.setPosition(start);
            return {};
        }

        // The parsed format belongs to no renderer, so its layout is copied into one made by the
        // geometry manager before a buffer is created with it.
        CRefPtr<CVertexFormat> format = geometry->createVertexFormat();
        format->assign(*contents.m_vertexFormat);
        CRefPtr<CVertexBuffer> vertexBuffer = geometry->createVertexBufferFromData(
            format.get(), TBufferUsage::Static, contents.m_vertices.getData(), contents.m_vertexCount);
        if (!vertexBuffer)
        {
            stream.setPosition(start);
            return {};
        }
        CRefPtr<CIndexBuffer> indexBuffer;
        const std::uint32_t indexCount = contents.m_indexCount;
        // Without indices the buffer reference stays empty and the group below is made with a null
        // index buffer.
        if (indexCount != 0)
        {
            // This must be the same limit as in parseBody: below it the values came from 16-bit
            // data, so narrowing them back loses nothing. 36 indices then take 72 bytes instead of
            // 144.
            if (indexCount < MaxShortIndexCount)
            {
                CArray<std::uint16_t> shortIndices;
                shortIndices.setSize(indexCount);
                for (std::uint32_t i = 0; i < indexCount; ++i)
                {
                    shortIndices[i] = static_cast<std::uint16_t>(contents.m_indices[i]);
                }
                indexBuffer = geometry->createIndexBuffer16(shortIndices.getData(), indexCount, 0);
            }
            else
            {
                indexBuffer = geometry->createIndexBuffer(TBufferUsage::Static, contents.m_indices.getData(), indexCount);
            }
            if (!indexBuffer)
            {
                stream.setPosition(start);
                return {};
            }
        }
        CRefPtr<CVertexBufferGroup> group = geometry->createVertexBufferGroup(&vertexBuffer, 1, indexBuffer.get());

        CArray<CRefPtr<CRenderMesh>> segments;
        segments.setSize(contents.m_segments.getSize());
        for (std::uint64_t i = 0; i < contents.m_segments.getSize(); ++i)
        {
            const SStaticMeshSegmentRecord& record = contents.m_segments[i];
            const SBox3DD box(SVec3DD(record.m_boxMin[0], record.m_boxMin[1], record.m_boxMin[2]),
                              SVec3DD(record.m_boxMax[0], record.m_boxMax[1], record.m_boxMax[2]));
            // All segments share the one group and differ in their ranges, bounds and primitive
            // type. The sphere is computed from the segment's own box, not the mesh's.
            segments[i] = geometry->createRenderMeshFromGroup(
                group.get(), box, StaticMeshDetail::sphereOfSegment(record), record.m_vertexCount,
                record.m_indexCount, static_cast<TPrimitiveType>(record.m_primitiveType), record.m_startIndex,
                record.m_startVertex);
            if (segments[i])
            {
                // Materials are stored as name ids and looked up here. The local reference keeps
                // the instance alive while it is handed to the segment as a plain pointer.
                CRefPtr<CCompiledMaterialInstance> material =
                    CMaterialManager::findMaterialInstance(CNameTag::fromID(record.m_materialID));
                segments[i]->setMaterialInstance(material.get());
            }
        }
        // Equal counts suggest that no vertex is shared between triangles. A cube with 24 vertices
        // and 36 indices passes quietly, while one with 36 of each is reported; loading goes on
        // either way.
        if (contents.m_vertexCount == indexCount)
        {
            logPrint("Warning: static mesh '%s' has %d vertices and %d indices, does not seem optimized..\n",
                     name.getString().getBuffer(), static_cast<int>(contents.m_vertexCount),
                     static_cast<int>(indexCount));
        }
        CRefPtr<CStaticMesh> mesh =
            geometry->createStaticMesh(name, group.get(), segments.getData(), static_cast<std::uint32_t>(segments.getSize()),
                                       contents.m_boundingBox, indexCount, contents.m_vertexCount, contents.m_sockets);
        // The header value is not a constructor argument, so it has to be carried over separately.
        mesh->setHeaderValue(contents.m_headerValue);
        return mesh;
    }

    // Reads the header in the same order as parseBody, but uses the counts only to work out how
    // far to jump. The stream moves past the mesh only when everything was found; each other way
    // out puts it back at start.
    bool CStaticMesh::readSockets(CStream& stream, CArray<CRefPtr<CMeshSocket>>& sockets, std::uint64_t start)
    {
        if (stream.readUInt16() != Version)
        {
            stream.setPosition(start);
            return false;
        }
        const std::uint32_t vertexCount = stream.readUInt32();
        const std::uint32_t indexCount = stream.readUInt32();
        const std::uint32_t segmentCount = stream.readUInt32();
        const std::uint32_t socketCount = stream.readUInt32();
        // Jumps over the bounding box, six doubles, and the header float.
        stream.seek(TSeekOrigin::Current, 48 + 4);
        // The format has to be read even here, because it gives the vertex size and because
        // reading it brings the stream to the vertex data.
        auto format = CRefPtr<CVertexFormat>::adopt(new CVertexFormat(nullptr));
        format->read(&stream);
        const std::uint32_t vertexSize = format->getVertexSize();
        if (vertexCount == 0 || vertexSize == 0 || segmentCount == 0)
        {
            stream.setPosition(start);
            return true;
        }
        // Follows the same index width rule as parseBody. 300 indices take 600 bytes and 100
        // vertices of 32 bytes take 3200, so 3800 bytes are skipped.
        const std::uint64_t indexBytes = std::uint64_t(indexCount) * (indexCount < MaxShortIndexCount ? 2 : 4);
        const std::uint64_t skip = indexBytes + std::uint64_t(vertexCount) * vertexSize;
        // A file cut short adds no sockets at all.
        CArray<CRefPtr<CMeshSocket>> found;
        // The segment records are counted in as well, so a cut file is found out before the seek.
        bool complete = skip + std::uint64_t(segmentCount) * SegmentRecordSize <= stream.getBytesLeft();
        if (complete)
        {
            stream.seek(TSeekOrigin::Current, static_cast<std::int64_t>(skip));
            SStaticMeshSegmentRecord record;
            // The record values are dropped; reading them just moves the stream on to the sockets.
            for (std::uint32_t i = 0; complete && i < segmentCount; ++i)
            {
                complete = StaticMeshDetail::readSegmentRecord(stream, record);
            }
            complete = complete && StaticMeshDetail::readSocketRecords(stream, socketCount, found);
        }
        if (!complete)
        {
            stream.setPosition(start);
            // True only says that the version matched. For the caller, a file cut short looks like
            // a mesh without sockets.
            return true;
        }
        // Found sockets are appended, so those already in the caller's array stay.
        for (std::uint64_t i = 0; i < found.getSize(); ++i)
        {
            sockets.add(found[i]);
        }
        return true;
    }

    // draw and drawInstanced do not call this themselves; binding is left to whoever draws the
    // mesh.
    void CStaticMesh::bindGeometry()
    {
        m_renderer->bindVertexBufferGroup(m_vertexBufferGroup.get());
    }

    void CStaticMesh::unbindGeometry()
    {
        m_renderer->unbindVertexBufferGroup();
    }

    void CStaticMesh::draw()
    {
        // Segments are rendered in file order, with no culling or sorting at this level.
        for (std::uint64_t i = 0; i < m_segments.getSize(); ++i)
        {
            m_segments[i]->render();
        }
    }

    void CStaticMesh::drawInstanced(std::uint32_t instanceCount)
    {
        // Each segment gets its own instanced call: 3 segments with 100 instances make 3 calls of
        // 100 instances.
        for (std::uint64_t i = 0; i < m_segments.getSize(); ++i)
        {
            m_segments[i]->renderInstanced(instanceCount);
        }
    }

    CRefPtr<CStaticMeshInstance> CStaticMesh::createInstance()
    {
        // adopt takes over the reference the new object starts with instead of adding another, so
        // the returned pointer does not leave one too many behind.
        auto instance = CRefPtr<CStaticMeshInstance>::adopt(new CStaticMeshInstance(this));
        instance->setManager(&IRenderer::CGlobalRenderInstanceManager::getInstance());
        return instance;
    }

    CMeshSocket* CStaticMesh::findSocket(std::uint32_t nameID) const
    {
        // A plain linear search in file order, so when names repeat the later sockets cannot be
        // reached through it. The mesh keeps owning the result, so a caller that may outlive the
        // mesh needs its own reference.
        for (std::uint64_t i = 0; i < m_sockets.getSize(); ++i)
        {
            if (m_sockets[i]->m_nameID == nameID)
            {
                return m_sockets[i].get();
            }
        }
        return nullptr;
    }
} // namespace Orvane::Engine
