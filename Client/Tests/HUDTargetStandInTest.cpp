// The player's target selection against the stand-in server on 127.0.0.1: the client flies a ship the server gave
// it, with a HUD pipe on the suite's Direct3D 11 stand-in, and the ship's selected actor reaches the server.
#include "CTestCertificates.h"
#include "Client/Actors/CClientActorManager.h"
#include "Client/Audio/CClientAudioManager.h"
#include "Client/CClient.h"
#include "Client/Events/CClientStateManager.h"
#include "Client/GUI/CClientTargetSelector.h"
#include "Client/GUI/CHUDPipe.h"
#include "Client/GUI/CIndicatorsManager.h"
#include "Client/Networking/CClientNetwork.h"
#include "Client/Networking/CClientNetworkManager.h"
#include "Client/Player/CClientPlayer.h"
#include "Client/SLoginParameters.h"
#include "Client/TestSupport/CHeadlessClientTest.h"
#include "Client/Tests/ClientApplicationSuite.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Game/CGameGlobal.h"
#include "IFMODSound/CFMODSoundManager.h"
#include "INetwork/CNetwork.h"
#include "IODEPhysics/CODEPhysics.h"
#include "IPhysics/CPhysicsSpace.h"
#include "Platform/FMOD/FmodStudio.h"
#include "Platform/FMOD/TestSupport/FmodTestSamples.h"
#include "Server/TestSupport/CStandInServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;
using Orvane::Testing::CStandInServer;
using Orvane::Testing::CTestCertificates;

namespace HUDTargetStandInTest
{
    const CTestCertificates& certificates()
    {
        // Made at the first call and kept for the rest of the process, so the client's CA file and
        // the server's certificate and key come from one set. Separate sets would leave the client
        // unable to verify the server.
        static const CTestCertificates s_certificates;
        return s_certificates;
    }

    class HUDTargetStandInTest : public CClientApplicationSuiteTest
    {
    protected:
        void SetUp() override
        {
            // The base fixture goes first: m_application, m_client and m_folder are used from the
            // next line on and are not created here.
            CClientApplicationSuiteTest::SetUp();
            m_application->m_antiAliasingQuality = 0;
            sharedRenderer()->setViewport(SViewport(320.0f, 180.0f));
            m_application->m_network = new CNetwork();
            // The concrete type is kept in a local because createSpace is called on it after the
            // application has its reference. The step of 1/64 equals the frame length
            // runFramesUntil passes, and it is exact in binary (0.015625).
            CRefPtr<CODEPhysics> physics = CRefPtr<CODEPhysics>::adopt(new CODEPhysics(1.0f / 64.0f, 15.0f));
            m_application->m_physics = physics;
            m_application->m_physicsSpace = CRefPtr<CPhysicsSpace>::adopt(physics->createSpace());
            // The sounds and the HUD's own files come from the game data; the actors from the test's folder, which
            // the stand-in's world loads too.
            m_fmod = CRefPtr<CFMODSoundManager>::adopt(new CFMODSoundManager(64, 0.001f, 1.0f, false));
            ASSERT_EQ(m_fmod->getStudioSystem()->useManualClock(), Orvane::Fmod::RESULT_OK);
            m_application->m_soundManager = m_fmod.get();
            m_client->m_audioManager = CRefPtr<CClientAudioManager>::adopt(new CClientAudioManager(m_client.get()));
            ASSERT_TRUE(m_client->m_audioManager->load("$Dev/Config/Audio.xml"));
            m_client->m_hudPipe = makeHUDPipe(m_client.get());

            const std::filesystem::path dev = std::filesystem::path(std::string(m_folder / "dev")) / "Config";
            std::filesystem::create_directories(dev);
            // The stream is a temporary, so the file is flushed and closed at the end of this
            // statement, before loadActorClasses reads it. The CActorComponent element gives the
            // ship the component that later holds its selected target.
            std::ofstream(dev / "Ship.xml")
                << "<Ship><CActorComponent><Indicator>SmallShip</Indicator></CActorComponent>"
                   "<CNodeComponent><TransformNode/></CNodeComponent>"
                   "<CBodyComponent><PhysicsBody Type='box'><SidesSize X='1' Y='1' Z='1'/>"
                   "<Mass>2</Mass></PhysicsBody></CBodyComponent></Ship>";
            std::ofstream(dev / "ActorsList.xml")
                << "<ActorsList><ActorType ClassName='Ship' ConfigFile='$Dev/Config/Ship.xml'/></ActorsList>";
            // From here on $Dev means the test's folder. The audio configuration above is read
            // through the same alias, so it has to be loaded before this line; the actor list
            // below has to be loaded after it.
            CFileUtils::setAlias("Dev", CString((m_folder / "dev").c_str()));
            // One port serves both ends: it goes into the client's network object here and into
            // the scenario that enterGame writes, so the client objects can exist before the
            // server listens.
            m_port = Orvane::Testing::freeLoopbackPort();
            m_client->m_host = "127.0.0.1";
            m_client->m_port = m_port;
            m_actors =
                CRefPtr<CClientActorManager>::adopt(new CClientActorManager(m_application.get(), m_client.get()));
            ASSERT_TRUE(m_actors->loadActorClasses("$Dev/Config/ActorsList.xml"));
            m_client->m_actorManager = m_actors.get();
            m_client->m_global = CRefPtr<CGameGlobal>::adopt(new CGameGlobal(m_client.get()));
            m_client->m_player = CRefPtr<CClientPlayer>::adopt(new CClientPlayer(m_client.get()));
            m_client->m_stateManager = CRefPtr<CClientStateManager>::adopt(new CClientStateManager(m_client.get()));
            m_client->m_stateManager->setState(TClientState::Menu);
            // The -1 agrees with the AuthId of the single account in enterGame's scenario, and the
            // empty password with that scenario's Password=''. Changing one side alone would break
            // the login.
            m_client->m_network = CRefPtr<CClientNetwork>::adopt(
                new CClientNetwork(m_client.get(), m_client->m_host, static_cast<std::int32_t>(m_port), "", "Pilot", -1,
                                   "", "Orvane.Korvessa", true, certificates().caFile().c_str()));
            // The manager is given the network's plain pointer, so it is created after the network
            // and released before it in TearDown.
            m_client->m_networkManager = CRefPtr<CClientNetworkManager>::adopt(
                new CClientNetworkManager(m_client.get(), m_client->m_network.get()));
        }

        void TearDown() override
        {
            // The order runs against the dependencies: the server stops first, the manager goes
            // before the network it points to, and the actors are removed while the physics space
            // that their bodies need still exists.
            m_server.stop();
            m_client->m_networkManager = nullptr;
            m_client->m_network = nullptr;
            m_client->m_hudPipe = nullptr;
            m_actors->removeAllActors();
            m_client->m_actorManager = nullptr;
            m_actors = nullptr;
            m_client->m_player = nullptr;
            m_client->m_stateManager = nullptr;
            m_client->m_global = nullptr;
            m_client->m_audioManager = nullptr;
            m_application->m_soundManager = nullptr;
            m_fmod = nullptr;
            m_application->m_physicsSpace = nullptr;
            m_application->m_physics = nullptr;
            CClientApplicationSuiteTest::TearDown();
        }

        bool runFramesUntil(const std::function<bool()>& done)
        {
            return runClientFramesUntil(*m_client, 1.0f / 64.0f, done, 10);
        }

        // A world of the given actors on the stand-in, the player given ship 7, and the client in the game.
        void enterGame(const char* name, const std::string& actors)
        {
            ASSERT_TRUE(certificates().isReady());
            const std::string scenario = m_folder / (std::string(name) + ".xml");
            // World Data='dev' names the folder SetUp filled next to this scenario, so server and
            // client build the Ship class from the same file. The timeline entry at 0.2 hands
            // actor 7 to the player, which is why the callers' actor lists include an Id='7'.
            std::ofstream(scenario) << "<Scenario Name='" << name << "'><Server Port='" << m_port
                                    << "' Password='' Certificate='" << certificates().serverCertificate() << "' Key='"
                                    << certificates().serverKey()
                                    << "'/><Accounts><Account AuthId='-1'/></Accounts><World Data='dev' "
                                       "PlayerClass='Ship'>"
                                    << actors
                                    << "</World><StateScript ViewedActor='7' GlobalState='2'/><Timeline>"
                                       "<SetState At='0.2' State='1' Actor='7'/></Timeline></Scenario>\n";
            std::string error;
            ASSERT_TRUE(m_server.start(scenario, m_folder / "transcript.json", error)) << error;
            // Connecting is requested only once the server has started, since nothing would be
            // listening on the port before that. The frames that follow carry the login and the
            // state changes up to Ingame.
            m_client->m_stateManager->requestState(TClientState::Connecting);
            ASSERT_TRUE(runFramesUntil([&] { return m_client->getState() == TClientState::Ingame; }));
        }

        CRefPtr<CFMODSoundManager> m_fmod;
        CRefPtr<CClientActorManager> m_actors;
        CStandInServer m_server;
        std::uint16_t m_port = 0;
    };

    // The target keys on the server's indicators: the closest enemy, then the next and previous shown ship in id
    // order (wrapping), never the player's own; a friend is a candidate for next and previous, not for closest.
    TEST_F(HUDTargetStandInTest, TheTargetKeysPickTheClosestNextAndPreviousShip)
    {
        // Seen from ship 7 at the origin, the friend 1 is 3 away, the enemy 3 is 5 away and the
        // enemy 2 is 20 away. Choosing by distance alone would give 1, so the expected answer 3
        // also proves that the team is looked at.
        enterGame("Keys", "<Actor Id='1' Class='Ship' Team='1' Position='0 3 0'/>"
                          "<Actor Id='2' Class='Ship' Team='2' Position='0 0 20'/>"
                          "<Actor Id='3' Class='Ship' Team='2' Position='5 0 0'/>"
                          "<Actor Id='7' Class='Ship' Team='1' Position='0 0 0'/>");
        // The ASSERT macros inside enterGame return from that helper alone, so the test has to
        // stop itself here; going on would use a HUD without the server's actors.
        if (HasFatalFailure())
        {
            return;
        }
        CHUDPipe& hud = *m_client->m_hudPipe;
        CIndicatorsManager& indicators = *hud.getIndicators();
        // The selector chooses among the indicators, which arrive over several frames. Waiting
        // until the four are present and active matters: with ship 3 still absent, the closest
        // enemy would be ship 2.
        ASSERT_TRUE(runFramesUntil([&] {
            for (std::uint32_t id : {1u, 2u, 3u, 7u})
            {
                const SClientIndicatorInfo* indicator = indicators.getIndicator(id);
                if (indicator == nullptr || indicator->m_active == 0)
                {
                    return false;
                }
            }
            return true;
        }));
        EXPECT_EQ(indicators.getIndicator(3)->m_name, CString("Ship"));
        EXPECT_EQ(indicators.getIndicator(3)->m_teamID, 2);
        CClientTargetSelector& selector = *hud.getTargetSelector();
        selector.selectClosest();
        EXPECT_EQ(selector.getTargetActorID(), 3);
        // Traced from target 3: next passes over the player's own 7 and wraps to 1, then goes to 2
        // and 3. Previous goes to 2 and 1, then wraps backwards over 7 to 3 again.
        const std::vector<std::pair<bool, std::int32_t>> steps = {{true, 1}, {true, 2}, {true, 3}, {false, 2}, {false, 1},
                                                                  {false, 3}};
        for (const auto& [next, expected] : steps)
        {
            next ? selector.selectNext() : selector.selectPrevious();
            EXPECT_EQ(selector.getTargetActorID(), expected) << (next ? "next" : "previous");
        }
        // Seven selections found a candidate, so the failure sound must not have been started by
        // one of them.
        EXPECT_EQ(Orvane::Fmod::Testing::eventInstanceCount(*m_fmod->getStudioSystem(), "event:/UI/GenericFailure"), 0);
    }

    TEST_F(HUDTargetStandInTest, ADroppedTargetReachesTheServerAsTheShipsSelectedActor)
    {
        enterGame("Target", "<Actor Id='1' Class='Ship' Team='2' Position='5 0 0'/>"
                            "<Actor Id='7' Class='Ship' Team='1' Position='0 0 0'/>");
        if (HasFatalFailure())
        {
            return;
        }
        ASSERT_EQ(m_client->m_player->m_controlledActorID, 7u);

        // The server's indicator of every actor fills the HUD's table.
        CHUDPipe& hud = *m_client->m_hudPipe;
        ASSERT_TRUE(runFramesUntil([&] { return hud.getIndicators()->getIndicator(1) != nullptr; }));
        hud.getTargetSelector()->setTarget(1);
        CActorComponent* ship = *m_actors->getActor(7)->getComponent<CActorComponent>();
        EXPECT_EQ(ship->m_selectedActorID.getValue(), 1);
        // The transcript is read every 16th frame.
        std::uint32_t frames = 0;
        // The frame counter lives outside the lambda and runs on across both calls. At 1/64 per
        // frame, 16 frames are a quarter of a second of client time between readings. The test is
        // for at least count messages; the exact number is checked at the end.
        const auto changesReach = [&](std::size_t count) {
            return runFramesUntil(
                [&] { return ++frames % 16 == 0 && m_server.messages("PropertyChanges").size() >= count; });
        };
        // The first change has to arrive before the second is made. That keeps them apart as two
        // messages, which the final count relies on.
        EXPECT_TRUE(changesReach(1));
        // The server takes the actor's reference away: the selection goes, aloud, and the ship reports none.
        hud.getIndicators()->removeReferenceToActor(1);
        EXPECT_EQ(hud.getTargetSelector()->getTargetActorID(), -1);
        // The ship's property marks no target with 0xFFFF, the low 16 bits of the selector's -1.
        EXPECT_EQ(ship->m_selectedActorID.getValue(), 0xFFFF);
        EXPECT_EQ(Orvane::Fmod::Testing::eventInstanceCount(*m_fmod->getStudioSystem(), "event:/UI/Selected"), 1);
        // Both changes of the ship's selected actor, one property each.
        EXPECT_TRUE(changesReach(2));
        const std::vector<nlohmann::json> changes = m_server.messages("PropertyChanges");
        // A fatal check, because the two lines below index the list by position.
        ASSERT_EQ(changes.size(), 2u);
        EXPECT_EQ(changes[0]["count"], 1);
        EXPECT_EQ(changes[1]["count"], 1);
    }
} // namespace HUDTargetStandInTest
