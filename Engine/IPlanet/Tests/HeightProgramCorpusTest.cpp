/*
 * Feeds each file of a saved corpus folder to the height program runner, with the noise images and
 * tables set up once beforehand, and expects every run to return without crashing or throwing.
 */
#include "IPlanet/Fuzz/HeightProgramInput.h"

#include "IKernel/Resources/Procedural/Noise.h"

#include "OrvaneTestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// Every kept input of the height program fuzzer still runs to an orderly end.
TEST(HeightProgramCorpus, KeptInputsRunCleanly)
{
    const std::filesystem::path folder = std::filesystem::path(ORVANE_TEST_DIR) / ".." / "Fuzz" / "Corpus" / "HeightProgramFuzz";
    Orvane::Engine::releaseNoiseImages();
    Orvane::Engine::initNoiseTables();
    Orvane::Engine::initRandomNoiseImage();
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        std::ifstream file(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // Names the input in a failure reported while it runs.
        SCOPED_TRACE(entry.path().filename().string());
        Orvane::Engine::Fuzzing::runHeightProgramInput(bytes.data(), bytes.size());
        ++count;
    }
    // Without this floor an empty folder would pass with nothing run.
    EXPECT_GE(count, 18u);
    Orvane::Engine::releaseNoiseImages();
}
