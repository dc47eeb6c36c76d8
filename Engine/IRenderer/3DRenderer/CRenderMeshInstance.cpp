/*
 * Forwards geometry binding, drawing and bounds to a shared mesh, and lets the instance carry a
 * material of its own. Without a mesh the drawing calls do nothing and the bounds are empty.
 * Material lookup prefers the inherited m_materialInstance and otherwise asks the mesh, until
 * makeMaterialInstanceUnique stores a copy here.
 */
#include "IRenderer/3DRenderer/CRenderMeshInstance.h"

#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"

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

    // Without an own instance the result belongs to the mesh, so a change made through it reaches
    // the other users of that mesh's default.
    CCompiledMaterialInstance* CRenderMeshInstance::getMaterialInstance()
    {
        if (m_materialInstance || !m_mesh)
        {
            return m_materialInstance.get();
        }
        return m_mesh->getMaterialInstance();
    }

    void CRenderMeshInstance::makeMaterialInstanceUnique()
    {
        // A second call stops here, so a copy that was already customised is not replaced.
        if (m_materialInstance || !m_mesh || m_mesh->getMaterialInstance() == nullptr)
        {
            return;
        }
        m_materialInstance =
            CRefPtr<CCompiledMaterialInstance>::adopt(new CCompiledMaterialInstance(*m_mesh->getMaterialInstance()));
    }
} // namespace Orvane::Engine
