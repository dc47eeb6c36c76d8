#pragma once

#include "IKernel/Maths/SColorF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IPhysics/CPhysicsSpace.h"
#include "IRenderer/3DRenderer/CTexture.h"

#include <cstdint>

namespace Orvane::Engine
{
    // What every planet kind is built from.
    struct SPlanetDesc
    {
        float m_radius = 6360.0f;
        // Radians per second about the planet node's Y axis.
        float m_rotationSpeed = 0.0f;
        // Where the ring's asteroid collision meshes are found; may be empty.
        CRefPtr<CPhysicsSpace> m_physicsSpace;
        bool m_createTerrainFaces = true;
        bool m_lightOccluder = true;
        bool m_ringGraphics = true;
    };

    // The scattering values of a planet's atmosphere.
    struct SPlanetAtmosphereDesc
    {
        // Above the planet radius.
        float m_thickness = 60.0f;
        float m_rayleighScattering[3] = {0.008f, 0.0175f, 0.045f};
        float m_rayleighHeight = 8.0f;
        float m_mieScattering[3] = {0.004f, 0.004f, 0.004f};
        float m_mieExtinction[3] = {0.004f / 0.9f, 0.004f / 0.9f, 0.004f / 0.9f};
        float m_mieHeight = 1.2f;
        float m_mieG = 0.8f;
    };

    // A planet's ring as its description gives it.
    struct SPlanetRingDesc
    {
        std::int32_t m_seed = 1235;
        float m_minRadius = 10000.0f;
        float m_maxRadius = 12000.0f;
        float m_thickness = 10.0f;
        float m_fadeFactor = 0.001f;
        // The reader leaves both alphas at 0.
        SColorF m_diffuseColor{0.5f, 0.5f, 0.5f, 0.5f};
        SColorF m_ambientColor{0.25f, 0.25f, 0.25f, 1.0f};
        // Never read from a description; the ring's own dust texture when set.
        CRefPtr<CTexture> m_dustTexture;
    };
} // namespace Orvane::Engine
