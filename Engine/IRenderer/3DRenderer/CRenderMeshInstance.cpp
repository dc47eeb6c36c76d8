#include "IRenderer/3DRenderer/CRenderMeshInstance.h"

namespace Orvane::Engine
{
    CRenderMeshInstance::CRenderMeshInstance(CNameTag name, C3DRenderer* renderer, CRenderMesh* mesh)
        : CRenderObject(renderer, name, CNameTag(TypeName)), m_mesh(mesh)
    {
    }

    CRenderMeshInstance::~CRenderMeshInstance()
    {
        m_mesh = nullptr;
    }

    void CRenderMeshInstance::bindGeometry()
    {
        if (m_mesh)
        {
            m_mesh->bind();
        }
    }

    void CRenderMeshInstance::unbindGeometry()
    {
        if (m_mesh)
        {
            m_mesh->unbind();
        }
    }

    void CRenderMeshInstance::render()
    {
        if (m_mesh)
        {
            m_mesh->render();
        }
    }

    void CRenderMeshInstance::renderInstanced(std::uint32_t instanceCount)
    {
        if (m_mesh)
        {
            m_mesh->renderInstanced(instanceCount);
        }
    }

    SBox3DD CRenderMeshInstance::getBoundingBox()
    {
        return m_mesh ? m_mesh->getBoundingBox() : SBox3DD();
    }

    SSphere3DD CRenderMeshInstance::getBoundingSphere()
    {
        return m_mesh ? m_mesh->getBoundingSphere() : SSphere3DD(SVec3DD(0.0, 0.0, 0.0), -1.0);
    }
} // namespace Orvane::Engine
