#pragma once

#include "IKernel/Maths/3D/SBox3DD.h"
#include "IKernel/Maths/3D/SSphere3DD.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IRenderer/3DRenderer/C3DRenderResource.h"
#include "IRenderer/3DRenderer/ImmediateMode.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CCompiledMaterialInstance;
    class CRenderMeshInstance;
    class CUCString;
    class CVertexBufferGroup;
    class CVertexFormat;

    // The vertex streams of a CPU mesh, by id. Tangent and binormal take the first two texture-coordinate
    // components, so the mesh's own coordinate sets start at the third.
    enum class TMeshStreamID : std::uint32_t
    {
        Position = 0,
        Normal = 1,
        Tangent = 2,
        Binormal = 3,
        Color0 = 4,
        TexCoord0 = 5,
        TexCoord7 = 12,
        BoneIndices0 = 13,
        BoneIndices1 = 14,
    };

    // Drawable geometry: a vertex-buffer group with the range to draw, its primitive type and bounds.
    class CRenderMesh : public C3DRenderResource
    {
    public:
        static constexpr const char* TypeName = "RenderMesh";

        // Takes a reference to the group; draws a triangle list from index and vertex 0.
        CRenderMesh(CNameTag name, C3DRenderer* renderer, CVertexBufferGroup* group, const SBox3DD& box,
                    const SSphere3DD& sphere, std::uint32_t vertexCount, std::uint32_t indexCount);
        ~CRenderMesh() override;

        virtual void bind();
        virtual void unbind();
        // Draw the bound buffers: indexed when the group has indices and the index count is above 0,
        // else the vertices when there are some, else nothing.
        virtual void render();
        virtual void renderInstanced(std::uint32_t instanceCount);
        virtual void setGeometry(CVertexBufferGroup* group, std::uint32_t vertexCount, std::uint32_t indexCount,
                                 TPrimitiveType type, std::uint32_t startIndex, std::uint32_t startVertex);
        void setBounds(const SBox3DD& box, const SSphere3DD& sphere)
        {
            m_box = box;
            m_sphere = sphere;
        }
        virtual const SBox3DD& getBoundingBox() const { return m_box; }
        virtual const SSphere3DD& getBoundingSphere() const { return m_sphere; }

        // The instance registered under the name, or a new one over this mesh with the material instance
        // (or none) as its own; empty when the name is taken by another kind of object.
        CRefPtr<CRenderMeshInstance> createInstance(CNameTag name, CCompiledMaterialInstance* materialInstance = nullptr);

        // The default material instance of the mesh's instances (counted), or null.
        void setMaterialInstance(CCompiledMaterialInstance* instance);
        CCompiledMaterialInstance* getMaterialInstance() const { return m_materialInstance.get(); }

        // A committed format holding the stream's one component of the given size, made by the renderer's
        // geometry manager; the stream's semantic suffix ("_POSITION", "_TEXCOORD1", ...) goes into name.
        // Throws "Unknown stream type!\n" outside 0 to 14.
        static CRefPtr<CVertexFormat> createStreamFormat(C3DRenderer* renderer, std::uint32_t streamType,
                                                         std::uint32_t size, CUCString& name);

        CVertexBufferGroup* getGroup() const { return m_group.get(); }
        std::uint32_t getIndexCount() const { return m_indexCount; }
        std::uint32_t getVertexCount() const { return m_vertexCount; }
        std::uint32_t getStartIndex() const { return m_startIndex; }
        std::uint32_t getStartVertex() const { return m_startVertex; }
        TPrimitiveType getPrimitiveType() const { return m_primitiveType; }

    private:
        CRefPtr<CVertexBufferGroup> m_group;
        CRefPtr<CCompiledMaterialInstance> m_materialInstance;
        SBox3DD m_box;
        SSphere3DD m_sphere;
        std::uint32_t m_indexCount;
        std::uint32_t m_vertexCount;
        std::uint32_t m_startIndex = 0;
        std::uint32_t m_startVertex = 0;
        TPrimitiveType m_primitiveType = TPrimitiveType::TriangleList;
    };
} // namespace Orvane::Engine
