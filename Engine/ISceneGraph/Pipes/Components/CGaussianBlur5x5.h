#pragma once

#include "IKernel/Maths/2D/SVec2DF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IRenderer/3DRenderer/STextureDesc.h"
#include "ISceneGraph/Nodes/CSceneResource.h"

#include <array>
#include <cstdint>

namespace Orvane::Engine
{
    class CRenderTargetView;
    class CShaderConstant;
    class CShaderTechnique;
    class CTexture;

    // Separable Gaussian blur of nine taps per axis (the name is historical), drawn as two full-screen
    // passes: along x into a temporary target, then along y into the destination. The nine taps are read as five
    // filtered ones (pairTaps), which costs a software rasteriser a third less than nine exact reads for the same
    // values within 1e-5. Main thread only.
    class CGaussianBlur5x5 : public CSceneResource
    {
    public:
        struct SKernel
        {
            std::array<SVec2DF, 9> offsets;
            std::array<float, 9> weights;
        };
        static constexpr std::uint32_t PairedTaps = 5;
        struct SPairedKernel
        {
            std::array<SVec2DF, PairedTaps> offsets;
            std::array<float, PairedTaps> weights;
        };

        // Both techniques need "g_bloomOffsets" and "g_bloomWeights"; else CInternalErrorException.
        explicit CGaussianBlur5x5(CScene* scene);
        ~CGaussianBlur5x5() override;
        CGaussianBlur5x5(const CGaussianBlur5x5&) = delete;
        CGaussianBlur5x5& operator=(const CGaussianBlur5x5&) = delete;

        // Taps (c / texelCount) x direction for c = -4..4, normalised weights summing to scale.
        static SKernel computeKernel(float texelCount, float scale, float sigma, const SVec2DF& direction);
        // The centre tap, and each pair of neighbouring taps on either side as one read at the point between their
        // texels that weighs them as the pair does: a linearly filtered read there gives the pair's sum when the
        // taps lie a texel apart from a texel's centre (unit directions over a source of the target's size, as
        // every blur here draws).
        static SPairedKernel pairTaps(const SKernel& kernel);
        // Writes the paired kernel to the two constants ("g_bloomOffsets", "g_bloomWeights"); the pass reads its
        // source linearly filtered (CLinearReads).
        static void setPairedTaps(CShaderConstant* offsets, CShaderConstant* weights, const SKernel& kernel);

        // The texture filtered linearly while it lives, for a pass of paired taps; its own filter is given back
        // afterwards, so that the blur leaves every sampling setting as it set or found it.
        class CLinearReads
        {
        public:
            explicit CLinearReads(CTexture* texture);
            ~CLinearReads();
            CLinearReads(const CLinearReads&) = delete;
            CLinearReads& operator=(const CLinearReads&) = delete;

        private:
            CTexture* m_texture;
            TTexFilter m_filter;
        };

        // Blurs src into dst through temp (dst may be src); both sources are sampled point and clamped.
        void blur(CRenderTargetView* src, CRenderTargetView* temp, CRenderTargetView* dst, float scale, float sigma,
                  float stretch);
        // Only the x axis of blur() into temp; a pass that reads temp takes the y axis with yKernel().
        void blurX(CRenderTargetView* src, CRenderTargetView* temp, float scale, float sigma, float stretch);
        static SKernel yKernel(CRenderTargetView* temp, float scale, float sigma, float stretch);
        // The same with scale 1, sigma 2.5 and unit directions, leaving the sampling settings as they are.
        void blurDefault(CRenderTargetView* src, CRenderTargetView* temp, CRenderTargetView* dst);

        CShaderTechnique* getTechnique() const { return m_technique.get(); }
        CShaderTechnique* getAddTechnique() const { return m_addTechnique.get(); }

    private:
        void _pass(CRenderTargetView* source, CRenderTargetView* target, const SKernel& kernel);

        CRefPtr<CShaderTechnique> m_technique;
        CRefPtr<CShaderTechnique> m_addTechnique;
        CShaderConstant* m_offsets = nullptr;
        CShaderConstant* m_weights = nullptr;
        CShaderConstant* m_addOffsets = nullptr;
        CShaderConstant* m_addWeights = nullptr;
    };
} // namespace Orvane::Engine
