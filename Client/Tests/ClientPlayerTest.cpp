// The local player over the real physics back end: the facts derived each frame, the flight before each
// step with its recorded predictions, and the correction of the prediction by the server's states.
#include "Client/CClient.h"
#include "Client/Effects/CClientCameraVibrator.h"
#include "Client/Effects/CClientEffectManager.h"
#include "Client/Player/CClientPlayer.h"
#include "Client/SLoginParameters.h"
#include "Common/Actors/CBodyComponent.h"
#include "Common/Actors/CPlanetComponent.h"
#include "Common/Tests/ActorClassTest.h"
#include "IKernel/System/CFileUtils.h"
#include "IPhysics/Bodies/CPhysicsBody.h"
#include "IPhysics/CPhysics.h"
#include "OrvaneTestPaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // The fixture passes these IDs both to spawn() and to setControlledActor(), so a ship is
    // always named by actor ID there, while m_actors is indexed by the order of spawning.
    constexpr std::uint32_t C_SHIP = 0;
    constexpr std::uint32_t C_OTHER = 1;
    // A power of two, so the step has an exact float value and ten steps add up to exactly 0.15625
    // s.
    constexpr float C_STEP = 1.0f / 64.0f;

    // The search resumes one character after each hit, so overlapping hits count too: "aa" is
    // found twice in "aaa".
    std::size_t occurrences(const std::string& text, const std::string& part)
    {
        std::size_t count = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        {
            ++count;
        }
        return count;
    }

    // The game data's fighter and a few small classes of the test's own, over the real physics back end
    // without gravity, with a client outside the engine and its player.
    class ClientPlayerTest : public CActorClassTest
    {
    protected:
        // spawn() hands these values to the actor manager as class indices, so their order must
        // match the list loaded in the constructor: the fighter's line first, then the inline
        // classes. A class added to only one of the two shifts all those after it.
        enum TClass : std::uint32_t
        {
            Fighter,
            NearPlanet,
            FarPlanet,
            Bare,
            NoPropulsion,
        };

        // The actors load on the owning side, whose fighter has no drawn mesh: the flight needs none.
        ClientPlayerTest() : CActorClassTest(true)
        {
            CFileUtils::setAlias("Dev", CString(ORVANE_SOURCE_DIR "/Data/Dev"));
            // Without gravity a ship moved aside flies the same path as before, which the replay
            // test relies on when it compares positions to 1e-9.
            m_world.makeODEPhysics(SVec3DF(0.0f, 0.0f, 0.0f));
            const std::string planet = "<Planet><CActorComponent><Indicator>Planet</Indicator></CActorComponent>"
                                       "<CNodeComponent><TransformNode><Position X='%X'/></TransformNode></CNodeComponent>"
                                       "<CPlanetComponent><Radius>%R</Radius></CPlanetComponent></Planet>";
            auto place = [&planet](const char* x, const char* radius)
            {
                // Works on a copy, so the template keeps its markers for the next planet. A marker
                // missing from the template would make find() return npos and replace() throw.
                std::string text = planet;
                text.replace(text.find("%X"), 2, x);
                return text.replace(text.find("%R"), 2, radius);
            };
            // The fighter's path starts with the alias set above, so the alias has to exist first.
            // The planets' numbers are chosen for a tie as seen from the origin: 1000 - 100 and
            // 1050 - 150 are both 900.
            loadClassList("<ActorType ClassName='Fighter' ConfigFile='$Dev/Config/Actors/Fighter.xml'/>", {
                {"NearPlanet", place("1000", "100")},
                {"FarPlanet", place("-1050", "150")},
                {"Bare", "<Bare><CActorComponent/><CNodeComponent><TransformNode/></CNodeComponent></Bare>"},
                {"NoPropulsion", "<Hulk><CActorComponent/><CBodyComponent><PhysicsBody Type='box'>"
                                 "<SidesSize X='0.01' Y='0.01' Z='0.01'/><Mass>5</Mass></PhysicsBody></CBodyComponent></Hulk>"},
            });

            m_client = CRefPtr<CClient>::adopt(new CClient(SLoginParameters(), CString((m_folder / "none.xml").c_str())));
            // No engine start-up runs here, so the client gets its application and actor manager
            // by hand, and the player is built only once both are in place.
            m_client->m_application = m_world.m_application.get();
            m_client->m_actorManager = m_world.m_manager.get();
            m_player = CRefPtr<CClientPlayer>::adopt(new CClientPlayer(m_client.get()));
        }

        ~ClientPlayerTest() override
        {
            // Taken down in reverse: the player before the client it was built on, the client's
            // hold on the actor manager before the client itself, and the test's actor references
            // before the manager removes the actors.
            m_player = nullptr;
            m_client->m_actorManager = nullptr;
            m_client = nullptr;
            m_actors.clear();
            manager().removeAllActors();
            CFileUtils::removeAlias("Dev");
        }

        // The reference kept in m_actors holds the entity for the test. The position is applied
        // through the physics body only, so for classes without one, such as the planets and Bare,
        // it has no effect and they stay where their class's transform puts them.
        CMyEntity* spawn(std::uint32_t actorID, TClass actorClass, const SVec3DD& position, std::uint8_t team = 1)
        {
            m_actors.push_back(manager().createActor(actorID, actorClass));
            CMyEntity* entity = m_actors.back().get();
            component<CActorComponent>(entity)->m_teamID.setStoredValues(team);
            if (CPhysicsBody* body = this->body(entity))
            {
                body->setPosition(position, true);
            }
            return entity;
        }

        // Null for an actor without a body component, which spawn() uses to decide whether there
        // is anything to place.
        CPhysicsBody* body(CMyEntity* entity) const
        {
            CBodyComponent* bodyComp = component<CBodyComponent>(entity);
            return bodyComp != nullptr ? bodyComp->getBody() : nullptr;
        }

        CPhysics& physics() const { return *m_world.m_application->m_physics; }

        // The client's physics phases around each step: flight before, recording after.
        void fly(int steps)
        {
            for (int i = 0; i < steps; ++i)
            {
                m_player->applyControls(C_STEP);
                physics().step(C_STEP);
                physics().completeStep();
                // Files the result of the step under the tick just flown. Ten rounds from a fresh
                // start leave records for ticks 0 to 9 and the current tick at 10.
                m_player->recordStep();
            }
        }

        // A controlled fighter moving along z, and a second one turning beside it, both flown for ten ticks.
        void flyTwoShips()
        {
            CMyEntity* ship = spawn(C_SHIP, Fighter, SVec3DD(0.0, 0.0, 0.0));
            body(ship)->setLinearVelocity(SVec3DD(0.0, 0.0, 0.5), true);
            // Spawned second, so it is m_actors[1]. Its own drift and spin make any stray step
            // visible in its records, which a resting body would hide.
            CMyEntity* other = spawn(C_OTHER, Fighter, SVec3DD(0.0, 5.0, 0.0), 2);
            body(other)->setLinearVelocity(SVec3DD(0.25, 0.0, 0.0), true);
            body(other)->setAngularVelocity(SVec3DD(0.0, 0.5, 0.0), true);
            // Control has to be set before flying: without a controlled actor no controls are
            // applied and no tick is recorded.
            m_player->setControlledActor(C_SHIP);
            fly(10);
        }

        // The server's state equal to the prediction of that tick.
        SPlayerState serverState(std::int32_t tick) const
        {
            SActorState predicted;
            // The tick must still be in the history, so call this after flying and before
            // correctPrediction(), which drops the matched tick and the older ones. EXPECT is used
            // because ASSERT cannot return from a function that has a return value.
            EXPECT_TRUE(m_player->m_clientStates.find(tick, predicted));
            SPlayerState state;
            state.m_tickID = tick;
            state.m_position = predicted.m_position;
            state.m_linearVelocity = predicted.m_linearVelocity;
            // Predictions hold a quaternion and server states a matrix. The rounding of this
            // conversion has to stay below the correction's threshold, which the unchanged case
            // checks.
            state.m_orientation = predicted.m_orientation.toMatrix();
            state.m_angularVelocity = predicted.m_angularVelocity;
            return state;
        }

        CRefPtr<CClient> m_client;
        CRefPtr<CClientPlayer> m_player;
        std::vector<CRefPtr<CMyEntity>> m_actors;
    };

    // Compares with == and no tolerance: a record that was put back is identical, while one
    // computed anew would only be close.
    bool sameState(const SPhysicsBodyState& a, const SPhysicsBodyState& b)
    {
        return a.position.x == b.position.x && a.position.y == b.position.y && a.position.z == b.position.z &&
               a.linearVelocity.x == b.linearVelocity.x && a.linearVelocity.z == b.linearVelocity.z &&
               a.angularVelocity.y == b.angularVelocity.y &&
               std::equal(std::begin(a.rotation.m), std::end(a.rotation.m), std::begin(b.rotation.m));
    }
} // namespace

TEST_F(ClientPlayerTest, EnemiesNearTheControlledOrViewedActorAndTheClosestPlanet)
{
    // The ship is on team 1, the default of spawn(). The last two rows pin the range as a strict
    // limit: at 20 an enemy is not near, at 19.99 it is.
    const struct
    {
        const char* name;
        std::uint8_t team;
        double distance;
        bool enemy;
    } cases[] = {
        {"own team", 1, 5.0, false},
        {"no team", 255, 5.0, false},
        {"exactly 20 away", 2, 20.0, false},
        {"19.99 away", 2, 19.99, true},
    };
    spawn(C_SHIP, Fighter, SVec3DD(0.0, 0.0, 0.0));
    spawn(3, NearPlanet, SVec3DD());
    spawn(5, FarPlanet, SVec3DD());
    m_player->setControlledActor(C_SHIP);
    EXPECT_EQ(m_player->m_playerTeamID, 1);
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.name);
        CMyEntity* other = spawn(C_OTHER, Fighter, SVec3DD(0.0, test.distance, 0.0), test.team);
        m_player->update(0.1f);
        EXPECT_EQ(m_player->m_enemyNearby, test.enemy);
        // The test's own reference goes before the manager destroys the actor, and the slot must
        // be free again because the next round spawns under the same ID.
        m_actors.pop_back();
        manager().destroyActorOfEntity(other);
    }
    // Both surfaces lie 900 from the ship: the lower index wins; their air is none, so no speed limit.
    EXPECT_EQ(m_player->m_controlledPlanetID.load(), 3);
    // -1 stands for no planet, here because no actor is viewed; the viewed and the controlled
    // actor's planets are kept apart.
    EXPECT_EQ(m_player->m_viewedPlanetID.load(), -1);
    EXPECT_EQ(m_player->m_controlledSpeedLimit, 0.0);

    // With a viewed actor far from the enemy, the flag describes the viewed one.
    spawn(C_OTHER, Fighter, SVec3DD(0.0, 19.99, 0.0), 2);
    // At x = -900 this actor is about 900 from the enemy, far over the limit of 20. It touches the
    // surface of planet 5 (1050 - 150 = 900) and is 1800 from that of planet 3, so the tie above
    // is broken.
    spawn(2, Fighter, SVec3DD(-900.0, 0.0, 0.0));
    m_player->setViewedActor(2);
    m_player->update(0.1f);
    EXPECT_FALSE(m_player->m_enemyNearby);
    EXPECT_EQ(m_player->m_viewedPlanetID.load(), 5);
    EXPECT_EQ(m_player->getTeamID(), 1);
    m_player->setViewedActor(CClientPlayer::C_NONE);
    m_player->update(0.1f);
    EXPECT_TRUE(m_player->m_enemyNearby);
    EXPECT_EQ(m_player->m_viewedPlanetID.load(), -1);
    // The planets load without a planet manager and say so; the player asserts nothing.
    EXPECT_EQ(m_log.read().find("(Player/CClientPlayer"), std::string::npos);
}

TEST_F(ClientPlayerTest, FlightRecordsEachTickAndAChangeOfShipRestartsThePrediction)
{
    flyTwoShips();
    EXPECT_TRUE(m_player->m_controlsApplied);
    EXPECT_EQ(m_player->m_currentTick, 10);
    ASSERT_EQ(m_player->m_clientStates.getSize(), 10u);
    const SPhysicsBodyState ship = body(m_actors[0].get())->getLatestState();
    const SActorState& last = m_player->m_clientStates.get(9);
    EXPECT_EQ(m_player->m_clientStates.get(0).m_tickID, 0);
    EXPECT_EQ(last.m_tickID, 9);
    // Exact equality, since the record is the body's latest state after the step and not an
    // interpolated one.
    EXPECT_EQ(last.m_position.z, ship.position.z);
    EXPECT_GT(last.m_position.z, m_player->m_clientStates.get(8).m_position.z);
    // A quaternion and its negation describe the same turn; the record is expected in the form
    // whose w is not negative.
    EXPECT_GE(last.m_orientation.w, 0.0f);
    // The other actors' states of tick t describe them after step t - 1.
    CActorStateHistory& others = component<CActorComponent>(m_actors[1].get())->m_stateHistory;
    ASSERT_EQ(others.getSize(), 10u);
    EXPECT_EQ(others.get(0).m_tickID, 1);
    EXPECT_EQ(others.get(9).m_tickID, 10);

    // The same ship again: nothing restarts and nothing is logged.
    const std::size_t mark = m_log.read().size();
    // A marker: a restart empties the pending states, so finding this one still there shows that
    // none took place.
    m_player->m_pendingStates.add(SPlayerState());
    m_player->setControlledActor(C_SHIP);
    EXPECT_EQ(m_log.read().substr(mark), "");
    EXPECT_EQ(m_player->m_currentTick, 10);
    EXPECT_EQ(m_player->m_pendingStates.getSize(), 1u);

    // Another ship: tick 0, every history empty, the team of the new ship.
    m_player->setControlledActor(C_OTHER);
    EXPECT_EQ(m_log.read().substr(mark), "Setting controlled player actor ID: 1\n");
    EXPECT_EQ(m_player->m_currentTick, 0);
    EXPECT_EQ(m_player->m_clientStates.getSize(), 0u);
    EXPECT_TRUE(m_player->m_pendingStates.isEmpty());
    EXPECT_FALSE(m_player->m_controlsApplied);
    // The reference stays valid because m_actors still holds the entity. The new ship's own
    // history is emptied too, as its ticks were counted in the old ship's prediction.
    EXPECT_EQ(others.getSize(), 0u);
    EXPECT_EQ(m_player->getControlledTeamID(), 2);
    EXPECT_EQ(m_client->m_iblForceUpdate, 1);
    EXPECT_EQ(m_player->getControlledActor().get(), m_actors[1].get());
    m_player->setControlledActor(CClientPlayer::C_NONE);
    m_player->applyControls(C_STEP);
    EXPECT_FALSE(m_player->m_controlsApplied);
    EXPECT_EQ(m_player->getControlledActor(), nullptr);
}

TEST_F(ClientPlayerTest, AShipThatCannotFlyIsNeitherFlownNorCorrectedAndIsReportedOnce)
{
    // Two ways of being unable to fly: Bare has no body at all, while the other class has a body
    // but no propulsion.
    for (const TClass actorClass : {Bare, NoPropulsion})
    {
        SCOPED_TRACE(actorClass);
        const std::uint32_t id = actorClass == Bare ? 6 : 7;
        spawn(id, actorClass, SVec3DD(1.0, 2.0, 3.0));
        m_player->setControlledActor(id);
        // Three frames call the correction three times and the controls six times, so a report
        // made on each call would appear several times in the log.
        for (int frame = 0; frame < 3; ++frame)
        {
            m_player->m_pendingStates.add(SPlayerState());
            m_player->correctPrediction();
            fly(2);
            EXPECT_FALSE(m_player->m_controlsApplied);
        }
        // Six rounds of fly() leave the counter at 0: recordStep() counts no tick when no controls
        // were applied before the step.
        EXPECT_EQ(m_player->m_currentTick, 0);
        EXPECT_EQ(m_player->m_correctionCount, 0);
    }
    const std::string log = m_log.read();
    // Only this part of the message is matched. The ID in it separates the two ships, so each is
    // checked for a single report of its own.
    EXPECT_EQ(occurrences(log, "controlled actor 6 has no body"), 1u);
    EXPECT_EQ(occurrences(log, "controlled actor 7 has no body"), 1u);
}

TEST_F(ClientPlayerTest, TheNewestServerStateDecidesWhetherThePredictionIsCorrected)
{
    constexpr float C_PI = 3.14159265358979f;
    auto turned = [](float degrees)
    {
        // A quaternion holds the sine and cosine of half the angle, so degrees become radians by
        // PI / 180 and are halved: 2 degrees give about 0.01745.
        const float half = degrees * C_PI / 360.0f;
        return SQuaternionF(0.0f, std::sin(half), 0.0f, std::cos(half)).toMatrix();
    };
    // Each change may alter the server's state or the recorded prediction. The rows enclose the
    // position threshold between 0.00025 and 0.0003 and the turn threshold between 1.5 and 2
    // degrees; speed and spin are tried only from above.
    const struct
    {
        const char* name;
        std::function<void(SPlayerState&, SActorState&)> change;
        bool corrected;
    } cases[] = {
        {"the same state", [](SPlayerState&, SActorState&) {}, false},
        {"0.00025 aside", [](SPlayerState& s, SActorState&) { s.m_position.x += 0.00025; }, false},
        {"0.0003 aside", [](SPlayerState& s, SActorState&) { s.m_position.x += 0.0003; }, true},
        {"0.0021 faster", [](SPlayerState& s, SActorState&) { s.m_linearVelocity.y += 0.0021; }, true},
        {"0.0051 spin", [](SPlayerState& s, SActorState&) { s.m_angularVelocity.x += 0.0051; }, true},
        {"1.5 degrees turned", [&](SPlayerState& s, SActorState&) { s.m_orientation = turned(1.5f); }, false},
        {"2 degrees turned", [&](SPlayerState& s, SActorState&) { s.m_orientation = turned(2.0f); }, true},
        {"the recorded quaternion negated",
         [](SPlayerState&, SActorState& h)
         { h.m_orientation = SQuaternionF(-h.m_orientation.x, -h.m_orientation.y, -h.m_orientation.z, -h.m_orientation.w); },
         false},
    };
    // The connection carries the lead with the next input.
    m_client->m_network = CRefPtr<CClientNetwork>::adopt(
        new CClientNetwork(m_client.get(), "127.0.0.1", 7778, "", "Pilot", -1, "", "Orvane.Korvessa", false));
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.name);
        flyTwoShips();
        // Cleared for each case, so that the 6 expected below can only come from this round's
        // correction.
        m_client->m_network->m_predictionLead = 0;
        // An older state far off goes unseen.
        SPlayerState older = serverState(2);
        older.m_position.x += 50.0;
        // Were tick 2 compared as well, its offset of 50 would force a correction even in the
        // cases that expect none.
        m_player->m_pendingStates.add(older);
        SPlayerState server = serverState(4);
        // The history starts at tick 0 here, so 4 is both the index and the tick. The server's
        // state was copied beforehand, so changing the record leaves it as it was.
        test.change(server, m_player->m_clientStates.at(4));
        m_player->m_pendingStates.add(server);
        m_player->correctPrediction();
        EXPECT_EQ(m_player->m_correctionCount, test.corrected ? 1 : 0);
        EXPECT_TRUE(m_player->m_pendingStates.isEmpty());
        // The matched tick and the older ones leave the history; the lead is the ticks ahead.
        ASSERT_EQ(m_player->m_clientStates.getSize(), 5u);
        EXPECT_EQ(m_player->m_clientStates.get(0).m_tickID, 5);
        // The next tick to fly is 10 and the server's state is of tick 4, so the lead is 10 - 4 =
        // 6, whether or not a correction was made.
        EXPECT_EQ(m_player->m_predictionLead, 6);
        EXPECT_EQ(m_client->m_network->m_predictionLead, 6);
        m_player->m_correctionCount = 0;
        // Letting go of the ship makes the next case's setControlledActor(C_SHIP) a real change.
        // With the same ID still set nothing would restart, and the ticks would run on from 10.
        m_player->setControlledActor(CClientPlayer::C_NONE);
        m_actors.clear();
        manager().removeAllActors();
    }
}

TEST_F(ClientPlayerTest, ACorrectionReplaysTheLaterTicksAndKeepsEverythingElseInPlace)
{
    // Tick 9 is the last one recorded, so that row replays nothing. The last row moves the ship
    // too far for the jump to be smoothed.
    const struct
    {
        const char* name;
        std::int32_t tick;
        double offset;
        bool shownWhereItWas;
    } cases[] = {
        {"replaying five ticks", 4, 0.01, true},
        {"no tick after the server's", 9, 0.01, true},
        {"moved 300000 away", 4, 300000.0, false},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.name);
        flyTwoShips();
        CPhysicsBody* ship = body(m_actors[0].get());
        CPhysicsBody* other = body(m_actors[1].get());
        CActorComponent* shipActor = component<CActorComponent>(m_actors[0].get());
        CBodyComponent* shipBody = component<CBodyComponent>(m_actors[0].get());
        const SPhysicsBodyState before = ship->getLatestState();
        const SVec3DD shown = shipActor->getPosition();
        // Copies, taken before the correction: replaying steps the physics again, so all four
        // records of the other body have to be put back afterwards.
        const SPhysicsBodyState otherRecords[4] = {other->getPreviousState(), other->getCurrentState(),
                                                   other->getInterpolatedState(), other->getLatestState()};
        SPlayerState server = serverState(test.tick);
        // Only the position differs. With the velocities and the orientation unchanged, the
        // replayed path runs parallel to the predicted one.
        server.m_position.x += test.offset;
        m_player->m_pendingStates.add(server);
        m_player->correctPrediction();
        EXPECT_EQ(m_player->m_correctionCount, 1);

        // The ship flies on from the server's state: the same path, moved aside.
        const SPhysicsBodyState after = ship->getLatestState();
        // The tolerance holds for the large move too: doubles near 300000 are about 6e-11 apart.
        EXPECT_NEAR(after.position.x, before.position.x + test.offset, 1e-9);
        EXPECT_NEAR(after.position.z, before.position.z, 1e-9);
        // 9 - 4 leaves five ticks and 9 - 9 leaves none, in which case the loop below has nothing
        // to check.
        EXPECT_EQ(m_player->m_clientStates.getSize(), static_cast<std::uint32_t>(9 - test.tick));
        for (std::uint32_t i = 0; i < m_player->m_clientStates.getSize(); ++i)
        {
            EXPECT_NEAR(m_player->m_clientStates.get(i).m_position.x, test.offset, 1e-9);
        }
        // Shown where it was, unless the move is too far.
        if (test.shownWhereItWas)
        {
            // The ship is drawn at the actor's position plus this correction, so the correction
            // has to cancel the jump: a position that moved by 0.01 needs -0.01.
            EXPECT_NEAR(shipActor->getPosition().x + shipBody->m_positionCorrection.x, shown.x, 1e-9);
            EXPECT_NEAR(shipActor->getPosition().z + shipBody->m_positionCorrection.z, shown.z, 1e-9);
        }
        else
        {
            EXPECT_EQ(shipBody->m_positionCorrection.length(), 0.0);
        }
        // The server's velocity equals the predicted one, so there is no difference in speed to
        // smooth out.
        EXPECT_NEAR(shipBody->m_velocityCorrection.length(), 0.0, 1e-9);
        // Every other actor ends exactly where it was.
        EXPECT_TRUE(sameState(other->getPreviousState(), otherRecords[0]));
        EXPECT_TRUE(sameState(other->getCurrentState(), otherRecords[1]));
        EXPECT_TRUE(sameState(other->getInterpolatedState(), otherRecords[2]));
        EXPECT_TRUE(sameState(other->getLatestState(), otherRecords[3]));
        // A listener still registered after the replay would be called in the client's ordinary
        // steps as well.
        EXPECT_EQ(physics().getStepListener(), nullptr);

        m_player->m_correctionCount = 0;
        m_player->setControlledActor(CClientPlayer::C_NONE);
        m_actors.clear();
        manager().removeAllActors();
    }
}

TEST_F(ClientPlayerTest, WithTheCorrectionOffEveryFrameEmptiesThePendingStatesAndTheHistory)
{
    flyTwoShips();
    m_player->m_errorCorrectionEnabled = false;
    SPlayerState server = serverState(4);
    // Far above the position threshold, so a comparison made in spite of the switch would show in
    // the correction count.
    server.m_position.x += 1.0;
    m_player->m_pendingStates.add(server);
    m_player->correctPrediction();
    EXPECT_TRUE(m_player->m_pendingStates.isEmpty());
    // With the correction on, ticks 5 to 9 would remain after a state of tick 4; with it off the
    // whole history goes.
    EXPECT_EQ(m_player->m_clientStates.getSize(), 0u);
    EXPECT_EQ(m_player->m_correctionCount, 0);
}

// The shake of the ship that was shown stays with it: a new viewed actor starts from a still camera.
TEST_F(ClientPlayerTest, AChangeOfViewedShipStillsTheCameraShake)
{
    m_client->m_effectManager = CRefPtr<CClientEffectManager>::adopt(new CClientEffectManager(m_client.get()));
    CClientCameraVibrator& vibrator = *m_client->m_effectManager->getVibrator();
    spawn(2, Bare, SVec3DD(0.0, 0.0, 0.0));
    m_player->setViewedActor(2);
    // Sets up both kinds of shake, a persistent one in slot 0 and a timed one, because the change
    // of ship has to clear each of them.
    vibrator.setVibrationIntensity(0, 1.0f);
    vibrator.addVibration(2.0f, 0.5f, 1.0f, 0.1f, 5.0f, 2.0f, 0.1f);
    // The persistent intensity must have risen above zero before the checks, or a reset could not
    // be told from a shake that never began.
    vibrator.update(0.5f);
    // The same actor again changes nothing.
    m_player->setViewedActor(2);
    EXPECT_GT(vibrator.getPersistent(0)->m_currentIntensity, 0.0f);
    EXPECT_EQ(vibrator.getTimedVibrations().getSize(), 1u);
    m_player->setViewedActor(CClientPlayer::C_NONE);
    EXPECT_EQ(vibrator.getPersistent(0)->m_currentIntensity, 0.0f);
    // The target has to be cleared along with the current value, or the next update would bring
    // the shake back.
    EXPECT_EQ(vibrator.getPersistent(0)->m_targetIntensity, 0.0f);
    EXPECT_EQ(vibrator.getTimedVibrations().getSize(), 0u);
    // Read without another update(), so the offset the camera uses must be cleared by the change
    // of ship itself.
    EXPECT_EQ(vibrator.getVibration().x, 0.0);
    // The effect manager was built on the client, so it is released here while the client still
    // exists, ahead of the fixture's teardown.
    m_client->m_effectManager = nullptr;
}
