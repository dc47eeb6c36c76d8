/*
 * Draws one placement of a static mesh by splitting the work: geometry binding and bounds go to
 * the shared mesh, while drawing goes to the segment instances made in the constructor. render()
 * and renderInstanced() bind no geometry themselves; that is left to bindGeometry() and
 * unbindGeometry(). The reference in m_staticMesh keeps the mesh alive as long as the instance.
 */
#include "IRenderer/3DRenderer/Meshes/CStaticMeshInstance.h"

#include "IKernel/Debugging/CException.h"
#include "IRenderer/3DRenderer/CRenderMesh.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMesh.h"

namespace Orvane::Engine
{
    // The mesh must not be null: it is dereferenced for its renderer already in the initializer
    // list.
    CStaticMeshInstance::CStaticMeshInstance(CStaticMesh* mesh)
        : CRenderObject(mesh->getRenderer(), CNameTag::fromID(CNameTag::UnnamedID), CNameTag()), m_staticMesh(mesh)
    {
        // The count is read once, so entry i matches segment i of the mesh as it is now; a segment
        // added to the mesh later gets no instance here.
        const std::uint32_t count = mesh->getSegmentCount();
        m_segmentInstances.setSize(count);
        for (std::uint32_t i = 0; i < count; ++i)
        {
            m_segmentInstances[i] = mesh->getSegment(i)->createInstance(CNameTag::fromID(CNameTag::UnnamedID));
        }
    }

    CStaticMeshInstance::~CStaticMeshInstance()
    {
        // The segment instances are let go first, while m_staticMesh still holds the mesh they
        // were created from.
        m_segmentInstances.setSize(0);
        m_staticMesh = nullptr;
    }

    void CStaticMeshInstance::bindGeometry()
    {
        m_staticMesh->bindGeometry();
    }

    void CStaticMeshInstance::unbindGeometry()
    {
        m_staticMesh->unbindGeometry();
    }

    void CStaticMeshInstance::render()
    {
        for (std::uint64_t i = 0; i < m_segmentInstances.getSize(); ++i)
        {
            m_segmentInstances[i]->render();
        }
    }

    void CStaticMeshInstance::renderInstanced(std::uint32_t instanceCount)
    {
        for (std::uint64_t i = 0; i < m_segmentInstances.getSize(); ++i)
        {
            m_segmentInstances[i]->renderInstanced(instanceCount);
        }
    }

    bool CStaticMeshInstance::hasSegments()
    {
        // Setting a material instance on the whole object turns this to false, but
        // getSegmentCount() and getSegment() keep answering as before.
        return getMaterialInstance() == nullptr;
    }

    std::uint32_t CStaticMeshInstance::getSegmentCount()
    {
        return static_cast<std::uint32_t>(m_segmentInstances.getSize());
    }

    CRenderMeshInstance* CStaticMeshInstance::getSegment(std::uint32_t index)
    {
        // With 3 segments, 0 to 2 pass and 3 raises; without segments every index raises.
        if (index >= m_segmentInstances.getSize())
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid mesh segment index!\n");
        }
        // The array keeps its reference; the caller gets a plain pointer.
        return m_segmentInstances[index].get();
    }

    void CStaticMeshInstance::makeMaterialsUnique()
    {
        for (std::uint64_t i = 0; i < m_segmentInstances.getSize(); ++i)
        {
            m_segmentInstances[static_cast<unsigned int>(i)]->makeMaterialInstanceUnique();
        }
    }

    SBox3DD CStaticMeshInstance::getBoundingBox()
    {
        return m_staticMesh->getBoundingBox();
    }

    SSphere3DD CStaticMeshInstance::getBoundingSphere()
    {
        return m_staticMesh->getBoundingSphere();
    }

    const SBox3DD& CStaticMeshInstance::getSharedBoundingBox() const
    {
        return m_staticMesh->getBoundingBox();
    }

    const SSphere3DD& CStaticMeshInstance::getSharedBoundingSphere() const
    {
        return m_staticMesh->getBoundingSphere();
    }

    CRefPtr<CStaticMesh> CStaticMeshInstance::getStaticMesh() const
    {
        return m_staticMesh;
    }
} // namespace Orvane::Engine
