#include "IPlanet/Terrain/CTerrainPatch.h"

#include "IKernel/Debugging/CLog.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"

namespace Orvane::Engine
{
    CTerrainPatch::CTerrainPatch(C3DRenderer* renderer, CVertexBuffer* vertexBuffer, std::uint32_t firstVertex,
                                 std::uint32_t size)
        : CRenderObject(renderer, CNameTag(), CNameTag(TypeName)), m_vertexBuffer(vertexBuffer),
          m_firstVertex(firstVertex), m_size(size), m_sphere(SVec3DD(0.0, 0.0, 0.0), -1.0)
    {
    }

    CTerrainPatch::~CTerrainPatch() = default;

    void CTerrainPatch::bindGeometry()
    {
        m_renderer->setVertexBuffer(m_vertexBuffer.get());
        m_renderer->setIndexBuffer(m_indexBuffer.get());
    }

    void CTerrainPatch::unbindGeometry()
    {
        m_renderer->clearIndexBuffer();
        m_renderer->clearVertexBuffers();
    }

    void CTerrainPatch::render()
    {
        renderInstanced(0);
    }

    void CTerrainPatch::renderInstanced(std::uint32_t instanceCount)
    {
        if (!m_indexBuffer)
        {
            logPrint("WARNING: Unable to render planet terrain patch due to missing index buffer!\n");
            return;
        }
        const auto baseVertex = static_cast<std::int32_t>(m_firstVertex);
        if (instanceCount == 0)
        {
            m_renderer->renderIndices(TPrimitiveType::TriangleList, 0, m_indexBuffer->getElementCount(), baseVertex);
            return;
        }
        m_renderer->renderIndicesInstanced(TPrimitiveType::TriangleList, 0, m_indexBuffer->getElementCount(),
                                           baseVertex, instanceCount);
    }

    void CTerrainPatch::updateVertices(const void* vertices)
    {
        m_vertexBuffer->update(m_firstVertex, m_size * m_size, vertices);
    }
} // namespace Orvane::Engine
