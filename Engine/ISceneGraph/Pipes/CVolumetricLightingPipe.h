#pragma once

#include "IKernel/Patterns/CRefPtr.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/CStateBlock.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "ISceneGraph/Pipes/CLightPipeInterface.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CVisibilityPipe;

    // Light shafts: per pixel, the share of the air of the scene's first atmosphere along the view ray that
    // each infinite light reaches past its farthest shadow cascade and the light occluders, at half the
    // window's resolution. The lighting pipes scale their in-scattering by its red channel. Offscreen only.
    class CVolumetricLightingPipe : public CLightPipeInterface
    {
    public:
        static constexpr std::uint32_t TargetFormat = 10;
        static constexpr float TargetRatio = 0.5f;

        // The visibility pipe supplies the visible lights and occluders; without one only the clear is drawn.
        CVolumetricLightingPipe(CScene* scene, const CNameTag& name, CVisibilityPipe* visibility);
        ~CVolumetricLightingPipe() override;

        void removeAllDependencies() override;

        CShaderTechnique* getTechnique() const { return m_technique.get(); }
        CTexture* getNoiseTexture() const { return m_noiseTexture.get(); }

        CRefPtr<CVisibilityPipe> m_visibilityPipe;
        // The scene depth; the owner sets it.
        CRefPtr<CRenderTargetView> m_depthTexture;
        CRefPtr<CRenderTargetView> m_scatteringTarget;

    protected:
        void _renderOffscreen(CCamera* camera) override;

        CRefPtr<CDepthStencilStateBlock> m_depthOff;
        CRefPtr<CRasterStateBlock> m_rasterCullBack;
        CRefPtr<CBlendStateBlock> m_blendOpaque;
        // Later lights add their share to the first one's, red only.
        CRefPtr<CBlendStateBlock> m_blendAdd;
        CRefPtr<CShaderTechnique> m_technique;
        CRefPtr<CTexture> m_noiseTexture;
        // Ratios of the resize callback, kept with the pipe.
        float m_targetRatios[2] = {TargetRatio, TargetRatio};
    };
} // namespace Orvane::Engine
