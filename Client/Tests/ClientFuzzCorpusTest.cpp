// Every kept input of the command line and launcher settings fuzzers runs to an orderly end, as the fuzzers run
// them.
#include "Client/Fuzz/CommandLineInput.h"
#include "Client/Fuzz/LauncherSettingsInput.h"

#include "IKernel/Tests/FuzzCorpus.h"
#include "IKernel/Tests/LogCapture.h"
#include "IKernel/Tests/TempFolder.h"

#include "OrvaneTestPaths.h"

#include <gtest/gtest.h>

namespace
{
    std::filesystem::path corpusOf(const char* target)
    {
        return std::filesystem::path(ORVANE_TEST_DIR) / ".." / "Fuzz" / "Corpus" / target;
    }
} // namespace

TEST(ClientFuzzCorpus, KeptCommandLinesAndLauncherSettingsRunCleanly)
{
    EXPECT_GE(Orvane::Engine::Testing::replayCorpus(corpusOf("CommandLineFuzz"),
                                                   [](const std::uint8_t* data, std::size_t size, const std::string& name)
                                                   {
                                                       SCOPED_TRACE(name);
                                                       Orvane::Engine::Fuzzing::runCommandLineInput(data, size);
                                                   }),
              6u);
    Orvane::Engine::Testing::CLogCapture log;
    Orvane::Engine::Testing::CAliasScope aliases;
    const std::string path = aliases.folder() / "UserClientConfig.xml";
    EXPECT_GE(Orvane::Engine::Testing::replayCorpus(corpusOf("LauncherSettingsFuzz"),
                                                   [&](const std::uint8_t* data, std::size_t size, const std::string& name)
                                                   {
                                                       SCOPED_TRACE(name);
                                                       Orvane::Engine::Fuzzing::runLauncherSettingsInput(path, data, size);
                                                   }),
              4u);
}
