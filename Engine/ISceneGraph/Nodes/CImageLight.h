#pragma once

#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/CStateBlock.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "ISceneGraph/Nodes/CLight.h"

namespace Orvane::Engine
{
    // The environment light of a scene: a cube texture of the surroundings for image-based lighting.
    // Unbounded, with the default colour and intensity for good; it can draw its cube as a sky box, which
    // is how the light probe the lighting samples is rendered.
    class CImageLight : public CLight
    {
    public:
        // Unnamed sky-box resources are looked up in the renderer's shader and state-block managers.
        CImageLight(CNameTag name, CScene* scene, CTexture* environment);
        ~CImageLight() override;
        CImageLight(const CImageLight&) = delete;
        CImageLight& operator=(const CImageLight&) = delete;

        void updateVolume() override {}
        double powerToIntensity(double power) const override { return power * InverseFullSphere; }
        double intensityToPower(double intensity) const override { return intensity * FullSphere; }
        void setTemperature(float) override {}
        void setSpectrum(const CSpectrum&) override {}
        void setIntensity(double) override {}
        void setSpectrumWithEfficacy(const CSpectrum&, float) override {}
        // The sky-box technique with its constants, and the three state blocks it draws with.
        virtual void createResources();

        // Draws the environment cube around the camera, halfway between its near and far planes.
        void renderProbe(CCamera* camera);

        CTexture* getEnvironmentTexture() const { return m_environmentTexture.get(); }
        CShaderTechnique* getProbeTechnique() const { return m_probeTechnique.get(); }
        CRasterStateBlock* getProbeRasterState() const { return m_probeRasterState.get(); }
        CDepthStencilStateBlock* getProbeDepthState() const { return m_probeDepthState.get(); }
        CBlendStateBlock* getProbeBlendState() const { return m_probeBlendState.get(); }

        // The visibility pipe lists the light for lighting only when set.
        bool m_collectForLighting = false;
        // Samples the lighting pipes take; at most m_maxSampleCount.
        std::uint32_t m_sampleCount = 16;
        std::uint32_t m_maxSampleCount = 40;

    private:
        CRefPtr<CTexture> m_environmentTexture;
        CRefPtr<CShaderTechnique> m_probeTechnique;
        CRefPtr<CRasterStateBlock> m_probeRasterState;
        CRefPtr<CDepthStencilStateBlock> m_probeDepthState;
        CRefPtr<CBlendStateBlock> m_probeBlendState;
    };
} // namespace Orvane::Engine
