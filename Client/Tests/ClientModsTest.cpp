// The client's mod installation and callback table, driven by mod libraries written from the interface's
// byte layout alone (Common/Tests/Mods): the probe mod calls every callback from C and writes the answers.
// The installation within the real start-up is checked by the client's start-up test.
#include "Client/CClient.h"
#include "Client/CClientModCallbacks.h"
#include "Client/Events/CClientStateManager.h"
#include "Client/SLoginParameters.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/TestSupport/CTestGame.h"
#include "Common/TestSupport/CTestMods.h"
#include "IKernel/Maths/3D/SQuaternionF.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/Tests/LogCapture.h"
#include "OrvaneTestPaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // The three lines form one run of text, so finding it once in the log also proves their order
    // and that nothing was logged between them.
    const char* const C_MOD_INSTALL_LINES = "Installing client mods..\nInitializing client mods..\nInitialized client mods..\n";

    // A client outside the engine with the test world's actor manager.
    class ClientModsTest : public ::testing::Test
    {
    protected:
        // The client borrows the test world's application and actor manager, so the world has to
        // outlive it. Nothing here writes none.xml; the path only points the client's settings
        // into the temporary folder.
        ClientModsTest()
        {
            m_client = CRefPtr<CClient>::adopt(new CClient(SLoginParameters(), CString((m_folder / "none.xml").c_str())));
            m_client->m_application = m_world.m_application.get();
            m_client->m_actorManager = m_world.m_manager.get();
        }

        // The body runs before any member is destroyed: mods are unregistered while the client
        // they were installed with still exists, then the borrowed manager is let go, then the
        // client itself.
        ~ClientModsTest() override
        {
            // Also runs after a test that has already shut the client down, so unregistering must
            // cope with an empty mod list.
            m_client->m_modManager.unregisterMods();
            m_client->m_actorManager = nullptr;
            m_client = nullptr;
        }

        // Two classes, "Fighter" and "Corvette", each with a node and a body component without a body.
        void loadClasses()
        {
            // Class ids follow the order of the list from 0, so Fighter is 0 and Corvette is 1.
            // Both entries name the same description file and differ in their class name alone.
            m_world.makePhysics();
            const std::string description = m_folder / "ship.xml";
            writeText(description, "<Ship><CActorComponent><Indicator>SmallShip</Indicator></CActorComponent>"
                                   "<CNodeComponent><TransformNode/></CNodeComponent><CBodyComponent/></Ship>");
            const std::string list = m_folder / "ActorsList.xml";
            writeText(list, "<Actors><ActorType ClassName='Fighter' ConfigFile='" + description +
                                "'/><ActorType ClassName='Corvette' ConfigFile='" + description + "'/></Actors>");
            // A failed ASSERT leaves this helper only; the calling test carries on and fails at
            // its own checks.
            ASSERT_TRUE(m_world.m_manager->loadActorClasses(CString(list.c_str())));
        }

        CLogCapture m_log;
        CTempFolder m_folder;
        CTestModFolders m_mods{m_folder.path()};
        // Server-side properties, so that the test can set the team.
        CTestWorld m_world{true};
        // Declared after the world so that it would be destroyed before it even without the
        // destructor's explicit reset.
        CRefPtr<CClient> m_client;
    };

    // The probe's answers by key and id: "position 2" gives the position of actor 2.
    std::map<std::string, std::string> modProbeAnswers(const std::vector<std::string>& journal)
    {
        // A later line with the same key and id replaces the earlier one. The probe asks for
        // className 1 twice, so one of the two answers has to be looked up in the raw journal text
        // instead.
        std::map<std::string, std::string> answers;
        for (const std::string& line : journal)
        {
            std::istringstream words(line);
            std::string key;
            std::string id;
            words >> key >> id;
            std::string rest;
            std::getline(words, rest);
            // What getline returns still begins with the space after the id, which is cut off
            // here: "position 2 1 2 3" is stored as "position 2" with "1 2 3".
            answers[key + " " + id] = rest.empty() ? rest : rest.substr(1);
        }
        return answers;
    }

    std::vector<double> modProbeNumbers(const std::string& text)
    {
        std::istringstream words(text);
        std::vector<double> values;
        // Reading stops at the first word that is not a number, so a malformed answer gives a
        // shorter vector and fails the comparison instead of throwing.
        for (double value; words >> value;)
        {
            values.push_back(value);
        }
        return values;
    }
} // namespace

TEST_F(ClientModsTest, WithoutModFoldersTheInstallationLogsItsStepsAndInitialisesNobody)
{
    m_client->m_modManager.installClientMods(m_client.get());
    EXPECT_TRUE(m_client->m_modManager.m_mods.isEmpty());
    EXPECT_EQ(countOf(m_log.read(), C_MOD_INSTALL_LINES), 1u);
    // The user's mod folder is there after the installation although no mod was added, while the
    // one beside the executable is not.
    EXPECT_TRUE(std::filesystem::is_directory(m_folder / "user/Mods"));
    EXPECT_FALSE(std::filesystem::exists(m_folder / "exe/Mods"));
    EXPECT_TRUE(m_mods.journal().empty());
}

TEST_F(ClientModsTest, ProbeModReadsClassesAndActorsThroughTheTable)
{
    loadClasses();
    // Actor 2 of class 1, a Corvette. Slot 1 stays empty on purpose and is queried further down.
    CActorComponent* actorComp = *m_world.m_manager->createActor(2, 1)->getComponent<CActorComponent>();
    ASSERT_NE(actorComp, nullptr);
    actorComp->setPosition(SVec3DD(1, 2, 3), 0);
    // A turn of 90 degrees about Y: the half angle is 45 degrees, whose sine and cosine are both
    // 0.70710677.
    const SQuaternionF quarterTurn(0.0f, 0.70710677f, 0.0f, 0.70710677f);
    actorComp->setOrientation(quarterTurn, 0);
    actorComp->setLinearVelocity(SVec3DD(4, 5, 6), 0);
    actorComp->setAngularVelocity(SVec3DD(0, 0, 7), 0);
    ASSERT_TRUE(actorComp->m_teamID.setValue(1));
    actorComp->m_boundingSize = 12.5;

    m_mods.addUserMod("ModProbe");
    m_client->m_modManager.installClientMods(m_client.get());
    const std::vector<std::string> journal = m_mods.journal();
    // Guards the read of journal[1] below, which would be out of range on a shorter journal.
    ASSERT_GE(journal.size(), 2u);
    EXPECT_EQ(journal[1], "Probe init 0 0 " + testModPointerText(m_world.m_application.get()) + " " +
                              testModPointerText(m_client.get()));
    EXPECT_EQ(countOf(m_log.read(), "Probe mod: 11 callbacks called\n"), 1u);

    std::map<std::string, std::string> answers = modProbeAnswers(journal);
    EXPECT_EQ(answers["classes 2"], "");
    // Index, buffer size, result, buffer: a name without room for its terminator is not cut short.
    EXPECT_EQ(answers["className 0"], "64 1 'Fighter'");
    EXPECT_EQ(answers["className 2"], "64 0 ''");
    // "Corvette" has eight letters and needs nine bytes with its terminator, so a buffer of eight
    // is refused and comes back as an empty string.
    EXPECT_EQ(answers["className 1"], "8 0 ''");
    // With a size of 0 there is no room even for a terminator, so the buffer keeps the 'x' it was
    // filled with.
    EXPECT_EQ(countOf(readText(m_folder / "journal.txt"), "className 1 0 0 'x'\n"), 1u);

    EXPECT_EQ(modProbeNumbers(answers["position 2"]), (std::vector<double>{1, 2, 3}));
    const std::vector<double> rotation = modProbeNumbers(answers["orientation 2"]);
    ASSERT_EQ(rotation.size(), 4u);
    // A quaternion and its negation are the same rotation, so the answer is first brought to a
    // non-negative last component.
    const double sign = rotation[3] < 0.0 ? -1.0 : 1.0;
    for (int i = 0; i < 4; ++i)
    {
        // Walks from x through the next three floats, which relies on the quaternion storing its
        // components side by side in the order the probe writes them.
        EXPECT_NEAR(sign * rotation[i], (&quarterTurn.x)[i], 1e-6) << i;
    }
    EXPECT_EQ(modProbeNumbers(answers["linearVelocity 2"]), (std::vector<double>{4, 5, 6}));
    EXPECT_EQ(modProbeNumbers(answers["angularVelocity 2"]), (std::vector<double>{0, 0, 7}));
    EXPECT_EQ(answers["team 2"], "1");
    // A present actor's snapshot carries no name: true and an empty string.
    EXPECT_EQ(answers["name 2"], "1 ''");
    EXPECT_EQ(answers["nameWithoutRoom 2"], "0 'x'");
    EXPECT_EQ(answers["classID 2"], "1");
    EXPECT_EQ(answers["indicator 2"], std::to_string(static_cast<int>(actorComp->m_targetIndicator)));
    // 0 is also the answer for an absent actor, so the equality above would prove nothing if this
    // actor's indicator were 0.
    EXPECT_NE(answers["indicator 2"], "0");
    EXPECT_EQ(answers["size 2"], "12.5");

    // An empty slot and an id past the list: the fixed answers.
    for (const char* id : {" 1", " 4096"})
    {
        EXPECT_EQ(answers[std::string("position") + id], "0 0 0") << id;
        EXPECT_EQ(answers[std::string("orientation") + id], "0 0 0 0") << id;
        EXPECT_EQ(answers[std::string("linearVelocity") + id], "0 0 0") << id;
        EXPECT_EQ(answers[std::string("angularVelocity") + id], "0 0 0") << id;
        EXPECT_EQ(answers[std::string("team") + id], "255") << id;
        EXPECT_EQ(answers[std::string("name") + id], "0 ''") << id;
        EXPECT_EQ(answers[std::string("nameWithoutRoom") + id], "0 'x'") << id;
        EXPECT_EQ(answers[std::string("classID") + id], "-1") << id;
        EXPECT_EQ(answers[std::string("indicator") + id], "0") << id;
        EXPECT_EQ(answers[std::string("size") + id], "0") << id;
    }
}

TEST_F(ClientModsTest, CallbacksWithoutAnActorManagerGiveTheFixedAnswers)
{
    m_client->m_actorManager = nullptr;
    // Filled beforehand so that the check of buffer[0] shows the callback writing a terminator on
    // failure, not a buffer that was empty all along.
    char buffer[8] = "x";
    EXPECT_EQ(CClientModCallbacks::getActorClassCount(m_client.get()), 0u);
    EXPECT_FALSE(CClientModCallbacks::getActorClassName(m_client.get(), 0, buffer, sizeof(buffer)));
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(CClientModCallbacks::getActorTeam(m_client.get(), 0), 255);
    EXPECT_EQ(CClientModCallbacks::getActorClassID(m_client.get(), 0), -1);
    EXPECT_EQ(CClientModCallbacks::getActorSize(m_client.get(), 0), 0.0);
}

TEST_F(ClientModsTest, StateChangesReachTheModsOnceAndShutdownUnloadsThem)
{
    m_mods.addUserMod("ModFoo");
    m_client->m_modManager.installClientMods(m_client.get());
    m_client->m_stateManager = CRefPtr<CClientStateManager>::adopt(new CClientStateManager(m_client.get()));
    m_client->m_stateManager->setState(TClientState::Menu);
    // Asking for the state already set must add no line to the journal; the exact size checked
    // below would reveal one.
    m_client->m_stateManager->setState(TClientState::Menu);
    m_client->m_stateManager->setState(TClientState::Waiting);
    m_client->shutdown();
    // Read after the shutdown, so that it includes whatever the mod writes while the client goes
    // down.
    const std::vector<std::string> journal = m_mods.journal();
    ASSERT_EQ(journal.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(journal.begin() + 2, journal.end()),
              (std::vector<std::string>{"Foo phase 9 1", "Foo phase 9 9", "Foo phase 2 0"}));
    EXPECT_TRUE(m_client->m_modManager.m_mods.isEmpty());
    EXPECT_TRUE(endsWith(m_log.read(), "Unregistered mod 'Foo'\n"));
}
