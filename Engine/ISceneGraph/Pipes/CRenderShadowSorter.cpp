#include "ISceneGraph/Pipes/CRenderShadowSorter.h"

#include "IKernel/Maths/3D/CVolume.h"
#include "IRenderer/3DRenderer/CRenderMeshInstance.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "ISceneGraph/Nodes/CObject.h"

#include <algorithm>

namespace Orvane::Engine
{
    CRenderShadowSorter::CRenderShadowSorter()
    {
        m_materials.max_load_factor(1.0f);
        m_materials.rehash(8);
    }

    CRenderShadowSorter::~CRenderShadowSorter() = default;

    void CRenderShadowSorter::reset()
    {
        for (auto& [id, material] : m_materials)
        {
            for (auto& [key, entry] : material->m_objects)
            {
                entry->m_objects.clear();
                // Signed difference: the counter may wrap in a very long session.
                if (static_cast<std::int32_t>(entry->m_lastUse - (m_useCounter - UnusedLimit)) < 0)
                {
                    m_staleKeys.add(key);
                }
            }
            for (std::uint64_t i = 0; i < m_staleKeys.getSize(); ++i)
            {
                material->m_objects.erase(m_staleKeys[i]);
            }
            m_staleKeys.clear();
            material->m_used = false;
        }
        ++m_useCounter;
    }

    void CRenderShadowSorter::addCaster(CObject* object, const CVolume* volume)
    {
        CRenderObject* mesh = object->getCurrentMesh().get();
        if (mesh == nullptr)
        {
            return;
        }
        if (!mesh->hasSegments())
        {
            _addLeaf(object, mesh);
            return;
        }
        const std::uint32_t parts = mesh->getSegmentCount();
        for (std::uint32_t i = 0; i < parts; ++i)
        {
            CRefPtr<CRenderObject> part(mesh->getSegment(i));
            if (part->hasSegments())
            {
                _addAllLeaves(object, part.get());
            }
            else if (object->m_cullSubMeshes != 0)
            {
                SSphere3DD sphere = part->getBoundingSphere();
                const SMatrix44D& world = object->getWorldMatrix();
                sphere.center = world.transformPoint(sphere.center);
                // The matrix rows carry the axis scales: the largest one keeps the sphere around the part.
                const double scale = std::max({world.getRow(0).length(), world.getRow(1).length(),
                                               world.getRow(2).length()});
                sphere.radius *= scale;
                if (volume->intersectsSphere(sphere))
                {
                    _addLeaf(object, part.get());
                }
            }
            else
            {
                _addLeaf(object, part.get());
            }
        }
    }

    void CRenderShadowSorter::_addAllLeaves(CObject* object, CRenderObject* group)
    {
        const std::uint32_t parts = group->getSegmentCount();
        for (std::uint32_t i = 0; i < parts; ++i)
        {
            CRefPtr<CRenderObject> part(group->getSegment(i));
            if (part->hasSegments())
            {
                _addAllLeaves(object, part.get());
            }
            else
            {
                _addLeaf(object, part.get());
            }
        }
    }

    void CRenderShadowSorter::_addLeaf(CObject* object, CRenderObject* renderObject)
    {
        const CRefPtr<CCompiledMaterialInstance> instance(renderObject->getMaterialInstance());
        if (!instance)
        {
            return;
        }
        CCompiledMaterial* material = instance->getMaterial();
        std::unique_ptr<SRenderShadowSorterMaterialEntry>& entry = m_materials[material->getName().getID()];
        if (!entry)
        {
            entry = std::make_unique<SRenderShadowSorterMaterialEntry>();
            entry->m_lastUse = m_useCounter - 1;
        }
        entry->m_material = material;
        entry->m_lastUse = m_useCounter;
        entry->m_used = true;

        std::unique_ptr<SRenderShadowSorterObjectEntry>& group =
            entry->m_objects[reinterpret_cast<std::uintptr_t>(renderObject)];
        if (!group)
        {
            group = std::make_unique<SRenderShadowSorterObjectEntry>();
            group->m_renderObject = renderObject;
            group->m_lastUse = m_useCounter - 1;
        }
        group->m_lastUse = m_useCounter;
        group->m_objects.add(object);
    }
} // namespace Orvane::Engine
