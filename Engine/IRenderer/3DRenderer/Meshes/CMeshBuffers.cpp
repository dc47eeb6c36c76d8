/*
 * Brings GPU buffers and render meshes in line with a mesh's indices, vertex streams and
 * primitives. Control enters through updateBuffers, which handles the index buffer first, then the
 * vertex buffers, then the group that binds them, and last the render meshes that draw from the
 * group. A buffer that is large enough is rewritten in place; otherwise it is replaced, and a
 * replaced buffer calls for a new group. Dirty ranges include both ends, and None marks a clean
 * one.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Types/CUCString.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CBuffer.h"
#include "IRenderer/3DRenderer/CGeometryManager.h"
#include "IRenderer/3DRenderer/CRenderMesh.h"
#include "IRenderer/3DRenderer/CVertexFormat.h"
#include "IRenderer/3DRenderer/Meshes/CMesh.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"

#include <algorithm>
#include <cstring>

namespace Orvane::Engine
{
    namespace MeshBuffersDetail
    {
        constexpr std::uint32_t WriteLock = 2;
        constexpr std::uint32_t WriteDiscardLock = 3;

        // Callers get a reference and need no null check: a null renderer and one without a
        // geometry manager both end in the same exception.
        CGeometryManager& geometryOf(C3DRenderer* renderer)
        {
            CGeometryManager* geometry = renderer != nullptr ? renderer->getGeometryManager() : nullptr;
            if (geometry == nullptr)
            {
                ORVANE_RAISE(CInvalidOperationException, "The renderer has no geometry manager\n");
            }
            return *geometry;
        }
    } // namespace MeshBuffersDetail

    // Replaces the index buffer with one holding the whole index array. The old buffer is let go
    // before the checks, so an empty mesh ends up with none.
    void CMesh::createIndexBuffer()
    {
        m_indexBuffer = nullptr;
        const std::uint32_t count = getIndexCount();
        // Indices are taken as whole triangles: 6 passes, 7 leaves a remainder of 1 and raises.
        if (count % 3 != 0)
        {
            ORVANE_RAISE(CInvalidOperationException, "Invalid number of indices\n");
        }
        if (count > 0)
        {
            m_indexBuffer = MeshBuffersDetail::geometryOf(m_renderer)
                                .createIndexBuffer(TBufferUsage::Default, m_data.m_indices.getData(), count);
        }
    }

    // Uploads start..end when the present buffer can hold the whole index array. Otherwise it
    // builds a new buffer from all indices and ignores the range.
    void CMesh::updateIndexBuffer(unsigned start, unsigned end)
    {
        if (end < start)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid range arguments\n");
        }
        const std::uint32_t count = getIndexCount();
        if (m_indexBuffer && m_indexBuffer->getElementCount() >= count)
        {
            if (end >= count)
            {
                ORVANE_RAISE(CInvalidOperationException, "Cannot update index buffer, range is too high\n");
            }
            // Both ends count, hence the + 1: start 3 and end 5 give 3 indices. The lock is given
            // elements, while memcpy needs bytes, 12 in this case.
            const std::uint32_t length = end - start + 1;
            void* memory = m_indexBuffer->lock(start, length, MeshBuffersDetail::WriteDiscardLock);
            if (memory == nullptr)
            {
                ORVANE_RAISE(CInternalErrorException, "Cannot lock index buffer\n");
            }
            std::memcpy(memory, m_data.m_indices.getData() + start, static_cast<std::size_t>(length) * 4);
            m_indexBuffer->unlock();
            return;
        }
        createIndexBuffer();
    }

    // Works slot by slot: drops a buffer whose data is gone, rewrites one that is big enough, and
    // creates one that is absent or too small. The index buffer must already be current, because
    // the group check at the end compares against it.
    void CMesh::updateVertexBuffers(unsigned start, unsigned end)
    {
        if (end < start)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid range arguments\n");
        }
        const std::uint32_t vertexCount = m_data.m_vertexCount;
        bool rebuildGroup = false;
        for (unsigned id = 0; id < C_MESH_MAX_STREAMS; ++id)
        {
            SMeshStream* stream = m_data.m_streams[id];
            CRefPtr<CVertexBuffer>& buffer = m_vertexBuffers[id];
            // A stream without vertices has nothing to upload: the device takes no empty buffer.
            if (stream == nullptr || vertexCount == 0)
            {
                if (buffer)
                {
                    buffer = nullptr;
                    rebuildGroup = true;
                }
                continue;
            }
            if (buffer && buffer->getElementCount() >= vertexCount)
            {
                // A range left from before the streams shrank uploads only what still exists.
                if (start < vertexCount)
                {
                    // vertexCount is at least 1 here, so the subtraction cannot wrap. With 100
                    // vertices and a range of 90..120, last becomes 99 and 10 vertices are copied.
                    const std::uint32_t last = std::min(end, vertexCount - 1);
                    const std::uint32_t length = last - start + 1;
                    if (void* memory = buffer->lock(start, length, MeshBuffersDetail::WriteLock))
                    {
                        std::memcpy(memory, stream->element(start), static_cast<std::size_t>(length) * stream->m_stride);
                        buffer->unlock();
                    }
                }
                continue;
            }
            CUCString semantic;
            CRefPtr<CVertexFormat> format = CRenderMesh::createStreamFormat(m_renderer, id, stream->m_stride, semantic);
            buffer = MeshBuffersDetail::geometryOf(m_renderer)
                         .createVertexBufferFromData(format.get(), TBufferUsage::Default, stream->m_data, vertexCount);
            rebuildGroup = true;
        }
        // The group is tied to particular buffer objects, so a swapped or dropped buffer makes it
        // stale, while contents rewritten in place do not.
        if (rebuildGroup || !m_vertexBufferGroup || m_vertexBufferGroup->getIndexBuffer() != m_indexBuffer.get())
        {
            _rebuildVertexBufferGroup();
        }
    }

    void CMesh::_rebuildVertexBufferGroup()
    {
        m_vertexBufferGroup = MeshBuffersDetail::geometryOf(m_renderer)
                                  .createVertexBufferGroup(m_vertexBuffers, C_MESH_MAX_STREAMS, m_indexBuffer.get());
    }

    // The mesh data stays, so the next updateBuffers finds which buffers are missing and creates
    // them again from it.
    void CMesh::releaseBuffers()
    {
        m_indexBuffer = nullptr;
        for (CRefPtr<CVertexBuffer>& buffer : m_vertexBuffers)
        {
            buffer = nullptr;
        }
    }

    // Does only what the dirty marks and missing buffers call for. A change to primitives alone
    // uploads nothing and just refreshes the render meshes.
    void CMesh::updateBuffers()
    {
        bool rebuild = m_primitivesDirty;
        // Without indices there is no index buffer to make, and nothing for the render meshes to redo.
        if (m_dirtyIndexStart != None || (!m_indexBuffer && getIndexCount() > 0))
        {
            // When only the buffer is missing, both arguments are None. They pass the range check
            // because they are equal, and go unused because updateIndexBuffer then creates the
            // buffer.
            updateIndexBuffer(m_dirtyIndexStart, m_dirtyIndexEnd);
            rebuild = true;
            // Cleared only after the upload has returned, so an exception leaves the range marked.
            m_dirtyIndexStart = None;
            m_dirtyIndexEnd = None;
        }
        // Without a group the loop is skipped and updateVertexBuffers runs, which creates one.
        // Otherwise a slot must have a buffer exactly when it has a stream and the mesh has
        // vertices; the first mismatch ends the loop.
        bool buffersInLine = m_vertexBufferGroup.get() != nullptr;
        for (unsigned id = 0; id < C_MESH_MAX_STREAMS && buffersInLine; ++id)
        {
            const bool wantsBuffer = m_data.m_streams[id] != nullptr && m_data.m_vertexCount > 0;
            buffersInLine = wantsBuffer == (m_vertexBuffers[id].get() != nullptr);
        }
        if (m_dirtyVertexStart == None && buffersInLine)
        {
            // The group binds the index buffer too: a new index buffer needs a new group.
            if (m_vertexBufferGroup->getIndexBuffer() != m_indexBuffer.get())
            {
                _rebuildVertexBufferGroup();
                rebuild = true;
            }
            if (rebuild)
            {
                _updateRenderMeshes();
            }
            return;
        }
        updateVertexBuffers(m_dirtyVertexStart, m_dirtyVertexEnd);
        m_dirtyVertexStart = None;
        m_dirtyVertexEnd = None;
        _updateRenderMeshes();
    }

    // Grows box over the positions the primitive uses and derives sphere from it. Indexed
    // primitives go through the index array, others read a run of vertices directly. Unless stream
    // 0 holds Float3 values, box and sphere keep what the caller put in them.
    void CMesh::_computePrimitiveBounds(const CPrimitive& primitive, SBox3DD& box, SSphere3DD& sphere)
    {
        SMeshStream* positionStream = m_data.m_streams[0];
        if (positionStream == nullptr || positionStream->m_type != static_cast<std::int32_t>(TMeshStreamType::Float3))
        {
            return;
        }
        const CArray<SVec3DF>& positions = *positionStream->getArray<SVec3DF>();
        if (primitive.m_indexCount > 0)
        {
            // Added in 64 bits so that the check below sees the true end: a start of 4294967290
            // plus a count of 10 would wrap to 4 in 32 bits.
            const std::uint64_t end = static_cast<std::uint64_t>(primitive.m_indexStart) + primitive.m_indexCount;
            if (end > m_data.m_indices.getSize())
            {
                ORVANE_RAISE(CInternalErrorException, "Invalid number of indices!\n");
            }
            for (std::uint64_t i = primitive.m_indexStart; i < end; ++i)
            {
                const SVec3DF& p = positions[m_data.m_indices[i]];
                box.extend(SVec3DD(p.x, p.y, p.z));
            }
        }
        else
        {
            const std::uint64_t end = static_cast<std::uint64_t>(primitive.m_vertexStart) + primitive.m_vertexCount;
            if (end > m_data.m_vertexCount)
            {
                ORVANE_RAISE(CInternalErrorException, "Invalid number of vertices!\n");
            }
            for (std::uint64_t v = primitive.m_vertexStart; v < end; ++v)
            {
                const SVec3DF& p = positions[v];
                box.extend(SVec3DD(p.x, p.y, p.z));
            }
        }
        sphere = SSphere3DD::fromBox(box);
    }

    // Pairs primitive i with render mesh i: an existing render mesh is updated, and a primitive
    // past the end of the list gets a new one appended. The group must be current by now, since
    // the render meshes are given it here.
    void CMesh::_updateRenderMeshes()
    {
        for (std::uint64_t i = 0; i < m_data.m_primitives.getSize(); ++i)
        {
            CPrimitive& primitive = m_data.m_primitives[i];
            SBox3DD box;
            // The radius of -1 remains when no bounds can be computed.
            SSphere3DD sphere(SVec3DD(0.0, 0.0, 0.0), -1.0);
            _computePrimitiveBounds(primitive, box, sphere);
            const float bounds[6] = {static_cast<float>(box.min.x), static_cast<float>(box.min.y),
                                     static_cast<float>(box.min.z), static_cast<float>(box.max.x),
                                     static_cast<float>(box.max.y), static_cast<float>(box.max.z)};
            std::memcpy(primitive.m_boundingBox, bounds, sizeof(bounds));
            const auto type = static_cast<TPrimitiveType>(primitive.m_type);
            if (i < m_renderMeshes.getSize())
            {
                CRenderMesh* mesh = m_renderMeshes[i].get();
                mesh->setGeometry(m_vertexBufferGroup.get(), primitive.m_vertexCount, primitive.m_indexCount, type,
                                  primitive.m_indexStart, primitive.m_vertexStart);
                mesh->setBounds(box, sphere);
                CCompiledMaterialInstance* current = mesh->getMaterialInstance();
                // The lookup runs only when the material differs or none is set. If the ID is not
                // found, the current instance stays and the lookup is tried again on the next
                // update.
                if (current == nullptr || current->getMaterial()->getName().getID() != primitive.m_materialID)
                {
                    CRefPtr<CCompiledMaterialInstance> found =
                        CMaterialManager::findMaterialInstance(CNameTag::fromID(primitive.m_materialID));
                    if (found)
                    {
                        mesh->setMaterialInstance(found.get());
                    }
                }
            }
            else
            {
                CRefPtr<CRenderMesh> mesh = MeshBuffersDetail::geometryOf(m_renderer)
                                                .createRenderMeshFromGroup(m_vertexBufferGroup.get(), box, sphere,
                                                                           primitive.m_vertexCount, primitive.m_indexCount,
                                                                           type, primitive.m_indexStart,
                                                                           primitive.m_vertexStart);
                mesh->setMaterialInstance(
                    CMaterialManager::findMaterialInstance(CNameTag::fromID(primitive.m_materialID)).get());
                m_renderMeshes.add(mesh);
            }
        }
        m_data.computeSurfaceArea();
        m_primitivesDirty = false;
    }

    // Draws the render meshes as they stand; pending edits are not uploaded from here, so
    // updateBuffers has to run first.
    void CMesh::render()
    {
        for (std::uint64_t i = 0; i < m_renderMeshes.getSize(); ++i)
        {
            m_renderMeshes[i]->render();
        }
    }

    // Uploads pending changes first, so a mesh that has just been filled already has its render
    // meshes. The list keeps its own reference to the returned object.
    CRenderMesh* CMesh::getRenderMesh()
    {
        updateBuffers();
        if (m_renderMeshes.isEmpty())
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid mesh segment index!\n");
        }
        return m_renderMeshes[0].get();
    }
} // namespace Orvane::Engine
