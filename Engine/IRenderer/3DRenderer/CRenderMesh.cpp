/*
 * Draws a range of a vertex-buffer group and builds named instances and single-stream vertex
 * formats for meshes. The group, counts, start offsets and primitive type set by the constructor
 * or setGeometry are what the draw calls read later. Drawing does not bind anything itself, so
 * bind has to come before render or renderInstanced, with unbind afterwards.
 */
#include "IRenderer/3DRenderer/CRenderMesh.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Types/CUCString.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CBuffer.h"
#include "IRenderer/3DRenderer/CGeometryManager.h"
#include "IRenderer/3DRenderer/CGlobalRenderManager.h"
#include "IRenderer/3DRenderer/CRenderMeshInstance.h"
#include "IRenderer/3DRenderer/CVertexFormat.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"

namespace Orvane::Engine
{
    namespace RenderMeshStreams
    {
        // The position of an entry in the table is its stream type, so the order must match
        // TMeshStreamID. The two bone streams share a suffix and differ only in component, 16 and
        // 17, so the suffix alone cannot tell them apart.
        struct SStream
        {
            const char16_t* suffix;
            std::int32_t component;
        };

        // By stream type: the semantic suffix and the vertex-format component.
        constexpr SStream Streams[] = {
            {u"_POSITION", 1},    {u"_NORMAL", 3},      {u"_TANGENT", 6},     {u"_BINORMAL", 7},
            {u"_COLOR0", 5},      {u"_TEXCOORD0", 8},   {u"_TEXCOORD1", 9},   {u"_TEXCOORD2", 10},
            {u"_TEXCOORD3", 11},  {u"_TEXCOORD4", 12},  {u"_TEXCOORD5", 13},  {u"_TEXCOORD6", 14},
            {u"_TEXCOORD7", 15},  {u"_BONEINDICES", 16}, {u"_BONEINDICES", 17},
        };
        // Derived from the table, which makes it the exclusive upper bound for a stream type: 15
        // entries, so 14 is the last valid index.
        constexpr std::uint32_t StreamCount = sizeof(Streams) / sizeof(Streams[0]);
    } // namespace RenderMeshStreams

    CRenderMesh::CRenderMesh(CNameTag name, C3DRenderer* renderer, CVertexBufferGroup* group, const SBox3DD& box,
                             const SSphere3DD& sphere, std::uint32_t vertexCount, std::uint32_t indexCount)
        : C3DRenderResource(renderer, name, CNameTag(TypeName)), m_group(group), m_box(box), m_sphere(sphere),
          m_indexCount(indexCount), m_vertexCount(vertexCount)
    {
    }

    CRenderMesh::~CRenderMesh()
    {
        m_materialInstance = nullptr;
        m_group = nullptr;
    }

    void CRenderMesh::setMaterialInstance(CCompiledMaterialInstance* instance)
    {
        if (instance != m_materialInstance.get())
        {
            m_materialInstance = instance;
        }
    }

    void CRenderMesh::bind()
    {
        m_renderer->bindVertexBufferGroup(m_group.get());
    }

    void CRenderMesh::unbind()
    {
        m_renderer->unbindVertexBufferGroup();
    }

    void CRenderMesh::render()
    {
        if (!m_group)
        {
            return;
        }
        if (m_group->getIndexBuffer() != nullptr && m_indexCount > 0)
        {
            // Only m_startIndex selects the range here; m_startVertex is used by the non-indexed
            // branch alone.
            m_renderer->renderIndices(m_primitiveType, m_startIndex, m_indexCount, 0);
        }
        else if (m_vertexCount > 0)
        {
            m_renderer->renderVertices(m_primitiveType, m_startVertex, m_vertexCount);
        }
    }

    void CRenderMesh::renderInstanced(std::uint32_t instanceCount)
    {
        if (!m_group)
        {
            return;
        }
        // Makes the same choice as render, so a change to the selection rule has to be made in
        // both.
        if (m_group->getIndexBuffer() != nullptr && m_indexCount > 0)
        {
            m_renderer->renderIndicesInstanced(m_primitiveType, m_startIndex, m_indexCount, 0, instanceCount);
        }
        else if (m_vertexCount > 0)
        {
            m_renderer->renderVerticesInstanced(m_primitiveType, m_startVertex, m_vertexCount, instanceCount);
        }
    }

    // Replaces the drawn range but leaves the bounds and the material instance as they were; a
    // caller whose new geometry has another extent must also call setBounds. The counts are stored
    // without being checked against the group.
    void CRenderMesh::setGeometry(CVertexBufferGroup* group, std::uint32_t vertexCount, std::uint32_t indexCount,
                                  TPrimitiveType type, std::uint32_t startIndex, std::uint32_t startVertex)
    {
        if (group != m_group.get())
        {
            m_group = group;
        }
        m_vertexCount = vertexCount;
        m_indexCount = indexCount;
        m_primitiveType = type;
        m_startIndex = startIndex;
        m_startVertex = startVertex;
    }

    CRefPtr<CRenderMeshInstance> CRenderMesh::createInstance(CNameTag name, CCompiledMaterialInstance* materialInstance)
    {
        if (CRefPtr<CNamed> existing = CNameManager::findLoaded(name))
        {
            // An instance found by name is returned unchanged: the materialInstance argument is
            // ignored, and the instance may have been created over a different mesh.
            return CRefPtr<CRenderMeshInstance>(dynamic_cast<CRenderMeshInstance*>(existing.get()));
        }
        auto instance = CRefPtr<CRenderMeshInstance>::adopt(new CRenderMeshInstance(name, m_renderer, this));
        instance->setMaterialInstance(materialInstance);
        instance->setManager(&IRenderer::CGlobalRenderInstanceManager::getInstance());
        return instance;
    }

    CRefPtr<CVertexFormat> CRenderMesh::createStreamFormat(C3DRenderer* renderer, std::uint32_t streamType,
                                                           std::uint32_t size, CUCString& name)
    {
        CGeometryManager* geometry = renderer->getGeometryManager();
        // Without a geometry manager the renderer makes the format directly.
        CRefPtr<CVertexFormat> format = geometry != nullptr ? geometry->createVertexFormat()
                                                            : renderer->createVertexFormat();
        // Must come before the table lookup, which has no bounds check of its own. On a throw,
        // name is still untouched and the CRefPtr drops the format just made.
        if (streamType >= RenderMeshStreams::StreamCount)
        {
            ORVANE_RAISE(CInvalidOperationException, "Unknown stream type!\n");
        }
        // For example, stream type 6 selects "_TEXCOORD1" and component 9.
        const RenderMeshStreams::SStream& stream = RenderMeshStreams::Streams[streamType];
        name = stream.suffix;
        format->clear();
        format->addComponent(stream.component, size);
        format->commit();
        return format;
    }
} // namespace Orvane::Engine
