/*
 * Collects objects into groups per material and render object, then hands out the used materials
 * in draw order. A frame runs reset, then addObject for each object, then finish, after which the
 * active list can be read. The list holds plain pointers into the material map, which owns the
 * entries.
 */
#include "ISceneGraph/Pipes/Standard/SDefLightSorter.h"

#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISceneGraph/Pipes/SorterGroups.h"

#include <algorithm>

namespace Orvane::Engine
{
    SDefLightSorter::SDefLightSorter(CRenderLists* owner) : m_owner(owner), m_frameCounter(SorterGroups::FirstFrame)
    {
        // With at least 8 buckets and a load factor of 1, eight materials fit before the table has
        // to grow.
        m_materials.max_load_factor(1.0f);
        m_materials.rehash(8);
    }

    SDefLightSorter::~SDefLightSorter() = default;

    void SDefLightSorter::addObject(CObject* object, CRenderObject* renderObject, CCompiledMaterialInstance* instance)
    {
        CCompiledMaterial* material = instance->getMaterial();
        auto& entry =
            SorterGroups::use<SDefLightSorterMaterialEntry>(m_materials, material->getName().getID(), m_frameCounter);
        entry.m_material = material;
        entry.m_usedThisFrame = 1;
        auto& group = SorterGroups::use<SDefLightSorterObjectEntry>(
            entry.m_objects, reinterpret_cast<std::uintptr_t>(renderObject), m_frameCounter);
        group.m_renderObject = renderObject;
        // Duplicates are not looked for: an object added twice to a group stands in it twice.
        group.m_objects.add(object);
    }

    void SDefLightSorter::reset()
    {
        m_active.clear();
        for (auto& [id, material] : m_materials)
        {
            material->m_usedThisFrame = 0;
            // Runs before the counter advances, so a group's age is measured against the frame
            // that just ended.
            SorterGroups::emptyAndPurge(material->m_objects, m_frameCounter, m_staleKeys,
                                        [](SDefLightSorterObjectEntry& entry) { entry.m_objects.clear(); });
        }
        ++m_frameCounter;
    }

    void SDefLightSorter::finish()
    {
        m_active.clear();
        for (auto& [id, material] : m_materials)
        {
            if (material->m_usedThisFrame == 0)
            {
                continue;
            }
            // Groups kept from earlier frames may be empty here; _depthSort leaves them alone, and
            // readers of the active list can meet them.
            for (auto& [key, group] : material->m_objects)
            {
                _depthSort(*group);
            }
            m_active.add(material.get());
        }
        SorterGroups::sortByMaterialOrder(m_active);
    }

    void SDefLightSorter::_depthSort(SDefLightSorterObjectEntry& entry)
    {
        const std::uint64_t count = entry.m_objects.getSize();
        // The limit is inclusive: 256 objects are sorted, 257 stay in add order.
        if (count < 2 || count > MaxDepthSorted)
        {
            return;
        }
        CCompiledMaterialInstance* instance = entry.m_renderObject->getMaterialInstance();
        if (instance == nullptr || !instance->getMaterial()->getDepthSort())
        {
            return;
        }
        // The scratch array is shared by all groups, so its contents count only within this call.
        m_indexScratch.setSize(count);
        for (std::uint64_t i = 0; i < count; ++i)
        {
            CObject* object = entry.m_objects[i];
            m_indexScratch[i] = {static_cast<float>(object->getFrameCameraDistance()), object};
        }
        SDefLightSorterObjectIndexEntry* first = m_indexScratch.getData();
        // Nearest first: distances 9, 2, 5 become 2, 5, 9. The sort is not stable, so objects at
        // equal distance may change places.
        std::sort(first, first + count, [](const SDefLightSorterObjectIndexEntry& a,
                                           const SDefLightSorterObjectIndexEntry& b) { return a.m_key < b.m_key; });
        for (std::uint64_t i = 0; i < count; ++i)
        {
            entry.m_objects[i] = first[i].m_object;
        }
    }
} // namespace Orvane::Engine
