// The network manager against the stand-in server on 127.0.0.1: the actors the server makes, deletes and moves,
// the server's states, message 17 of the controlled ship read from the server's transcript, a live session
// recorded and played back, and the protocol errors that close the connection.
#include "CTestCertificates.h"
#include "Client/Actors/CClientActorManager.h"
#include "Client/CClient.h"
#include "Client/CClientGameManager.h"
#include "Client/Game/CClientMissionManager.h"
#include "Client/Events/CClientStateManager.h"
#include "Client/Networking/CClientNetwork.h"
#include "Client/Networking/CClientNetworkManager.h"
#include "Client/Player/CClientPlayer.h"
#include "Client/SLoginParameters.h"
#include "Client/TestSupport/CHeadlessClientTest.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Game/CGameGlobal.h"
#include "IKernel/Types/CNameTag.h"
#include "Common/Tests/ActorClassTest.h"
#include "IEngine/CApplication.h"
#include "IKernel/System/CFileUtils.h"
#include "INetwork/CNetwork.h"
#include "Platform/Win32/CMessageBox.h"
#include "Server/TestSupport/CStandInServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;
using Orvane::Testing::CStandInServer;
using Orvane::Testing::CTestCertificates;

namespace
{
    constexpr float C_STAND_IN_FRAME = 1.0f / 64.0f;

    const CTestCertificates& standInCertificates()
    {
        static const CTestCertificates certificates;
        return certificates;
    }

    // A client outside the engine with a client actor manager and a network manager, and a data folder of two
    // small classes that the stand-in's world and the client both load.
    class ClientStandInDispatchTest : public CActorClassTest
    {
    protected:
        ClientStandInDispatchTest() : CActorClassTest(true)
        {
            m_world.makeODEPhysics(SVec3DF(0.0f, 0.0f, 0.0f));
            m_world.m_application->m_network = new CNetwork();
            const std::filesystem::path dev = std::filesystem::path(std::string(m_folder / "dev")) / "Config";
            std::filesystem::create_directories(dev);
            std::ofstream(dev / "Ship.xml")
                << "<Ship><CActorComponent/><CNodeComponent><TransformNode/></CNodeComponent>"
                   "<CBodyComponent><PhysicsBody Type='box'><SidesSize X='1' Y='1' Z='1'/>"
                   "<Mass>2</Mass></PhysicsBody></CBodyComponent></Ship>";
            std::ofstream(dev / "Buoy.xml") << "<Buoy><CActorComponent/><CNodeComponent><TransformNode/>"
                                               "</CNodeComponent></Buoy>";
            std::ofstream(dev / "ActorsList.xml")
                << "<ActorsList><ActorType ClassName='Ship' ConfigFile='$Dev/Config/Ship.xml'/>"
                   "<ActorType ClassName='Buoy' ConfigFile='$Dev/Config/Buoy.xml'/></ActorsList>";
            CFileUtils::setAlias("Dev", CString((m_folder / "dev").c_str()));
            m_port = Orvane::Testing::freeLoopbackPort();
            SLoginParameters login;
            login.m_host = "127.0.0.1";
            login.m_port = m_port;
            login.m_userName = "Pilot";
            m_client = CRefPtr<CClient>::adopt(new CClient(login, CString((m_folder / "none.xml").c_str())));
            m_client->m_application = m_world.m_application.get();
            m_actors = CRefPtr<CClientActorManager>::adopt(
                new CClientActorManager(m_world.m_application.get(), m_client.get()));
            EXPECT_TRUE(m_actors->loadActorClasses("$Dev/Config/ActorsList.xml"));
            m_client->m_actorManager = m_actors.get();
            m_client->m_global = CRefPtr<CGameGlobal>::adopt(new CGameGlobal(m_client.get()));
            m_client->m_player = CRefPtr<CClientPlayer>::adopt(new CClientPlayer(m_client.get()));
            m_client->m_stateManager = CRefPtr<CClientStateManager>::adopt(new CClientStateManager(m_client.get()));
            m_client->m_stateManager->setState(TClientState::Menu);
            m_client->m_network = CRefPtr<CClientNetwork>::adopt(
                new CClientNetwork(m_client.get(), m_client->m_host, static_cast<std::int32_t>(m_port), "", "Pilot", -1,
                                   "", "Orvane.Korvessa", true, standInCertificates().caFile().c_str()));
            m_client->m_networkManager = CRefPtr<CClientNetworkManager>::adopt(
                new CClientNetworkManager(m_client.get(), m_client->m_network.get()));
            Orvane::Platform::CMessageBox::setMessageHandler([this](const char* text, const char*)
                                                             { m_boxes.emplace_back(text); });
        }

        ~ClientStandInDispatchTest() override
        {
            m_server.stop();
            m_client->shutdown();
            m_client->m_actorManager = nullptr;
            m_client = nullptr;
            m_world.m_application->m_actorLoader = m_world.m_manager.get();
            m_actors = nullptr;
            CFileUtils::removeAlias("Dev");
            Orvane::Platform::CMessageBox::setMessageHandler(nullptr);
        }

        // Actors 0 (a buoy) and 1 and 2 (moving ships); actor 2 goes at 0.3 s, ship 4095 comes at 0.35 s and
        // the client is put in the game on it at 0.4 s; then the timeline's tail.
        void startServer(const std::string& tail)
        {
            ASSERT_TRUE(standInCertificates().isReady());
            const std::string scenario = m_folder / "dispatch.xml";
            std::ofstream(scenario)
                << "<Scenario Name='Dispatch'><Server Port='" << m_port << "' Password='' Certificate='"
                << standInCertificates().serverCertificate() << "' Key='" << standInCertificates().serverKey()
                << "'/><Accounts><Account AuthId='-1'/></Accounts><World Data='dev' PlayerClass='Ship'>"
                   "<Actor Id='0' Class='Buoy' Team='1' Position='0 0 0'/>"
                   "<Actor Id='1' Class='Ship' Team='2' Position='5 0 0' Velocity='0 0 1'/>"
                   "<Actor Id='2' Class='Ship' Team='2' Position='-5 0 0' Velocity='1 0 0'/></World>"
                   "<StateScript ViewedActor='0' GlobalState='2'/><Timeline>"
                   "<DeleteActor At='0.3' Actor='2'/>"
                   "<CreateActor At='0.35' Actor='4095' Class='Ship' Team='2' Position='0 9 0' Velocity='0 -1 0'/>"
                   "<SetState At='0.4' State='1' Actor='4095'/>"
                << tail << "</Timeline></Scenario>\n";
            std::string error;
            ASSERT_TRUE(m_server.start(scenario, m_folder / "transcript.json", error)) << error;
            m_client->m_stateManager->requestState(TClientState::Connecting);
        }

        bool runFramesUntil(const std::function<bool()>& done, int seconds = 10)
        {
            return runClientFramesUntil(*m_client, C_STAND_IN_FRAME, done, seconds);
        }

        std::size_t sentNamed(const char* name) const
        {
            std::size_t count = 0;
            for (const nlohmann::json& line : m_server.sent())
            {
                count += line["name"] == name ? 1 : 0;
            }
            return count;
        }

        SVec3DD positionOf(std::uint32_t id) const
        {
            CMyEntity* actor = m_actors->getActor(id);
            CActorComponent* actorComp = actor != nullptr ? component<CActorComponent>(actor) : nullptr;
            return actorComp != nullptr ? actorComp->getPosition() : SVec3DD(-1.0e9, 0.0, 0.0);
        }

        CClientNetworkManager& manager() const { return *m_client->m_networkManager; }

        CRefPtr<CClient> m_client;
        CRefPtr<CClientActorManager> m_actors;
        CStandInServer m_server;
        std::uint16_t m_port = 0;
        std::vector<std::string> m_boxes;
    };
} // namespace

TEST_F(ClientStandInDispatchTest, ALiveSessionFollowsTheServerAndItsRecordingPlaysBackToTheSamePoses)
{
    startServer("");
    ASSERT_TRUE(runFramesUntil([&] { return m_client->getState() == TClientState::Ingame; }));
    EXPECT_NE(m_actors->getActor(0), nullptr);
    EXPECT_NE(m_actors->getActor(1), nullptr);
    EXPECT_EQ(m_actors->getActor(2), nullptr);
    ASSERT_NE(m_actors->getActor(4095), nullptr);
    EXPECT_EQ(component<CActorComponent>(m_actors->getActor(4095))->m_teamID.getValue(), 2);
    EXPECT_EQ(m_client->m_player->m_controlledActorID, 4095u);
    EXPECT_EQ(m_client->m_player->m_viewedActorID, 4095u);

    // Recorded from here; the controlled ship's own change goes to the server as message 17.
    const std::string path = m_folder / "replay.bin";
    ASSERT_TRUE(manager().startRecording(path.c_str()));
    component<CActorComponent>(m_actors->getActor(4095))->m_selectedActorID.setValue(1);
    component<CActorComponent>(m_actors->getActor(1))->m_selectedActorID.setValue(0);
    // The transcript is read every 16th frame: it grows by the states of every tick. The client's clock runs
    // by its frames and the server's by real time, so a client whose frames a busy machine held back shows
    // older states: it runs until its ships have moved on too.
    const std::size_t before = sentNamed("ActorStates");
    std::uint32_t frames = 0;
    ASSERT_TRUE(runFramesUntil(
        [&]
        {
            return ++frames % 16 == 0 && sentNamed("ActorStates") >= before + 32 &&
                   !m_server.messages("PropertyChanges").empty() && positionOf(1).z > 0.5 &&
                   positionOf(4095).y < 8.5;
        }))
        << "ship 1 at z " << positionOf(1).z << ", ship 4095 at y " << positionOf(4095).y;
    EXPECT_TRUE(m_boxes.empty());
    m_server.stop();
    const std::vector<nlohmann::json> changes = m_server.messages("PropertyChanges");
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0]["count"], 1);
    // The ships moved with the server's states.
    const SVec3DD ship = positionOf(1);
    const SVec3DD incoming = positionOf(4095);
    EXPECT_GT(ship.z, 0.5);
    EXPECT_LT(incoming.y, 8.5);
    const double clock = manager().m_clock;
    m_client->m_networkManager = nullptr;

    // Played back from the main menu: the recorded actors at the poses the live client last showed.
    m_actors->removeAllActors();
    m_client->m_player->setControlledActor(CClientPlayer::C_NONE);
    m_client->m_stateManager->setState(TClientState::Menu);
    m_client->m_networkManager =
        CRefPtr<CClientNetworkManager>::adopt(new CClientNetworkManager(m_client.get(), m_client->m_network.get()));
    ASSERT_TRUE(manager().startPlayback(path.c_str()));
    EXPECT_EQ(m_client->m_player->m_viewedActorID, 4095u);
    EXPECT_EQ(m_client->m_player->m_controlledActorID, CClientPlayer::C_NONE);
    manager().update(static_cast<float>(clock) + 0.001f);
    EXPECT_EQ(positionOf(1), ship);
    EXPECT_EQ(positionOf(4095), incoming);
    EXPECT_NE(m_actors->getActor(0), nullptr);
    EXPECT_EQ(manager().m_nextReplayTime, CClientNetworkManager::C_REPLAY_END_TIME);
}

// How the server's last message of the session ends it: a protocol error closes the connection with its reason;
// the end of the game removes every actor and sets state 9 last.
TEST_F(ClientStandInDispatchTest, ProtocolErrorsCloseTheConnectionAndTheEndRemovesEveryActor)
{
    struct SEnding
    {
        const char* tail;
        const char* reason;
    };
    for (const SEnding& ending : {SEnding{"<SetState At='0.5' State='5' Actor='0'/>", "Invalid server set state\n"},
                                  SEnding{"<Raw At='0.5' Bytes='0f 00'/>", "Received unknown message type: 15\n"},
                                  SEnding{"<CreateActor At='0.5' Actor='4096' Class='Ship' Team='2'/>",
                                          "Received actor id 4096 beyond the actor table\n"},
                                  SEnding{"<SetState At='0.5' State='4'/>", nullptr}})
    {
        SCOPED_TRACE(ending.tail);
        m_boxes.clear();
        m_client->m_stateManager->setState(TClientState::Menu);
        startServer(ending.tail);
        // A slow frame may take the game's start and its end in one receive: the outcome is waited for.
        if (ending.reason != nullptr)
        {
            ASSERT_TRUE(runFramesUntil([&] { return !m_boxes.empty(); }));
            EXPECT_NE(m_boxes[0].find(ending.reason), std::string::npos) << m_boxes[0];
            EXPECT_EQ(m_client->m_network->getSocket()->getState(), TSocketState::Closed);
        }
        else
        {
            ASSERT_TRUE(runFramesUntil([&] { return m_client->getState() == TClientState::Waiting; }));
            for (std::uint32_t id : {0u, 1u, 4095u})
            {
                EXPECT_EQ(m_actors->getActor(id), nullptr) << id;
            }
            EXPECT_EQ(m_client->m_player->m_controlledActorID, CClientPlayer::C_NONE);
            EXPECT_TRUE(m_boxes.empty());
        }
        m_server.stop();
    }
}

// The server's events that move no actor, in the game: "Ping" is answered at once with an event of no actor and
// no payload, a positional event other than "Death" and an unknown event are logged and skipped, and the battle
// missions reach the mission manager.
TEST_F(ClientStandInDispatchTest, ThePingIsAnsweredAtOnceAndUnknownEventsAreSkipped)
{
    m_client->m_gameManager = CRefPtr<CClientGameManager>::adopt(new CClientGameManager());
    const std::size_t logStart = m_log.read().size();
    startServer("<PositionalEvent At='0.5' Actor='1' Event='Ping'/><GameEvent At='0.5' Actor='1' Event='Warp'/>"
                "<Text At='0.5' Kind='2' Text='Hello'/><GameEvent At='0.5' Actor='1' Event='Ping' Payload='01 02'/>"
                "<BattleMissions At='0.5' Replace='1'><Mission Battle='3' Target='1' Defender='2' ShowOdds='1' "
                "Timer='60' Critical='1' Values='1 2 3'/></BattleMissions>");
    std::uint32_t frames = 0;
    ASSERT_TRUE(runFramesUntil([&] { return ++frames % 16 == 0 && !m_server.messages("GameEvent").empty(); }));
    m_server.stop();
    const std::vector<nlohmann::json> answers = m_server.messages("GameEvent");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0]["actorId"], -1);
    EXPECT_EQ(answers[0]["eventTag"], CNameTag("Ping").getID());
    EXPECT_EQ(answers[0]["payloadLength"], 0);
    const std::string log = m_log.read().substr(logStart);
    EXPECT_NE(log.find("Warning: invalid positional event received from server: " +
                       std::to_string(static_cast<int>(CNameTag("Ping").getID())) + "\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Warning: invalid generic event received from server: " +
                       std::to_string(static_cast<int>(CNameTag("Warp").getID())) + "\n"),
              std::string::npos);
    EXPECT_NE(log.find("Text notification: 'Hello'\n"), std::string::npos);
    const CRefPtr<SClientBattleMission> mission = m_client->m_gameManager->m_missionManager->findMission(3);
    ASSERT_TRUE(mission);
    EXPECT_EQ(mission->m_targetID, 1u);
    EXPECT_EQ(mission->m_defendingTeam, 2);
    EXPECT_EQ(mission->m_showOdds, 1u);
    EXPECT_EQ(mission->m_timer, 60.0f);
    EXPECT_EQ(mission->m_teamValues[2], 3);
    EXPECT_EQ(mission->m_critical, 1);
    EXPECT_TRUE(m_boxes.empty());
    m_client->m_gameManager = nullptr;
}
