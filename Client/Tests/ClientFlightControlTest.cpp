// Flight control over the game data's fighter in the real physics world: the per-step context, the target
// speed, the linear flight modes, the formation velocities and the target scheme's turning, from the input
// mapper's events as the input manager feeds them.
#include "Client/Input/CClientCursor.h"
#include "Client/Input/CClientInputSystem.h"
#include "Client/Input/CClientTargetController.h"
#include "Client/Tests/ClientFlightTest.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CEngineComponent.h"
#include "Common/Actors/CGameActorManager.h"
#include "Common/Actors/CPropulsionComponent.h"
#include "Common/Actors/CTurboBoostComponent.h"
#include "Common/Actors/CWarpComponent.h"
#include "Common/Game/CGameDebugRenderer.h"
#include "Common/Protocol/GameMessages.h"
#include "IEngine/CApplication.h"
#include "IInput/CInputMapper.h"
#include "IKernel/Maths/CMathHelpers.h"
#include "INetwork/CNetwork.h"
#include "IPhysics/CPhysics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    class ClientFlightControlTest : public CClientFlightTest
    {
    protected:
        CClientTargetController& target() const { return dynamic_cast<CClientTargetController&>(scheme()); }
    };
} // namespace

TEST_F(ClientFlightControlTest, TheInputSystemStartsWithTheTargetSchemeAndANewShipResetsIt)
{
    CRefPtr<CClientInputSystem> fresh = CRefPtr<CClientInputSystem>::adopt(new CClientInputSystem(m_client.get()));
    CClientInputController* first = fresh->getController();
    ASSERT_NE(dynamic_cast<CClientTargetController*>(first), nullptr);
    EXPECT_EQ(first->m_schemeID, 1);
    EXPECT_TRUE(first->usesCursor());
    EXPECT_TRUE(first->usesTargetFlight());
    EXPECT_FALSE(first->centresCursor());
    EXPECT_EQ(first->m_targetWarpSpeed, 100000.0);
    EXPECT_EQ(first->m_targetSpeed, 0.0);
    EXPECT_TRUE(first->m_autoAssist);
    EXPECT_TRUE(first->m_rotationAssist);
    EXPECT_FALSE(first->m_autoThrottle);
    EXPECT_EQ(first->m_aimDistance, 20.0);
    EXPECT_EQ(first->m_aimHit, 10.0);
    fresh = nullptr;

    // Taking another ship centres the cursor and resets the scheme, the warp target to 0.

    scheme().m_targetSpeed = 0.3;
    scheme().m_formationMode = CClientInputController::Orbit;
    scheme().m_autoAssist = false;
    scheme().m_brakeRequest = true;
    target().m_rollCarry = 2.0f;
    cursor().m_offset = SVec2DF(0.5f, 0.5f);
    spawn(1, Fighter);
    player().setControlledActor(1);
    EXPECT_EQ(cursor().m_offset.x, 0.0f);
    EXPECT_EQ(scheme().m_targetSpeed, 0.0);
    EXPECT_EQ(scheme().m_targetWarpSpeed, 0.0);
    EXPECT_EQ(scheme().m_formationMode, CClientInputController::Free);
    EXPECT_TRUE(scheme().m_autoAssist);
    EXPECT_FALSE(scheme().m_brakeRequest);
    EXPECT_EQ(target().m_rollCarry, 0.0f);
}

TEST_F(ClientFlightControlTest, TheContextTakesTheShipsThrustAndLimitsItsTurnsInWarpAndWithTheBoost)
{
    body(m_ship)->setPosition(SVec3DD(1.0, 2.0, 3.0), true);
    move(SVec3DD(0.0, 0.0, 0.5), SVec3DD(0.25, 0.0, 0.0));
    SClientControlContext ctxt = context();
    expectVector(ctxt.linearThrust, m_thrust, 0.0);
    expectVector(ctxt.rotationThrust, m_torque, 0.0);
    expectVector(ctxt.rotationDamping, m_stabiliser, 0.0);
    expectVector(ctxt.maxRotationSpeed, SVec3DD(1.6, 1.2, 2.4), 1e-6);
    expectVector(ctxt.position, SVec3DD(1.0, 2.0, 3.0));
    expectVector(ctxt.angularVelocity, SVec3DD(0.25, 0.0, 0.0));
    EXPECT_DOUBLE_EQ(ctxt.speed, 0.5);
    EXPECT_DOUBLE_EQ(ctxt.mass, C_MASS);
    EXPECT_DOUBLE_EQ(ctxt.maxSpeed, 1.0);
    EXPECT_DOUBLE_EQ(ctxt.thrustScale, 1.0);
    EXPECT_DOUBLE_EQ(ctxt.engineFactor, 1.0);
    EXPECT_DOUBLE_EQ(ctxt.authority, 1.0);
    EXPECT_DOUBLE_EQ(ctxt.minWarpSpeed, 2.5);
    EXPECT_FALSE(ctxt.warpEngaged);

    // The boost turns a quarter faster.
    component<CTurboBoostComponent>(m_ship)->m_boostMode.setStoredValues(true);
    ctxt = context();
    EXPECT_TRUE(ctxt.turboActive);
    expectVector(ctxt.maxRotationSpeed, SVec3DD(2.0, 1.5, 3.0), 1e-6);
    component<CTurboBoostComponent>(m_ship)->m_boostMode.setStoredValues(false);

    // Engaged in warp at 100: full thrust bends (100, 0, -100) x 12 only to (x, 0, -x) with x the side thrust,
    // atan(a / (100 - a)) a second with a its acceleration, and the warp turn factor 0.5 of that limits pitch
    // and yaw; roll keeps its rate.
    component<CWarpComponent>(m_ship)->m_inWarp = true;
    move(SVec3DD(0.0, 0.0, 100.0));
    ctxt = context();
    const double side = m_thrust.x / C_MASS;
    const double turn = 0.5 * std::atan(side / (100.0 - side));
    expectVector(ctxt.maxRotationSpeed, SVec3DD(turn, turn, 2.4), 1e-6);
    // Slower than 0.01 the limit does not apply.
    move(SVec3DD(0.0, 0.0, 0.005));
    expectVector(context().maxRotationSpeed, SVec3DD(1.6, 1.2, 2.4), 1e-6);
}

TEST_F(ClientFlightControlTest, TheTargetSpeedStepsByTheIntervalItLiesIn)
{
    struct
    {
        bool warp;
        double start;
        float amount;
        double maxSpeed;
        double expected;
    } cases[] = {
        // On a break point the lower interval counts: 0.05 grows by 1 x 0.05 x 0.05.
        {false, 0.05, 1.0f, 1.0, 0.0525},
        {false, 0.45, -1.0f, 1.0, 0.45 - 0.1 * 0.05},
        {false, 0.0, -1.0f, 1.0, 0.0},
        {false, 0.5, 1.0f, 1.0, 0.5},
        // Above the ship's top speed it is cut at the next change.
        {false, 0.45, 0.5f, 0.3, 0.3},
        {false, 0.2, 1e-8f, 0.1, 0.2},
        {true, 300000.0, 1.0f, 1.0, 300000.0},
        {true, 1000.0, 2.0f, 0.0, 1000.0 + 2.0 * 800.0 * 0.05},
        {true, 0.0, 1.0f, 0.0, 0.1},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.start);
        SClientControlContext ctxt;
        ctxt.warpMode = test.warp ? 2 : 0;
        ctxt.maxSpeed = test.maxSpeed;
        scheme().m_targetSpeed = test.warp ? 0.25 : test.start;
        scheme().m_targetWarpSpeed = test.warp ? test.start : 5.0;
        scheme().changeTargetSpeed(ctxt, test.amount);
        EXPECT_NEAR(test.warp ? scheme().m_targetWarpSpeed : scheme().m_targetSpeed, test.expected, 1e-12);
        // The other target stays.
        EXPECT_EQ(test.warp ? scheme().m_targetSpeed : scheme().m_targetWarpSpeed, test.warp ? 0.25 : 5.0);
    }
}

TEST_F(ClientFlightControlTest, TheSpeedEventsChangeTheTargetUnlessTheViewTakesThem)
{
    scheme().m_targetSpeed = 0.1;
    axis(2, 1.0f);
    m_mapper->keyDown(C_KEY_V);
    control();
    EXPECT_EQ(scheme().m_targetSpeed, 0.1);
    m_mapper->keyUp(C_KEY_V);
    control();
    EXPECT_NEAR(scheme().m_targetSpeed, 0.1025, 1e-12);
    // The increase button outweighs a smaller axis; outside the game nothing changes.
    axis(2, -0.5f);
    m_mapper->keyDown(C_KEY_I);
    control();
    EXPECT_NEAR(scheme().m_targetSpeed, 0.105, 1e-12);
    setState(TClientState::Spectating);
    control();
    EXPECT_NEAR(scheme().m_targetSpeed, 0.105, 1e-12);
}

TEST_F(ClientFlightControlTest, AssistedFlightReachesTheTargetSpeedAndTheAxesMixInTheirThrust)
{
    struct
    {
        const char* name;
        double targetSpeed;
        SVec3DD velocity;
        float axisX;
        SVec3DD expected;
    } cases[] = {
        // At rest: the force that reaches the target along z in one step, cut to the thrust box.
        {"rest", 0.004, SVec3DD(0.0, 0.0, 0.0), 0.0f, SVec3DD(0.0, 0.0, 0.004 * C_PER_STEP)},
        {"clipped", 0.5, SVec3DD(0.0, 0.0, 0.0), 0.0f, SVec3DD(0.0, 0.0, m_thrust.z)},
        // Sliding right: the whole box is scaled back along the force's line.
        {"box", 0.5, SVec3DD(0.5, 0.0, 0.0), 0.0f, SVec3DD(-m_thrust.x, 0.0, m_thrust.x)},
        // A full-right axis replaces the assisted x force by the raw thrust; half mixes them.
        {"right", 0.004, SVec3DD(0.002, 0.0, 0.0), 1.0f, SVec3DD(m_thrust.x, 0.0, 0.004 * C_PER_STEP)},
        {"half", 0.004, SVec3DD(0.002, 0.0, 0.0), 0.5f,
         SVec3DD(0.5 * -0.002 * C_PER_STEP + 0.5 * 0.5 * m_thrust.x, 0.0, 0.004 * C_PER_STEP)},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.name);
        scheme().m_targetSpeed = test.targetSpeed;
        move(test.velocity);
        axis(0, test.axisX);
        control();
        expectVector(m_linear, test.expected);
    }

    // Flying backwards, and with the ship turned a quarter to the left: the force is in the ship's frame.
    axis(0, 0.0f);
    scheme().m_targetSpeed = 0.004;
    scheme().m_reverseFlight = true;
    move(SVec3DD(0.0, 0.0, 0.0));
    control();
    expectVector(m_linear, SVec3DD(0.0, 0.0, -0.004 * C_PER_STEP));
    scheme().m_reverseFlight = false;
    turnLeft();
    move(SVec3DD(0.0, 0.0, 0.002));
    control();
    expectVector(m_linear, SVec3DD(0.002 * C_PER_STEP, 0.0, 0.004 * C_PER_STEP));

    // The engine's power level scales the command; unpowered there is none.
    component<CEngineComponent>(m_ship)->m_outputFactor = 0.5f;
    control();
    expectVector(m_linear, SVec3DD(0.001 * C_PER_STEP, 0.0, 0.002 * C_PER_STEP));
    component<CEngineComponent>(m_ship)->m_powerState.setStoredValues(TPowerState::Off);
    control();
    expectVector(m_linear, SVec3DD(0.0, 0.0, 0.0));
}

TEST_F(ClientFlightControlTest, AtTheSpeedCapTheForwardThrustIsDroppedUnlessBoostingOrAllowed)
{
    // At the cap of 1 with target 0.5: the assisted force brakes; W would push on.
    scheme().m_targetSpeed = 0.5;
    m_mapper->keyDown(C_KEY_W);
    struct
    {
        bool speedCap;
        bool boost;
        double expectedZ;
    } cases[] = {{true, false, -m_thrust.z}, {false, false, m_thrust.z}, {true, true, m_thrust.z}};
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.speedCap);
        m_client->m_settings.m_speedCap = test.speedCap;
        component<CTurboBoostComponent>(m_ship)->m_boostMode.setStoredValues(test.boost);
        move(SVec3DD(0.0, 0.0, 1.0));
        control();
        expectVector(m_linear, SVec3DD(0.0, 0.0, test.expectedZ));
    }

    // Below the cap W pushes, and with auto-throttle the target follows the speed.
    component<CTurboBoostComponent>(m_ship)->m_boostMode.setStoredValues(false);
    move(SVec3DD(0.0, 0.0, 0.25));
    control();
    EXPECT_EQ(scheme().m_targetSpeed, 0.5);
    scheme().m_autoThrottle = true;
    control();
    EXPECT_NEAR(scheme().m_targetSpeed, 0.25, 1e-9);
}

TEST_F(ClientFlightControlTest, BrakingStopsTheShipAndEndsOnceItIsStill)
{
    scheme().m_targetSpeed = 0.2;
    m_mapper->keyDown(C_KEY_B);
    move(SVec3DD(0.0, 0.0, 0.004));
    control();
    expectVector(m_linear, SVec3DD(0.0, 0.0, -0.004 * C_PER_STEP));
    EXPECT_TRUE(scheme().m_brakeRequest);
    move(SVec3DD(0.0, 0.0, 0.0));
    control();
    EXPECT_FALSE(scheme().m_brakeRequest);

    // Without assists the brake is the force to standstill plus the axes, clipped together.
    scheme().m_autoAssist = false;
    move(SVec3DD(0.0, 0.001, 0.004));
    m_mapper->keyDown(C_KEY_W);
    control();
    expectVector(m_linear, SVec3DD(0.0, -0.001 * C_PER_STEP, m_thrust.z - 0.004 * C_PER_STEP));
    EXPECT_TRUE(scheme().m_brakeRequest);

    // With the actor's assists off (status bit 0) there is no brake at all.
    component<CActorComponent>(m_ship)->m_actorStatus.setStoredValues(static_cast<TActorStatus>(1));
    control();
    expectVector(m_linear, SVec3DD(0.0, 0.0, m_thrust.z));
    EXPECT_FALSE(scheme().m_brakeRequest);
}

TEST_F(ClientFlightControlTest, UnassistedThrustFollowsTheAxesOutsideWarpAndOnlyInGame)
{
    scheme().m_autoAssist = false;
    scheme().m_targetSpeed = 0.3;
    move(SVec3DD(0.0, 0.0, 0.2));
    control();
    expectVector(m_linear, SVec3DD(0.0, 0.0, 0.0));
    m_mapper->keyDown(C_KEY_W);
    axis(1, -0.5f);
    control();
    expectVector(m_linear, SVec3DD(0.0, -0.5 * m_thrust.y, m_thrust.z));

    // The physics-history view and every state but in game zero the axes.
    m_client->m_debugRenderer->m_enabled = true;
    control();
    expectVector(m_linear, SVec3DD(0.0, 0.0, 0.0));
    m_client->m_debugRenderer->m_enabled = false;
    setState(TClientState::SpawnMenu);
    control();
    expectVector(m_linear, SVec3DD(0.0, 0.0, 0.0));
    setState(TClientState::Ingame);

    // Charging or in warp but not engaged, the unassisted command is nothing.
    component<CWarpComponent>(m_ship)->m_warpMode.setStoredValues(TWarpMode::Warmup);
    control();
    expectVector(m_linear, SVec3DD(0.0, 0.0, 0.0));
}

TEST_F(ClientFlightControlTest, WarpFlightHoldsTheWarpTargetAndTheAxesOnlyNudgeIt)
{
    CWarpComponent* warp = component<CWarpComponent>(m_ship);
    warp->m_warpMode.setStoredValues(TWarpMode::Warping);
    warp->m_inWarp = true;
    scheme().m_autoAssist = false;
    scheme().m_targetWarpSpeed = 50.0;
    scheme().m_smoothedWarpLimit = 50.1;
    scheme().m_brakeRequest = true;
    move(SVec3DD(0.0, 0.0, 49.996));
    const SVec3DD thrust = context().linearThrust;
    control();
    expectVector(m_linear, SVec3DD(0.0, 0.0, 0.004 * C_PER_STEP), 1e-3);
    EXPECT_FALSE(scheme().m_brakeRequest);

    // The smoothed limit holds the speed lower; W swaps the force for a quarter
    // of the thrust, a sideways axis for a twentieth.
    scheme().m_smoothedWarpLimit = 49.992;
    control();
    expectVector(m_linear, SVec3DD(0.0, 0.0, -0.004 * C_PER_STEP), 1e-3);
    m_mapper->keyDown(C_KEY_W);
    axis(0, -1.0f);
    control();
    expectVector(m_linear, SVec3DD(-0.05 * thrust.x, 0.0, 0.25 * thrust.z), 1e-3);
}

TEST_F(ClientFlightControlTest, CommandsStayZeroWithoutEngineOrPropulsionAfterTheAssertions)
{
    // A spinning, sliding box without either, then a fighter that lost its propulsion.
    spawn(1, Hulk);
    struct
    {
        std::uint32_t actorID;
        const char* assertion;
    } cases[] = {{1, "ctxt.m_engComp != nullptr"}, {C_PILOT, "propComp != nullptr"}};
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.assertion);
        player().setControlledActor(test.actorID);
        CMyEntity* ship = manager().getActor(test.actorID);
        if (test.actorID == C_PILOT)
        {
            ship->removeComponent(component<CPropulsionComponent>(ship));
        }
        body(ship)->setLinearVelocity(SVec3DD(0.0, 0.2, 0.3), true);
        body(ship)->setAngularVelocity(SVec3DD(0.5, -0.5, 0.5), true);
        scheme().m_targetSpeed = 0.1;
        cursor().m_offset = SVec2DF(0.5f, 0.0f);
        control();
        expectVector(m_linear, SVec3DD(0.0, 0.0, 0.0), 0.0);
        expectVector(m_angular, SVec3DD(0.0, 0.0, 0.0), 0.0);
        EXPECT_NE(m_log.read().find(test.assertion), std::string::npos);
    }
}

TEST_F(ClientFlightControlTest, TheCursorOffsetBeyondTheDeadZoneDemandsATurnOnItsCurve)
{
    // Dead-zone setting 1 and power setting 1: dead zone 0.25, power 3.
    m_client->m_settings.m_cursorDeadZone = 1.0f;
    m_client->m_settings.m_cursorPower = 1.0f;
    scheme().m_rotationAssist = false;
    struct
    {
        SVec2DF offset;
        bool stick;
        float pitchSign;
        SVec3DD expected;
    } cases[] = {
        {SVec2DF(0.25f, 0.0f), false, 1.0f, SVec3DD(0.0, 0.0, 0.0)},
        {SVec2DF(0.625f, 0.0f), false, 1.0f, SVec3DD(0.0, 0.125 * m_torque.y, 0.0)},
        // Down on the screen pitches; an inverted pitch turns the other way.
        {SVec2DF(0.0f, -0.625f), false, -1.0f, SVec3DD(0.125 * m_torque.x, 0.0, 0.0)},
        {SVec2DF(0.3f, 0.4f), false, 1.0f, SVec3DD(0.8 / 27.0 * m_torque.x, 0.6 / 27.0 * m_torque.y, 0.0)},
        // A stick cursor has neither dead zone nor curve.
        {SVec2DF(0.25f, 0.0f), true, 1.0f, SVec3DD(0.0, 0.25 * m_torque.y, 0.0)},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.offset.x);
        cursor().m_offset = test.offset;
        cursor().m_joystickCursor = test.stick;
        player().m_pitchSign = test.pitchSign;
        control();
        expectVector(m_angular, test.expected, 1e-9);
    }

    // With the assist the torque reaches the demanded rate, 0.125 of the yaw limit 1.2, within the step.
    cursor().m_joystickCursor = false;
    cursor().m_offset = SVec2DF(0.625f, 0.0f);
    scheme().m_rotationAssist = true;
    control();
    expectVector(m_angular, SVec3DD(0.0, C_IY * 0.125 * 1.2 * 64.0, 0.0), 1e-9);
    // With the actor's assists off a quarter of the plain torque.
    component<CActorComponent>(m_ship)->m_actorStatus.setStoredValues(static_cast<TActorStatus>(1));
    control();
    expectVector(m_angular, SVec3DD(0.0, 0.25 * 0.125 * m_torque.y, 0.0), 1e-9);
}

TEST_F(ClientFlightControlTest, OutsideTheGameTheDemandsAreZeroButTheAssistsStillDamp)
{
    cursor().m_offset = SVec2DF(1.0f, 0.0f);
    m_mapper->keyDown(81);
    move(SVec3DD(0.0, 0.0, 0.0), SVec3DD(0.5, -0.3, 0.02));
    setState(TClientState::SpawnMenu);
    control();
    // Slow roll and no roll asked: the last of it is stopped firmly.
    expectVector(m_angular, SVec3DD(-C_IX * 0.5 * 64.0, C_IY * 0.3 * 64.0, C_IZ * -0.5 * 0.02 * 64.0), 1e-9);

    // Faster, the roll damping follows the stabiliser; the roll asked for takes its share away.
    setState(TClientState::Ingame);
    m_mapper->keyUp(81);
    cursor().m_offset = SVec2DF(0.0f, 0.0f);
    move(SVec3DD(0.0, 0.0, 0.0), SVec3DD(0.0, 0.0, 0.5));
    control();
    EXPECT_NEAR(m_angular.z, -m_torque.z * m_stabiliser.z * 0.5, 1e-12);
    // Rolling faster than the limit the roll torque is dropped, the damping stays.
    m_mapper->keyDown(81);
    move(SVec3DD(0.0, 0.0, 0.0), SVec3DD(0.0, 0.0, -3.0));
    control();
    EXPECT_NEAR(m_angular.z, 0.0, 1e-9);
    move(SVec3DD(0.0, 0.0, 0.0), SVec3DD(0.0, 0.0, -1.0));
    control();
    EXPECT_NEAR(m_angular.z, -m_torque.z, 1e-12);
}

TEST_F(ClientFlightControlTest, RollInputBeyondOneStepIsCarriedIntoTheNextSteps)
{
    // A mouse roll of 3 in one step rolls fully for three steps.
    m_mapper->setKeyState(KeyCodes::MouseAxisX, true, 3.0f, TInputSource::MouseAxis);
    ASSERT_EQ(m_mapper->getEventValue(CNameTag("ShipRoll")), 3.0f);
    control();
    EXPECT_NEAR(m_angular.z, m_torque.z, 1e-12);
    EXPECT_EQ(target().m_rollCarry, 2.0f);
    m_mapper->setKeyState(KeyCodes::MouseAxisX, false, 0.0f, TInputSource::MouseAxis);
    control();
    EXPECT_NEAR(m_angular.z, m_torque.z, 1e-12);
    control();
    EXPECT_NEAR(m_angular.z, m_torque.z, 1e-12);
    EXPECT_EQ(target().m_rollCarry, 0.0f);
    control();
    EXPECT_NEAR(m_angular.z, 0.0, 1e-9);

    // The carry holds at most nine steps; an inverted roll turns the other way.
    player().m_rollSign = -1.0f;
    m_mapper->setKeyState(KeyCodes::MouseAxisX, true, -30.0f, TInputSource::MouseAxis);
    control();
    EXPECT_NEAR(m_angular.z, m_torque.z, 1e-12);
    EXPECT_EQ(target().m_rollCarry, -9.0f);
}

TEST_F(ClientFlightControlTest, ACentredCursorStopsThePitchAndYawWithinOneStep)
{
    // Turned a quarter to the left: the world spin (0.03, 0.04, 0.01) is (-0.01, 0.04, 0.03) in the ship's
    // frame, slow enough for the torque to stop in a step.
    turnLeft();
    move(SVec3DD(0.0, 0.0, 0.0), SVec3DD(0.03, 0.04, 0.01));
    control();
    // The spin is kept in single precision.
    EXPECT_NEAR(m_angular.x, C_IX * 0.01 * 64.0, 1e-10);
    EXPECT_NEAR(m_angular.y, -C_IY * 0.04 * 64.0, 1e-10);
    ASSERT_LT(std::fabs(m_angular.y), m_torque.y);

    // The player's step flies it: afterwards the ship no longer pitches or yaws.
    player().applyControls(C_CONTROL_STEP);
    m_world.m_application->m_physics->step(C_CONTROL_STEP);
    m_world.m_application->m_physics->completeStep();
    SClientControlContext after = context();
    const SVec3DD spin = after.toShip(after.angularVelocity);
    EXPECT_NEAR(spin.x, 0.0, 0.001);
    EXPECT_NEAR(spin.y, 0.0, 0.001);
}

TEST_F(ClientFlightControlTest, HeldForwardReachesTheServerInThePlayersStepMessage)
{
    m_world.m_application->m_network = new CNetwork();
    CNetworkLink link(m_world.m_application->m_network, 1, SLossSettings{});
    attachNetwork(link);
    scheme().m_autoAssist = false;
    // The input manager feeds the key's state to the mapper.
    m_mapper->setKeyState(C_KEY_W, true, 1.0f, TInputSource::Keyboard);
    SPlayerInputMessage message = stepMessage(link);
    EXPECT_NEAR(message.translation.z, m_thrust.z, m_thrust.z * 1e-4);
    EXPECT_EQ(message.translation.x, 0.0);
    m_mapper->setKeyState(C_KEY_W, false, 0.0f, TInputSource::Keyboard);
    message = stepMessage(link);
    EXPECT_EQ(message.translation.z, 0.0);
    m_client->m_network->m_socket = nullptr;
}

TEST_F(ClientFlightControlTest, TheFormationVelocitiesApproachTheirPointsAsFastAsBrakingAllows)
{
    // At rest at the origin; accelerating and braking at a over d peaks at sqrt(a d), with a the forward or
    // the side thrust over the mass.
    SClientControlContext ctxt = context();
    const double forward = m_thrust.z / C_MASS;
    const double side = m_thrust.x / C_MASS;
    const double radius = component<CActorComponent>(m_ship)->computeBounds();
    ASSERT_GT(radius, 0.01);
    SVec3DD out;
    scheme().approachPoint(ctxt, SVec3DD(0.0, 0.0, 10.0), SVec3DD(1.0, 0.0, 0.0), 20.0, out);
    expectVector(out, SVec3DD(1.0, 0.0, 0.0), 0.0);
    scheme().approachPoint(ctxt, SVec3DD(0.0, 0.0, 10.0), SVec3DD(1.0, 0.0, 0.0), 0.0, out);
    expectVector(out, SVec3DD(1.0, 0.0, std::sqrt(forward * 10.0)), 0.005);

    SActorSnapshot leader;
    leader.m_actorID = 7;
    leader.m_position = SVec3DD(0.0, 0.0, 1.0);
    leader.m_linearVelocity = SVec3DD(0.0, 0.2, 0.0);
    leader.m_size = 0.5;
    scheme().followMatchVelocity(ctxt, leader, out);
    expectVector(out, leader.m_linearVelocity, 0.0);

    // Behind the leader at 2 r + its radius + 0.1; within a quarter radius more, its velocity.
    const double behind = 2.0 * radius + 0.5 + 0.1;
    scheme().followChaseBehind(ctxt, leader, out);
    expectVector(out, SVec3DD(0.0, 0.2, std::sqrt(forward * (1.0 - behind))), 0.005);
    leader.m_position = SVec3DD(0.0, 0.0, behind + 0.2 * radius);
    scheme().followChaseBehind(ctxt, leader, out);
    expectVector(out, leader.m_linearVelocity, 0.0);

    // Orbit: across the line to the leader at the target speed, and towards the orbit's radius on the side
    // thrust.
    scheme().m_targetSpeed = 0.3;
    leader.m_position = SVec3DD(0.0, 0.0, 10.0);
    leader.m_linearVelocity = SVec3DD(0.0, 0.0, 0.0);
    move(SVec3DD(1.0, 0.0, 0.5));
    ctxt = context();
    scheme().followOrbit(ctxt, leader, out);
    const double orbit = (0.6 * radius + 0.6 * 0.5) * 1.25;
    expectVector(out, SVec3DD(0.3, 0.0, std::sqrt(side * (10.0 - orbit))), 0.005);

    // The fixed formation needs its point beside a selected leader: without one the formation ends.
    scheme().m_formationMode = CClientInputController::Fixed;
    out = SVec3DD(4.0, 5.0, 6.0);
    scheme().followFixed(ctxt, leader, out);
    EXPECT_EQ(scheme().m_formationMode, CClientInputController::Free);
    expectVector(out, SVec3DD(4.0, 5.0, 6.0), 0.0);
}
