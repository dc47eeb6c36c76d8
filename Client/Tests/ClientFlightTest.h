/*
 * Puts a client into the in-game state with a powered ship, so that a test can press keys or move
 * axes and read what the flight control makes of them. The constructor swaps its own input mapper
 * into the application and the destructor swaps the old one back. A test sets the body's motion
 * with move() or turnLeft(), feeds input through m_mapper, and reads the result as the gathered
 * inputs from context(), as commands from control(), or as the message a server receives from
 * stepMessage(). These three share the same controller, ship and step of 1/64 s.
 */
#pragma once
// Flight control over the game data's fighter in the real physics world, from the input mapper's events as the
// input manager feeds them: the client with its input system, flying a powered fighter in game.

#include "Client/Input/CClientCursor.h"
#include "Client/Input/CClientInputController.h"
#include "Client/Input/CClientInputSystem.h"
#include "Client/Tests/ClientGameTest.h"
#include "Common/Actors/CEngineComponent.h"
#include "Common/Actors/CPropulsionComponent.h"
#include "Common/Game/CGameDebugRenderer.h"
#include "Common/Protocol/GameMessages.h"
#include "IEngine/CApplication.h"
#include "IInput/CInputMapper.h"
#include "INetwork/Data/CNetworkSnapshot.h"
#include "INetwork/TestSupport/CLinkedSocket.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace Orvane::Engine::Testing
{
    // The client with its input system and a profile of the flight events, flying a powered fighter in game
    // with thrust scale 1.
    class CClientFlightTest : public CClientGameTest
    {
    protected:
        static constexpr float C_CONTROL_STEP = 1.0f / 64.0f;
        static constexpr std::uint32_t C_PILOT = 0;
        // The fighter's data: mass 12, box 0.01 x 0.0035 x 0.013 (its mesh's bounds), turn rates (1.6, 1.2, 2.4),
        // cap speed 1; its thrust, torque and stabiliser as m_thrust, m_torque and m_stabiliser.
        static constexpr double C_MASS = 12.0;
        // The force that changes the ship's speed by 1 within one control step: mass times change
        // over time, 12 x 1 / (1/64) = 768.
        static constexpr double C_PER_STEP = C_MASS * 64.0;
        // Moments of inertia of a solid box, (a² + b²) x mass / 12, from the two sides across the
        // axis. With mass 12 the last factor is 1, so about x it is 0.0035² + 0.013² = 0.00018125.
        static constexpr double C_IX = (0.0035 * 0.0035 + 0.013 * 0.013) * C_MASS / 12.0;
        static constexpr double C_IY = (0.01 * 0.01 + 0.013 * 0.013) * C_MASS / 12.0;
        static constexpr double C_IZ = (0.01 * 0.01 + 0.0035 * 0.0035) * C_MASS / 12.0;
        static constexpr TKeyCode C_KEY_W = 87;
        static constexpr TKeyCode C_KEY_V = 86;
        static constexpr TKeyCode C_KEY_B = 66;
        static constexpr TKeyCode C_KEY_I = 73;

        static void expectVector(const SVec3DD& actual, const SVec3DD& expected, double tolerance = 1e-4)
        {
            EXPECT_NEAR(actual.x, expected.x, tolerance);
            EXPECT_NEAR(actual.y, expected.y, tolerance);
            EXPECT_NEAR(actual.z, expected.z, tolerance);
        }

        // The order matters: the ship has to exist before it can be controlled, and component()
        // and propulsion() look it up through m_ship. m_mapper is already there, because member
        // initialisers run before this body.
        CClientFlightTest()
        {
            CApplication* application = m_world.m_application.get();
            m_savedMapper = application->m_inputMapper;
            application->m_inputMapper = m_mapper;
            bind("ShipX", "Joystick0Axis0", TInputEventType::AxisX);
            bind("ShipY", "Joystick0Axis1", TInputEventType::AxisY);
            bind("ShipForward", "w", TInputEventType::ToggleButton);
            bind("ShipBackward", "s", TInputEventType::ToggleButton);
            bind("Brake", "b", TInputEventType::ToggleButton);
            bind("View", "v", TInputEventType::ToggleButton);
            bind("DeltaTargetSpeed", "Joystick0Axis2", TInputEventType::AxisX);
            bind("IncrTargetSpeed", "i", TInputEventType::ToggleButton);
            bind("ShipRoll", "MouseAxisX", TInputEventType::AxisX);
            bind("ShipRollLeft", "q", TInputEventType::ToggleButton);
            m_client->m_inputSystem = CRefPtr<CClientInputSystem>::adopt(new CClientInputSystem(m_client.get()));
            m_client->m_debugRenderer = CRefPtr<CGameDebugRenderer>::adopt(new CGameDebugRenderer(m_client.get()));

            m_ship = spawn(C_PILOT, Fighter);
            player().setControlledActor(C_PILOT);
            component<CEngineComponent>(m_ship)->m_powerState.setStoredValues(TPowerState::On);
            propulsion().m_rampUpFactor = 1.0f;
            setState(TClientState::Ingame);
            // Copied from the live component, so expected values follow the game data instead of
            // repeating its numbers.
            m_thrust = SVec3DD(propulsion().m_linearThrust);
            m_torque = SVec3DD(propulsion().m_rotationThrust);
            m_stabiliser = SVec3DD(propulsion().m_rotationStabilizer);
        }

        // The body runs before members and bases are destroyed, so m_savedMapper can still be
        // handed back here.
        ~CClientFlightTest() override { m_world.m_application->m_inputMapper = m_savedMapper; }

        void bind(const char* name, const char* keys, TInputEventType type)
        {
            m_mapper->addEvent(CNameTag(name), 0, keys, "", 0, false, false, type, "", {});
        }

        // Any deflection, negative ones included, counts as held; 0 releases the axis.
        void axis(std::uint32_t number, float value)
        {
            m_mapper->setKeyState(KeyCodes::joystickAxis(0, number), std::fabs(value) > 0.0f, value,
                                  TInputSource::JoystickAxis);
        }

        CClientInputController& scheme() const { return *m_client->m_inputSystem->getController(); }
        CClientCursor& cursor() const { return *m_client->m_inputSystem->getCursor(); }
        CPropulsionComponent& propulsion() const { return *component<CPropulsionComponent>(m_ship); }

        // Sets the spin too: move(v) alone also stops a rotation left by an earlier call.
        void move(const SVec3DD& velocity, const SVec3DD& spin = SVec3DD(0.0, 0.0, 0.0)) const
        {
            body(m_ship)->setLinearVelocity(velocity, true);
            body(m_ship)->setAngularVelocity(spin, true);
        }

        // A quarter turn to the left: forward is the world's x axis, right its -z axis.
        void turnLeft() const
        {
            // The first index picks the ship's axis and the second the world's component: row 0,
            // right, becomes (0, 0, -1) and row 2, forward, becomes (1, 0, 0). The y entries stay
            // as constructed.
            SMatrix44F turned;
            turned(0, 0) = 0.0f;
            turned(0, 2) = -1.0f;
            turned(2, 0) = 1.0f;
            turned(2, 2) = 0.0f;
            body(m_ship)->setRotation(turned, true);
        }

        SClientControlContext context() const
        {
            SClientControlContext ctxt;
            ctxt.dt = C_CONTROL_STEP;
            scheme().buildControlContext(ctxt);
            return ctxt;
        }

        // The player's physics step, and the player-input message it sent to the server end of the link.
        SPlayerInputMessage stepMessage(CNetworkLink& link)
        {
            // EXPECT rather than ASSERT, since gtest's ASSERT macros need a function returning
            // void. The 50 link steps of 1 ms give the message 50 ms to arrive.
            EXPECT_TRUE(m_client->onPhysicsStep(C_CONTROL_STEP, 0));
            for (int i = 0; i < 50; ++i)
            {
                link.step(0.001f);
            }
            std::vector<std::uint8_t> bytes;
            SPlayerInputMessage decoded;
            EXPECT_TRUE(link.server().receiveMessage(bytes));
            CGameMessageReader reader(bytes);
            // The message's id comes first and must be taken off before the body is read.
            // m_snapshot is a member, so successive messages are read against the same one.
            EXPECT_EQ(reader.readUInt16(), 24);
            decoded.read(reader, m_snapshot);
            return decoded;
        }

        // One step's commands.
        void control()
        {
            // Cleared first, so the result holds nothing of an earlier step, whether
            // computeControl adds to the vectors or leaves one untouched.
            m_linear = SVec3DD(0.0, 0.0, 0.0);
            m_angular = SVec3DD(0.0, 0.0, 0.0);
            scheme().computeControl(C_CONTROL_STEP, m_linear, m_angular);
        }

        CRefPtr<CInputMapper> m_mapper = CRefPtr<CInputMapper>::adopt(new CInputMapper());
        CRefPtr<CInputMapper> m_savedMapper;
        CMyEntity* m_ship = nullptr;
        CNetworkSnapshot m_snapshot;
        SVec3DD m_linear;
        SVec3DD m_angular;
        SVec3DD m_thrust;
        SVec3DD m_torque;
        SVec3DD m_stabiliser;
    };
} // namespace Orvane::Engine::Testing
