/*
 * Draws full-screen image effects: light streaks in several directions, a mix of bloom, flare and
 * dirt, and motion blur. The base class keeps the technique and the output target; the derived
 * constructors look up shader constants and texture units once by name and store their inputs in a
 * fixed order that apply() indexes. A pass attaches its technique, binds a target and textures,
 * draws one quad, then unbinds the textures and detaches. Constants that the lookup did not find
 * are null and are skipped.
 */
#include "ISceneGraph/Pipes/CPostFilter.h"

#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CShaderConstant.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "ISceneGraph/Pipes/PostPasses.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Orvane::Engine
{
    CPostFilter::CPostFilter(C3DRenderer* renderer, CShaderTechnique* technique, CRenderTargetView* output)
        : C3DRenderResourceNameless(renderer), m_output(output), m_technique(technique)
    {
    }

    CPostFilter::~CPostFilter() = default;

    // The streak technique goes to the base class and the composite technique is kept beside it;
    // only g_numTextures belongs to the latter. The list of work targets is copied, so the
    // caller's array may change afterwards. It needs at least m_passCount + 1 entries for apply(),
    // and never fewer than four for the composite.
    CStreakPostFilter::CStreakPostFilter(C3DRenderer* renderer, CShaderTechnique* streakTechnique,
                                         CShaderTechnique* compositeTechnique, CTexture* source,
                                         CRenderTargetView* output,
                                         const CArray<CRefPtr<CRenderTargetView>>& workTargets)
        : CPostFilter(renderer, streakTechnique, output), m_compositeTechnique(compositeTechnique)
    {
        m_inputs.add(CRefPtr<CTexture>(source));
        for (std::uint64_t i = 0; i < workTargets.getSize(); ++i)
        {
            m_workTargets.add(workTargets[i]);
        }
        m_texelOffset = PostPasses::findConstant(streakTechnique, "g_texelOffset");
        m_iteration = PostPasses::findConstant(streakTechnique, "g_iteration");
        m_attenuationConstant = PostPasses::findConstant(streakTechnique, "g_attenuation");
        m_intensityScale = PostPasses::findConstant(streakTechnique, "g_intensityScale");
        m_numTextures = PostPasses::findConstant(compositeTechnique, "g_numTextures");
    }

    // Draws one blur step from source into target. The offset is in texels of the source and is
    // divided by the source's size: (1, 0) on a texture 512 wide becomes 1/512, about 0.00195.
    // Source and target must be different textures.
    void CStreakPostFilter::_streakPass(CTexture* source, CRenderTargetView* target, const SVec2DF& offset,
                                        std::int32_t iteration)
    {
        m_renderer->attachTechnique(m_technique.get());
        if (m_texelOffset != nullptr)
        {
            m_texelOffset->setVector2(SVec2DF(offset.x / static_cast<float>(source->getWidth()),
                                              offset.y / static_cast<float>(source->getHeight())));
        }
        if (m_iteration != nullptr)
        {
            m_iteration->setInt(iteration);
        }
        if (m_attenuationConstant != nullptr)
        {
            m_attenuationConstant->setFloat(m_attenuation);
        }
        if (m_intensityScale != nullptr)
        {
            m_intensityScale->setFloat(m_intensity);
        }
        PostPasses::bindTarget(m_renderer, target);
        PostPasses::bindTexture(m_renderer, 0, source);
        m_renderer->renderFullScreenQuad(1);
        // The texture just read can be the target of the next step, so it must not stay bound as
        // an input.
        PostPasses::unbindTexture(m_renderer, 0);
        m_renderer->detachTechnique();
    }

    // Makes one streak image per direction, the directions spread evenly over a full circle, then
    // adds them up. With four passes and m_direction (1, 0) the step is 90 degrees and the
    // directions are (0, 1), (-1, 0), (0, -1) and (1, 0): the rotation comes before the first use,
    // so the starting direction is drawn last.
    void CStreakPostFilter::apply()
    {
        const std::uint32_t count = m_passCount;
        const float angle = 2.0f * std::numbers::pi_v<float> / static_cast<float>(count);
        const float c = std::cos(angle);
        const float s = std::sin(angle);
        SVec2DF direction = m_direction;
        CTexture* source = m_inputs[0].get();
        for (std::uint32_t i = 0; i < count; ++i)
        {
            // Both components are computed from the old direction before the assignment; updating
            // x in place first would spoil y.
            direction = SVec2DF(direction.x * c - direction.y * s, direction.y * c + direction.x * s);
            CRenderTargetView* first = m_workTargets[i].get();
            _streakPass(source, first, direction, 0);
            // Three steps go from the input to target i, on to target i + 1 and back to target i,
            // which holds the finished streak. Target i + 1 is only scratch here, and the next
            // direction overwrites it. Finished streaks are not touched again, and the last
            // direction needs one target beyond the pass count.
            CRenderTargetView* second = m_workTargets[i + 1].get();
            _streakPass(first->getTexture(), second, direction, 1);
            _streakPass(second->getTexture(), first, direction, 2);
        }
        _compositePass();
    }

    // With three passes, unit 3 receives the scratch target of the last direction, which is why
    // g_numTextures has to tell the shader where to stop.
    void CStreakPostFilter::_compositePass()
    {
        m_renderer->attachTechnique(m_compositeTechnique.get());
        PostPasses::bindTarget(m_renderer, m_output.get());
        // The shader adds only the first g_numTextures, but four are always bound.
        for (std::uint32_t unit = 0; unit < 4; ++unit)
        {
            PostPasses::bindTexture(m_renderer, unit, m_workTargets[unit]->getTexture());
        }
        if (m_numTextures != nullptr)
        {
            m_numTextures->setInt(static_cast<std::int32_t>(m_passCount));
        }
        m_renderer->renderFullScreenQuad(1);
        // These targets are rendered into again by the next apply(), so they are released as
        // inputs here.
        for (std::uint32_t unit = 0; unit < 4; ++unit)
        {
            PostPasses::unbindTexture(m_renderer, unit);
        }
        m_renderer->detachTechnique();
    }

    CCombineFlareAndBloomFilter::CCombineFlareAndBloomFilter(C3DRenderer* renderer, CShaderTechnique* technique,
                                                             CTexture* bloom, CTexture* flare, CTexture* dirt,
                                                             CRenderTargetView* output)
        : CPostFilter(renderer, technique, output),
          m_bloomUnit(PostPasses::findUnit(technique, "tex_bloom")),
          m_flareUnit(PostPasses::findUnit(technique, "tex_flare")),
          m_dirtUnit(PostPasses::findUnit(technique, "tex_dirt")),
          m_bloomOffsets(PostPasses::findConstant(technique, "g_bloomOffsets")),
          m_bloomWeights(PostPasses::findConstant(technique, "g_bloomWeights"))
    {
        m_bloomKernel.offsets.fill(SVec2DF(0.0f, 0.0f));
        m_bloomKernel.weights.fill(0.0f);
        // With all offsets zero and the weights adding up to 1, the initial kernel amounts to
        // reading the bloom unblurred until another kernel is set.
        m_bloomKernel.weights[4] = 1.0f;
        m_inputs.add(CRefPtr<CTexture>(bloom));
        m_inputs.add(CRefPtr<CTexture>(flare));
        m_inputs.add(CRefPtr<CTexture>(dirt));
    }

    void CCombineFlareAndBloomFilter::apply()
    {
        // The offsets and weights are uploaded only as a pair, since one without the other would
        // mix two kernels.
        if (m_bloomOffsets != nullptr && m_bloomWeights != nullptr)
        {
            CGaussianBlur5x5::setPairedTaps(m_bloomOffsets, m_bloomWeights, m_bloomKernel);
        }
        // This has to be a named local: it lives until apply() returns and so covers the draw,
        // while a temporary would end at the semicolon.
        const CGaussianBlur5x5::CLinearReads linear(m_inputs[0].get());
        m_renderer->attachTechnique(m_technique.get());
        PostPasses::bindTarget(m_renderer, m_output.get());
        // The order must match the order in which the constructor added the inputs, because one
        // index selects both the unit and the texture.
        const std::uint32_t units[3] = {m_bloomUnit, m_flareUnit, m_dirtUnit};
        for (std::uint32_t i = 0; i < 3; ++i)
        {
            PostPasses::bindTexture(m_renderer, units[i], m_inputs[i].get());
        }
        m_renderer->renderFullScreenQuad(1);
        for (std::uint32_t unit : units)
        {
            PostPasses::unbindTexture(m_renderer, unit);
        }
        m_renderer->detachTechnique();
    }

    CMotionBlurPostFilter::CMotionBlurPostFilter(C3DRenderer* renderer, CShaderTechnique* technique, CTexture* scene,
                                                 CTexture* velocity, CRenderTargetView* output)
        : CPostFilter(renderer, technique, output),
          m_sceneUnit(PostPasses::findUnit(technique, "tex_scene")),
          m_velocityUnit(PostPasses::findUnit(technique, "tex_velocity")),
          m_texelSize(PostPasses::findConstant(technique, "TexelSize")),
          m_velocityScale(PostPasses::findConstant(technique, "VelocityScale"))
    {
        m_inputs.add(CRefPtr<CTexture>(scene));
        m_inputs.add(CRefPtr<CTexture>(velocity));
    }

    // A 1920 by 1080 scene gives about (0.00052, 0.00093). Without a scene the result is zero,
    // which avoids reading a size through null.
    SVec2DF CMotionBlurPostFilter::texelSize() const
    {
        const CTexture* scene = m_inputs[0].get();
        return scene != nullptr ? SVec2DF(1.0f / static_cast<float>(scene->getWidth()),
                                          1.0f / static_cast<float>(scene->getHeight()))
                                : SVec2DF(0.0f, 0.0f);
    }

    // The ratio of the current to the target frame rate: 60 frames per second with a target of 30
    // gives 2, and 30 with a target of 60 gives 0.5. For velocities measured per frame, this evens
    // out the blur length, as shorter frames hold less motion. A target of 0 counts as 1 to avoid
    // dividing by zero.
    float CMotionBlurPostFilter::velocityScale() const
    {
        return static_cast<float>(m_renderer->getFramesPerSecond()) / static_cast<float>(std::max(m_targetFPS, 1u));
    }

    void CMotionBlurPostFilter::apply()
    {
        m_renderer->attachTechnique(m_technique.get());
        PostPasses::bindTarget(m_renderer, m_output.get());
        CTexture* scene = m_inputs[0].get();
        CTexture* velocity = m_inputs[1].get();
        // Without a scene the constant keeps its earlier value instead of being set to zero.
        if (m_texelSize != nullptr && scene != nullptr)
        {
            m_texelSize->setVector2(texelSize());
        }
        if (m_velocityScale != nullptr)
        {
            m_velocityScale->setFloat(velocityScale());
        }
        // A missing input leaves its unit empty.
        const std::uint32_t sceneUnit = scene != nullptr ? m_sceneUnit : PostPasses::NoUnit;
        const std::uint32_t velocityUnit = velocity != nullptr ? m_velocityUnit : PostPasses::NoUnit;
        PostPasses::bindTexture(m_renderer, sceneUnit, scene);
        PostPasses::bindTexture(m_renderer, velocityUnit, velocity);
        m_renderer->renderFullScreenQuad(1);
        // Uses the units chosen above, not the members, so an input that was missing is treated
        // alike on binding and unbinding.
        PostPasses::unbindTexture(m_renderer, velocityUnit);
        PostPasses::unbindTexture(m_renderer, sceneUnit);
        m_renderer->detachTechnique();
    }
} // namespace Orvane::Engine
