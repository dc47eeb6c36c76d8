// Every kept input of the particle system, thruster model and pipeline configuration fuzzers, and the data files
// they start from, load or are refused in order, headless as the fuzzers run them.
#include "ISceneGraph/Fuzz/PipelineConfigInput.h"
#include "ISceneGraph/Fuzz/SceneFileInput.h"

#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Tests/FuzzCorpus.h"
#include "IKernel/Tests/LogCapture.h"

#include "OrvaneTestPaths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

// Neither runner's result is looked at: an input passes whether it loads or is refused, as long as
// the run gets through it without a reported failure.
TEST(SceneFileCorpus, KeptParticleSystemsAndThrusterModelsLoadOrAreRefused)
{
    using namespace Orvane::Engine;
    Testing::CLogCapture log;
    // The name manager is shared by the whole process and may already be installed when this test
    // starts. The test remembers whether it did the install itself, so that it uninstalls its own
    // and leaves one it found in place.
    const bool ownNames = !CNameManager::isInstalled();
    if (ownNames)
    {
        CNameManager::install();
    }
    {
        CEntityManager entities{1};
        auto scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), nullptr, &entities));
        const std::filesystem::path tests(ORVANE_TEST_DIR);
        for (const char* folder : {"../Fuzz/Corpus/ParticleSystemFuzz", "Data/Particles"})
        {
            // The lower bound of 4 keeps a folder that is empty or was not found from passing with
            // nothing replayed.
            EXPECT_GE(Testing::replayCorpus(tests / folder,
                                            [&](const std::uint8_t* data, std::size_t size, const std::string& name)
                                            {
                                                SCOPED_TRACE(name);
                                                Fuzzing::runParticleSystemInput(*scene, data, size);
                                            }),
                      4u);
        }
        for (const char* folder : {"../Fuzz/Corpus/ThrusterModelFuzz", "Data/Thrusters"})
        {
            EXPECT_GE(Testing::replayCorpus(tests / folder,
                                            [&](const std::uint8_t* data, std::size_t size, const std::string& name)
                                            {
                                                SCOPED_TRACE(name);
                                                Fuzzing::runThrusterModelInput(*scene, data, size);
                                            }),
                      3u);
        }
        // The scene was built on a pointer to entities, so it is released while they still live;
        // both are gone before the names are uninstalled below.
        scene = nullptr;
    }
    if (ownNames)
    {
        CNameManager::uninstall();
    }
}

TEST(SceneFileCorpus, KeptPipelineConfigurationsAndTheEnginesOwnParseOrAreRefused)
{
    using namespace Orvane::Engine;
    const auto run = [](const std::uint8_t* data, std::size_t size, const std::string& name)
    {
        SCOPED_TRACE(name);
        Fuzzing::runPipelineConfigInput(data, size);
    };
    EXPECT_GE(Testing::replayCorpus(std::filesystem::path(ORVANE_TEST_DIR) / "../Fuzz/Corpus/PipelineConfigFuzz", run),
              4u);
    std::ifstream file(std::filesystem::path(ORVANE_SOURCE_DIR) / "Data/Engine/RenderPipelineConfig.xml");
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A file that could not be opened also reads as an empty string, so this stops the test before
    // an empty buffer is run in place of the engine's configuration.
    ASSERT_FALSE(text.empty());
    run(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), "RenderPipelineConfig.xml");
}
