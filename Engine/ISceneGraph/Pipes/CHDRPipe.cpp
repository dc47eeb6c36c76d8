/*
 * Draws the subtree into a floating-point light buffer and turns that into a finished picture
 * through exposure, bloom, optional lens flares and motion blur, and a film-curve composite.
 * prepare() clears the buffer, prepares the children and runs this whole chain; render() then just
 * copies the result to the screen. The steps reuse each other's targets, so their order matters:
 * bloom target 0 holds in turn the bright pass, a blur step and the final picture. Without float16
 * render targets no light buffer exists, and render() draws the children directly instead.
 */
#include "ISceneGraph/Pipes/CHDRPipe.h"

#include "IKernel/Debugging/CException.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CBuffer.h"
#include "IRenderer/3DRenderer/CComputeShader.h"
#include "IRenderer/3DRenderer/CRenderTargetResizeCallbacks.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CShaderConstant.h"
#include "IRenderer/3DRenderer/CShaderManager.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/CStateBlock.h"
#include "IRenderer/3DRenderer/CStateBlockManager.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IRenderer/3DRenderer/CUnorderedAccessView.h"
#include "IRenderer/3DRenderer/Device/CDeviceCaps.h"
#include "IRenderer/3DRenderer/StateBlockDescs.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISceneGraph/Pipes/CMotionBlurPipe.h"
#include "ISceneGraph/Pipes/CPostFilter.h"
#include "ISceneGraph/Pipes/Components/CGaussianBlur5x5.h"
#include "ISceneGraph/Pipes/PostPasses.h"
#include "ISceneGraph/Pipes/SRenderPipelineConfig.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Orvane::Engine
{
    namespace HDRPipeDetail
    {
        constexpr std::int32_t ReversedDepthMode = 3;
        constexpr std::uint32_t FormatRGBA8 = 28;
        constexpr std::uint32_t FormatRGBA8sRGB = 29;
        // The square root of 2, used as the base for manual exposure: two units of exponent double
        // or halve the light.
        constexpr float HalfStop = 1.4142137f;
        // The index of each bloom target's ratio in the pipe's ratio list; -1: full size.
        constexpr int BloomRatio[CHDRPipe::BloomTargets] = {-1, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4};

        // Truncates but never returns zero, since a target needs at least one texel. 1921 at 0.5
        // gives 960; 1 at 0.25 gives 0 and is raised to 1.
        std::uint32_t scaled(std::uint32_t size, float ratio)
        {
            return std::max(1u, static_cast<std::uint32_t>(static_cast<float>(size) * ratio));
        }

        // Like the setters after it, this accepts a null constant and does nothing, so a shader
        // may lack a constant without each caller having to test for it.
        void setFloat(CShaderConstant* constant, float value)
        {
            if (constant != nullptr)
            {
                constant->setFloat(value);
            }
        }

        void setVector2(CShaderConstant* constant, const SVec2DF& value)
        {
            if (constant != nullptr)
            {
                constant->setVector2(value);
            }
        }

        void setVector3(CShaderConstant* constant, const SVec3DF& value)
        {
            if (constant != nullptr)
            {
                constant->setVector3(value);
            }
        }

        void setVector4(CShaderConstant* constant, const SVec4DF& value)
        {
            if (constant != nullptr)
            {
                constant->setVector4(value);
            }
        }

        void setInt(CShaderConstant* constant, std::int32_t value)
        {
            if (constant != nullptr)
            {
                constant->setInt(value);
            }
        }

        // Two 32-bit integers in the constant's own integer type.
        void setIntPair(CShaderConstant* constant, std::uint32_t x, std::uint32_t y)
        {
            if (constant != nullptr)
            {
                const std::uint32_t values[2] = {x, y};
                // Any type other than Int2 is sent as UInt2. For values below 2^31 the bits are
                // the same either way.
                const TShaderConstantType type = constant->getType() == TShaderConstantType::Int2
                                                     ? TShaderConstantType::Int2
                                                     : TShaderConstantType::UInt2;
                constant->setScalar64(values, type);
            }
        }

        CShaderConstant* computeConstant(CComputeShader* shader, const char* name)
        {
            // Starts as null, which the setters above accept.
            CShaderConstant* constant = nullptr;
            shader->findConstantId(CString(name), &constant);
            return constant;
        }

        // CIE XYZ to linear sRGB, rows as row vectors: red = 3.240479 X - 1.537150 Y - 0.498535 Z.
        SMatrix44F xyzToRGB()
        {
            SMatrix44F matrix;
            // Read it by columns: the first holds red's factors for X, Y and Z. D65 white, about
            // (0.9505, 1, 1.089), gives a red of 3.080 - 1.537 - 0.543 = 1.0.
            const float rows[4][4] = {{3.240479f, -0.969256f, 0.055648f, 0.0f},
                                      {-1.537150f, 1.875991f, -0.204043f, 0.0f},
                                      {-0.498535f, 0.041556f, 1.057311f, 0.0f},
                                      {0.0f, 0.0f, 0.0f, 1.0f}};
            for (int r = 0; r < 4; ++r)
            {
                for (int c = 0; c < 4; ++c)
                {
                    matrix(r, c) = rows[r][c];
                }
            }
            return matrix;
        }
    } // namespace HDRPipeDetail

    // Creates targets, states and techniques in that order, because the flare filters built with
    // the techniques take textures of the targets. It uses the renderer without a null test, so
    // one must exist.
    CHDRPipe::CHDRPipe(CScene* scene, const CNameTag& name, const SRenderPipelineConfig* config)
        : CRenderPipe(scene, name)
    {
        C3DRenderer* renderer = getRenderer();
        m_clearColorEnabled = true;
        m_clearDepthEnabled = true;
        m_clearStencilEnabled = true;
        // Depth is cleared to its far end, which is 0 when depth is reversed and 1 otherwise.
        m_clearDepth = renderer->getDepthMode() == HDRPipeDetail::ReversedDepthMode ? 0.0f : 1.0f;
        // Fixed for the pipe's lifetime here: it decides which targets, techniques and filters are
        // created. A null config means the default of the config type.
        m_lensFlares = config != nullptr ? config->lensFlares : SRenderPipelineConfig().lensFlares;
        m_blur = std::make_unique<CGaussianBlur5x5>(scene);

        const CDeviceCaps* caps = renderer->getDeviceCaps();
        // Returning here leaves m_lightBuffer null, and the other methods take that as the sign
        // that the effect is unavailable.
        if (caps == nullptr || !caps->getCapabilities().m_float16RenderTargets)
        {
            return;
        }
        m_shaderModel5 = caps->getCapabilities().m_shaderModelMajor >= 5;
        m_bloomFormat = m_shaderModel5 ? PostPasses::FormatRGBA16F : PostPasses::FormatR11G11B10F;

        // The scene's size now; the targets follow it (or their ratio of it) from here on.
        std::uint32_t width = 1;
        std::uint32_t height = 1;
        PostPasses::sceneSize(renderer, width, height);
        _createTargets(width, height);
        _createStates();
        _createTechniques();
    }

    CHDRPipe::~CHDRPipe()
    {
        CHDRPipe::removeAllDependencies();
    }

    // The destructor calls this by its qualified name, so it runs this class's version, which lets
    // go of the motion blur pipe before the base class removes its dependencies.
    void CHDRPipe::removeAllDependencies()
    {
        m_motionBlurPipe = nullptr;
        CRenderPipe::removeAllDependencies();
    }

    // The two lambdas differ in what the target follows on a resize: the scene's size itself, or a
    // share of it taken from the ratio list. Targets made without either keep their size.
    void CHDRPipe::_createTargets(std::uint32_t width, std::uint32_t height)
    {
        C3DRenderer* renderer = getRenderer();
        auto full = [&](std::uint32_t format) {
            CRefPtr<CRenderTargetView> target = PostPasses::createTarget(renderer, width, height, format);
            target->setResizeCallback(&sceneResizeCallback, nullptr, 0);
            return target;
        };
        auto ratio = [&](std::uint32_t format, int index) {
            const SVec2DF& r = m_ratios[index];
            CRefPtr<CRenderTargetView> target = PostPasses::createTarget(
                renderer, HDRPipeDetail::scaled(width, r.x), HDRPipeDetail::scaled(height, r.y), format);
            target->setResizeCallback(&sceneRatioResizeCallback, &r, sizeof(SVec2DF));
            return target;
        };

        m_lightBuffer = full(PostPasses::FormatRGBA16F);
        m_lightBuffer->getTexture()->setFilter(TTexFilter::Trilinear);
        m_halfLightBuffer = ratio(PostPasses::FormatRGBA16F, 0);
        // Level i is a square of 2^i texels, from 1 x 1 upwards, and doesn't follow the scene.
        // luminanceStartLevel can return 8, so the chain needs at least nine levels, up to 256 x
        // 256.
        for (std::uint32_t i = 0; i < LuminanceLevels; ++i)
        {
            m_luminanceChain[i] = PostPasses::createTarget(renderer, 1u << i, 1u << i, PostPasses::FormatR32F);
        }
        // Target 0 is full size; after it come pairs of equal size, 1 with 2, 3 with 4, up to 9
        // with 10. _renderBloom relies on the pairs: one member serves as blur scratch or receives
        // the sum while the other is read.
        for (std::uint32_t i = 0; i < BloomTargets; ++i)
        {
            const int index = HDRPipeDetail::BloomRatio[i];
            m_bloomTargets[i] = index < 0 ? full(m_bloomFormat) : ratio(m_bloomFormat, index);
        }
        m_bloomResult = full(m_bloomFormat);
        if (m_lensFlares)
        {
            // All flare targets share the ratio of bloom targets 3 and 4. That is why _renderBloom
            // can borrow target 4 as scratch for blurring the flare source.
            for (std::uint32_t i = 0; i < FlareTargets; ++i)
            {
                m_flareTargets.add(ratio(m_bloomFormat, 1));
            }
            m_streakResult = ratio(m_bloomFormat, 1);
        }
        // As wide as the histogram buffer, but a single row: the reduce pass folds the rows of all
        // tiles into this one.
        m_histogramReduced = PostPasses::createTarget(renderer, 16, 1, PostPasses::FormatRGBA32F);
    }

    void CHDRPipe::_createStates()
    {
        PostPasses::createStates(getRenderer(), "_orvane_HDR_", m_blendState, m_rasterState, m_depthState);
    }

    // Looks up each constant once, so that drawing only has to set values. It needs the targets to
    // exist already.
    void CHDRPipe::_createTechniques()
    {
        C3DRenderer* renderer = getRenderer();
        using PostPasses::createTechnique;
        using PostPasses::findConstant;

        m_initialLuminance = createTechnique(renderer, "_orvane_hdrInitialLuminanceTech", "_orvane_hdrInitialLuminance");
        const char* offsetNames[5] = {"g_offsets0", "g_offsets1", "g_offsets2", "g_offsets3", "g_offsets4"};
        for (std::uint32_t i = 0; i < 5; ++i)
        {
            m_initialOffsets[i] = findConstant(m_initialLuminance.get(), offsetNames[i]);
        }
        m_finalLuminance = createTechnique(renderer, "_orvane_hdrFinalLuminanceTech", "_orvane_hdrFinalLuminance");
        m_finalDt = findConstant(m_finalLuminance.get(), "g_dt");
        m_finalAdaptationRate = findConstant(m_finalLuminance.get(), "g_adaptationRate");
        m_finalMinLum = findConstant(m_finalLuminance.get(), "g_minLum");
        m_finalMaxLum = findConstant(m_finalLuminance.get(), "g_maxLum");

        const SMatrix44F xyzToRGB = HDRPipeDetail::xyzToRGB();
        m_brightPass = createTechnique(renderer, "_orvane_hdrBrightPassTech", "_orvane_hdrBrightPass");
        m_brightPassManual =
            createTechnique(renderer, "_orvane_hdrBrightPassNoAutoExposureTech", "_orvane_hdrBrightPassNoAutoExposure");
        for (CShaderTechnique* technique : {m_brightPass.get(), m_brightPassManual.get()})
        {
            CShaderConstant* matrix = findConstant(technique, "g_matXYZToRGB");
            // Unlike the constants set through the helpers, this one raises when it is absent. Its
            // value never changes, so it is set here once and not per frame.
            if (matrix == nullptr)
            {
                ORVANE_RAISE(CInternalErrorException, "Could not find constant g_matXYZToRGB!\n");
            }
            matrix->setMatrix44(xyzToRGB);
        }
        m_brightThreshold = findConstant(m_brightPass.get(), "g_bloomThreshold");
        m_brightManualExposure = findConstant(m_brightPassManual.get(), "g_exposure");

        m_composite = createTechnique(renderer, "_orvane_hdrCompositeTech", "_orvane_hdrComposite");
        m_compositeBloomMagnitude = findConstant(m_composite.get(), "g_bloomMagnitude");
        m_compositeFilm2 = findConstant(m_composite.get(), "g_filmCurveParams2");
        m_compositeFilm1 = findConstant(m_composite.get(), "g_filmCurveParams1");
        m_compositeHighlight = findConstant(m_composite.get(), "g_filmHighlightCurveParams");
        m_compositeToneMapper = findConstant(m_composite.get(), "g_toneMapperID");
        m_compositeWhitePoint = findConstant(m_composite.get(), "g_wtpFactor");
        m_compositeManual =
            createTechnique(renderer, "_orvane_hdrCompositeNoAutoExposureTech", "_orvane_hdrCompositeNoAutoExposure");
        m_manualBloomMagnitude = findConstant(m_compositeManual.get(), "g_bloomMagnitude");
        m_manualExposure = findConstant(m_compositeManual.get(), "g_exposure");
        m_manualFilm2 = findConstant(m_compositeManual.get(), "g_filmCurveParams2");
        m_manualFilm1 = findConstant(m_compositeManual.get(), "g_filmCurveParams1");
        m_manualHighlight = findConstant(m_compositeManual.get(), "g_filmHighlightCurveParams");
        // Both composites get the same three handles, so resolve() can pick a set by exposure mode
        // and treat them alike.
        for (auto [technique, motion] : {std::pair(m_composite.get(), &m_compositeMotion),
                                         std::pair(m_compositeManual.get(), &m_manualMotion)})
        {
            motion->blurred = findConstant(technique, "g_motionBlur");
            motion->texelSize = findConstant(technique, "g_motionTexelSize");
            motion->velocityScale = findConstant(technique, "g_motionVelocityScale");
        }

        m_upscaleAdd = createTechnique(renderer, "_orvane_upscaleAddTech", "_orvane_upscaleAdd");
        m_downscaleBloom = createTechnique(renderer, "_orvane_downscaleBloomTech", "_orvane_downscaleBloom");
        m_downscaleOffset = findConstant(m_downscaleBloom.get(), "g_texelOffset");

        if (m_lensFlares)
        {
            m_ghost = createTechnique(renderer, "_orvane_hdrGhostTech", "_orvane_hdrGhost");
            m_ghostSpread = findConstant(m_ghost.get(), "g_spread");
            m_ghostFalloff = findConstant(m_ghost.get(), "g_falloff");
            m_ghostIntensity = findConstant(m_ghost.get(), "g_intensityScale");
            m_ghostHaloSize = findConstant(m_ghost.get(), "g_haloSize");
            m_ghostAberration = findConstant(m_ghost.get(), "g_aberration");
            m_ghostGradient =
                renderer->getTextureManager()->loadTexture(CString(GhostGradientPath), HDRPipeDetail::FormatRGBA8, false);
            m_downsampleThreshold =
                createTechnique(renderer, "_orvane_hdrDownsampleThresholdTech", "_orvane_hdrDownsampleThreshold");
            m_thresholdOffset = findConstant(m_downsampleThreshold.get(), "g_texelOffset");
            m_thresholdBias = findConstant(m_downsampleThreshold.get(), "g_bias");
            m_thresholdScale = findConstant(m_downsampleThreshold.get(), "g_scale");

            CRefPtr<CShaderTechnique> streak = createTechnique(renderer, "_orvane_hdrStreakTech", "_orvane_hdrStreak");
            CRefPtr<CShaderTechnique> composite4 = createTechnique(renderer, "_orvane_composite4Tech", "_orvane_composite4");
            CArray<CRefPtr<CRenderTargetView>> work;
            // Starts at 1 because flare target 0 is the streak filter's input. The others are its
            // scratch, and their content means nothing once the streaks are in m_streakResult.
            for (std::uint32_t i = 1; i < FlareTargets; ++i)
            {
                work.add(m_flareTargets[i]);
            }
            m_streakFilter = CRefPtr<CStreakPostFilter>::adopt(new CStreakPostFilter(
                renderer, streak.get(), composite4.get(), m_flareTargets[0]->getTexture(), m_streakResult.get(), work));
            // The filter is new and has none of the pipe's settings yet. Later changes reach it
            // through setParameters().
            _pushStreakSettings();

            CRefPtr<CShaderTechnique> combine =
                createTechnique(renderer, "_orvane_combineFlareAndBloomTech", "_orvane_compositeLensAndBloom");
            m_screenDirt =
                renderer->getTextureManager()->loadTexture(CString(ScreenDirtPath), HDRPipeDetail::FormatRGBA8sRGB, false);
            // Reads bloom target 0, where _renderBloom leaves the half-blurred bloom, along with
            // the flares and the dirt texture, and writes m_bloomResult. These links are fixed
            // here, so _renderBloom has to fill the same targets.
            m_combineFilter = CRefPtr<CCombineFlareAndBloomFilter>::adopt(
                new CCombineFlareAndBloomFilter(renderer, combine.get(), m_bloomTargets[0]->getTexture(),
                                                m_flareTargets[0]->getTexture(), m_screenDirt.get(), m_bloomResult.get()));
        }

        // The constructor returned earlier if the caps were null, so they can be used directly
        // here.
        const SDeviceCapabilities& caps = renderer->getDeviceCaps()->getCapabilities();
        if (m_shaderModel5 && caps.m_computeShaders)
        {
            m_histogramShader = renderer->getShaderManager()->findComputeShader(CNameTag("_orvane_lumHistogram"));
        }
        // Whether this shader was found also selects the method later: _adaptiveExposure uses the
        // histogram when it is set and the luminance chain otherwise.
        if (m_histogramShader)
        {
            m_histogramGroupCount = HDRPipeDetail::computeConstant(m_histogramShader.get(), "g_threadGroupCount");
            m_histogramLeftTop = HDRPipeDetail::computeConstant(m_histogramShader.get(), "g_leftTopOffset");
            m_histogramGather = HDRPipeDetail::computeConstant(m_histogramShader.get(), "g_gatherExtent");
            m_histogramParams = HDRPipeDetail::computeConstant(m_histogramShader.get(), "g_histogramParams");
            m_histogramReduce =
                createTechnique(renderer, "_orvane_lumHistogramReduceTech", "_orvane_lumHistogramReduce");
            m_reduceLoopSize = findConstant(m_histogramReduce.get(), "g_loopSize");
            m_reduceInvHeight = findConstant(m_histogramReduce.get(), "g_invHistogramHeight");
            m_histogramFinal = createTechnique(renderer, "_orvane_lumHistogramFinalTech", "_orvane_lumHistogramFinal");
            m_histogramDt = findConstant(m_histogramFinal.get(), "g_dt");
            m_histogramEyeParams = findConstant(m_histogramFinal.get(), "g_eyeAdaptationParams");
            m_histogramFinalParams = findConstant(m_histogramFinal.get(), "g_histogramParams");
            m_histogramAdaptationRate = findConstant(m_histogramFinal.get(), "g_adaptationRate");
            m_histogramSceneKey = findConstant(m_histogramFinal.get(), "g_adaptSceneKey");
        }
    }

    void CHDRPipe::_pushStreakSettings()
    {
        if (m_streakFilter)
        {
            const SVec2DF direction = m_parameters.streakDirection;
            // The direction is brought to unit length before the spread is applied, so its own
            // length has no effect. (3, 4) with a spread of 2 becomes (1.2, 1.6). A zero direction
            // stays zero and avoids the division.
            const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y);
            m_streakFilter->m_direction =
                length > 0.0f ? SVec2DF(direction.x / length * m_parameters.streakSpread,
                                        direction.y / length * m_parameters.streakSpread)
                              : SVec2DF(0.0f, 0.0f);
            m_streakFilter->m_attenuation = m_parameters.streakAttenuation;
            m_streakFilter->m_intensity = m_parameters.streakIntensity;
            // Held between 2 and 4 passes: a count of 1 becomes 2, and 9 becomes 4.
            m_streakFilter->m_passCount =
                std::min(std::max(static_cast<std::uint32_t>(m_parameters.streakCount), 2u), 4u);
        }
    }

    // The streak and motion blur filters keep their own copies of some settings, so a change has
    // to be pushed to them. The remaining parameters are read from m_parameters while drawing.
    void CHDRPipe::setParameters(const SHDRParameters& parameters)
    {
        m_parameters = parameters;
        _pushStreakSettings();
        if (m_motionBlurPipe && m_motionBlurPipe->getFilter() != nullptr)
        {
            // A target rate of 0 is raised to 1.
            m_motionBlurPipe->getFilter()->m_targetFPS = std::max(m_parameters.targetFPS, 1u);
        }
    }

    // Makes targets follow a texture, found by its name's ID, instead of the scene. It replaces
    // the resize callbacks set in _createTargets; nothing is resized in this method itself.
    void CHDRPipe::setSizeDependency(const CRefPtr<CTexture>& texture)
    {
        if (!texture)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Texture dimension dependency cannot be nullptr.\n");
        }
        if (!m_lightBuffer)
        {
            return;
        }
        const std::uint32_t id = texture->getName().getID();
        // These are the full-size targets. They take the texture's size as it is, so the callback
        // data is the ID alone.
        for (CRenderTargetView* target : {m_lightBuffer.get(), m_bloomTargets[0].get(), m_bloomResult.get()})
        {
            target->setResizeCallback(&textureMatchCallback, &id, sizeof(id));
        }
        // The name, then the ratio.
        auto follow = [&](CRenderTargetView* target, float ratio) {
            // Packed by hand as 4 bytes of ID followed by two 4-byte ratios, 12 bytes in all.
            // textureRatioCallback gets it as raw bytes, so the layout must stay in step with it.
            std::uint8_t data[12];
            const float ratios[2] = {ratio, ratio};
            std::memcpy(data, &id, 4);
            std::memcpy(data + 4, ratios, 8);
            target->setResizeCallback(&textureRatioCallback, data, sizeof(data));
        };
        follow(m_halfLightBuffer.get(), 0.5f);
        for (std::uint32_t i = 1; i <= 8; ++i)
        {
            follow(m_bloomTargets[i].get(), m_ratios[HDRPipeDetail::BloomRatio[i]].x);
        }
    }

    // Replaces any motion blur pipe from an earlier call. Without a light buffer the new pipe gets
    // a null texture as its light.
    void CHDRPipe::enableMotionBlur(const CRefPtr<CTexture>& velocity, const CRefPtr<CTexture>& depth)
    {
        m_motionBlurPipe = CRefPtr<CMotionBlurPipe>::adopt(
            new CMotionBlurPipe(getScene(), CNameTag::fromID(CNameTag::UnnamedID),
                                m_lightBuffer ? m_lightBuffer->getTexture() : nullptr, velocity.get(), depth.get()));
        CMotionBlurPostFilter* filter = m_motionBlurPipe->getFilter();
        // The value travels from the filter to the parameters here, the opposite way to
        // setParameters(), so a later read of the parameters shows the rate in use. Without a
        // filter it is 120.
        m_parameters.targetFPS = filter != nullptr ? filter->m_targetFPS : 120;
        // The composite reads the blur's taps where it reads the light: the blurred light is never written and read
        // back, a full-size pass less.
        const auto takesTaps = [](CShaderTechnique* technique, const SCompositeMotion& motion) {
            // The shader must have both the switch constant and a texture unit for the velocity;
            // with one of them missing it couldn't do the blur.
            return technique != nullptr && motion.blurred != nullptr &&
                   PostPasses::findUnit(technique, "tex_velocity") != PostPasses::NoUnit;
        };
        // Both composites have to qualify, because the camera's exposure mode picks one of them
        // anew for each picture. Otherwise the motion blur pipe draws a pass of its own and
        // resolve() reads its output.
        m_composesMotionBlur = velocity && takesTaps(m_composite.get(), m_compositeMotion) &&
                               takesTaps(m_compositeManual.get(), m_manualMotion);
    }

    void CHDRPipe::update(float dt)
    {
        CRenderPipe::update(dt);
        if (m_motionBlurPipe)
        {
            // This class drives the motion blur pipe directly, here and in _renderOffscreen, so
            // the frame time is passed on by hand.
            m_motionBlurPipe->update(dt);
        }
    }

    // An own depth buffer takes precedence over the renderer's default one. Without a light buffer
    // the colour count is 0 and depth is bound alone.
    void CHDRPipe::_bindLightBuffer()
    {
        C3DRenderer* renderer = getRenderer();
        CRenderTargetView* depth = m_depthBuffer ? m_depthBuffer.get() : renderer->getDefaultDepthTarget();
        CRenderTargetView* light = m_lightBuffer.get();
        renderer->setRenderTargets(light != nullptr ? 1 : 0, &light, depth);
    }

    void CHDRPipe::_bindStates()
    {
        C3DRenderer* renderer = getRenderer();
        renderer->setBlendState(m_blendState.get(), SColorF(0.0f, 0.0f, 0.0f, 0.0f));
        renderer->setDepthStencilState(m_depthState.get(), 0);
        renderer->setRasterState(m_rasterState.get());
    }

    // Clears first, then prepares the children, then draws. When disabled it only passes the call
    // down, and render() draws the children without the effect.
    void CHDRPipe::prepare(CCamera* camera)
    {
        if (!m_enabled)
        {
            _prepareChildren(camera);
            return;
        }
        if (m_clearColorEnabled || m_clearDepthEnabled || m_clearStencilEnabled)
        {
            C3DRenderer* renderer = getRenderer();
            _bindLightBuffer();
            renderer->resetDepthStencilState();
            // Without a light buffer no colour target is bound: only depth and stencil are cleared.
            renderer->clear(m_clearColorEnabled && m_lightBuffer, m_clearDepthEnabled, m_clearStencilEnabled,
                            m_clearColor, m_clearDepth);
        }
        _prepareChildren(camera);
        _renderOffscreen(camera);
    }

    void CHDRPipe::_renderOffscreen(CCamera* camera)
    {
        if (!m_lightBuffer || !m_enabled)
        {
            return;
        }
        C3DRenderer* renderer = getRenderer();
        // Bound again after prepare() did so for the clear, since the children prepared in between
        // may have bound targets of their own.
        _bindLightBuffer();
        renderer->resetBlendState();
        renderer->resetDepthStencilState();
        // The children are drawn with default blend and depth states; the pipe's own states for
        // full-screen passes follow after them.
        _renderChildren(camera);
        if (camera == nullptr)
        {
            // Exposure and tone come from the camera: without one there is nothing to compose.
            renderer->bindDefaultRenderTargets();
            return;
        }

        renderer->setColor(SColorF(1.0f, 1.0f, 1.0f, 1.0f));
        // Set once for the whole chain of full-screen passes that follows.
        _bindStates();
        SVec3DF p1;
        SVec4DF p2;
        SVec2DF p3;
        // The camera's film curve comes as three packed parts, which both exposure paths pass
        // unchanged to their composite.
        camera->computeFilmCurve(p1, p2, p3);
        if (camera->m_useAutoExposure)
        {
            _adaptiveExposure(camera, p1, p2, p3);
        }
        else
        {
            _manualExposure(camera, p1, p2, p3);
        }
        // Must follow the exposure step, which has just written the bright pass into bloom target
        // 0, the top of the bloom chain.
        _renderBloom();

        if (m_motionBlurPipe)
        {
            // The composite reads the velocity at its own pixel: it takes the blur's place while the velocity has
            // the light's size.
            CMotionBlurPostFilter* blur = m_motionBlurPipe->getFilter();
            const CTexture* velocity = blur != nullptr ? blur->getInputs()[1].get() : nullptr;
            const CTexture* light = m_lightBuffer->getTexture();
            m_motionBlurPipe->m_blurredByOwner = m_composesMotionBlur && velocity != nullptr &&
                                                 velocity->getWidth() == light->getWidth() &&
                                                 velocity->getHeight() == light->getHeight();
            // Runs after m_blurredByOwner is decided, since that flag tells the pipe whether the
            // composite does the blur in its place.
            m_motionBlurPipe->prepare(camera);
        }
        // Target 0 is free again, as the finished bloom now lies in m_bloomResult. render() later
        // copies the picture from here.
        m_compositeTarget = m_bloomTargets[0];
        // resolve() draws into whatever is bound, so the target must be bound before the call.
        PostPasses::bindTarget(renderer, m_compositeTarget.get());
        resolve(camera);
        renderer->bindDefaultRenderTargets();
    }

    void CHDRPipe::_manualExposure(CCamera* camera, const SVec3DF& p1, const SVec4DF& p2, const SVec2DF& p3)
    {
        using namespace HDRPipeDetail;
        C3DRenderer* renderer = getRenderer();
        // The threshold adds to the aperture in the exponent, so the bright pass sees a darker
        // image than the composite. With an aperture of 2 and a threshold of 2 the factor is
        // 1.414^-4 = 0.25 here and 1.414^-2 = 0.5 for the composite.
        setFloat(m_brightManualExposure, std::pow(HalfStop, -(camera->m_bloomThreshold + camera->m_apertureSize)));
        setFloat(m_manualExposure, std::pow(HalfStop, -camera->m_apertureSize));
        setFloat(m_manualBloomMagnitude, camera->m_bloomMagnitude);
        setVector3(m_manualFilm1, p1);
        setVector4(m_manualFilm2, p2);
        setVector2(m_manualHighlight, p3);

        // Source and target are both full size, so texels match one to one and no filtering is
        // wanted.
        PostPasses::sampling(m_lightBuffer->getTexture(), TTexFilter::Point, true);
        PostPasses::draw(renderer, m_brightPassManual.get(), m_bloomTargets[0].get(), m_lightBuffer->getTexture());
    }

    // Sets the composite's constants, halves the light buffer, measures and adapts the luminance,
    // then does the bright pass with the result. The measuring step reads the half-size copy, so
    // that has to come first.
    void CHDRPipe::_adaptiveExposure(CCamera* camera, const SVec3DF& p1, const SVec4DF& p2, const SVec2DF& p3)
    {
        using namespace HDRPipeDetail;
        C3DRenderer* renderer = getRenderer();
        setFloat(m_brightThreshold, camera->m_bloomThreshold);
        setVector3(m_compositeFilm1, p1);
        setVector4(m_compositeFilm2, p2);
        setVector2(m_compositeHighlight, p3);
        setFloat(m_compositeBloomMagnitude, camera->m_bloomMagnitude);
        setInt(m_compositeToneMapper, static_cast<std::int32_t>(camera->m_toneMapperId));
        setFloat(m_compositeWhitePoint, camera->m_whitePointFactor);

        // Half-size copy of the light buffer.
        PostPasses::sampling(m_lightBuffer->getTexture(), TTexFilter::Trilinear, true);
        PostPasses::draw(renderer, nullptr, m_halfLightBuffer.get(), m_lightBuffer->getTexture());

        CRefPtr<CRenderTargetView> current;
        CRefPtr<CRenderTargetView> previous;
        // The adapted luminance is held by the camera, not by this pipe, so adaptation carries on
        // from that camera's own previous value.
        camera->getExposureTextures(current, previous);
        previous->getTexture()->setFilter(TTexFilter::Point);
        current->getTexture()->setFilter(TTexFilter::Point);
        // The camera's limits are powers of two: a minimum of -3 gives a luminance of 0.125, a
        // maximum of 2 gives 4.
        const float minLum = std::exp2(camera->m_minExposure);
        const float maxLum = std::exp2(camera->m_maxExposure);
        // Either path writes the adapted value into the current texture and points
        // m_adaptedLuminance at it, which the bright pass below depends on.
        if (m_histogramShader)
        {
            _luminanceHistogram(camera, previous.get(), current.get(), minLum, maxLum);
        }
        else
        {
            _luminanceChain(camera, previous.get(), current.get(), minLum, maxLum);
        }

        // Bright pass with the adapted exposure.
        CTexture* luminance = m_adaptedLuminance->getTexture();
        luminance->setFilter(TTexFilter::Point);
        PostPasses::sampling(m_lightBuffer->getTexture(), TTexFilter::Trilinear, true);
        luminance->setAddressMode(TTexAddressMode::Clamp);
        PostPasses::drawNamed(renderer, m_brightPass.get(), m_bloomTargets[0].get(),
                              {{"tex", m_lightBuffer->getTexture()}, {"texLum", luminance}});
    }

    // Stretches the coarse image with filtering and adds the fine one, which has the target's size
    // and is therefore point sampled. The target must be neither of the two sources.
    void CHDRPipe::_upscaleAdd(CRenderTargetView* coarse, CRenderTargetView* fine, CRenderTargetView* target)
    {
        C3DRenderer* renderer = getRenderer();
        PostPasses::sampling(coarse->getTexture(), TTexFilter::Trilinear, true);
        PostPasses::sampling(fine->getTexture(), TTexFilter::Point, true);
        PostPasses::drawNamed(renderer, m_upscaleAdd.get(), target,
                              {{"tex", coarse->getTexture()}, {"texAdd", fine->getTexture()}});
    }

    void CHDRPipe::_renderBloom()
    {
        using namespace HDRPipeDetail;
        C3DRenderer* renderer = getRenderer();
        const auto texelOffset = [](CShaderConstant* constant, CTexture* source) {
            setVector2(constant, SVec2DF(1.0f / static_cast<float>(source->getWidth()),
                                         1.0f / static_cast<float>(source->getHeight())));
        };

        // Down to 1/32 of the screen, one level of each size.
        renderer->attachTechnique(m_downscaleBloom.get());
        // Takes target 0 and the first of each pair. The even targets from 2 on stay unused on the
        // way down.
        const std::uint32_t chain[6] = {0, 1, 3, 5, 7, 9};
        for (std::uint32_t i = 0; i + 1 < 6; ++i)
        {
            CTexture* source = m_bloomTargets[chain[i]]->getTexture();
            PostPasses::sampling(source, TTexFilter::Trilinear, true);
            // One texel of the source, not of the smaller target: a 1920 x 1080 source gives
            // (1/1920, 1/1080).
            texelOffset(m_downscaleOffset, source);
            PostPasses::bindTarget(renderer, m_bloomTargets[chain[i + 1]].get());
            PostPasses::bindTexture(renderer, 0, source);
            renderer->renderFullScreenQuad(1);
            // Released so that this texture isn't still bound for reading when a later pass draws
            // into it.
            PostPasses::unbindTexture(renderer, 0);
        }
        renderer->detachTechnique();

        if (areLensFlaresDrawn())
        {
            CRenderTargetView* flareSource = m_flareTargets[0].get();
            // Threshold of the half-size level into the quarter-size flare source.
            CTexture* half = m_bloomTargets[1]->getTexture();
            renderer->attachTechnique(m_downsampleThreshold.get());
            if (m_thresholdOffset != nullptr)
            {
                // Must be a float2: a constant of another type throws.
                m_thresholdOffset->setVector2(SVec2DF(1.0f / static_cast<float>(half->getWidth()),
                                                      1.0f / static_cast<float>(half->getHeight())));
            }
            setFloat(m_thresholdBias, m_parameters.ghostBias);
            // The scale goes in together with its reciprocal: 4 is passed as (4, 0.25).
            setVector2(m_thresholdScale, SVec2DF(m_parameters.ghostScale, 1.0f / m_parameters.ghostScale));
            PostPasses::bindTarget(renderer, flareSource);
            PostPasses::bindTexture(renderer, 0, half);
            renderer->renderFullScreenQuad(1);
            PostPasses::unbindTexture(renderer, 0);
            renderer->detachTechnique();

            // The ghosts always see the blurred source; the streaks only with softer streaks.
            const auto soften = [&] {
                // Blurs in place, twice, through bloom target 4. That target has the same size and
                // is free at this point: the way down skipped it, and the way up writes it later.
                m_blur->blurDefault(flareSource, m_bloomTargets[4].get(), flareSource);
                m_blur->blurDefault(flareSource, m_bloomTargets[4].get(), flareSource);
            };
            if (m_parameters.softerStreaks)
            {
                soften();
            }
            // Reads the flare source and writes m_streakResult. The blur therefore runs exactly
            // once per picture, either before this call or after it.
            m_streakFilter->apply();
            if (!m_parameters.softerStreaks)
            {
                soften();
            }

            // One of the streak filter's scratch targets. It can be overwritten now, as the
            // streaks have their own result target.
            CRenderTargetView* ghosts = m_flareTargets[1].get();
            renderer->attachTechnique(m_ghost.get());
            setVector2(m_ghostHaloSize, m_parameters.ghostHaloSize);
            setFloat(m_ghostSpread, m_parameters.ghostSpread);
            setFloat(m_ghostFalloff, m_parameters.ghostFalloff);
            // The setting is in texels and becomes a texture coordinate: 3 texels on a source 480
            // wide give 0.00625. The first and third components shift by it in opposite
            // directions, the middle one stays put.
            const float aberration =
                m_parameters.ghostAberration / static_cast<float>(flareSource->getTexture()->getWidth());
            setVector3(m_ghostAberration, SVec3DF(-aberration, 0.0f, aberration));
            setFloat(m_ghostIntensity, m_parameters.ghostIntensity);
            PostPasses::bindTarget(renderer, ghosts);
            PostPasses::bindTexture(renderer, 0, flareSource->getTexture());
            PostPasses::bindTexture(renderer, 1, m_ghostGradient.get());
            renderer->renderFullScreenQuad(1);
            PostPasses::unbindTexture(renderer, 0);
            PostPasses::unbindTexture(renderer, 1);
            renderer->detachTechnique();

            // Ghosts plus streaks back into the flare source.
            PostPasses::drawNamed(renderer, m_upscaleAdd.get(), flareSource,
                                  {{"tex", ghosts->getTexture()}, {"texAdd", m_streakResult->getTexture()}});
        }

        // Back up: each coarse level blurred through its twin, then added onto the next finer level.
        const std::uint32_t up[5][4] = {{9, 10, 7, 8}, {8, 7, 5, 6}, {6, 5, 3, 4}, {4, 3, 1, 2}, {2, 1, 0, 0}};
        for (std::uint32_t i = 0; i < 5; ++i)
        {
            CRenderTargetView* coarse = m_bloomTargets[up[i][0]].get();
            m_blur->blur(coarse, m_bloomTargets[up[i][1]].get(), coarse, 1.0f, 2.5f, 1.0f);
            // The last round adds to the full-size target 0, which has no twin, so the sum goes to
            // m_bloomResult and the table's last entry is not used.
            CRenderTargetView* target = i < 4 ? m_bloomTargets[up[i][3]].get() : m_bloomResult.get();
            _upscaleAdd(coarse, m_bloomTargets[up[i][2]].get(), target);
        }

        if (areLensFlaresDrawn())
        {
            // The final blur's y axis is taken by the lens combine: one full-size pass less.
            m_blur->blurX(m_bloomResult.get(), m_bloomTargets[0].get(), 1.0f, 2.5f, 1.0f);
            // Target 0 now holds the bloom blurred along x alone. The matching y kernel is worked
            // out for each picture from that target and passed to the combine filter, which
            // completes the blur while writing m_bloomResult.
            m_combineFilter->m_bloomKernel = CGaussianBlur5x5::yKernel(m_bloomTargets[0].get(), 1.0f, 2.5f, 1.0f);
            m_combineFilter->apply();
        }
        else
        {
            // Without flares both axes are blurred here. Target 0 serves as scratch, since the
            // bright pass in it has already been added in.
            m_blur->blur(m_bloomResult.get(), m_bloomTargets[0].get(), m_bloomResult.get(), 1.0f, 2.5f, 1.0f);
        }
        PostPasses::sampling(m_bloomResult->getTexture(), TTexFilter::Point, true);
    }

    // Returns the largest level, at most 8, whose side is strictly smaller than both dimensions,
    // so the first luminance pass shrinks the image. 960 x 540 gives 8, a side of 256; 256 x 256
    // gives 7, as 256 isn't below 256; 2 x 2 gives 0.
    std::uint32_t CHDRPipe::luminanceStartLevel(std::uint32_t halfWidth, std::uint32_t halfHeight)
    {
        for (std::uint32_t level = 8; level >= 1; --level)
        {
            if ((1u << level) < halfWidth && (1u << level) < halfHeight)
            {
                return level;
            }
        }
        return 0;
    }

    // Averages the half-size light down to one texel and adapts from the previous luminance
    // towards it. This is the path for devices without the histogram shader.
    void CHDRPipe::_luminanceChain(CCamera* camera, CRenderTargetView* previous, CRenderTargetView* current,
                                   float minLum, float maxLum)
    {
        using namespace HDRPipeDetail;
        C3DRenderer* renderer = getRenderer();
        CTexture* half = m_halfLightBuffer->getTexture();
        // A third of a texel, so that the samples spread inside one source texel and its near
        // neighbours. A width of 960 gives 1/2880.
        const float dx = (1.0f / 3.0f) / static_cast<float>(half->getWidth());
        const float dy = (1.0f / 3.0f) / static_cast<float>(half->getHeight());
        // Nine offsets of a 3 x 3 grid, packed two to a vector: the first holds (-dx, -dy) and
        // (-dx, 0). The last pair of the fifth vector is unused filler.
        const SVec4DF offsets[5] = {{-dx, -dy, -dx, 0.0f}, {-dx, dy, 0.0f, -dy}, {0.0f, 0.0f, 0.0f, dy},
                                    {dx, -dy, dx, 0.0f},   {dx, dy, 0.0f, 0.0f}};
        for (std::uint32_t i = 0; i < 5; ++i)
        {
            setVector4(m_initialOffsets[i], offsets[i]);
        }

        const std::uint32_t start = luminanceStartLevel(half->getWidth(), half->getHeight());
        half->setFilter(TTexFilter::Trilinear);
        PostPasses::draw(renderer, m_initialLuminance.get(), m_luminanceChain[start].get(), half);
        // Decrements after the test, so a start of 8 draws levels 7 down to 0. With a start of 0
        // the first pass already wrote the single texel and the loop doesn't run.
        for (std::uint32_t n = start; n-- > 0;)
        {
            // Each level has half the side of the one before, so filtered sampling averages blocks
            // of 2 x 2 texels.
            PostPasses::sampling(m_luminanceChain[n + 1]->getTexture(), TTexFilter::Trilinear, true);
            PostPasses::draw(renderer, nullptr, m_luminanceChain[n].get(), m_luminanceChain[n + 1]->getTexture());
        }

        setFloat(m_finalDt, m_frameTime);
        setFloat(m_finalAdaptationRate, camera->m_eyeAdaptationRate);
        setFloat(m_finalMinLum, minLum);
        setFloat(m_finalMaxLum, maxLum);
        m_luminanceChain[0]->getTexture()->setFilter(TTexFilter::Point);

        m_adaptedLuminance = current;
        // Reads the previous texture while writing the current one, so the camera must supply two
        // different textures.
        PostPasses::drawNamed(
            renderer, m_finalLuminance.get(), current,
            {{"texPrevLuminance", previous->getTexture()}, {"texCurLuminance", m_luminanceChain[0]->getTexture()}});
    }

    // Counts tiles of 32 x 32 half-size texels, rounded up. 1920 x 1080 halves to 960 x 540, which
    // gives 30 x 17 tiles, a gather extent of (959, 539) and a loop size of 30 * 17 = 510. A zero
    // size gives one tile and a gather extent of 0, with no wrap below zero.
    CHDRPipe::SHistogramSizes CHDRPipe::histogramSizes(std::uint32_t width, std::uint32_t height)
    {
        SHistogramSizes sizes;
        const std::uint32_t halfWidth = std::max(1u, width / 2);
        const std::uint32_t halfHeight = std::max(1u, height / 2);
        sizes.tilesX = (halfWidth + 31) / 32;
        sizes.tilesY = (halfHeight + 31) / 32;
        sizes.gatherX = width > 0 ? (width - 1) / 2 : 0;
        sizes.gatherY = height > 0 ? (height - 1) / 2 : 0;
        sizes.loopSize = ((sizes.gatherX + 31) / 32) * ((sizes.gatherY + 31) / 32);
        return sizes;
    }

    // Works in three steps: a compute pass writes a histogram per tile, a draw folds these into
    // one row, and a second draw derives the adapted luminance from that row and the previous
    // value.
    void CHDRPipe::_luminanceHistogram(CCamera* camera, CRenderTargetView* previous, CRenderTargetView* current,
                                       float minLum, float maxLum)
    {
        using namespace HDRPipeDetail;
        C3DRenderer* renderer = getRenderer();
        CTexture* half = m_halfLightBuffer->getTexture();
        CTexture* light = m_lightBuffer->getTexture();
        SHistogramSizes sizes = histogramSizes(light->getWidth(), light->getHeight());
        // The tiles follow the half-size buffer as it is.
        sizes.tilesX = (half->getWidth() + 31) / 32;
        sizes.tilesY = (half->getHeight() + 31) / 32;
        // The buffer has one row per tile, 510 for a half-size buffer of 960 x 540, and is made
        // anew when that number changes.
        const std::uint32_t rows = sizes.tilesX * sizes.tilesY;
        if (!m_histogramBuffer || m_histogramBuffer->getTexture()->getHeight() != rows)
        {
            // The view refers to the old texture, so it is released before it.
            m_histogramView = nullptr;
            m_histogramBuffer = nullptr;
            m_histogramBuffer =
                PostPasses::createTarget(renderer, 16, rows, PostPasses::FormatRGBA16F, PostPasses::UnorderedAccess);
            m_histogramView = renderer->getTextureManager()->createUnorderedAccessView(
                CNameTag::fromID(CNameTag::UnnamedID), SUnorderedAccessViewDesc(), m_histogramBuffer->getTexture());
        }
        // Has to stay bound through the dispatch, because the reduce pass draws without naming a
        // target.
        PostPasses::bindTarget(renderer, m_histogramReduced.get());

        // Scale and bias map the camera's exposure range onto 0 to 1. For -4 to 12 the scale is
        // 1/16 and the bias 0.25, so -4 lands on 0 and 12 on 0.75 + 0.25 = 1.
        const float scale = 1.0f / (camera->m_maxHistogramExposure - camera->m_minHistogramExposure);
        const float bias = -(camera->m_minHistogramExposure * scale);
        const float low = camera->getHistogramLowPercent();
        const float high = camera->getHistogramHighPercent();

        CUnorderedAccessView* view = m_histogramView.get();
        m_histogramShader->setUnorderedAccessViews(
            m_histogramShader->findUnorderedAccessView(CString("g_histogramOutput")), &view, 1);
        // The same counts are used for the dispatch below, one thread group per tile; the shader
        // and the dispatch must agree on them.
        setIntPair(m_histogramGroupCount, sizes.tilesX, sizes.tilesY);
        setIntPair(m_histogramLeftTop, 0, 0);
        setIntPair(m_histogramGather, sizes.gatherX, sizes.gatherY);
        setVector2(m_histogramParams, SVec2DF(scale, bias));

        PostPasses::sampling(half, TTexFilter::Point, true);
        PostPasses::bindTexture(renderer, 0, half);
        renderer->attachComputeShader(m_histogramShader.get());
        renderer->dispatch(sizes.tilesX, sizes.tilesY, 1);
        // Detached before the texture it wrote is read as the reduce pass's input.
        renderer->detachComputeShader();
        PostPasses::unbindTexture(renderer, 0);

        CTexture* histogram = m_histogramBuffer->getTexture();
        PostPasses::sampling(histogram, TTexFilter::LinearNoMip, true);
        setInt(m_reduceLoopSize, static_cast<std::int32_t>(sizes.loopSize));
        // Turns a row number into a texture coordinate, so it uses the real height of the buffer.
        setFloat(m_reduceInvHeight, 1.0f / static_cast<float>(histogram->getHeight()));
        // Into m_histogramReduced, still bound.
        PostPasses::drawNamed(renderer, m_histogramReduce.get(), nullptr, {{"g_texHistogram", histogram}});

        setFloat(m_histogramDt, m_frameTime);
        setVector4(m_histogramEyeParams, SVec4DF(low, high, minLum, maxLum));
        // The same mapping as in the compute pass, so that positions in the histogram can be
        // turned back into exposures.
        setVector2(m_histogramFinalParams, SVec2DF(scale, bias));
        setFloat(m_histogramAdaptationRate, camera->m_eyeAdaptationRate);
        if (m_histogramSceneKey != nullptr)
        {
            m_histogramSceneKey->setBool(m_adaptSceneKey ? 1 : 0);
        }

        m_adaptedLuminance = current;
        m_histogramReduced->getTexture()->setFilter(TTexFilter::LinearNoMip);
        PostPasses::drawNamed(
            renderer, m_histogramFinal.get(), current,
            {{"texPrevLuminance", previous->getTexture()}, {"texHistogramReduced", m_histogramReduced->getTexture()}});
    }

    // Composes the picture into the target currently bound, so the caller binds one first. It
    // expects the bloom and, with auto exposure, the adapted luminance to be ready.
    void CHDRPipe::resolve(CCamera* camera)
    {
        ORVANE_ASSERT(m_lightBuffer != nullptr);
        if (!m_lightBuffer || camera == nullptr)
        {
            return;
        }
        C3DRenderer* renderer = getRenderer();
        // Holds a reference so the camera outlives the drawing below.
        CRefPtr<CCamera> held(camera);
        renderer->setColor(SColorF(1.0f, 1.0f, 1.0f, 1.0f));
        _bindStates();

        CTexture* source = m_lightBuffer->getTexture();
        CMotionBlurPostFilter* blur = m_motionBlurPipe && m_motionBlurPipe->m_enabled ? m_motionBlurPipe->getFilter()
                                                                                      : nullptr;
        // Blurred by the composite itself: the light is read through the blur's taps, filtered as the blur would
        // have filtered it.
        CTexture* velocity = blur != nullptr && m_motionBlurPipe->m_blurredByOwner ? blur->getInputs()[1].get() : nullptr;
        // The motion blur pipe drew its own pass in this case, so the composite starts from its
        // output instead of the sharp light.
        if (blur != nullptr && velocity == nullptr)
        {
            source = blur->getOutput()->getTexture();
        }
        if (velocity == nullptr)
        {
            m_lightBuffer->getTexture()->setFilter(TTexFilter::Point);
        }
        const SCompositeMotion& motion = camera->m_useAutoExposure ? m_compositeMotion : m_manualMotion;
        // Written in both cases, so that a 1 from an earlier picture doesn't linger when the blur
        // is off.
        HDRPipeDetail::setInt(motion.blurred, velocity != nullptr ? 1 : 0);
        if (velocity != nullptr)
        {
            HDRPipeDetail::setVector2(motion.texelSize, blur->texelSize());
            HDRPipeDetail::setFloat(motion.velocityScale, blur->velocityScale());
        }
        if (camera->m_useAutoExposure)
        {
            // Null until an adaptive pass has run, so the texture is tested before its filter is
            // set.
            CTexture* luminance = m_adaptedLuminance ? m_adaptedLuminance->getTexture() : nullptr;
            if (luminance != nullptr)
            {
                luminance->setFilter(TTexFilter::Point);
            }
            PostPasses::drawNamed(renderer, m_composite.get(), nullptr,
                                  {{"tex", source},
                                   {"texLum", luminance},
                                   {"texBloom", m_bloomResult->getTexture()},
                                   {"tex_velocity", velocity}});
        }
        else
        {
            PostPasses::drawNamed(renderer, m_compositeManual.get(), nullptr,
                                  {{"tex", source}, {"texBloom", m_bloomResult->getTexture()}, {"tex_velocity", velocity}});
        }
    }

    // Runs after prepare() and normally just shows its result. The children are already part of
    // that picture and aren't drawn again.
    void CHDRPipe::render(CCamera* camera)
    {
        if (!m_enabled)
        {
            _renderChildren(camera);
            return;
        }
        if (m_compositeTarget)
        {
            C3DRenderer* renderer = getRenderer();
            renderer->setColor(SColorF(1.0f, 1.0f, 1.0f, 1.0f));
            _bindStates();
            // No technique is attached here: the finished picture is copied to the screen as it
            // is.
            PostPasses::bindTexture(renderer, 0, m_compositeTarget->getTexture());
            renderer->renderFullScreenQuad(1);
            PostPasses::unbindTexture(renderer, 0);
            return;
        }
        // Reached when nothing has been composed so far, for instance without a light buffer. The
        // children then draw straight to the screen.
        _renderChildren(camera);
        if (m_renderOnScreen)
        {
            _clear();
            _renderOnScreen(camera);
        }
    }
} // namespace Orvane::Engine
