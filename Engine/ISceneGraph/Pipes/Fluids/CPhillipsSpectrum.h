#pragma once

#include "IKernel/Maths/2D/SVec2DF.h"
#include "ISceneGraph/Pipes/Fluids/CFluidSpectrum.h"

#include <vector>

namespace Orvane::Engine
{
    class CFFTGenerator;

    // Statistical wind waves: a Phillips spectrum with Gaussian noise, made once on the CPU, evolved in
    // time on the GPU, transformed by the shared FFT generator once per update interval, and blended
    // between the last two results every frame (the displacement runs one interval behind). Made through
    // the fluid pipe, which hands it the generator.
    class CPhillipsSpectrum : public CFluidSpectrum
    {
    public:
        static constexpr float PhillipsConstant = 1e-6f;
        static constexpr float Gravity = 981.0f;

        // The initial amplitudes h0 (two floats a cell) and angular frequencies of an N x N grid, cell (i, j)
        // at i x N + j, the row giving the first wave number. Draws four numbers of the engine's rand a cell.
        struct STables
        {
            std::vector<float> m_h0;
            std::vector<float> m_omega;
        };
        static STables computeTables(std::int32_t gridSize, float patchSize, float windSpeed,
                                     const SVec2DF& windDirection);
        // The Phillips power of a wave vector (zero at the origin), with the normalised wind direction.
        static float phillips(float ki, float kj, float windSpeed, const SVec2DF& windDirection);

        // The wind direction is normalised (zero when its length is not above 0); the tables are made and
        // uploaded here and never again.
        CPhillipsSpectrum(C3DRenderer* renderer, CNameTag name, float patchSize, float windSpeed,
                          const SVec2DF& windDirection, CRenderTargetView* displacement, std::int32_t displacementSlice,
                          CRenderTargetView* normals, std::int32_t normalSlice);
        ~CPhillipsSpectrum() override;

        // The time as the base, and the time since the last spectrum update.
        void update(float dt) override;
        // When an interval has passed: a new spectrum transformed into the other interpolation map. Then
        // the blend between the two maps into the displacement, and the normal map.
        void render(CCamera* camera) override;
        // A generator of another grid size: CInvalidArgumentException, the old one kept.
        virtual void setFFTGenerator(CFFTGenerator* generator);

        CFFTGenerator* getFFTGenerator() const { return m_generator.get(); }
        const SVec2DF& getWindDirection() const { return m_windDirection; }
        float getWindSpeed() const { return m_windSpeed; }
        float getAccumulatedTime() const { return m_accumulated; }
        std::uint32_t getNewestMap() const { return m_newestMap; }
        CTexture* getH0Texture() const { return m_h0Texture.get(); }
        CTexture* getOmegaTexture() const { return m_omegaTexture.get(); }
        CRenderTargetView* getSpectrumTarget(std::uint32_t index) const { return m_spectrum[index].get(); }
        CRenderTargetView* getInterpolationMap(std::uint32_t index) const { return m_interpolation[index].get(); }

        // Settings the owner writes after creation ("g_ampFactor", seconds between spectrum updates).
        float m_amplitudeFactor = 1.0f;
        float m_updateInterval = 1.0f / 60.0f;

    private:
        void _updateSpectrum();

        float m_windSpeed;
        SVec2DF m_windDirection;
        float m_accumulated = 0.0f;
        std::uint32_t m_newestMap = 1;
        CRefPtr<CFFTGenerator> m_generator;
        CRefPtr<CTexture> m_h0Texture;
        CRefPtr<CTexture> m_omegaTexture;
        CRefPtr<CRenderTargetView> m_spectrum[2];
        CRefPtr<CRenderTargetView> m_interpolation[2];
        CRefPtr<CShaderTechnique> m_updateTechnique;
        CShaderConstant* m_updateDimension = nullptr;
        CShaderConstant* m_updatePatchSize = nullptr;
        CShaderConstant* m_updateTime = nullptr;
        CShaderConstant* m_updateAmplitude = nullptr;
    };
} // namespace Orvane::Engine
