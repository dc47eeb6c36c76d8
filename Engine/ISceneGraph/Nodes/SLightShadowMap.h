#pragma once

#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IKernel/Maths/3D/SSphere3DD.h"
#include "IKernel/Maths/3D/SVec4DF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISceneGraph/Pipes/CRenderableCubeTextureProxy.h"

#include <cstdint>

namespace Orvane::Engine
{

    // The shadow map of a point or spot light as the lights keep it: the switch, the configured and
    // current sizes, the redraw intervals, and the map and camera that the shadow pipe creates on demand.
    // The size and interval follow how much of the view the light covers.
    struct SLightShadowMap
    {
        // 1/120 s as a float.
        static constexpr float DefaultInterval = 0.008333334f;
        // Slots of m_matrices: the light's linear-depth projection, and what lighting reads (a spot
        // light's shadow matrix, a point light's view translation), both relative to the view camera.
        static constexpr int Projection = 0;
        static constexpr int ShadowMatrix = 1;

        // Drops the map and camera and resets the shadow transforms.
        void releaseResources();
        // Throws CInvalidArgumentException "Invalid shadow map resolution\n" for 0; else the next sizing
        // chooses the map again.
        void setResolution(std::uint32_t resolution);
        // Intervals in seconds when the light covers almost nothing (minRate) and fills the view (maxRate).
        void setUpdateRates(float minRate, float maxRate);
        // Sizes the map and sets the interval from the light's world sphere seen from a perspective
        // camera. Throws CInvalidArgumentException with the message for another camera.
        void updateResolution(const SSphere3DD& sphere, CCamera* camera, const char* notPerspectiveMessage);

        bool m_castShadows = false;
        std::uint32_t m_resolution = 1024;
        std::uint32_t m_currentResolution = 0;
        float m_resolutionPower = 1.0f;
        // A spot light's depth map.
        CRefPtr<CTexture> m_map;
        // A point light's depth map: a cube drawn face by face (m_map stays empty).
        CRefPtr<CRenderableCubeTextureProxy> m_cubeTarget;
        CRefPtr<CCamera> m_camera;
        SMatrix44F m_matrices[2];
        // Timer, current interval, min-rate interval, max-rate interval.
        SVec4DF m_update{0.0f, DefaultInterval, DefaultInterval, DefaultInterval};
        // Always 0, current resolution, its reciprocal, occlusion factor.
        SVec4DF m_parameters{0.0f, 0.0f, 0.0f, 250.0f};
        SVec4DF m_offsets;
    };
} // namespace Orvane::Engine
