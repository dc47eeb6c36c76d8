// Every kept input of the server's fuzzers runs to an orderly end, as the fuzzers run them: a hostile player's
// messages in a match of the shipped local scenario, and datagrams to the server's transport.
#include "Server/Fuzz/ServerMatchInput.h"
#include "Server/Fuzz/ServerTransportInput.h"

#include "IKernel/Tests/FuzzCorpus.h"
#include "IKernel/Tests/LogCapture.h"

#include "OrvaneTestPaths.h"

#include <gtest/gtest.h>

namespace
{
    std::filesystem::path corpusOf(const char* target)
    {
        return std::filesystem::path(ORVANE_TEST_DIR) / ".." / "Fuzz" / "Corpus" / target;
    }
} // namespace

TEST(ServerFuzzCorpus, KeptHostilePlayersLeaveTheOtherPlayerPlaying)
{
    Orvane::Engine::Testing::CLogCapture log;
    Orvane::Engine::Fuzzing::SServerMatchWorld world;
    EXPECT_GE(Orvane::Engine::Testing::replayCorpus(corpusOf("ServerMatchFuzz"),
                                                   [&](const std::uint8_t* data, std::size_t size, const std::string& name)
                                                   {
                                                       SCOPED_TRACE(name);
                                                       Orvane::Engine::Fuzzing::runServerMatchInput(world, data, size);
                                                   }),
              7u);
    // The malformed messages closed the hostile player alone.
    const std::string text = log.read();
    EXPECT_NE(text.find("127.0.0.1:4002: Protocol error"), std::string::npos) << text;
    EXPECT_EQ(text.find("('Bystander') is closed"), std::string::npos) << text;
}

TEST(ServerFuzzCorpus, KeptDatagramsRunCleanlyThroughTheTransport)
{
    Orvane::Engine::Testing::CLogCapture log;
    Orvane::Engine::Fuzzing::SServerTransportWorld world;
    EXPECT_GE(Orvane::Engine::Testing::replayCorpus(corpusOf("ServerTransportFuzz"),
                                                   [&](const std::uint8_t* data, std::size_t size, const std::string& name)
                                                   {
                                                       SCOPED_TRACE(name);
                                                       Orvane::Engine::Fuzzing::runServerTransportInput(world, data, size);
                                                   }),
              7u);
    // A part's length beyond its datagram ended that connection instead of the server's step.
    EXPECT_NE(log.read().find("sent a datagram that does not read, the connection ends: "), std::string::npos);
}
