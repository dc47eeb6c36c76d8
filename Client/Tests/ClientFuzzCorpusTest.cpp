// Every kept input of the command line, launcher settings, game configuration, server dispatch (without and with
// the HUD and physics steps) and replay fuzzers runs to an orderly end, as the fuzzers run them.
#include "Client/Fuzz/ClientDispatchInput.h"
#include "Client/Fuzz/ClientHUDDispatchInput.h"
#include "Client/Fuzz/CommandLineInput.h"
#include "Client/Fuzz/GameConfigInput.h"
#include "Client/Fuzz/LauncherSettingsInput.h"

#include "IKernel/Tests/FuzzCorpus.h"
#include "IKernel/Tests/LogCapture.h"
#include "IKernel/Tests/TempFolder.h"
#include "ISceneGraph/Tests/SharedDeviceSuite.h"
#include "Platform/Gdi/TestSupport/TestFonts.h"

#include "OrvaneTestPaths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace
{
    // The target's name is also the name of its corpus folder, found relative to the test
    // directory, so renaming a folder means changing the string in the test that replays it.
    std::filesystem::path corpusOf(const char* target)
    {
        return std::filesystem::path(ORVANE_TEST_DIR) / ".." / "Fuzz" / "Corpus" / target;
    }
} // namespace

TEST(ClientFuzzCorpus, KeptCommandLinesAndLauncherSettingsRunCleanly)
{
    // The replay returns how many inputs it ran. The lower bound keeps an empty or misplaced
    // folder from passing unnoticed, while newly kept inputs need no change here.
    EXPECT_GE(Orvane::Engine::Testing::replayCorpus(corpusOf("CommandLineFuzz"),
                                                   [](const std::uint8_t* data, std::size_t size, const std::string& name)
                                                   {
                                                       // Names the input in each failure reported while it
                                                       // runs, as one loop goes through the whole corpus.
                                                       SCOPED_TRACE(name);
                                                       Orvane::Engine::Fuzzing::runCommandLineInput(data, size);
                                                   }),
              6u);
    Orvane::Engine::Testing::CLogCapture log;
    Orvane::Engine::Testing::CAliasScope aliases;
    // One path serves all inputs in turn, inside the alias scope's own folder and not among the
    // user's settings.
    const std::string path = aliases.folder() / "UserClientConfig.xml";
    EXPECT_GE(Orvane::Engine::Testing::replayCorpus(corpusOf("LauncherSettingsFuzz"),
                                                   [&](const std::uint8_t* data, std::size_t size, const std::string& name)
                                                   {
                                                       SCOPED_TRACE(name);
                                                       Orvane::Engine::Fuzzing::runLauncherSettingsInput(path, data, size);
                                                   }),
              4u);
}

TEST(ClientFuzzCorpus, KeptGameConfigurationsAndTheGamesOwnAreWalkedCleanly)
{
    // Declared before the world, so it is destroyed after it and also takes what the world logs
    // while being torn down.
    Orvane::Engine::Testing::CLogCapture log;
    // The same world takes one input after the other, so what an input leaves behind is there for
    // the next.
    Orvane::Engine::Fuzzing::SGameConfigWorld world;
    // Shared by the corpus and the game's own file, so that both go through the same steps.
    const auto run = [&](const std::uint8_t* data, std::size_t size, const std::string& name)
    {
        SCOPED_TRACE(name);
        Orvane::Engine::Fuzzing::runGameConfigInput(world, data, size);
    };
    EXPECT_GE(Orvane::Engine::Testing::replayCorpus(corpusOf("GameConfigFuzz"), run), 4u);
    // Binary mode hands over the file's bytes as they are, without line-end conversion.
    std::ifstream file(std::filesystem::path(ORVANE_SOURCE_DIR) / "Data/Dev/ClientConfig.xml", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A file that failed to open reads as empty text, so this stops the test before an empty input
    // is run as the game's configuration.
    ASSERT_FALSE(text.empty());
    // This run has to be the last: the checks below read what it leaves in the shared world.
    run(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), "ClientConfig.xml");
    // The game's own file names the default target and leaves the private mode off.
    EXPECT_STREQ(world.client->m_certificate.m_target.getBuffer(), SClientCertificate::C_DEFAULT_TARGET);
    EXPECT_EQ(world.client->m_privateMode, 0);
}

TEST(ClientFuzzCorpus, KeptServerDispatchesRunCleanly)
{
    Orvane::Engine::Testing::CLogCapture log;
    // One world for the whole corpus, so each session starts from the state the previous one left.
    Orvane::Engine::Fuzzing::SClientDispatchWorld world;
    EXPECT_GE(Orvane::Engine::Testing::replayCorpus(corpusOf("ClientDispatchFuzz"),
                                                   [&](const std::uint8_t* data, std::size_t size, const std::string& name)
                                                   {
                                                       SCOPED_TRACE(name);
                                                       Orvane::Engine::Fuzzing::runClientDispatchInput(world, data, size);
                                                   }),
              10u);
}

TEST(ClientFuzzCorpus, KeptReplaysPlayOrAreRefusedCleanly)
{
    Orvane::Engine::Testing::CLogCapture log;
    Orvane::Engine::Fuzzing::SClientDispatchWorld world;
    EXPECT_GE(Orvane::Engine::Testing::replayCorpus(corpusOf("ClientReplayFuzz"),
                                                   [&](const std::uint8_t* data, std::size_t size, const std::string& name)
                                                   {
                                                       SCOPED_TRACE(name);
                                                       Orvane::Engine::Fuzzing::runClientReplayInput(world, data, size);
                                                   }),
              8u);
    // The recorded seed plays to its end; the refused ones never start.
    const std::string text = log.read();
    EXPECT_NE(text.find("Reached end of replay file\n"), std::string::npos);
    EXPECT_NE(text.find("Replay file is not of version 0.0.0.1\n"), std::string::npos);
}

namespace
{
    // The HUD dispatch fuzzer's world on the suite's device, with the test fonts.
    class ClientHUDFuzzCorpus : public Orvane::Engine::Testing::CSharedDeviceSuiteTest
    {
    public:
        // Hides the base's static function of the same name, so the base's must be called here or
        // the suite would have no shared device. The fonts are chosen before it.
        static void SetUpTestSuite()
        {
            Orvane::Platform::Tests::useTestFonts();
            CSharedDeviceSuiteTest::SetUpTestSuite();
        }
    };
} // namespace

TEST_F(ClientHUDFuzzCorpus, KeptHostileSessionsRunCleanlyWithTheHUDAndThePhysics)
{
    // Declared before the world that uses it, so the folder is still there while the world is
    // destroyed.
    Orvane::Engine::Testing::CTempFolder folder;
    Orvane::Engine::Fuzzing::SClientHUDWorld world(sharedRenderer(), folder, ORVANE_SOURCE_DIR "/Data/Dev");
    // Taken after the world is built, so that the checks cover only what the replay itself logs.
    const std::size_t start = testLog().size();
    EXPECT_GE(Orvane::Engine::Testing::replayCorpus(corpusOf("ClientHUDDispatchFuzz"),
                                                   [&](const std::uint8_t* data, std::size_t size, const std::string& name)
                                                   {
                                                       SCOPED_TRACE(name);
                                                       Orvane::Engine::Fuzzing::runClientHUDDispatchInput(world, data, size);
                                                   }),
              5u);
    // Every unusable pose closed the connection before it reached the physics; nothing failed an assertion.
    const std::string log = testLog().substr(start);
    // An exact count, unlike the lower bound above: keeping another input with an unusable pose
    // means raising this number.
    EXPECT_EQ(Orvane::Engine::Testing::countOf(log, "Received an unusable pose for actor "), 5u);
    EXPECT_EQ(log.find("Assert failed"), std::string::npos) << log;
}
