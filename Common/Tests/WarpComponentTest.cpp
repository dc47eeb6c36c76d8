/*
 * Checks how a ship starts, holds and leaves a warp, and how warp jammers time out and act as
 * removable equipment. A shared fixture loads three small actor classes from XML, creates the ship
 * and keeps pointers to its components. The tests then write modes, timers and velocities straight
 * into those components, call a single check or update, and read the result back. Because state
 * carries over from step to step inside a test, the order of the statements matters. A second
 * fixture repeats the setup without authority, to show what a client leaves to the server.
 */
#include "ActorClassTest.h"
#include "Common/Actors/CBodyComponent.h"
#include "Common/Actors/CEngineComponent.h"
#include "Common/Actors/CPropulsionComponent.h"
#include "Common/Actors/CTurboBoostComponent.h"
#include "Common/Actors/CWarpComponent.h"
#include "Common/Actors/CWarpJamComponent.h"
#include "Common/Game/CGameGlobal.h"
#include "IPhysics/Bodies/CPhysicsBody.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // Several expectations rest on these numbers: the minimum warp speed of 0.5 is read back
    // directly, and the thrust of 10 per axis becomes 600 under a warp factor of 60.
    const char* const s_warpShip =
        "<Ship><CActorComponent><Indicator>SmallShip</Indicator></CActorComponent>"
        "<CBodyComponent><PhysicsBody Type='box'><SidesSize X='1'/></PhysicsBody></CBodyComponent>"
        "<CEngineComponent><EnergyPoints>100</EnergyPoints></CEngineComponent>"
        "<CPropulsionComponent><LinearThrust X='10' Y='10' Z='10'/></CPropulsionComponent>"
        "<CTurboBoostComponent/><CWarpComponent><MinWarpSpeed>0.5</MinWarpSpeed></CWarpComponent></Ship>";
    // A planet of radius 1000 at the origin; "Unknown" builds no engine planet.
    const char* const s_planet = "<Planet><CActorComponent><Indicator>Planet</Indicator></CActorComponent>"
                                 "<CPlanetComponent><Radius>1000</Radius></CPlanetComponent></Planet>";

    const char* const s_jammer = "<Jammer><CActorComponent><Indicator>SmallShip</Indicator></CActorComponent>"
                                 "<CWarpJamComponent><Radius>250</Radius></CWarpJamComponent></Jammer>";

    class WarpComponentTest : public CActorClassTest
    {
    protected:
        // The order of this list numbers the classes: 0 is the ship, 1 the planet, 2 the jammer.
        // Tests pass these numbers to createActor, so a new class belongs at the end.
        explicit WarpComponentTest(bool authority = true) : CActorClassTest(authority)
        {
            m_world.makePhysics();
            loadClasses({s_warpShip, s_planet, s_jammer});
            m_ship = manager().createActor(0, 0);
            m_warp = component<CWarpComponent>(m_ship.get());
            m_engine = component<CEngineComponent>(m_ship.get());
            m_actor = component<CActorComponent>(m_ship.get());
            m_body = component<CBodyComponent>(m_ship.get())->getBody();
        }

        // Runs before the base class's members are destroyed, so a game state that a test
        // installed, which was built with a pointer to the game, is let go while the game still
        // exists.
        ~WarpComponentTest() override { m_world.m_game->m_global = nullptr; }

        void fly(const SVec3DD& velocity) { m_body->setLinearVelocity(velocity, true); }

        CRefPtr<CMyEntity> m_ship;
        // These raw pointers reach into the ship that m_ship refers to and own nothing themselves.
        CWarpComponent* m_warp = nullptr;
        CEngineComponent* m_engine = nullptr;
        CActorComponent* m_actor = nullptr;
        CPhysicsBody* m_body = nullptr;
    };

    // The same ship in a world without authority, where updateWarp must not change the warp mode
    // by itself.
    class WarpComponentClientTest : public WarpComponentTest
    {
    protected:
        WarpComponentClientTest() : WarpComponentTest(false) {}
    };
} // namespace

TEST_F(WarpComponentTest, RefusalsComeInTheirOrder)
{
    EXPECT_EQ(m_warp->m_minWarpSpeed, 0.5);
    m_warp->m_warpMode.setValue(TWarpMode::Warmup);
    EXPECT_EQ(m_warp->checkWarpConditions(), TWarpRefusal::State);
    m_warp->m_warpMode.setValue(TWarpMode::None);

    // Engine off beats a broken drive, which beats standing still.
    m_actor->m_actorStatus.setValue(TActorStatus::WarpDisabled);
    EXPECT_EQ(m_warp->checkWarpConditions(), TWarpRefusal::Power);
    m_engine->m_powerState.setValue(TPowerState::On);
    EXPECT_EQ(m_warp->checkWarpConditions(), TWarpRefusal::Broken);
    m_actor->m_actorStatus.setValue(TActorStatus::None);

    // At rest: speed, before the cool-down, the energy and the direction are looked at.
    m_warp->m_warpCooldown = 3.0f;
    // Cool-down, empty energy and spin are all wrong at once from here on. Each is then cleared in
    // turn, so every refusal that appears also proves its rank above the ones still pending.
    m_engine->m_energyPoints.setStoredValues(0.0f);
    m_body->setAngularVelocity(SVec3DD(0.0, 1.0, 0.0), true);
    EXPECT_EQ(m_warp->checkWarpConditions(), TWarpRefusal::Speed);
    // Fast enough at 1.0 against the minimum of 0.5, but along x, 90 degrees off the nose, so the
    // direction is still wrong while cool-down and energy are checked.
    fly(SVec3DD(1.0, 0.0, 0.0));
    EXPECT_EQ(m_warp->checkWarpConditions(), TWarpRefusal::Cooldown);
    m_warp->m_warpCooldown = 0.0f;
    EXPECT_EQ(m_warp->checkWarpConditions(), TWarpRefusal::Energy);
    m_engine->m_energyPoints.setStoredValues(1.0f);

    // About 45 degrees off the ship's z axis is the limit (no game state yet: 1 once the direction passes);
    // turning at 0.5 refuses too.
    m_body->setAngularVelocity(SVec3DD(), true);
    struct SHeading
    {
        double degrees;
        double spin;
        TWarpRefusal expected;
    };
    // The pairs sit just either side of each limit: 46 degrees refuses and 44 passes, a spin of
    // 0.5 refuses and 0.499 passes, so the spin limit itself already counts as too fast.
    const SHeading headings[] = {{90.0, 0.0, TWarpRefusal::Direction}, {46.0, 0.0, TWarpRefusal::Direction},
                                 {44.0, 0.0, TWarpRefusal::State},      {0.0, 0.5, TWarpRefusal::Direction},
                                 {0.0, 0.499, TWarpRefusal::State}};
    for (const SHeading& heading : headings)
    {
        const double a = heading.degrees * M_PI / 180.0;
        // A vector of length 1 in the xz plane, so the speed stays above the minimum whatever the
        // angle. At 44 degrees it is about (0.695, 0, 0.719).
        fly(SVec3DD(std::sin(a), 0.0, std::cos(a)));
        m_body->setAngularVelocity(SVec3DD(0.0, heading.spin, 0.0), true);
        EXPECT_EQ(m_warp->checkWarpConditions(), heading.expected) << heading.degrees << " " << heading.spin;
    }
    // Straight ahead again. The spin of 0.499 from the last heading remains, and is still allowed.
    fly(SVec3DD(0.0, 0.0, 2.0));
    m_world.m_game->m_global = CRefPtr<CGameGlobal>::adopt(new CGameGlobal(m_world.m_game.get()));
    m_world.m_game->m_global->m_globalState.setValue(static_cast<TServerState>(2));
    EXPECT_EQ(m_warp->checkWarpConditions(), TWarpRefusal::State);
    m_world.m_game->m_global->m_globalState.setValue(static_cast<TServerState>(3));
    EXPECT_EQ(m_warp->checkWarpConditions(), TWarpRefusal::None);
}

TEST_F(WarpComponentTest, SafeWarpSpeedFollowsTheNearestSurface)
{
    // Nothing large around: the speed cap, or 1.1 times the start speed above it.
    EXPECT_EQ(m_warp->computeSafeWarpSpeed(), 299792.456);
    m_warp->m_warpStartVelocity = SVec3DD(0.0, 0.0, 300000.0);
    EXPECT_DOUBLE_EQ(m_warp->computeSafeWarpSpeed(), 330000.0);
    // Must be cleared, or its floor of 330000 would hide the much lower speeds the planet imposes
    // below.
    m_warp->m_warpStartVelocity = SVec3DD();

    CRefPtr<CMyEntity> planet = manager().createActor(1, 1);
    struct SCase
    {
        double z;
        double vz;
        double expected;
    };
    // 100 above the surface flying at it, flying away, and 5 above it.
    const SCase cases[] = {{1100.0, -1.0, 15.0}, {1100.0, 1.0, 35.0}, {1005.0, -1.0, 2.0}, {-1100.0, -1.0, 35.0}};
    // The last case mirrors the second: at z = -1100 a velocity of -1 leads away from the planet,
    // so the result is 35 again. Heading counts relative to the planet, not by the sign of z.
    for (const SCase& c : cases)
    {
        m_body->setPosition(SVec3DD(0.0, 0.0, c.z), true);
        fly(SVec3DD(0.0, 0.0, c.vz));
        EXPECT_NEAR(m_warp->computeSafeWarpSpeed(), c.expected, 1e-9) << c.z << " " << c.vz;
    }
    // The start speed still sets the floor.
    m_body->setPosition(SVec3DD(0.0, 0.0, 1005.0), true);
    // 1.1 times 20 is 22, which wins over the 2.0 that the surface 5 away would allow.
    m_warp->m_warpStartVelocity = SVec3DD(0.0, 0.0, 20.0);
    EXPECT_NEAR(m_warp->computeSafeWarpSpeed(), 22.0, 1e-9);
}

TEST_F(WarpComponentTest, LeavingAWarpRestoresTheStartSpeedInTheCurrentDirection)
{
    m_warp->m_warpStartVelocity = SVec3DD(0.0, 0.0, 2.0);
    m_warp->m_warpThrustFactor = 40.0;
    fly(SVec3DD(0.0, 30.0, 40.0));
    // A warm-up that never reached warp leaves the speed alone.
    m_warp->exitWarp(0.0f);
    EXPECT_EQ(m_body->getCurrentState().linearVelocity.z, 40.0);
    // Passing 0 gives the standard cool-down of 10, while the 15 passed further down is used as it
    // stands.
    EXPECT_EQ(m_warp->m_warpCooldown, 10.0f);
    EXPECT_EQ(m_warp->m_warpThrustFactor, 1.0);

    m_warp->m_inWarp = true;
    m_warp->exitWarp(15.0f);
    EXPECT_FALSE(m_warp->m_inWarp);
    EXPECT_EQ(m_warp->m_warpCooldown, 15.0f);
    // The velocity (0, 30, 40) has length 50 and direction (0, 0.6, 0.8). Scaled to the start
    // speed of 2 it becomes (0, 1.2, 1.6), and all three body states must agree on it.
    for (const SPhysicsBodyState& state : {m_body->getCurrentState(), m_body->getLatestState(), m_body->getPreviousState()})
    {
        EXPECT_NEAR(state.linearVelocity.y, 1.2, 1e-12);
        EXPECT_NEAR(state.linearVelocity.z, 1.6, 1e-12);
    }
    EXPECT_NEAR(component<CBodyComponent>(m_ship.get())->m_linearVelocity.z, 1.6, 1e-12);
}

TEST_F(WarpComponentTest, UpdateWarpRunsTheModes)
{
    m_engine->m_powerState.setValue(TPowerState::On);
    m_warp->m_warpStartVelocity = SVec3DD(0.0, 0.0, 1.0);
    fly(SVec3DD(0.0, 0.0, 1.0));
    m_warp->m_warpMode.setValue(TWarpMode::Warmup);
    // Shorter than the coming step of 4.75, to show that the cool-down stops at 0 instead of going
    // negative.
    m_warp->m_warpCooldown = 0.5f;
    CWarpComponent::updateWarp(4.75f, m_ship.get());
    EXPECT_EQ(m_warp->m_warpMode.getValue(), TWarpMode::Warmup);
    EXPECT_EQ(m_warp->m_warpCooldown, 0.0f);
    EXPECT_EQ(m_warp->m_targetWarpSpeed.getCachedValue(), 299792.456);
    // Warping: a ship in warp stops the turbo and the thrust grows with the speed.
    component<CTurboBoostComponent>(m_ship.get())->m_boostMode.setValue(true);
    // 4.75 + 0.25 brings the warm-up to exactly 5 seconds, which is enough to enter warp.
    CWarpComponent::updateWarp(0.25f, m_ship.get());
    EXPECT_EQ(m_warp->m_warpMode.getValue(), TWarpMode::Warping);
    EXPECT_TRUE(m_warp->m_inWarp);
    // With plenty of energy, an empty store cannot be what ends the boost.
    m_engine->m_energyPoints.setCachedValue(100.0f);
    CTurboBoostComponent::updateTurboBoost(0.1f, m_ship.get());
    EXPECT_FALSE(component<CTurboBoostComponent>(m_ship.get())->m_boostMode.getValue());

    struct SFactor
    {
        double speed;
        double factor;
    };
    // With a start speed of 1 the factor is 20 times the speed ratio, but not below 5: a speed of
    // 0.1 would give 2 and yields 5. The entry for 3.0 must stay last, since the thrust check
    // below uses its factor of 60.
    for (const SFactor& f : {SFactor{1.0, 20.0}, SFactor{0.1, 5.0}, SFactor{3.0, 60.0}})
    {
        fly(SVec3DD(0.0, 0.0, f.speed));
        m_warp->updateWarpThrustFactor();
        EXPECT_NEAR(m_warp->m_warpThrustFactor, f.factor, 1e-9) << f.speed;
    }
    SVec3DF linear;
    SVec3DF rotation;
    component<CPropulsionComponent>(m_ship.get())->getThrust(linear, rotation);
    EXPECT_FLOAT_EQ(linear.z, 600.0f);

    // Below half the start speed the warp ends: cool-down, and the start speed back.
    fly(SVec3DD(0.0, 0.0, 0.4));
    CWarpComponent::updateWarp(0.1f, m_ship.get());
    EXPECT_EQ(m_warp->m_warpMode.getValue(), TWarpMode::None);
    EXPECT_EQ(m_warp->m_warpCooldown, 10.0f);
    EXPECT_NEAR(m_body->getCurrentState().linearVelocity.z, 1.0, 1e-12);
    EXPECT_EQ(m_warp->m_targetWarpSpeed.getCachedValue(), 0.0);
    m_warp->updateWarpThrustFactor();
    EXPECT_EQ(m_warp->m_warpThrustFactor, 1.0);

    // A broken drive cancels a warm-up without touching the speed.
    m_warp->m_warpMode.setValue(TWarpMode::Warmup);
    // Starts the warm-up afresh, so the short step below cannot complete it.
    m_warp->m_warmupTimer = 0.0f;
    m_actor->m_actorStatus.setValue(TActorStatus::WarpDisabled);
    fly(SVec3DD(0.0, 0.0, 7.0));
    CWarpComponent::updateWarp(0.1f, m_ship.get());
    EXPECT_EQ(m_warp->m_warpMode.getValue(), TWarpMode::None);
    EXPECT_EQ(m_body->getCurrentState().linearVelocity.z, 7.0);
    // The 10 left by the previous exit would have counted down by 0.1 in this step, so a full 10
    // shows that cancelling sets the cool-down anew.
    EXPECT_EQ(m_warp->m_warpCooldown, 10.0f);
}

TEST_F(WarpComponentClientTest, TheServerDecidesTheModes)
{
    m_warp->m_warpMode.setValue(TWarpMode::Warmup);
    m_actor->m_actorStatus.setValue(TActorStatus::WarpDisabled);
    // Longer than the 5 second warm-up and with a broken drive: an authority would have changed
    // the mode, while here only the timer advances.
    CWarpComponent::updateWarp(6.0f, m_ship.get());
    EXPECT_EQ(m_warp->m_warpMode.getValue(), TWarpMode::Warmup);
    EXPECT_EQ(m_warp->m_warmupTimer, 6.0f);
    EXPECT_FALSE(m_warp->m_inWarp);
    EXPECT_EQ(m_warp->m_targetWarpSpeed.getCachedValue(), 0.0);
}

TEST_F(WarpComponentTest, JammersCountDownAndComeAndGoAsEquipment)
{
    CRefPtr<CMyEntity> jammer = manager().createActor(2, 2);
    auto* jam = component<CWarpJamComponent>(jammer.get());
    ASSERT_NE(jam, nullptr);
    EXPECT_EQ(jam->m_jamRadius, 250.0f);
    jam->m_jamTimer = CWarpJamComponent::C_JAM_TIME;
    CWarpJamComponent::updateWarpJam(29.5f, jammer.get());
    EXPECT_EQ(jam->m_jamTimer, 0.5f);
    // The step is longer than the 0.5 left, so the timer must stop at 0.
    CWarpJamComponent::updateWarpJam(1.0f, jammer.get());
    EXPECT_EQ(jam->m_jamTimer, 0.0f);

    // The length of 59 is the 58 characters of the text plus its terminating zero.
    CXML equipment("<CWarpJamComponent><Radius>40</Radius></CWarpJamComponent>", 59);
    // Actor 0 is the fixture's ship, whose class has no jammer, so the component found afterwards
    // comes from this call. Its radius of 40 tells it apart from the jammer class's 250.
    EXPECT_TRUE(manager().attachComponent(0, CNameTag("CWarpJamComponent"), equipment.getRoot()));
    ASSERT_NE(component<CWarpJamComponent>(m_ship.get()), nullptr);
    EXPECT_EQ(component<CWarpJamComponent>(m_ship.get())->m_jamRadius, 40.0f);
    EXPECT_FALSE(manager().attachComponent(0, CNameTag("CShipComponent"), equipment.getRoot()));
    EXPECT_TRUE(manager().detachComponent(0, CNameTag("CWarpJamComponent")));
    EXPECT_EQ(component<CWarpJamComponent>(m_ship.get()), nullptr);
    // Detaching one component leaves the ship's others in place.
    EXPECT_NE(component<CWarpComponent>(m_ship.get()), nullptr);
}
