#pragma once

#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialTarget.h"

#include "IKernel/Patterns/CRefPtr.h"

#include <cstdint>
#include <span>

namespace Orvane::Engine
{
    class CBlendStateBlock;
    class CDepthStencilStateBlock;
    class CRasterStateBlock;
    class CRenderTargetView;
    class CShaderConstant;
    class CShaderTechnique;
    class CTexture;
    struct SVec3DD;
    struct SVec4DF;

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
        // A generation pass: binds the target alone, clears it, attaches the technique with the noise
        // textures and the states. Throws without a target or technique, before the renderer is touched.
        void _beginPass(CShaderTechnique* technique, CRenderTargetView* target, float r, float g, float b, float a);
        // The instance matrix, the quad, then everything the pass bound comes off again (the given units
        // included; invalid units are passed over).
        void _endPass(CShaderTechnique* technique, std::span<const std::uint32_t> boundUnits = {});
        // What _endPass does after the draw.
        void _releasePass(CShaderTechnique* technique, std::span<const std::uint32_t> boundUnits);
        // The technique's constant of that name, or null; setting an absent one does nothing.
        static CShaderConstant* _findConstant(CShaderTechnique* technique, const char* name);
        static void _setConstant(CShaderTechnique* technique, const char* name, const SVec3DD& value);
        static void _setConstant(CShaderTechnique* technique, const char* name, const SVec4DF& value);
        // The patch frame's six vectors under their constant names.
        static void _setFrameConstants(CShaderTechnique* technique, const SVec3DD& mapOrigin, const SVec3DD& mapRight,
                                       const SVec3DD& mapForward, const SVec3DD& planetOrigin, const SVec3DD& planetRight,
                                       const SVec3DD& planetForward);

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
