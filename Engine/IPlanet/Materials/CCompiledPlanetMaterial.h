#pragma once

#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialTarget.h"

#include "IKernel/Patterns/CRefPtr.h"

namespace Orvane::Engine
{
    class CBlendStateBlock;
    class CDepthStencilStateBlock;
    class CRasterStateBlock;
    class CShaderTechnique;
    class CTexture;

    // What every planet generation pass needs beyond a compiled material: full-screen states (no culling,
    // no depth) and the four noise lookup textures that all planet materials share.
    class CCompiledPlanetMaterial : public CCompiledMaterial
    {
    public:
        static constexpr int NoiseTextureCount = 4;

        // Without a renderer only the compiled-material part is made.
        CCompiledPlanetMaterial(CNameTag name, C3DRenderer* renderer);
        ~CCompiledPlanetMaterial() override;

        // Binds each held noise texture to the unit of its sampler, when the technique has that sampler;
        // a missing texture is warned about at every call.
        virtual void _attachNoiseTextures(CShaderTechnique* technique);
        virtual void _detachNoiseTextures(CShaderTechnique* technique);

        CBlendStateBlock* getGenerationBlendState() const { return m_blendState.get(); }
        CRasterStateBlock* getGenerationRasterState() const { return m_rasterState.get(); }
        CDepthStencilStateBlock* getGenerationDepthStencilState() const { return m_depthStencilState.get(); }
        // In the order lookup, permutation, fractal, random.
        CTexture* getNoiseTexture(int index) const;

    protected:
        // The generation states on the renderer, matrices to identity.
        void _applyGenerationStates();

    private:
        CRefPtr<CRasterStateBlock> m_rasterState;
        CRefPtr<CBlendStateBlock> m_blendState;
        CRefPtr<CDepthStencilStateBlock> m_depthStencilState;
        CRefPtr<CTexture> m_noiseTextures[NoiseTextureCount];
    };

    // The compiled target kind of the planet compiler; nothing of its own.
    class CCompiledPlanetMaterialTarget : public CCompiledMaterialTarget
    {
    public:
        CCompiledPlanetMaterialTarget(C3DRenderer* renderer, int shaderModel) : CCompiledMaterialTarget(renderer, shaderModel) {}
    };
} // namespace Orvane::Engine
