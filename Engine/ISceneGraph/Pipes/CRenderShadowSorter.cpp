/*
 * Collects the casters of a shadow map into batches, first by material name id and then by render
 * object address. A use starts with reset, then addCaster splits each object's mesh into leaves
 * and files the object under each leaf that has a material instance.
 */
#include "ISceneGraph/Pipes/CRenderShadowSorter.h"

#include "IKernel/Maths/3D/CVolume.h"
#include "IRenderer/3DRenderer/CRenderMeshInstance.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "ISceneGraph/Nodes/CObject.h"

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
        // Material entries stay in the map with their flag lowered; only object groups are purged.
        for (auto& [id, material] : m_materials)
        {
            SorterGroups::emptyAndPurge(material->m_objects, m_useCounter, m_staleKeys,
                                        [](SRenderShadowSorterObjectEntry& entry) { entry.m_objects.clear(); });
            material->m_used = false;
        }
        ++m_useCounter;
    }

    void CRenderShadowSorter::addCaster(CObject* object, const CVolume* volume)
    {
        SorterGroups::visitLeaves(object, volume, false,
                                  [this, object](CRenderObject* leaf) { _addLeaf(object, leaf); });
    }

    void CRenderShadowSorter::_addLeaf(CObject* object, CRenderObject* renderObject)
    {
        const CRefPtr<CCompiledMaterialInstance> instance(renderObject->getMaterialInstance());
        if (!instance)
        {
            return;
        }
        CCompiledMaterial* material = instance->getMaterial();
        // Instances of one compiled material share this entry, because the key is the material's
        // name id.
        auto& entry =
            SorterGroups::use<SRenderShadowSorterMaterialEntry>(m_materials, material->getName().getID(), m_useCounter);
        entry.m_material = material;
        entry.m_used = true;

        auto& group = SorterGroups::use<SRenderShadowSorterObjectEntry>(
            entry.m_objects, reinterpret_cast<std::uintptr_t>(renderObject), m_useCounter);
        group.m_renderObject = renderObject;
        // Two objects sharing a render object end up in one group of two. The list takes no
        // reference, so casters must outlive its use.
        group.m_objects.add(object);
    }
} // namespace Orvane::Engine
