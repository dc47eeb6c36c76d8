#pragma once

#include "IKernel/Types/CArray.h"

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>

namespace Orvane::Engine
{
    class CCompiledMaterial;
    class CCompiledMaterialInstance;
    class CObject;
    class CRenderLists;
    class CRenderObject;

    // The objects of one render object within one material: drawn as one instanced batch.
    struct SDefLightSorterObjectEntry
    {
        CRenderObject* m_renderObject = nullptr;
        // In add order, or front to back when the material asks for it.
        CArray<CObject*> m_objects;
        std::uint32_t m_lastUse = 0;
    };

    struct SDefLightSorterMaterialEntry
    {
        CCompiledMaterial* m_material = nullptr;
        // By render-object address.
        std::map<std::uint64_t, std::unique_ptr<SDefLightSorterObjectEntry>> m_objects;
        std::uint32_t m_lastUse = 0;
        std::uint8_t m_usedThisFrame = 0;
    };

    struct SDefLightSorterObjectIndexEntry
    {
        float m_key = 0.0f;
        CObject* m_object = nullptr;
    };

    // Groups the deferred-lit objects of a frame by compiled material and render object, so the G-buffer
    // pass applies each material once and draws each group instanced. Groups persist across frames so a
    // steady scene allocates nothing; an object group not added to for more than 250 frames is freed.
    struct SDefLightSorter
    {
        // Groups of 2 to this many objects are depth-sorted when their material asks for it.
        static constexpr std::uint64_t MaxDepthSorted = 256;

        explicit SDefLightSorter(CRenderLists* owner);
        ~SDefLightSorter();
        SDefLightSorter(const SDefLightSorter&) = delete;
        SDefLightSorter& operator=(const SDefLightSorter&) = delete;

        // The instance is the render object's; its compiled material keys the group.
        void addObject(CObject* object, CRenderObject* renderObject, CCompiledMaterialInstance* instance);
        // Start of a frame: empties the lists, frees stale object groups, advances the counter.
        void reset();
        // End of collection: the used material entries, groups depth-sorted where asked, ascending by the
        // materials' unsigned sort order.
        void finish();

        const CArray<SDefLightSorterMaterialEntry*>& getActiveList() const { return m_active; }

        CRenderLists* m_owner = nullptr;
        std::uint32_t m_frameCounter;
        std::unordered_map<std::uint32_t, std::unique_ptr<SDefLightSorterMaterialEntry>> m_materials;
        CArray<std::uint64_t> m_staleKeys;
        CArray<SDefLightSorterObjectIndexEntry> m_indexScratch;
        CArray<SDefLightSorterMaterialEntry*> m_active;

    private:
        void _depthSort(SDefLightSorterObjectEntry& entry);
    };
} // namespace Orvane::Engine
