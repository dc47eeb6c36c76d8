#pragma once

#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Types/CArray.h"

#include <cstdint>

class CClient;
class CClientDebrisManager;
class CClientEffect;

namespace Orvane::Engine
{
    class CParticleSystemInstance;
} // namespace Orvane::Engine

// One cell of a debris grid: its random points in cell units and the particle each shows, if any.
class CDebrisCube : public Orvane::Engine::CReferenced
{
public:
    static constexpr std::uint32_t C_NO_PARTICLE = 0xFFFFFFFFu;

    Orvane::Engine::CArray<Orvane::Engine::SVec3DF> m_points;
    Orvane::Engine::CArray<std::uint32_t> m_particles;
    std::int64_t m_cell[3] = {0, 0, 0};
};

// The 3 x 3 x 3 cells of one size around the camera, shown in the band of speeds where that size reads well.
class CClientDebrisGrid : public Orvane::Engine::CReferenced
{
public:
    CClientDebrisGrid(CClientDebrisManager* owner, std::uint32_t level);
    // Clears.
    ~CClientDebrisGrid() override;
    CClientDebrisGrid(const CClientDebrisGrid&) = delete;
    CClientDebrisGrid& operator=(const CClientDebrisGrid&) = delete;

    // Once per frame: the grid's visibility at the viewed actor's speed, its cubes around the camera and the
    // particle of every point near enough.
    void update(const Orvane::Engine::SVec3DD& camera);
    // Kills every particle of the grid and drops its cubes.
    void clear();

    // How well a grid of that cell size shows at the speed, before the atmosphere and the density.
    static double computeVisibility(double cellSize, double speed);
    // Points per cube of the level at the speed fraction s = speed / 300000.
    static std::uint32_t computePointCount(std::uint32_t level, double s);

    Orvane::Engine::CWeakPtr<CClientDebrisManager> m_owner;
    Orvane::Engine::CArray<Orvane::Engine::CRefPtr<CDebrisCube>> m_cubes;
    std::uint32_t m_level;
    double m_cellSize;

private:
    // The manager's instance, kept so that the grid can kill its particles after the manager has gone.
    Orvane::Engine::CWeakPtr<Orvane::Engine::CParticleSystemInstance> m_instance;

    void _killParticles(CDebrisCube& cube, Orvane::Engine::CParticleSystemInstance* instance);
};

// The fine debris that streams past the camera: 22 nested grids whose cell sizes double from 0.125 to
// 262144, each point of their cells near the camera one particle of the "Debris" effect's persistent
// instance. Main thread only.
class CClientDebrisManager : public Orvane::Engine::CReferenced
{
public:
    static constexpr std::uint32_t C_GRID_COUNT = 22;

    explicit CClientDebrisManager(CClient* owner);
    ~CClientDebrisManager() override;
    CClientDebrisManager(const CClientDebrisManager&) = delete;
    CClientDebrisManager& operator=(const CClientDebrisManager&) = delete;

    // Every grid in order of level around the application's camera.
    void update();
    // The "Debris" effect's persistent instance; null without one.
    Orvane::Engine::CParticleSystemInstance* getInstance() const;

    Orvane::Engine::CWeakPtr<CClient> m_owner;
    Orvane::Engine::CRefPtr<CClientEffect> m_effect;
    Orvane::Engine::CRefPtr<CClientDebrisGrid> m_grids[24];
};
