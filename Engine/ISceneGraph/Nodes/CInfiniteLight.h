#pragma once

#include "IKernel/Maths/2D/SVec2DF.h"
#include "IKernel/Maths/3D/CPlaneVolume.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "ISceneGraph/Nodes/CLight.h"

namespace Orvane::Engine
{
    class COrthoCamera;

    // The directional light: unbounded, bounded for queries by a plane through its position against its
    // direction, with up to seven shadow cascades. It holds a slot of the resource manager's light pool
    // from construction to its last release.
    class CInfiniteLight : public CLight
    {
    public:
        static constexpr std::uint32_t CascadeSlots = 8;
        static constexpr std::uint32_t MaxCascades = 7;

        CInfiniteLight(CNameTag name, CScene* scene, const SVec3DF& direction, std::uint32_t creationFlags);
        ~CInfiniteLight() override;
        CInfiniteLight(const CInfiniteLight&) = delete;
        CInfiniteLight& operator=(const CInfiniteLight&) = delete;

        // Gives the pool slot back.
        void _onDestroy() override;
        CVolume* getLocalVolume() override;
        CVolume* getWorldVolume() override;
        void updateVolume() override;
        double powerToIntensity(double power) const override { return power; }
        double intensityToPower(double intensity) const override { return intensity; }
        // With keepDistance the light moves onto the direction at its distance from its parent's origin.
        virtual void setDirection(const SVec3DF& direction, bool keepDistance);

        // 0 no shadows, 1 cascaded shadow maps; a change drops every cascade's map and cameras.
        void setShadowMode(std::int32_t mode);
        // Throws CInvalidArgumentException above 7; the cascades past the count are dropped.
        void setCascadeCount(std::uint32_t count);
        // Keeps only the maps of that size.
        void setShadowMapResolution(std::uint32_t resolution);
        // One distance per active cascade; every cascade starts at 0.
        void setCascadeDistances(const float* distances);
        // One interval in seconds per active cascade; 0 redraws every frame.
        void setCascadeUpdateIntervals(const float* intervals);
        // The first cascade that holds the volume, else the last active one.
        std::uint32_t findCascade(CCamera* camera, const CVolume* volume);

        const CPlaneVolume& getLocalPlane() const { return *m_localPlane; }
        const CPlaneVolume& getWorldPlane() const { return *m_worldPlane; }
        std::int32_t getShadowMode() const { return m_shadowMode; }
        std::uint32_t getCascadeCount() const { return m_cascadeCount; }
        std::uint32_t getShadowMapResolution() const { return m_shadowMapResolution; }

        // Per cascade; the maps and cameras are made and placed by the lighting subsystem.
        CRefPtr<CTexture> m_cascadeShadowMaps[CascadeSlots];
        SVec2DF m_cascadeRanges[CascadeSlots];
        CRefPtr<COrthoCamera> m_cascadeCameras[2][CascadeSlots];
        SMatrix44F m_cascadeMatrices[CascadeSlots];
        // Timer and interval in seconds.
        SVec2DF m_cascadeUpdate[CascadeSlots];
        // Farthest cascade distance, resolution, its reciprocal, occlusion factor.
        SVec4DF m_cascadeParameters[CascadeSlots];
        SVec4DF m_cascadeOffsets[CascadeSlots];
        bool m_cascadeDirty[CascadeSlots];
        double m_shadowDistance = 2000.0;

    protected:
        // The plane's own classification mapped onto the bounded node's: the positive side is inside.
        int _classifyQueryVolume(const CVolume& volume) override;

    private:
        void _setUnboundedBounds();
        void _dropCascade(std::uint32_t index);

        CPlaneVolume* m_localPlane = nullptr;
        CPlaneVolume* m_worldPlane = nullptr;
        std::int32_t m_shadowMode = 0;
        std::uint32_t m_cascadeCount = 2;
        std::uint32_t m_shadowMapResolution = 1024;
    };
} // namespace Orvane::Engine
