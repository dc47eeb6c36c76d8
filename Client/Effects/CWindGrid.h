#pragma once

#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Maths/3D/SVec4DF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Resources/Procedural/CDataCube.h"
#include "IKernel/Resources/Procedural/CDataGrid.h"
#include "IKernel/Resources/Procedural/CFractalNoise.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CParticleSystemInstance;
    class CXMLNode;
} // namespace Orvane::Engine

class CClient;
class CClientPlanetComponent;

// One cell of a wind grid: its looping dust particle and the wind last sampled for it.
class CWindCube : public Orvane::Engine::CDataCube
{
public:
    using CDataCube::CDataCube;

    std::int32_t m_particleIndex = -1;
    float m_windTimer = 0.0f;
    float m_density = 0.0f;
    float m_lifeTimer = 0.0f;
    float m_lifetime = 10.0f;
    Orvane::Engine::SVec3DD m_spawnPosition{0.0, 0.0, 0.0};
    Orvane::Engine::SVec3DD m_wind{0.0, 0.0, 0.0};
};

// Drifting dust near a planet's ground in the cells around the camera, and the wind that drives it: fractal
// noise in the planet's frame, flattened along the local vertical and fading with altitude.
class CWindGrid : public Orvane::Engine::CDataGrid
{
public:
    CWindGrid(CClient* client, CClientPlanetComponent* planet, double cellSize);
    ~CWindGrid() override;

    // Reads the "WindGrid" element; an even "GridDimension" throws CInvalidArgumentException. Always true.
    bool load(Orvane::Engine::CXMLNode* element);
    // Clears the grid once the camera is too high for any dust, else follows it.
    void update(const Orvane::Engine::SVec3DD& position, double dt) override;
    Orvane::Engine::CDataCube* createCube(std::int64_t x, std::int64_t y, std::int64_t z) override;
    void onCubeAdded(Orvane::Engine::CDataCube* cube) override;
    void onCubeRemoved(Orvane::Engine::CDataCube* cube) override;
    void updateCube(Orvane::Engine::CDataCube* cube, double dt) override;
    Orvane::Engine::SVec3DF getWind(const Orvane::Engine::SVec3DD& position);

    // The cell's k-th fraction in [0, 1): the same for the same cell whatever the order cells came in.
    static double cellRandom(std::int64_t x, std::int64_t y, std::int64_t z, std::uint32_t k);

    Orvane::Engine::CWeakPtr<CClient> m_client;
    Orvane::Engine::CWeakPtr<CClientPlanetComponent> m_planetComponent;
    std::int32_t m_dustCount = 0;
    double m_minAltitude = 10.0;
    float m_meanAltitude = 8.0f;
    Orvane::Engine::CRefPtr<Orvane::Engine::CParticleSystemInstance> m_dustEffect;
    Orvane::Engine::CFractalNoise m_dustNoise;
    double m_dustFrequency = 0.0625;
    float m_dustProbaOffset = 0.5f;
    float m_dustProbaScale = 1.0f;
    Orvane::Engine::SVec4DF m_dustColor{1.0f, 1.0f, 1.0f, 1.0f};
    float m_dustAlpha = 0.25f;
    float m_dustAmbient = 0.1f;
    float m_windIntensity = 0.3f;
    Orvane::Engine::CFractalNoise m_windNoise;
    double m_windFrequency = 0.03125;
    float m_windIntensityOffset = 0.5f;
    float m_windIntensityScale = 1.0f;

private:
    // The dust colour under the scene's particle tint, with the alpha given.
    Orvane::Engine::SVec4DF _dustColor(float alpha) const;
};
