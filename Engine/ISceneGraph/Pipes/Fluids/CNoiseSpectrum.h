#pragma once

#include "ISceneGraph/Pipes/Fluids/CFluidSpectrum.h"

namespace Orvane::Engine
{
    // Animated fractal noise as the displacement (height only), from the engine's fractal-noise texture,
    // on targets of its own with a patch size of 1. Its creator registers it with a fluid pipe.
    class CNoiseSpectrum : public CFluidSpectrum
    {
    public:
        static constexpr const char* FractalNoiseName = "_orvane_tex_fractalNoise";

        // The fractal-noise texture is looked up by name; missing or without a mip chain:
        // CInternalErrorException.
        CNoiseSpectrum(C3DRenderer* renderer, CNameTag name);
        ~CNoiseSpectrum() override;

        // The noise into the displacement, then the normal map.
        void render(CCamera* camera) override;

        CTexture* getFractalNoiseTexture() const { return m_fractalNoise.get(); }

        std::uint32_t m_octaves = 8;
        float m_lacunarity = 2.0f;
        float m_H = 0.7f;

    private:
        CRefPtr<CTexture> m_fractalNoise;
        CRefPtr<CShaderTechnique> m_noiseTechnique;
        CShaderConstant* m_noiseOctaves = nullptr;
        CShaderConstant* m_noiseLacunarity = nullptr;
        CShaderConstant* m_noiseH = nullptr;
        CShaderConstant* m_noiseTime = nullptr;
    };
} // namespace Orvane::Engine
