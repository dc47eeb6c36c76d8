// Every kept input of the actor file fuzzer loads or is refused in order, as the fuzzer runs it.
#include "IEngine/Fuzz/ActorFileInput.h"

#include "IKernel/Tests/FuzzCorpus.h"
#include "IKernel/Tests/LogCapture.h"

#include "OrvaneTestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>

TEST(ActorFileCorpus, KeptActorAndSceneFilesLoadOrAreRefused)
{
    using namespace Orvane::Engine;
    Testing::CLogCapture log;
    Fuzzing::CActorFileWorld world;
    EXPECT_GE(Testing::replayCorpus(std::filesystem::path(ORVANE_TEST_DIR) / "../Fuzz/Corpus/ActorFileFuzz",
                                    [&](const std::uint8_t* data, std::size_t size, const std::string& name)
                                    {
                                        SCOPED_TRACE(name);
                                        world.run(data, size);
                                    }),
              9u);
}
