/*
 * Checks the systems that drive a ship from frame to frame: thrust and flight control, engine
 * energy and heat, turbo boost, and hull and shield values. The tests build an actor from
 * component XML, set fields by hand, run an update or a propulsion method with a chosen frame time
 * and compare the result with worked-out figures. The components influence each other through
 * their shared entity: propulsion reads overcharge and turbo, the engine reads the thrust in use
 * and the shield level, and the shield reads the engine. Tests that need a body make the physics
 * world before the ship. The client fixture runs without authority, where the owned values have to
 * stay as the server sent them.
 */
#include "ActorClassTest.h"
#include "Common/Actors/CBodyComponent.h"
#include "Common/Actors/CEngineComponent.h"
#include "Common/Actors/CHullComponent.h"
#include "Common/Actors/CPropulsionComponent.h"
#include "Common/Actors/CShieldComponent.h"
#include "Common/Actors/CTurboBoostComponent.h"
#include "IKernel/Maths/Rand.h"
#include "IPhysics/Bodies/CPhysicsBody.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    const char* const s_actorElement = "<CActorComponent><Indicator>SmallShip</Indicator></CActorComponent>";

    // A ship world on the side that owns the values (server) or not (client).
    class ShipSystemsTest : public CActorClassTest
    {
    protected:
        explicit ShipSystemsTest(bool authority = true) : CActorClassTest(authority) {}

        // Creates actor `id` of a class made of the actor component and the given elements.
        CMyEntity* ship(const std::string& elements, std::uint32_t id = 0)
        {
            // Loads add to the class list, as the hull test shows by using index 2 after its
            // second load. Index 0 is the first class loaded, so this helper serves one class per
            // test.
            loadClasses({std::string("<Ship>") + s_actorElement + elements + "</Ship>"});
            // The stored reference keeps the entity alive for the whole test, so callers can work
            // with the raw pointer.
            m_actors.push_back(manager().createActor(id, 0));
            return m_actors.back().get();
        }

        // Allows gtest's float tolerance of four units in the last place, since products such as 4
        // * 1.1 are not exact.
        void vectorIs(const SVec3DF& v, float x, float y, float z)
        {
            EXPECT_FLOAT_EQ(v.x, x);
            EXPECT_FLOAT_EQ(v.y, y);
            EXPECT_FLOAT_EQ(v.z, z);
        }

        std::vector<CRefPtr<CMyEntity>> m_actors;
    };

    class ShipSystemsClientTest : public ShipSystemsTest
    {
    protected:
        ShipSystemsClientTest() : ShipSystemsTest(false) {}
    };
} // namespace

TEST_F(ShipSystemsTest, ThrustModifiersApplyInTheirOrder)
{
    CMyEntity* entity =
        ship("<CEngineComponent/><CTurboBoostComponent/><CPropulsionComponent><LinearThrust X='10' Y='20' Z='30'/>"
             "<RotationThrust X='1' Y='2' Z='4'/><MaxRotationSpeed X='2'/><CapSpeed>100</CapSpeed>"
             "</CPropulsionComponent>");
    auto* propulsion = component<CPropulsionComponent>(entity);
    auto* engine = component<CEngineComponent>(entity);
    auto* turbo = component<CTurboBoostComponent>(entity);
    auto* actor = component<CActorComponent>(entity);
    // The XML gives X alone, so Y and Z keep their default of 1.
    vectorIs(propulsion->m_maxRotationSpeed, 2.0f, 1.0f, 1.0f);
    EXPECT_EQ(propulsion->m_rampUpFactor, 0.2f);

    SVec3DF linear;
    SVec3DF rotation;
    engine->m_overchargeMode.setValue(TOverchargeMode::Engine);
    propulsion->getThrust(linear, rotation);
    // Engine overcharge multiplies x and y by 1.5 and forward thrust, z, by 1.3: 10, 20, 30 become
    // 15, 30, 39. Rotation gets 1.25 on x and y and 1.1 on z, so 4 becomes 4.4.
    vectorIs(linear, 15.0f, 30.0f, 39.0f);
    vectorIs(rotation, 1.25f, 2.5f, 4.4f);
    // The factor is 1.3 as a float, widened to double. A plain 1.3 would be off by about 5e-8, and
    // EXPECT_EQ compares exactly.
    EXPECT_EQ(propulsion->getMaxSpeed(), 100.0 * 1.2999999523162842);

    // Turbo on: its factors, and no overcharge on top.
    turbo->m_boostMode.setValue(true);
    turbo->m_linearThrustFactor[0] = 2.0f;
    turbo->m_linearThrustFactor[1] = 3.0f;
    turbo->m_linearThrustFactor[2] = 4.0f;
    // The figures fit a quarter of this factor with a floor of 1: 8 doubles the rotation thrust,
    // while 3 would give 0.75 and so leaves it unchanged.
    turbo->m_rotationThrustFactor = 8.0f;
    propulsion->getThrust(linear, rotation);
    // Each linear axis has its own factor: 10 * 2, 20 * 3, 30 * 4. The overcharge mode is still
    // Engine; if it applied as well, x would be 30.
    vectorIs(linear, 20.0f, 60.0f, 120.0f);
    vectorIs(rotation, 2.0f, 4.0f, 8.0f);
    turbo->m_rotationThrustFactor = 3.0f;
    propulsion->getThrust(linear, rotation);
    vectorIs(rotation, 1.0f, 2.0f, 4.0f);

    // Warm-up keeps forward thrust, warp scales all linear axes; neither takes turbo or overcharge; half
    // thrust comes after all of them.
    propulsion->getThrustInWarp(TWarpMode::Warmup, 7.0, linear, rotation);
    // The two other axes run at a tenth, 10 and 20 giving 1 and 2, and so does rotation. The 7
    // passed in has no effect during warm-up.
    vectorIs(linear, 1.0f, 2.0f, 30.0f);
    vectorIs(rotation, 0.1f, 0.2f, 0.4f);
    actor->m_actorStatus.setValue(TActorStatus::HalfThrust);
    propulsion->getThrustInWarp(TWarpMode::Warping, 7.0, linear, rotation);
    // 10 * 7 * 0.5 = 35, and the other axes follow suit. Rotation does not take the 7, so it shows
    // the half thrust alone.
    vectorIs(linear, 35.0f, 70.0f, 105.0f);
    vectorIs(rotation, 0.5f, 1.0f, 2.0f);
}

TEST_F(ShipSystemsTest, DriftLimiterBoostsTheAxesAcrossTheMotion)
{
    m_world.makePhysics();
    CMyEntity* entity = ship(
        "<CBodyComponent><PhysicsBody Type='box'><SidesSize X='1'/></PhysicsBody></CBodyComponent><CEngineComponent/>"
        "<CPropulsionComponent><LinearThrust X='10' Y='10' Z='10'/><DriftLimiter>0.5"
        "</DriftLimiter><CapSpeed>100</CapSpeed></CPropulsionComponent>");
    auto* propulsion = component<CPropulsionComponent>(entity);
    CPhysicsBody* body = component<CBodyComponent>(entity)->getBody();
    SVec3DF linear;
    SVec3DF rotation;
    // At rest there is no boost.
    propulsion->getThrust(linear, rotation);
    vectorIs(linear, 10.0f, 10.0f, 10.0f);
    // Half the top speed along x: k = 0.25; x gets nothing, y the full k.
    body->setLinearVelocity(SVec3DD(50.0, 0.0, 0.0), false);
    propulsion->getThrust(linear, rotation);
    // k is the limiter times the share of top speed, 0.5 * 50 / 100 = 0.25, which takes y from 10
    // to 12.5. The forward axis z stays at 10, although it too lies across this motion.
    vectorIs(linear, 10.0f, 12.5f, 10.0f);
    // Beyond the top speed k stops at the limiter.
    body->setLinearVelocity(SVec3DD(0.0, 0.0, 500.0), false);
    propulsion->getThrust(linear, rotation);
    // Without the limit k would be 0.5 * 500 / 100 = 2.5. Held at 0.5, it takes x and y from 10 to
    // 15.
    vectorIs(linear, 15.0f, 15.0f, 10.0f);
}

TEST_F(ShipSystemsTest, FlightControlRampsClampsAndCaps)
{
    m_world.makePhysics();
    CMyEntity* entity = ship(
        "<CBodyComponent><PhysicsBody Type='box'><SidesSize X='1'/></PhysicsBody></CBodyComponent><CEngineComponent/>"
        "<CPropulsionComponent><LinearThrust X='10' Y='10' Z='10'/><RotationThrust X='1' Y='1' "
        "Z='1'/><MaxRotationSpeed X='3' Y='0' Z='4'/></CPropulsionComponent>");
    auto* propulsion = component<CPropulsionComponent>(entity);
    auto* engine = component<CEngineComponent>(entity);
    CPhysicsBody* body = component<CBodyComponent>(entity)->getBody();
    // A quarter turn about y: local x is world -z, local z is world x.
    body->setRotation(SMatrix44F::rotationY(static_cast<float>(M_PI / 2.0)), true);
    const SMatrix44F rotation = body->getLatestState().rotation;

    SVec3DD linear(20.0, -3.0, 0.0);
    SVec3DD turn(0.0, 0.0, -5.0);
    // The requests are cut to what the ship can deliver and written back: 20 becomes 10, -3 is
    // within the limit and stays, and the turn of -5 becomes -1.
    propulsion->applyFlightControl(0, body, 1.0f, linear, turn, CPropulsionComponent::C_NO_PLANET);
    // One second raises the ramp by 0.25 from its starting value of 0.2.
    EXPECT_EQ(propulsion->m_rampUpFactor, 0.45f);
    EXPECT_EQ(linear.x, 10.0);
    EXPECT_EQ(linear.y, -3.0);
    EXPECT_EQ(turn.z, -1.0);
    // Row 0 of the rotation is local x in world space and row 1 is local y. The force therefore
    // comes out at about -10 on world z and almost 0 on world x.
    const SVec3DD expected = SVec3DD(rotation.getRowXYZ(0)).scaled(10.0) + SVec3DD(rotation.getRowXYZ(1)).scaled(-3.0);
    EXPECT_NEAR(body->getForce().x, expected.x, 1e-6);
    EXPECT_NEAR(body->getForce().z, expected.z, 1e-6);
    // A push this small counts as none, and ten seconds bring the ramp back to its floor of 0.2.
    // The turn request is still -1, so turning alone does not hold the ramp up.
    linear = SVec3DD(1e-6, 0.0, 0.0);
    for (int i = 0; i < 10; ++i)
    {
        propulsion->applyFlightControl(0, body, 1.0f, linear, turn, CPropulsionComponent::C_NO_PLANET);
    }
    EXPECT_EQ(propulsion->m_rampUpFactor, 0.2f);

    // Speed cap at exactly the cap; spin above the cap decays towards it only with the engine on.
    body->setLinearVelocity(SVec3DD(0.0, CPropulsionComponent::C_SPEED_CAP, 0.0), false);
    body->setAngularVelocity(SVec3DD(0.0, 0.0, 9.0), false);
    propulsion->applyFlightControl(0, body, 1.0f, linear, turn, CPropulsionComponent::C_NO_PLANET);
    EXPECT_EQ(body->getLatestState().linearVelocity.y, CPropulsionComponent::C_SPEED_CAP);
    EXPECT_EQ(body->getLatestState().angularVelocity.z, 9.0);
    engine->m_powerState.setValue(TPowerState::On);
    propulsion->applyFlightControl(0, body, 1.0f, linear, turn, CPropulsionComponent::C_NO_PLANET);
    // The cap is the length of (3, 0, 4), which is 5. One second keeps a quarter of the spin and
    // takes three quarters of the cap: 2.25 + 3.75 = 6.
    EXPECT_NEAR(body->getLatestState().angularVelocity.z, 0.25 * 9.0 + 0.75 * 5.0, 1e-6);
    // A zero spin stays zero even with a zero cap.
    propulsion->m_maxRotationSpeed = SVec3DF();
    // Scaling a spin by the cap over its own length would be 0 / 0 here, and the NaN would stay in
    // the body's velocity.
    body->setAngularVelocity(SVec3DD(), false);
    propulsion->applyFlightControl(0, body, 1.0f, linear, turn, CPropulsionComponent::C_NO_PLANET);
    EXPECT_EQ(body->getLatestState().angularVelocity.length(), 0.0);
    EXPECT_FALSE(std::isnan(body->getLatestState().angularVelocity.x));
}

TEST_F(ShipSystemsTest, PlanetPullIsCompensatedAndAtmosphereThinsThrust)
{
    m_world.makePhysics();
    CMyEntity* entity = ship(
        "<CBodyComponent><PhysicsBody Type='box'><SidesSize X='1'/></PhysicsBody></CBodyComponent><CEngineComponent/>"
        "<CPropulsionComponent><LinearThrust X='100' Y='100' Z='100'/><AtmoDecay>0.5</AtmoDecay>"
        "</CPropulsionComponent>");
    auto* propulsion = component<CPropulsionComponent>(entity);
    auto* engine = component<CEngineComponent>(entity);
    CPhysicsBody* body = component<CBodyComponent>(entity)->getBody();
    SPlanetPull pull;
    pull.m_gravity = SVec3DD(0.0, -10.0, 0.0);
    pull.m_density = 2.0;
    // Density 2 times decay 0.5 gives the exponent 1, so the 100 of thrust shrinks to about 36.79.
    const double thinned = 100.0 * static_cast<double>(static_cast<float>(std::exp(-1.0)));

    // Engine off: only the atmosphere acts.
    SVec3DD linear(0.0, 500.0, 0.0);
    SVec3DD turn;
    propulsion->applyFlightControlNear(0, body, 1.0f / 64.0f, linear, turn, &pull);
    EXPECT_NEAR(linear.y, thinned, 1e-4);
    EXPECT_NEAR(body->getForce().y, thinned, 1e-4);

    // Engine on at tick 0: the downward pull is compensated before the cut, plus the turbulence.
    engine->m_powerState.setValue(TPowerState::On);
    // The call writes the compensated thrust back into linear, so it is reset before each further
    // call; otherwise the next one would start from the last result.
    linear = SVec3DD(0.0, 0.0, 0.0);
    propulsion->applyFlightControlNear(0, body, 1.0f / 64.0f, linear, turn, &pull);
    EXPECT_NEAR(linear.y, 10.0, 1e-9);
    // The turbulence goes into the force and not into linear. cos(2.951) * sin(1.364) is about
    // -0.961, so it adds about -0.192 and the force ends near 9.81. The 36.79 from the call before
    // is not in it, so the force does not build up from call to call.
    const double turbulenceY = 10.0 * 0.02 * std::cos(2.951) * std::sin(1.364);
    EXPECT_NEAR(body->getForce().y, 10.0 + turbulenceY, 1e-6);
    // An upward pull on local y is not compensated; with status 0x10 nothing is.
    pull.m_gravity = SVec3DD(0.0, 10.0, 4.0);
    linear = SVec3DD();
    propulsion->applyFlightControlNear(0, body, 1.0f / 64.0f, linear, turn, &pull);
    EXPECT_NEAR(linear.y, 0.0, 1e-9);
    // The pull of 4 along z is answered with -4, so the compensation is still running and leaves
    // out just the upward part.
    EXPECT_NEAR(linear.z, -4.0, 1e-9);
    component<CActorComponent>(entity)->m_actorStatus.setValue(TActorStatus::NoFlightAssist);
    linear = SVec3DD();
    propulsion->applyFlightControlNear(0, body, 1.0f / 64.0f, linear, turn, &pull);
    EXPECT_EQ(linear.z, 0.0);
}

TEST_F(ShipSystemsTest, EngineLoadsAndRechargesByOverchargeMode)
{
    m_world.makePhysics();
    // The X thrust of 0 is there for the overcharge steps below, where the thrust in use is
    // weighed against each axis's capacity.
    CMyEntity* entity = ship("<CBodyComponent><PhysicsBody Type='box'><SidesSize X='1'/></PhysicsBody></CBodyComponent>"
                             "<CEngineComponent><EnergyPoints>200</EnergyPoints><HeatPoints>500</HeatPoints>"
                             "</CEngineComponent><CShieldComponent/><CPropulsionComponent><LinearThrust X='0' "
                             "Y='10' Z='100'/></CPropulsionComponent>");
    auto* engine = component<CEngineComponent>(entity);
    // The XML names no rates, so they follow from the stores: 200 energy points give a recharge of
    // 10 (100 points give 5 in later tests), and 500 heat points give a cooling rate of 100.
    EXPECT_EQ(engine->m_rechargeRate, 10.0f);
    EXPECT_EQ(engine->m_dechargeRate, 100.0f);
    EXPECT_EQ(engine->m_energyPoints.getValue(), 200.0f);
    EXPECT_EQ(engine->m_energyPoints.getCachedValue(), 200.0f);
    EXPECT_EQ(engine->m_maxHeatPoints.getValue(), 500.0f);
    EXPECT_EQ(engine->m_heatPoints.getCachedValue(), 0.0f);

    // Half full leaves room: the four cases add 15 points in total and stay clear of the limit of
    // 200, so the gain shows the plain rate.
    engine->m_energyPoints.setCachedValue(100.0f);
    struct SCase
    {
        TPowerState power;
        TOverchargeMode mode;
        float rate;
    };
    const SCase cases[] = {
        {TPowerState::Off, TOverchargeMode::Off, 0.0f},
        {TPowerState::On, TOverchargeMode::Off, 10.0f},
        // The shield is full: nothing taken.
        {TPowerState::On, TOverchargeMode::Shields, 10.0f},
        // No thrust in use.
        {TPowerState::On, TOverchargeMode::Engine, 10.0f},
    };
    for (const SCase& c : cases)
    {
        engine->m_powerState.setValue(c.power);
        engine->m_overchargeMode.setValue(c.mode);
        const float before = engine->m_energyPoints.getCachedValue();
        CEngineComponent::updateEngine(0.5f, entity);
        EXPECT_EQ(engine->m_energyRate, c.rate) << static_cast<int>(c.mode);
        EXPECT_EQ(engine->m_energyPoints.getCachedValue(), before + 0.5f * c.rate);
    }
    // A shield below full takes three quarters.
    component<CShieldComponent>(entity)->m_shieldPoints.setCachedValue(50.0f);
    engine->m_overchargeMode.setValue(TOverchargeMode::Shields);
    CEngineComponent::updateEngine(0.5f, entity);
    // 10 * 0.25 = 2.5 is what remains for the engine's own store.
    EXPECT_EQ(engine->m_energyRate, 2.5f);

    // Engine overcharge: the world-axis thrust is read in the ship's axes; the axis without capacity
    // takes no part (no division by its zero).
    auto* body = component<CBodyComponent>(entity);
    body->getBody()->setRotation(SMatrix44F::rotationY(static_cast<float>(M_PI / 2.0)), true);
    engine->m_overchargeMode.setValue(TOverchargeMode::Engine);
    // After the quarter turn world x is local z, with a capacity of 100. Using 5 of 100 leaves the
    // full recharge of 10, while 20 of 100 costs three quarters of it and leaves 2.5, so the
    // switch lies between those shares.
    body->m_thrustForce = SVec3DD(5.0, 0.0, 0.0);
    CEngineComponent::updateEngine(0.5f, entity);
    EXPECT_EQ(engine->m_energyRate, 10.0f);
    body->m_thrustForce = SVec3DD(20.0, 0.0, 0.0);
    CEngineComponent::updateEngine(0.5f, entity);
    EXPECT_EQ(engine->m_energyRate, 2.5f);
    // World z falls on local x, whose capacity is 0, so this thrust costs nothing.
    body->m_thrustForce = SVec3DD(0.0, 0.0, 5.0);
    CEngineComponent::updateEngine(0.5f, entity);
    EXPECT_EQ(engine->m_energyRate, 10.0f);

    // Energy never exceeds the store; a turbo drains it instead, with no recharge.
    engine->m_overchargeMode.setValue(TOverchargeMode::Off);
    engine->m_energyPoints.setCachedValue(199.0f);
    // 199 + 10 would be 209 and is held at 200.
    CEngineComponent::updateEngine(1.0f, entity);
    EXPECT_EQ(engine->m_energyPoints.getCachedValue(), 200.0f);
}

TEST_F(ShipSystemsTest, HeatCoolsAfterAQuarterSecondWithHysteresis)
{
    CMyEntity* entity = ship("<CEngineComponent><HeatPoints>500</HeatPoints></CEngineComponent>");
    auto* engine = component<CEngineComponent>(entity);
    // Heat is first gathered as pending, and the next updateEngine books it and empties the
    // pending amount. 490 + 5 = 495 is 99 % of 500, which sets the dissipation flag.
    engine->addPendingHeat(490.0f);
    engine->addPendingHeat(5.0f);
    CEngineComponent::updateEngine(0.1f, entity);
    EXPECT_EQ(engine->m_heatPoints.getCachedValue(), 495.0f);
    EXPECT_TRUE(engine->m_dissipateHeat.getValue());
    EXPECT_EQ(engine->m_pendingHeat.load(), 0.0f);
    // 495 + 100 would pass the maximum and is held at 500.
    engine->addPendingHeat(100.0f);
    CEngineComponent::updateEngine(0.1f, entity);
    EXPECT_EQ(engine->m_heatPoints.getCachedValue(), 500.0f);

    // No cooling before 0.25 s without heat, then every frame.
    CEngineComponent::updateEngine(0.1f, entity);
    CEngineComponent::updateEngine(0.1f, entity);
    EXPECT_EQ(engine->m_heatPoints.getCachedValue(), 500.0f);
    CEngineComponent::updateEngine(0.1f, entity);
    EXPECT_FLOAT_EQ(engine->m_heatPoints.getCachedValue(), 490.0f);
    // One frame of cooling takes 10 off the 15 and lands on 5, which is 1 % of 500, so the flag
    // clears.
    engine->m_heatPoints.setCachedValue(5.0f + 0.1f * 100.0f);
    CEngineComponent::updateEngine(0.1f, entity);
    EXPECT_FLOAT_EQ(engine->m_heatPoints.getCachedValue(), 5.0f);
    EXPECT_FALSE(engine->m_dissipateHeat.getValue());
    // New heat restarts the delay.
    engine->addPendingHeat(1.0f);
    CEngineComponent::updateEngine(0.1f, entity);
    CEngineComponent::updateEngine(0.1f, entity);
    // 5 + 1 = 6, and the second frame ends just 0.1 s after the new heat, so nothing has been
    // taken off yet.
    EXPECT_FLOAT_EQ(engine->m_heatPoints.getCachedValue(), 6.0f);

    // Exactly 1 % clears it, exactly 99 % sets it.
    engine->m_dissipateHeat.setValue(true);
    engine->m_heatPoints.setCachedValue(15.0f);
    // The last frame above already counted 0.1 s without heat. These two bring it to 0.3 s, so the
    // second one cools from 15 to 5.
    CEngineComponent::updateEngine(0.1f, entity);
    CEngineComponent::updateEngine(0.1f, entity);
    EXPECT_EQ(engine->m_heatPoints.getCachedValue(), 5.0f);
    EXPECT_FALSE(engine->m_dissipateHeat.getValue());
    engine->m_heatPoints.setCachedValue(494.0f);
    engine->addPendingHeat(1.0f);
    CEngineComponent::updateEngine(0.1f, entity);
    EXPECT_EQ(engine->m_heatPoints.getCachedValue(), 495.0f);
    EXPECT_TRUE(engine->m_dissipateHeat.getValue());
}

TEST_F(ShipSystemsTest, FlickerTogglesTheOutputFactorFromTheKernelSequence)
{
    CMyEntity* entity = ship("<CEngineComponent><EnergyPoints>100</EnergyPoints></CEngineComponent>");
    auto* engine = component<CEngineComponent>(entity);
    engine->m_flicker = true;
    engine->m_powerState.setValue(TPowerState::On);
    // The same seed is set again below so that the second loop can replay the engine's draws. Any
    // other draw inside either loop would shift the sequence and break the comparison.
    Orvane::Engine::srand(7);
    std::vector<float> factors;
    std::vector<float> rates;
    for (int frame = 0; frame < 40; ++frame)
    {
        CEngineComponent::updateEngine(0.05f, entity);
        factors.push_back(engine->m_outputFactor);
        rates.push_back(engine->m_energyRate);
    }
    // One draw of two 15-bit values every 0.1 s; r mod 101 <= 50 toggles.
    Orvane::Engine::srand(7);
    float expected = 1.0f;
    int toggles = 0;
    for (int frame = 0; frame < 40; ++frame)
    {
        // At 0.05 s a frame, the 0.1 s interval is complete on the second frame of each pair,
        // which is the odd one when counting from 0.
        if (frame % 2 == 1)
        {
            // Two statements fix the order of the draws, which C++ leaves open within one
            // expression. The first draw fills the low 15 bits and the second starts at bit 16, so
            // the largest sum is 0x7FFF7FFF and fits in 32 bits.
            const std::uint32_t first = static_cast<std::uint32_t>(Orvane::Engine::rand() & 0x7fff);
            const std::uint32_t r = first + (static_cast<std::uint32_t>(Orvane::Engine::rand() & 0x7fff) << 16);
            // 51 of the 101 remainders toggle, slightly more than half.
            if (r % 101u <= 50u)
            {
                expected = 1.0f - expected;
                ++toggles;
            }
        }
        EXPECT_EQ(factors[frame], expected) << frame;
        // Recharge flows only while the factor is 1.
        EXPECT_EQ(rates[frame], 5.0f * expected) << frame;
    }
    // Without this the test would also pass on a sequence that leaves the factor at 1 throughout.
    EXPECT_GT(toggles, 2);
}

TEST_F(ShipSystemsTest, TurboFactorsDecayAndTheBoostStopsWithItsCooldown)
{
    CMyEntity* entity = ship("<CEngineComponent><EnergyPoints>100</EnergyPoints></CEngineComponent>"
                             "<CTurboBoostComponent><ThrustScale X='0' Y='1' Z='2'/><EnergyTurboCost>50"
                             "</EnergyTurboCost></CTurboBoostComponent>");
    auto* engine = component<CEngineComponent>(entity);
    auto* turbo = component<CTurboBoostComponent>(entity);
    EXPECT_EQ(turbo->m_turboInitialBoost, 6.0f);
    engine->m_powerState.setValue(TPowerState::On);
    turbo->m_boostMode.setValue(true);
    // Practically no time passes, so the factor is 3.5 plus the whole initial boost of 6, which is
    // 9.5. The linear axes follow 1 + scale * 8.5: scale 0 gives 1, scale 1 gives 9.5 and scale 2
    // gives 18.
    CTurboBoostComponent::updateTurboBoost(1e-6f, entity);
    EXPECT_NEAR(turbo->m_rotationThrustFactor, 9.5f, 1e-4f);
    EXPECT_EQ(turbo->m_linearThrustFactor[0], 1.0f);
    EXPECT_NEAR(turbo->m_linearThrustFactor[1], 9.5f, 1e-4f);
    EXPECT_NEAR(turbo->m_linearThrustFactor[2], 18.0f, 1e-4f);
    // Ten seconds are enough for the initial 6 to decay to nothing measurable, which leaves 3.5.
    CTurboBoostComponent::updateTurboBoost(10.0f, entity);
    EXPECT_NEAR(turbo->m_rotationThrustFactor, 3.5f, 1e-4f);

    // The engine pays for the turbo and does not recharge meanwhile.
    CEngineComponent::updateEngine(1.0f, entity);
    EXPECT_EQ(engine->m_energyRate, 0.0f);
    EXPECT_EQ(engine->m_energyPoints.getCachedValue(), 50.0f);
    // 0.99 s at 50 points per second leaves 50 - 49.5 = 0.5. The turbo update that follows ends
    // the boost, puts the factors back to 1 and starts a cool-down of 1 s.
    CEngineComponent::updateEngine(0.99f, entity);
    CTurboBoostComponent::updateTurboBoost(0.1f, entity);
    EXPECT_FALSE(turbo->m_boostMode.getValue());
    EXPECT_EQ(turbo->m_rotationThrustFactor, 1.0f);
    EXPECT_EQ(turbo->m_linearThrustFactor[2], 1.0f);
    EXPECT_EQ(turbo->m_boostTimer, 0.0f);
    EXPECT_EQ(turbo->m_boostCooldown, 1.0f);
    CTurboBoostComponent::updateTurboBoost(0.25f, entity);
    EXPECT_EQ(turbo->m_boostCooldown, 0.75f);

    // The engine turned off stops it too.
    engine->m_energyPoints.setCachedValue(100.0f);
    turbo->m_boostMode.setValue(true);
    engine->m_powerState.setValue(TPowerState::Off);
    CTurboBoostComponent::updateTurboBoost(0.1f, entity);
    EXPECT_FALSE(turbo->m_boostMode.getValue());
}

TEST_F(ShipSystemsClientTest, OwnedValuesAreLeftToTheServer)
{
    // The client-prefixed element is read into the same CEngineComponent: the rate of 5 below
    // comes from its 100 energy points.
    CMyEntity* entity = ship("<CClientEngineComponent><EnergyPoints>100</EnergyPoints></CClientEngineComponent>"
                             "<CTurboBoostComponent/><CShieldComponent/>");
    auto* engine = component<CEngineComponent>(entity);
    auto* turbo = component<CTurboBoostComponent>(entity);
    auto* shield = component<CShieldComponent>(entity);
    engine->m_powerState.setValue(TPowerState::On);
    engine->m_energyPoints.setStoredValues(10.0f);
    engine->addPendingHeat(50.0f);
    // The rate is worked out on this side too, but the energy stays at 10 and the pending heat is
    // not booked.
    CEngineComponent::updateEngine(1.0f, entity);
    EXPECT_EQ(engine->m_energyRate, 5.0f);
    EXPECT_EQ(engine->m_energyPoints.getCachedValue(), 10.0f);
    EXPECT_EQ(engine->m_heatPoints.getCachedValue(), 0.0f);

    // The client predicts the turbo factors but never stops the boost itself.
    turbo->m_boostMode.receiveValue(true, nullptr);
    engine->m_powerState.setValue(TPowerState::Off);
    CTurboBoostComponent::updateTurboBoost(0.1f, entity);
    EXPECT_TRUE(turbo->m_boostMode.getValue());
    // 0.1 s into its decay the factor is still above the resting 3.5, although the engine is off.
    // With authority the same step would have ended the boost.
    EXPECT_GT(turbo->m_rotationThrustFactor, 3.5f);

    // The shield has a recharge rate just while the engine runs, so the engine is switched on
    // again. The rate of 1 is one per cent of the default 100 shield points.
    engine->m_powerState.setValue(TPowerState::On);
    shield->m_shieldPoints.setStoredValues(50.0f);
    CShieldComponent::updateShield(1.0f, entity);
    EXPECT_EQ(shield->m_effectiveRechargeRate, 1.0f);
    EXPECT_EQ(shield->m_shieldPoints.getCachedValue(), 50.0f);
}

TEST_F(ShipSystemsTest, HeatAddedBesideTheEngineSystemIsNeverLost)
{
    // The store is far larger than the 8000 points added, so neither the maximum nor the 99 % mark
    // comes into play. Whole numbers of this size are exact in a float, which allows the exact
    // comparison at the end.
    CMyEntity* entity = ship("<CEngineComponent><HeatPoints>100000000</HeatPoints></CEngineComponent>");
    auto* engine = component<CEngineComponent>(entity);
    std::atomic<bool> done{false};
    std::vector<std::thread> firing;
    for (int t = 0; t < 4; ++t)
    {
        firing.emplace_back(
            [engine]
            {
                for (int i = 0; i < 2000; ++i)
                {
                    // Four threads add while the engine collects. An add has to be one atomic
                    // step, and so does taking and clearing the pending amount; with a separate
                    // read and write, heat added in between would be lost.
                    engine->addPendingHeat(1.0f);
                }
            });
    }
    // Frames of no time: however many run after the last heat, the engine never starts cooling.
    std::thread frames(
        [&]
        {
            while (!done.load())
            {
                manager().update(0.0f);
            }
        });
    for (std::thread& thread : firing)
    {
        thread.join();
    }
    // Set once the firing threads have ended. The update after both joins collects whatever came
    // in after the frame thread's last pass.
    done = true;
    frames.join();
    manager().update(0.0f);
    EXPECT_EQ(engine->m_heatPoints.getCachedValue(), 8000.0f);
}

TEST_F(ShipSystemsTest, HullAndShieldLoadTheirKeys)
{
    // Class A names its hit and shield points, while class B leaves them out and so shows the
    // defaults.
    loadClasses({std::string("<A>") + s_actorElement +
                     "<CHullComponent><HitPoints>300</HitPoints><DyingDuration>4</DyingDuration><DeathCredits>25"
                     "</DeathCredits><ArmorPoints>7</ArmorPoints></CHullComponent><CShieldComponent><ShieldPoints>400"
                     "</ShieldPoints></CShieldComponent></A>",
                 std::string("<B>") + s_actorElement +
                     "<CHullComponent><Drag>0.5</Drag></CHullComponent><CShieldComponent><RechargeRate>3"
                     "</RechargeRate></CShieldComponent></B>"});
    CRefPtr<CMyEntity> a = manager().createActor(0, 0);
    CRefPtr<CMyEntity> b = manager().createActor(1, 1);
    auto* hull = component<CHullComponent>(a.get());
    EXPECT_EQ(hull->m_hitPoints.getCachedValue(), 300.0f);
    EXPECT_EQ(hull->m_maxHitPoints.getValue(), 300.0f);
    // Loading sets the starting value without marking the property as changed.
    EXPECT_FALSE(hull->m_hitPoints.isChanged());
    EXPECT_EQ(hull->m_dyingDuration, 4.0f);
    EXPECT_EQ(hull->m_deathTiming, 1.0f);
    EXPECT_EQ(hull->m_deathCredits, 25);
    EXPECT_EQ(hull->m_armorPoints.getValue(), 7.0f);
    EXPECT_EQ(hull->m_primaryPaint.getValue().r, 255);
    auto* other = component<CHullComponent>(b.get());
    EXPECT_EQ(other->m_hitPoints.getValue(), 1e8f);
    EXPECT_EQ(other->m_dyingDuration, 0.0f);
    EXPECT_EQ(other->m_deathTiming, 0.0f);
    EXPECT_EQ(other->m_drag, 0.5f);
    // With no RechargeRate given, the rate is one per cent of the shield, 4 for 400. B names 3,
    // which wins over the 1 that its default 100 points would give.
    EXPECT_EQ(component<CShieldComponent>(a.get())->m_rechargeRate, 4.0f);
    EXPECT_EQ(component<CShieldComponent>(b.get())->m_maxShieldPoints.getValue(), 100.0f);
    EXPECT_EQ(component<CShieldComponent>(b.get())->m_rechargeRate, 3.0f);

    // Without an actor component to own their properties they are refused.
    loadClasses({"<C><CHullComponent/></C>"});
    // Index 2, since this load adds to the two classes above.
    CRefPtr<CMyEntity> bare = manager().createActor(2, 2);
    EXPECT_FALSE(manager().m_lastCreateResult);
    EXPECT_EQ(component<CHullComponent>(bare.get()), nullptr);
    EXPECT_NE(m_log.read().find("Failed to create CHullComponent: the actor class has no actor component\n"),
              std::string::npos);
}

TEST_F(ShipSystemsTest, ShieldRechargeFollowsTheEngine)
{
    CMyEntity* entity = ship("<CEngineComponent/><CShieldComponent><ShieldPoints>400</ShieldPoints>"
                             "</CShieldComponent>");
    auto* engine = component<CEngineComponent>(entity);
    auto* shield = component<CShieldComponent>(entity);
    auto* actor = component<CActorComponent>(entity);
    // A quarter full: the cases add 0.5 * 4 and 0.5 * 8, so the shield ends at 106 and its maximum
    // of 400 plays no part.
    shield->m_shieldPoints.setCachedValue(100.0f);
    struct SCase
    {
        TPowerState power;
        TOverchargeMode mode;
        float outputFactor;
        TActorStatus status;
        float rate;
    };
    // The first row is the plain rate, and each later row changes one input from it. Shield
    // overcharge doubles the rate; weapon or engine overcharge, power off, an output factor of 0
    // and the blocking status each stop it.
    const SCase cases[] = {
        {TPowerState::On, TOverchargeMode::Off, 1.0f, TActorStatus::None, 4.0f},
        {TPowerState::On, TOverchargeMode::Shields, 1.0f, TActorStatus::None, 8.0f},
        {TPowerState::On, TOverchargeMode::Weapons, 1.0f, TActorStatus::None, 0.0f},
        {TPowerState::On, TOverchargeMode::Engine, 1.0f, TActorStatus::None, 0.0f},
        {TPowerState::Off, TOverchargeMode::Off, 1.0f, TActorStatus::None, 0.0f},
        {TPowerState::On, TOverchargeMode::Off, 0.0f, TActorStatus::None, 0.0f},
        {TPowerState::On, TOverchargeMode::Off, 1.0f, TActorStatus::ShieldRechargeBlocked, 0.0f},
    };
    for (const SCase& c : cases)
    {
        engine->m_powerState.setValue(c.power);
        engine->m_overchargeMode.setValue(c.mode);
        engine->m_outputFactor = c.outputFactor;
        actor->m_actorStatus.setValue(c.status);
        const float before = shield->m_shieldPoints.getCachedValue();
        CShieldComponent::updateShield(0.5f, entity);
        EXPECT_EQ(shield->m_effectiveRechargeRate, c.rate);
        EXPECT_EQ(shield->m_shieldPoints.getCachedValue(), before + 0.5f * c.rate);
    }
    // Never above the maximum.
    engine->m_outputFactor = 1.0f;
    actor->m_actorStatus.setValue(TActorStatus::None);
    engine->m_overchargeMode.setValue(TOverchargeMode::Off);
    shield->m_shieldPoints.setCachedValue(399.0f);
    CShieldComponent::updateShield(1.0f, entity);
    EXPECT_EQ(shield->m_shieldPoints.getCachedValue(), 400.0f);
}

TEST_F(ShipSystemsTest, AShieldWithoutAnEngineDoesNotRecharge)
{
    CMyEntity* entity = ship("<CShieldComponent><ShieldPoints>400</ShieldPoints></CShieldComponent>");
    auto* shield = component<CShieldComponent>(entity);
    shield->m_shieldPoints.setCachedValue(100.0f);
    // Goes through the manager's frame, so the shield's system has to cope with an entity that
    // lacks the engine it reads elsewhere.
    manager().update(1.0f);
    EXPECT_EQ(shield->m_effectiveRechargeRate, 0.0f);
    EXPECT_EQ(shield->m_shieldPoints.getCachedValue(), 100.0f);
}
