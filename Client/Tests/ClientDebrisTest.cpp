// The debris grids around the camera: which of the 22 grids show at a speed and density, the cells that
// follow the camera with their random points, and the particle each near point carries in the "Debris"
// effect's instance with its size, streak, colour and fade.
#include "Client/Effects/CClientDebrisManager.h"
#include "Client/Effects/CClientEffectManager.h"
#include "Client/Tests/ClientGameTest.h"
#include "IKernel/Tests/LogCapture.h"
#include "ISceneGraph/Effects/Particles/CParticleSystem.h"
#include "ISceneGraph/Effects/Particles/CParticleSystemInstance.h"
#include "ISceneGraph/Effects/Particles/SParticle.h"
#include "ISceneGraph/Nodes/CCamera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // Tests set the two inputs of the grids, the camera's position and the viewed ship's speed,
    // call the manager's update and then compare the cubes of each grid with the particles in the
    // effect's instance.
    class ClientDebrisTest : public CClientGameTest
    {
    protected:
        ClientDebrisTest()
        {
            CApplication* application = m_world.m_application.get();
            application->m_camera =
                CRefPtr<CCamera>::adopt(new CCamera(CNameTag("DebrisCamera"), application->m_scene.get()));
            // Off the cell borders of the grids on all three axes, so rounding cannot put the
            // camera in a neighbouring cell. The alpha check further down repeats these
            // coordinates and must change with them.
            placeCamera(SVec3DD(0.3, 0.45, 0.2));
            m_system = CRefPtr<CParticleSystem>::adopt(
                new CParticleSystem(application->m_scene.get(), CNameTag("Effects/TestDebris"), 1));
            m_system->createEmitter(CNameTag("Debris"));
            m_effects = CRefPtr<CClientEffectManager>::adopt(new CClientEffectManager(m_client.get()));
            m_client->m_effectManager = m_effects;
            // The file names the particle system made above, so that system has to exist first,
            // and the effect has to be called Debris for the manager to find it.
            EXPECT_TRUE(m_effects->load(
                CString(write("Effects.xml", "<Effects><Effect><Name>Debris</Name><ParticleSystem>Effects/TestDebris"
                                             "</ParticleSystem><Instance>true</Instance></Effect></Effects>")
                            .c_str())));
            // Must be above 0, since a density of 0 empties every grid.
            m_client->m_settings.m_spaceDebris = 0.5f;
            m_viewed = spawn(1, Hulk);
            player().m_viewedActorID = 1;
            // Made after the effects are loaded, because the manager looks for its effect while it
            // is being constructed and stays without an instance if there is none.
            m_debris = CRefPtr<CClientDebrisManager>::adopt(new CClientDebrisManager(m_client.get()));
            std::srand(7);
        }

        ~ClientDebrisTest() override
        {
            // The manager goes first: its grids give their particles back to the instance as they
            // end, so the effect and its system must still be there.
            m_debris = nullptr;
            m_client->m_effectManager = nullptr;
            m_effects = nullptr;
            m_system = nullptr;
            m_world.m_application->m_camera = nullptr;
        }

        void placeCamera(const SVec3DD& position) const { m_world.m_application->m_camera->setPosition(position); }
        // The flight is along x, which is why the streak checks expect the shift of a particle's
        // position on that axis.
        void setSpeed(double speed) const { body(m_viewed)->setLinearVelocity(SVec3DD(speed, 0.0, 0.0), true); }
        CParticleSystemInstance* instance() const { return m_debris->getInstance(); }
        CClientDebrisGrid* grid(std::uint32_t level) const { return m_debris->m_grids[level].get(); }

        // Particles the grids hold, by their own count.
        std::uint32_t heldParticles() const
        {
            // Tests compare this with the instance's live count. A particle still alive after its
            // cube has gone would make the live count the larger one.
            std::uint32_t count = 0;
            for (std::uint32_t level = 0; level < CClientDebrisManager::C_GRID_COUNT; ++level)
            {
                for (std::uint64_t i = 0; i < grid(level)->m_cubes.getSize(); ++i)
                {
                    const CDebrisCube& cube = *grid(level)->m_cubes[i];
                    for (std::uint64_t p = 0; p < cube.m_particles.getSize(); ++p)
                    {
                        count += cube.m_particles[p] != CDebrisCube::C_NO_PARTICLE ? 1u : 0u;
                    }
                }
            }
            return count;
        }

        CRefPtr<CParticleSystem> m_system;
        CRefPtr<CClientEffectManager> m_effects;
        CRefPtr<CClientDebrisManager> m_debris;
        CMyEntity* m_viewed = nullptr;
        CLogCapture m_log;
    };
} // namespace

TEST_F(ClientDebrisTest, EachGridShowsInItsBandOfSpeeds)
{
    ASSERT_NE(instance(), nullptr);
    for (std::uint32_t level = 0; level < 22; ++level)
    {
        // The cell size doubles with each level: 0.125 at level 0, 1 at level 3, 512 at level 12
        // and 262144 at level 21.
        EXPECT_DOUBLE_EQ(grid(level)->m_cellSize, 0.125 * std::pow(2.0, level));
        EXPECT_EQ(grid(level)->m_level, level);
    }
    // The array has slots beyond the 22 grids, and these stay null, so a loop over it must stop at
    // the grid count.
    EXPECT_EQ(m_debris->m_grids[22], nullptr);
    EXPECT_EQ(m_debris->m_grids[23], nullptr);

    // At rest grids 0 to 12 (cells up to 512) show; 1024 is too coarse.
    m_debris->update();
    for (std::uint32_t level = 0; level < 22; ++level)
    {
        // A grid that shows holds 27 cubes, the camera's cell and its neighbours in a 3 x 3 x 3
        // block; a hidden one holds none.
        EXPECT_EQ(grid(level)->m_cubes.getSize(), level <= 12 ? 27u : 0u) << level;
    }
    EXPECT_GT(instance()->getLiveParticleCount(), 0u);
    EXPECT_EQ(instance()->getLiveParticleCount(), heldParticles());

    // At 1000 the finest grid clears and coarser ones take over.
    setSpeed(1000.0);
    m_debris->update();
    EXPECT_EQ(grid(0)->m_cubes.getSize(), 0u);
    EXPECT_EQ(grid(14)->m_cubes.getSize(), 27u);
    EXPECT_EQ(instance()->getLiveParticleCount(), heldParticles());
    // Takes the cell size and not the level: 0.125 is grid 0 and 2048 is grid 14, the two grids
    // checked above, and 1024 is grid 13, the first one hidden at rest.
    EXPECT_DOUBLE_EQ(CClientDebrisGrid::computeVisibility(0.125, 1000.0), 0.0);
    EXPECT_DOUBLE_EQ(CClientDebrisGrid::computeVisibility(2048.0, 1000.0), 1.0);
    EXPECT_DOUBLE_EQ(CClientDebrisGrid::computeVisibility(1024.0, 0.0), 0.0);

    // Density 0 clears every grid: no debris particle at all.
    m_client->m_settings.m_spaceDebris = 0.0f;
    m_debris->update();
    EXPECT_EQ(instance()->getLiveParticleCount(), 0u);
    for (std::uint32_t level = 0; level < 22; ++level)
    {
        EXPECT_TRUE(grid(level)->m_cubes.isEmpty()) << level;
    }
}

// On grid 3 a cell is 0.125 x 8 = 1 wide. The camera goes from x = 0.3 to 1.3, from cell 0 to cell
// 1, so the columns -1, 0, 1 become 0, 1, 2: two columns of nine cubes stay and one is new.
TEST_F(ClientDebrisTest, ACellOfCameraMovementReplacesOnlyTheNineCubesLeftBehind)
{
    CClientDebrisGrid* cells = grid(3);
    const double c = cells->m_cellSize;
    m_debris->update();
    ASSERT_EQ(cells->m_cubes.getSize(), 27u);
    // The references keep the dropped cubes alive, so that they can still be examined after the
    // update.
    std::vector<CRefPtr<CDebrisCube>> before;
    std::vector<std::vector<std::uint32_t>> particlesBefore;
    for (std::uint64_t i = 0; i < 27; ++i)
    {
        before.push_back(cells->m_cubes[i]);
        const CDebrisCube& cube = *cells->m_cubes[i];
        EXPECT_EQ(cube.m_points.getSize(), 25u);
        // Copies the particle numbers, because a kept cube is the same object afterwards and the
        // update changes it in place.
        particlesBefore.emplace_back(cube.m_particles.getData(), cube.m_particles.getData() + 25);
        for (std::uint64_t p = 0; p < 25; ++p)
        {
            EXPECT_TRUE(cube.m_points[p].x >= 0.0f && cube.m_points[p].x <= 1.0f);
        }
    }
    placeCamera(SVec3DD(0.3 + c, 0.45, 0.2));
    m_debris->update();
    ASSERT_EQ(cells->m_cubes.getSize(), 27u);
    std::uint32_t kept = 0;
    std::set<std::int64_t> newColumns;
    for (std::uint64_t i = 0; i < 27; ++i)
    {
        const CDebrisCube* cube = cells->m_cubes[i].get();
        bool found = false;
        for (std::size_t j = 0; j < before.size(); ++j)
        {
            // Compares the objects and not their cells, so a cube made anew for the same cell
            // would not count as kept.
            if (before[j].get() == cube)
            {
                found = true;
                ++kept;
                // Kept cells keep their points and, near the camera, their particles.
                for (std::uint64_t p = 0; p < 25; ++p)
                {
                    // A point can gain or lose its particle as its distance from the camera
                    // changes; only one that has a particle both before and after must have the
                    // same one.
                    if (particlesBefore[j][p] != CDebrisCube::C_NO_PARTICLE && cube->m_particles[p] != CDebrisCube::C_NO_PARTICLE)
                    {
                        EXPECT_EQ(cube->m_particles[p], particlesBefore[j][p]);
                    }
                }
            }
        }
        if (!found)
        {
            newColumns.insert(cube->m_cell[0]);
        }
    }
    EXPECT_EQ(kept, 18u);
    EXPECT_EQ(newColumns, (std::set<std::int64_t>{static_cast<std::int64_t>(std::floor((0.3 + c) / c)) + 1}));
    // The cubes left behind took their particles with them.
    for (const CRefPtr<CDebrisCube>& cube : before)
    {
        // A count of 1 means that only the vector still holds the cube, so the grid has dropped
        // it. The loop takes its element by reference to add no count of its own.
        if (cube->getRefCount() == 1)
        {
            for (std::uint64_t p = 0; p < 25; ++p)
            {
                EXPECT_EQ(cube->m_particles[p], CDebrisCube::C_NO_PARTICLE);
            }
        }
    }
    EXPECT_EQ(instance()->getLiveParticleCount(), heldParticles());
}

TEST_F(ClientDebrisTest, ParticlesStreakAlongTheFlightAndTurnBlueAtTopSpeed)
{
    setSpeed(300000.0);
    m_debris->update();
    // The coarsest grids carry the most points at top speed; the finest always 25.
    EXPECT_EQ(CClientDebrisGrid::computePointCount(20, 1.0), 150u);
    EXPECT_EQ(CClientDebrisGrid::computePointCount(0, 1.0), 25u);
    EXPECT_EQ(CClientDebrisGrid::computePointCount(10, 0.5), 56u);
    ASSERT_EQ(grid(20)->m_cubes.getSize(), 27u);
    EXPECT_EQ(grid(20)->m_cubes[0]->m_points.getSize(), 150u);
    EXPECT_EQ(grid(11)->m_cubes.getSize(), 0u);

    // Grid 12 shows at rest and at top speed alike, while its finer neighbour, grid 11, is empty
    // here.
    CClientDebrisGrid* coarse = grid(12);
    ASSERT_EQ(coarse->m_cubes.getSize(), 27u);
    const double c = coarse->m_cellSize;
    // f = (0.025 x 144 + 1) x 5 x 0.05; b = 0.95.
    const double f = 1.15;
    const float width = static_cast<float>(c * 1.5 * 0.001);
    std::uint32_t checked = 0;
    for (std::uint64_t i = 0; i < coarse->m_cubes.getSize(); ++i)
    {
        const CDebrisCube& cube = *coarse->m_cubes[i];
        for (std::uint64_t p = 0; p < cube.m_points.getSize(); ++p)
        {
            if (cube.m_particles[p] == CDebrisCube::C_NO_PARTICLE)
            {
                continue;
            }
            const SParticle& particle = instance()->getParticle(cube.m_particles[p]);
            // The brightness comes from the particle's own random number, read back here so the
            // test need not know what was drawn; for numbers from 0 to 1 it runs from 0.25 to 1.
            const double o = 0.75 * particle.m_random + 0.25;
            // The factors are 1 - b, 1 - b squared and 1 - b to the fourth: 0.05, 0.0975 and about
            // 0.185. With o = 1 that makes red 0.0575, green 0.112 and blue 0.213, hence the blue
            // tint.
            EXPECT_NEAR(particle.m_color.x, o * f * 0.05, 1e-5);
            EXPECT_NEAR(particle.m_color.y, o * f * 0.0975, 1e-5);
            EXPECT_NEAR(particle.m_color.z, o * f * (1.0 - std::pow(0.95, 4.0)), 1e-5);
            EXPECT_NEAR(1.0 - std::pow(0.95, 4.0), 0.185, 1e-3);
            // A quarter-cell streak along the flight, centred on the point.
            EXPECT_FLOAT_EQ(particle.m_size.x, width);
            EXPECT_FLOAT_EQ(particle.m_size.y, width + 128.0f);
            // A point is stored as a fraction of its cell, so its place in the world is the cell
            // number plus the fraction, times the cell size: 0.5 in cell 0 is 256 here.
            const SVec3DD point((static_cast<double>(cube.m_cell[0]) + cube.m_points[p].x) * c,
                                (static_cast<double>(cube.m_cell[1]) + cube.m_points[p].y) * c,
                                (static_cast<double>(cube.m_cell[2]) + cube.m_points[p].z) * c);
            EXPECT_NEAR(particle.m_position.x, point.x - 0.5 * particle.m_size.y, 1e-3);
            // The shift on z is only about 0.000002, far below the tolerance, so in effect this
            // checks that z stays on the point.
            EXPECT_NEAR(particle.m_position.z, point.z - 0.5 * particle.m_size.y * 0.01 / 300000.0, 1e-3);
            const double d = point.distance(SVec3DD(0.3, 0.45, 0.2));
            // The fade is 0 up to a tenth of a cell from the camera, rises until 0.3 of a cell and
            // falls to 0 again at a whole cell. At 0.2 of a cell it is 0.8 x 0.5 x 0.5 = 0.2.
            const double alpha = std::clamp(1.0 - d / c, 0.0, 1.0) * 0.5 * std::clamp((d - 0.1 * c) / (0.2 * c), 0.0, 1.0);
            EXPECT_NEAR(particle.m_color.w, alpha, 1e-6);
            // Only the grids end debris.
            EXPECT_NE(particle.m_flags & SParticle::ImmortalFlag, 0);
            EXPECT_FLOAT_EQ(particle.m_lifeTime, 100000.0f);
            EXPECT_FLOAT_EQ(particle.m_velocity.y, 0.00001f);
            const SVec4DF* data = instance()->getParticleData(0, cube.m_particles[p]);
            EXPECT_EQ(data->x, particle.m_size.x);
            EXPECT_EQ(data->y, particle.m_size.y);
            ++checked;
        }
    }
    // Without this the test would pass even if no point had a particle and the checks in the loop
    // never ran.
    EXPECT_GT(checked, 0u);

    // At rest all three colour factors are f itself, here with f = 0.05 on grid 0.
    setSpeed(0.0);
    m_debris->update();
    const CDebrisCube& fine = *grid(0)->m_cubes[13];
    for (std::uint64_t p = 0; p < fine.m_points.getSize(); ++p)
    {
        if (fine.m_particles[p] != CDebrisCube::C_NO_PARTICLE)
        {
            const SParticle& particle = instance()->getParticle(fine.m_particles[p]);
            const double o = 0.75 * particle.m_random + 0.25;
            EXPECT_NEAR(particle.m_color.x, o * 0.05, 1e-6);
            EXPECT_NEAR(particle.m_color.z, o * 0.05, 1e-6);
        }
    }
}

TEST_F(ClientDebrisTest, WithoutTheDebrisEffectThereIsNoDebris)
{
    // Taken away before the second manager is made, so that its constructor finds no effect; it
    // logs the failed check and carries on.
    m_client->m_effectManager = nullptr;
    CRefPtr<CClientDebrisManager> bare = CRefPtr<CClientDebrisManager>::adopt(new CClientDebrisManager(m_client.get()));
    EXPECT_NE(m_log.read().find("m_effect != nullptr"), std::string::npos);
    EXPECT_EQ(bare->getInstance(), nullptr);
    bare->update();
    EXPECT_TRUE(bare->m_grids[0]->m_cubes.isEmpty());

    // The grids give their particles back when the manager goes.
    m_debris->update();
    EXPECT_GT(instance()->getLiveParticleCount(), 0u);
    // instance() goes through m_debris and cannot be used once that is null; this reference also
    // keeps the instance alive for the last count.
    CRefPtr<CParticleSystemInstance> kept(instance());
    m_debris = nullptr;
    EXPECT_EQ(kept->getLiveParticleCount(), 0u);
}

TEST_F(ClientDebrisTest, TheClientsFrameUpdatesTheGridsAroundTheCamera)
{
    m_client->m_debrisManager = m_debris;
    m_client->update(0.016f);
    EXPECT_EQ(grid(0)->m_cubes.getSize(), 27u);
    EXPECT_GT(instance()->getLiveParticleCount(), 0u);
    // Takes the manager back from the client, so that the destructor's release of m_debris comes
    // while the effect still exists and leaves the client nothing to update.
    m_client->m_debrisManager = nullptr;
}
