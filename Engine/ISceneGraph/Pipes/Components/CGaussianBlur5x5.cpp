/*
 * Builds nine Gaussian weights per axis, folds them into five filtered reads and draws them as a
 * horizontal and a vertical full-screen pass. The constructor finds the shader constants and fails
 * without them, so the passes use them unchecked. The blur functions compute a kernel and hand it
 * to _pass(), which uploads it, switches the source to linear filtering and draws. The second pass
 * reads what the first left in the temporary target, so that target must be a different one from
 * source and destination.
 */
#include "ISceneGraph/Pipes/Components/CGaussianBlur5x5.h"

#include "IKernel/Debugging/CException.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CShaderConstant.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "ISceneGraph/Pipes/PostPasses.h"

#include <cmath>
#include <numbers>

namespace Orvane::Engine
{
    CGaussianBlur5x5::CGaussianBlur5x5(CScene* scene) : CSceneResource(scene, 0)
    {
        C3DRenderer* renderer = getRenderer();
        m_technique = PostPasses::createTechnique(renderer, "_orvane_gaussian5x5Tech", "_orvane_gaussian5x5");
        m_offsets = PostPasses::findConstant(m_technique.get(), "g_bloomOffsets");
        m_weights = PostPasses::findConstant(m_technique.get(), "g_bloomWeights");
        if (m_offsets == nullptr || m_weights == nullptr)
        {
            ORVANE_RAISE(CInternalErrorException, "Could not locate constants for gaussian 5x5!\n");
        }
        m_addTechnique =
            PostPasses::createTechnique(renderer, "_orvane_gaussian5x5AddTech", "_orvane_gaussian5x5Add");
        m_addOffsets = PostPasses::findConstant(m_addTechnique.get(), "g_bloomOffsets");
        m_addWeights = PostPasses::findConstant(m_addTechnique.get(), "g_bloomWeights");
        if (m_addOffsets == nullptr || m_addWeights == nullptr)
        {
            ORVANE_RAISE(CInternalErrorException, "Could not locate constants for gaussian 5x5 add!\n");
        }
    }

    CGaussianBlur5x5::~CGaussianBlur5x5() = default;

    // Both texelCount and sigma end up as divisors and must not be zero.
    CGaussianBlur5x5::SKernel CGaussianBlur5x5::computeKernel(float texelCount, float scale, float sigma,
                                                              const SVec2DF& direction)
    {
        SKernel kernel;
        const float twoSigmaSquared = 2.0f * sigma * sigma;
        const float norm = std::sqrt(std::numbers::pi_v<float> * twoSigmaSquared);
        float sum = 0.0f;
        for (int i = 0; i < 9; ++i)
        {
            const float c = static_cast<float>(i - 4);
            // With 200 texels and direction (1, 0), the tap at c = -4 lies at -0.02 in texture
            // coordinates.
            kernel.offsets[i] = SVec2DF(c / texelCount * direction.x, c / texelCount * direction.y);
            kernel.weights[i] = std::exp(-(c * c) / twoSigmaSquared) / norm;
            sum += kernel.weights[i];
        }
        for (float& weight : kernel.weights)
        {
            // Dividing by the sum makes up for the tails cut off beyond four texels: at sigma 2.5
            // the raw weights add up to about 0.93. The norm above cancels out here.
            weight = weight / sum * scale;
        }
        return kernel;
    }

    CGaussianBlur5x5::SPairedKernel CGaussianBlur5x5::pairTaps(const SKernel& kernel)
    {
        SPairedKernel paired;
        constexpr int Pairs[PairedTaps][2] = {{0, 1}, {2, 3}, {4, 4}, {5, 6}, {7, 8}};
        for (std::uint32_t p = 0; p < PairedTaps; ++p)
        {
            const int a = Pairs[p][0];
            const int b = Pairs[p][1];
            const float weight = a == b ? kernel.weights[a] : kernel.weights[a] + kernel.weights[b];
            paired.weights[p] = weight;
            // Also keeps the divisions below from dividing by zero, for instance with scale 0 or
            // with a small sigma whose outer weights underflow.
            if (a == b || weight == 0.0f)
            {
                // A pair that weighs nothing reads its first tap's place (it adds nothing).
                paired.offsets[p] = kernel.offsets[a];
                continue;
            }
            // At sigma 2.5 and scale 1 the taps at -2 and -1 weigh about 0.125 and 0.158. Their
            // shares are 0.44 and 0.56, so the read lies at -1.44 texels, where linear filtering
            // mixes the two texels in just that ratio.
            const float wa = kernel.weights[a] / weight;
            const float wb = kernel.weights[b] / weight;
            paired.offsets[p] = SVec2DF(kernel.offsets[a].x * wa + kernel.offsets[b].x * wb,
                                        kernel.offsets[a].y * wa + kernel.offsets[b].y * wb);
        }
        return paired;
    }

    void CGaussianBlur5x5::setPairedTaps(CShaderConstant* offsets, CShaderConstant* weights, const SKernel& kernel)
    {
        const SPairedKernel paired = pairTaps(kernel);
        offsets->setVector2Array(paired.offsets.data(), 0, PairedTaps);
        weights->setFloatArray(paired.weights.data(), 0, PairedTaps);
    }

    CGaussianBlur5x5::CLinearReads::CLinearReads(CTexture* texture)
        : m_texture(texture), m_filter(texture != nullptr ? texture->getFilter() : TTexFilter::Point)
    {
        if (m_texture != nullptr)
        {
            m_texture->setFilter(TTexFilter::LinearNoMip);
        }
    }

    CGaussianBlur5x5::CLinearReads::~CLinearReads()
    {
        if (m_texture != nullptr)
        {
            m_texture->setFilter(m_filter);
        }
    }

    void CGaussianBlur5x5::_pass(CRenderTargetView* source, CRenderTargetView* target, const SKernel& kernel)
    {
        setPairedTaps(m_offsets, m_weights, kernel);
        // Must be a named object: it lives until the function returns, so the filter is given back
        // only after the draw.
        const CLinearReads linear(source->getTexture());
        PostPasses::draw(getRenderer(), m_technique.get(), target, source->getTexture());
    }

    void CGaussianBlur5x5::blurX(CRenderTargetView* src, CRenderTargetView* temp, float scale, float sigma,
                                 float stretch)
    {
        PostPasses::sampling(src->getTexture(), TTexFilter::Point, true);
        _pass(src, temp,
              computeKernel(static_cast<float>(src->getTexture()->getWidth()), scale, sigma, SVec2DF(stretch, 0.0f)));
        // Done here, not in blur(), so that another pass that reads temp with yKernel() finds it
        // clamped as well.
        PostPasses::sampling(temp->getTexture(), TTexFilter::Point, true);
    }

    CGaussianBlur5x5::SKernel CGaussianBlur5x5::yKernel(CRenderTargetView* temp, float scale, float sigma,
                                                        float stretch)
    {
        // The second pass reads temp, so the step between taps comes from temp's height.
        return computeKernel(static_cast<float>(temp->getTexture()->getHeight()), scale, sigma,
                             SVec2DF(0.0f, stretch));
    }

    void CGaussianBlur5x5::blur(CRenderTargetView* src, CRenderTargetView* temp, CRenderTargetView* dst, float scale,
                                float sigma, float stretch)
    {
        // The scale applies on each axis, so 0.5 gives 0.25 in total. src is read only in this
        // first pass, which is why dst may be the same target.
        blurX(src, temp, scale, sigma, stretch);
        _pass(temp, dst, yKernel(temp, scale, sigma, stretch));
    }

    void CGaussianBlur5x5::blurDefault(CRenderTargetView* src, CRenderTargetView* temp, CRenderTargetView* dst)
    {
        // Weights that sum to 1 on both axes leave an evenly coloured image unchanged.
        _pass(src, temp, computeKernel(static_cast<float>(src->getTexture()->getWidth()), 1.0f, 2.5f, SVec2DF(1.0f, 0.0f)));
        _pass(temp, dst,
              computeKernel(static_cast<float>(temp->getTexture()->getHeight()), 1.0f, 2.5f, SVec2DF(0.0f, 1.0f)));
    }
} // namespace Orvane::Engine
