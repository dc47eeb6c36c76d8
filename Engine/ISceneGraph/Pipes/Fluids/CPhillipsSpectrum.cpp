/*
 * Builds a wind-wave spectrum on the CPU and animates it on the GPU. The constructor turns wind
 * and patch size into two tables, random starting amplitudes and angular frequencies, and uploads
 * them. update only gathers time. render makes at most one new spectrum a call, has the generator
 * transform it into one of two maps, and then blends the maps into the displacement. The generator
 * arrives through setFFTGenerator, and m_newestMap tells which map is the newer.
 */
#include "ISceneGraph/Pipes/Fluids/CPhillipsSpectrum.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/MathUtils.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "ISceneGraph/Pipes/Fluids/CFFTGenerator.h"
#include "ISceneGraph/Pipes/Fluids/FluidPasses.h"
#include "ISceneGraph/Pipes/PostPasses.h"

#include <algorithm>
#include <cmath>

namespace Orvane::Engine
{
    namespace PhillipsSpectrumDetail
    {
        constexpr float TwoPi = 6.28318530717958647692f;

        // A standard normal number from two uniform draws (the cosine branch of Box-Muller).
        float gaussian()
        {
            const float u1 = MRandRange(0.0f, 1.0f);
            const float u2 = MRandRange(0.0f, 1.0f);
            // The floor of 1e-6 keeps the logarithm finite when u1 is 0 and bounds the result to
            // about 5.26 either way.
            return std::sqrt(-2.0f * std::log(std::max(u1, 1e-6f))) * std::cos(TwoPi * u2);
        }
    } // namespace PhillipsSpectrumDetail

    // The product of k and the wind is not divided by the length of k, so its square carries a
    // factor k^2 that turns the 1/k^6 into 1/k^4 times the squared cosine of the angle to the
    // wind. A zero direction or a wind speed of 0 gives no power to any wave vector, hence a flat
    // surface.
    float CPhillipsSpectrum::phillips(float ki, float kj, float windSpeed, const SVec2DF& windDirection)
    {
        // At the origin the power below would divide by zero.
        if (ki == 0.0f && kj == 0.0f)
        {
            return 0.0f;
        }
        const float k2 = ki * ki + kj * kj;
        const float windLength = windSpeed * windSpeed / Gravity;
        // This length sets where short waves fade out: at k = 1 / damping the last factor is e^-1,
        // about 0.37.
        const float damping = windLength * 0.001f;
        const float along = ki * windDirection.x + kj * windDirection.y;
        float power = PhillipsConstant * std::exp(-1.0f / (k2 * windLength * windLength)) / (k2 * k2 * k2) *
                      (along * along);
        // The tables take the root of the power, so 0.07 here leaves about 0.26 of the amplitude.
        if (along < 0.0f)
        {
            // Waves against the wind keep a little of their power.
            power *= 0.07f;
        }
        return power * std::exp(-k2 * damping * damping);
    }

    CPhillipsSpectrum::STables CPhillipsSpectrum::computeTables(std::int32_t gridSize, float patchSize,
                                                                float windSpeed, const SVec2DF& windDirection)
    {
        using PhillipsSpectrumDetail::TwoPi;
        STables tables;
        const auto cells = static_cast<std::size_t>(gridSize) * static_cast<std::size_t>(gridSize);
        tables.m_h0.resize(cells * 2);
        tables.m_omega.resize(cells);
        // Centres the wave numbers, which run from -N/2 to N/2 - 1 steps of 2 pi / patchSize. With
        // N = 512 and a patch of 2000, i = 0 gives about -0.804, i = 256 gives 0, and the origin
        // is cell 256 x 512 + 256 = 131328.
        const std::int32_t half = gridSize / 2;
        for (std::int32_t i = 0; i < gridSize; ++i)
        {
            const float ki = static_cast<float>(i - half) * TwoPi / patchSize;
            for (std::int32_t j = 0; j < gridSize; ++j)
            {
                const float kj = static_cast<float>(j - half) * TwoPi / patchSize;
                const float amplitude = std::sqrt(phillips(ki, kj, windSpeed, windDirection));
                // Every cell, the origin included, takes its four draws.
                const float real = PhillipsSpectrumDetail::gaussian();
                const float imaginary = PhillipsSpectrumDetail::gaussian();
                const std::size_t cell = static_cast<std::size_t>(i) * static_cast<std::size_t>(gridSize) +
                                         static_cast<std::size_t>(j);
                // The factor 1 / sqrt(2) shares the power between the real and imaginary parts:
                // each has half of it as variance, so the mean squared magnitude is the full
                // power.
                tables.m_h0[cell * 2] = real * amplitude * 0.7071068f;
                tables.m_h0[cell * 2 + 1] = imaginary * amplitude * 0.7071068f;
                // Deep-water dispersion, omega = sqrt(g k): k = 0.01 gives sqrt(9.81), about 3.13.
                tables.m_omega[cell] = std::sqrt(Gravity * std::sqrt(ki * ki + kj * kj));
            }
        }
        return tables;
    }

    CPhillipsSpectrum::CPhillipsSpectrum(C3DRenderer* renderer, CNameTag name, float patchSize, float windSpeed,
                                         const SVec2DF& windDirection, CRenderTargetView* displacement,
                                         std::int32_t displacementSlice, CRenderTargetView* normals,
                                         std::int32_t normalSlice)
        : CFluidSpectrum(renderer, name, patchSize, displacement, displacementSlice, normals, normalSlice),
          m_windSpeed(windSpeed), m_windDirection(windDirection.normalized())
    {
        m_time = 161.131f;
        m_timeScale = 0.8f;

        // phillips needs the normalised member here, not the direction as the caller passed it.
        const STables tables = computeTables(m_gridSize, m_patchSize, m_windSpeed, m_windDirection);
        const auto size = static_cast<std::uint32_t>(m_gridSize);
        // Point sampling keeps each texel the value of one wave vector instead of a mix of
        // neighbours.
        m_h0Texture = FluidPasses::uploadTable(renderer, FluidPasses::suffixed(name, "_h0Img"),
                                               FluidPasses::suffixed(name, "_h0Tex"), size, size,
                                               FluidPasses::FormatRG32F, tables.m_h0.data(), TTexAddressMode::Wrap,
                                               TTexFilter::Point);
        m_omegaTexture = FluidPasses::uploadTable(renderer, FluidPasses::suffixed(name, "_omegaImg"),
                                                  FluidPasses::suffixed(name, "_omegaTex"), size, size,
                                                  FluidPasses::FormatR32F, tables.m_omega.data(), TTexAddressMode::Wrap,
                                                  TTexFilter::Point);

        // Suffixes and targets pair up by index, so the two arrays have to change together.
        const char* const suffixes[4] = {"_htTex0", "_htTex1", "_interpMap0", "_interpMap1"};
        CRefPtr<CRenderTargetView>* const targets[4] = {&m_spectrum[0], &m_spectrum[1], &m_interpolation[0],
                                                        &m_interpolation[1]};
        for (std::uint32_t i = 0; i < 4; ++i)
        {
            *targets[i] = FluidPasses::createTarget(renderer, name, suffixes[i], size, false, TTexAddressMode::Wrap,
                                                    TTexFilter::Point);
        }

        m_updateTechnique = PostPasses::createTechnique(renderer, "_orvane_phillipsSpectrumUpdateTech",
                                                        "_orvane_vsFluid_phillipsSpectrumUpdate",
                                                        "_orvane_psFluid_phillipsSpectrumUpdate");
        // The lookups go by the exact string: a name the technique does not declare gives null,
        // and the setters then skip it without an error.
        m_updateDimension = PostPasses::findConstant(m_updateTechnique.get(), "g_dimention");
        m_updatePatchSize = PostPasses::findConstant(m_updateTechnique.get(), "g_patchSize");
        m_updateTime = PostPasses::findConstant(m_updateTechnique.get(), "g_time");
        m_updateAmplitude = PostPasses::findConstant(m_updateTechnique.get(), "g_ampFactor");
    }

    CPhillipsSpectrum::~CPhillipsSpectrum() = default;

    void CPhillipsSpectrum::update(float dt)
    {
        CFluidSpectrum::update(dt);
        // Unscaled time counts here, so m_timeScale changes the speed of the waves but not how
        // often the spectrum is renewed.
        m_accumulated += dt;
    }

    void CPhillipsSpectrum::setFFTGenerator(CFFTGenerator* generator)
    {
        // The spectrum targets are m_gridSize on a side, so the generator has to match. Null
        // passes: render then still renews the spectrum but leaves both maps as they are.
        if (generator != nullptr && generator->getGridSize() != m_gridSize)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Grid sizes do not match\n");
        }
        m_generator = generator;
    }

    void CPhillipsSpectrum::_updateSpectrum()
    {
        CRenderTargetView* const targets[2] = {m_spectrum[0].get(), m_spectrum[1].get()};
        m_renderer->setRenderTargets(2, targets, nullptr);
        _bindStates();
        FluidPasses::setInt(m_updateDimension, m_gridSize);
        FluidPasses::setFloat(m_updatePatchSize, m_patchSize);
        FluidPasses::setFloat(m_updateTime, m_timeScale * m_time);
        FluidPasses::setFloat(m_updateAmplitude, m_amplitudeFactor);
        // The null target keeps the pair bound above; a target given here would be bound alone in
        // its place.
        PostPasses::drawNamed(m_renderer, m_updateTechnique.get(), nullptr,
                              {{"g_h0Tex", m_h0Texture.get()}, {"g_omegaTex", m_omegaTexture.get()}});
        m_renderer->bindDefaultRenderTargets();
    }

    void CPhillipsSpectrum::render(CCamera* camera)
    {
        if (m_accumulated >= m_updateInterval)
        {
            // Flipping first sends the new result over the older map, so the map the blend was
            // moving towards becomes its new start. The index begins at 1, so the first result
            // goes to map 0.
            m_newestMap = 1 - m_newestMap;
            _updateSpectrum();
            if (m_generator)
            {
                CRenderTargetView* const sources[2] = {m_spectrum[0].get(), m_spectrum[1].get()};
                m_generator->transform(sources, m_interpolation[m_newestMap].get(), -1);
            }
            // Only the remainder is kept: 0.04 s at an interval of 1/60 s leaves about 0.0067 s.
            // Two intervals have passed, yet one spectrum is made, from the current m_time.
            m_accumulated = std::fmod(m_accumulated, m_updateInterval);
        }
        const float blend = std::clamp(m_accumulated / m_updateInterval, 0.0f, 1.0f);
        // The weight counts towards map 1, so it is turned round while map 0 is the newest: 0.0067
        // s of 1/60 s gives a blend of 0.4 and a weight of 0.6.
        interpolate(m_interpolation[0]->getTexture(), m_interpolation[1]->getTexture(),
                    m_newestMap == 1 ? blend : 1.0f - blend, m_displacement.get());
        CFluidSpectrum::render(camera);
    }
} // namespace Orvane::Engine
