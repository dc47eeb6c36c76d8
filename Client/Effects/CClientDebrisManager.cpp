/*
 * Fills the space around the camera with drifting specks that stretch into streaks at speed. The
 * manager hands the camera position to its grids each update; a grid's cell size doubles with its
 * level, and each grid keeps a block of 3 x 3 x 3 cubes of random points around the camera's cell.
 * A point near enough to be seen borrows a particle from the first emitter of the "Debris" effect,
 * whose instance the grids share, and gives it back when it fades. Cubes hold the particle
 * indices, so a cube must not go before its particles are killed.
 */
#include "Client/Effects/CClientDebrisManager.h"

#include "Client/CClient.h"
#include "Client/CClientSceneComponent.h"
#include "Client/ClientCamera.h"
#include "Client/Effects/CClientEffect.h"
#include "Client/Effects/CClientEffectManager.h"
#include "Client/Player/CClientPlayer.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CGameActorManager.h"
#include "Common/Entities/CMyEntity.h"
#include "IEngine/CApplication.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Types/CNameTag.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitterInstance.h"
#include "ISceneGraph/Effects/Particles/CParticleSystemInstance.h"
#include "ISceneGraph/Effects/Particles/SParticle.h"
#include "ISceneGraph/Nodes/CCamera.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace Orvane::Engine;

namespace
{
    constexpr float C_DEBRIS_EPSILON = 1.1920929e-7f;
    // The speed at which the speed share s reaches 1; count, size and colour change no further
    // with s beyond it.
    constexpr double C_TOP_SPEED = 300000.0;
    constexpr float C_LIFETIME = 100000.0f;
    // Cell size of level 0, doubled per level: level 3 has cells of 1, level 10 cells of 128.
    constexpr double C_SMALLEST_CELL = 0.125;

    // What every grid reads of the frame.
    struct SDebrisFrame
    {
        SVec3DD velocity{0.0, 0.0, 0.0};
        double speed = 0.0;
        // Stays 0 without a client, which makes the visibility 0 and so empties the grid.
        double density = 0.0;
        SVec3DF forward{0.0f, 0.0f, 1.0f};
        double atmosphere = 1.0;
        SVec3DF sunlight{1.0f, 1.0f, 1.0f};
    };

    SDebrisFrame readFrame(CClient* client)
    {
        SDebrisFrame frame;
        if (client == nullptr)
        {
            return frame;
        }
        CGameActorManager* actors = client->m_actorManager.get();
        CClientPlayer* player = client->m_player.get();
        CMyEntity* viewed =
            actors != nullptr && player != nullptr ? actors->getActor(player->m_viewedActorID) : nullptr;
        if (CActorComponent* actorComp = viewed != nullptr ? *viewed->getComponent<CActorComponent>() : nullptr)
        {
            frame.velocity = actorComp->getLinearVelocity();
            frame.speed = frame.velocity.length();
        }
        frame.density = client->m_settings.m_spaceDebris;
        CApplication* application = client->m_application.get();
        if (CCamera* camera = application != nullptr ? application->m_camera.get() : nullptr)
        {
            frame.forward = camera->getWorldOrientation().rotate(SVec3DF(0.0f, 0.0f, 1.0f));
        }
        if (CClientSceneComponent* scene = client->m_sceneComponent.get())
        {
            // Fades the debris out in air: density 0 gives 1, density 4 gives 0.6, and 10 or more
            // gives 0.
            frame.atmosphere = std::clamp(1.0 - 0.1 * static_cast<double>(scene->m_atmosphereDensity), 0.0, 1.0);
            frame.sunlight = scene->m_sunColor;
        }
        return frame;
    }

    // Keeps 15 bits of the random number, so the result lies in [0, 1] with both ends possible.
    double fraction()
    {
        return static_cast<double>(std::rand() & 0x7fff) / 32767.0;
    }
} // namespace

CClientDebrisGrid::CClientDebrisGrid(CClientDebrisManager* owner, std::uint32_t level)
    : m_owner(owner), m_level(level), m_cellSize(std::ldexp(C_SMALLEST_CELL, static_cast<int>(level))),
      m_instance(owner != nullptr ? owner->getInstance() : nullptr)
{
}

CClientDebrisGrid::~CClientDebrisGrid()
{
    clear();
}

// Picks the cell sizes that suit a speed. The second factor hides small cells once speed reaches
// 1000 times their size: cells of 0.125 are gone at 125. The first hides large cells at low speed:
// cells of 1024 are hidden at rest but fully visible at speed 10.
double CClientDebrisGrid::computeVisibility(double cellSize, double speed)
{
    const double h = (1.0 - cellSize / (10.0 * speed + 1000.0)) * (1000.0 * cellSize - speed);
    return std::sqrt(std::clamp(h, 0.0, 1.0));
}

// From 25 points at rest to 150 for level 20 or above at top speed; level 10 at top speed gives 25
// * 3.5 = 87 after truncation. It is read when a cube is made, so existing cubes keep their count.
std::uint32_t CClientDebrisGrid::computePointCount(std::uint32_t level, double s)
{
    const double share = std::clamp(static_cast<double>(level) / 20.0, 0.0, 1.0);
    return static_cast<std::uint32_t>(25.0 * (1.0 + 5.0 * s * share));
}

// Without an instance or emitter the indices are just forgotten. Resetting each one keeps a second
// call from killing a particle that has since gone to another point.
void CClientDebrisGrid::_killParticles(CDebrisCube& cube, CParticleSystemInstance* instance)
{
    CParticleEmitterInstance* emitter =
        instance != nullptr && instance->getEmitterInstanceCount() > 0 ? instance->getEmitterInstanceAt(0) : nullptr;
    for (std::uint64_t i = 0; i < cube.m_particles.getSize(); ++i)
    {
        if (cube.m_particles[i] != CDebrisCube::C_NO_PARTICLE && emitter != nullptr)
        {
            emitter->_killParticle(cube.m_particles[i]);
        }
        cube.m_particles[i] = CDebrisCube::C_NO_PARTICLE;
    }
}

// Kills the particles before dropping the cubes: they are flagged immortal, and their indices are
// kept nowhere but in the cubes.
void CClientDebrisGrid::clear()
{
    CParticleSystemInstance* instance = m_instance.get();
    for (std::uint64_t i = 0; i < m_cubes.getSize(); ++i)
    {
        _killParticles(*m_cubes[i], instance);
    }
    m_cubes.clear();
}

void CClientDebrisGrid::update(const SVec3DD& camera)
{
    CClientDebrisManager* owner = m_owner.get();
    CParticleSystemInstance* instance = m_instance.get();
    // Without the effect's instance there is nothing to show the debris with.
    if (owner == nullptr || instance == nullptr || instance->getEmitterInstanceCount() == 0)
    {
        return;
    }
    const SDebrisFrame frame = readFrame(owner->m_owner.get());
    const double c = m_cellSize;
    const double s = std::clamp(frame.speed / C_TOP_SPEED, 0.0, 1.0);
    // The tenth root makes the tint set in early: at speed 300, s is 0.001 and b about 0.5,
    // leaving red 0.5, green 0.75 and blue 0.94 of their light. The cap at 0.95 keeps a little of
    // each colour at top speed.
    const double b = std::min(std::pow(s, 0.1), 0.95);
    const double level = static_cast<double>(m_level);
    const double f = (0.025 * level * level + 1.0) * (4.0 * s + 1.0) * 0.05;
    // At high speed the debris turns bluish.
    const double red = f * (1.0 - b) * frame.sunlight.x;
    const double green = f * (1.0 - b * b) * frame.sunlight.y;
    const double blue = f * (1.0 - b * b * b * b) * frame.sunlight.z;
    const double sizeFactor = (0.5 * s + 1.0) * 0.001;
    const std::uint32_t pointCount = computePointCount(m_level, s);

    // A factor of 0 from speed, air or the settings is enough to clear the grid before cells are
    // worked out.
    const double visibility = computeVisibility(c, frame.speed) * frame.atmosphere * frame.density;
    if (visibility < C_DEBRIS_EPSILON)
    {
        clear();
        return;
    }

    // floor rather than a plain cast, which would round -0.5 to 0 and merge the cells on both
    // sides of the origin.
    const std::int64_t k[3] = {static_cast<std::int64_t>(std::floor(camera.x / c)),
                               static_cast<std::int64_t>(std::floor(camera.y / c)),
                               static_cast<std::int64_t>(std::floor(camera.z / c))};
    CParticleEmitterInstance* emitter = instance->getEmitterInstanceAt(0);
    // Finds which of the 27 cells already have a cube, indexed 9 * dx + 3 * dy + dz with the
    // camera's own cell at 13. The pointers do not own; m_cubes does.
    CDebrisCube* block[27] = {};
    for (std::uint64_t i = 0; i < m_cubes.getSize();)
    {
        CDebrisCube& cube = *m_cubes[i];
        // Counted from the block's low corner, so 0 to 2 is inside. With the camera in cell 5, a
        // cube in cell 6 gives 2; with the camera in cell 8 it gives -1 and the cube goes.
        const std::int64_t dx = cube.m_cell[0] - (k[0] - 1);
        const std::int64_t dy = cube.m_cell[1] - (k[1] - 1);
        const std::int64_t dz = cube.m_cell[2] - (k[2] - 1);
        if (dx >= 0 && dx <= 2 && dy >= 0 && dy <= 2 && dz >= 0 && dz <= 2)
        {
            block[9 * dx + 3 * dy + dz] = &cube;
            ++i;
        }
        else
        {
            _killParticles(cube, instance);
            // i stays put, since the removal brings an untested cube to this index.
            m_cubes.removeAt(i);
        }
    }
    for (std::int64_t dz = 0; dz < 3; ++dz)
    {
        for (std::int64_t dy = 0; dy < 3; ++dy)
        {
            for (std::int64_t dx = 0; dx < 3; ++dx)
            {
                // A kept cube keeps its points, so the debris stands still in the world while the
                // camera moves through it.
                if (block[9 * dx + 3 * dy + dz] != nullptr)
                {
                    continue;
                }
                CRefPtr<CDebrisCube> cube = CRefPtr<CDebrisCube>::adopt(new CDebrisCube());
                cube->m_cell[0] = k[0] - 1 + dx;
                cube->m_cell[1] = k[1] - 1 + dy;
                cube->m_cell[2] = k[2] - 1 + dz;
                for (std::uint32_t p = 0; p < pointCount; ++p)
                {
                    // Drawn in separate statements because the order in which function arguments
                    // are evaluated is unspecified. Points are stored as shares of a cell,
                    // parallel to m_particles.
                    const double r1 = fraction();
                    const double r2 = fraction();
                    const double r3 = fraction();
                    cube->m_points.add(SVec3DF(static_cast<float>(r3), static_cast<float>(r2), static_cast<float>(r1)));
                    cube->m_particles.add(CDebrisCube::C_NO_PARTICLE);
                }
                // Taken before the move below, which leaves cube empty.
                block[9 * dx + 3 * dy + dz] = cube.get();
                m_cubes.add(std::move(cube));
            }
        }
    }

    // The small share of the view direction gives the sum a direction at rest, when the velocity
    // is zero and could not be normalised.
    const SVec3DF direction = (SVec3DF(frame.velocity) + 0.01f * frame.forward).normalized();
    const float width = static_cast<float>(c * sizeFactor);
    // The streak's length grows with speed up to a quarter of a cell: cells of 1 add 0.1 at speed
    // 20 and 0.25 from speed 50 on.
    const SVec3DF size(width, width + static_cast<float>(std::min(0.005 * frame.speed, 0.25 * c)), width);
    const bool hasStream = instance->getPool().getStreamCount() > 0;
    for (std::uint64_t i = 0; i < m_cubes.getSize(); ++i)
    {
        CDebrisCube& cube = *m_cubes[i];
        for (std::uint64_t p = 0; p < cube.m_points.getSize(); ++p)
        {
            const SVec3DF& point = cube.m_points[p];
            const SVec3DD position((static_cast<double>(cube.m_cell[0]) + point.x) * c,
                                   (static_cast<double>(cube.m_cell[1]) + point.y) * c,
                                   (static_cast<double>(cube.m_cell[2]) + point.z) * c);
            const double d = position.distance(camera);
            // Falls linearly to 0 at one cell size from the camera. The block reaches at least
            // that far on every side, so a cube outside it has no visible points and can come or
            // go without a visible jump.
            double a = std::clamp(1.0 - d / c, 0.0, 1.0) * visibility;
            std::uint32_t& index = cube.m_particles[p];
            // Tested before the near fade below, so a point very close to the camera keeps its
            // particle and is merely transparent.
            if (a < C_DEBRIS_EPSILON)
            {
                if (index != CDebrisCube::C_NO_PARTICLE)
                {
                    emitter->_killParticle(index);
                    index = CDebrisCube::C_NO_PARTICLE;
                }
                continue;
            }
            if (index == CDebrisCube::C_NO_PARTICLE)
            {
                index = emitter->_spawnParticle();
                SParticle& particle = instance->getParticle(index);
                particle.m_position = position;
                particle.m_velocity = SVec3DF(0.0f, 0.00001f, 0.0f);
                particle.m_age = 0.0f;
                particle.m_lifeTime = C_LIFETIME;
                // Only the grids kill debris.
                particle.m_flags |= SParticle::ImmortalFlag;
                // Needs the position set above, as the bounds are widened by this particle.
                emitter->_expandBounds(particle);
            }
            // The near fade rises from 0 at 0.1 of a cell to 1 at 0.3. At a distance of 0.2 cells
            // the far fade gives 0.8 and the near fade 0.5, together 0.4 of the visibility.
            SParticle& particle = instance->getParticle(index);
            // A point closer than a tenth of a cell is invisible.
            a *= std::clamp((d - 0.1 * c) / (0.2 * c), 0.0, 1.0);
            // Varies the specks: a particle's random value of 0 gives a quarter of the colour, 1
            // gives all of it.
            const double brightness = 0.75 * particle.m_random + 0.25;
            particle.m_size = size;
            particle.m_color = SVec4DF(static_cast<float>(brightness * red), static_cast<float>(brightness * green),
                                       static_cast<float>(brightness * blue), static_cast<float>(a));
            // The streak is centred on the point.
            particle.m_position = position - SVec3DD(direction).scaled(static_cast<double>(size.y) * 0.5);
            if (hasStream)
            {
                *instance->getParticleData(0, index) =
                    SVec4DF(particle.m_size.x, particle.m_size.y, particle.m_size.z, particle.m_lifeRatio);
            }
        }
    }
}

CClientDebrisManager::CClientDebrisManager(CClient* owner) : m_owner(owner)
{
    CClientEffectManager* effects = owner != nullptr ? owner->m_effectManager.get() : nullptr;
    // Must come before the grids are made, as each grid asks getInstance() in its constructor.
    // Without the effect they get null and their update returns at once.
    m_effect = effects != nullptr ? effects->findEffect(CNameTag("Debris").getID()) : CRefPtr<CClientEffect>();
    ORVANE_ASSERT_TEXT(m_effect != nullptr, "m_effect != nullptr");
    for (std::uint32_t i = 0; i < C_GRID_COUNT; ++i)
    {
        m_grids[i] = CRefPtr<CClientDebrisGrid>::adopt(new CClientDebrisGrid(this, i));
    }
}

CClientDebrisManager::~CClientDebrisManager()
{
    // The grids go while m_effect is still held, because their destructors kill particles through
    // its instance.
    for (CRefPtr<CClientDebrisGrid>& grid : m_grids)
    {
        grid = nullptr;
    }
}

CParticleSystemInstance* CClientDebrisManager::getInstance() const
{
    return m_effect != nullptr ? m_effect->m_instance.get() : nullptr;
}

void CClientDebrisManager::update()
{
    CClient* client = m_owner.get();
    CCamera* camera = refreshedCamera(client != nullptr ? client->m_application.get() : nullptr);
    // Without a camera the frame is skipped and the grids keep their cubes.
    if (camera == nullptr)
    {
        return;
    }
    const SVec3DD position = camera->getWorldPosition();
    for (std::uint32_t i = 0; i < C_GRID_COUNT; ++i)
    {
        m_grids[i]->update(position);
    }
}
