// Every ship class of the game data that flies, flown by the player as the client predicts it in the real
// physics world, its commands given at the step's start as the client's physics hook gives them: a turn let go
// settles in the target and the direct scheme, and full forward thrust covers the distance its thrust, mass
// and thrust ramp give, where the server's world flies the same commands to the same place.
#include "Client/Input/CClientDirectController.h"
#include "Client/Input/CClientInputEvents.h"
#include "Client/Input/CClientTargetController.h"
#include "Client/Tests/ClientFlightTest.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CGameActorManager.h"
#include "IPhysics/CPhysics.h"
#include "IPhysics/CPhysicsStep.h"
#include "Server/CServerScenario.h"
#include "Server/CServerWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    class ClientHandlingTest : public CClientFlightTest, private CPhysicsStep
    {
    protected:
        ClientHandlingTest()
        {
            // The capital ships' collision bodies.
            installCollisionMeshes();
            // The game data's classes after the fixture's own.
            m_firstShipped = static_cast<std::uint32_t>(manager().m_actorClasses.getSize());
            EXPECT_TRUE(manager().loadActorClasses("$Dev/Config/ActorsList.xml"));
            for (std::uint32_t id = m_firstShipped; id < manager().m_actorClasses.getSize(); ++id)
            {
                const SActorClassEntry* entry = manager().getActorClass(id);
                if (!entry->m_config->getRoot()->getChild("CPropulsionComponent")->isEmpty())
                {
                    m_flyable.emplace_back(entry->m_className.getBuffer(), id);
                }
            }
            // A world's first step starts a second at once; from then on each step is one.
            CPhysics& physics = *m_world.m_application->m_physics;
            physics.step(C_CONTROL_STEP);
            physics.completeStep();
            physics.setStepListener(this);
        }

        ~ClientHandlingTest() override { m_world.m_application->m_physics->setStepListener(nullptr); }

        // The client's physics hook: the player's commands as the step starts, on the state the last step left.
        void onPreStep(float timeStep) override { player().applyControls(timeStep); }
        void onSpaceStep(CPhysicsSpace*, float) override {}
        std::uint32_t filterCollision(CPhysicsBody* first, CPhysicsBody* second) override
        {
            return m_client->filterCollision(first, second);
        }
        void onPostStep(float) override {}

        // The player takes a new, powered ship of the class, at rest far from every other, under the scheme.
        template <typename T> void board(std::uint32_t classID, std::uint8_t schemeID)
        {
            const std::uint32_t actorID = m_nextActor++;
            m_ship = spawn(actorID, classID);
            ASSERT_NE(m_ship, nullptr);
            body(m_ship)->setPosition(SVec3DD(10.0 * actorID, 0.0, 0.0), true);
            component<CEngineComponent>(m_ship)->m_powerState.setStoredValues(TPowerState::On);
            // The player's choice, which a new ship is flown with.
            m_client->m_inputSystem->getEvents()->m_controlScheme = schemeID;
            player().setControlledActor(actorID);
            ASSERT_NE(dynamic_cast<T*>(&scheme()), nullptr);
            move(SVec3DD(0.0, 0.0, 0.0));
        }

        void fly()
        {
            CPhysics& physics = *m_world.m_application->m_physics;
            physics.step(C_CONTROL_STEP);
            physics.completeStep();
        }

        SVec3DD spin() const { return body(m_ship)->getLatestState().angularVelocity; }

        std::uint32_t m_firstShipped = 0;
        std::vector<std::pair<std::string, std::uint32_t>> m_flyable;
        std::uint32_t m_nextActor = 10;
    };

    constexpr int C_SECOND = 64;
} // namespace

TEST_F(ClientHandlingTest, ATurnLetGoAtItsLimitSettlesWithinTwoSecondsInTheTargetAndTheDirectScheme)
{
    EXPECT_EQ(m_flyable.size(), 7u);
    for (const auto& [className, classID] : m_flyable)
    {
        for (const bool direct : {false, true})
        {
            for (int axis = 0; axis < 3; ++axis)
            {
                SCOPED_TRACE(className + (direct ? ", direct, axis " : ", target, axis ") + std::to_string(axis));
                if (direct)
                {
                    board<CClientDirectController>(classID, CClientInputController::C_SCHEME_DIRECT);
                }
                else
                {
                    board<CClientTargetController>(classID, CClientInputController::C_SCHEME_TARGET);
                }
                // A fresh ship sits unturned: its frame is the world's.
                const SVec3DF limits = propulsion().m_maxRotationSpeed;
                SVec3DD turn(0.0, 0.0, 0.0);
                (&turn.x)[axis] = static_cast<double>((&limits.x)[axis]);
                move(SVec3DD(0.0, 0.0, 0.0), turn);
                double fastest = 0.0;
                for (int step = 0; step < 2 * C_SECOND; ++step)
                {
                    fly();
                    fastest = std::max(fastest, spin().length());
                }
                // Never faster than let go, and below 0.1 after two seconds.
                EXPECT_LE(fastest, turn.length() * 1.0001);
                EXPECT_LT(spin().length(), 0.1);
            }
        }
    }
}

TEST_F(ClientHandlingTest, FullThrustForFiveSecondsCoversTheDistanceOfItsThrustAndMassOnTheServerToo)
{
    SServerScenario scenario;
    scenario.hasWorld = true;
    scenario.dataFolder = ORVANE_SOURCE_DIR "/Data/Dev";
    CServerWorld server(scenario, nullptr);
    std::string error;
    ASSERT_TRUE(server.create(error)) << error;
    server.step();

    m_mapper->setKeyState(C_KEY_W, true, 1.0f, TInputSource::Keyboard);
    for (const auto& [className, classID] : m_flyable)
    {
        SCOPED_TRACE(className);
        board<CClientTargetController>(classID, CClientInputController::C_SCHEME_TARGET);
        // Unassisted: the key asks for the whole forward thrust, times the engines' ramp.
        scheme().m_autoAssist = false;
        const SVec3DD start = body(m_ship)->getLatestState().position;
        SScenarioActor twin;
        twin.id = m_nextActor;
        twin.className = className;
        twin.position = start;
        CMyEntity* serverShip = server.createActor(twin);
        ASSERT_NE(serverShip, nullptr);

        // Each step's command is the thrust times the ramp as the step starts, which then rises by a quarter a
        // second up to 1; the step's velocity carries the body through that step.
        const double acceleration = static_cast<double>(propulsion().m_linearThrust.z) /
                                    static_cast<double>(component<CBodyComponent>(m_ship)->m_mass);
        const double dt = static_cast<double>(C_CONTROL_STEP);
        double ramp = static_cast<double>(propulsion().m_rampUpFactor);
        double speed = 0.0;
        double expected = 0.0;
        for (int step = 0; step < 5 * C_SECOND; ++step)
        {
            fly();
            // The server flies what the player sent.
            ASSERT_TRUE(server.fly(twin.id, static_cast<std::uint32_t>(step), player().m_lastLinearCommand,
                                   player().m_lastRotationCommand, SVec3DD(0.0, 0.0, 0.0)));
            server.step();
            speed += std::min(ramp, 1.0) * acceleration * dt;
            expected += speed * dt;
            ramp = std::clamp(ramp + 0.25 * dt, 0.2, 1.0);
        }
        const SVec3DD moved = body(m_ship)->getLatestState().position - start;
        EXPECT_NEAR(moved.z, expected, expected * 1e-4);
        EXPECT_NEAR(moved.x, 0.0, 1e-9);
        EXPECT_NEAR(moved.y, 0.0, 1e-9);
        const SVec3DD serverMoved = CServerWorld::poseOf(serverShip).position - start;
        EXPECT_NEAR(serverMoved.z, moved.z, expected * 1e-6);
        server.destroyActor(twin.id);
    }
}
