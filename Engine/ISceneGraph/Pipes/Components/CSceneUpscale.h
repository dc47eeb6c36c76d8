#pragma once

#include "IKernel/Patterns/CRefPtr.h"

namespace Orvane::Engine
{
    class C3DRenderer;
    class CBlendStateBlock;
    class CDepthStencilStateBlock;
    class CRasterStateBlock;
    class CRenderTargetView;
    class CShaderConstant;
    class CShaderTechnique;

    // The 3D scene's picture, drawn smaller than the window, scaled up into the targets bound: Catmull-Rom along
    // a cross of twelve texels (the corner taps weigh little), its overshoot clamped to the four nearest texels
    // so that a sharp edge gains no halo, computed on linear colours. The picture is first copied into an 8-bit
    // target of its square roots in ten bits (the low bits in alpha): llvmpipe fetches such texels several times
    // faster than sRGB ones, whose decode cost more than the filter, and every sRGB level comes back exactly.
    // Main thread only.
    class CSceneUpscale
    {
    public:
        explicit CSceneUpscale(C3DRenderer* renderer);
        ~CSceneUpscale();
        CSceneUpscale(const CSceneUpscale&) = delete;
        CSceneUpscale& operator=(const CSceneUpscale&) = delete;

        // Scales the source's picture up into the bound targets, over their viewport; leaves them bound.
        void draw(CRenderTargetView* source);

        // The copy the upscale reads; null before the first draw.
        CRenderTargetView* getEncoded() const { return m_encoded.get(); }

    private:
        C3DRenderer* m_renderer;
        CRefPtr<CRenderTargetView> m_encoded;
        CRefPtr<CShaderTechnique> m_encode;
        CRefPtr<CShaderTechnique> m_upscale;
        CShaderConstant* m_sourceSize = nullptr;
        CRefPtr<CBlendStateBlock> m_blend;
        CRefPtr<CRasterStateBlock> m_raster;
        CRefPtr<CDepthStencilStateBlock> m_depth;
    };
} // namespace Orvane::Engine
