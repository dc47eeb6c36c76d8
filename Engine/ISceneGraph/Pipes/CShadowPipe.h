#pragma once

#include "IKernel/Maths/3D/SVec4DF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "IRenderer/3DRenderer/CStateBlock.h"
#include "ISceneGraph/Nodes/CInfiniteLight.h"
#include "ISceneGraph/Pipes/CLightPipeInterface.h"
#include "ISceneGraph/Pipes/CRenderShadowSorter.h"

#include <cstdint>
#include <vector>

namespace Orvane::Engine
{
    class CBoundedNode;
    class CLight;
    class CPointLight;
    class CSceneNode;
    class CSpotLight;
    class CVolume;
    struct SRenderShadowSorterMaterialEntry;
    struct SRenderShadowSorterObjectEntry;

    // A queued spot or point map: recreate when the light's texture is missing or of another size.
    struct SShadowPipeReq
    {
        CRefPtr<CLight> m_light;
        bool m_recreate = false;
    };

    // Draws the depth maps of the lights that touch the camera's view: every due cascade of infinite
    // lights at once, spot and point maps through a queue served within a small time budget per frame.
    // The maps and their matrices are left in the lights for the light lists. Offscreen only.
    class CShadowPipe : public CLightPipeInterface
    {
    public:
        static constexpr std::uint32_t LightQueryMask = 0x201C10;
        // Time per frame for queued maps, in seconds.
        static constexpr double FrameBudget = 0.003;
        static constexpr std::uint32_t MapSubsystem = 8;
        static constexpr std::uint32_t CubeSubsystem = 9;
        static constexpr std::uint32_t DepthFormat = 40;

        CShadowPipe(CScene* scene, const CNameTag& name);
        ~CShadowPipe() override;

        const CArray<SShadowPipeReq>& getRequests() const { return m_requests; }
        const CArray<CLight*>& getVisibleLights() const { return m_visibleLights; }
        // The casters of the last map drawn.
        const CArray<CObject*>& getCasters() const { return m_casters; }
        double getMinimumCasterRadius() const { return m_minCasterRadius; }

        // The smallest caster drawn, in shadow-map texels of bounding-sphere radius.
        double m_casterSizeFactor = 1.0;

    protected:
        void _renderOnScreen(CCamera*) override {}
        void _renderOffscreen(CCamera* camera) override;

    private:
        // Texels of a cascade map (x0, y0 to x1, y1, exclusive) that may hold a depth under 1; none when x1 <= x0.
        struct SMapRect
        {
            std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            bool empty() const { return x1 <= x0 || y1 <= y0; }
        };
        using MaterialVisitor = void (CShadowPipe::*)(SRenderShadowSorterMaterialEntry&);

        static void _collectLight(CSceneNode* node, const CVolume* volume, void* userData);
        static void _collectCaster(CSceneNode* node, const CVolume* volume, void* userData);
        static void _hashCaster(CSceneNode* node, const CVolume* volume, void* userData);
        void _processLights();
        void _collectRequests();
        bool _isQueued(const CLight* light) const;
        void _renderCascades(CInfiniteLight* light);
        void _queuePointLight(CPointLight* light);
        void _queueSpotLight(CSpotLight* light);
        void _renderRequest(const SShadowPipeReq& request);
        void _renderSpotShadow(CSpotLight* light, bool recreate);
        void _renderPointShadow(CPointLight* light, bool recreate);
        // One map or cube face: target, states, casters (unless already collected), matrices, groups. A
        // cascade's map that holds no caster since its last clear and gets none now is left as it is; one that
        // holds some is cleared over their footprint.
        void _renderMap(CRenderTargetView* depthTarget, const CVolume* casterVolume, const SMatrix44F& projection,
                        bool collect, MaterialVisitor visitor, bool cascade = false);
        // The texels of a width x height map that the casters' bounding spheres cover under the render camera's
        // orthographic projection, a texel wider each way.
        SMapRect _casterFootprint(CCamera* camera, const SMatrix44F& projection, std::uint32_t width,
                                  std::uint32_t height) const;
        // Depth 1 over the rectangle of the bound map.
        void _clearRect(const SMapRect& rect, std::uint32_t width, std::uint32_t height);
        void _renderMaterialGroup(SRenderShadowSorterMaterialEntry& group);
        void _renderCubeMaterialGroup(SRenderShadowSorterMaterialEntry& group);
        void _renderGroup(SRenderShadowSorterMaterialEntry& group, std::uint32_t subsystem, bool cube);
        // Subsystem 8 for maps, 9 for cube faces.
        void _renderInstances(SRenderShadowSorterObjectEntry& group, std::uint32_t subsystem,
                              CCompiledMaterialTarget* target);
        void _updateShadowMatrices();
        void _refreshShaderModel();
        void _finishLight();
        static std::int32_t _transformWords(CSceneNode* node);

        CRefPtr<CBlendStateBlock> m_blendState;
        CRefPtr<CDepthStencilStateBlock> m_depthStencilState;
        CRefPtr<CRasterStateBlock> m_rasterState;
        CRefPtr<CBoundedNode> m_viewCamera;
        CRefPtr<CBoundedNode> m_renderCamera;
        CRenderShadowSorter m_sorter;
        bool m_cascadeDue[CInfiniteLight::CascadeSlots] = {};
        std::uint32_t m_lightShadowCubeViewID;
        std::uint32_t m_lightShadowCubePropsID;
        SVec4DF m_shadowProperties;
        CPointLight* m_currentPointLight = nullptr;
        std::int32_t m_changeHash = 0;
        CArray<CObject*> m_casters;
        CArray<SShadowPipeReq> m_requests;
        CArray<CLight*> m_visibleLights;
        // Cascade maps this pipe cleared, with what it drew into them since: clearing a 2048 x 2048 map costs a
        // software rasteriser milliseconds a cascade, the casters' footprint a small part of that. A map with
        // nothing drawn since is not cleared again; one with casters drawn is cleared over their footprint.
        // Held, so a freed map's address cannot pass for a new one's.
        struct SCascadeMap
        {
            CRefPtr<CTexture> m_map;
            SMapRect m_drawn;
        };
        std::vector<SCascadeMap> m_cascadeMaps;
        // Depth 1 over a rectangle: writes whatever the stored depth.
        CRefPtr<CDepthStencilStateBlock> m_depthOverwrite;
        double m_minCasterRadius = 0.0;
    };
} // namespace Orvane::Engine
