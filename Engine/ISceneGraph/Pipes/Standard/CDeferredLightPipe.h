#pragma once

#include "IKernel/Maths/3D/SMatrix44D.h"
#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IKernel/Maths/3D/SSphere3DD.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/3D/SVec4DF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "IRenderer/3DRenderer/CRenderMesh.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/CStateBlock.h"
#include "ISceneGraph/Pipes/CLightPipeInterface.h"
#include "ISceneGraph/Pipes/Standard/CImageLightIrradiance.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CAtmosphereObject;
    class CPerspectiveFrustum;
    class CSceneNode;
    class CVisibilityPipe;
    struct SDefLightSorterMaterialEntry;
    struct SDefLightSorterObjectEntry;
    struct SRenderInfiniteLight;

    // Deferred shading. The offscreen pass numbers the visible atmospheres and fills a G-buffer of four
    // targets (plus the owner's velocity target) with the deferred-lit objects its visibility pipe sorted,
    // each group of identical objects in instanced draws; the on-screen pass turns the G-buffer into light in
    // whatever colour targets are bound: emissive or infinite lights full screen, point and spot lights as
    // volumes, image lights, then each atmosphere's extinction and in-scattering.
    class CDeferredLightPipe : public CLightPipeInterface
    {
    public:
        static constexpr std::uint32_t GBufferCount = 4;
        // The G-buffer numbers atmospheres 1..MaxAtmospheres; 0 is "none".
        static constexpr std::uint32_t MaxAtmospheres = 15;
        static constexpr std::uint32_t NoAtmosphere = 0xFFFFFFFFu;
        static constexpr std::uint32_t AtmosphereResourceType = 0x100000;
        // Compiled-material flag: drawn in the G-buffer's second half (transparency).
        static constexpr std::uint32_t SecondPassFlag = 0x8;
        // Instance-data flag of a compiled target: the instances carry the inverse world matrix.
        static constexpr std::uint32_t InverseWorldInstanceFlag = 0x1;

        enum TTechnique : std::uint32_t
        {
            InfiniteLight = 0,
            PointLight,
            SpotLight,
            ImageLight,
            EmissiveOnly,
            AtmosphereExtinction,
            AtmosphereInscattering,
            TechniqueCount,
        };

        CDeferredLightPipe(CScene* scene, const CNameTag& name, CVisibilityPipe* visibility);
        ~CDeferredLightPipe() override;

        void removeAllDependencies() override;

        // The G-buffer fill alone, for the camera.
        void _renderGBuffer(CCamera* camera);

        CVisibilityPipe* getVisibilityPipe() const { return m_visibilityPipe.get(); }
        CRenderTargetView* getGBuffer(std::uint32_t index) const { return m_gBuffer[index].get(); }
        CShaderTechnique* getTechnique(TTechnique technique) const { return m_techniques[technique].get(); }
        CShaderTechnique* getDebugTechnique() const { return m_debugTechnique.get(); }
        const CArray<CAtmosphereObject*>& getVisibleAtmospheres() const { return m_visibleAtmospheres; }
        const CImageLightIrradiance& getImageLightIrradiance() const { return m_irradiance; }
        // The number the G-buffer stores for an object in the atmosphere (0: none), this frame.
        std::uint32_t getAtmosphereID(CAtmosphereObject* atmosphere) const;
        // Mip bias of an image light's lookups: half the log2 of the texels of a face per sample.
        static float imageLightWeight(std::uint32_t width, std::uint32_t height, std::uint32_t samples);

        CRefPtr<CRenderTargetView> m_depthTarget;
        CRefPtr<CRenderTargetView> m_velocityTarget;

    protected:
        void _renderOffscreen(CCamera* camera) override;
        void _renderOnScreen(CCamera* camera) override;

        void _collectAtmospheres();
        void _renderMaterialEntry(SDefLightSorterMaterialEntry* entry);
        void _renderInstanceGroup(SDefLightSorterObjectEntry* entry, CCompiledMaterialTarget* target);

        void _renderEmissiveOnly(const SMatrix44D& view, const SMatrix44F& inverseProjection);
        void _renderInfiniteLights(const SMatrix44D& view, const SMatrix44F& inverseProjection);
        void _renderPointLights(const SMatrix44D& view, const SMatrix44F& inverseProjection);
        void _renderSpotLights(const SMatrix44D& view, const SMatrix44F& inverseProjection);
        void _renderImageLights(const SMatrix44D& view, const SMatrix44F& inverseProjection);
        // The image lights' diffuse cubes brought up to date with their probes; true when one was drawn (its
        // faces bound as render targets).
        bool _updateImageLightIrradiance();
        void _renderAtmospheres(const SMatrix44D& view, const SMatrix44F& inverseProjection);
        void _renderSpotVolume(const CPerspectiveFrustum& frustum, const SVec3DD& cameraPosition, float coverage);
        // A full-screen light pass: where the G-buffer's depth is bound, a quad at the cleared depth that only
        // pixels some geometry drew into pass, so the rasteriser skips the empty sky before shading it.
        void _renderFullScreenLight();
        // Whether the camera's depth differs from the cleared one wherever geometry lies within its far plane.
        bool _depthTellsGeometry(const CCamera& camera) const;
        // This frame's copy of the G-buffer pass's depth target; null without one.
        CTexture* _copyDepth();
        CDepthStencilStateBlock* _fullScreenDepthState() const;

        // This frame's infinite-light records (none without a visibility pipe).
        const CArray<SRenderInfiniteLight>& _infiniteLights() const;
        // The camera with world and view, the technique attached and its view constants.
        void _beginLightPass(CShaderTechnique* technique, const SMatrix44F& inverseProjection);
        // "g_camInvProj", "g_camInvView" and "g_screenSize" of a pass.
        void _setViewConstants(CShaderTechnique* technique, const SMatrix44F& inverseProjection);
        // The light constants a point or spot light shares.
        void _writeLocalLight(CShaderTechnique* technique, const SVec4DF& position, const SVec4DF& properties,
                              const SVec4DF& parameters, bool castShadows, const SVec4DF& shadowParameters,
                              const SMatrix44F& shadowMatrix);
        // The point or spot records, each drawn by draw(record, centre relative to the camera).
        template <typename TRecord, typename TDraw>
        void _renderLocalLights(CShaderTechnique* technique, const CArray<TRecord>& lights, const SMatrix44D& view,
                                const SMatrix44F& inverseProjection, double outsideFactor, TDraw draw);
        // The depth and cull states of a light volume; centre: the bounds' centre relative to the camera.
        void _setVolumeStates(const SSphere3DD& bounds, double outsideFactor, SVec3DD& centre);
        void _setAtmosphereConstants(CShaderTechnique* technique, CAtmosphereObject* atmosphere, std::int32_t number,
                                     const SMatrix44F& toPlanet, const SMatrix44F& inverseProjection);

        CRefPtr<CVisibilityPipe> m_visibilityPipe;
        CRefPtr<CRenderTargetView> m_gBuffer[GBufferCount];
        CRefPtr<CDepthStencilStateBlock> m_depthOff;
        CRefPtr<CRasterStateBlock> m_rasterCullBack;
        CRefPtr<CRasterStateBlock> m_rasterCullFront;
        // The frame's first pass: replaces where the program's alpha says geometry covers the pixel and adds
        // over what the pipes before drew (the galaxy, the stars) elsewhere; the alpha channel is left 0.
        CRefPtr<CBlendStateBlock> m_blendFirst;
        CRefPtr<CBlendStateBlock> m_blendAdd;
        CRefPtr<CBlendStateBlock> m_blendMultiply;
        CRefPtr<CDepthStencilStateBlock> m_depthTest;
        // A light's volume seen from inside: its back faces pass where they lie behind the stored depth, so only
        // geometry within the volume is lit (not the sky, not what lies beyond it); no writes.
        CRefPtr<CDepthStencilStateBlock> m_depthInside;
        // Passes where the stored depth differs from the cleared one (geometry drew there); no writes.
        CRefPtr<CDepthStencilStateBlock> m_depthCovered;
        float m_clearDepth = 1.0f;
        // This frame's on-screen passes have the G-buffer pass's depth bound.
        bool m_coveredDepthBound = false;
        // The depth the sun and atmosphere passes read as "g_depthTex": the G-buffer pass's, or this frame's copy
        // of it while the original is bound for the depth test.
        CTexture* m_sunDepth = nullptr;
        CRefPtr<CRenderTargetView> m_depthCopy;
        CRefPtr<CShaderTechnique> m_techniques[TechniqueCount];
        CRefPtr<CShaderTechnique> m_debugTechnique;
        // Draws the depth copy; null where the library has no such program (the immediate mode's then draws it).
        CRefPtr<CShaderTechnique> m_copyDepthTechnique;
        CRefPtr<CRenderMesh> m_sphereMesh;
        CRefPtr<CRenderMesh> m_boxMesh;
        CImageLightIrradiance m_irradiance;

        std::uint32_t m_camInvProjID;
        std::uint32_t m_camInvViewID;
        std::uint32_t m_shadowModeID;
        std::uint32_t m_hasEmissiveID;
        std::uint32_t m_viewToPlanetID;
        std::uint32_t m_lightDirPlanetID;
        std::uint32_t m_atmoIDID;
        std::uint32_t m_screenSizeID;

        CArray<CSceneResource*> m_atmosphereNodes;
        CArray<CAtmosphereObject*> m_visibleAtmospheres;
        CArray<std::uint32_t> m_atmosphereIndex;
        std::int32_t m_gBufferPass = 0;
        // Too many atmospheres are reported once per pipe.
        bool m_atmosphereOverflowReported = false;
    };
} // namespace Orvane::Engine
