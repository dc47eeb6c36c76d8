#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    // The standard pipeline's settings, read from its configuration file and handed by pointer to the
    // pipes that follow them.
    struct SRenderPipelineConfig
    {
        bool volumetricScattering = false;
        bool occulusVR = false;
        // 0 filmic, 1 linear, 2 gamma.
        std::int32_t tonemapper = 0;
        bool lensFlares = true;
        bool motionBlur = true;
        bool temporalReprojection = false;
    };
} // namespace Orvane::Engine
