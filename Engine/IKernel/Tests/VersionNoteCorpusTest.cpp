// Every kept input of the version note fuzzer is read to an orderly end, as the fuzzer runs them.
#include "IKernel/Fuzz/VersionNoteInput.h"
#include "IKernel/Tests/FuzzCorpus.h"
#include "IKernel/Tests/TempFolder.h"

#include "OrvaneTestPaths.h"

#include <gtest/gtest.h>

TEST(VersionNoteCorpus, KeptInputsAreReadOrRefusedInOrder)
{
    Orvane::Engine::Testing::CAliasScope aliases;
    const std::string path = aliases.folder() / "program";
    const std::size_t count = Orvane::Engine::Testing::replayCorpus(
        std::filesystem::path(ORVANE_TEST_DIR) / ".." / "Fuzz" / "Corpus" / "VersionNoteFuzz",
        [&](const std::uint8_t* data, std::size_t size, const std::string& name)
        {
            SCOPED_TRACE(name);
            Orvane::Engine::Fuzzing::runVersionNoteInput(path, data, size);
            if (name == "seed_versioned")
            {
                EXPECT_STREQ(Orvane::Engine::CFileUtils::getFileVersion(path.c_str()).getBuffer(), "1.2.3.4");
            }
        });
    EXPECT_GE(count, 9u);
}
