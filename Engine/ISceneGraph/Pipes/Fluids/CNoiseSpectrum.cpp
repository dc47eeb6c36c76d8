/*
 * Draws animated fractal noise into the displacement target and leaves the rest to the base
 * spectrum. The constructor looks up the shared noise texture, builds the technique and caches its
 * constants. render writes the public octave, lacunarity and H settings before each draw, so a
 * change to them shows on the next call. The noise pass has to come before the base's render,
 * which makes the normal map from the displacement.
 */
#include "ISceneGraph/Pipes/Fluids/CNoiseSpectrum.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "ISceneGraph/Pipes/Fluids/FluidPasses.h"
#include "ISceneGraph/Pipes/PostPasses.h"

namespace Orvane::Engine
{
    CNoiseSpectrum::CNoiseSpectrum(C3DRenderer* renderer, CNameTag name)
        : CFluidSpectrum(renderer, name, 1.0f, nullptr, -1, nullptr, -1)
    {
        m_timeScale = 0.05f;
        CRefPtr<CNamed> found = CNameManager::findNamed(CNameTag(FractalNoiseName));
        // The cast gives null both for a name not found and for an object that is no texture, so
        // one test covers either case.
        m_fractalNoise = dynamic_cast<CTexture*>(found.get());
        if (!m_fractalNoise || m_fractalNoise->getMipCount() <= 1)
        {
            ORVANE_RAISE(CInternalErrorException, "Invalid fractal noise texture!\n");
        }
        // Both settings change the shared texture itself, not a copy. Trilinear filtering blends
        // between mip levels, hence the demand for more than one.
        m_fractalNoise->setAddressMode(TTexAddressMode::Wrap);
        m_fractalNoise->setFilter(TTexFilter::Trilinear);

        m_noiseTechnique = PostPasses::createTechnique(renderer, "_orvane_noiseSpectrumUpdateTech",
                                                       "_orvane_vsFluid_phillipsSpectrumUpdate",
                                                       "_orvane_psFluid_noiseSpectrumUpdate");
        m_noiseOctaves = PostPasses::findConstant(m_noiseTechnique.get(), "g_nbOctaves");
        m_noiseLacunarity = PostPasses::findConstant(m_noiseTechnique.get(), "g_lacunarity");
        m_noiseH = PostPasses::findConstant(m_noiseTechnique.get(), "g_H");
        m_noiseTime = PostPasses::findConstant(m_noiseTechnique.get(), "g_time");
    }

    CNoiseSpectrum::~CNoiseSpectrum() = default;

    void CNoiseSpectrum::render(CCamera* camera)
    {
        FluidPasses::setInt(m_noiseOctaves, static_cast<std::int32_t>(m_octaves));
        FluidPasses::setFloat(m_noiseLacunarity, m_lacunarity);
        FluidPasses::setFloat(m_noiseH, m_H);
        FluidPasses::setFloat(m_noiseTime, m_timeScale * m_time);
        _drawPass(m_noiseTechnique.get(), m_displacement.get(), {{"g_fractalNoiseTex", m_fractalNoise.get()}});
        CFluidSpectrum::render(camera);
    }
} // namespace Orvane::Engine
