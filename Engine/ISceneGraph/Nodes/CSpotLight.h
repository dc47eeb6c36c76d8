#pragma once

#include "IKernel/Maths/3D/CPerspectiveFrustum.h"
#include "ISceneGraph/Nodes/CLight.h"
#include "ISceneGraph/Nodes/SLightShadowMap.h"

namespace Orvane::Engine
{
    // A light shining in a cone along its local z axis. Its bounds are the cone's frustum, out to the
    // influence radius, kept in light space and in the world.
    class CSpotLight : public CLight
    {
    public:
        // Unnamed; the caller registers it with the resource manager.
        explicit CSpotLight(CScene* scene);
        ~CSpotLight() override;
        CSpotLight(const CSpotLight&) = delete;
        CSpotLight& operator=(const CSpotLight&) = delete;

        CVolume* getLocalVolume() override;
        CVolume* getWorldVolume() override;
        CBoxVolume* getWorldBox() override;
        void updateVolume() override;
        // Lumens over the cone's solid angle, taken at the mean of the inner and outer half-angle cosines.
        double powerToIntensity(double power) const override;
        double intensityToPower(double intensity) const override;
        // Full opening angles in radians. A narrower outer cone narrows the inner one with it.
        virtual void setOuterAngle(float angle);
        virtual void setInnerAngle(float angle);

        // Any change drops the map and camera so the shadow pipe makes them anew.
        void setCastShadows(bool castShadows);
        void setShadowMapResolution(std::uint32_t resolution) { m_shadow.setResolution(resolution); }
        void setShadowUpdateRates(float minRate, float maxRate) { m_shadow.setUpdateRates(minRate, maxRate); }
        void updateShadowResolution(CCamera* camera);
        void setOcclusionFactor(float factor) { m_shadow.m_parameters.w = factor; }

        float getOuterAngle() const { return m_outerAngle; }
        float getInnerAngle() const { return m_innerAngle; }
        float getCosHalfOuter() const { return m_cosHalfOuter; }
        float getCosHalfInner() const { return m_cosHalfInner; }
        const CPerspectiveFrustum& getLocalFrustum() const { return *m_localFrustum; }
        const CPerspectiveFrustum& getWorldFrustum() const { return *m_worldFrustum; }
        const SMatrix44F& getShadowProjection() const { return m_shadowProjection; }
        SLightShadowMap& getShadowMap() { return m_shadow; }

        // Projected through the cone; none lights with white.
        CRefPtr<CTexture> m_projectedTexture;
        // Written by the shadow pipe to skip a redraw when no caster moved.
        std::int32_t m_shadowCasterChecksum = 0;

    private:
        double _solidAngle() const;

        CPerspectiveFrustum* m_localFrustum = nullptr;
        CPerspectiveFrustum* m_worldFrustum = nullptr;
        SMatrix44F m_shadowProjection;
        float m_outerAngle = 0.7853982f;
        float m_innerAngle = 0.3926991f;
        float m_cosHalfOuter = 0.9238795f;
        float m_cosHalfInner = 0.98078525f;
        SLightShadowMap m_shadow;
    };
} // namespace Orvane::Engine
