#pragma once

#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IKernel/Maths/3D/SPlane3DF.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "IRenderer/3DRenderer/C3DRenderResource.h"
#include "IRenderer/3DRenderer/Meshes/CMeshData.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CIndexBuffer;
    class CRenderMesh;
    class CStream;
    class CVertexBuffer;
    class CVertexBufferGroup;
    struct STangentVertex;

    // The engine's editable mesh in main memory: typed vertex streams, one index list and primitives,
    // mirrored lazily into GPU buffers and one render mesh per primitive. Edits only widen the dirty
    // ranges; updateBuffers uploads them. No lock: one thread uses a mesh at a time.
    class CMesh : public C3DRenderResource
    {
    public:
        static constexpr const char* TypeName = "Mesh";
        static constexpr std::uint32_t None = 0xFFFFFFFFu;

        CMesh(CNameTag name, C3DRenderer* renderer);
        ~CMesh() override;
        CMesh(const CMesh&) = delete;
        CMesh& operator=(const CMesh&) = delete;

        // GPU side.
        virtual void createIndexBuffer();
        virtual void updateIndexBuffer(unsigned start, unsigned end);
        virtual void updateVertexBuffers(unsigned start, unsigned end);
        virtual void invalidateVertices(unsigned start, unsigned end);
        virtual void invalidateIndices(unsigned start, unsigned end);
        virtual void invalidatePrimitives(unsigned start, unsigned end);

        // Clears the geometry, the render meshes and the index buffer; vertex buffers and the group stay.
        virtual void clear();

        // Streams, by id 0 to 14.
        virtual void createStream(unsigned id, TMeshStreamType type, bool normalized);
        virtual void destroyStream(unsigned id);
        virtual SMeshStream* getStream(unsigned id);
        virtual bool hasStream(unsigned id);
        virtual CArray<SVec3DF>* getStreamFloat3(unsigned id);
        virtual CArray<SVec2DF>* getStreamFloat2(unsigned id);
        virtual CArray<SVec4DF>* getStreamFloat4(unsigned id);
        virtual CArray<SColorB>* getStreamColor(unsigned id);

        // Building: one item (begin, set, end) or a set of ids (begin(start, end), set by id, end).
        // Beginning past the end grows the data with defaults.
        virtual unsigned beginVertex(int id = -1);
        virtual void setStreamData(unsigned vertex, unsigned stream, const SVec3DF& value);
        virtual void setStreamData(unsigned stream, const SVec3DF& value);
        virtual void setStreamData(unsigned vertex, unsigned stream, const SVec2DF& value);
        virtual void setStreamData(unsigned stream, const SVec2DF& value);
        virtual void setStreamData(unsigned vertex, unsigned stream, const SVec4DF& value);
        virtual void setStreamData(unsigned stream, const SVec4DF& value);
        virtual void setStreamData(unsigned vertex, unsigned stream, const SColorB& value);
        virtual void setStreamData(unsigned stream, const SColorB& value);
        virtual void endVertex();
        virtual void beginVertices(unsigned start, unsigned end);
        virtual void endVertices();
        virtual unsigned beginIndex(int id = -1);
        virtual void setIndex(unsigned position, unsigned value);
        virtual void setIndex(unsigned value);
        virtual void endIndex();
        virtual void beginIndices(unsigned start, unsigned end);
        virtual void endIndices();
        virtual unsigned beginPrimitive(int id = -1);
        virtual void setPrimitive(unsigned primitive, const CPrimitive& value);
        virtual void setPrimitive(const CPrimitive& value);
        virtual void endPrimitive();
        virtual void beginPrimitives(unsigned start, unsigned end);
        virtual void endPrimitives();

        // Derived data.
        virtual void centerVertices();
        virtual void updateBounds();
        virtual void genNormals(unsigned positionStream, unsigned normalStream);
        // Angle-weighted tangents (and bitangents) from positions, normals and texture coordinates of a
        // triangle-list mesh; a vertex whose corners disagree is split. bitangentStream None packs the
        // handedness into a Float4 tangent stream.
        void genTangents(unsigned positionStream, unsigned normalStream, unsigned texCoordStream,
                         unsigned tangentStream, unsigned bitangentStream);
        // genTangents, then every vertex invalidated for upload.
        virtual void generateTangents(unsigned positionStream, unsigned normalStream, unsigned texCoordStream,
                                      unsigned tangentStream, unsigned bitangentStream);

        // Processing.
        // Fills targetStream with spherical coordinates of the positions around the centre of the box.
        virtual void genSphericalTexCoords(unsigned sourceStream, unsigned targetStream);
        // 0: wholly on the positive side, 1: wholly negative (nothing made); 2: split into "_pos" and
        // "_neg" meshes, each handed over with one reference.
        virtual std::int32_t splitByPlane(const SPlane3DF& plane, CMesh** positive, CMesh** negative);
        // Appends one mesh per occupied grid cell to result, each with one reference for the caller.
        virtual void splitByGrid(CArray<CMesh*>& result, const SVec3DF& cellSize, const SVec3DF& origin);
        virtual void merge(CMesh* other, bool createStreams);
        // Joins the indexed primitives of one material.
        virtual void mergePrimitives();
        // Welds vertices whose bytes are equal in every stream.
        virtual void optimizeStreams();
        // Reorders each primitive's triangles for a post-transform cache of cacheSize entries.
        virtual void optimizeVertexCache(int cacheSize);
        // Renumbers vertices in first-use order and drops unused ones.
        virtual void optimizeVertexOrder();
        virtual void optimize();
        virtual void validate();
        // Transforms elements start to end (None: to the last) of a Float3, Float2 or Float4 stream.
        virtual void applyMatrix(unsigned streamID, const SMatrix44F& matrix, unsigned start, unsigned end);
        virtual void fixTJunctions(float relativeTolerance);
        virtual void setBoundingBox(const SBox3DD& box);

        // Upload, drawing, files.
        virtual void render();
        virtual void updateBuffers();
        virtual void save(CStream& stream);
        virtual bool load(CStream& stream);

        // Editing used by the processing operations. Both meshes must hold the same streams.
        void appendVertex(const CMesh& source, unsigned vertex);
        unsigned appendInterpolatedVertex(const CMesh& source, unsigned a, float wa, unsigned b, float wb);
        void addTriangle(unsigned primitive, unsigned i0, unsigned i1, unsigned i2);

        void computeBoundingBox();

        static void optimizeStreams(CMeshData& data);
        static void optimizeVertexCache(CMeshData& data, int cacheSize);
        static void _optimizeTriangleOrder(std::uint32_t* indices, std::uint32_t indexCount, std::uint32_t vertexCount,
                                           int cacheSize);
        static void mergePrimitives(CMeshData& data);
        // Releases the index buffer and the vertex buffers so that the next update recreates them.
        void releaseBuffers();
        // updateBuffers, then the first render mesh; "Invalid mesh segment index!\n" when there is none.
        CRenderMesh* getRenderMesh();

        CMeshData& getData() { return m_data; }
        const CMeshData& getData() const { return m_data; }
        std::uint32_t getVertexCount() const { return m_data.m_vertexCount; }
        std::uint32_t getIndexCount() const { return static_cast<std::uint32_t>(m_data.m_indices.getSize()); }
        std::uint32_t getPrimitiveCount() const { return static_cast<std::uint32_t>(m_data.m_primitives.getSize()); }
        const SBox3DD& getBoundingBox() const { return m_data.m_boundingBox; }
        const SSphere3DD& getBoundingSphere() const { return m_data.m_boundingSphere; }
        const SVec3DF& getCenter() const { return m_center; }
        float getSurfaceArea() const { return m_data.m_surfaceArea; }
        bool areBoundsDirty() const { return m_boundsDirty; }
        bool arePrimitivesDirty() const { return m_primitivesDirty; }
        std::uint32_t getDirtyVertexStart() const { return m_dirtyVertexStart; }
        std::uint32_t getDirtyVertexEnd() const { return m_dirtyVertexEnd; }
        std::uint32_t getDirtyIndexStart() const { return m_dirtyIndexStart; }
        std::uint32_t getDirtyIndexEnd() const { return m_dirtyIndexEnd; }
        CVertexBuffer* getVertexBuffer(unsigned id) const { return id < C_MESH_MAX_STREAMS ? m_vertexBuffers[id].get() : nullptr; }
        CIndexBuffer* getIndexBuffer() const { return m_indexBuffer.get(); }
        CVertexBufferGroup* getVertexBufferGroup() const { return m_vertexBufferGroup.get(); }
        const CArray<CRefPtr<CRenderMesh>>& getRenderMeshes() const { return m_renderMeshes; }

    protected:
        void _updateRenderMeshes();
        // Adds one corner's weighted frame to the vertex or splits it; the vertex the corner must use.
        unsigned _genTangentsAddCorner(CArray<STangentVertex>& records, CArray<unsigned>& map, unsigned vertex,
                                       const SVec3DF& tangent, const SVec3DF& bitangent);
        void _computePrimitiveBounds(const CPrimitive& primitive, SBox3DD& box, SSphere3DD& sphere);
        // Grows every present stream with defaults to count vertices.
        void _growVertices(std::uint32_t count);
        // The checks of the set form of setStreamData; the stream to write.
        SMeshStream* _streamForSet(unsigned vertex, unsigned stream, TMeshStreamType type);
        SMeshStream* _streamForItem(unsigned stream, TMeshStreamType type);
        // A new group over the fifteen slots and the index buffer, registered with the geometry manager.
        void _rebuildVertexBufferGroup();

        CRefPtr<CVertexBuffer> m_vertexBuffers[C_MESH_MAX_STREAMS];
        CRefPtr<CIndexBuffer> m_indexBuffer;
        CRefPtr<CVertexBufferGroup> m_vertexBufferGroup;
        CArray<CRefPtr<CRenderMesh>> m_renderMeshes;
        void* m_userBuffer = nullptr;
        CMeshData m_data;
        std::uint32_t m_currentItem = None;
        std::uint32_t m_rangeStart = None;
        std::uint32_t m_rangeEnd = None;
        SVec3DF m_center;
        bool m_boundsDirty = false;
        std::uint32_t m_dirtyVertexStart = None;
        std::uint32_t m_dirtyVertexEnd = None;
        std::uint32_t m_dirtyIndexStart = None;
        std::uint32_t m_dirtyIndexEnd = None;
        bool m_primitivesDirty = false;
    };
} // namespace Orvane::Engine
