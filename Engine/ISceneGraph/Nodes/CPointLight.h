#pragma once

#include "ISceneGraph/Nodes/CLight.h"
#include "ISceneGraph/Nodes/SLightShadowMap.h"

namespace Orvane::Engine
{
    // A light shining in all directions from its position, with an optional shadow cube map that the
    // shadow pipe sizes by the light's share of the view.
    class CPointLight : public CLight
    {
    public:
        // Unnamed; the resource manager's factory makes and registers it.
        explicit CPointLight(CScene* scene);

        // Lumens over the full sphere: divided by 4 pi.
        double powerToIntensity(double power) const override;
        double intensityToPower(double intensity) const override;

        // Switches shadows on; the map and camera are dropped so the shadow pipe makes them anew.
        void enableShadows();
        void setShadowMapResolution(std::uint32_t resolution) { m_shadow.setResolution(resolution); }
        void setShadowUpdateRates(float minRate, float maxRate) { m_shadow.setUpdateRates(minRate, maxRate); }
        // Once a frame from the shadow pipe; a smaller map gets a wider filter.
        void updateShadowResolution(CCamera* camera);
        void setShadowResolutionPower(float power) { m_shadow.m_resolutionPower = power; }
        void setOcclusionFactor(float factor) { m_shadow.m_parameters.w = factor; }

        SLightShadowMap& getShadowMap() { return m_shadow; }
        // The light's render-record lines and those of its shadow map's that the record copies.
        void prefetchRenderData() const
        {
            CLight::prefetchRenderData();
            __builtin_prefetch(&m_shadow.m_castShadows);
            __builtin_prefetch(&m_shadow.m_cubeTarget);
            __builtin_prefetch(&m_shadow.m_matrices[SLightShadowMap::ShadowMatrix]);
            __builtin_prefetch(&m_shadow.m_parameters);
        }
        // Factor of the shadow filter width.
        float m_shadowFilterScale = 1.0f;
        // Written by the shadow pipe to skip a request when no caster moved.
        std::int32_t m_shadowCasterChecksum = 0;

    private:
        SLightShadowMap m_shadow;
    };
} // namespace Orvane::Engine
