#pragma once

#include "IKernel/Maths/2D/SVec2DF.h"
#include "IKernel/Maths/3D/CPerspectiveFrustum.h"
#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IKernel/Maths/3D/SSphere3DD.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Maths/3D/SVec4DF.h"
#include "IKernel/Maths/CRadixSorter.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Types/CArray.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "ISceneGraph/Nodes/CImageLight.h"
#include "ISceneGraph/Nodes/CLightOccluder.h"
#include "ISceneGraph/Pipes/Standard/CForwardLightSorter.h"
#include "ISceneGraph/Pipes/Standard/SDefLightSorter.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CCamera;
    class CFrustum;
    class CLight;
    class CLightTable;
    class COctree;
    class CObject;
    class CPipeManager;
    class CSceneNode;

    struct SLightSortInfEntry
    {
        float m_importance = 0.0f;
        CLight* m_light = nullptr;
    };

    // What lighting reads of one light this frame. Colours are linear RGB with a zero fourth component.
    struct SRenderInfiniteLight
    {
        static constexpr std::uint32_t CascadeSlots = 8;

        SVec4DF m_color;
        float m_intensity = 0.0f;
        // Towards the light: its negated world position, normalised.
        SVec3DF m_direction;
        SVec4DF m_parameters;
        std::int32_t m_cascadeCount = 0;
        CRefPtr<CTexture> m_shadowMaps[CascadeSlots];
        SMatrix44F m_shadowMatrices[CascadeSlots];
        SVec4DF m_cascadeParameters[CascadeSlots];
        float m_coverage = 0.0f;
    };

    struct SRenderPointLight
    {
        SVec4DF m_color;
        float m_radius = 0.0f;
        SVec3DD m_position;
        SVec4DF m_parameters;
        bool m_castShadows = false;
        CRefPtr<CTexture> m_shadowMap;
        SMatrix44F m_shadowMatrix;
        SVec4DF m_shadowParameters;
        SSphere3DD m_bounds;
        float m_coverage = 0.0f;
    };

    struct SRenderSpotLight
    {
        SVec4DF m_color;
        SVec3DD m_position;
        SVec3DF m_direction;
        // Cosines of half the outer and half the inner cone angle.
        SVec2DF m_cone;
        SVec4DF m_parameters;
        bool m_castShadows = false;
        CRefPtr<CTexture> m_shadowMap;
        SMatrix44F m_shadowMatrix;
        SVec4DF m_shadowParameters;
        CRefPtr<CTexture> m_projectedTexture;
        SSphere3DD m_bounds;
        CPerspectiveFrustum m_frustum;
        float m_coverage = 0.0f;
    };

    struct SRenderImageLight
    {
        CRefPtr<CTexture> m_texture;
        std::uint32_t m_sampleCount = 16;
    };

    struct SSortLightOccluderEntry
    {
        std::uint32_t m_index = 0;
        double m_key = 0.0;
    };

    // What one camera sees in a frame, rebuilt by its visibility pipe and read by the lighting pipes: the
    // visible lights by importance with a record per light, the image lights and light occluders in view,
    // and the forward and deferred sorters fed with the visible objects. Every light with a record holds
    // its position in m_renderIndices[0]: the index in the list of its kind times 16 plus the kind
    // (0 infinite, 1 point, 2 spot, 3 image); -1 without one. Storage is kept from frame to frame.
    class CRenderLists
    {
    public:
        enum : std::int32_t
        {
            InfiniteCode = 0,
            PointCode = 1,
            SpotCode = 2,
            ImageCode = 3,
        };
        static constexpr std::uint32_t SphereOccluders = 0;
        static constexpr std::uint32_t RingOccluders = 1;
        // Also a light's default cut-off intensity.
        static constexpr float DefaultImportanceThreshold = 3.922e-5f;

        CRenderLists();
        ~CRenderLists();
        CRenderLists(const CRenderLists&) = delete;
        CRenderLists& operator=(const CRenderLists&) = delete;

        // Releases everything of the last frame and resets the lights' render-data indices.
        void beginFrame();
        // The lights of the source (an octree or a subtree) in the camera's frustum whose importance
        // reaches the threshold, most important first, with their records. The pipe manager's default
        // textures stand in for missing shadow maps and projected textures; it may be null.
        void collectLights(CSceneNode* querySource, CCamera* camera, CPipeManager* pipeManager);
        // Hands each leaf of the object's mesh (parts culled against the camera when the object culls
        // them) to the sorter of its material's runtime.
        void addObject(CObject* object, CCamera* camera);
        void sortObjects();
        void addImageLight(CImageLight* light);
        // kind: SphereOccluders or RingOccluders.
        void addLightOccluder(std::uint32_t kind, CLightOccluder* occluder);
        void clearLightOccluders();
        // Both rows by apparent size, largest first.
        void sortLightOccluders(CCamera* camera);

        // The importance of a light seen from a position, as the ranking computes it.
        static float importanceOf(CLight* light, const SVec3DD& viewPosition);
        // The light's colour as the shaders take it: its spectrum at a tenth of its intensity, faded.
        static SVec4DF lightColor(CLight* light);
        static std::int32_t renderCode(std::int32_t renderIndex) { return renderIndex & 15; }
        static std::int32_t renderPosition(std::int32_t renderIndex) { return renderIndex >> 4; }

        const CArray<CRefPtr<CLight>>& getVisibleLights() const { return m_visibleLights; }
        // Changes whenever the visible-light list is rebuilt.
        std::uint32_t getLightListGeneration() const { return m_lightListGeneration; }
        const CArray<SRenderInfiniteLight>& getInfiniteLights() const { return m_infiniteLights; }
        const CArray<SRenderPointLight>& getPointLights() const { return m_pointLights; }
        const CArray<SRenderSpotLight>& getSpotLights() const { return m_spotLights; }
        const CArray<SRenderImageLight>& getImageLightRecords() const { return m_imageLightRecords; }
        const CArray<CRefPtr<CImageLight>>& getImageLights() const { return m_imageLights; }
        const CArray<CRefPtr<CLightOccluder>>& getOccluders(std::uint32_t kind) const { return m_occluders[kind]; }
        CForwardLightSorter& getForwardSorter() { return m_forwardSorter; }
        SDefLightSorter& getDeferredSorter() { return m_deferredSorter; }

        float m_importanceThreshold = DefaultImportanceThreshold;

    private:
        // Moves the visible lights out of the list, releasing at once those that nothing else holds, so that
        // the next collection takes over the reference of a light that stays in view instead of a new one.
        void _parkVisibleLights();
        // Moves the point records out of their list with their texture references, to be written over by the
        // next collection.
        void _parkPointRecords();
        // Releases the parked lights and point records.
        void _releaseParkedLights();
        // The lights of an octree's table in the view, with their importance, in the table's order.
        void _collectFromTable(CLightTable& table, CFrustum* view, const SVec3DD& eye);
        // Sorts the entries and makes the visible-light list and the records, visiting the lights in entry
        // order; entries with a table row take its sphere and position (the table's lock held).
        void _rankAndRecord(CPipeManager* pipeManager, const CLightTable* table);
        // The entries by ascending importance, equal ones with the later entry first.
        const std::uint32_t* _rankEntries(std::uint32_t count);
        // Whether an order of the entries is the one _rankEntries makes.
        bool _ranksEntries(const std::uint32_t* order, std::uint32_t count) const;
        // For each row of the table, the parked light filed there (NoRow for none); null without either.
        const std::uint32_t* _mapParkedRows(const CLightTable* table);
        void _fillRecord(CLight* light, std::uint8_t kind, std::uint32_t position, const SSphere3DD* sphere,
                         const SVec3DD* where, CPipeManager* pipeManager);
        // Asks for the lines an entry's record reads of its light, and for those of the record, which the entry
        // loop writes out of list order.
        void _prefetchRecord(const CLight* light, std::uint8_t kind, std::uint32_t position) const;
        void _sortOccluders(CArray<CRefPtr<CLightOccluder>>& row, CCamera* camera);

        CForwardLightSorter m_forwardSorter;
        SDefLightSorter m_deferredSorter;
        CArray<CRefPtr<CLightOccluder>> m_occluders[2];
        CArray<CRefPtr<CImageLight>> m_imageLights;
        CArray<CRefPtr<CLight>> m_visibleLights;
        // Beside each visible light: its light table row, NoRow without one.
        static constexpr std::uint32_t NoRow = 0xFFFFFFFFu;
        CArray<std::uint32_t> m_visibleRows;
        // The last list's references until the next collection takes them over, their rows, and the map of
        // _mapParkedRows.
        CArray<CRefPtr<CLight>> m_parkedLights;
        CArray<std::uint32_t> m_parkedRows;
        CArray<std::uint32_t> m_parkedAtRow;
        // The sort entries: the light, its importance (the sort key), its record kind, its light table row
        // (NoRow without; with ReadsLight when its record reads the light rather than the row), and once ranked
        // its place in the list of its kind.
        static constexpr std::uint32_t ReadsLight = 0x80000000u;
        CArray<CLight*> m_sortLights;
        CArray<float> m_sortKeys;
        CArray<std::uint8_t> m_sortKinds;
        CArray<std::uint32_t> m_sortRows;
        CArray<std::uint32_t> m_sortPositions;
        // The octree whose light table the last collection read.
        CWeakPtr<COctree> m_collectedFrom;
        // Its ranks are kept between frames: the last order, checked against the new keys first.
        CRadixSorter m_lightSorter;
        CArray<SRenderInfiniteLight> m_infiniteLights;
        CArray<SRenderPointLight> m_pointLights;
        CArray<SRenderPointLight> m_parkedPointLights;
        CArray<SRenderSpotLight> m_spotLights;
        CArray<SRenderImageLight> m_imageLightRecords;
        // Scratch of the light query and of the occluder sort.
        CArray<CSceneNode*> m_queried;
        CArray<SSortLightOccluderEntry> m_occluderOrder;
        CArray<CRefPtr<CLightOccluder>> m_occluderScratch;
        std::uint32_t m_lightListGeneration = 1;
    };
} // namespace Orvane::Engine
