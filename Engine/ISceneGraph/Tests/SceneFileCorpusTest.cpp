// Every kept input of the particle system and thruster model fuzzers, and the test data files they start from,
// load or are refused in order, headless as the fuzzers run them.
#include "ISceneGraph/Fuzz/SceneFileInput.h"

#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Tests/FuzzCorpus.h"
#include "IKernel/Tests/LogCapture.h"

#include "OrvaneTestPaths.h"

#include <gtest/gtest.h>

TEST(SceneFileCorpus, KeptParticleSystemsAndThrusterModelsLoadOrAreRefused)
{
    using namespace Orvane::Engine;
    Testing::CLogCapture log;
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
        scene = nullptr;
    }
    if (ownNames)
    {
        CNameManager::uninstall();
    }
}
