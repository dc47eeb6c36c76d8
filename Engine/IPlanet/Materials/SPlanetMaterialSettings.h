#pragma once

#include "IRenderer/3DRenderer/Materials/SMaterialSettings.h"

#include <cstdint>

namespace Orvane::Engine
{
    // The settings of a planet material; the terrain shaders read everything after the material settings,
    // the noise functions the precision (a TNoisePrecision value).
    struct SPlanetMaterialSettings
    {
        SMaterialSettings m_materialSettings;
        float m_slopePower = 16.0f;
        bool m_fractalDetail = false;
        std::int32_t m_fractalOctaves = 12;
        float m_fractalLacunarity = 2.0f;
        float m_seaLevel = 0.0f;
        float m_fractalAltitudeStrength = 0.1f;
        float m_fractalSlopeStrength = 0.3f;
        std::int32_t m_noisePrecision = 0;
        float m_blendFrequencies[3] = {16.6571f, 24.5812f, 33.9124f};
        float m_blendWeights[3] = {0.7f, 0.49f, 0.34f};

        // Every field zero, material settings included: the record procedural materials start from.
        static SPlanetMaterialSettings zero()
        {
            SPlanetMaterialSettings settings;
            settings.m_materialSettings = SMaterialSettings{0, 0, 0, 0, 0, 0.0f, 0, 0, 0, 0, 0, 0.0f, 0.0f, 0, 0.0f};
            settings.m_slopePower = 0.0f;
            settings.m_fractalOctaves = 0;
            settings.m_fractalLacunarity = 0.0f;
            settings.m_fractalAltitudeStrength = 0.0f;
            settings.m_fractalSlopeStrength = 0.0f;
            for (int i = 0; i < 3; ++i)
            {
                settings.m_blendFrequencies[i] = 0.0f;
                settings.m_blendWeights[i] = 0.0f;
            }
            return settings;
        }
    };
} // namespace Orvane::Engine
