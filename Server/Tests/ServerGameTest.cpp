// The stand-in's worlds against a client on loopback: the state script, the flight of the player's ship from
// its inputs, actor states every tick, corrections, the timeline, the faults and the end.
#include "CTestCertificates.h"
#include "MatchPlayers.h"
#include "Common/Actors/CBodyComponent.h"
#include "Common/Actors/CEngineComponent.h"
#include "Common/Actors/CPlanetComponent.h"
#include "Common/Actors/ShipFlight.h"
#include "Common/Actors/CHardpointComponent.h"
#include "Common/Game/CGameProjectile.h"
#include "Common/Protocol/GameMessages.h"
#include "Common/TestSupport/CTestGame.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/TestSupport/SanitizerSlowdown.h"
#include "IKernel/Types/CNameTag.h"
#include "INetwork/Data/CNetworkSnapshot.h"
#include "IPhysics/Bodies/CPhysicsBody.h"
#include "IPhysics/CPhysics.h"
#include "OrvaneTestPaths.h"
#include "Server/CGameServer.h"
#include "Server/CServerScenario.h"
#include "Server/CServerWorld.h"
#include "IPhysics/Mesh/CPhysicsManager.h"
#include "IKernel/Resources/CResourceLocationManager.h"
#include "IKernel/Tests/TempFolder.h"
#include "Server/TestSupport/CStandInServer.h"
#include "Server/TestSupport/CTestGameClient.h"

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

using namespace Orvane::Engine;
using Orvane::Testing::CStandInServer;
using Orvane::Testing::CTestGameClient;
using Orvane::Testing::freeLoopbackPort;

namespace
{
    using TGameClock = std::chrono::steady_clock;
    constexpr double C_TICK = 1.0 / 64.0;

    struct SArrival
    {
        double time = 0.0;
        std::uint16_t type = 0;
        std::vector<std::uint8_t> bytes;
    };

    class ServerGameTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(MatchPlayers::matchCertificates().isReady());
            m_port = freeLoopbackPort();
            m_folder = MatchPlayers::matchCertificates().folder();
        }

        // A scenario of the test's certificate and port with the given elements after the accounts.
        std::string writeScenario(const std::string& body)
        {
            const std::string path = m_folder + "/game-" + std::to_string(m_port) + ".xml";
            std::ofstream(path) << "<Scenario Name='Game'><Server Port='" << m_port << "' Certificate='"
                                << MatchPlayers::matchCertificates().serverCertificate() << "' Key='"
                                << MatchPlayers::matchCertificates().serverKey() << "'/><Accounts><Account AuthId='-1'/></Accounts>"
                                << body << "</Scenario>\n";
            return path;
        }

        static std::string world(const std::string& attributes, const std::string& actors)
        {
            return "<World Data='" ORVANE_SOURCE_DIR "/Data/Dev' " + attributes + ">" + actors + "</World>";
        }

        std::string transcript() const { return m_folder + "/game-" + std::to_string(m_port) + ".json"; }

        void startServer(const std::string& scenario)
        {
            std::string error;
            ASSERT_TRUE(m_server.start(scenario, transcript(), error)) << error;
        }

        // Polls the client, keeping every message with its arrival time since the login, until done answers
        // true, the socket closes or the time runs out (longer in a sanitizer build). The server's ticks run on
        // the clock, so the time the process's threads waited for a processor meanwhile is added to the limit.
        void pollUntil(CTestGameClient& client, const std::function<bool()>& done, double seconds)
        {
            Orvane::Testing::CServerTimeLimit limit(seconds);
            while (!done() && limit.isOpen())
            {
                pollOnce(client);
            }
        }

        // Polls for a fixed stretch of the clock, a window in which a rate is counted: not stretched by the
        // processor wait, which summed over the threads outran the clock on a loaded machine.
        void pollFor(CTestGameClient& client, double seconds)
        {
            const auto end = TGameClock::now() + std::chrono::duration<double>(seconds);
            while (TGameClock::now() < end)
            {
                pollOnce(client);
            }
        }

        void pollOnce(CTestGameClient& client)
        {
            CTestGameClient::waitForData({&client});
            for (std::vector<std::uint8_t>& bytes : client.poll())
            {
                const double time = std::chrono::duration<double>(TGameClock::now() - m_loggedIn).count();
                const std::uint16_t type = MatchPlayers::matchTypeOf(bytes);
                m_arrivals.push_back({time, type, std::move(bytes)});
            }
            if (client.getState() >= TSocketState::Closed && m_closedAt < 0.0)
            {
                m_closedAt = std::chrono::duration<double>(TGameClock::now() - m_loggedIn).count();
            }
        }

        // Logs in and waits until the server has answered: with its world's welcome (the first message of a
        // tick) or a refusal. The first world of a process costs the most, and on a loaded machine its making
        // alone took up a test's time for the scenario, so the scenario's time is counted from the answer and
        // the making has only a guard against a hang.
        void logIn(CTestGameClient& client)
        {
            SLoginPayload login;
            login.userName = "Pilot Nine";
            ASSERT_TRUE(client.logIn(m_port, login));
            m_loggedIn = TGameClock::now();
            bool answered = false;
            pollUntil(
                client,
                [&]
                {
                    for (const nlohmann::json& line : m_server.sent())
                    {
                        answered = answered || line["tick"].get<std::int64_t>() >= 0 || line["name"] == "ServerMessage";
                    }
                    return answered;
                },
                60.0);
            ASSERT_TRUE(answered) << "the server did not answer the login";
            m_waitedAtLogin = CStandInServer::waitedForProcessor();
        }

        std::vector<const SArrival*> arrivals(TGameMessageType type) const
        {
            std::vector<const SArrival*> found;
            for (const SArrival& arrival : m_arrivals)
            {
                if (arrival.type == static_cast<std::uint16_t>(type))
                {
                    found.push_back(&arrival);
                }
            }
            return found;
        }

        // Every record of every ActorStates so far, decoded as the client decodes them (a snapshot per actor).
        std::vector<SActorStateRecord> actorStates()
        {
            std::map<std::uint16_t, CNetworkSnapshot> snapshots;
            std::vector<SActorStateRecord> records;
            for (const SArrival* arrival : arrivals(TGameMessageType::ActorStates))
            {
                CGameMessageReader reader(arrival->bytes);
                reader.readUInt16();
                SActorStatesMessage message;
                message.read(reader, [&](std::uint16_t id) -> CNetworkSnapshot& { return snapshots[id]; });
                records.insert(records.end(), message.records.begin(), message.records.end());
            }
            return records;
        }

        // The transcript's sent lines without what differs between runs (time and peer).
        std::vector<nlohmann::json> sentWithoutTimes() const
        {
            std::vector<nlohmann::json> lines = m_server.sent();
            for (nlohmann::json& line : lines)
            {
                line.erase("time");
                line.erase("peer");
            }
            return lines;
        }

        void resetRun()
        {
            m_arrivals.clear();
            m_closedAt = -1.0;
        }

        // A host's physics lock for the worlds that take one; it outlives the server.
        std::recursive_mutex m_physicsLock;
        CStandInServer m_server;
        std::uint16_t m_port = 0;
        std::string m_folder;
        TGameClock::time_point m_loggedIn;
        // Seconds the process's threads had waited for a processor when the server answered the login.
        double m_waitedAtLogin = 0.0;
        std::vector<SArrival> m_arrivals;
        double m_closedAt = -1.0;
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

namespace
{
    // A client's change of one byte-sized property of an actor's own properties.
    std::vector<std::uint8_t> propertyChange(std::uint32_t actorId, const char* name, std::uint8_t value)
    {
        CGameMessageWriter records;
        records.writeUInt16(static_cast<std::uint16_t>(actorId << 4));
        records.writeUInt32(CNameTag::computeHash(CString(name)));
        records.writeUInt8(value);
        CGameMessageWriter writer;
        SPropertyChangesMessage{TGameMessageType::PropertyChanges, 1, records.getBytes()}.write(writer);
        return writer.getBytes();
    }
} // namespace

// Two players in one match: each sees the other's ship made, moving and firing, the second's shots hit the
// first and both are told, the states both get of a ship agree, and the leaderboard lists both.
TEST_F(ServerGameTest, TwoPlayersShareOneMatch)
{
    startServer(writeScenario(world("PlayerClass='Fighter' PlayerTeam='1' PlayerPosition='0 0 0' PlayerSpacing='0 0 -0.03'",
                                    "<Actor Id='0' Class='Station' Team='1' Position='0 0 -5'/>") +
                              "<StateScript ViewedActor='0' GlobalState='2'/><Match WarmUp='0.2' Length='60'/>"));
    CTestGameClient first(MatchPlayers::matchCertificates().caFile());
    logIn(first);
    CTestGameClient second(MatchPlayers::matchCertificates().caFile());
    SLoginPayload login;
    login.userName = "Pilot Ten";
    ASSERT_TRUE(second.logIn(m_port, login));
    std::vector<SArrival> secondArrivals;
    const auto of = [](const std::vector<SArrival>& all, TGameMessageType type)
    {
        std::vector<std::vector<std::uint8_t>> found;
        for (const SArrival& arrival : all)
        {
            if (arrival.type == static_cast<std::uint16_t>(type))
            {
                found.push_back(arrival.bytes);
            }
        }
        return found;
    };
    const auto pollBoth = [&](const std::function<bool()>& done, double seconds)
    {
        pollUntil(
            first,
            [&]
            {
                for (std::vector<std::uint8_t>& bytes : second.poll())
                {
                    const std::uint16_t type = MatchPlayers::matchTypeOf(bytes);
                    secondArrivals.push_back({0.0, type, std::move(bytes)});
                }
                return done();
            },
            seconds);
    };
    // Both ask for a ship; each learns its own from SetState 1 and sees the other's made.
    pollBoth([&] { return !of(secondArrivals, TGameMessageType::ActorStates).empty(); }, 30.0);
    CGameMessageWriter request;
    SStateRequestMessage{1}.write(request);
    first.send(request.getBytes());
    pollBoth([&] { return !of(m_arrivals, TGameMessageType::SetState).empty() && m_arrivals.size() > 0 &&
                          of(m_arrivals, TGameMessageType::SetState).size() >= 2; }, 5.0);
    second.send(request.getBytes());
    const auto ownShip = [&](const std::vector<SArrival>& all)
    {
        for (const std::vector<std::uint8_t>& bytes : of(all, TGameMessageType::SetState))
        {
            const SSetStateMessage state = MatchPlayers::matchDecode<SSetStateMessage>(bytes);
            if (state.state == 1)
            {
                return state.actorId;
            }
        }
        return 0xFFFFFFFFu;
    };
    pollBoth([&] { return ownShip(secondArrivals) != 0xFFFFFFFFu; }, 5.0);
    const std::uint32_t firstShip = ownShip(m_arrivals);
    const std::uint32_t secondShip = ownShip(secondArrivals);
    ASSERT_NE(firstShip, 0xFFFFFFFFu);
    ASSERT_NE(secondShip, 0xFFFFFFFFu);
    ASSERT_NE(firstShip, secondShip);
    const auto made = [&](const std::vector<SArrival>& all, std::uint32_t actor)
    {
        const auto creates = of(all, TGameMessageType::CreateActor);
        return std::any_of(creates.begin(), creates.end(), [&](const std::vector<std::uint8_t>& bytes)
                           { return MatchPlayers::matchDecode<SCreateActorMessage>(bytes).actorId == actor; });
    };
    pollBoth([&] { return made(m_arrivals, secondShip); }, 5.0);
    EXPECT_TRUE(made(m_arrivals, secondShip));
    EXPECT_TRUE(made(secondArrivals, firstShip));

    // The first flies while the second, 30 m behind, powers up and holds its trigger.
    CNetworkSnapshot inputs;
    for (std::int32_t tick = 0; tick < 32; ++tick)
    {
        CGameMessageWriter writer;
        SPlayerInputMessage input;
        input.tick = tick;
        input.translation = SVec3DD(0.0, 0.0, -0.2);
        input.write(writer, inputs);
        first.send(writer.getBytes());
    }
    // The second holds still, its guns converging on the first ship ahead (the aim point in its own frame).
    CNetworkSnapshot secondInputs;
    for (std::int32_t tick = 0; tick < 192; ++tick)
    {
        CGameMessageWriter writer;
        SPlayerInputMessage input;
        input.tick = tick;
        input.aimPoint = SVec3DD(0.0, 0.0, 0.03);
        input.write(writer, secondInputs);
        second.send(writer.getBytes());
    }
    second.send(propertyChange(secondShip, "m_powerState", 1));
    second.send(propertyChange(secondShip, "m_primaryFireState", 1));
    pollBoth(
        [&]
        {
            const auto shots = of(m_arrivals, TGameMessageType::ComponentEvent);
            return shots.size() >= 8 && of(secondArrivals, TGameMessageType::ComponentEvent).size() >= 8;
        },
        10.0);
    // The second's shots hit the first: its player is told who hit it (HitSelf), the shooter sees its hit
    // land on the first ship (HitFeedback).
    const auto event = [&](const std::vector<SArrival>& all, const char* name, std::uint32_t actor,
                           std::uint32_t attacker)
    {
        for (const std::vector<std::uint8_t>& bytes : of(all, TGameMessageType::GameEvent))
        {
            const SGameEventMessage message = MatchPlayers::matchDecode<SGameEventMessage>(bytes);
            if (message.eventTag == CNameTag::computeHash(CString(name)) && message.actorId == actor &&
                (attacker == 0xFFFFFFFFu ||
                 (message.payload.size() >= 2 &&
                  static_cast<std::uint32_t>(message.payload[0] | (message.payload[1] << 8)) == attacker)))
            {
                return true;
            }
        }
        return false;
    };
    pollBoth([&] { return event(m_arrivals, "HitSelf", firstShip, secondShip) &&
                          event(secondArrivals, "HitFeedback", firstShip, 0xFFFFFFFFu); }, 10.0);
    EXPECT_TRUE(event(m_arrivals, "HitSelf", firstShip, secondShip)) << "the first player was not told of the hit";
    EXPECT_TRUE(event(secondArrivals, "HitFeedback", firstShip, 0xFFFFFFFFu)) << "the shooter saw no hit";
    // Both see the second's guns fire.
    for (const std::vector<SArrival>* all : {&m_arrivals, &secondArrivals})
    {
        const auto shots = of(*all, TGameMessageType::ComponentEvent);
        EXPECT_TRUE(std::any_of(shots.begin(), shots.end(), [&](const std::vector<std::uint8_t>& bytes)
                                {
                                    const auto records = MatchPlayers::matchDecode<SComponentEventMessage>(bytes).records;
                                    return !records.empty() && records[0].actorId == secondShip;
                                }));
    }
    // The second's own changes (power, trigger) reach the first.
    const auto changesOf = [&](const std::vector<SArrival>& all, std::uint32_t actor)
    {
        std::size_t found = 0;
        for (const std::vector<std::uint8_t>& bytes : of(all, TGameMessageType::PropertyChanges))
        {
            const SPropertyChangesMessage message = MatchPlayers::matchDecode<SPropertyChangesMessage>(bytes);
            if (message.records.size() >= 2 &&
                static_cast<std::uint32_t>(message.records[0] | (message.records[1] << 8)) == ((actor & 0xFFFFu) << 4))
            {
                ++found;
            }
        }
        return found;
    };
    EXPECT_GT(changesOf(m_arrivals, secondShip), 0u);
    // The first ship flew, and the two clients' last states of it agree within the distance it covers in the few
    // ticks that may part the two clients' last messages.
    const auto lastRecord = [&](const std::vector<SArrival>& all, std::uint32_t actor)
    {
        std::map<std::uint16_t, CNetworkSnapshot> snapshots;
        SActorStateRecord last;
        last.position = SVec3DD(1e9);
        for (const std::vector<std::uint8_t>& bytes : of(all, TGameMessageType::ActorStates))
        {
            CGameMessageReader reader(bytes);
            reader.readUInt16();
            SActorStatesMessage message;
            message.read(reader, [&](std::uint16_t id) -> CNetworkSnapshot& { return snapshots[id]; });
            for (const SActorStateRecord& record : message.records)
            {
                if (record.actorId == actor)
                {
                    last = record;
                }
            }
        }
        return last;
    };
    const auto lastPosition = [&](const std::vector<SArrival>& all, std::uint32_t actor)
    { return lastRecord(all, actor).position; };
    // The first is told where the second aims, so that it converges the second's guns there too.
    EXPECT_LT((lastRecord(m_arrivals, secondShip).aimPoint - SVec3DD(0.0, 0.0, 0.03)).length(), 1e-3);
    // Each sees the other's ship move (the second's guns push it back as they fire), and the last states the
    // two clients have of a ship agree within what it covers in the few ticks that may part their last messages.
    for (const std::uint32_t ship : {firstShip, secondShip})
    {
        const SVec3DD seenByFirst = lastPosition(m_arrivals, ship);
        const SVec3DD seenBySecond = lastPosition(secondArrivals, ship);
        EXPECT_LT((seenByFirst - seenBySecond).length(), 0.01) << ship;
    }
    pollBoth([&] { return lastPosition(secondArrivals, firstShip).length() > 0.001; }, 5.0);
    EXPECT_GT(lastPosition(secondArrivals, firstShip).length(), 0.001) << "the first ship did not fly";
    // The leaderboard: the first got the whole board with its own line, then the second's line.
    std::vector<std::string> names;
    for (const std::vector<std::uint8_t>& bytes : of(m_arrivals, TGameMessageType::Leaderboard))
    {
        for (const SLeaderboardEntry& entry : MatchPlayers::matchDecode<SLeaderboardMessage>(bytes).entries)
        {
            names.push_back(entry.name);
        }
    }
    EXPECT_NE(std::find(names.begin(), names.end(), "Pilot Nine"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "Pilot Ten"), names.end());
    EXPECT_EQ(first.getState(), TSocketState::Open);
    EXPECT_EQ(second.getState(), TSocketState::Open);
}

// A player alone in the project's Local match whose ship comes near the station: the server's raiders come for
// it, their hits take its hull down, and the leaderboard lists the player and the raiders.
TEST_F(ServerGameTest, TheLocalRaidersEngageALonePlayerNearTheStation)
{
    std::ifstream file(ORVANE_SOURCE_DIR "/Server/Scenarios/Local.xml");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto replace = [&text](const std::string& from, const std::string& to)
    {
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    replace("Data=\"../../Data/Dev\"", "Data=\"" ORVANE_SOURCE_DIR "/Data/Dev\"");
    // Between the station and the raiders' places; the spawn point itself lies beyond their reach.
    replace("PlayerPosition=\"-900 450 -1490\"", "PlayerPosition=\"-900 450 -1496\"");
    const std::string scenario = m_folder + "/local-" + std::to_string(m_port) + ".xml";
    std::ofstream(scenario) << text;
    std::string error;
    ASSERT_TRUE(m_server.start(scenario, transcript(), error, m_port, MatchPlayers::matchCertificates().serverCertificate(),
                               MatchPlayers::matchCertificates().serverKey()))
        << error;
    CTestGameClient client(MatchPlayers::matchCertificates().caFile());
    logIn(client);
    CGameMessageWriter request;
    SStateRequestMessage{1}.write(request);
    client.send(request.getBytes());
    const auto hitSelf = [&]
    {
        for (const SArrival* arrival : arrivals(TGameMessageType::GameEvent))
        {
            if (MatchPlayers::matchDecode<SGameEventMessage>(arrival->bytes).eventTag == CNameTag::computeHash(CString("HitSelf")))
            {
                return true;
            }
        }
        return false;
    };
    pollUntil(client, hitSelf, 60.0);
    EXPECT_TRUE(hitSelf()) << "no raider hit the player's ship";
    std::vector<std::string> names;
    for (const SArrival* arrival : arrivals(TGameMessageType::Leaderboard))
    {
        for (const SLeaderboardEntry& entry : MatchPlayers::matchDecode<SLeaderboardMessage>(arrival->bytes).entries)
        {
            names.push_back(entry.name);
        }
    }
    for (const char* name : {"Pilot Nine", "Raider One", "Raider Two"})
    {
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    }
    // The carrier, a capital ship, is always shown (bit 0 of its indicator's flags): the star map lists it with
    // the planet and the station; the fighters are not.
    std::map<std::uint16_t, std::uint16_t> flags;
    for (const SArrival* arrival : arrivals(TGameMessageType::Indicator))
    {
        const SIndicatorMessage indicator = MatchPlayers::matchDecode<SIndicatorMessage>(arrival->bytes);
        flags[indicator.actorId] = indicator.flags;
    }
    EXPECT_EQ(flags[2], 1u);
    for (const std::uint16_t fighter : {3, 4, 5})
    {
        EXPECT_EQ(flags[fighter], 0u) << fighter;
    }
}

// Sixteen players in one match for ten seconds (outside CI: --gtest_also_run_disabled_tests): every connection
// stays open, the match keeps its 64 ticks a second, and the players' shots hit the ships ahead of them; the
// figures are printed.
TEST_F(ServerGameTest, DISABLED_SixteenPlayersStayConnected)
{
    startServer(writeScenario(world("PlayerClass='Fighter' PlayerTeam='1' PlayerPosition='0 0 0' PlayerSpacing='0 0 -0.03'",
                                    "<Actor Id='0' Class='Station' Team='1' Position='0 0 -5'/>"
                                    "<Actor Id='1' Class='Fighter' Team='2' Position='3 0 0' Pilot='Server'/>") +
                              "<StateScript ViewedActor='0' GlobalState='2'/><Match WarmUp='1' Length='600'/>"));
    constexpr int C_PLAYERS = 16;
    std::vector<std::unique_ptr<CTestGameClient>> clients;
    for (int i = 0; i < C_PLAYERS; ++i)
    {
        clients.push_back(std::make_unique<CTestGameClient>(MatchPlayers::matchCertificates().caFile()));
        SLoginPayload login;
        login.userName = "Pilot " + std::to_string(i);
        ASSERT_TRUE(clients.back()->logIn(m_port, login)) << i;
    }
    CGameMessageWriter request;
    SStateRequestMessage{1}.write(request);
    for (auto& client : clients)
    {
        client->send(request.getBytes());
    }
    const auto start = TGameClock::now();
    std::vector<std::size_t> received(C_PLAYERS, 0);
    // Each player powers its ship up and holds its trigger once it has it: the ships stand in line, each
    // 30 m behind the one before, so each one's guns point at the ship ahead.
    std::vector<std::uint32_t> ships(C_PLAYERS, 0xFFFFFFFFu);
    std::vector<std::size_t> hitsTaken(C_PLAYERS, 0);
    std::vector<std::size_t> hitsMade(C_PLAYERS, 0);
    const std::uint32_t hitSelf = CNameTag::computeHash(CString("HitSelf"));
    const std::uint32_t hitFeedback = CNameTag::computeHash(CString("HitFeedback"));
    while (TGameClock::now() - start < std::chrono::seconds(10))
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (std::size_t i = 0; i < C_PLAYERS; ++i)
        {
            for (const std::vector<std::uint8_t>& bytes : clients[i]->poll())
            {
                ++received[i];
                const auto type = static_cast<TGameMessageType>(MatchPlayers::matchTypeOf(bytes));
                if (type == TGameMessageType::SetState && ships[i] == 0xFFFFFFFFu &&
                    MatchPlayers::matchDecode<SSetStateMessage>(bytes).state == 1)
                {
                    ships[i] = MatchPlayers::matchDecode<SSetStateMessage>(bytes).actorId;
                    clients[i]->send(propertyChange(ships[i], "m_powerState", 1));
                    clients[i]->send(propertyChange(ships[i], "m_primaryFireState", 1));
                }
                else if (type == TGameMessageType::GameEvent)
                {
                    const std::uint32_t tag = MatchPlayers::matchDecode<SGameEventMessage>(bytes).eventTag;
                    hitsTaken[i] += tag == hitSelf ? 1 : 0;
                    hitsMade[i] += tag == hitFeedback ? 1 : 0;
                }
            }
        }
    }
    const double seconds = std::chrono::duration<double>(TGameClock::now() - start).count();
    std::map<std::string, std::int64_t> firstTick;
    std::map<std::string, std::int64_t> lastTick;
    for (const nlohmann::json& line : m_server.sent())
    {
        const std::string peer = line["peer"].get<std::string>();
        const std::int64_t tick = line["tick"].get<std::int64_t>();
        if (tick >= 0)
        {
            lastTick[peer] = tick;
        }
    }
    int open = 0;
    for (auto& client : clients)
    {
        open += client->getState() == TSocketState::Open ? 1 : 0;
    }
    std::int64_t fewest = std::numeric_limits<std::int64_t>::max();
    for (const auto& [peer, tick] : lastTick)
    {
        fewest = std::min(fewest, tick);
    }
    const auto players = [](const std::vector<std::size_t>& counts)
    { return std::count_if(counts.begin(), counts.end(), [](std::size_t n) { return n > 0; }); };
    std::printf("16 players: %d of %d connections open after %.1f s; the last welcomed player's %lld ticks, %.1f a "
                "second; messages received per player: %zu to %zu; %d players were hit (%zu hits), %d saw their "
                "hits land (%zu)\n",
                open, C_PLAYERS, seconds, static_cast<long long>(fewest), static_cast<double>(fewest) / seconds,
                *std::min_element(received.begin(), received.end()), *std::max_element(received.begin(), received.end()),
                static_cast<int>(players(hitsTaken)), std::accumulate(hitsTaken.begin(), hitsTaken.end(), std::size_t{0}),
                static_cast<int>(players(hitsMade)), std::accumulate(hitsMade.begin(), hitsMade.end(), std::size_t{0}));
    // Every ship but the first in line has one ahead of it to hit.
    EXPECT_GE(players(hitsMade), C_PLAYERS - 1);
    EXPECT_EQ(open, C_PLAYERS);
    EXPECT_GT(static_cast<double>(fewest) / seconds, 60.0);
}

// A fight: a sentry 300 m ahead, a bomber that outlasts a fighter, holds its trigger toward the player's spawn
// point. Every actor gets its HUD
// indicator. The player's ship, powered and its trigger held, fires (message 32 names its hardpoints with the
// seed) and its hits are reported to it (HitFeedback on the sentry); the sentry's hits on it come as HitSelf,
// its hull falls, it dies (the positional Death), and once its dying time has run the client is sent back to
// the spawn menu and the ship goes; the next request makes a new one. A change of another actor's property is
// refused.
TEST_F(ServerGameTest, AFightFiresHitsDestroysAndTheNextRequestRespawns)
{
    startServer(writeScenario(
        world("PlayerClass='Fighter' PlayerTeam='1' PlayerPosition='0 0 0'",
              "<Actor Id='0' Class='Bomber' Team='2' Position='0 0 0.3' Facing='0 0 -1' Fire='true'/>") +
        "<StateScript ViewedActor='0' GlobalState='2'/>"));
    CTestGameClient client(MatchPlayers::matchCertificates().caFile());
    logIn(client);
    CGameMessageWriter request;
    SStateRequestMessage{1}.write(request);
    client.send(request.getBytes());
    pollUntil(client, [&] { return arrivals(TGameMessageType::Indicator).size() >= 2; }, 5.0);
    std::map<std::uint16_t, SIndicatorMessage> indicators;
    for (const SArrival* arrival : arrivals(TGameMessageType::Indicator))
    {
        const SIndicatorMessage indicator = MatchPlayers::matchDecode<SIndicatorMessage>(arrival->bytes);
        indicators[indicator.actorId] = indicator;
    }
    ASSERT_EQ(indicators.size(), 2u);
    EXPECT_EQ(indicators[0].indicatorType, 1);
    EXPECT_EQ(indicators[0].teamId, 2);
    EXPECT_EQ(indicators[0].label, "Bomber");
    EXPECT_EQ(indicators[0].position, SVec3DD(0.0, 0.0, 0.3));
    EXPECT_GT(indicators[0].radius, 0.0f);
    EXPECT_EQ(indicators[1].label, "Pilot Nine");
    EXPECT_EQ(indicators[1].teamId, 1);

    // Power on and the trigger held; a change of the sentry's trigger is not the client's to make.
    client.send(propertyChange(1, "m_powerState", 1));
    client.send(propertyChange(1, "m_primaryFireState", 1));
    client.send(propertyChange(0, "m_primaryFireState", 0));
    const auto died = [&](std::uint32_t actor)
    {
        for (const SArrival* arrival : arrivals(TGameMessageType::PositionalEvent))
        {
            if (MatchPlayers::matchDecode<SPositionalEventMessage>(arrival->bytes).actorId == static_cast<std::int32_t>(actor))
            {
                return true;
            }
        }
        return false;
    };
    // The welcome's spawn menu, the ship's state, then the spawn menu again.
    const auto backInTheSpawnMenu = [&]
    {
        std::size_t menus = 0;
        for (const SArrival& arrival : m_arrivals)
        {
            if (arrival.type == static_cast<std::uint16_t>(TGameMessageType::SetState) &&
                MatchPlayers::matchDecode<SSetStateMessage>(arrival.bytes).state == 0)
            {
                ++menus;
            }
        }
        return menus >= 2;
    };
    // The ship's deletion and its reference's removal may come in a datagram after the spawn menu's.
    pollUntil(client,
              [&]
              {
                  return backInTheSpawnMenu() && !arrivals(TGameMessageType::DeleteActor).empty() &&
                         !arrivals(TGameMessageType::RemoveActorReference).empty();
              },
              12.0);
    ASSERT_TRUE(died(1)) << "the player's ship was not destroyed";
    ASSERT_TRUE(backInTheSpawnMenu());

    std::map<std::uint16_t, int> firedBy;
    for (const SArrival* arrival : arrivals(TGameMessageType::ComponentEvent))
    {
        for (const SComponentEventRecord& record : MatchPlayers::matchDecode<SComponentEventMessage>(arrival->bytes).records)
        {
            ++firedBy[record.actorId];
            // The two guns, each on its own timer; the missile and chaff stay.
            for (const std::uint8_t hardpoint : record.hardpoints)
            {
                EXPECT_LE(hardpoint, 1);
            }
        }
    }
    EXPECT_GT(firedBy[0], 8);
    EXPECT_GT(firedBy[1], 8);
    std::map<std::string, std::vector<SGameEventMessage>> events;
    for (const SArrival* arrival : arrivals(TGameMessageType::GameEvent))
    {
        const SGameEventMessage event = MatchPlayers::matchDecode<SGameEventMessage>(arrival->bytes);
        for (const char* name : {"HitFeedback", "HitSelf"})
        {
            if (event.eventTag == CNameTag::computeHash(CString(name)))
            {
                events[name].push_back(event);
            }
        }
    }
    ASSERT_FALSE(events["HitFeedback"].empty());
    EXPECT_EQ(events["HitFeedback"][0].actorId, 0u);
    ASSERT_FALSE(events["HitSelf"].empty());
    float hull = 0.0f;
    float shield = 0.0f;
    for (const SGameEventMessage& event : events["HitSelf"])
    {
        EXPECT_EQ(event.actorId, 1u);
        CGameMessageReader payload(event.payload);
        EXPECT_EQ(payload.readUInt16(), 0);
        EXPECT_EQ(payload.readUInt16(), 0);
        for (int axis = 0; axis < 3; ++axis)
        {
            const float at = payload.readFloat();
            EXPECT_GE(at, -1.0f);
            EXPECT_LE(at, 1.0f);
        }
        hull += payload.readFloat();
        shield += payload.readFloat();
    }
    // The shield took the first hits, the hull the rest, all of its 400 points.
    EXPECT_FLOAT_EQ(hull, 400.0f);
    EXPECT_GT(shield, 200.0f);

    std::vector<std::uint32_t> deleted;
    for (const SArrival* arrival : arrivals(TGameMessageType::DeleteActor))
    {
        deleted.push_back(MatchPlayers::matchDecode<SDeleteActorMessage>(arrival->bytes).actorId);
    }
    EXPECT_EQ(deleted, std::vector<std::uint32_t>{1});
    ASSERT_EQ(arrivals(TGameMessageType::RemoveActorReference).size(), 1u);
    EXPECT_EQ(MatchPlayers::matchDecode<SRemoveActorReferenceMessage>(arrivals(TGameMessageType::RemoveActorReference)[0]->bytes).actorId, 1);

    // Respawned: a new ship at the spawn point.
    const std::size_t created = arrivals(TGameMessageType::CreateActor).size();
    client.send(request.getBytes());
    pollUntil(client, [&] { return arrivals(TGameMessageType::CreateActor).size() > created; }, 5.0);
    ASSERT_GT(arrivals(TGameMessageType::CreateActor).size(), created);
    const SCreateActorMessage ship = MatchPlayers::matchDecode<SCreateActorMessage>(arrivals(TGameMessageType::CreateActor).back()->bytes);
    EXPECT_EQ(ship.actorId, 1u);
    EXPECT_EQ(ship.pose.position, SVec3DD(0.0, 0.0, 0.0));
}

// A match announces a battle about each structure and large ship, with each team's strength near it, and
// a destroyed target comes back at its place after the match's respawn time, as the server's own ships do: the
// players see it made again with its HUD indicator, and a player's ship never takes its id meanwhile.
TEST_F(ServerGameTest, AMatchAnnouncesItsBattlesAndBringsADestroyedTargetBack)
{
    startServer(writeScenario(
        world("PlayerClass='Fighter' PlayerTeam='1' PlayerPosition='0 0 -1'",
              "<Actor Id='0' Class='Fighter' Team='1' Position='0 0 0' Fire='true'/>"
              "<Actor Id='1' Class='Interceptor' Team='2' Position='0 0 0.03' Facing='0 0 -1'/>"
              "<Actor Id='2' Class='Station' Team='1' Position='0 0 -3'/>"
              "<Actor Id='3' Class='Carrier' Team='2' Position='1 0 0.5'/>") +
        "<StateScript ViewedActor='2' GlobalState='2'/><Match WarmUp='0' Length='600' Respawn='0.5'/>"));
    CTestGameClient client(MatchPlayers::matchCertificates().caFile());
    logIn(client);
    const auto count = [&](TGameMessageType type, std::uint32_t actor)
    {
        std::size_t found = 0;
        for (const SArrival* arrival : arrivals(type))
        {
            found += type == TGameMessageType::CreateActor ? MatchPlayers::matchDecode<SCreateActorMessage>(arrival->bytes).actorId == actor
                     : type == TGameMessageType::DeleteActor ? MatchPlayers::matchDecode<SDeleteActorMessage>(arrival->bytes).actorId == actor
                     : MatchPlayers::matchDecode<SIndicatorMessage>(arrival->bytes).actorId == actor;
        }
        return found;
    };
    pollUntil(client, [&] { return count(TGameMessageType::DeleteActor, 1) == 1; }, 30.0);
    ASSERT_EQ(count(TGameMessageType::DeleteActor, 1), 1u) << "the sentry did not destroy the target";
    // A ship asked for while the target is away takes an id of its own.
    CGameMessageWriter request;
    SStateRequestMessage{1}.write(request);
    client.send(request.getBytes());
    // Its indicator is sent right after it, but may travel in a later datagram than the creation: both are
    // awaited.
    pollUntil(client, [&]
              { return count(TGameMessageType::CreateActor, 1) == 2 && count(TGameMessageType::Indicator, 1) == 2; },
              5.0);
    EXPECT_EQ(count(TGameMessageType::CreateActor, 1), 2u) << "the target did not come back";
    EXPECT_EQ(count(TGameMessageType::Indicator, 1), 2u) << "the target came back without its indicator";
    const SArrival* made = nullptr;
    for (const SArrival* arrival : arrivals(TGameMessageType::CreateActor))
    {
        made = MatchPlayers::matchDecode<SCreateActorMessage>(arrival->bytes).actorId == 1 ? arrival : made;
    }
    ASSERT_NE(made, nullptr);
    EXPECT_LT(MatchPlayers::matchDecode<SCreateActorMessage>(made->bytes).pose.position.distance(SVec3DD(0.0, 0.0, 0.03)), 1e-6);
    for (const SArrival* arrival : arrivals(TGameMessageType::SetState))
    {
        const SSetStateMessage state = MatchPlayers::matchDecode<SSetStateMessage>(arrival->bytes);
        if (state.state == 1)
        {
            EXPECT_GT(state.actorId, 3u);
        }
    }
    // The battles: the first list came before the target died, with both teams' ships near each location; a
    // later one has the second team weaker, its target's hull down.
    std::vector<SBattleMissionsMessage> battles;
    for (const SArrival* arrival : arrivals(TGameMessageType::BattleMissions))
    {
        battles.push_back(MatchPlayers::matchDecode<SBattleMissionsMessage>(arrival->bytes));
    }
    ASSERT_GE(battles.size(), 2u);
    for (const SBattleMissionsMessage& message : battles)
    {
        EXPECT_EQ(message.replace, 1);
        ASSERT_EQ(message.missions.size(), 2u);
        EXPECT_EQ(message.missions[0].battleId, 2);
        EXPECT_EQ(message.missions[0].targetActorId, 2);
        EXPECT_EQ(message.missions[0].defendingTeam, 1);
        EXPECT_EQ(message.missions[1].targetActorId, 3);
        EXPECT_EQ(message.missions[1].defendingTeam, 2);
        EXPECT_EQ(message.missions[0].showOdds, 1);
        EXPECT_GT(message.missions[0].timer, 500.0f);
        EXPECT_EQ(message.missions[0].teamValues[0], 0);
    }
    const SBattleMissionRecord& before = battles.front().missions[0];
    EXPECT_GT(before.teamValues[1], 5000);
    EXPECT_GT(before.teamValues[2], 3000);
    EXPECT_TRUE(std::any_of(battles.begin(), battles.end(), [&](const SBattleMissionsMessage& message)
                            { return message.missions[0].teamValues[2] < before.teamValues[2]; }));
}

// The player's commands: its ship self-destructs as a kill does (the death, the dying time, the spawn menu and
// one more death on its line), the next ship is of the class it chose (not a class that is no ship) and of the
// team it changed to, and its board line moves to that team.
TEST_F(ServerGameTest, ThePlayersCommandsDestroyItsShipChooseTheNextAndChangeItsTeam)
{
    startServer(writeScenario(
        world("PlayerClass='Fighter' PlayerTeam='1' PlayerPosition='0 0 -1'",
              "<Actor Id='0' Class='Station' Team='1' Position='0 0 -3'/>"
              "<Actor Id='1' Class='Bomber' Team='2' Position='2 0 0'/>") +
        "<StateScript ViewedActor='0' GlobalState='2'/><Match WarmUp='0' Length='600' Respawn='8'/>"));
    CTestGameClient client(MatchPlayers::matchCertificates().caFile());
    logIn(client);
    const auto command = [&](const char* name, std::int32_t actor)
    {
        CGameMessageWriter writer;
        SClientGameEventMessage{actor, CNameTag::computeHash(CString(name)), {}}.write(writer);
        client.send(writer.getBytes());
    };
    const auto states = [&](std::uint8_t state)
    {
        std::vector<std::uint32_t> actors;
        for (const SArrival* arrival : arrivals(TGameMessageType::SetState))
        {
            const SSetStateMessage message = MatchPlayers::matchDecode<SSetStateMessage>(arrival->bytes);
            if (message.state == state)
            {
                actors.push_back(message.actorId);
            }
        }
        return actors;
    };
    const auto created = [&](std::uint32_t actor)
    {
        std::vector<SCreateActorMessage> found;
        for (const SArrival* arrival : arrivals(TGameMessageType::CreateActor))
        {
            const SCreateActorMessage message = MatchPlayers::matchDecode<SCreateActorMessage>(arrival->bytes);
            if (message.actorId == actor)
            {
                found.push_back(message);
            }
        }
        return found;
    };
    CGameMessageWriter request;
    SStateRequestMessage{1}.write(request);
    client.send(request.getBytes());
    pollUntil(client, [&] { return !states(1).empty(); }, 5.0);
    ASSERT_EQ(states(1).size(), 1u);
    const std::uint32_t ship = states(1)[0];
    ASSERT_EQ(created(ship).size(), 1u);
    ASSERT_EQ(created(0).size(), 1u);
    ASSERT_EQ(created(1).size(), 1u);
    const std::uint8_t fighter = created(ship)[0].actorClassId;
    const std::uint8_t bomber = created(1)[0].actorClassId;

    // The bomber is a ship to spawn in; a station and ids outside the class list are not, and leave the choice.
    command("SetSpawnShipType", bomber);
    command("SetSpawnShipType", created(0)[0].actorClassId);
    command("SetSpawnShipType", 250);
    command("SetSpawnShipType", -1);
    command("Death", -1);
    const auto died = [&]
    {
        for (const SArrival* arrival : arrivals(TGameMessageType::PositionalEvent))
        {
            const SPositionalEventMessage event = MatchPlayers::matchDecode<SPositionalEventMessage>(arrival->bytes);
            if (event.actorId == static_cast<std::int32_t>(ship) && event.eventTag == CNameTag::computeHash(CString("Death")))
            {
                return arrival->time;
            }
        }
        return -1.0;
    };
    pollUntil(client, [&] { return states(0).size() >= 2; }, 10.0);
    ASSERT_GE(died(), 0.0) << "no Death for the player's ship";
    ASSERT_EQ(states(0).size(), 2u) << "not back in the spawn menu";
    const SArrival* deleted = arrivals(TGameMessageType::DeleteActor).empty() ? nullptr : arrivals(TGameMessageType::DeleteActor)[0];
    ASSERT_NE(deleted, nullptr);
    EXPECT_EQ(MatchPlayers::matchDecode<SDeleteActorMessage>(deleted->bytes).actorId, ship);
    // Gone after the hull's dying time, not at once.
    EXPECT_GT(deleted->time - died(), 1.0);
    // The death counts on the player's line, and no kill for anybody.
    std::int32_t deaths = 0;
    std::int32_t kills = 0;
    for (const SArrival* arrival : arrivals(TGameMessageType::Leaderboard))
    {
        const SLeaderboardMessage board = MatchPlayers::matchDecode<SLeaderboardMessage>(arrival->bytes);
        for (const SLeaderboardEntry& entry : board.entries)
        {
            if (board.mode == 1 && entry.index == 0)
            {
                deaths = entry.deaths;
            }
            kills += board.mode == 1 ? entry.kills : 0;
        }
    }
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(kills, 0);

    // Team 1 of the match's three goes to 2; the line moves with it, and the next ship is a bomber of team 2.
    const std::size_t boards = arrivals(TGameMessageType::Leaderboard).size();
    command("CycleTeam", -1);
    client.send(request.getBytes());
    // The line's new team goes out with the second's team changes.
    pollUntil(client, [&] { return states(1).size() >= 2 && arrivals(TGameMessageType::Leaderboard).size() > boards; },
              5.0);
    ASSERT_EQ(states(1).size(), 2u);
    ASSERT_GT(arrivals(TGameMessageType::Leaderboard).size(), boards);
    const SLeaderboardMessage line = MatchPlayers::matchDecode<SLeaderboardMessage>(arrivals(TGameMessageType::Leaderboard)[boards]->bytes);
    ASSERT_EQ(line.entries.size(), 1u);
    EXPECT_EQ(line.entries[0].name, "Pilot Nine");
    EXPECT_EQ(line.mode, 0);
    EXPECT_EQ(line.entries[0].team, 2);
    const std::vector<SCreateActorMessage> next = created(states(1)[1]);
    ASSERT_FALSE(next.empty());
    EXPECT_EQ(next.back().actorClassId, bomber);
    EXPECT_NE(next.back().actorClassId, fighter);
    EXPECT_EQ(next.back().teamId, 2);
    // Two more changes come round to team 1 again; then a flood of 300 more (a whole number of rounds). The
    // players are sent the line's team at most once a second, not once a change.
    const auto lastTeam = [&]
    { return MatchPlayers::matchDecode<SLeaderboardMessage>(arrivals(TGameMessageType::Leaderboard).back()->bytes).entries.at(0).team; };
    command("CycleTeam", -1);
    command("CycleTeam", -1);
    pollUntil(client, [&] { return arrivals(TGameMessageType::Leaderboard).size() > boards + 1 && lastTeam() == 1; }, 5.0);
    EXPECT_EQ(lastTeam(), 1);
    const std::size_t beforeFlood = arrivals(TGameMessageType::Leaderboard).size();
    for (int change = 0; change < 300; ++change)
    {
        command("CycleTeam", -1);
    }
    const auto floodStart = TGameClock::now();
    pollFor(client, 2.5);
    const double floodSeconds = std::chrono::duration<double>(TGameClock::now() - floodStart).count();
    EXPECT_EQ(lastTeam(), 1);
    EXPECT_LE(static_cast<double>(arrivals(TGameMessageType::Leaderboard).size() - beforeFlood), floodSeconds + 2.0);
}

// At the end of a match the players see the board, and no ship is made while it shows; then the next match
// starts with its warm-up: each player back in the spawn menu with its ship gone, the board from zero, the
// connection open, and a spawn request makes a ship again.
TEST_F(ServerGameTest, AMatchsEndLeadsIntoTheNextMatch)
{
    startServer(writeScenario(
        world("PlayerClass='Fighter' PlayerTeam='1' PlayerPosition='0 0 -1'", "<Actor Id='0' Class='Station' Team='1' Position='0 0 -3'/>") +
        "<StateScript ViewedActor='0' GlobalState='2'/><Match WarmUp='0' Length='1' Ending='1' Respawn='8'/>"));
    CTestGameClient client(MatchPlayers::matchCertificates().caFile());
    logIn(client);
    CGameMessageWriter request;
    SStateRequestMessage{1}.write(request);
    client.send(request.getBytes());
    // A death on the board, to be forgotten by the next match.
    CGameMessageWriter death;
    SClientGameEventMessage{-1, CNameTag::computeHash(CString("Death")), {}}.write(death);
    client.send(death.getBytes());
    // The global states the player was sent, in order.
    const auto globalStates = [&]
    {
        std::vector<int> states;
        for (const SArrival* arrival : arrivals(TGameMessageType::PropertyChanges))
        {
            const SPropertyChangesMessage changes = MatchPlayers::matchDecode<SPropertyChangesMessage>(arrival->bytes);
            for (int state = 0; state <= 4; ++state)
            {
                CGameMessageWriter record;
                record.writeUInt16(2);
                record.writeUInt32(CNameTag::computeHash(CString("m_globalState")));
                record.writeUInt8(static_cast<std::uint8_t>(state));
                if (std::search(changes.records.begin(), changes.records.end(), record.getBytes().begin(),
                                record.getBytes().end()) != changes.records.end())
                {
                    states.push_back(state);
                }
            }
        }
        return states;
    };
    const auto menus = [&]
    {
        std::size_t found = 0;
        for (const SArrival* arrival : arrivals(TGameMessageType::SetState))
        {
            found += MatchPlayers::matchDecode<SSetStateMessage>(arrival->bytes).state == 0;
        }
        return found;
    };
    const auto lastState = [&]
    {
        const std::vector<const SArrival*> sets = arrivals(TGameMessageType::SetState);
        return sets.empty() ? -1 : static_cast<int>(MatchPlayers::matchDecode<SSetStateMessage>(sets.back()->bytes).state);
    };
    pollUntil(client, [&] { return !globalStates().empty() && globalStates().back() == 4; }, 5.0);
    ASSERT_EQ(globalStates(), (std::vector<int>{2, 3, 4})) << "the match did not end";
    const SLeaderboardMessage last = MatchPlayers::matchDecode<SLeaderboardMessage>(arrivals(TGameMessageType::Leaderboard).back()->bytes);
    ASSERT_EQ(last.entries.size(), 1u);
    EXPECT_EQ(last.entries[0].deaths, 1);
    // Between the matches a spawn request makes nothing.
    const std::size_t shipsBefore = arrivals(TGameMessageType::CreateActor).size();
    client.send(request.getBytes());
    // The spawn menu is sent at once; the world's new global state comes with its next property changes. The
    // self-destructed ship's own menu may come before the match ends or not, as the machine's pace has it.
    const std::size_t menusAtEnd = menus();
    pollUntil(client, [&] { return menus() > menusAtEnd && globalStates().size() >= 4; }, 5.0);
    ASSERT_GE(menus(), 2u);
    ASSERT_EQ(lastState(), 0) << "not back in the spawn menu";
    EXPECT_EQ(arrivals(TGameMessageType::CreateActor).size(), shipsBefore);
    ASSERT_GE(globalStates().size(), 4u);
    EXPECT_EQ(globalStates()[3], 2);
    ASSERT_EQ(arrivals(TGameMessageType::DeleteActor).size(), 1u);
    // The new board, whole, with the player's own line.
    const SLeaderboardMessage board = MatchPlayers::matchDecode<SLeaderboardMessage>(arrivals(TGameMessageType::Leaderboard).back()->bytes);
    EXPECT_EQ(board.mode, 0);
    ASSERT_EQ(board.entries.size(), 1u);
    EXPECT_EQ(board.ownIndex, 0);
    EXPECT_EQ(board.entries[0].deaths, 0);
    // The next match takes a ship.
    client.send(request.getBytes());
    pollUntil(client, [&] { return arrivals(TGameMessageType::CreateActor).size() > shipsBefore; }, 5.0);
    EXPECT_GT(arrivals(TGameMessageType::CreateActor).size(), shipsBefore);
    EXPECT_LT(m_closedAt, 0.0) << "the connection closed";
}
