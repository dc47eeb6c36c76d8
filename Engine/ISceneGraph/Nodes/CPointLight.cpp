/*
 * Converts a point light's power to intensity over the full sphere and back, and hands shadow
 * switching and sizing on to its shadow map.
 */
#include "ISceneGraph/Nodes/CPointLight.h"

#include <cmath>

namespace Orvane::Engine
{
    CPointLight::CPointLight(CScene* scene) : CLight(CNameTag::fromID(CNameTag::UnnamedID), scene, 4)
    {
        m_shadow.m_offsets = SVec4DF(0.002f, 0.015f, 0.0f, 0.0f);
        m_lightType = TLightType::Point;
        _addTypeBit(PointLightBit);
    }

    double CPointLight::powerToIntensity(double power) const
    {
        return power * InverseFullSphere;
    }

    double CPointLight::intensityToPower(double intensity) const
    {
        return intensity * FullSphere;
    }

    void CPointLight::enableShadows()
    {
        m_shadow.m_castShadows = true;
        m_shadow.releaseResources();
    }

    void CPointLight::updateShadowResolution(CCamera* camera)
    {
        m_shadow.updateResolution(getWorldSphere()->m_sphere, camera,
                                  "Point light shadow map update must be based upon perspective camera\n");
        // The filter widens with the square root of the shrink: a resolution of 1024 with a
        // current one of 256 gives sqrt(4) = 2, so 10 at a filter scale of 1.
        m_shaderParameters.x = std::sqrt(static_cast<float>(m_shadow.m_resolution) /
                                         static_cast<float>(m_shadow.m_currentResolution)) *
                               m_shadowFilterScale * 5.0f;
    }
} // namespace Orvane::Engine
