// The stand-in's worlds against a client on loopback: the state script, the flight of the player's ship from
// its inputs, actor states every tick, corrections, the timeline, the faults and the end.
#include "ServerGameFixture.h"
#include "Common/Actors/CBodyComponent.h"
#include "Common/Actors/CEngineComponent.h"
#include "Common/Actors/CPlanetComponent.h"
#include "Common/Actors/ShipFlight.h"
#include "Common/Actors/CHardpointComponent.h"
#include "Common/Game/CGameProjectile.h"
#include "Common/TestSupport/CTestGame.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/TestSupport/SanitizerSlowdown.h"
#include "IPhysics/Bodies/CPhysicsBody.h"
#include "IPhysics/CPhysics.h"
#include "Server/CGameServer.h"
#include "Server/CServerScenario.h"
#include "Server/CServerWorld.h"
#include "IPhysics/Mesh/CPhysicsManager.h"
#include "IKernel/Resources/CResourceLocationManager.h"
#include "IKernel/Tests/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

using namespace ServerGame;

namespace
{
    class ServerGameTest : public CServerGameTest
    {
    };

    // The controlled fighter flown as the client's prediction flies it: the shared flight step, then one
    // physics step of the game's length, in a world of the real back end without gravity. coasts[k] world
    // steps pass without input before input k is flown (a server whose inputs came late lets the ship coast).
    // A world's first step call runs two physics steps (its task starts one at once); when the ship flies in
    // its world's first tick, the second of them is a coast after the first input.
    SVec3DD predictFlight(const SVec3DD& start, const SVec3DD& translation, const SVec3DD& rotation,
                          const std::vector<int>& coasts, bool fliesInTheWorldsFirstTick)
    {
        Orvane::Engine::Testing::CTestWorld world(true, "Server");
        world.makeODEPhysics(SVec3DF(0.0f, 0.0f, 0.0f), C_PHYSICS_STEP);
        EXPECT_TRUE(world.m_manager->loadActorClasses(CString(ORVANE_SOURCE_DIR "/Data/Dev/Config/ActorsList.xml")));
        world.m_manager->loadEquipments(CString(ORVANE_SOURCE_DIR "/Data/Dev/Config/Equipments.xml"));
        CRefPtr<CMyEntity> ship = world.m_manager->createActor(0, world.m_manager->findActorClass("Fighter"));
        CPhysicsBody* body = (*ship->getComponent<CBodyComponent>())->getBody();
        body->setPosition(start, true);
        CPhysics& physics = *world.m_application->m_physics;
        if (!fliesInTheWorldsFirstTick)
        {
            physics.step(C_PHYSICS_STEP);
            physics.completeStep();
        }
        for (int tick = 0; tick < static_cast<int>(coasts.size()); ++tick)
        {
            for (int coast = 0; coast < coasts[static_cast<std::size_t>(tick)]; ++coast)
            {
                physics.step(C_PHYSICS_STEP);
                physics.completeStep();
                world.m_manager->update(C_PHYSICS_STEP);
            }
            SVec3DD linear = translation;
            SVec3DD turn = rotation;
            EXPECT_TRUE(flyShipStep(ship.get(), static_cast<std::uint32_t>(tick), C_PHYSICS_STEP, linear, turn,
                                    CGameActorManager::C_NO_ID));
            physics.step(C_PHYSICS_STEP);
            physics.completeStep();
            world.m_manager->update(C_PHYSICS_STEP);
        }
        return body->getLatestState().position;
    }
} // namespace

// After the login: the actors, the spawn menu over the viewed actor and the global state 2 as message 17 of
// owner 2. Request 1: the ship, then SetState 1 with its id. 64 inputs fly the ship exactly as the client's
// prediction does, and each tick's correction carries the scenario's offset. ActorStates come 64 times a
// second, and the scenario's reset at 3 s closes the connection on its tick.
TEST_F(ServerGameTest, StateScriptFlightStatesAndDisconnect)
{
    const SVec3DD start(0.0, 0.0, -10.0);
    startServer(writeScenario(
        world("PlayerClass='Fighter' PlayerTeam='1' PlayerPosition='0 0 -10' CorrectionOffset='0.01 0 0'",
              "<Actor Id='0' Class='Fighter' Team='2' Position='50 0 0'/>") +
        "<StateScript ViewedActor='0' GlobalState='2'/><Faults><Disconnect After='3' Mode='Reset'/></Faults>"));
    CTestGameClient client(MatchPlayers::matchCertificates().caFile());
    logIn(client);
    pollUntil(client, [&] { return arrivals(TGameMessageType::PropertyChanges).size() >= 1; }, 5.0);
    ASSERT_GE(m_arrivals.size(), 3u);
    ASSERT_EQ(m_arrivals[0].type, static_cast<std::uint16_t>(TGameMessageType::CreateActor));
    const SCreateActorMessage planted = MatchPlayers::matchDecode<SCreateActorMessage>(m_arrivals[0].bytes);
    EXPECT_EQ(planted.actorId, 0u);
    EXPECT_EQ(planted.teamId, 2);
    EXPECT_EQ(planted.pose.position, SVec3DD(50.0, 0.0, 0.0));
    ASSERT_EQ(m_arrivals[1].type, static_cast<std::uint16_t>(TGameMessageType::SetState));
    EXPECT_EQ(MatchPlayers::matchDecode<SSetStateMessage>(m_arrivals[1].bytes), (SSetStateMessage{0, 0}));
    // Among the owned changes, the global state 2 of owner 2.
    const SPropertyChangesMessage global =
        MatchPlayers::matchDecode<SPropertyChangesMessage>(arrivals(TGameMessageType::PropertyChanges)[0]->bytes);
    CGameMessageWriter globalState;
    globalState.writeUInt16(2);
    globalState.writeUInt32(CNameTag::computeHash(CString("m_globalState")));
    globalState.writeUInt8(2);
    EXPECT_NE(std::search(global.records.begin(), global.records.end(), globalState.getBytes().begin(),
                          globalState.getBytes().end()),
              global.records.end());

    // The spawn request and 64 inputs of full forward thrust, sent together.
    const std::size_t beforeRequest = m_arrivals.size();
    CGameMessageWriter request;
    SStateRequestMessage{1}.write(request);
    client.send(request.getBytes());
    CNetworkSnapshot inputs;
    for (std::int32_t tick = 0; tick < 64; ++tick)
    {
        CGameMessageWriter writer;
        SPlayerInputMessage input;
        input.tick = tick;
        input.translation = SVec3DD(0.0, 0.0, 1.0);
        input.write(writer, inputs);
        client.send(writer.getBytes());
    }
    // The values the server decodes.
    const SVec3DD translation = inputs.getElement(0);
    const SVec3DD rotation = inputs.getElement(1);
    pollUntil(client, [&] { return m_closedAt >= 0.0; }, 4.0);

    std::vector<std::pair<std::uint16_t, std::uint32_t>> answers;
    for (std::size_t i = beforeRequest; i < m_arrivals.size(); ++i)
    {
        if (m_arrivals[i].type == static_cast<std::uint16_t>(TGameMessageType::CreateActor))
        {
            answers.emplace_back(11, MatchPlayers::matchDecode<SCreateActorMessage>(m_arrivals[i].bytes).actorId);
        }
        else if (m_arrivals[i].type == static_cast<std::uint16_t>(TGameMessageType::SetState))
        {
            const SSetStateMessage state = MatchPlayers::matchDecode<SSetStateMessage>(m_arrivals[i].bytes);
            EXPECT_EQ(state.state, 1);
            answers.emplace_back(14, state.actorId);
        }
    }
    EXPECT_EQ(answers, (std::vector<std::pair<std::uint16_t, std::uint32_t>>{{11, 1}, {14, 1}}));

    // Every tick's states were sent and arrived.
    const std::vector<SActorStateRecord> records = actorStates();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.front().tick, 0u);
    // Tick n is due 1/64 s after tick n - 1, from the moment the welcome was sent. The server never runs
    // ahead of that; a busy machine delays ticks, which it catches up, so the bound on lateness is loose
    // (a server ticking at 48 Hz would be a second late by tick 191) and grows by the time the process's
    // threads waited for a processor.
    const double serverWaited = CStandInServer::waitedForProcessor() - m_waitedAtLogin;
    double welcomeAt = -1.0;
    std::vector<double> sentAt;
    for (const nlohmann::json& line : m_server.sent())
    {
        if (line["name"] == "PropertyChanges" && sentAt.empty())
        {
            welcomeAt = line["time"].get<double>();
        }
        else if (line["name"] == "ActorStates")
        {
            sentAt.push_back(line["time"].get<double>());
        }
    }
    const std::vector<const SArrival*> states = arrivals(TGameMessageType::ActorStates);
    EXPECT_EQ(states.size(), sentAt.size());
    ASSERT_EQ(sentAt.size(), 192u);
    ASSERT_GE(welcomeAt, 0.0);
    for (std::size_t tick = 0; tick < sentAt.size(); ++tick)
    {
        ASSERT_GE(sentAt[tick] - welcomeAt, static_cast<double>(tick) * C_TICK - 1e-3) << "tick " << tick;
    }
    EXPECT_LT(sentAt.back() - welcomeAt, 191.0 * C_TICK + 1.0 + serverWaited);
    // The reset comes at tick 192 (3 s), in place of that tick's states.
    EXPECT_GE(m_closedAt, 0.0) << "the scenario's reset did not close the connection";
    EXPECT_EQ(records.back().tick, 191u);

    std::map<std::uint32_t, SPlayerStateCorrectionMessage> corrections;
    for (const SArrival* arrival : arrivals(TGameMessageType::PlayerStateCorrection))
    {
        const SPlayerStateCorrectionMessage correction = MatchPlayers::matchDecode<SPlayerStateCorrectionMessage>(arrival->bytes);
        corrections[correction.tick] = correction;
    }
    ASSERT_EQ(corrections.size(), 64u);
    EXPECT_EQ(corrections.begin()->first, 0u);
    m_server.stop();
    // The server's ticks of the ship's creation (the last actor made before it flew) and of each flown input
    // (its corrections), from its transcript.
    std::int64_t createdAt = -1;
    std::vector<std::int64_t> flownAt;
    for (const nlohmann::json& line : m_server.sent())
    {
        if (line["name"] == "CreateActor" && flownAt.empty())
        {
            createdAt = line["tick"].get<std::int64_t>();
        }
        else if (line["name"] == "PlayerStateCorrection")
        {
            flownAt.push_back(line["tick"].get<std::int64_t>());
        }
    }
    ASSERT_EQ(flownAt.size(), 64u);
    ASSERT_GE(createdAt, 0);
    std::vector<int> coasts;
    for (std::size_t k = 0; k < flownAt.size(); ++k)
    {
        coasts.push_back(static_cast<int>(flownAt[k] - (k == 0 ? createdAt : flownAt[k - 1] + 1)));
    }
    const SVec3DD predicted = predictFlight(start, translation, rotation, coasts, flownAt[0] == 0);
    const SVec3DD corrected = corrections.rbegin()->second.position;
    EXPECT_GT(predicted.z - start.z, 0.01) << "the ship did not fly";
    EXPECT_NEAR(corrected.x, predicted.x + 0.01, 1e-6);
    EXPECT_NEAR(corrected.y, predicted.y, 1e-6);
    EXPECT_NEAR(corrected.z, predicted.z, 1e-6) << "made at tick " << createdAt << ", coasts "
                                                << ::testing::PrintToString(coasts);
}

// While the server makes a player's world (here waiting for the physics lock the test holds), its transport
// still answers every peer: another client's connection opens meanwhile.
TEST_F(ServerGameTest, TheTransportAnswersWhileAWorldIsMade)
{
    std::unique_lock<std::recursive_mutex> held(m_physicsLock);
    std::string error;
    ASSERT_TRUE(m_server.start(writeScenario(world("", "<Actor Id='0' Class='Fighter' Team='2'/>")), transcript(),
                               error, 0, std::string(), std::string(), &m_physicsLock))
        << error;
    CTestGameClient player(MatchPlayers::matchCertificates().caFile());
    SLoginPayload login;
    ASSERT_TRUE(player.logIn(m_port, login));
    pollUntil(player, [&] { return !m_server.messages("Login").empty(); }, 10.0);
    CTestGameClient other(MatchPlayers::matchCertificates().caFile());
    EXPECT_FALSE(other.logIn(m_port, login, std::chrono::milliseconds(0)));
    const auto guard = TGameClock::now() + std::chrono::seconds(10 * Orvane::Testing::C_SANITIZER_SLOWDOWN);
    while (other.getState() != TSocketState::Open && TGameClock::now() < guard)
    {
        CTestGameClient::waitForData({&other});
        other.poll();
    }
    const TSocketState otherState = other.getState();
    held.unlock();
    EXPECT_EQ(otherState, TSocketState::Open);
    // Then the world is made and welcomes its player.
    pollUntil(player, [&] { return !arrivals(TGameMessageType::CreateActor).empty(); }, 5.0);
    EXPECT_FALSE(arrivals(TGameMessageType::CreateActor).empty());
}

// A client that acknowledges nothing more does not hold the server's close: after the end's wait it is
// disconnected all the same, and the close says so.
TEST_F(ServerGameTest, TheCloseEndsWithoutAClientThatNoLongerAnswers)
{
    startServer(writeScenario(world("", "<Actor Id='0' Class='Fighter' Team='2'/>")));
    CTestGameClient client(MatchPlayers::matchCertificates().caFile());
    logIn(client);
    // The client is not polled again, so nothing of the end is acknowledged.
    EXPECT_FALSE(m_server.stop()) << nlohmann::json(m_server.readTranscript()).dump();
}

// A fifth of the datagrams dropped both ways and some held back: every tick's states arrive once and in
// order, so do the timeline's texts, and the connection stays open.
TEST_F(ServerGameTest, ALossyLinkDeliversEveryMessageOnceAndInOrder)
{
    std::string timeline = "<Timeline>";
    for (int i = 1; i <= 7; ++i)
    {
        timeline += "<Text At='" + std::to_string(0.25 * i) + "' Kind='2' Text='" + std::to_string(i) + "'/>";
    }
    startServer(writeScenario(world("", "<Actor Id='0' Class='Fighter' Team='2' Position='2 0 -5' Velocity='0 0 0.1'/>") +
                              timeline + "</Timeline><Faults Seed='7' Drop='0.2' Reorder='0.1' Delay='0.002'/>"));
    CTestGameClient client(MatchPlayers::matchCertificates().caFile());
    logIn(client);
    pollUntil(client, [&] { return arrivals(TGameMessageType::Text).size() >= 7; }, 6.0);
    EXPECT_EQ(client.getState(), TSocketState::Open);
    const std::vector<SActorStateRecord> records = actorStates();
    ASSERT_GT(records.size(), 100u);
    for (std::size_t i = 0; i < records.size(); ++i)
    {
        ASSERT_EQ(records[i].tick, i) << "states of a tick lost, repeated or out of order";
    }
    std::vector<std::string> texts;
    for (const SArrival* arrival : arrivals(TGameMessageType::Text))
    {
        texts.push_back(MatchPlayers::matchDecode<STextMessage>(arrival->bytes).text);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7"}));
}

// One scenario run twice sends the same messages at the same ticks; its end is SetState 4 and a clean
// close, and so is the server's close. Actor 4095's exponent 15 is sent as 14, whose header is not the list's
// end.
TEST_F(ServerGameTest, OneScenarioGivesTheSameMessagesAndEndsCleanly)
{
    const std::string scenario = writeScenario(
        world("", "<Actor Id='0' Class='Fighter' Team='2' Position='2 0 -5' Velocity='0 0.1 0.3' Spin='0.2 0.1 0'/>"
                  "<Actor Id='4095' Class='Fighter' Team='1' Position='-2 0 -5' Exponent='15'/>") +
        "<Timeline><Text At='0.1' Kind='1' Text='hello'/><GameEvent Tick='12' Actor='0' Event='Ping'/>"
        "<DeleteActor At='0.3' Actor='0'/></Timeline><End After='0.5'/>");
    std::vector<nlohmann::json> runs[2];
    for (std::vector<nlohmann::json>& run : runs)
    {
        resetRun();
        startServer(scenario);
        CTestGameClient client(MatchPlayers::matchCertificates().caFile());
        logIn(client);
        pollUntil(client, [&] { return m_closedAt >= 0.0; }, 3.0);
        EXPECT_GE(m_closedAt, 0.0);
        ASSERT_FALSE(m_arrivals.empty());
        EXPECT_EQ(MatchPlayers::matchDecode<SSetStateMessage>(m_arrivals.back().bytes), (SSetStateMessage{4, 0xFFFFFFFFu}));
        m_server.stop();
        run = sentWithoutTimes();
    }
    ASSERT_GT(runs[0].size(), 32u);
    EXPECT_EQ(runs[0], runs[1]);
    bool seen4095 = false;
    for (const SActorStateRecord& record : actorStates())
    {
        if (record.actorId == 4095)
        {
            seen4095 = true;
            EXPECT_EQ(record.exponent, 14);
        }
    }
    EXPECT_TRUE(seen4095);

    // Closing the server ends the game the same way.
    resetRun();
    startServer(writeScenario(world("", "<Actor Id='0' Class='Fighter' Team='2'/>")));
    CTestGameClient client(MatchPlayers::matchCertificates().caFile());
    logIn(client);
    pollUntil(client, [&] { return !arrivals(TGameMessageType::ActorStates).empty(); }, 3.0);
    std::thread closer([this] { m_server.stop(); });
    pollUntil(client, [&] { return m_closedAt >= 0.0; }, 3.0);
    closer.join();
    ASSERT_FALSE(m_arrivals.empty());
    EXPECT_EQ(MatchPlayers::matchDecode<SSetStateMessage>(m_arrivals.back().bytes), (SSetStateMessage{4, 0xFFFFFFFFu}));
    EXPECT_GE(m_closedAt, 0.0);
}

// The project's scenarios against a client: every timeline message of EndToEnd arrives whole in its order, its
// match runs to its leaderboard and the game ends on time; LoginRefused refuses; ReadyFail never gets ready.
TEST_F(ServerGameTest, TheProjectScenariosPlay)
{
    const std::string folder = ORVANE_SOURCE_DIR "/Server/Scenarios";
    const SServerScenario endToEnd = SServerScenario::load("EndToEnd", folder);
    std::string error;
    ASSERT_TRUE(m_server.start(folder + "/EndToEnd.xml", transcript(), error, m_port,
                               MatchPlayers::matchCertificates().serverCertificate(), MatchPlayers::matchCertificates().serverKey()))
        << error;
    CTestGameClient client(MatchPlayers::matchCertificates().caFile());
    logIn(client);
    pollUntil(client, [&] { return m_closedAt >= 0.0; }, 6.0);
    // The end comes on its tick, in place of that tick's states; counted in seconds from tick 0's states, which
    // follow the world's making at the login, loosely, as a busy machine delays ticks: later by the time the
    // process's threads waited for a processor.
    const double serverWaited = CStandInServer::waitedForProcessor() - m_waitedAtLogin;
    const std::vector<SActorStateRecord> records = actorStates();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().tick + 1, static_cast<std::uint32_t>(std::llround(endToEnd.endAfter * 64.0)));
    const double endedAfter = m_closedAt - arrivals(TGameMessageType::ActorStates)[0]->time;
    EXPECT_GT(endedAfter, endToEnd.endAfter - 1.0);
    EXPECT_LT(endedAfter, endToEnd.endAfter + 1.0 + serverWaited) << serverWaited << " s waited for a processor";
    // Each timeline entry written whole arrives as written, in the timeline's order.
    std::vector<std::vector<std::uint8_t>> expected;
    for (const STimelineEntry& entry : endToEnd.timeline)
    {
        if (entry.kind == STimelineEntry::TKind::Bytes)
        {
            expected.push_back(entry.bytes);
        }
    }
    std::vector<std::vector<std::uint8_t>> played;
    std::vector<std::uint32_t> created;
    std::vector<std::uint32_t> deleted;
    for (const SArrival& arrival : m_arrivals)
    {
        const auto type = static_cast<TGameMessageType>(arrival.type);
        if (type == TGameMessageType::CreateActor)
        {
            created.push_back(MatchPlayers::matchDecode<SCreateActorMessage>(arrival.bytes).actorId);
        }
        else if (type == TGameMessageType::DeleteActor)
        {
            deleted.push_back(MatchPlayers::matchDecode<SDeleteActorMessage>(arrival.bytes).actorId);
        }
        else if (std::find(expected.begin(), expected.end(), arrival.bytes) != expected.end())
        {
            // The world's own messages (states, indicators, property changes) come between them.
            played.push_back(arrival.bytes);
        }
    }
    EXPECT_EQ(played, expected);
    EXPECT_EQ(created, (std::vector<std::uint32_t>{0, 1, 2, 3, 4096}));
    EXPECT_EQ(deleted, (std::vector<std::uint32_t>{2}));
    EXPECT_EQ(MatchPlayers::matchDecode<SSetStateMessage>(m_arrivals.back().bytes), (SSetStateMessage{4, 0xFFFFFFFFu}));
    // Its match ran alongside: the start and the end said, and the board at the end lists the player and the
    // server's raider.
    std::vector<std::string> said;
    for (const SArrival* arrival : arrivals(TGameMessageType::Text))
    {
        said.push_back(MatchPlayers::matchDecode<STextMessage>(arrival->bytes).text);
    }
    for (const char* line : {"The match begins", "The match is over"})
    {
        EXPECT_NE(std::find(said.begin(), said.end(), line), said.end()) << line;
    }
    const SLeaderboardMessage board = MatchPlayers::matchDecode<SLeaderboardMessage>(arrivals(TGameMessageType::Leaderboard).back()->bytes);
    EXPECT_EQ(board.mode, 0);
    std::vector<std::string> listed;
    for (const SLeaderboardEntry& entry : board.entries)
    {
        listed.push_back(entry.name);
    }
    EXPECT_EQ(listed, (std::vector<std::string>{"Raider", "Pilot Nine"}));
    m_server.stop();

    resetRun();
    ASSERT_TRUE(m_server.start(folder + "/LoginRefused.xml", transcript(), error, m_port,
                               MatchPlayers::matchCertificates().serverCertificate(), MatchPlayers::matchCertificates().serverKey()))
        << error;
    CTestGameClient refused(MatchPlayers::matchCertificates().caFile());
    logIn(refused);
    pollUntil(refused, [&] { return !arrivals(TGameMessageType::ServerMessage).empty(); }, 3.0);
    ASSERT_EQ(arrivals(TGameMessageType::ServerMessage).size(), 1u);
    EXPECT_EQ(MatchPlayers::matchDecode<SServerMessage>(arrivals(TGameMessageType::ServerMessage)[0]->bytes).text,
              "Login refused: the server is full");
    m_server.stop();

    SGameServerOptions options;
    options.scenario = "ReadyFail";
    options.scenarioFolder = folder;
    options.port = m_port;
    CGameServer failing(options);
    EXPECT_FALSE(failing.start(error));
    EXPECT_EQ(failing.getFailedReady(), 2);
}
