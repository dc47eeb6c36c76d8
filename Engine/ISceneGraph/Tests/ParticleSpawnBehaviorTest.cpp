#include "IKernel/Tests/PythonRunner.h"
#include "IKernel/Maths/Rand.h"
#include "ISceneGraph/Effects/Particles/Behaviors/CParticlePositionBehaviors.h"
#include "ISceneGraph/Effects/Particles/Behaviors/CParticleVelocityBehaviors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ParticleBehaviorFixture.h"

using namespace Orvane::Engine;

namespace
{
    // The reference script's positions: x y z per line.
    std::vector<SVec3DD> referencePositions(const char* shape, int count)
    {
        const std::string command = std::string("/usr/bin/python3 ") + ORVANE_TEST_DIR + "/ParticleSpawnCheck.py " +
                                    shape + " " + std::to_string(count);
        std::vector<SVec3DD> positions;
        const std::string output = Orvane::Engine::Testing::runPythonOutput(command);
        SVec3DD p;
        int used = 0;
        for (const char* at = output.c_str(); std::sscanf(at, "%lf %lf %lf%n", &p.x, &p.y, &p.z, &used) == 3; at += used)
        {
            positions.push_back(p);
        }
        return positions;
    }

    // Spawned by the behaviour from a record at the origin, at rest, owned by no emitter instance.
    SParticle spawned(CParticleBehavior& behavior, float scale = 1.0f, const SMatrix44D& world = SMatrix44D::Identity)
    {
        SParticle particle = SParticle::makeNew(nullptr, SVec3DD(), 0.5, SVec3DF(), SVec4DF(1.0f), SVec3DF());
        behavior.onSpawn(particle, 0, world, world.inverse(), scale);
        return particle;
    }

    void expectNear(const SVec3DD& got, const SVec3DD& expected, double tolerance, const std::string& what)
    {
        EXPECT_NEAR(got.x, expected.x, tolerance) << what;
        EXPECT_NEAR(got.y, expected.y, tolerance) << what;
        EXPECT_NEAR(got.z, expected.z, tolerance) << what;
    }

    using ParticleSpawnBehavior = Orvane::Engine::Testing::ParticleBehaviorFixture;
    using Orvane::Engine::Testing::quarterTurnZ;
    using Orvane::Engine::Testing::writtenText;
} // namespace

// The first points from seed 1 follow the written formulas and draw order, checked against a numpy
// version of both shapes with the same 15-bit generator.
TEST(ParticleSpawnReference, SphericalAndConeSpawnersMatchTheReferenceDrawForDraw)
{
    constexpr int Count = 12;
    const std::vector<SVec3DD> spheres = referencePositions("sphere", Count);
    const std::vector<SVec3DD> cones = referencePositions("cone", Count);
    ASSERT_EQ(spheres.size(), std::size_t(Count)) << "needs /usr/bin/python3 with numpy (Debian python3-numpy)";
    ASSERT_EQ(cones.size(), std::size_t(Count));

    CParticleSphericalSpawner sphere(CNameTag{}, SVec3DD(1.0, 2.0, 3.0), 1.0f, 3.0f, 0.0f, C1DLookup(), C1DLookup());
    Orvane::Engine::srand(1);
    for (int i = 0; i < Count; ++i)
    {
        const SVec3DD p = spawned(sphere).m_position;
        expectNear(p, spheres[i], 1e-6, "sphere point " + std::to_string(i));
        const double r = (p - SVec3DD(1.0, 2.0, 3.0)).length();
        EXPECT_TRUE(r >= 1.0 - 1e-9 && r <= 3.0 + 1e-9) << r;
    }

    CParticleConeSpawner cone(CNameTag{}, SVec3DF(0.0f, 0.0f, 1.0f), SVec3DF(0.0f, 2.0f, 0.0f),
                              SVec3DF(1.0f, 0.0f, 0.0f), 0.5f, 1.0f, 1.0f, 1.0f, 4.0f, 0.0f);
    Orvane::Engine::srand(1);
    for (int i = 0; i < Count; ++i)
    {
        const SVec3DD p = spawned(cone).m_position;
        expectNear(p, cones[i], 2e-5, "cone point " + std::to_string(i));
        // Within the cap of half-angle 0.5 around +y from the apex.
        const SVec3DD d = (p - SVec3DD(0.0, 0.0, 1.0)).normalized();
        EXPECT_GE(d.y, std::cos(0.5) - 1e-5);
    }
}

TEST(ParticleSpawnShapes, DegenerateShapesPlaceEveryPointExactly)
{
    // Angle 0: every point on the (unnormalised) axis, at a distance between the radii.
    CParticleConeSpawner cone(CNameTag{}, SVec3DF(), SVec3DF(0.0f, 0.0f, 5.0f), SVec3DF(1.0f, 0.0f, 0.0f), 0.0f,
                              1.0f, 1.0f, 2.0f, 3.0f, 0.0f);
    // A box of one point, whatever the power.
    CParticleBoxSpawner box(CNameTag{}, SBox3DF(SVec3DF(1.0f, -2.0f, 3.0f), SVec3DF(1.0f, -2.0f, 3.0f)), 2.0f);
    for (int i = 0; i < 20; ++i)
    {
        const SVec3DD onAxis = spawned(cone).m_position;
        EXPECT_EQ(onAxis.x, 0.0);
        EXPECT_EQ(onAxis.y, 0.0);
        EXPECT_TRUE(onAxis.z >= 2.0 && onAxis.z <= 3.0) << onAxis.z;
        const SVec3DD corner = spawned(box).m_position;
        EXPECT_EQ(corner.x, 1.0);
        EXPECT_EQ(corner.y, -2.0);
        EXPECT_EQ(corner.z, 3.0);
    }

    // Rx 1 and Ry 0: the points lie in the plane of the axis and Right x Direction.
    CParticleConeSpawner flat(CNameTag{}, SVec3DF(), SVec3DF(0.0f, 1.0f, 0.0f), SVec3DF(1.0f, 0.0f, 0.0f), 1.0f, 1.0f,
                              0.0f, 1.0f, 1.0f, 0.0f);
    for (int i = 0; i < 20; ++i)
    {
        EXPECT_NEAR(spawned(flat).m_position.x, 0.0, 1e-6);
    }

    // Box points lie in the box, and a power pulls them towards its centre.
    CParticleBoxSpawner spread(CNameTag{}, SBox3DF(SVec3DF(-1.0f), SVec3DF(1.0f)), 0.0f);
    CParticleBoxSpawner pulled(CNameTag{}, SBox3DF(SVec3DF(-1.0f), SVec3DF(1.0f)), 4.0f);
    double spreadSum = 0.0;
    double pulledSum = 0.0;
    for (int i = 0; i < 400; ++i)
    {
        const SVec3DD a = spawned(spread).m_position;
        const SVec3DD b = spawned(pulled).m_position;
        EXPECT_TRUE(std::abs(a.x) <= 1.0 && std::abs(a.y) <= 1.0 && std::abs(a.z) <= 1.0);
        spreadSum += a.length();
        pulledSum += b.length();
    }
    EXPECT_LT(pulledSum, 0.5 * spreadSum);
}

TEST_F(ParticleSpawnBehavior, TheScaleMultipliesTheEmittersPositionOnlyForTheBox)
{
    m_emitter->m_position = SVec3DD(10.0, 0.0, 0.0);
    CParticleBoxSpawner box(CNameTag{}, SBox3DF(SVec3DF(1.0f, 1.0f, 0.0f), SVec3DF(1.0f, 1.0f, 0.0f)));
    CParticleSphericalSpawner sphere(CNameTag{}, SVec3DD(0.0, 1.0, 0.0), 0.0f, 0.0f, 0.0f, C1DLookup(), C1DLookup());
    CParticleConeSpawner cone(CNameTag{}, SVec3DF(0.0f, 0.0f, 1.0f), SVec3DF(0.0f, 1.0f, 0.0f),
                              SVec3DF(1.0f, 0.0f, 0.0f), 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f);
    const struct
    {
        CParticleBehavior* spawner;
        SVec3DD atScale2;
    } cases[] = {
        {&box, SVec3DD(22.0, 2.0, 0.0)},
        {&sphere, SVec3DD(10.0, 2.0, 0.0)},
        // Apex (0, 0, 2), then 2 along the axis.
        {&cone, SVec3DD(10.0, 2.0, 2.0)},
    };
    for (const auto& entry : cases)
    {
        SParticle particle = newParticle();
        entry.spawner->onSpawn(particle, 0, SMatrix44D::Identity, SMatrix44D::Identity, 2.0f);
        expectNear(particle.m_position, entry.atScale2, 1e-6, writtenText(*entry.spawner));
    }

    // The world matrix rotates the whole offset; the spawners add to the start position.
    SParticle particle = newParticle();
    particle.m_position = SVec3DD(0.0, 0.0, 7.0);
    box.onSpawn(particle, 0, quarterTurnZ(), quarterTurnZ().inverse(), 1.0f);
    sphere.onSpawn(particle, 0, quarterTurnZ(), quarterTurnZ().inverse(), 1.0f);
    expectNear(particle.m_position, SVec3DD(-1.0 - 1.0, 11.0 + 10.0, 7.0), 1e-9, "rotated and added");
}

TEST_F(ParticleSpawnBehavior, SphericalRadiiFollowTheirCurvesOverTheCycleOnlyWithADuration)
{
    C1DLookup growing;
    growing.addKey(0.0f, 0.0f);
    growing.addKey(1.0f, 2.0f);
    CParticleSphericalSpawner sphere(CNameTag{}, SVec3DD(), 0.5f, 0.5f, 0.0f, growing, growing);
    emitterInstance().m_duration = 2.0f;
    emitterInstance().m_cycleTime = 1.5f;
    for (int i = 0; i < 5; ++i)
    {
        SParticle particle = newParticle();
        sphere.onSpawn(particle, 0, SMatrix44D::Identity, SMatrix44D::Identity, 1.0f);
        EXPECT_NEAR(particle.m_position.length(), 0.5 + 1.5, 1e-6);
    }
    emitterInstance().m_duration = 0.0f;
    SParticle particle = newParticle();
    sphere.onSpawn(particle, 0, SMatrix44D::Identity, SMatrix44D::Identity, 1.0f);
    EXPECT_NEAR(particle.m_position.length(), 0.5, 1e-6) << "the curves read at 0";
}

TEST(ParticleSpawnOffsets, ConstantPositionAndInitialOffset)
{
    // The world translation is part of the transformed offset, and the scale multiplies all of it.
    SMatrix44D world = SMatrix44D::makeTranslation(SVec3DD(5.0, 0.0, 0.0));
    CParticleCstPositionBehavior constant(CNameTag{}, SVec3DF(1.0f, 2.0f, 0.0f));
    expectNear(spawned(constant, 2.0f, world).m_position, SVec3DD(12.0, 4.0, 0.0), 0.0, "scaled, translated");

    // Two spawners add both offsets.
    SParticle particle = spawned(constant);
    constant.onSpawn(particle, 0, SMatrix44D::Identity, SMatrix44D::Identity, 1.0f);
    expectNear(particle.m_position, SVec3DD(2.0, 4.0, 0.0), 0.0, "twice");

    // At rest nothing moves it, whatever Params holds.
    CParticleInitOffsetBehavior offset(CNameTag{}, SVec3DF(3.0f, 4.0f, 5.0f));
    expectNear(spawned(offset, 2.0f).m_position, SVec3DD(), 0.0, "at rest");

    // x seconds of travel, y scaled units and z times the size's length, along the velocity.
    SParticle moving = SParticle::makeNew(nullptr, SVec3DD(0.0, 1.0, 0.0), 0.5, SVec3DF(0.0f, 0.0f, 2.0f),
                                          SVec4DF(1.0f), SVec3DF());
    offset.onSpawn(moving, 0, SMatrix44D::Identity, SMatrix44D::Identity, 2.0f);
    expectNear(moving.m_position, SVec3DD(0.0, 1.0, 3.0 * 2.0 + 4.0 * 2.0 + 5.0 * std::sqrt(3.0)), 1e-5, "pushed");
    // A scale of 0 still gives a finite push.
    SParticle unscaled = SParticle::makeNew(nullptr, SVec3DD(), 0.5, SVec3DF(1.0f, 0.0f, 0.0f), SVec4DF(1.0f),
                                            SVec3DF());
    offset.onSpawn(unscaled, 0, SMatrix44D::Identity, SMatrix44D::Identity, 0.0f);
    EXPECT_NEAR(unscaled.m_position.x, 3.0 + 5.0 * std::sqrt(3.0), 1e-5);
}

TEST(ParticleSpawnVelocities, SpeedsDirectionsAndTheScale)
{
    // MinRadius = MaxRadius: that speed around Center, for the sphere and the cone.
    CParticleSphereVelocityBehavior sphere(CNameTag{}, SVec3DF(1.0f, 0.0f, 0.0f), 2.0f, 2.0f);
    CParticleConeVelocityBehavior cone(CNameTag{}, SVec3DF(1.0f, 0.0f, 0.0f), SVec3DF(0.0f, 1.0f, 0.0f),
                                       SVec3DF(1.0f, 0.0f, 0.0f), 1.0f, 1.0f, 1.0f, 2.0f, 2.0f);
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_NEAR((spawned(sphere).m_velocity - SVec3DF(1.0f, 0.0f, 0.0f)).length(), 2.0f, 1e-5f);
        EXPECT_NEAR((spawned(cone).m_velocity - SVec3DF(1.0f, 0.0f, 0.0f)).length(), 2.0f, 1e-5f);
    }
    // Angle 0: along the normalised direction.
    CParticleConeVelocityBehavior straight(CNameTag{}, SVec3DF(0.0f, 0.0f, 1.0f), SVec3DF(0.0f, 3.0f, 0.0f),
                                           SVec3DF(1.0f, 0.0f, 0.0f), 0.0f, 1.0f, 1.0f, 4.0f, 4.0f);
    const SVec3DF v = spawned(straight).m_velocity;
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.y, 4.0f);
    EXPECT_EQ(v.z, 1.0f);
    // Lerp: on the segment between the two velocities.
    CParticleLerpVelocityBehavior lerp(CNameTag{}, SVec3DF(0.0f, 0.0f, 0.0f), SVec3DF(2.0f, 4.0f, 0.0f));
    for (int i = 0; i < 10; ++i)
    {
        const SVec3DF w = spawned(lerp).m_velocity;
        EXPECT_NEAR(w.y, 2.0f * w.x, 1e-6f);
        EXPECT_TRUE(w.x >= 0.0f && w.x <= 2.0f);
    }

    // Every added velocity is halved at scale 0.5 (same draws), and turned by the world matrix.
    CParticleCstVelocityBehavior constant(CNameTag{}, SVec3DF(1.0f, 2.0f, 3.0f));
    CParticleSphereVelocityBehavior spread(CNameTag{}, SVec3DF(1.0f, 0.0f, 0.0f), 1.0f, 3.0f);
    for (CParticleBehavior* behavior : std::vector<CParticleBehavior*>{&spread, &cone, &lerp, &constant})
    {
        Orvane::Engine::srand(7);
        const SVec3DF full = spawned(*behavior, 1.0f).m_velocity;
        Orvane::Engine::srand(7);
        const SVec3DF half = spawned(*behavior, 0.5f).m_velocity;
        Orvane::Engine::srand(7);
        const SVec3DF turned = spawned(*behavior, 1.0f, quarterTurnZ()).m_velocity;
        EXPECT_FLOAT_EQ(half.x, 0.5f * full.x) << writtenText(*behavior);
        EXPECT_FLOAT_EQ(half.y, 0.5f * full.y);
        EXPECT_FLOAT_EQ(half.z, 0.5f * full.z);
        EXPECT_NEAR(turned.x, -full.y, 1e-6f);
        EXPECT_NEAR(turned.y, full.x, 1e-6f);
    }
    // The velocity a record starts with is added to.
    SParticle moving = SParticle::makeNew(nullptr, SVec3DD(), 0.5, SVec3DF(0.0f, 0.0f, -3.0f), SVec4DF(1.0f),
                                          SVec3DF());
    constant.onSpawn(moving, 0, SMatrix44D::Identity, SMatrix44D::Identity, 1.0f);
    EXPECT_EQ(moving.m_velocity.z, 0.0f);
}

TEST(ParticleSpawnVelocities, TheVelocityAttractorReplacesTheVelocity)
{
    // Factors (1, 0, 0): a speed of the scale towards the target, whatever the distance.
    CParticleInitVelocityAttractorBehavior constant(CNameTag{}, SVec3DF(0.0f, 5.0f, 0.0f), SVec3DF(1.0f, 0.0f, 0.0f),
                                                    SVec3DF());
    for (const double x : {0.5, 3.0, 40.0})
    {
        SParticle particle = SParticle::makeNew(nullptr, SVec3DD(x, 10.0, 0.0), 0.5, SVec3DF(7.0f, 7.0f, 7.0f),
                                                SVec4DF(1.0f), SVec3DF());
        constant.onSpawn(particle, 0, SMatrix44D::Identity, SMatrix44D::Identity, 2.0f);
        // The target is at (0, 10, 0) at scale 2.
        EXPECT_NEAR(particle.m_velocity.length(), 2.0f, 1e-5f) << x;
        EXPECT_NEAR(particle.m_velocity.x, -2.0f, 1e-5f);
    }
    // Factors (0, 0, 1): the speed falls with the square of the distance over the scale.
    CParticleInitVelocityAttractorBehavior quadratic(CNameTag{}, SVec3DF(), SVec3DF(0.0f, 0.0f, 1.0f), SVec3DF());
    SParticle far = SParticle::makeNew(nullptr, SVec3DD(8.0, 0.0, 0.0), 0.5, SVec3DF(), SVec4DF(1.0f), SVec3DF());
    quadratic.onSpawn(far, 0, SMatrix44D::Identity, SMatrix44D::Identity, 2.0f);
    EXPECT_FLOAT_EQ(far.m_velocity.x, -2.0f / 16.0f);
    // At the target with a constant term: at rest.
    SParticle at = SParticle::makeNew(nullptr, SVec3DD(0.0, 10.0, 0.0), 0.5, SVec3DF(1.0f), SVec4DF(1.0f), SVec3DF());
    constant.onSpawn(at, 0, SMatrix44D::Identity, SMatrix44D::Identity, 2.0f);
    EXPECT_EQ(at.m_velocity.length(), 0.0f);

    // After a cone velocity the attractor discards it; before it, the cone's velocity is added.
    CParticleConeVelocityBehavior cone(CNameTag{}, SVec3DF(), SVec3DF(0.0f, 0.0f, 1.0f), SVec3DF(1.0f, 0.0f, 0.0f),
                                       0.0f, 1.0f, 1.0f, 3.0f, 3.0f);
    SParticle after = SParticle::makeNew(nullptr, SVec3DD(0.0, 10.0, 0.0), 0.5, SVec3DF(), SVec4DF(1.0f), SVec3DF());
    cone.onSpawn(after, 0, SMatrix44D::Identity, SMatrix44D::Identity, 1.0f);
    constant.onSpawn(after, 0, SMatrix44D::Identity, SMatrix44D::Identity, 1.0f);
    EXPECT_NEAR(after.m_velocity.y, -1.0f, 1e-6f);
    EXPECT_EQ(after.m_velocity.z, 0.0f);
    SParticle before = SParticle::makeNew(nullptr, SVec3DD(0.0, 10.0, 0.0), 0.5, SVec3DF(), SVec4DF(1.0f), SVec3DF());
    constant.onSpawn(before, 0, SMatrix44D::Identity, SMatrix44D::Identity, 1.0f);
    cone.onSpawn(before, 0, SMatrix44D::Identity, SMatrix44D::Identity, 1.0f);
    EXPECT_NEAR(before.m_velocity.y, -1.0f, 1e-6f);
    EXPECT_NEAR(before.m_velocity.z, 3.0f, 1e-6f);

    // No "Factors" (k = 0): the velocity the earlier behaviours gave stays, finite.
    CParticleInitVelocityAttractorBehavior unset(CNameTag{}, SVec3DF(0.0f, 5.0f, 0.0f), SVec3DF(), SVec3DF());
    SParticle kept = SParticle::makeNew(nullptr, SVec3DD(1.0, 0.0, 0.0), 0.5, SVec3DF(0.0f, 0.0f, 2.0f), SVec4DF(1.0f),
                                        SVec3DF());
    unset.onSpawn(kept, 0, SMatrix44D::Identity, SMatrix44D::Identity, 1.0f);
    EXPECT_EQ(kept.m_velocity.z, 2.0f);
    EXPECT_EQ(kept.m_velocity.x, 0.0f);
}
