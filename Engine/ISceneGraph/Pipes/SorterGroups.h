#pragma once

#include "IKernel/Maths/3D/CVolume.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "IRenderer/3DRenderer/CRenderMeshInstance.h"
#include "IRenderer/3DRenderer/CRenderObject.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "ISceneGraph/Nodes/CObject.h"

#include <algorithm>
#include <cstdint>
#include <memory>

// What the object sorters share: groups that persist across frames (or uses) and age out, and the walk
// over the leaf parts of an object's mesh.
namespace Orvane::Engine::SorterGroups
{
    // Counters start here, so "counter - 1" of a new group never wraps.
    constexpr std::uint32_t FirstFrame = 1000;
    // Groups unused for more than this many frames (or uses) are freed.
    constexpr std::uint32_t UnusedLimit = 250;

    // Last used before counter - UnusedLimit. Signed difference: the counter may wrap in a very long session.
    inline bool isStale(std::uint32_t lastUse, std::uint32_t counter)
    {
        return static_cast<std::int32_t>(lastUse - (counter - UnusedLimit)) < 0;
    }

    // The group of a key, made when new with last use counter - 1, then marked used at the counter.
    template <typename TGroup, typename TMap, typename TKey> TGroup& use(TMap& map, TKey key, std::uint32_t counter)
    {
        std::unique_ptr<TGroup>& group = map[key];
        if (!group)
        {
            group = std::make_unique<TGroup>();
            group->m_lastUse = counter - 1;
        }
        group->m_lastUse = counter;
        return *group;
    }

    // Empties every group of the map and frees those stale at the counter.
    template <typename TMap, typename TEmpty>
    void emptyAndPurge(TMap& map, std::uint32_t counter, CArray<std::uint64_t>& staleKeys, TEmpty&& empty)
    {
        for (auto& [key, group] : map)
        {
            empty(*group);
            if (isStale(group->m_lastUse, counter))
            {
                staleKeys.add(key);
            }
        }
        for (std::uint64_t i = 0; i < staleKeys.getSize(); ++i)
        {
            map.erase(staleKeys[i]);
        }
        staleKeys.clear();
    }

    // Material entries ascending by their material's sort order, compared unsigned (0xFFFFFFFF last).
    template <typename TEntry> void sortByMaterialOrder(CArray<TEntry*>& entries)
    {
        std::sort(entries.getData(), entries.getData() + entries.getSize(), [](const TEntry* a, const TEntry* b)
                  {
                      return static_cast<std::uint32_t>(a->m_material->getSortOrder()) <
                             static_cast<std::uint32_t>(b->m_material->getSortOrder());
                  });
    }

    template <typename TAdd>
    void visitParts(CObject* object, CRenderObject* group, const CVolume* volume, bool cullNested, TAdd& add)
    {
        const std::uint32_t parts = group->getSegmentCount();
        for (std::uint32_t i = 0; i < parts; ++i)
        {
            CRefPtr<CRenderObject> part(group->getSegment(i));
            if (part->hasSegments())
            {
                visitParts(object, part.get(), cullNested ? volume : nullptr, cullNested, add);
            }
            else if (volume == nullptr || object->m_cullSubMeshes == 0 ||
                     volume->intersectsSphere(object->getPartWorldSphere(part.get())))
            {
                add(part.get());
            }
        }
    }

    // Calls add(leaf) for the object's mesh of its current detail level, or for each leaf part when it is
    // a group. When the object culls its parts, a part outside the volume is skipped; parts of nested
    // groups are culled too only with cullNested.
    template <typename TAdd> void visitLeaves(CObject* object, const CVolume* volume, bool cullNested, TAdd&& add)
    {
        CRenderObject* mesh = object->getCurrentMesh().get();
        if (mesh == nullptr)
        {
            return;
        }
        if (!mesh->hasSegments())
        {
            add(mesh);
            return;
        }
        visitParts(object, mesh, volume, cullNested, add);
    }
} // namespace Orvane::Engine::SorterGroups
