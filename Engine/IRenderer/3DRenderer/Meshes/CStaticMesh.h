#pragma once

#include "IKernel/Maths/3D/SBox3DD.h"
#include "IKernel/Maths/3D/SSphere3DD.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "IRenderer/3DRenderer/C3DRenderResource.h"
#include "IRenderer/3DRenderer/Meshes/CMeshSocket.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CRenderMesh;
    class CStaticMeshInstance;
    class CStream;
    class CVertexBufferGroup;
    class CVertexFormat;

    // One 45-byte segment record of a static mesh file.
    struct SStaticMeshSegmentRecord
    {
        std::uint8_t m_primitiveType = 0;
        std::uint32_t m_startIndex = 0;
        std::uint32_t m_startVertex = 0;
        std::uint32_t m_indexCount = 0;
        std::uint32_t m_vertexCount = 0;
        std::uint32_t m_materialID = 0;
        float m_boxMin[3] = {};
        float m_boxMax[3] = {};
    };

    // A static mesh file taken apart without a renderer: what the renderer uploads and what collision
    // meshes are built from.
    struct SStaticMeshFileContents
    {
        std::uint32_t m_vertexCount = 0;
        std::uint32_t m_indexCount = 0;
        SBox3DD m_boundingBox;
        float m_headerValue = 0.0f;
        // Not registered anywhere and bound to no renderer.
        CRefPtr<CVertexFormat> m_vertexFormat;
        CArray<std::uint8_t> m_vertices;
        // Widened to 32 bits whatever the file stores.
        CArray<std::uint32_t> m_indices;
        CArray<SStaticMeshSegmentRecord> m_segments;
        CArray<CRefPtr<CMeshSocket>> m_sockets;
    };

    enum class TStaticMeshParseResult
    {
        Ok,
        // Another magic or version.
        WrongVersion,
        // No vertices, a vertex size of 0 or no segments.
        Empty,
        // Data missing, or an index or segment range outside the vertices and indices.
        Damaged,
    };

    // An immutable mesh ready for drawing: one vertex buffer and one index buffer bound as a group, the
    // segments drawn from them, bounds and sockets. Named "StaticMesh" resources, owned by the geometry
    // manager.
    class CStaticMesh : public C3DRenderResource
    {
    public:
        static constexpr const char* TypeName = "StaticMesh";
        static constexpr std::uint32_t Magic = 0x6D73726F; // "orsm"
        static constexpr std::uint16_t Version = 4;
        static constexpr std::uint32_t SegmentRecordSize = 45;
        // Below this many indices the file stores 16-bit indices.
        static constexpr std::uint32_t MaxShortIndexCount = 65536;

        // Made only through CGeometryManager::createStaticMesh.
        CStaticMesh(CNameTag name, C3DRenderer* renderer, CVertexBufferGroup* group,
                    const CRefPtr<CRenderMesh>* segments, std::uint32_t segmentCount, const SBox3DD& box,
                    std::uint32_t indexCount, std::uint32_t vertexCount,
                    const CArray<CRefPtr<CMeshSocket>>& sockets);
        ~CStaticMesh() override;
        CStaticMesh(const CStaticMesh&) = delete;
        CStaticMesh& operator=(const CStaticMesh&) = delete;

        // A new mesh registered with the renderer's geometry manager, or empty with the stream back where
        // it was.
        static CRefPtr<CStaticMesh> read(CNameTag name, C3DRenderer* renderer, CStream& stream);
        // The whole file after its magic and version check, renderer-free; on anything but Ok the stream is
        // back where it was. Sockets are read only when asked for.
        static TStaticMeshParseResult parse(CStream& stream, SStaticMeshFileContents& contents, bool withSockets);
        // The stream is past a checked magic: keeps only the sockets, skipping the data in one seek. False
        // (stream at start) for another version; true otherwise, with no sockets for an empty mesh.
        static bool readSockets(CStream& stream, CArray<CRefPtr<CMeshSocket>>& sockets, std::uint64_t start);

        // The "StaticMesh" resource kind: read on the render thread by the global renderer's geometry
        // manager.
        static void registerResourceType();

        virtual void bindGeometry();
        virtual void unbindGeometry();
        virtual void draw();
        virtual void drawInstanced(std::uint32_t instanceCount);

        // A new unnamed instance, registered with the renderer's render objects.
        CRefPtr<CStaticMeshInstance> createInstance();
        // The first socket with the name id (not a new reference), or null.
        CMeshSocket* findSocket(std::uint32_t nameID) const;

        CVertexBufferGroup* getVertexBufferGroup() const { return m_vertexBufferGroup.get(); }
        std::uint32_t getSegmentCount() const { return static_cast<std::uint32_t>(m_segments.getSize()); }
        CRenderMesh* getSegment(std::uint32_t index) const { return m_segments[index].get(); }
        const SBox3DD& getBoundingBox() const { return m_boundingBox; }
        const SSphere3DD& getBoundingSphere() const { return m_boundingSphere; }
        std::uint32_t getIndexCount() const { return m_indexCount; }
        std::uint32_t getVertexCount() const { return m_vertexCount; }
        const CArray<CRefPtr<CMeshSocket>>& getSockets() const { return m_sockets; }
        // Carried by the file and kept; nothing interprets it.
        float getHeaderValue() const { return m_headerValue; }
        void setHeaderValue(float value) { m_headerValue = value; }

    private:
        CRefPtr<CVertexBufferGroup> m_vertexBufferGroup;
        CArray<CRefPtr<CRenderMesh>> m_segments;
        SBox3DD m_boundingBox;
        SSphere3DD m_boundingSphere;
        std::uint32_t m_indexCount;
        std::uint32_t m_vertexCount;
        CArray<CRefPtr<CMeshSocket>> m_sockets;
        float m_headerValue = 0.0f;
    };
} // namespace Orvane::Engine
