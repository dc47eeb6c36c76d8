#pragma once

#include "IKernel/Maths/2D/SVec2DF.h"
#include "IKernel/Maths/3D/SBox3DD.h"
#include "IKernel/Maths/3D/SSphere3DD.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CStandardManager.h"
#include "IKernel/Types/CArray.h"
#include "IRenderer/3DRenderer/C3DRenderResource.h"
#include "IRenderer/3DRenderer/CBuffer.h"
#include "IRenderer/3DRenderer/ImmediateMode.h"

#include <cstdint>
#include <mutex>

namespace Orvane::Engine
{
    class CMesh;
    class CMeshSocket;
    class CRenderMesh;
    class CStaticMesh;

    // The renderer's owner of geometry: vertex formats, vertex and index buffers and buffer groups made
    // through the renderer and handed back to it on their last release, render meshes, and the two
    // primitive meshes. Every creation through the renderer lets the loading screen draw.
    class CGeometryManager : public C3DRenderResource, public CStandardManager
    {
    public:
        static constexpr const char* TypeName = "GeometryManager";
        static constexpr std::uint32_t DynamicIndexCount = 196608;
        // Texture-coordinate sets take components 8 to 21.
        static constexpr std::uint32_t MaxTexCoordSets = 14;

        explicit CGeometryManager(C3DRenderer* renderer);
        ~CGeometryManager() override;
        CGeometryManager(const CGeometryManager&) = delete;
        CGeometryManager& operator=(const CGeometryManager&) = delete;

        // The first manager created while none was published.
        static CGeometryManager* getGlobal();

        CRefPtr<CVertexFormat> createVertexFormat();
        CRefPtr<CVertexBuffer> createVertexBuffer(CVertexFormat* format, TBufferUsage usage, std::uint32_t count,
                                                  std::uint32_t flags);
        CRefPtr<CVertexBuffer> createVertexBufferFromData(CVertexFormat* format, TBufferUsage usage, const void* data,
                                                          std::uint32_t count);
        CRefPtr<CIndexBuffer> createIndexBuffer(TBufferUsage usage, const std::uint32_t* indices, std::uint32_t count);
        CRefPtr<CIndexBuffer> createIndexBuffer16(const std::uint16_t* indices, std::uint32_t count,
                                                  std::uint32_t flags);
        // 32-bit, dynamic, DynamicIndexCount indices.
        CRefPtr<CIndexBuffer> createDynamicIndexBuffer();

        // A new mesh over one buffer per stream (position, normal, tangent, binormal, an opaque white
        // colour, then up to 14 coordinate sets) and an index buffer; the mesh itself is not registered.
        virtual CRefPtr<CRenderMesh> buildRenderMesh(CNameTag name, const SVec3DF* positions, const SVec3DF* normals,
                                                     const SVec3DF* tangents, const SVec3DF* binormals,
                                                     const SVec2DF* const* texCoordSets, std::uint32_t setCount,
                                                     std::uint32_t vertexCount, const std::uint32_t* indices,
                                                     std::uint32_t indexCount);
        // The mesh already registered under the name (empty when the name is another kind's), else a new
        // registered mesh with the first coordinate set.
        CRefPtr<CRenderMesh> createRenderMesh(CNameTag name, const SVec3DF* positions, const SVec3DF* normals,
                                              const SVec3DF* tangents, const SVec3DF* binormals,
                                              const SVec2DF* const* texCoordSets, std::uint32_t vertexCount,
                                              const std::uint32_t* indices, std::uint32_t indexCount);
        CRefPtr<CRenderMesh> createRenderMeshFromGroup(CVertexBufferGroup* group, const SBox3DD& box,
                                                       const SSphere3DD& sphere, std::uint32_t vertexCount,
                                                       std::uint32_t indexCount, TPrimitiveType type,
                                                       std::uint32_t startIndex, std::uint32_t startVertex);
        // A group over the buffer slots (empty ones included) and the index buffer, registered here.
        CRefPtr<CVertexBufferGroup> createVertexBufferGroup(const CRefPtr<CVertexBuffer>* buffers, std::uint32_t count,
                                                            CIndexBuffer* indexBuffer);
        // The live mesh of that name; empty when another kind of object holds the name; else a new
        // mesh registered here.
        CRefPtr<CMesh> createMesh(CNameTag name);
        // A new static mesh registered here; "Invalid mesh segments!\n" without segments.
        CRefPtr<CStaticMesh> createStaticMesh(CNameTag name, CVertexBufferGroup* group, const CRefPtr<CRenderMesh>* segments,
                                              std::uint32_t segmentCount, const SBox3DD& box, std::uint32_t indexCount,
                                              std::uint32_t vertexCount, const CArray<CRefPtr<CMeshSocket>>& sockets);
        // The static mesh of that name, loaded on demand through the "StaticMesh" kind, or empty.
        CRefPtr<CStaticMesh> findStaticMesh(CNameTag name);
        // A UV sphere with its poles on the y axis; inward reverses every triangle. Not registered.
        CRefPtr<CRenderMesh> createSphere(std::uint32_t slices, std::uint32_t stacks, float radius, bool inward);
        // The box from (-1, -1, -1) to (1, 1, 1), four vertices a face. Not registered.
        CRefPtr<CRenderMesh> createCube();

        std::uint32_t addWithID(CManaged* object, std::uint32_t requestedID) override;
        std::uint32_t add(CManaged* object) override;
        void remove(CManaged* object) override;
        // Buffers, groups and formats go back to the renderer's destroy operations; the rest is deleted.
        void destroyObject(CManaged* object) override;

    private:
        template <typename T> T* _register(T* object, bool updateLoadingScreen);

        std::recursive_mutex m_criticalSection;
    };
} // namespace Orvane::Engine
