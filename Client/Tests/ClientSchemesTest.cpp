// The direct and capital-ship control schemes flying the game data's fighter: the direct scheme's axes, carries
// and rotation assist; the capital ship's orders towards the camera, holding, turning by hand and the "View"
// switch to translation.
#include "Client/Input/CClientCapshipController.h"
#include "Client/Input/CClientDirectController.h"
#include "Client/Input/CClientInputEvents.h"
#include "Client/Tests/ClientFlightTest.h"
#include "Common/Actors/CActorComponent.h"
#include "IPhysics/CPhysics.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    constexpr double C_DEGREE = 0.017453292519943295;

    class ClientSchemesTest : public CClientFlightTest
    {
    protected:
        ClientSchemesTest()
        {
            bind("ShipPitch", "MouseAxisY", TInputEventType::AxisY);
            bind("ShipPitchUp", "Up", TInputEventType::ToggleButton);
            bind("ShipYawRight", "Right", TInputEventType::ToggleButton);
        }

        // The scheme becomes the active one for the controlled fighter, and the player's selection, so that a
        // new ship is flown with a fresh one of the same scheme.
        template <typename T> T& use()
        {
            T* scheme = new T(m_client.get());
            m_client->m_inputSystem->setController(scheme);
            m_client->m_inputSystem->getEvents()->m_controlScheme = scheme->m_schemeID;
            scheme->release();
            return *scheme;
        }

        // The player's step flies the fighter through one physics step; its spin in its own frame afterwards.
        SVec3DD fly()
        {
            player().applyControls(C_CONTROL_STEP);
            m_world.m_application->m_physics->step(C_CONTROL_STEP);
            m_world.m_application->m_physics->completeStep();
            const SClientControlContext after = context();
            return after.toShip(after.angularVelocity);
        }

        void mouseY(float value)
        {
            m_mapper->setKeyState(KeyCodes::MouseAxisY, value != 0.0f, value, TInputSource::MouseAxis);
        }
    };

    class ClientCapshipTest : public ClientSchemesTest
    {
    protected:
        ClientCapshipTest()
        {
            m_camera = m_world.m_application->m_scene->getResourceManager()->createPerspectiveCamera(CNameTag("Eye"));
            m_world.m_application->m_camera = m_camera;
            m_capship = &use<CClientCapshipController>();
            m_capship->m_clock = [this]() { return m_now; };
            m_capship->m_orderTimerStart = 0.0;
            m_now = 1.0;
        }

        ~ClientCapshipTest() override { m_world.m_application->m_camera = nullptr; }

        // The camera turned about the world's y axis.
        void lookRight(double degrees)
        {
            m_camera->setOrientation(SQuaternionF(SMatrix44F::rotationY(static_cast<float>(degrees * C_DEGREE))));
        }

        // The yaw of the held orientation's nose, in degrees.
        double targetYaw() const
        {
            const SVec3DF nose = m_capship->m_targetOrientation.getRowXYZ(2);
            return std::atan2(static_cast<double>(nose.x), static_cast<double>(nose.z)) / C_DEGREE;
        }

        CRefPtr<CPerspectiveCamera> m_camera;
        CClientCapshipController* m_capship = nullptr;
        double m_now = 0.0;
    };
} // namespace

TEST_F(ClientSchemesTest, TheDirectSchemeCarriesInputBeyondOneStepIntoTheNextSteps)
{
    CClientDirectController& direct = use<CClientDirectController>();
    EXPECT_EQ(direct.m_schemeID, CClientInputController::C_SCHEME_DIRECT);
    EXPECT_FALSE(direct.usesCursor());
    EXPECT_FALSE(direct.centresCursor());
    // A mouse pitch of 2.5 in one step pitches fully, fully, then half.
    mouseY(2.5f);
    control();
    mouseY(0.0f);
    const double expected[] = {m_torque.x, m_torque.x, 0.5 * m_torque.x, 0.0};
    for (std::size_t i = 0; i < 4; ++i)
    {
        if (i > 0)
        {
            control();
        }
        EXPECT_NEAR(m_angular.x, expected[i], 1e-12) << i;
    }
    // The carry holds at most a hundred; an inverted pitch turns the other way; a new ship drops the carry.
    player().m_pitchSign = -1.0f;
    mouseY(-500.0f);
    control();
    EXPECT_NEAR(m_angular.x, m_torque.x, 1e-12);
    EXPECT_EQ(direct.m_pitchCarry, -99.0f);
    spawn(1, Fighter);
    player().setControlledActor(1);
    const auto carry = [this] { return dynamic_cast<CClientDirectController&>(scheme()).m_pitchCarry; };
    EXPECT_EQ(carry(), 0.0f);

    // Outside the game the axes are not read.
    player().setControlledActor(C_PILOT);
    setState(TClientState::SpawnMenu);
    mouseY(1.0f);
    control();
    EXPECT_EQ(m_angular.x, 0.0);
    EXPECT_EQ(carry(), 0.0f);
}

TEST_F(ClientSchemesTest, APitchAxisSharedWithTheViewIsIgnoredButItsButtonsStillPitch)
{
    use<CClientDirectController>();
    bind("SetViewPitch", "MouseAxisY", TInputEventType::AxisY);
    mouseY(0.5f);
    control();
    EXPECT_TRUE(scheme().m_viewPitchShared);
    EXPECT_EQ(m_angular.x, 0.0);
    m_mapper->keyDown(KeyCodes::Up);
    control();
    EXPECT_NEAR(m_angular.x, m_torque.x, 1e-12);
    // The yaw and roll buttons turn their axes.
    m_mapper->keyUp(KeyCodes::Up);
    m_mapper->keyDown(KeyCodes::Right);
    m_mapper->keyDown(81);
    control();
    expectVector(m_angular, SVec3DD(0.0, m_torque.y, -m_torque.z), 1e-12);
}

TEST_F(ClientSchemesTest, TheDirectAssistDropsTorqueBeyondTheLimitAndDamps)
{
    use<CClientDirectController>();
    struct
    {
        float pitch;
        double spin;
        double expected;
    } cases[] = {
        // Past the pitch limit 1.6 the half input adds no torque, and damping keeps the other half's share.
        {0.5f, 2.0, -m_torque.x * m_stabiliser.x * 2.0 * 0.5},
        // Turning the other way past the limit the input still pulls back.
        {0.5f, -2.0, 0.5 * m_torque.x + m_torque.x * m_stabiliser.x * 2.0 * 0.5},
        // Within the limit both act; with the full input no damping.
        {0.5f, 1.0, 0.5 * m_torque.x - m_torque.x * m_stabiliser.x * 0.5},
        {1.0f, 1.0, m_torque.x},
        {0.0f, 1.0, -m_torque.x * m_stabiliser.x},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.spin);
        mouseY(test.pitch);
        move(SVec3DD(0.0, 0.0, 0.0), SVec3DD(test.spin, 0.0, 0.0));
        control();
        EXPECT_NEAR(m_angular.x, test.expected, 1e-12);
    }
    // With the assist off the input's torque alone.
    scheme().m_rotationAssist = false;
    mouseY(0.0f);
    control();
    EXPECT_EQ(m_angular.x, 0.0);
}

TEST_F(ClientSchemesTest, ReleasedDirectControlsHalveASlowRotationWithinOneStep)
{
    use<CClientDirectController>();
    const SVec3DD spin(0.03, -0.02, 0.01);
    move(SVec3DD(0.0, 0.0, 0.0), spin);
    control();
    expectVector(m_angular, SVec3DD(C_IX * -0.5 * spin.x * 64.0, C_IY * -0.5 * spin.y * 64.0, C_IZ * -0.5 * spin.z * 64.0),
                 1e-10);
    expectVector(fly(), spin.scaled(0.5), 1e-5);
}

TEST_F(ClientSchemesTest, UnderTheDirectSchemeTheCursorSitsAtTheHUDCentre)
{
    use<CClientDirectController>();
    cursor().m_pointerMode = false;
    cursor().m_offset = SVec2DF(0.5f, -0.25f);
    for (TClientState state : {TClientState::Ingame, TClientState::SpawnMenu})
    {
        setState(state);
        EXPECT_EQ(cursor().getHUDPosition().x, 960.0f);
        EXPECT_EQ(cursor().getHUDPosition().y, 540.0f);
    }
}

TEST_F(ClientCapshipTest, WithoutOrdersTheShipHoldsItsOrientationAndStopsTurning)
{
    EXPECT_EQ(m_capship->m_schemeID, CClientInputController::C_SCHEME_CAPSHIP);
    EXPECT_TRUE(m_capship->usesCursor());
    EXPECT_TRUE(m_capship->centresCursor());
    EXPECT_FALSE(m_capship->usesTargetFlight());
    const SVec3DD spin(0.3, -0.2, 0.01);
    move(SVec3DD(0.0, 0.0, 0.0), spin);
    control();
    EXPECT_TRUE(m_capship->m_holding);
    // The hold stops the pitch and yaw within the step, the assist damps on top; the slow roll is halved.
    expectVector(m_angular,
                 SVec3DD(-C_IX * spin.x * 64.0 - m_torque.x * m_stabiliser.x * spin.x,
                         -C_IY * spin.y * 64.0 - m_torque.y * m_stabiliser.y * spin.y, -C_IZ * 0.5 * spin.z * 64.0),
                 1e-9);
    // Slowly spinning, flown by the scheme: the hold stops the spin and the assist's halving turns it back by
    // half, so every step halves it; once the ship is still the hold ends.
    move(SVec3DD(0.0, 0.0, 0.0), SVec3DD(0.01, 0.01, 0.0));
    expectVector(fly(), SVec3DD(-0.005, -0.005, 0.0), 1e-5);
    move(SVec3DD(0.0, 0.0, 0.0), SVec3DD(0.0, 0.0, 0.0));
    control();
    EXPECT_FALSE(m_capship->m_holding);
}

TEST_F(ClientCapshipTest, AnOrderTurnsTowardsTheCameraAtTheClassRate)
{
    m_capship->m_rotationAssist = false;
    m_capship->m_autoTurn = true;
    struct
    {
        double degrees;
        std::uint32_t classID;
        double demand;
    } cases[] = {
        {10.0, 0, 6.64 * std::sin(5.0 * C_DEGREE)},
        // Far off, the demand is held to the yaw limit.
        {90.0, 0, 1.2},
        {-10.0, 6, -4.5 * std::sin(5.0 * C_DEGREE)},
        // A class past the table takes its smallest gain.
        {10.0, 9, 0.63 * std::sin(5.0 * C_DEGREE)},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.degrees);
        component<CActorComponent>(m_ship)->m_actorClassID = test.classID;
        lookRight(test.degrees);
        m_now += 1.0;
        control();
        EXPECT_NEAR(targetYaw(), test.degrees, 1e-4);
        expectVector(m_angular, SVec3DD(0.0, C_IY * test.demand * 64.0, 0.0), 1e-7);
    }
    EXPECT_NE(m_log.read().find("ctxt.m_actorComp->m_actorClassID < C_AI_SHIPS_COUNT"), std::string::npos);

    // The real step turns towards the demanded rate as fast as the ship's torque allows, and the nose towards
    // the view.
    component<CActorComponent>(m_ship)->m_actorClassID = 0;
    m_capship->m_rotationAssist = true;
    lookRight(10.0);
    control();
    EXPECT_NEAR(fly().y, std::min(6.64 * std::sin(5.0 * C_DEGREE), m_torque.y / C_IY / 64.0), 1e-6);
    EXPECT_GT(context().forward().x, 0.0);

    // An order within 0.2 s of the last moves the held orientation only part of the way to a new view.
    lookRight(20.0);
    m_now += 0.1;
    control();
    EXPECT_NEAR(targetYaw(), 10.0 + 10.0 * (1.0 - std::pow(0.25, 1.0 / 64.0)), 1e-3);
}

TEST_F(ClientCapshipTest, TurningByHandCancelsTheOrderAndTheNextOrderSnapsToTheView)
{
    lookRight(30.0);
    axis(1, 1.0f);
    control();
    EXPECT_TRUE(m_capship->m_holding);
    EXPECT_NEAR(targetYaw(), 30.0, 1e-4);

    // The strafe axis yaws by hand; the hold is gone and the held orientation is where the ship points.
    axis(1, 0.0f);
    axis(0, 0.5f);
    control();
    EXPECT_FALSE(m_capship->m_holding);
    EXPECT_NEAR(m_angular.y, 0.5 * m_torque.y, 1e-12);
    EXPECT_NEAR(targetYaw(), 0.0, 1e-4);
    // The forward key pitches down.
    axis(0, 0.0f);
    m_mapper->keyDown(C_KEY_W);
    control();
    EXPECT_NEAR(m_angular.x, -m_torque.x, 1e-12);
    m_mapper->keyUp(C_KEY_W);

    m_now += 0.3;
    axis(1, -1.0f);
    control();
    EXPECT_TRUE(m_capship->m_holding);
    EXPECT_NEAR(targetYaw(), 30.0, 1e-4);
}

TEST_F(ClientCapshipTest, HoldingViewStopsTheTurnAndTheAxesTranslateTheShipInTheStepMessage)
{
    m_world.m_application->m_network = new CNetwork();
    CNetworkLink link(m_world.m_application->m_network, 1, SLossSettings{});
    attachNetwork(link);
    m_capship->m_autoTurn = true;
    lookRight(45.0);
    m_mapper->setKeyState(C_KEY_W, true, 1.0f, TInputSource::Keyboard);

    // The thrust's ramp rises and falls with the commands; each step here starts it at full.
    auto step = [&]()
    {
        propulsion().m_rampUpFactor = 1.0f;
        return stepMessage(link);
    };
    // Released, W pitches the ship and the assisted force holds the target speed 0.
    SPlayerInputMessage message = step();
    EXPECT_NEAR(message.translation.z, 0.0, 1e-9);
    EXPECT_LT(message.rotation.x, 0.0);
    // Held, W thrusts forward and nothing turns the ship at rest.
    m_mapper->setKeyState(C_KEY_V, true, 1.0f, TInputSource::Keyboard);
    message = step();
    EXPECT_NEAR(message.translation.z, m_thrust.z, m_thrust.z * 1e-4);
    expectVector(message.rotation, SVec3DD(0.0, 0.0, 0.0), 1e-9);

    // Without assists only the held view lets the axes thrust.
    m_capship->m_autoAssist = false;
    message = step();
    EXPECT_NEAR(message.translation.z, m_thrust.z, m_thrust.z * 1e-4);
    m_mapper->setKeyState(C_KEY_V, false, 0.0f, TInputSource::Keyboard);
    message = step();
    EXPECT_EQ(message.translation.z, 0.0);
    m_client->m_network->m_socket = nullptr;
}

TEST_F(ClientCapshipTest, TheCursorRayIsTheCamerasLineOfSightAndANewShipEndsAutoTurn)
{
    lookRight(90.0);
    cursor().m_offset = SVec2DF(0.5f, 0.5f);
    expectVector(m_capship->getCursorRay(), SVec3DD(1.0, 0.0, 0.0), 1e-6);
    m_capship->m_autoTurn = true;
    m_capship->m_targetSpeed = 0.2;
    spawn(1, Fighter);
    player().setControlledActor(1);
    const auto& fresh = dynamic_cast<const CClientCapshipController&>(scheme());
    EXPECT_FALSE(fresh.m_autoTurn);
    EXPECT_EQ(fresh.m_targetSpeed, 0.0);
}
