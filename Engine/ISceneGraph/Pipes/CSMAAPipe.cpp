/*
 * Smooths jagged edges in what the pipe's children draw, with the SMAA passes. prepare() renders
 * the children into m_inputTarget, finds edges in a copy of it, then turns the edges into blending
 * weights. Without temporal reprojection render() does the last pass, the neighbourhood blend,
 * straight onto the bound target. With it, prepare() jitters the projection and blends into one of
 * two history targets, and render() mixes the two. m_frameParity says which history belongs to the
 * current frame, and it flips only after render() has drawn.
 */
#include "ISceneGraph/Pipes/CSMAAPipe.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/MathUtils.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Resources/Images/CImageManager.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CRenderTargetResizeCallbacks.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CShaderConstant.h"
#include "IRenderer/3DRenderer/CShaderManager.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/CStateBlock.h"
#include "IRenderer/3DRenderer/CStateBlockManager.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IRenderer/3DRenderer/Device/CDeviceCaps.h"
#include "IRenderer/3DRenderer/StateBlockDescs.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Pipes/PostPasses.h"
#include "ISceneGraph/Pipes/SMAA/SMAATables.h"
#include "ISceneGraph/Pipes/SRenderPipelineConfig.h"

#include <algorithm>

namespace Orvane::Engine
{
    namespace SMAAPipeDetail
    {
        constexpr std::uint32_t FormatRGBA8 = 28;
        constexpr std::uint32_t FormatRGBA8sRGB = 29;
        constexpr std::uint32_t FormatR8G8 = 49;
        constexpr std::uint32_t FormatR8 = 61;
        // Stencil operations and comparisons of the depth-stencil description.
        constexpr std::uint32_t Keep = 0;
        constexpr std::uint32_t Replace = 2;
        constexpr std::uint32_t Always = 1;
        constexpr std::uint32_t Equal = 4;

        void setVector4(CShaderConstant* constant, const SVec4DF& value)
        {
            if (constant != nullptr)
            {
                constant->setVector4(value);
            }
        }

        void setIndices(CShaderConstant* constant, std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d)
        {
            if (constant != nullptr)
            {
                const std::uint32_t values[4] = {a, b, c, d};
                // The bits must go in under the type the constant declares, so a UInt4 constant
                // gets UInt4 and anything else is written as Int4.
                const TShaderConstantType type = constant->getType() == TShaderConstantType::UInt4
                                                     ? TShaderConstantType::UInt4
                                                     : TShaderConstantType::Int4;
                constant->setScalar128(values, type);
            }
        }

        // The edge and weight passes differ only in what front faces do to the stencil. Depth
        // testing is off and back faces pass without changing a mark.
        SDepthStencilStateDesc stencilState(std::uint32_t frontPass, std::uint32_t frontFunction)
        {
            SDepthStencilStateDesc desc = SDepthStencilStateDesc::makeDefault();
            desc.m_depthEnabled = 0;
            desc.m_depthWrite = 0;
            desc.m_stencilEnabled = 1;
            desc.m_frontStencilFail = Keep;
            desc.m_frontDepthFail = Keep;
            desc.m_frontPass = frontPass;
            desc.m_frontFunction = frontFunction;
            desc.m_backStencilFail = Keep;
            desc.m_backDepthFail = Keep;
            desc.m_backPass = Keep;
            desc.m_backFunction = Always;
            return desc;
        }

        // The technique under the name, or an unnamed one when another pipe in the other mode holds the
        // name with different shaders.
        CRefPtr<CShaderTechnique> technique(C3DRenderer* renderer, const char* name, const char* vertexName,
                                            const char* pixelName)
        {
            // A named technique is shared, so reusing the name is right only when both shaders
            // match. Two pipes, one with reprojection and one without, need different pixel
            // shaders for the same name.
            CShaderManager* shaders = renderer->getShaderManager();
            CRefPtr<CVertexShader> vertex = shaders->findVertexShader(CNameTag(vertexName));
            CRefPtr<CPixelShader> pixel = shaders->findPixelShader(CNameTag(pixelName));
            CRefPtr<CNamed> held = CNameManager::findLoaded(CNameTag(name));
            auto* existing = dynamic_cast<CShaderTechnique*>(held.get());
            const bool taken =
                existing != nullptr && (existing->getVertexShader() != vertex.get() || existing->getPixelShader() != pixel.get());
            // existing points to the object held here, so the comparison has to be finished before
            // the reference is dropped, and existing must not be used after it.
            held = nullptr;
            return shaders->createTechnique(taken ? CNameTag::fromID(CNameTag::UnnamedID) : CNameTag(name), vertex.get(),
                                            pixel.get(), nullptr);
        }

        // The shared table of that name, built from the data when nobody has it yet.
        CRefPtr<CTexture> table(C3DRenderer* renderer, const char* name, std::uint32_t width, std::uint32_t height,
                                std::uint32_t format, const std::uint8_t* data, TTexFilter filter)
        {
            CTextureManager* textures = renderer->getTextureManager();
            // A table found by name is returned as it is, so several pipes share one texture;
            // size, format and filter take effect only for the first one.
            if (CRefPtr<CTexture> found = textures->findTexture(CNameTag(name)))
            {
                return found;
            }
            CRefPtr<C2DImage> image = CImageManager::getInstance()->create2D(
                CNameTag::fromID(CNameTag::UnnamedID), width, height, format, data, 1, 1);
            STextureDesc desc;
            desc.m_type = TTexType::Tex2D;
            desc.m_width = width;
            desc.m_height = height;
            desc.m_depth = 1;
            desc.m_mipCount = 1;
            desc.m_arraySize = 1;
            desc.m_format = format;
            CRefPtr<CTexture> texture = textures->createTexture(CNameTag(name), desc, image.get());
            if (texture)
            {
                PostPasses::sampling(texture.get(), filter, true);
            }
            return texture;
        }
    } // namespace SMAAPipeDetail

    CSMAAPipe::CSMAAPipe(CScene* scene, const CNameTag& name, const SRenderPipelineConfig* config)
        : CRenderPipe(scene, name)
    {
        using namespace SMAAPipeDetail;
        const SRenderPipelineConfig defaults;
        m_temporalReprojection = (config != nullptr ? config->temporalReprojection : defaults.temporalReprojection) ? 1 : 0;
        // One less than the present frame, so that the first render() already counts as a new
        // frame and flips the parity.
        m_lastFrame = scene->getFrameCounter() - 1;

        C3DRenderer* renderer = getRenderer();
        const CDeviceCaps* caps = renderer->getDeviceCaps();
        // The input target and its copy have different formats, and _renderOffscreen() copies one
        // to the other in every enabled pass, so the pipe refuses to start without that ability.
        if (caps == nullptr || !caps->getCapabilities().m_formatCopy)
        {
            ORVANE_RAISE(CInvalidOperationException, "SMAA pipe requires hardware copy to different format\n");
        }

        // The children draw into an sRGB target, while m_inputCopy below holds the same bits as
        // plain RGBA8. Edge detection reads that copy, so it sees the encoded values without a
        // conversion to linear.
        m_inputTarget = _createTarget(FormatRGBA8sRGB);
        if (m_temporalReprojection != 0)
        {
            createHistoryTargets();
        }
        m_inputCopy = _createTarget(FormatRGBA8);
        m_edgesTarget = _createTarget(FormatRGBA8);
        m_blendWeightsTarget = _createTarget(FormatRGBA8);
        _createTables();

        PostPasses::createStates(renderer, "_orvane_SMAA_", m_blendState, m_rasterState, m_depthState);
        CStateBlockManager* states = renderer->getStateBlockManager();
        // With reference 1, this state writes 1 wherever the edge shader lets a pixel through, and
        // the next one lets only pixels holding 1 be shaded.
        m_replaceStencilState =
            states->createDepthStencilStateBlock(stencilState(Replace, Always), CNameTag("_orvane_SMAA_ReplaceStencilState"));
        m_useStencilState =
            states->createDepthStencilStateBlock(stencilState(Keep, Equal), CNameTag("_orvane_SMAA_UseStencilState"));

        m_edgeDetection = technique(renderer, "_orvane_smaa_EdgeDetectionTech", "_orvane_vsSMAA_EdgeDetection",
                                    "_orvane_psSMAA_EdgeDetection");
        m_edgeMetrics = PostPasses::findConstant(m_edgeDetection.get(), "SMAA_RT_METRICS");
        m_blendingWeights = technique(renderer, "_orvane_smaa_BlendingWeightsTech", "_orvane_vsSMAA_BlendingWeight",
                                      "_orvane_psSMAA_BlendingWeight");
        m_weightsMetrics = PostPasses::findConstant(m_blendingWeights.get(), "SMAA_RT_METRICS");
        m_subsampleIndices = PostPasses::findConstant(m_blendingWeights.get(), "g_subsampleIndices");
        setIndices(m_subsampleIndices, 0, 0, 0, 0);

        createNeighborhoodTechnique();
        if (m_temporalReprojection != 0)
        {
            createResolveTechnique();
        }
    }

    CSMAAPipe::~CSMAAPipe() = default;

    // Answers whether anything changed. Switching off frees only the edge and weight targets; the
    // input, its copy and the history targets stay, so switching on again has just those two to
    // create.
    bool CSMAAPipe::setEnabled(bool enabled)
    {
        if (enabled == m_enabled)
        {
            return false;
        }
        m_enabled = enabled;
        if (enabled)
        {
            m_edgesTarget = _createTarget(SMAAPipeDetail::FormatRGBA8);
            m_blendWeightsTarget = _createTarget(SMAAPipeDetail::FormatRGBA8);
        }
        else
        {
            m_edgesTarget = nullptr;
            m_blendWeightsTarget = nullptr;
        }
        createNeighborhoodTechnique();
        if (m_temporalReprojection != 0)
        {
            createResolveTechnique();
        }
        return true;
    }

    CRefPtr<CRenderTargetView> CSMAAPipe::_createTarget(std::uint32_t format)
    {
        C3DRenderer* renderer = getRenderer();
        // The scene's size now (without a swap chain, the viewport's); the target follows it.
        SViewport viewport;
        renderer->getViewport(viewport);
        // At least one pixel a side: a viewport of 0 by 0 gives 1 by 1. sceneResizeCallback() then
        // receives both numbers by reference and may replace them.
        std::uint32_t size[2] = {std::max(1u, static_cast<std::uint32_t>(viewport.m_width)),
                                 std::max(1u, static_cast<std::uint32_t>(viewport.m_height))};
        sceneResizeCallback(renderer, nullptr, 0, size[0], size[1]);
        CRefPtr<CRenderTargetView> target = PostPasses::createTarget(renderer, size[0], size[1], format);
        target->setResizeCallback(&sceneResizeCallback, nullptr, 0);
        // The searches and neighbour fetches reach past the border: clamped, they see the border pixels.
        PostPasses::sampling(target->getTexture(), TTexFilter::LinearNoMip, true);
        return target;
    }

    void CSMAAPipe::_createTables()
    {
        using namespace SMAAPipeDetail;
        C3DRenderer* renderer = getRenderer();
        // The search table holds values that must be read exactly, hence point sampling; the area
        // table is meant to be interpolated between texels.
        m_searchTexture = table(renderer, SearchTextureName, SearchWidth, SearchHeight, FormatR8, SMAATables::search(),
                                TTexFilter::Point);
        m_areaTexture = table(renderer, AreaTextureName, AreaWidth, AreaHeight, FormatR8G8, SMAATables::area(),
                              TTexFilter::LinearNoMip);
    }

    void CSMAAPipe::createHistoryTargets()
    {
        for (CRefPtr<CRenderTargetView>& target : m_historyTargets)
        {
            target = nullptr;
            target = _createTarget(SMAAPipeDetail::FormatRGBA8sRGB);
        }
    }

    void CSMAAPipe::createNeighborhoodTechnique()
    {
        // Dropping the old technique first frees its name if no one else holds it. Otherwise
        // technique() could find it there with the other pixel shader and give the new one no
        // name.
        m_neighborhood = nullptr;
        m_neighborhood = SMAAPipeDetail::technique(getRenderer(), "_orvane_smaa_NeighborBlendingTech",
                                                   "_orvane_vsSMAA_NeighborBlending",
                                                   m_temporalReprojection != 0
                                                       ? "_orvane_psSMAA_NeighborBlending_reprojection"
                                                       : "_orvane_psSMAA_NeighborBlending");
        m_neighborhoodMetrics = PostPasses::findConstant(m_neighborhood.get(), "SMAA_RT_METRICS");
        // The order must match the textures array in _neighborhoodBlending(): input, blending
        // weights, velocity.
        const char* units[3] = {"linearTex", "blendTex", "pointTex"};
        for (std::uint32_t i = 0; i < 3; ++i)
        {
            m_neighborhoodUnits[i] = PostPasses::findUnit(m_neighborhood.get(), units[i]);
        }
    }

    void CSMAAPipe::createResolveTechnique()
    {
        // The resolve shaders are the same in each mode, so one technique serves for the pipe's
        // lifetime and later calls return here.
        if (m_resolve)
        {
            return;
        }
        m_resolve = SMAAPipeDetail::technique(getRenderer(), "_orvane_smaa_ResolveTech", "_orvane_vsSMAA_Resolve",
                                              "_orvane_psSMAA_Resolve");
        // Looked up but never written: the resolve needs no metrics of the pipe.
        m_resolveMetrics = PostPasses::findConstant(m_resolve.get(), "SMAA_RT_METRICS");
        m_resolveWeightScale = PostPasses::findConstant(m_resolve.get(), "SMAA_REPROJECTION_WEIGHT_SCALE");
        // Same order as in _resolve(): current image, previous image, velocity.
        const char* units[3] = {"linearTex", "colorTexPrev", "pointTex"};
        for (std::uint32_t i = 0; i < 3; ++i)
        {
            m_resolveUnits[i] = PostPasses::findUnit(m_resolve.get(), units[i]);
        }
    }

    void CSMAAPipe::setTemporalReprojection(bool enabled)
    {
        const std::int32_t value = enabled ? 1 : 0;
        if (value == m_temporalReprojection)
        {
            return;
        }
        // Stored before the calls below, because createNeighborhoodTechnique() picks its pixel
        // shader from this member.
        m_temporalReprojection = value;
        if (enabled)
        {
            createHistoryTargets();
            createResolveTechnique();
        }
        else
        {
            m_historyTargets[0] = nullptr;
            m_historyTargets[1] = nullptr;
        }
        createNeighborhoodTechnique();
    }

    // 60 frames a second give 1800 / 60 = 30, and 30 give 60. Below 22.5 the quotient passes 80
    // and is capped, so 20 frames a second give 80 and not 90; a count of 0 takes the same cap
    // without dividing.
    float CSMAAPipe::reprojectionWeightScale(std::uint32_t framesPerSecond)
    {
        if (framesPerSecond == 0)
        {
            return 80.0f;
        }
        return std::clamp(1800.0f / static_cast<float>(framesPerSecond), 0.0f, 80.0f);
    }

    // Pixel size in x and y, image size in z and w: an input of 1920 by 1080 gives about (0.00052,
    // 0.00093, 1920, 1080). It is read anew for each use, so the values follow a resize.
    SVec4DF CSMAAPipe::computeMetrics() const
    {
        const CTexture* input = m_inputTarget->getTexture();
        const float width = static_cast<float>(input->getWidth());
        const float height = static_cast<float>(input->getHeight());
        return SVec4DF(1.0f / width, 1.0f / height, width, height);
    }

    void CSMAAPipe::_bindStates(CDepthStencilStateBlock* depth, std::uint32_t reference)
    {
        C3DRenderer* renderer = getRenderer();
        renderer->setBlendState(m_blendState.get(), SColorF(0.0f, 0.0f, 0.0f, 0.0f));
        renderer->setRasterState(m_rasterState.get());
        renderer->setDepthStencilState(depth, reference);
    }

    // Order matters: the jitter has to be set before the children are prepared and drawn, and
    // _renderOffscreen() puts it back to zero once they and the passes are done.
    void CSMAAPipe::prepare(CCamera* camera)
    {
        if (m_enabled && m_temporalReprojection != 0)
        {
            // Up to a quarter pixel either way, in normalised device units.
            const float r1 = MRandRange(-0.25f, 0.25f);
            const float r2 = MRandRange(-0.25f, 0.25f);
            const SVec4DF metrics = computeMetrics();
            // Device coordinates span 2 units across the image, hence the factor 2: 0.25 pixel on
            // a width of 1920 moves x by 2 * 0.25 / 1920, about 0.00026.
            getRenderer()->getProjectionJitter() = SVec2DF(2.0f * r2 / metrics.z, 2.0f * r1 / metrics.w);
        }
        _prepareChildren(camera);
        if (m_enabled)
        {
            _renderOffscreen(camera);
        }
    }

    void CSMAAPipe::_renderOffscreen(CCamera* camera)
    {
        using namespace SMAAPipeDetail;
        C3DRenderer* renderer = getRenderer();
        if (m_enabled)
        {
            const SVec4DF metrics = computeMetrics();
            CRenderTargetView* depth = renderer->getDefaultDepthTarget();
            CRenderTargetView* input = m_inputTarget.get();
            renderer->setRenderTargets(1, &input, depth);
            _renderChildren(camera);

            // This pipe never binds the copy as a render target, so its resize callback is run by
            // hand to bring it to the scene's size before the copy.
            m_inputCopy->applyResizeCallback();
            m_inputCopy->getTexture()->copyFrom(0, m_inputTarget->getTexture());
            m_inputTarget->getTexture()->setFilter(TTexFilter::LinearNoMip);
            m_inputCopy->getTexture()->setFilter(TTexFilter::LinearNoMip);

            // Edges, marking stencil 1 where the shader keeps the pixel. The stencil is cleared with the
            // edges so that the marks of the previous frame go.
            _bindStates(m_replaceStencilState.get(), 1);
            renderer->setColor(SColorF(1.0f, 1.0f, 1.0f, 1.0f));
            setVector4(m_edgeMetrics, metrics);
            renderer->attachTechnique(m_edgeDetection.get());
            CRenderTargetView* edges = m_edgesTarget.get();
            renderer->setRenderTargets(1, &edges, depth);
            renderer->clear(true, false, true, SColorF(0.0f, 0.0f, 0.0f, 0.0f), 1.0f);
            PostPasses::bindTexture(renderer, 0, m_inputCopy->getTexture());
            renderer->renderFullScreenQuad(1);
            PostPasses::unbindTexture(renderer, 0);
            renderer->detachTechnique();

            // Blending weights on the marked pixels only.
            renderer->setDepthStencilState(m_useStencilState.get(), 1);
            // The reference 1 above has to equal the one given with m_replaceStencilState, or no
            // marked pixel would pass. The blend and raster states carry over from _bindStates().
            setVector4(m_weightsMetrics, metrics);
            if (m_temporalReprojection != 0)
            {
                // Parity 0 gives the indices (1, 1, 1, 0) and parity 1 gives (2, 2, 2, 0); without
                // reprojection all four are zero.
                const std::uint32_t index = m_frameParity == 0 ? 1 : 2;
                setIndices(m_subsampleIndices, index, index, index, 0);
            }
            else
            {
                setIndices(m_subsampleIndices, 0, 0, 0, 0);
            }
            CRenderTargetView* weights = m_blendWeightsTarget.get();
            renderer->setRenderTargets(1, &weights, depth);
            // The stencil must not be cleared here, as this pass tests the marks just written.
            // Pixels without a mark are skipped and keep the zero weight of this clear.
            renderer->clear(true, false, false, SColorF(0.0f, 0.0f, 0.0f, 0.0f), 1.0f);
            PostPasses::drawNamed(renderer, m_blendingWeights.get(), nullptr,
                                  {{"linearTex", m_edgesTarget->getTexture()},
                                   {"pointTex", m_searchTexture.get()},
                                   {"areaTex", m_areaTexture.get()}});

            if (m_temporalReprojection != 0)
            {
                // (m_frameParity - 1) & 1 is the other index: parity 0 gives 1 and parity 1 gives
                // 0. _resolve() reads the same target as 1 - m_frameParity, so the two expressions
                // have to agree.
                CRenderTargetView* history = m_historyTargets[(m_frameParity - 1) & 1].get();
                renderer->setRenderTargets(1, &history, depth);
                renderer->clear(true, false, false, SColorF(0.0f, 0.0f, 0.0f, 0.0f), 1.0f);
                _neighborhoodBlending();
            }
            renderer->bindDefaultRenderTargets();
        }
        // The jitter applies to this pipe's subtree only; left in place, it would shift whatever
        // is drawn next.
        renderer->getProjectionJitter() = SVec2DF(0.0f, 0.0f);
    }

    // Called from _renderOffscreen() with a history target bound and from render() with whatever
    // is bound then; it sets no target itself.
    void CSMAAPipe::_neighborhoodBlending()
    {
        C3DRenderer* renderer = getRenderer();
        _bindStates(m_depthState.get(), 0);
        SMAAPipeDetail::setVector4(m_neighborhoodMetrics, computeMetrics());
        renderer->attachTechnique(m_neighborhood.get());
        CTexture* textures[3] = {m_inputTarget->getTexture(), m_blendWeightsTarget->getTexture(), m_velocityTexture};
        std::uint32_t units[3];
        for (std::uint32_t i = 0; i < 3; ++i)
        {
            // Without a velocity texture the slot becomes NoUnit; units[] keeps the choice so that
            // the unbinding below matches the binding.
            units[i] = textures[i] != nullptr ? m_neighborhoodUnits[i] : PostPasses::NoUnit;
            PostPasses::bindTexture(renderer, units[i], textures[i]);
        }
        renderer->renderFullScreenQuad(1);
        for (std::uint32_t i = 3; i-- > 0;)
        {
            PostPasses::unbindTexture(renderer, units[i]);
        }
        renderer->detachTechnique();
    }

    void CSMAAPipe::_resolve()
    {
        C3DRenderer* renderer = getRenderer();
        _bindStates(m_depthState.get(), 0);
        renderer->attachTechnique(m_resolve.get());
        if (m_resolveWeightScale != nullptr)
        {
            m_resolveWeightScale->setFloat(reprojectionWeightScale(renderer->getFramesPerSecond()));
        }
        // This frame's image is the history the parity does not index; the previous frame's the other.
        CTexture* current = m_historyTargets[1 - m_frameParity]->getTexture();
        // With parity 0, current is target 1 and previous is target 0. After the flip the next
        // frame overwrites target 0, the older of the two, and finds target 1 as its previous
        // image.
        CTexture* previous = m_historyTargets[m_frameParity]->getTexture();
        CTexture* textures[3] = {current, previous, m_velocityTexture};
        std::uint32_t units[3];
        for (std::uint32_t i = 0; i < 3; ++i)
        {
            units[i] = textures[i] != nullptr ? m_resolveUnits[i] : PostPasses::NoUnit;
            PostPasses::bindTexture(renderer, units[i], textures[i]);
        }
        renderer->renderFullScreenQuad(1);
        // Both histories must be released as textures, since the next prepare() draws into one of
        // them.
        PostPasses::unbindTexture(renderer, units[2]);
        PostPasses::unbindTexture(renderer, units[0]);
        PostPasses::unbindTexture(renderer, units[1]);
        renderer->detachTechnique();
    }

    void CSMAAPipe::render(CCamera* camera)
    {
        // A disabled pipe has drawn nothing offscreen, so its children go straight to the bound
        // target here.
        if (!m_enabled)
        {
            _renderChildren(camera);
        }
        else if (m_temporalReprojection != 0)
        {
            _resolve();
        }
        else
        {
            _neighborhoodBlending();
        }
        const std::uint32_t frame = getScene()->getFrameCounter();
        // The flip waits until the drawing is done, because prepare() chose the history target
        // with the old parity and _resolve() must see the same one. A second render() in the same
        // frame leaves the parity as it is.
        if (frame != m_lastFrame)
        {
            m_frameParity ^= 1u;
            m_lastFrame = frame;
        }
    }
} // namespace Orvane::Engine
