#pragma once

#include "IKernel/Maths/2D/SVec2DF.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Maths/3D/SVec4DF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "ISceneGraph/Pipes/CRenderPipe.h"

#include <array>
#include <cstdint>
#include <memory>

namespace Orvane::Engine
{
    class CBlendStateBlock;
    class CCombineFlareAndBloomFilter;
    class CComputeShader;
    class CDepthStencilStateBlock;
    class CGaussianBlur5x5;
    class CMotionBlurPipe;
    class CRasterStateBlock;
    class CRenderTargetView;
    class CShaderConstant;
    class CShaderTechnique;
    class CStreakPostFilter;
    class CTexture;
    class CUnorderedAccessView;
    struct SRenderPipelineConfig;

    // Lens-flare, streak and motion-blur settings of the HDR pipe; the application copies them, changes
    // what its configuration gives and hands them back.
    struct SHDRParameters
    {
        float streakSpread = 1.2f;
        float streakAttenuation = 0.85f;
        float streakIntensity = 0.5f;
        SVec2DF streakDirection{1.0f, 0.187f};
        // Taken unsigned and kept between 2 and 4.
        std::int32_t streakCount = 4;
        SVec2DF ghostHaloSize{0.4f, 0.6f};
        float ghostFalloff = 28.0f;
        float ghostIntensity = 0.25f;
        float ghostSpread = 0.275f;
        float ghostAberration = 3.0f;
        float ghostBias = 0.05f;
        float ghostScale = 0.4f;
        bool softerStreaks = false;
        // At least 1.
        std::uint32_t targetFPS = 120;
    };

    // Turns the lit scene into a displayable image. Its subtree draws into the floating-point light
    // buffer during the offscreen pass; the pipe then adapts the exposure to the scene (per camera),
    // extracts the bright parts, optionally blurs along a velocity texture, and composes through a tone
    // mapper into its composite target, which the on-screen pass copies into whatever target is bound.
    // Without floating-point render targets it keeps no targets and only walks its children.
    // Main thread only.
    class CHDRPipe : public CRenderPipe
    {
    public:
        static constexpr std::uint32_t LuminanceLevels = 9;
        static constexpr std::uint32_t BloomTargets = 11;
        static constexpr std::uint32_t FlareTargets = 6;
        static constexpr const char* GhostGradientPath = "$Engine/Textures/Post/lens_ghost_gradient.png";
        static constexpr const char* ScreenDirtPath = "$Engine/Textures/Post/T_ScreenDirt.tga";

        // A bright pass without "g_matXYZToRGB": CInternalErrorException. A null record counts as the
        // defaults.
        CHDRPipe(CScene* scene, const CNameTag& name, const SRenderPipelineConfig* config);
        ~CHDRPipe() override;

        void removeAllDependencies() override;
        void update(float dt) override;
        void prepare(CCamera* camera) override;
        void render(CCamera* camera) override;
        // The composite of the light buffer (or the motion-blurred image) and the bloom into the bound
        // target, with the constants the last offscreen pass set.
        virtual void resolve(CCamera* camera);

        void setParameters(const SHDRParameters& parameters);
        const SHDRParameters& getParameters() const { return m_parameters; }
        // The depth view bound with the light buffer; null: the renderer's default.
        void setDepthBuffer(const CRefPtr<CRenderTargetView>& depth) { m_depthBuffer = depth; }
        // The full, half and smaller bloom targets follow the named texture's size instead of the back
        // buffer (the two smallest bloom levels, the flares and the luminance chain keep theirs).
        // Null: CInvalidArgumentException.
        void setSizeDependency(const CRefPtr<CTexture>& texture);
        void enableMotionBlur(const CRefPtr<CTexture>& velocity, const CRefPtr<CTexture>& depth);

        bool hasLensFlares() const { return m_lensFlares; }
        // Skips the flare passes while off (the bloom is composed as without flares); a pipe built without
        // flares stays without them.
        void setLensFlaresEnabled(bool enabled) { m_lensFlaresEnabled = enabled; }
        bool areLensFlaresDrawn() const { return m_lensFlares && m_lensFlaresEnabled; }
        bool hasHistogram() const { return m_histogramShader.get() != nullptr; }
        std::uint32_t getBloomFormat() const { return m_bloomFormat; }
        CRenderTargetView* getLuminanceLevel(std::uint32_t index) const { return m_luminanceChain[index].get(); }
        CRenderTargetView* getHalfLightBuffer() const { return m_halfLightBuffer.get(); }
        CRenderTargetView* getBloomTarget(std::uint32_t index) const { return m_bloomTargets[index].get(); }
        CRenderTargetView* getBloomResult() const { return m_bloomResult.get(); }
        CRenderTargetView* getAdaptedLuminance() const { return m_adaptedLuminance.get(); }
        CRenderTargetView* getCompositeTarget() const { return m_compositeTarget.get(); }
        const CArray<CRefPtr<CRenderTargetView>>& getFlareTargets() const { return m_flareTargets; }
        CRenderTargetView* getHistogramBuffer() const { return m_histogramBuffer.get(); }
        CRenderTargetView* getHistogramReduced() const { return m_histogramReduced.get(); }
        CStreakPostFilter* getStreakFilter() const { return m_streakFilter.get(); }
        CCombineFlareAndBloomFilter* getCombineFilter() const { return m_combineFilter.get(); }
        CMotionBlurPipe* getMotionBlurPipe() const { return m_motionBlurPipe.get(); }

        // The target of every lighting and particle pipe below.
        CRefPtr<CRenderTargetView> m_lightBuffer;

    protected:
        void _renderOffscreen(CCamera* camera) override;
        // The bloom pyramid from the bright pass in bloom target 0, with the lens flares when the pipe has
        // them, into the bloom result. The HDR states are bound and no technique is attached.
        void _renderBloom();
        // The coarse level (filtered) plus the fine one (point) into the target.
        void _upscaleAdd(CRenderTargetView* coarse, CRenderTargetView* fine, CRenderTargetView* target);

    private:
        struct SHistogramSizes
        {
            std::uint32_t tilesX = 0;
            std::uint32_t tilesY = 0;
            std::uint32_t gatherX = 0;
            std::uint32_t gatherY = 0;
            std::uint32_t loopSize = 0;
        };

        void _createTargets(std::uint32_t width, std::uint32_t height);
        void _createStates();
        void _createTechniques();
        void _pushStreakSettings();
        void _bindLightBuffer();
        void _bindStates();
        void _adaptiveExposure(CCamera* camera, const SVec3DF& p1, const SVec4DF& p2, const SVec2DF& p3);
        void _manualExposure(CCamera* camera, const SVec3DF& p1, const SVec4DF& p2, const SVec2DF& p3);
        void _luminanceChain(CCamera* camera, CRenderTargetView* previous, CRenderTargetView* current, float minLum, float maxLum);
        void _luminanceHistogram(CCamera* camera, CRenderTargetView* previous, CRenderTargetView* current,
                                 float minLum, float maxLum);

    public:
        // Tile and gather counts of the histogram pass for a light buffer of that size.
        static SHistogramSizes histogramSizes(std::uint32_t width, std::uint32_t height);
        // The first level of the luminance chain for a half-size light buffer of that size.
        static std::uint32_t luminanceStartLevel(std::uint32_t halfWidth, std::uint32_t halfHeight);

    private:
        std::array<CRefPtr<CRenderTargetView>, LuminanceLevels> m_luminanceChain;
        CRefPtr<CRenderTargetView> m_halfLightBuffer;
        std::array<CRefPtr<CRenderTargetView>, BloomTargets> m_bloomTargets;
        CRefPtr<CRenderTargetView> m_bloomResult;
        CRefPtr<CRenderTargetView> m_adaptedLuminance;
        CRefPtr<CRenderTargetView> m_compositeTarget;
        CArray<CRefPtr<CRenderTargetView>> m_flareTargets;
        CRefPtr<CRenderTargetView> m_streakResult;
        CRefPtr<CDepthStencilStateBlock> m_depthState;
        CRefPtr<CRasterStateBlock> m_rasterState;
        CRefPtr<CBlendStateBlock> m_blendState;

        CRefPtr<CShaderTechnique> m_initialLuminance;
        std::array<CShaderConstant*, 5> m_initialOffsets{};
        CRefPtr<CShaderTechnique> m_finalLuminance;
        CShaderConstant* m_finalDt = nullptr;
        CShaderConstant* m_finalAdaptationRate = nullptr;
        CShaderConstant* m_finalMinLum = nullptr;
        CShaderConstant* m_finalMaxLum = nullptr;
        CRefPtr<CShaderTechnique> m_brightPass;
        CShaderConstant* m_brightThreshold = nullptr;
        CRefPtr<CShaderTechnique> m_brightPassManual;
        CShaderConstant* m_brightManualExposure = nullptr;
        CRefPtr<CShaderTechnique> m_composite;
        CShaderConstant* m_compositeBloomMagnitude = nullptr;
        CShaderConstant* m_compositeFilm2 = nullptr;
        CShaderConstant* m_compositeFilm1 = nullptr;
        CShaderConstant* m_compositeHighlight = nullptr;
        CShaderConstant* m_compositeToneMapper = nullptr;
        CShaderConstant* m_compositeWhitePoint = nullptr;
        CRefPtr<CShaderTechnique> m_compositeManual;
        CShaderConstant* m_manualBloomMagnitude = nullptr;
        CShaderConstant* m_manualExposure = nullptr;
        CShaderConstant* m_manualFilm2 = nullptr;
        CShaderConstant* m_manualFilm1 = nullptr;
        CShaderConstant* m_manualHighlight = nullptr;
        // The motion blur's constants in each composite, which reads the blur's taps itself.
        struct SCompositeMotion
        {
            CShaderConstant* blurred = nullptr;
            CShaderConstant* texelSize = nullptr;
            CShaderConstant* velocityScale = nullptr;
        };
        SCompositeMotion m_compositeMotion;
        SCompositeMotion m_manualMotion;
        // Whether both composites can read the blur's taps (made with a velocity texture).
        bool m_composesMotionBlur = false;
        CRefPtr<CShaderTechnique> m_upscaleAdd;
        CRefPtr<CShaderTechnique> m_downscaleBloom;
        CShaderConstant* m_downscaleOffset = nullptr;
        CRefPtr<CShaderTechnique> m_ghost;
        CShaderConstant* m_ghostSpread = nullptr;
        CShaderConstant* m_ghostFalloff = nullptr;
        CShaderConstant* m_ghostIntensity = nullptr;
        CShaderConstant* m_ghostHaloSize = nullptr;
        CShaderConstant* m_ghostAberration = nullptr;
        CRefPtr<CShaderTechnique> m_downsampleThreshold;
        CShaderConstant* m_thresholdOffset = nullptr;
        CShaderConstant* m_thresholdBias = nullptr;
        CShaderConstant* m_thresholdScale = nullptr;
        CRefPtr<CShaderTechnique> m_histogramReduce;
        CShaderConstant* m_reduceLoopSize = nullptr;
        CShaderConstant* m_reduceInvHeight = nullptr;
        CRefPtr<CShaderTechnique> m_histogramFinal;
        CShaderConstant* m_histogramDt = nullptr;
        CShaderConstant* m_histogramEyeParams = nullptr;
        CShaderConstant* m_histogramFinalParams = nullptr;
        CShaderConstant* m_histogramAdaptationRate = nullptr;
        CShaderConstant* m_histogramSceneKey = nullptr;
        CRefPtr<CComputeShader> m_histogramShader;
        CShaderConstant* m_histogramGroupCount = nullptr;
        CShaderConstant* m_histogramLeftTop = nullptr;
        CShaderConstant* m_histogramGather = nullptr;
        CShaderConstant* m_histogramParams = nullptr;

        SVec2DF m_ratios[5] = {{0.5f, 0.5f}, {0.25f, 0.25f}, {0.125f, 0.125f}, {0.0625f, 0.0625f},
                               {0.03125f, 0.03125f}};
        std::unique_ptr<CGaussianBlur5x5> m_blur;
        CRefPtr<CRenderTargetView> m_depthBuffer;
        CRefPtr<CRenderTargetView> m_histogramBuffer;
        CRefPtr<CUnorderedAccessView> m_histogramView;
        CRefPtr<CRenderTargetView> m_histogramReduced;
        CRefPtr<CTexture> m_ghostGradient;
        CRefPtr<CTexture> m_screenDirt;
        CRefPtr<CStreakPostFilter> m_streakFilter;
        CRefPtr<CCombineFlareAndBloomFilter> m_combineFilter;
        bool m_adaptSceneKey = false;
        CRefPtr<CMotionBlurPipe> m_motionBlurPipe;
        bool m_lensFlares = true;
        bool m_lensFlaresEnabled = true;
        SHDRParameters m_parameters;
        std::uint32_t m_bloomFormat = 10;
        bool m_shaderModel5 = false;
    };
} // namespace Orvane::Engine
