// The client's connection: the handshake, the login and a held key's player input against the stand-in
// server on 127.0.0.1, read back from its transcript; the senders' bytes over a linked socket; the
// statistics clock; the frame's network steps.
#include "CTestCertificates.h"
#include "Client/Actors/CClientActorManager.h"
#include "Client/CClient.h"
#include "Client/Events/CClientStateManager.h"
#include "Client/Input/CClientInputController.h"
#include "Client/Input/CClientInputSystem.h"
#include "Client/Networking/CClientNetwork.h"
#include "Client/Networking/CClientNetworkManager.h"
#include "Client/Player/CClientPlayer.h"
#include "Client/SLoginParameters.h"
#include "Client/TestSupport/CHeadlessClientTest.h"
#include "Common/Actors/CEngineComponent.h"
#include "Common/Actors/CHardpointComponent.h"
#include "Common/Actors/CPropulsionComponent.h"
#include "Common/Game/CGameGlobal.h"
#include "Common/Game/CGameSettings.h"
#include "Common/GlobalNameTags.h"
#include "Common/Protocol/GameMessages.h"
#include "Common/Tests/ActorClassTest.h"
#include "IEngine/CApplication.h"
#include "IInput/CInputMapper.h"
#include "IKernel/System/CSystem.h"
#include "IKernel/Types/CNameTag.h"
#include "INetwork/CNetwork.h"
#include "INetwork/CNetworkClient.h"
#include "INetwork/TestSupport/CLinkedSocket.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "Platform/Win32/CMessageBox.h"
#include "Server/CServerScenario.h"
#include "Server/TestSupport/CStandInServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;
using Orvane::Testing::CStandInServer;
using Orvane::Testing::CTestCertificates;

namespace
{
    constexpr const char* C_NETWORK_TOKEN = "tok-5d2e-secret";
    constexpr const char* C_NETWORK_PASSWORD = "Secret";
    constexpr float C_NETWORK_FRAME = 1.0f / 64.0f;

    const CTestCertificates& networkCertificates()
    {
        static const CTestCertificates certificates;
        return certificates;
    }

    std::vector<std::uint8_t> networkBytes(const std::vector<std::uint8_t>& head, const std::vector<std::uint8_t>& tail)
    {
        std::vector<std::uint8_t> all = head;
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    }

    // A client outside the engine over the test world, with its state machine, its player and a network to
    // the stand-in server; message boxes are recorded.
    class ClientNetworkTest : public CActorClassTest
    {
    protected:
        ClientNetworkTest() : CActorClassTest(true)
        {
            m_world.m_application->m_network = new CNetwork();
            // The login reads the viewport and the statistics the frame counts from the application's renderer.
            m_world.m_application->m_renderer = m_world.m_renderer;
            m_world.m_renderer->setViewport(SViewport(640.7f, 480.2f));
            m_port = Orvane::Testing::freeLoopbackPort();
            SLoginParameters login;
            login.m_host = "127.0.0.1";
            login.m_port = m_port;
            login.m_serverPassword = "SECRET";
            login.m_userName = "Pilot Nine";
            login.m_authID = 42;
            login.m_authToken = C_NETWORK_TOKEN;
            m_client = CRefPtr<CClient>::adopt(new CClient(login, CString((m_folder / "none.xml").c_str())));
            m_client->m_application = m_world.m_application.get();
            m_client->m_actorManager = m_world.m_manager.get();
            m_client->m_player = CRefPtr<CClientPlayer>::adopt(new CClientPlayer(m_client.get()));
            m_client->m_player->m_playerName = "Nine";
            m_client->m_player->m_shipClassID = 3;
            m_client->m_player->m_playerTeamID = 1;
            m_client->m_stateManager = CRefPtr<CClientStateManager>::adopt(new CClientStateManager(m_client.get()));
            m_client->m_stateManager->setState(TClientState::Menu);
            Orvane::Platform::CMessageBox::setMessageHandler([this](const char* text, const char* caption)
                                                             { m_boxes.emplace_back(text, caption); });
            Orvane::Platform::CMessageBox::setAnswerHandler(
                [this](const char* text, const char* caption)
                {
                    m_questions.emplace_back(text, caption);
                    return true;
                });
        }

        ~ClientNetworkTest() override
        {
            m_server.stop();
            if (m_client->m_network != nullptr && m_client->m_network->m_socket == m_linkedSocket)
            {
                m_client->m_network->m_socket = nullptr;
            }
            m_client->shutdown();
            m_client->m_actorManager = nullptr;
            m_client = nullptr;
            m_link.reset();
            m_world.m_application->m_renderer = nullptr;
            Orvane::Platform::CMessageBox::setMessageHandler(nullptr);
            Orvane::Platform::CMessageBox::setAnswerHandler(nullptr);
        }

        // The client's network as the start-up makes it, validating against the test CA unless told otherwise.
        CClientNetwork& makeNetwork(const std::string& trustStore = networkCertificates().caFile(),
                                    const char* target = "Orvane.Korvessa")
        {
            m_client->m_network = CRefPtr<CClientNetwork>::adopt(new CClientNetwork(
                m_client.get(), m_client->m_host, static_cast<std::int32_t>(m_client->m_port),
                m_client->m_serverPassword, m_client->m_userName, static_cast<std::int32_t>(m_client->m_authID),
                m_client->m_authToken, target, true, trustStore.c_str()));
            return *m_client->m_network;
        }

        void startServer(const char* handshakeReply = "Normal")
        {
            m_server.stop();
            ASSERT_TRUE(networkCertificates().isReady());
            const std::string scenario = m_folder / "scenario.xml";
            std::ofstream(scenario) << "<Scenario Name='Test'><Server Port='" << m_port << "' Password='"
                                    << C_NETWORK_PASSWORD << "' Certificate='"
                                    << networkCertificates().serverCertificate() << "' Key='"
                                    << networkCertificates().serverKey() << "' HandshakeReply='" << handshakeReply
                                    << "'/><Accounts><Account AuthId='42' TokenSha256='" << sha256Hex(C_NETWORK_TOKEN)
                                    << "'/></Accounts></Scenario>\n";
            std::string error;
            ASSERT_TRUE(m_server.start(scenario, m_folder / "transcript.json", error)) << error;
        }

        // Client frames until done answers true or five seconds pass; whether it did.
        bool runFramesUntil(const std::function<bool()>& done)
        {
            return runClientFramesUntil(*m_client, C_NETWORK_FRAME, done, 5);
        }

        // The network writes into the client end of an opened in-process link; the test reads the server end.
        CClientNetwork& linkNetwork()
        {
            CClientNetwork& network = makeNetwork();
            m_link = std::make_unique<CNetworkLink>(m_world.m_application->m_network, 1, SLossSettings{});
            for (int i = 0; i < 200 && m_link->client().getState() != TSocketState::Open; ++i)
            {
                m_link->step(0.001f);
            }
            EXPECT_EQ(m_link->client().getState(), TSocketState::Open);
            m_linkedSocket = &m_link->client();
            network.m_socket = m_linkedSocket;
            // Not started: its per-frame update does nothing, as the thread's.
            network.m_networkClient = std::make_unique<CNetworkClientThread>(m_world.m_application->m_network);
            return network;
        }

        std::vector<std::vector<std::uint8_t>> receivedAtServer()
        {
            for (int i = 0; i < 50; ++i)
            {
                m_link->step(0.001f);
            }
            std::vector<std::vector<std::uint8_t>> messages;
            std::vector<std::uint8_t> bytes;
            while (m_link->server().receiveMessage(bytes))
            {
                messages.push_back(bytes);
            }
            return messages;
        }

        void TearDown() override
        {
            if (m_leaveStandInShip)
            {
                m_leaveStandInShip();
            }
        }

        // The transcript's lines of that name, also while the server is writing one.
        std::vector<nlohmann::json> transcribed(const char* name) const
        {
            try
            {
                return m_server.messages(name);
            }
            catch (const nlohmann::json::exception&)
            {
                // a line still being written
                return {};
            }
        }

        // Frames until the transcript holds count lines of that name; those lines.
        std::vector<nlohmann::json> awaitTranscribed(const char* name, std::size_t count)
        {
            std::vector<nlohmann::json> lines;
            EXPECT_TRUE(runFramesUntil(
                [&]
                {
                    lines = transcribed(name);
                    return lines.size() >= count;
                }))
                << name;
            return lines;
        }

        // Logs in to the stand-in server and enters the game in the game data's fighter it makes for the
        // player, with an input system whose events come from the mapper: the mapper's press and release
        // reports go to the application's handler, which offers them to the client. The ship, or null when the
        // game was not reached. The client's parts go again at the test's end, before the fixture's.
        CMyEntity* enterStandInShip(const CRefPtr<CInputMapper>& mapper)
        {
            const std::string scenario = m_folder / "flight.xml";
            std::ofstream(scenario) << "<Scenario Name='Flight'><Server Port='" << m_port << "' Password='"
                                    << C_NETWORK_PASSWORD << "' Certificate='"
                                    << networkCertificates().serverCertificate() << "' Key='"
                                    << networkCertificates().serverKey()
                                    << "'/><Accounts><Account AuthId='42' TokenSha256='" << sha256Hex(C_NETWORK_TOKEN)
                                    << "'/></Accounts><World Data='" ORVANE_SOURCE_DIR
                                       "/Data/Dev' PlayerClass='Fighter' PlayerTeam='1' PlayerPosition='0 0 0'/>"
                                       "<StateScript ViewedActor='0' GlobalState='2'/></Scenario>\n";
            std::string error;
            if (!m_server.start(scenario, m_folder / "transcript.json", error))
            {
                ADD_FAILURE() << error;
                return nullptr;
            }

            // The server commands' names, as the client's start-up registers them.
            registerGlobalNameTags();
            CFileUtils::setAlias("Dev", CString(ORVANE_SOURCE_DIR "/Data/Dev"));
            m_world.makeODEPhysics(SVec3DF(0.0f, 0.0f, 0.0f));
            // The game data's fighter, first in its list as in the server's, with a plain node for its drawn model.
            std::ifstream data(ORVANE_SOURCE_DIR "/Data/Dev/Config/Actors/Fighter.xml");
            std::string fighter((std::istreambuf_iterator<char>(data)), std::istreambuf_iterator<char>());
            const std::size_t model = fighter.find("<Filter>");
            fighter.replace(model, fighter.find("</Filter>") + 9 - model, "<TransformNode/>");
            std::ofstream(m_folder / "fighter.xml") << fighter;
            std::ofstream(m_folder / "actors.xml") << "<Actors><ActorType ClassName='Fighter' ConfigFile='"
                                                   << (m_folder / "fighter.xml") << "'/></Actors>";
            CRefPtr<CClientActorManager> actors = CRefPtr<CClientActorManager>::adopt(
                new CClientActorManager(m_world.m_application.get(), m_client.get()));
            m_client->m_actorManager = actors.get();
            m_client->m_global = CRefPtr<CGameGlobal>::adopt(new CGameGlobal(m_client.get()));
            CApplication* application = m_world.m_application.get();
            CRefPtr<CInputMapper> savedMapper = application->m_inputMapper;
            application->m_inputMapper = mapper;
            application->m_games.add(m_client.get());
            const SInputEventCallback press{application, [](void* context, SInputEvent& event, std::uint32_t)
                                            { CApplication::onInputAction(context, event, false); }};
            const SInputEventCallback release{application, [](void* context, SInputEvent& event, std::uint32_t)
                                              { CApplication::onInputAction(context, event, true); }};
            for (std::uint64_t i = 0; i < mapper->getEventCount(); ++i)
            {
                mapper->setEventCallbacks(mapper->getEvent(i).nameTag, press, release);
            }
            m_client->m_inputSystem = CRefPtr<CClientInputSystem>::adopt(new CClientInputSystem(m_client.get()));
            CClientNetwork& network = makeNetwork();
            m_client->m_networkManager =
                CRefPtr<CClientNetworkManager>::adopt(new CClientNetworkManager(m_client.get(), &network));
            m_leaveStandInShip = [this, actors, savedMapper, application]
            {
                m_server.stop();
                m_client->m_networkManager = nullptr;
                m_client->m_inputSystem = nullptr;
                application->m_games.removeLast();
                application->m_inputMapper = savedMapper;
                actors->removeAllActors();
                m_client->m_global = nullptr;
                m_client->m_actorManager = m_world.m_manager.get();
                application->m_actorLoader = m_world.m_manager.get();
                CFileUtils::removeAlias("Dev");
            };
            if (!actors->loadActorClasses(CString((m_folder / "actors.xml").c_str())))
            {
                ADD_FAILURE() << "the fighter's class does not load";
                return nullptr;
            }

            m_client->m_stateManager->requestState(TClientState::Connecting);
            const bool inGame = runFramesUntil([&] { return m_client->getState() == TClientState::SpawnMenu; }) &&
                                // Until the server's global state, which lets players in, has arrived.
                                runFramesUntil(
                                    [&]
                                    {
                                        m_client->m_stateManager->requestState(TClientState::Ingame);
                                        return m_client->m_stateManager->m_requestPending != 0;
                                    }) &&
                                runFramesUntil(
                                    [&]
                                    {
                                        return m_client->getState() == TClientState::Ingame &&
                                               m_client->m_player->m_controlledActorID != CClientPlayer::C_NONE;
                                    });
            if (!inGame)
            {
                ADD_FAILURE() << "the client did not enter the game";
                return nullptr;
            }
            return actors->getActor(m_client->m_player->m_controlledActorID);
        }

        CRefPtr<CClient> m_client;
        CStandInServer m_server;
        std::uint16_t m_port = 0;
        std::unique_ptr<CNetworkLink> m_link;
        CNetworkSocket* m_linkedSocket = nullptr;
        std::vector<std::pair<std::string, std::string>> m_boxes;
        std::vector<std::pair<std::string, std::string>> m_questions;
        std::function<void()> m_leaveStandInShip;
    };
} // namespace

// A wait for the client counts its frames' time too: a state request waits half a second of frames
// (C_REQUEST_DELAY), and frames slower than the clock, as on a loaded machine, must still get that far before
// the limit passes. A limit that has passed on both counts ends the wait.
TEST(ClientFrameWait, TheLimitPassesOnlyOnceTheFramesTimeHasToo)
{
    int steps = 0;
    const auto slowFrame = [&]
    {
        ++steps;
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    };
    EXPECT_TRUE(waitUntil([&] { return steps >= 32; }, 1, slowFrame, 64));
    steps = 0;
    EXPECT_FALSE(waitUntil([] { return false; }, 0, [&] { ++steps; }, 5));
    EXPECT_EQ(steps, 5);
}

TEST_F(ClientNetworkTest, TheStateMachineConnectsLogsInAndAsksForTheSpawnMenu)
{
    startServer();
    CClientNetwork& network = makeNetwork();
    const CString savedVersion = g_productVersion;
    g_productVersion = "1.2.3.4";
    m_client->m_stateManager->requestState(TClientState::Connecting);
    ASSERT_TRUE(runFramesUntil([&] { return m_client->getState() == TClientState::LoggedIn; }));
    g_productVersion = savedVersion;
    m_client->m_stateManager->requestState(TClientState::SpawnMenu);
    ASSERT_TRUE(runFramesUntil([&] { return m_client->getState() == TClientState::Waiting; }));
    // The server stays quiet after an accepted login, at least until it has read the state request (on a
    // loaded machine that can take longer than any fixed pause).
    ASSERT_TRUE(runFramesUntil([&] { return !transcribed("SetState").empty(); }));
    EXPECT_EQ(network.getSocket()->getState(), TSocketState::Open);
    EXPECT_TRUE(m_boxes.empty());
    m_server.stop();

    EXPECT_GE(m_server.messages("Handshake").size(), 2u);
    const std::vector<nlohmann::json> logins = m_server.messages("Login");
    ASSERT_EQ(logins.size(), 1u);
    const nlohmann::json& login = logins[0];
    EXPECT_EQ(login["version"], 23);
    EXPECT_EQ(login["userName"], "Pilot Nine");
    EXPECT_EQ(login["playerName"], "Nine");
    EXPECT_EQ(login["teamChoice"], 1);
    EXPECT_EQ(login["shipClassChoice"], 3);
    EXPECT_EQ(login["authId"], 42);
    EXPECT_EQ(login["clientProofMatched"], true);
    // "SECRET" against the scenario's "Secret": letter case does not count.
    EXPECT_EQ(login["passwordMatched"], true);
    EXPECT_EQ(login["accountMatched"], true);
    EXPECT_EQ(login["statistics"], 1);
    EXPECT_EQ(login["processorCount"], CSystem::getProcessorCount());
    EXPECT_EQ(login["totalMemoryMiB"], static_cast<std::uint32_t>(CSystem::getTotalPhysicalMemory()));
    EXPECT_GT(login["totalMemoryMiB"].get<std::uint32_t>(), 0u);
    EXPECT_EQ(login["operatingSystem"], CSystem::getOSName().getBuffer());
    EXPECT_EQ(login["processorName"], CSystem::getCPUName().getBuffer());
    EXPECT_EQ(login["viewport"], nlohmann::json::array({640, 480}));
    EXPECT_EQ(login["graphicsQuality"], m_client->m_settings.m_qualityLevel);
    EXPECT_EQ(login["productVersion"], "1.2.3.4");
    const std::vector<nlohmann::json> requests = m_server.messages("SetState");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["request"], 0);

    // The password's text never enters the name table, and the secrets never reach the log.
    EXPECT_EQ(network.m_serverPasswordTag, CClientNetwork::passwordTag("Secret"));
    EXPECT_EQ(CNameTag::fromID(network.m_serverPasswordTag).getString(), CString());
    const std::string log = m_log.read();
    EXPECT_NE(log.find("Connecting to server..\n"), std::string::npos);
    EXPECT_NE(log.find("Client: logging in as 'Pilot Nine' to 127.0.0.1\n"), std::string::npos);
    EXPECT_NE(log.find("Changed client state to: 2\n"), std::string::npos);
    EXPECT_EQ(log.find(C_NETWORK_TOKEN), std::string::npos);
    EXPECT_EQ(log.find("SECRET"), std::string::npos);
}

// The client's own connection against the project's Faults scenario: with a fifth of the datagrams lost both
// ways the login goes through, the spawn-menu request reaches the server's world, and the connection holds
// while the world sends its states every tick.
TEST_F(ClientNetworkTest, TheClientConnectionPlaysTheFaultsScenario)
{
    m_client->m_authID = 0xFFFFFFFFu;
    m_client->m_authToken = "";
    m_client->m_serverPassword = "";
    std::string error;
    ASSERT_TRUE(m_server.start(ORVANE_SOURCE_DIR "/Server/Scenarios/Faults.xml", m_folder / "transcript.json", error,
                               m_port, networkCertificates().serverCertificate(), networkCertificates().serverKey()))
        << error;
    CClientNetwork& network = makeNetwork();
    m_client->m_stateManager->requestState(TClientState::Connecting);
    ASSERT_TRUE(runFramesUntil([&] { return m_client->getState() == TClientState::LoggedIn; }));
    m_client->m_stateManager->requestState(TClientState::SpawnMenu);
    ASSERT_TRUE(runFramesUntil([&] { return m_client->getState() == TClientState::Waiting; }));
    // A second of the world's ticks (each sends its states) while the client keeps running its frames.
    const auto sentStates = [this]
    {
        std::size_t states = 0;
        for (const nlohmann::json& line : m_server.sent())
        {
            states += line["name"] == "ActorStates" ? 1 : 0;
        }
        return states;
    };
    EXPECT_TRUE(runFramesUntil([&] { return sentStates() >= 64; }));
    EXPECT_EQ(network.getSocket()->getState(), TSocketState::Open);
    EXPECT_TRUE(m_boxes.empty());
    m_server.stop();

    const std::vector<nlohmann::json> logins = m_server.messages("Login");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0]["accountMatched"], true);
    const std::vector<nlohmann::json> requests = m_server.messages("SetState");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["request"], 0);
}

TEST(ClientNetworkPasswordTest, LetterCaseMakesNoDifferenceAndNoPasswordIsZero)
{
    EXPECT_EQ(CClientNetwork::passwordTag("Secret"), CClientNetwork::passwordTag("SECRET"));
    EXPECT_EQ(CClientNetwork::passwordTag("Secret"), CNameTag::computeHash("secret"));
    EXPECT_NE(CClientNetwork::passwordTag("Secret"), 0u);
    EXPECT_EQ(CClientNetwork::passwordTag(""), 0u);
}

TEST_F(ClientNetworkTest, WithoutStatisticsTheLoginStillCarriesEveryFieldAsZerosAndEmptyStrings)
{
    startServer();
    CClientNetwork& network = makeNetwork();
    network.m_collectStats = false;
    m_client->m_stateManager->setState(TClientState::Connecting);
    ASSERT_TRUE(network.connect());
    ASSERT_TRUE(runFramesUntil([&] { return m_client->getState() == TClientState::LoggedIn; }));
    // The client is logged in once it has sent the login; the server writes it down when it arrives.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline)
    {
        try
        {
            if (!m_server.messages("Login").empty())
            {
                break;
            }
        }
        catch (const nlohmann::json::exception&)
        {
            // a line still being written
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_server.stop();
    const std::vector<nlohmann::json> logins = m_server.messages("Login");
    ASSERT_EQ(logins.size(), 1u);
    const nlohmann::json& login = logins[0];
    EXPECT_EQ(login["statistics"], 0);
    for (const char* field :
         {"processorCount", "availableMemoryMiB", "totalMemoryMiB", "freeDiskMiB", "graphicsQuality"})
    {
        EXPECT_EQ(login[field], 0) << field;
    }
    EXPECT_EQ(login["viewport"], nlohmann::json::array({0, 0}));
    for (const char* field : {"operatingSystem", "processorName", "graphicsAdapter"})
    {
        EXPECT_EQ(login[field], "") << field;
    }
    EXPECT_EQ(login["productVersion"], g_productVersion.getBuffer());
    EXPECT_EQ(login["accountMatched"], true);
}

// Once the server has answered, its silence ends the run only after 40 s: a server that stalls for 30 s (a
// stopped process, a long tick) and goes on keeps its client, one that stays silent ends the run with the
// lost-connection box.
TEST_F(ClientNetworkTest, AnAnsweredConnectionOutlastsAThirtySecondStallAndEndsAfterForty)
{
    startServer();
    CClientNetwork& network = makeNetwork();
    m_client->m_stateManager->setState(TClientState::Connecting);
    ASSERT_TRUE(network.connect());
    ASSERT_TRUE(runFramesUntil([&] { return m_client->getState() == TClientState::LoggedIn; }));
    // From here the updates are the only clock. The thread heard the server within the last second or two
    // (it sends at least a Ping a second), so 35 s more are short of the 40 and 5.1 s after them are not.
    network.m_networkClient->stop();
    network.getSocket()->update(35.0f);
    EXPECT_EQ(network.getSocket()->getState(), TSocketState::Open);
    network.getSocket()->update(5.1f);
    EXPECT_EQ(network.getSocket()->getState(), TSocketState::Closed);
    m_client->update(C_NETWORK_FRAME);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].first, "Failed to connect to server..");
    EXPECT_TRUE(m_world.m_application->m_quit);
}

TEST_F(ClientNetworkTest, AServerThatNeverAnswersEndsTheConnectionAfterSixtySeconds)
{
    // Something holds the port and reads nothing.
    const int silent = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(m_port);
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    CClientNetwork& network = makeNetwork();
    m_client->m_stateManager->setState(TClientState::Connecting);
    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(network.connect());
    // The connection's thread counts real time into the silence too (the handshake's set-up took over half a
    // second under a sanitizer). Stopped, it has counted at most the time since the connect began, and the
    // updates here are the only clock left: 59.5 s of silence at most keeps the connection, 60.1 s closes it.
    network.m_networkClient->stop();
    const float counted = std::chrono::duration<float>(std::chrono::steady_clock::now() - before).count();
    ASSERT_LT(counted, 59.5f);
    network.getSocket()->update(59.5f - counted);
    EXPECT_NE(network.getSocket()->getState(), TSocketState::Closed);
    network.getSocket()->update(0.6f + counted);
    EXPECT_EQ(network.getSocket()->getState(), TSocketState::Closed);
    m_client->update(C_NETWORK_FRAME);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].first, "Connection lost..");
    ::close(silent);
}

TEST_F(ClientNetworkTest, ABadHandshakeEndsTheRunWithTheReasonAndClosesTheSocket)
{
    const struct
    {
        const char* reply;
        std::string trustStore;
        const char* target;
        // The exception's report comes first for a broken message.
        bool report;
        const char* reason;
    } cases[] = {
        {"Normal", networkCertificates().otherCaFile(), "Orvane.Korvessa", false,
         "Cannot complete handshake: Cannot initialize security context: 80090325 (The certificate chain was issued "
         "by an authority that is not trusted)\n"},
        {"Normal", networkCertificates().caFile(), "other.test", false,
         "Cannot complete handshake: Cannot initialize security context: 80090322 (The target principal name is "
         "incorrect)\n"},
        {"Empty", networkCertificates().caFile(), "Orvane.Korvessa", true,
         "Client: intercepted network exception, closing socket..Empty handshake token\n"},
    };
    CApplication* application = m_world.m_application.get();
    std::string reply;
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.reason);
        if (test.reply != reply)
        {
            // No login left the client while the handshake failed.
            m_server.stop();
            EXPECT_TRUE(reply.empty() || m_server.messages("Login").empty());
            reply = test.reply;
            startServer(reply.c_str());
        }
        m_boxes.clear();
        m_questions.clear();
        application->m_quit = false;
        application->m_state = CApplication::StateRunning;
        m_client->m_quitReason = TClientQuitReason::None;
        CClientNetwork& network = makeNetwork(test.trustStore, test.target);
        m_client->m_stateManager->setState(TClientState::Connecting);
        ASSERT_TRUE(network.connect());
        ASSERT_TRUE(runFramesUntil([&] { return application->m_quit; }));
        ASSERT_EQ(m_questions.size(), test.report ? 1u : 0u);
        if (test.report)
        {
            EXPECT_NE(m_questions[0].first.find("Empty handshake token"), std::string::npos);
            EXPECT_NE(m_questions[0].second.find(": exception detected"), std::string::npos);
        }
        // One box: the closed socket of the next frames finds the application already quitting.
        m_client->update(C_NETWORK_FRAME);
        ASSERT_EQ(m_boxes.size(), 1u);
        EXPECT_EQ(m_boxes[0].first,
                  std::string("Korvessa server disconnected the client with the following error:\n\n") + test.reason);
        EXPECT_EQ(m_boxes[0].second, "Korvessa Error");
        EXPECT_EQ(m_client->m_quitReason, TClientQuitReason::ServerError);
        EXPECT_EQ(network.getSocket()->getState(), TSocketState::Closed);
        EXPECT_EQ(m_client->getState(), TClientState::Connecting);
    }
    m_server.stop();
    EXPECT_TRUE(m_server.messages("Login").empty());
}

TEST_F(ClientNetworkTest, SendersWriteTheirMessagesAsTheServerReadsThem)
{
    CClientNetwork& network = linkNetwork();
    network.sendStateRequest(1);
    SClientGameEvent bare;
    bare.m_actorID = 7;
    bare.m_eventTag = CNameTag::computeHash("Ping");
    network.sendEvent(bare);
    SClientGameEvent carrying = bare;
    carrying.m_actorID = -1;
    for (char byte : {'\x01', '\0', '\xFF'})
    {
        carrying.m_payload.add(byte);
    }
    network.sendEvent(carrying);
    std::vector<std::vector<std::uint8_t>> messages = receivedAtServer();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], (std::vector<std::uint8_t>{14, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF}));
    std::vector<std::uint8_t> tagBytes(4);
    std::memcpy(tagBytes.data(), &bare.m_eventTag, 4);
    EXPECT_EQ(messages[1], networkBytes({28, 0, 7, 0, 0, 0}, tagBytes));
    EXPECT_EQ(messages[2], networkBytes(networkBytes({28, 0, 0xFF, 0xFF, 0xFF, 0xFF}, tagBytes), {0x01, 0x00, 0xFF}));

    // Whole blocks on multiples of 64, differences between; the lead as an unsigned byte capped at 255.
    const struct
    {
        std::int32_t tick;
        std::int32_t lead;
        bool delta;
        std::uint8_t sentLead;
    } inputs[] = {{0, -1, false, 255}, {63, 300, true, 255}, {64, 17, false, 17}, {-64, 0, false, 0}, {1, 3, true, 3}};
    CNetworkSnapshot serverSnapshot;
    double value = 0.1234567891;
    for (const auto& input : inputs)
    {
        SCOPED_TRACE(input.tick);
        SClientPlayerInput record;
        record.m_tick = input.tick;
        record.m_translation = SVec3DD(value, -2.0 * value, 0.5);
        record.m_rotation = SVec3DD(-value, 0.0, 3.0 * value);
        record.m_aimPoint = SVec3DD(1000.0 * value, 250.000004, -12345.678912);
        value += 0.0371;
        network.m_predictionLead = input.lead;
        network.sendPlayerInput(record);
        messages = receivedAtServer();
        ASSERT_EQ(messages.size(), 1u);
        CGameMessageReader reader(messages[0]);
        ASSERT_EQ(reader.readUInt16(), 24);
        SPlayerInputMessage decoded;
        decoded.read(reader, serverSnapshot);
        EXPECT_TRUE(reader.atEnd());
        EXPECT_EQ(decoded.tick, input.tick);
        EXPECT_EQ(serverSnapshot.isDelta(), input.delta);
        EXPECT_EQ(decoded.predictionLead, input.sentLead);
        EXPECT_EQ(decoded.inputFlags, 0);
        // The record now holds exactly what the server decoded, not far from what was asked.
        EXPECT_EQ(decoded.translation, record.m_translation);
        EXPECT_EQ(decoded.rotation, record.m_rotation);
        EXPECT_EQ(decoded.aimPoint, record.m_aimPoint);
        EXPECT_NEAR(record.m_aimPoint.z, -12345.678912, 0.00001);
    }
}

TEST_F(ClientNetworkTest, TheReportComesAfterSixHundredSecondsInTheGameWithTruncatedAverages)
{
    loadClasses({"<Bare><CActorComponent/></Bare>"});
    CClientNetwork& network = linkNetwork();
    std::vector<CRefPtr<CMyEntity>> actors;
    for (std::uint32_t id = 0; id < 3; ++id)
    {
        actors.push_back(manager().createActor(id, 0));
    }
    // In the main menu both clocks stand still.
    for (int i = 0; i < 1000; ++i)
    {
        network.update(1.0f);
    }
    EXPECT_EQ(network.m_statsSamples, 0u);
    EXPECT_EQ(network.m_statsElapsed, 0.0f);

    // Frames of 0.75 s: every second frame takes a sample and drops the 0.5 s overshoot, so 600 s of
    // playing hold 400 samples: 100 with three actors, 300 with one.
    m_client->m_stateManager->setState(TClientState::Ingame);
    m_client->m_time = 1234.5;
    for (int frame = 1; frame <= 800; ++frame)
    {
        if (frame == 201)
        {
            actors.resize(1);
            manager().destroyActor(1);
            manager().destroyActor(2);
            // Leaving the playing states pauses the report.
            m_client->m_stateManager->setState(TClientState::Waiting);
            for (int i = 0; i < 100; ++i)
            {
                network.update(0.75f);
            }
            m_client->m_stateManager->setState(TClientState::Observing);
        }
        network.update(0.75f);
        if (frame == 799)
        {
            EXPECT_TRUE(receivedAtServer().empty());
            EXPECT_EQ(network.m_statsSamples, 399u);
        }
    }
    std::vector<std::vector<std::uint8_t>> messages = receivedAtServer();
    ASSERT_EQ(messages.size(), 1u);
    CGameMessageReader reader(messages[0]);
    ASSERT_EQ(reader.readUInt16(), 23);
    SStatisticsMessage report;
    report.read(reader);
    EXPECT_TRUE(reader.atEnd());
    EXPECT_EQ(report.runningSeconds, 1234.5);
    const std::int32_t fps = static_cast<std::int32_t>(m_world.m_application->m_renderer->getFramesPerSecond());
    EXPECT_EQ(report.lowestFps, fps);
    EXPECT_EQ(report.averageFps, fps);
    EXPECT_EQ(report.highestFps, fps);
    // (100 * 3 + 300 * 1) / 400 = 1.5, truncated.
    EXPECT_EQ(report.averageActors, 1);
    EXPECT_EQ(report.averageBodies, 0);
    EXPECT_EQ(network.m_statsSamples, 0u);
    EXPECT_EQ(network.m_statsElapsed, 0.0f);
    actors.clear();
}

TEST_F(ClientNetworkTest, TheFrameReceivesAndAClosedSocketEndsTheRunOutsideTheMainMenu)
{
    CClientNetwork& network = linkNetwork();
    // A broken handshake message from the server reaches the receive through the frame.
    const std::vector<std::uint8_t> empty = {0, 0, 0, 0};
    m_link->server().sendMessage(empty);
    for (int i = 0; i < 50; ++i)
    {
        m_link->step(0.001f);
    }
    m_client->update(C_NETWORK_FRAME);
    ASSERT_EQ(m_questions.size(), 1u);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(network.getSocket()->getState(), TSocketState::Closed);
    EXPECT_TRUE(m_world.m_application->m_quit);

    // In the main menu a closed socket is no news; elsewhere the frame says the connection is lost.
    CApplication* application = m_world.m_application.get();
    for (TClientState state : {TClientState::Menu, TClientState::LoggedIn, TClientState::Ingame})
    {
        SCOPED_TRACE(static_cast<int>(state));
        m_boxes.clear();
        application->m_quit = false;
        application->m_state = CApplication::StateRunning;
        m_client->m_stateManager->setState(state);
        m_client->update(C_NETWORK_FRAME);
        if (state == TClientState::Menu)
        {
            EXPECT_TRUE(m_boxes.empty());
            EXPECT_FALSE(application->m_quit);
            continue;
        }
        ASSERT_EQ(m_boxes.size(), 1u);
        EXPECT_EQ(m_boxes[0].first,
                  state == TClientState::LoggedIn ? "Failed to connect to server.." : "Connection lost..");
        EXPECT_TRUE(application->m_quit);
    }
}

// A server that refuses ends with its reason and then resets the connection. When both are in before the
// client's next frame (a loaded machine), the frame reads the reason from the closed socket and shows it,
// not a failed connection.
TEST_F(ClientNetworkTest, TheServersReasonBeforeItsResetIsShownInsteadOfAFailedConnection)
{
    CClientNetwork& network = linkNetwork();
    m_client->m_networkManager =
        CRefPtr<CClientNetworkManager>::adopt(new CClientNetworkManager(m_client.get(), &network));
    m_client->m_stateManager->setState(TClientState::LoggedIn);
    CGameMessageWriter writer;
    SServerMessage{"Login refused: unknown account"}.write(writer);
    m_link->server().sendMessage(writer.getBytes());
    for (int i = 0; i < 50; ++i)
    {
        m_link->step(0.001f);
    }
    m_link->server().disconnect();
    for (int i = 0; i < 50 && network.getSocket()->getState() != TSocketState::Closed; ++i)
    {
        m_link->step(0.001f);
    }
    ASSERT_EQ(network.getSocket()->getState(), TSocketState::Closed);
    m_client->update(C_NETWORK_FRAME);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].first,
              "Korvessa server disconnected the client with the following error:\n\nLogin refused: unknown account");
    EXPECT_EQ(m_boxes[0].second, "Korvessa Error");
    EXPECT_TRUE(m_world.m_application->m_quit);
    m_client->m_networkManager = nullptr;
}

// Mapped input to the server: a profile binds "ShipForward" to W; in game in the ship the server made, with
// the assists off and thrust scale 1, W held makes the next step's player input carry the ship's forward
// thrust, as the server reads it, and nothing once W is released.
TEST_F(ClientNetworkTest, HeldForwardReachesTheServerInTheNextStepsPlayerInput)
{
    CRefPtr<CInputMapper> mapper = CRefPtr<CInputMapper>::adopt(new CInputMapper());
    mapper->addEvent(CNameTag("ShipForward"), 0, "w", "", 0, false, false, TInputEventType::ToggleButton, "", {});
    CMyEntity* ship = enterStandInShip(mapper);
    ASSERT_NE(ship, nullptr);
    CEngineComponent* engine = *ship->getComponent<CEngineComponent>();
    engine->m_powerState.setValue(TPowerState::On);
    (*ship->getComponent<CPropulsionComponent>())->m_rampUpFactor = 1.0f;
    CClientInputController* scheme = m_client->m_inputSystem->getController();
    scheme->m_autoAssist = false;

    // The step's message, as the server wrote it down.
    const auto stepInput = [&](std::size_t count)
    {
        EXPECT_TRUE(m_client->onPhysicsStep(C_NETWORK_FRAME, 0));
        const std::vector<nlohmann::json> inputs = awaitTranscribed("PlayerInput", count);
        return inputs.empty() ? nlohmann::json() : inputs.back();
    };
    const double engineFactor = engine->m_outputFactor;
    mapper->setKeyState(87, true, 1.0f, TInputSource::Keyboard);
    nlohmann::json held = stepInput(1);
    mapper->setKeyState(87, false, 0.0f, TInputSource::Keyboard);
    nlohmann::json released = stepInput(2);
    m_server.stop();
    ASSERT_TRUE(held.contains("translation"));
    const double forward = static_cast<double>((*ship->getComponent<CPropulsionComponent>())->m_linearThrust.z);
    EXPECT_NEAR(held["translation"][2].get<double>(), forward * engineFactor, forward * 1e-6);
    EXPECT_EQ(held["translation"][0].get<double>(), 0.0);
    EXPECT_EQ(released["translation"][2].get<double>(), 0.0);
}

// Mapped events to ship commands: a profile binds "Power" to P and "Suicide" to K. The key's press changes
// nothing; its release switches the engine on and the change reaches the server; K's release sends the death
// request, and nothing while a replay plays. Events with Data, as the radial menu fires its slices, reach the
// server as commands with their actor field and payload.
TEST_F(ClientNetworkTest, ReleasedKeysAndMenuEventsReachTheServerAsShipChangesAndCommands)
{
    constexpr TKeyCode C_KEY_P = 80;
    constexpr TKeyCode C_KEY_K = 75;
    CRefPtr<CInputMapper> mapper = CRefPtr<CInputMapper>::adopt(new CInputMapper());
    mapper->addEvent(CNameTag("Power"), 0, "p", "", 0, false, false, TInputEventType::ToggleButton, "", {});
    mapper->addEvent(CNameTag("Suicide"), 0, "k", "", 0, false, false, TInputEventType::ToggleButton, "", {});
    mapper->addEvent(CNameTag("PrimaryFire"), 0, "f", "", 0, false, false, TInputEventType::ToggleButton, "", {});
    CMyEntity* ship = enterStandInShip(mapper);
    ASSERT_NE(ship, nullptr);
    CEngineComponent* engine = *ship->getComponent<CEngineComponent>();
    ASSERT_EQ(engine->m_powerState.getValue(), TPowerState::Off);
    const std::size_t changesBefore = transcribed("PropertyChanges").size();

    mapper->setKeyState(C_KEY_P, true, 1.0f, TInputSource::Keyboard);
    EXPECT_EQ(engine->m_powerState.getValue(), TPowerState::Off);
    mapper->setKeyState(C_KEY_P, false, 0.0f, TInputSource::Keyboard);
    EXPECT_EQ(engine->m_powerState.getValue(), TPowerState::On);
    const std::vector<nlohmann::json> changes = awaitTranscribed("PropertyChanges", changesBefore + 1);
    ASSERT_GT(changes.size(), changesBefore);
    EXPECT_EQ(changes.back()["count"], 1);

    mapper->setKeyState(C_KEY_K, true, 1.0f, TInputSource::Keyboard);
    mapper->setKeyState(C_KEY_K, false, 0.0f, TInputSource::Keyboard);
    std::vector<nlohmann::json> events = awaitTranscribed("GameEvent", 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["eventTag"], CNameTag::computeHash("Death"));
    EXPECT_EQ(events[0]["actorId"], -1);
    EXPECT_EQ(events[0]["payloadLength"], 0);

    // During a replay the key is still taken, but nothing reaches the server.
    m_client->m_networkManager->m_state = TClientNetworkState::Replaying;
    mapper->setKeyState(C_KEY_K, true, 1.0f, TInputSource::Keyboard);
    mapper->setKeyState(C_KEY_K, false, 0.0f, TInputSource::Keyboard);
    m_client->m_networkManager->m_state = TClientNetworkState::Normal;
    // A second power change marks the end of what the client sent.
    mapper->setKeyState(C_KEY_P, true, 1.0f, TInputSource::Keyboard);
    mapper->setKeyState(C_KEY_P, false, 0.0f, TInputSource::Keyboard);
    awaitTranscribed("PropertyChanges", changes.size() + 1);
    EXPECT_EQ(transcribed("GameEvent").size(), 1u);

    // Sixty frames of a held trigger are one replicated change, and its release one more.
    constexpr TKeyCode C_KEY_F = 70;
    mapper->setKeyState(C_KEY_P, true, 1.0f, TInputSource::Keyboard);
    mapper->setKeyState(C_KEY_P, false, 0.0f, TInputSource::Keyboard);
    const std::size_t powered = awaitTranscribed("PropertyChanges", changes.size() + 2).size();
    mapper->setKeyState(C_KEY_F, true, 1.0f, TInputSource::Keyboard);
    int frames = 0;
    // The input step of each frame, as the application runs it before the frame's update.
    EXPECT_TRUE(runFramesUntil(
        [&]
        {
            m_client->updateInput(C_NETWORK_FRAME);
            return ++frames >= 60;
        }));
    EXPECT_TRUE((*ship->getComponent<CHardpointComponent>())->m_primaryFireState.getValue());
    mapper->setKeyState(C_KEY_F, false, 0.0f, TInputSource::Keyboard);
    m_client->updateInput(C_NETWORK_FRAME);
    const std::vector<nlohmann::json> fired = awaitTranscribed("PropertyChanges", powered + 2);
    int fireChanges = 0;
    for (std::size_t i = powered; i < fired.size(); ++i)
    {
        fireChanges += fired[i]["count"].get<int>();
    }
    EXPECT_EQ(fireChanges, 2);

    const auto slice = [this](const char* name, const char* data)
    {
        SInputEvent event;
        event.name = name;
        event.nameTag = CNameTag(name);
        event.data = data;
        EXPECT_TRUE(m_client->onAction(event, true)) << name;
    };
    slice("VoiceSquad", "Attack");
    slice("VoiceSquad", "Voice-NeedSupport;UI_VoiceCommand_NeedSupport");
    slice("SetSpawnShipType", "Fighter");
    slice("CycleTeam", "");
    events = awaitTranscribed("GameEvent", 5);
    ASSERT_EQ(events.size(), 5u);
    m_server.stop();
    const struct
    {
        const char* command;
        std::int32_t actorID;
        const char* payload;
    } expected[] = {{"VoiceSquad", -1, "06000000" "41747461636b"},
                    {"VoiceSquad", -1, "2d000000" "566f6963652d4e656564537570706f72743b55495f566f696365436f6d6d616e"
                                       "645f4e656564537570706f7274"},
                    {"SetSpawnShipType", 0, ""},
                    {"CycleTeam", -1, ""}};
    for (std::size_t i = 0; i < std::size(expected); ++i)
    {
        const nlohmann::json& event = events[i + 1];
        EXPECT_EQ(event["eventTag"], CNameTag::computeHash(expected[i].command)) << i;
        EXPECT_EQ(event["actorId"], expected[i].actorID) << i;
        EXPECT_EQ(event["payload"], expected[i].payload) << i;
    }
    EXPECT_EQ(events[2]["payloadLength"], 49);
    // The fighter is the first class of the list: its id is the next spawn's type.
    EXPECT_EQ(m_client->m_player->m_shipClassID, 0);
}
