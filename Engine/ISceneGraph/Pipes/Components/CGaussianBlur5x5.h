#pragma once

#include "IKernel/Maths/2D/SVec2DF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "ISceneGraph/Nodes/CSceneResource.h"

#include <array>

namespace Orvane::Engine
{
    class CRenderTargetView;
    class CShaderConstant;
    class CShaderTechnique;

    // Separable Gaussian blur of nine taps per axis (the name is historical), drawn as two full-screen
    // passes: along x into a temporary target, then along y into the destination. Main thread only.
    class CGaussianBlur5x5 : public CSceneResource
    {
    public:
        struct SKernel
        {
            std::array<SVec2DF, 9> offsets;
            std::array<float, 9> weights;
        };

        // Both techniques need "g_bloomOffsets" and "g_bloomWeights"; else CInternalErrorException.
        explicit CGaussianBlur5x5(CScene* scene);
        ~CGaussianBlur5x5() override;
        CGaussianBlur5x5(const CGaussianBlur5x5&) = delete;
        CGaussianBlur5x5& operator=(const CGaussianBlur5x5&) = delete;

        // Taps (c / texelCount) x direction for c = -4..4, normalised weights summing to scale.
        static SKernel computeKernel(float texelCount, float scale, float sigma, const SVec2DF& direction);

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
