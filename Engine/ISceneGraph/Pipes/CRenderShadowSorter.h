#pragma once

#include "IKernel/Types/CArray.h"
#include "ISceneGraph/Pipes/SorterGroups.h"

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>

namespace Orvane::Engine
{
    class CCompiledMaterial;
    class CCompiledMaterialInstance;
    class CObject;
    class CRenderObject;
    class CVolume;

    // The casters of one render object within one material: drawn as one instanced batch.
    struct SRenderShadowSorterObjectEntry
    {
        CRenderObject* m_renderObject = nullptr;
        std::uint32_t m_lastUse = 0;
        CArray<CObject*> m_objects;
    };

    struct SRenderShadowSorterMaterialEntry
    {
        CCompiledMaterial* m_material = nullptr;
        // By render-object address, so that the walk is in a stable order.
        std::map<std::uint64_t, std::unique_ptr<SRenderShadowSorterObjectEntry>> m_objects;
        std::uint32_t m_lastUse = 0;
        // Something was added since the last reset.
        bool m_used = false;
    };

    // Groups the casters of one shadow map by compiled material and render object, so each material is
    // bound once per map. Groups outlive a use so steady scenes allocate nothing per map; an object group
    // left empty for more than 250 uses is freed.
    class CRenderShadowSorter
    {
    public:
        static constexpr std::uint32_t FirstUse = SorterGroups::FirstFrame;
        static constexpr std::uint32_t UnusedLimit = SorterGroups::UnusedLimit;

        CRenderShadowSorter();
        virtual ~CRenderShadowSorter();
        CRenderShadowSorter(const CRenderShadowSorter&) = delete;
        CRenderShadowSorter& operator=(const CRenderShadowSorter&) = delete;

        // Begins a use: empties every list and frees the object groups unused for too long.
        void reset();
        // Adds the object's mesh of its current detail level. The parts of a mesh group are added one by
        // one, each culled against the volume when the object culls its parts; parts that are groups
        // themselves are added whole. Meshes without a material instance are skipped.
        void addCaster(CObject* object, const CVolume* volume);

        // Material entries by the compiled material's name id; only those with m_used set hold casters.
        const std::unordered_map<std::uint32_t, std::unique_ptr<SRenderShadowSorterMaterialEntry>>&
        getMaterials() const
        {
            return m_materials;
        }
        std::uint32_t getUseCounter() const { return m_useCounter; }

    private:
        void _addLeaf(CObject* object, CRenderObject* renderObject);

        std::unordered_map<std::uint32_t, std::unique_ptr<SRenderShadowSorterMaterialEntry>> m_materials;
        CArray<std::uint64_t> m_staleKeys;
        std::uint32_t m_useCounter = FirstUse;
    };
} // namespace Orvane::Engine
