// Every kept input of the weapons, actor class and equipments fuzzers, and the game's own lists they start from,
// load or are refused in order, in the test world as the fuzzers run them.
#include "Common/Fuzz/GameListInput.h"
#include "Common/Fuzz/ModRecordInput.h"

#include "IKernel/Tests/FuzzCorpus.h"
#include "IKernel/Tests/LogCapture.h"

#include "OrvaneTestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

// One table drives all three targets: each row pairs a corpus folder with its run function and the
// game's data to replay after it. Nothing here checks an input's result; a refusal passes as long
// as the run returns without a failure.
TEST(GameListCorpus, KeptWeaponsClassesAndEquipmentsLoadOrAreRefused)
{
    using namespace Orvane::Engine;
    using TRun = void (*)(Fuzzing::SGameListWorld&, const std::uint8_t*, std::size_t);
    Testing::CLogCapture log;
    // Built once before the loop and passed by reference to each run, so state an input leaves in
    // it is there for the next.
    Fuzzing::SGameListWorld world;
    const std::filesystem::path fuzz = std::filesystem::path(ORVANE_TEST_DIR) / "../Fuzz/Corpus";
    const std::filesystem::path config = std::filesystem::path(ORVANE_SOURCE_DIR) / "Data/Dev/Config";
    const struct
    {
        const char* target;
        TRun run;
        std::filesystem::path data;
    } cases[] = {{"WeaponsFuzz", Fuzzing::runWeaponsInput, config / "Weapons.xml"},
                 {"ActorClassFuzz", Fuzzing::runActorClassInput, config / "Actors"},
                 {"EquipmentsFuzz", Fuzzing::runEquipmentsInput, config / "Equipments.xml"}};
    for (const auto& entry : cases)
    {
        const auto run = [&](const std::uint8_t* data, std::size_t size, const std::string& name)
        {
            SCOPED_TRACE(name);
            entry.run(world, data, size);
        };
        // The minimum of four makes a missing or emptied corpus fail instead of passing with
        // nothing replayed.
        EXPECT_GE(Testing::replayCorpus(fuzz / entry.target, run), 4u) << entry.target;
        // Actors is a folder and goes through the same replay; the other two are single files,
        // read whole below.
        if (std::filesystem::is_directory(entry.data))
        {
            EXPECT_GE(Testing::replayCorpus(entry.data, run), 1u);
        }
        else
        {
            std::ifstream file(entry.data, std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            // A file that cannot be opened also gives an empty text, and the assertion then ends
            // the test before the remaining targets.
            ASSERT_FALSE(text.empty()) << entry.data;
            run(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), entry.data.filename());
        }
    }
}

TEST(GameListCorpus, KeptModRecordsAreAdmittedOrRefusedInOrder)
{
    using namespace Orvane::Engine;
    Testing::CLogCapture log;
    // Unlike the runs above, this one takes no world, just the bytes.
    EXPECT_GE(Testing::replayCorpus(std::filesystem::path(ORVANE_TEST_DIR) / "../Fuzz/Corpus/ModRecordsFuzz",
                                    [](const std::uint8_t* data, std::size_t size, const std::string& name)
                                    {
                                        SCOPED_TRACE(name);
                                        Fuzzing::runModRecordsInput(data, size);
                                    }),
              4u);
}
