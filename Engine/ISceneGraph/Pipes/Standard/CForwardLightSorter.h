#pragma once

#include "IKernel/Maths/3D/CSphereVolume.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CStack.h"

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>

namespace Orvane::Engine
{
    class CAtmosphereObject;
    class CCamera;
    class CCompiledMaterial;
    class CCompiledMaterialInstance;
    class CLight;
    class CObject;
    class CRenderLists;
    class CRenderObject;
    class CSceneNode;

    // The lights of a batch as a key: objects with equal keys are lit by the same lights and are drawn
    // as one instanced batch. m_low holds per slot k the low 9 bits of the light's forward index at 9k
    // and the shadow selector at 46 + 3k; m_high the index bits above those at 3k and the light count at
    // 15, so that every index the sorter gives stays apart. A blended object's m_low packs index at 12k
    // and selector at 48 + 3k; its key decides nothing.
    struct SLightSorterKey
    {
        std::uint64_t m_low = 0;
        std::uint64_t m_high = 0;

        bool operator==(const SLightSorterKey& other) const = default;
        bool operator<(const SLightSorterKey& other) const
        {
            return m_high != other.m_high ? m_high < other.m_high : m_low < other.m_low;
        }
    };

    // One object with up to five lights of one class.
    struct SLightSorterObjectEntry
    {
        static constexpr std::uint32_t MaxLights = 5;

        SLightSorterKey m_key;
        // Positions of the lights' records in the render lists.
        std::int32_t m_renderIndices[MaxLights] = {};
        std::uint32_t m_lightCount = 0;
        CObject* m_object = nullptr;
        // 7: no shadow; an infinite light's cascade otherwise.
        std::uint8_t m_shadowSelectors[MaxLights] = {};
    };

    // One render object in one lighting map: the batches drawn with it.
    struct SLightSorterLightEntry
    {
        CRenderObject* m_renderObject = nullptr;
        std::uint32_t m_lastUse = 0;
        CArray<SLightSorterObjectEntry*> m_objects;
    };

    // One render object of the depth pre-pass.
    struct SLightSorterZFillEntry
    {
        CRenderObject* m_renderObject = nullptr;
        std::uint32_t m_lastUse = 0;
        CArray<CObject*> m_objects;
    };

    struct SLightSorterMaterialEntry
    {
        static constexpr std::uint32_t LightingMaps = 7;
        static constexpr std::uint32_t ZFillMaps = 2;

        CCompiledMaterial* m_material = nullptr;
        // Of the last object added that lay in one.
        CAtmosphereObject* m_atmosphere = nullptr;
        // By variant (0, 3 in a scattering atmosphere, 5 infinite lights only) plus light class (1, 2),
        // each by render-object address.
        std::map<std::uint64_t, std::unique_ptr<SLightSorterLightEntry>> m_lighting[LightingMaps];
        std::map<std::uint64_t, std::unique_ptr<SLightSorterZFillEntry>> m_zFill[ZFillMaps];
        std::uint32_t m_lastUse = 0;
        bool m_used = false;
    };

    // One blended object, drawn on its own.
    struct SLightSorterTransparentEntry
    {
        CCompiledMaterial* m_material = nullptr;
        CAtmosphereObject* m_atmosphere = nullptr;
        CRenderObject* m_renderObject = nullptr;
        CObject* m_object = nullptr;
        SLightSorterLightEntry m_lighting[SLightSorterMaterialEntry::LightingMaps];
        std::uint8_t m_zFill[SLightSorterMaterialEntry::ZFillMaps] = {};
    };

    struct SLightSorterTransparentIndexEntry
    {
        std::uint32_t m_sortOrder = 0;
        float m_depth = 0.0f;
        std::uint32_t m_index = 0;
    };

    // Prepares once per frame and camera what the forward light pipe draws: every forward-lit object in
    // a depth pre-pass group and in lighting groups that carry its lights five at a time, keyed so that
    // objects lit by the same lights batch together; blended objects one entry each, back to front.
    // Groups persist across frames and entries come from pools, so steady frames allocate nothing.
    class CForwardLightSorter
    {
    public:
        static constexpr std::uint32_t MaxForwardLights = 4096;
        static constexpr std::uint8_t NoShadow = 7;

        explicit CForwardLightSorter(CRenderLists* owner);
        virtual ~CForwardLightSorter();
        CForwardLightSorter(const CForwardLightSorter&) = delete;
        CForwardLightSorter& operator=(const CForwardLightSorter&) = delete;

        // The render object is a leaf of the object's mesh, drawn with the instance's compiled material.
        void addObject(CObject* object, CRenderObject* renderObject, CCompiledMaterialInstance* instance,
                       CCamera* camera);
        // After the last add: equal keys adjacent, materials by sort order, blended objects in draw order.
        void finish();
        // Empties everything of the last frame; the lights' forward indices are given anew.
        void beginFrame();

        // This frame's forward index of a light, -1 when it has none.
        std::int32_t getForwardLightIndex(const CLight* light) const;

        const std::unordered_map<std::uint32_t, std::unique_ptr<SLightSorterMaterialEntry>>& getMaterials() const
        {
            return m_materials;
        }
        const CArray<SLightSorterMaterialEntry*>& getSortedMaterials() const { return m_sortedMaterials; }
        const CArray<SLightSorterTransparentEntry*>& getTransparentEntries() const { return m_transparent; }
        const CArray<SLightSorterTransparentIndexEntry>& getTransparentOrder() const { return m_transparentOrder; }
        const CArray<CLight*>& getForwardLights() const { return m_forwardLights; }
        std::uint32_t getFrameCounter() const { return m_frameCounter; }

    private:
        // The batch being filled for one light class.
        struct SBatch
        {
            SLightSorterKey m_key;
            std::uint32_t m_count = 0;
            std::int32_t m_renderIndices[SLightSorterObjectEntry::MaxLights] = {};
            std::uint8_t m_shadowSelectors[SLightSorterObjectEntry::MaxLights] = {};
        };

        void _addTransparent(CObject* object, CRenderObject* renderObject, CCompiledMaterial* material,
                             CCamera* camera);
        // Fills the object lights with the visible lights of the mask whose bounds meet the object's.
        void _gatherLights(CObject* object, std::uint32_t typeMask);
        // The forward index of the gathered light, given now when it has none; -1 past the limit.
        std::int32_t _forwardIndexOf(std::uint32_t gathered);
        // Batches the object's first maxLights gathered lights by class, handing each full batch and then
        // the rest to emit(class).
        template <typename TEmit>
        void _lightObject(CObject* object, CRenderObject* renderObject, CCamera* camera, std::uint32_t variant,
                          bool transparent, std::uint32_t maxLights, TEmit&& emit);
        // Adds the gathered light to its class's batch; a full batch is handed to emit.
        template <typename TEmit>
        void _batchLight(std::uint32_t gathered, CObject* object, CCamera* camera, bool transparent, TEmit& emit);
        SLightSorterObjectEntry* _takeEntry(CObject* object, SBatch& batch);
        void _recycle(SLightSorterLightEntry& group);

        CRenderLists* m_owner = nullptr;
        std::uint32_t m_frameCounter;
        std::unordered_map<std::uint32_t, std::unique_ptr<SLightSorterMaterialEntry>> m_materials;
        CArray<SLightSorterMaterialEntry*> m_sortedMaterials;
        CArray<SLightSorterTransparentEntry*> m_transparent;
        CArray<SLightSorterTransparentIndexEntry> m_transparentOrder;
        // The lights of the object being added, with their positions in the owner's visible-light list.
        CArray<CSceneNode*> m_objectLights;
        CArray<std::uint32_t> m_objectLightSlots;
        // Lights given a forward index this frame, each with a reference; the index is the position here.
        CArray<CLight*> m_forwardLights;
        // This sorter's forward index per position in the owner's visible-light list, for the light list
        // of m_indexedLightList; other sorters keep their own.
        CArray<std::int32_t> m_forwardIndices;
        std::uint32_t m_indexedLightList = 0;
        bool m_limitLogged = false;
        // The leaf being added in the world: it picks an infinite light's cascade.
        CSphereVolume m_objectBounds;
        CStack<SLightSorterObjectEntry*> m_objectPool;
        CStack<SLightSorterTransparentEntry*> m_transparentPool;
        CArray<std::uint64_t> m_staleKeys;
        SBatch m_batches[3];
    };
} // namespace Orvane::Engine
