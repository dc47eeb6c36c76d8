/*
 * Checks the behaviours that move, push, bounce and kill particles against results worked out by
 * hand. Simple cases call update() or onSpawn() directly on a single particle, passing the step,
 * the world matrix with its inverse, and the scale. Cases that depend on the instance, such as its
 * gravity or position, use the fixture's emitter instance. A kill volume only marks a particle by
 * ending its life, and the emitter's own update removes it, so the order of spawning, removing and
 * updating is tested too. The last test compares the emitter's parallel update with the same
 * behaviours run serially.
 */
#include "ISceneGraph/Effects/Particles/Behaviors/CParticleMotionBehaviors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ParticleBehaviorFixture.h"

using namespace Orvane::Engine;

namespace
{
    // The emitter may stay null for behaviours that work from the particle and the arguments
    // alone. The gravity and world attractor tests pass one, as their results depend on the
    // instance.
    SParticle particleAt(const SVec3DD& position, const SVec3DF& velocity = SVec3DF(),
                         CParticleEmitterInstance* emitter = nullptr)
    {
        return SParticle::makeNew(emitter, position, 0.5, velocity, SVec4DF(1.0f), SVec3DF());
    }

    // The tolerance is absolute and suits values around 1 that went through a rotation or a
    // normalisation. Where the arithmetic is exact, the tests compare with EXPECT_EQ instead.
    void expectVec(const SVec3DF& got, const SVec3DF& expected, const std::string& what)
    {
        EXPECT_NEAR(got.x, expected.x, 1e-5f) << what;
        EXPECT_NEAR(got.y, expected.y, 1e-5f) << what;
        EXPECT_NEAR(got.z, expected.z, 1e-5f) << what;
    }

    using ParticleMotionBehavior = Orvane::Engine::Testing::ParticleBehaviorFixture;
} // namespace

TEST(ParticleMotion, IntegrationAccelerationAndFriction)
{
    CParticlePhysicsBehavior physics(CNameTag{});
    SParticle particle = particleAt(SVec3DD(1.0, 0.0, 0.0), SVec3DF(2.0f, -4.0f, 0.5f));
    // The position moves by velocity times step: 1 + 2 * 0.25 = 1.5. The scale of 3 must not
    // enter, or x would end at 2.5. The values are sums of powers of two, so exact comparison
    // holds.
    physics.update(particle, 0, 0.25f, SMatrix44D::Identity, SMatrix44D::Identity, 3.0f);
    EXPECT_EQ(particle.m_position.x, 1.5);
    EXPECT_EQ(particle.m_position.y, -1.0);
    EXPECT_EQ(particle.m_position.z, 0.125);

    // Turned by the world matrix, times the scale and the step.
    SMatrix44D turn;
    // A quarter turn about z that takes x to y. The push is then (0, 1, 0) * 2 * 0.5 = (0, 1, 0).
    // The sign matters: applying the transpose would send it to minus y.
    turn(0, 0) = 0.0;
    turn(0, 1) = 1.0;
    turn(1, 0) = -1.0;
    turn(1, 1) = 0.0;
    CParticleCstAccelerationBehavior acceleration(CNameTag{}, SVec3DF(1.0f, 0.0f, 0.0f));
    SParticle pushed = particleAt(SVec3DD());
    acceleration.update(pushed, 0, 0.5f, turn, turn.inverse(), 2.0f);
    expectVec(pushed.m_velocity, SVec3DF(0.0f, 1.0f, 0.0f), "acceleration");

    const struct
    {
        float friction;
        float dt;
        SVec3DF velocity;
        SVec3DF expected;
    } frictions[] = {
        {0.0f, 1.0f, {3.0f, 0.0f, 0.0f}, {3.0f, 0.0f, 0.0f}},
        {0.5f, 1.0f, {3.0f, 0.0f, -1.0f}, {1.5f, 0.0f, -0.5f}},
        // 1 / dt or more stops it in one step.
        {20.0f, 0.1f, {3.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
        // Too slow to be damped.
        {0.5f, 1.0f, {1e-8f, 0.0f, 0.0f}, {1e-8f, 0.0f, 0.0f}},
    };
    // The velocity is multiplied by 1 - friction * dt, but not by less than 0. In the second case
    // 1 - 0.5 halves 3 to 1.5; in the third, 20 * 0.1 = 2 would give the factor -1 and throw the
    // particle backwards, so it stops instead.
    for (const auto& entry : frictions)
    {
        CParticleFrictionBehavior friction(CNameTag{}, entry.friction);
        SParticle slowed = particleAt(SVec3DD(), entry.velocity);
        friction.update(slowed, 0, entry.dt, SMatrix44D::Identity, SMatrix44D::Identity, 1.0f);
        EXPECT_EQ(slowed.m_velocity.x, entry.expected.x) << entry.friction;
        EXPECT_EQ(slowed.m_velocity.y, entry.expected.y);
        EXPECT_EQ(slowed.m_velocity.z, entry.expected.z);
    }
}

TEST_F(ParticleMotionBehavior, GravityIsAFractionOfTheInstancesGravityPerScaledSecond)
{
    // The system's gravity is set before the test first asks for the emitter instance, and the
    // particles in the loop are pulled by it. Further down the instance's value is changed
    // directly, and that one then counts.
    m_system->m_gravity = SVec3DF(0.0f, -0.01f, 0.0f);
    CParticleGravityBehavior gravity(CNameTag{}, 1.0f);
    for (const float scale : {1.0f, 2.0f})
    {
        SParticle particle = particleAt(SVec3DD(), SVec3DF(0.0f, 1.0f, 0.0f), &emitterInstance());
        // Ten steps of 0.1 make one second, so the speed drops by 0.01 at scale 1 and by 0.02 at
        // scale 2. The step is not exact in binary, hence the tolerance.
        for (int i = 0; i < 10; ++i)
        {
            gravity.update(particle, 0, 0.1f, SMatrix44D::Identity, SMatrix44D::Identity, scale);
        }
        EXPECT_NEAR(particle.m_velocity.y, 1.0f - 0.01f * scale, 1e-6f) << scale;
    }
    gravity.m_fraction = 0.5f;
    instance().m_gravity = SVec3DF(0.0f, 0.0f, 4.0f);
    SParticle particle = particleAt(SVec3DD(), SVec3DF(), &emitterInstance());
    // Half of the gravity 4 over half a second: 0.5 * 4 * 0.5 = 1.
    gravity.update(particle, 0, 0.5f, SMatrix44D::Identity, SMatrix44D::Identity, 1.0f);
    EXPECT_EQ(particle.m_velocity.z, 1.0f) << "the instance's own gravity";
}

TEST(ParticleMotion, AttractorsFallOffAndAddNothingWithoutFactors)
{
    // Constant fall-off: the scale per second towards the (scaled) point.
    CParticleAttractorBehavior attractor(CNameTag{}, SVec3DF(0.0f, 1.0f, 0.0f), SVec3DF(1.0f, 0.0f, 0.0f),
                                         SVec3DF());
    // The point (0, 1, 0) is scaled to (0, 2, 0), level with the particle, so the pull is along
    // minus z alone: 2 * 0.5 = 1. With an unscaled point, y would change as well. The x speed was
    // there before and is kept, since the pull is added.
    SParticle particle = particleAt(SVec3DD(0.0, 2.0, 5.0), SVec3DF(1.0f, 0.0f, 0.0f));
    attractor.update(particle, 0, 0.5f, SMatrix44D::Identity, SMatrix44D::Identity, 2.0f);
    expectVec(particle.m_velocity, SVec3DF(1.0f, 0.0f, -1.0f), "towards (0, 2, 0)");

    // The variation spreads the terms by the particle's own sign: s = 1 doubles k here.
    CParticleAttractorBehavior varied(CNameTag{}, SVec3DF(), SVec3DF(1.0f, 0.0f, 0.0f), SVec3DF(1.0f, 0.0f, 0.0f));
    SParticle high = particleAt(SVec3DD(3.0, 0.0, 0.0));
    high.m_random = 1.0;
    varied.update(high, 0, 1.0f, SMatrix44D::Identity, SMatrix44D::Identity, 1.0f);
    // The constant term is 1 + 1 * 1 = 2, so the pull is 1 / 2 for one second towards the origin.
    // The distance of 3 plays no part because the other two factors are 0.
    EXPECT_FLOAT_EQ(high.m_velocity.x, -0.5f);

    // Without "Factors" (k = 0) nothing is added, rather than infinities.
    CParticleAttractorBehavior unset(CNameTag{}, SVec3DF(), SVec3DF(), SVec3DF());
    SParticle kept = particleAt(SVec3DD(3.0, 0.0, 0.0), SVec3DF(0.0f, 2.0f, 0.0f));
    unset.update(kept, 0, 1.0f, SMatrix44D::Identity, SMatrix44D::Identity, 1.0f);
    EXPECT_EQ(kept.m_velocity.x, 0.0f);
    EXPECT_EQ(kept.m_velocity.y, 2.0f);
}

TEST_F(ParticleMotionBehavior, WorldAttractorReachesDistTimesTheScaleAndCallsBackOnlyThere)
{
    // The attractor's point is given in world space and the particles in the instance's space, so
    // the instance is moved onto the point to make the two coincide at the local origin.
    instance().setPosition(SVec3DD(100.0, 0.0, 0.0));
    // The test calls the behaviour from one thread, but under an emitter's parallel update the
    // callback can run on several at once, and std::set does not allow unguarded inserts.
    std::mutex lock;
    std::set<std::uint32_t> called;
    // The last argument is the range. At the scale of 2 used below it reaches 10 * 2 = 20, so 19.5
    // is inside and 20.5 is outside.
    CParticleWorldAttractorBehavior attractor(CNameTag{}, SVec3DF(100.0f, 0.0f, 0.0f), SVec3DF(1.0f, 0.0f, 0.0f),
                                              SVec3DF(), 10.0f);
    attractor.m_onParticleInRange = [&](std::uint32_t index, SParticle* particle)
    {
        std::lock_guard<std::mutex> guard(lock);
        called.insert(index);
        EXPECT_NE(particle, nullptr);
    };
    // Local positions: the world point is the instance's origin.
    const double distances[] = {0.0, 5.0, 19.5, 20.5, 40.0};
    std::vector<SParticle> particles;
    for (const double d : distances)
    {
        particles.push_back(particleAt(SVec3DD(0.0, d, 0.0), SVec3DF(), &emitterInstance()));
    }
    for (std::uint32_t i = 0; i < particles.size(); ++i)
    {
        attractor.update(particles[i], i, 0.5f, SMatrix44D::Identity, SMatrix44D::Identity, 2.0f);
    }
    EXPECT_EQ(called, (std::set<std::uint32_t>{0, 1, 2}));
    // Distance 0 is in range, so the callback ran for this particle. The direction has no length
    // there, and normalising it would give NaN, so the push must be left out.
    EXPECT_EQ(particles[0].m_velocity.length(), 0.0f) << "at the point: no direction";
    EXPECT_FLOAT_EQ(particles[1].m_velocity.y, -1.0f) << "dir / 1 * scale * dt";
    // The same speed as at distance 5, because the fall-off has the constant term alone: 1 / 1 * 2
    // * 0.5 = 1.
    EXPECT_FLOAT_EQ(particles[2].m_velocity.y, -1.0f);
    EXPECT_EQ(particles[3].m_velocity.y, 0.0f);
    EXPECT_EQ(particles[4].m_velocity.y, 0.0f);

    // The copy keeps the callback; without factors the callback still runs but nothing is added.
    CRefPtr<CParticleBehavior> copy = attractor.clone();
    auto* copied = dynamic_cast<CParticleWorldAttractorBehavior*>(copy.get());
    ASSERT_NE(copied, nullptr);
    copied->m_factors = SVec3DF();
    // The copied callback still refers to this same set, so the earlier indices have to go first.
    called.clear();
    SParticle near = particleAt(SVec3DD(0.0, 3.0, 0.0), SVec3DF(), &emitterInstance());
    copied->update(near, 7, 0.5f, SMatrix44D::Identity, SMatrix44D::Identity, 1.0f);
    EXPECT_EQ(called, (std::set<std::uint32_t>{7}));
    EXPECT_EQ(near.m_velocity.length(), 0.0f);
}

TEST(ParticleMotion, PlaneBounceReflectsAndPutsParticlesBackOnThePlane)
{
    // A plane is its normal and an offset, with points on it where normal · position + offset = 0,
    // so an offset of -1 puts it at y = 1. A particle behind it has its velocity mirrored and then
    // multiplied by 0.75: (4, -2, 0) becomes (4, 2, 0) and then (3, 1.5, 0).
    const struct
    {
        SVec4DF plane;
        float scale;
        SVec3DD position;
        SVec3DF velocity;
        SVec3DD expectedPosition;
        SVec3DF expectedVelocity;
    } cases[] = {
        // Behind the plane y = 0, falling: back on it, going up with Bounce of the speed.
        {{0.0f, 1.0f, 0.0f, 0.0f}, 1.0f, {3.0, -0.5, 1.0}, {0.0f, -2.0f, 0.0f}, {3.0, 0.0, 1.0}, {0.0f, 1.5f, 0.0f}},
        // In front of it, or on it: left alone.
        {{0.0f, 1.0f, 0.0f, 0.0f}, 1.0f, {0.0, 0.5, 0.0}, {0.0f, -2.0f, 0.0f}, {0.0, 0.5, 0.0}, {0.0f, -2.0f, 0.0f}},
        {{0.0f, 1.0f, 0.0f, 0.0f}, 1.0f, {0.0, 0.0, 0.0}, {0.0f, -2.0f, 0.0f}, {0.0, 0.0, 0.0}, {0.0f, -2.0f, 0.0f}},
        // An oblique velocity keeps its part along the plane, times Bounce.
        {{0.0f, 1.0f, 0.0f, 0.0f}, 1.0f, {0.0, -1.0, 0.0}, {4.0f, -2.0f, 0.0f}, {0.0, 0.0, 0.0}, {3.0f, 1.5f, 0.0f}},
        // Scale 2 moves the plane y = 1 to y = 2; the particle is neither moved nor sped up by the scale.
        {{0.0f, 1.0f, 0.0f, -1.0f}, 2.0f, {0.0, 1.5, 0.0}, {0.0f, -1.0f, 0.0f}, {0.0, 2.0, 0.0}, {0.0f, 0.75f, 0.0f}},
        {{0.0f, 1.0f, 0.0f, -1.0f}, 2.0f, {0.0, 2.5, 0.0}, {0.0f, -1.0f, 0.0f}, {0.0, 2.5, 0.0}, {0.0f, -1.0f, 0.0f}},
    };
    for (const auto& entry : cases)
    {
        CParticlePlaneBounceBehavior bounce(CNameTag{}, entry.plane, 0.75f);
        SParticle particle = particleAt(entry.position, entry.velocity);
        bounce.update(particle, 0, 0.1f, SMatrix44D::Identity, SMatrix44D::Identity, entry.scale);
        EXPECT_NEAR(particle.m_position.x, entry.expectedPosition.x, 1e-6) << entry.position.y;
        EXPECT_NEAR(particle.m_position.y, entry.expectedPosition.y, 1e-6) << entry.position.y;
        EXPECT_NEAR(particle.m_position.z, entry.expectedPosition.z, 1e-6) << entry.position.y;
        expectVec(particle.m_velocity, entry.expectedVelocity, std::to_string(entry.position.y));
    }

    // In a "World" emitter the plane is in the instance's frame: here the node is 10 units up.
    const SMatrix44D world = SMatrix44D::makeTranslation(SVec3DD(0.0, 10.0, 0.0));
    CParticlePlaneBounceBehavior bounce(CNameTag{}, SVec4DF(0.0f, 1.0f, 0.0f, 0.0f), 1.0f);
    SParticle particle = particleAt(SVec3DD(0.0, 9.0, 0.0), SVec3DF(0.0f, -1.0f, 0.0f));
    // The matrix lifts the plane from y = 0 to y = 10, so a particle at 9 is one unit behind it
    // and is set to 10. Bounce is 1 here and the speed is kept in full. Matrix and inverse are
    // passed separately and have to belong together.
    bounce.update(particle, 0, 0.1f, world, world.inverse(), 1.0f);
    EXPECT_NEAR(particle.m_position.y, 10.0, 1e-9);
    EXPECT_FLOAT_EQ(particle.m_velocity.y, 1.0f);
}

TEST(ParticleMotion, KillVolumesMarkTheParticlesOnTheChosenSide)
{
    // Exact comparison is right here, because marking sets the age to the lifetime itself and the
    // ratio to 1 instead of adding up to them.
    const auto marked = [](const SParticle& particle)
    { return particle.m_age == particle.m_lifeTime && particle.m_lifeRatio == 1.0f; };
    const auto fresh = [](const SVec3DD& position)
    {
        SParticle particle = particleAt(position);
        // The lifetime must not be 0: a new particle has age 0, and the two would then be equal
        // before any behaviour had run.
        particle.m_lifeTime = 5.0f;
        return particle;
    };

    // Inside false and radius 0: everything is outside, so the first test (at spawn) marks it.
    CParticleSphereKillBehavior outside(CNameTag{}, SVec4DF(0.0f, 0.0f, 0.0f, 0.0f), false);
    SParticle atCentre = fresh(SVec3DD());
    outside.onSpawn(atCentre, 0, SMatrix44D::Identity, SMatrix44D::Identity, 1.0f);
    EXPECT_TRUE(marked(atCentre));

    // A sphere at (1, 0, 0) of radius 1, doubled by the scale: (2, 0, 0) radius 2.
    CParticleSphereKillBehavior inside(CNameTag{}, SVec4DF(1.0f, 0.0f, 0.0f, 1.0f), true);
    // Scaled, the sphere spans x from 0 to 4. 3.9 is inside only because of the scale, which would
    // otherwise end it at 2. x = 0 lies exactly on the surface and survives, so the surface does
    // not count as inside, unlike the bounds of the box below.
    const struct
    {
        double x;
        bool killed;
    } sphereCases[] = {{0.5, true}, {3.9, true}, {4.1, false}, {-0.5, false}, {0.0, false}};
    for (const auto& entry : sphereCases)
    {
        SParticle particle = fresh(SVec3DD(entry.x, 0.0, 0.0));
        inside.update(particle, 0, 0.1f, SMatrix44D::Identity, SMatrix44D::Identity, 2.0f);
        EXPECT_EQ(marked(particle), entry.killed) << entry.x;
    }

    // The default box is one point: only a particle exactly there is inside it.
    CParticleBoxKillBehavior point(CNameTag{}, SBox3DF(SVec3DF(), SVec3DF()), true);
    SParticle there = fresh(SVec3DD());
    // The offset is tiny but not 0, so a tolerance in the box test would wrongly mark this
    // particle.
    SParticle beside = fresh(SVec3DD(0.0, 1e-6, 0.0));
    point.onSpawn(there, 0, SMatrix44D::Identity, SMatrix44D::Identity, 1.0f);
    point.update(beside, 0, 0.1f, SMatrix44D::Identity, SMatrix44D::Identity, 1.0f);
    EXPECT_TRUE(marked(there));
    EXPECT_FALSE(marked(beside));

    // Box bounds count as inside; the box is in the instance's frame and scaled.
    CParticleBoxKillBehavior box(CNameTag{}, SBox3DF(SVec3DF(-1.0f), SVec3DF(1.0f)), false);
    const SMatrix44D world = SMatrix44D::makeTranslation(SVec3DD(10.0, 0.0, 0.0));
    // Scaled by 3 and moved by 10, the box spans x from 7 to 13, and with Inside false the
    // particles beyond it are killed. 7 and 13 themselves survive because the bounds belong to the
    // box.
    const struct
    {
        double x;
        bool killed;
    } boxCases[] = {{10.0, false}, {13.0, false}, {13.1, true}, {7.0, false}, {0.0, true}};
    for (const auto& entry : boxCases)
    {
        SParticle particle = fresh(SVec3DD(entry.x, 0.0, 0.0));
        box.update(particle, 0, 0.1f, world, world.inverse(), 3.0f);
        EXPECT_EQ(marked(particle), entry.killed) << entry.x;
    }
}

TEST_F(ParticleMotionBehavior, AParticleMarkedAtSpawnGoesInThatStepUnlessItHasNoLifetime)
{
    m_emitter->m_startCount = 3;
    auto kill = CRefPtr<CParticleSphereKillBehavior>::adopt(
        new CParticleSphereKillBehavior(CNameTag{}, SVec4DF(0.0f, 0.0f, 0.0f, 10.0f), true));
    m_emitter->addBehavior(kill.get());
    // The three start particles are born inside the sphere, marked as they spawn and removed
    // within this same update, so none is left to count.
    emitterInstance().update(0.1f);
    EXPECT_EQ(emitterInstance().m_liveCount, 0u);
    EXPECT_EQ(instance().getLiveParticleCount(), 0u);

    // Lifetime 0: never dies of age, so the mark does not remove it.
    m_instance = nullptr;
    m_emitter->m_lifeTime = constantCurve(0.0f);
    // The old instance was dropped above, so this call makes a new one, which emits its three
    // start particles again with the changed lifetime.
    emitterInstance().update(0.1f);
    EXPECT_EQ(emitterInstance().m_liveCount, 3u);
    // A second step shows that the mark is not merely acted on later.
    emitterInstance().update(0.1f);
    EXPECT_EQ(emitterInstance().m_liveCount, 3u);

    // A particle moving into the sphere is marked in the live update and goes at the next step.
    m_instance = nullptr;
    // Long enough that two steps of 0.1 cannot end the particle by age, so its removal can come
    // from the mark alone. The start count of 0 leaves the particle spawned by hand as the only
    // one.
    m_emitter->m_lifeTime = constantCurve(100.0f);
    m_emitter->m_startCount = 0;
    // The reference is taken after the old instance has been dropped; one taken earlier would no
    // longer be valid.
    CParticleEmitterInstance& emitter = emitterInstance();
    // The emitter uses this same behaviour object, so the new sphere takes effect without adding
    // it again. It spans x from 4 to 6, which leaves out the origin where the particle is born.
    kill->m_sphere = SVec4DF(5.0f, 0.0f, 0.0f, 1.0f);
    const std::uint32_t index = emitter._spawnParticle();
    ASSERT_EQ(instance().getParticle(index).m_age, 0.0f) << "born outside";
    instance().getParticle(index).m_position = SVec3DD(5.5, 0.0, 0.0);
    // Finished particles are removed before the behaviours run. The mark set in this update
    // therefore comes too late for it, and the particle is still counted until the next one.
    emitter.update(0.1f);
    EXPECT_EQ(emitter.m_liveCount, 1u) << "marked in this update";
    emitter.update(0.1f);
    EXPECT_EQ(emitter.m_liveCount, 0u);
}

// Many particles through the pool's parallel update: the forces give the same result on every particle as
// one particle stepped by itself.
TEST_F(ParticleMotionBehavior, ParallelHooksMatchTheSerialResult)
{
    m_system->m_gravity = SVec3DF(0.0f, -1.0f, 0.0f);
    // The order is part of the result: the forces change the velocity, friction damps it, and
    // physics moves the particle with what is left. In the first step x gains 0.5 * 0.05 = 0.025,
    // friction multiplies that by 1 - 0.2 * 0.05 = 0.99, and the particle moves with 0.02475.
    for (CParticleBehavior* behavior : std::initializer_list<CParticleBehavior*>{
             new CParticleCstAccelerationBehavior(CNameTag{}, SVec3DF(0.5f, 0.0f, 0.0f)),
             new CParticleGravityBehavior(CNameTag{}, 1.0f), new CParticleFrictionBehavior(CNameTag{}, 0.2f),
             new CParticlePhysicsBehavior(CNameTag{})})
    {
        m_emitter->addBehavior(CRefPtr<CParticleBehavior>::adopt(behavior).get());
    }
    CParticleEmitterInstance& emitter = emitterInstance();
    constexpr std::uint32_t Count = 3000;
    emitter._spawnParticles(Count, 0.0f);
    ASSERT_EQ(emitter.m_liveCount, Count);
    for (int step = 0; step < 5; ++step)
    {
        emitter.update(0.05f);
    }

    // Starts from rest at the origin, as the spawned particles do, and carries the emitter so that
    // the gravity behaviour can reach the instance.
    SParticle alone = particleAt(SVec3DD(), SVec3DF(), &emitter);
    // The behaviours are taken from the emitter itself, so the serial run uses the same objects in
    // the same order as the parallel one.
    const CArray<CRefPtr<CParticleBehavior>>& hooks = emitter.getHookBehaviors();
    for (int step = 0; step < 5; ++step)
    {
        for (std::uint64_t h = 0; h < hooks.getSize(); ++h)
        {
            hooks[h]->update(alone, 0, 0.05f, SMatrix44D::Identity, SMatrix44D::Identity, 1.0f);
        }
    }
    for (std::uint32_t i = 0; i < Count; ++i)
    {
        // Entry i of the local list is an index into the instance's particle pool, so i itself
        // must not be used to look up the particle.
        const SParticle& particle = instance().getParticle(emitter.m_localList[i]);
        // No tolerance is needed: both sides do the same float operations in the same order, and
        // no particle depends on another. A difference would point to a step skipped, repeated or
        // reordered. ASSERT stops at the first mismatch instead of reporting thousands.
        ASSERT_EQ(particle.m_velocity.x, alone.m_velocity.x) << i;
        ASSERT_EQ(particle.m_velocity.y, alone.m_velocity.y) << i;
        ASSERT_EQ(particle.m_position.y, alone.m_position.y) << i;
    }
}
