/*
 * Clears a light's shadow map record, stores its limits and picks its working size. The setters
 * only store settings, and setResolution also zeroes the current size. updateResolution then turns
 * the light's share of the view into a map size and a redraw interval.
 */
#include "ISceneGraph/Nodes/SLightShadowMap.h"

#include "IKernel/Debugging/CException.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace Orvane::Engine
{
    void SLightShadowMap::releaseResources()
    {
        m_map = nullptr;
        m_cubeTarget = nullptr;
        m_camera = nullptr;
        m_matrices[0] = SMatrix44F();
        m_matrices[1] = SMatrix44F();
    }

    void SLightShadowMap::setResolution(std::uint32_t resolution)
    {
        if (resolution == 0)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid shadow map resolution\n");
        }
        m_resolution = resolution;
        m_currentResolution = 0;
        m_parameters.y = 0.0f;
        m_parameters.z = 0.0f;
    }

    void SLightShadowMap::setUpdateRates(float minRate, float maxRate)
    {
        // The current interval starts at maxRate and stays there until the next updateResolution;
        // the timer in x is kept.
        m_update = SVec4DF(m_update.x, maxRate, minRate, maxRate);
    }

    void SLightShadowMap::updateResolution(const SSphere3DD& sphere, CCamera* camera,
                                           const char* notPerspectiveMessage)
    {
        if (camera == nullptr || (camera->getTypeMask() & CSceneResource::PerspectiveCameraBit) == 0)
        {
            ORVANE_RAISE(CInvalidArgumentException, notPerspectiveMessage);
        }
        const double distance = camera->getWorldPosition().distance(sphere.center);
        const double fov = static_cast<CPerspectiveCamera*>(camera)->getFov();
        const auto coverage =
            static_cast<float>(std::clamp(std::atan(0.3 * sphere.radius / distance) / (fov * 0.5), 0.0, 1.0));
        const float root = std::sqrt(coverage);
        // Coverage 0.25 has root 0.5 and lands halfway between both intervals.
        m_update.y = (1.0f - root) * m_update.z + root * m_update.w;
        // With m_resolution 1024 and power 1, coverage 0.25 gives 255, then 256; coverage 0.3
        // gives 306, then 512.
        const auto wanted =
            static_cast<std::int32_t>(std::pow(coverage, m_resolutionPower) * static_cast<float>(m_resolution)) - 1;
        const auto k = static_cast<std::uint32_t>(std::max(wanted, 1));
        // The smallest power of two above k: a wanted size that is a power of two stays as it is.
        const std::uint32_t p = std::max(std::bit_floor(k) << 1, 64u);
        // The configured size also caps the floor of 64, so 32 stays 32.
        m_currentResolution = std::min(p, m_resolution);
        m_parameters.y = static_cast<float>(m_currentResolution);
        m_parameters.z = 1.0f / m_parameters.y;
    }
} // namespace Orvane::Engine
