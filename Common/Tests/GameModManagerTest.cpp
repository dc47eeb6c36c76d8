// The mod registry over real mod libraries (Tests/Mods, one library per case) copied into mod folders.
#include "Common/Game/CGameModManager.h"
#include "Common/TestSupport/CTestMods.h"
#include "IKernel/Tests/LogCapture.h"
#include "IKernel/Tests/TempFolder.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // The registry runs here against real shared libraries, so a test can watch three things: the
    // log for what was registered or refused, the journal for the calls that reached the mods, and
    // isLoaded for what is still in the process.
    class GameModManagerTest : public ::testing::Test
    {
    protected:
        // A folder holding copies of the built mod libraries under the given file names.
        std::string folderWith(const std::string& name,
                               std::initializer_list<std::pair<std::string, std::string>> files) const
        {
            const std::string folder = m_folder / name;
            std::filesystem::create_directories(folder);
            for (const auto& [file, library] : files)
            {
                // Each pair names the file first and the library second, while copyTestMod takes
                // the library first. One library can go out under several names, as ModFoo does
                // below, and each copy is a file of its own.
                copyTestMod(library, folder, file);
            }
            return folder;
        }

        std::vector<std::string> journal() const { return m_journal.lines(); }

        static bool isLoaded(const std::string& path)
        {
            // RTLD_NOLOAD keeps the probe from loading anything: dlopen gives a handle only for a
            // library already in the process, and null otherwise.
            void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
            if (handle != nullptr)
            {
                // A successful probe takes a reference of its own. If it were kept, the library
                // would stay in memory and a later check would find it loaded even after the
                // registry had let it go.
                dlclose(handle);
            }
            return handle != nullptr;
        }

        // The priority is passed as text because the log shows three decimals: a priority of 1.5
        // has to be given as "1.500".
        static std::string registered(const std::string& name, const std::string& path, const char* priority)
        {
            return "Registered mod '" + name + "' (path:" + path + ") (priority: " + priority + ")\n";
        }

        // Members are destroyed in reverse order, so the registry goes first, while the journal,
        // the folder and the log capture still exist. The journal's path is made from m_folder,
        // which must therefore stand before it.
        CLogCapture m_log;
        CTempFolder m_folder;
        CTestModJournal m_journal{m_folder / "journal.txt"};
        CGameModManager m_manager;
    };
} // namespace

TEST_F(GameModManagerTest, FoldersWithoutModsRegisterNothingAndLogNothing)
{
    const std::string empty = m_folder / "empty";
    std::filesystem::create_directories(empty);
    // A file that is no .so is passed over in silence, unlike f.so in the refusal test below,
    // which cannot be loaded either but is logged.
    writeText(empty + "/readme.txt", "no mods here");
    m_manager.registerMods(CString(empty.c_str()));
    m_manager.registerMods(CString((m_folder / "missing").c_str()));
    float frameTime = 0.25f;
    m_manager.notify(TModPhase::Frame, &frameTime);
    m_manager.unregisterMods();
    EXPECT_TRUE(m_manager.m_mods.isEmpty());
    EXPECT_EQ(m_log.read(), "");
    EXPECT_TRUE(journal().empty());
}

TEST_F(GameModManagerTest, NamesAreUniqueWithoutRegardToCaseAndTheFirstRegistered)
{
    // The expectations need 1-Foo.so taken before 2-FOO.so: in the other order FOO would be the
    // name kept and Foo the copy ignored.
    const std::string user = folderWith("user", {{"1-Foo.so", "ModFoo"}, {"2-FOO.so", "ModFooUpper"}});
    const std::string exe = folderWith("exe", {{"Foo.so", "ModFoo"}});
    m_manager.registerMods(CString(user.c_str()));
    m_manager.registerMods(CString(exe.c_str()));
    ASSERT_EQ(m_manager.m_mods.getSize(), 1u);
    EXPECT_STREQ(m_manager.m_mods[0].m_name.getBuffer(), "Foo");
    EXPECT_FLOAT_EQ(m_manager.m_mods[0].m_priority, 1.5f);
    EXPECT_EQ(m_log.read(), registered("Foo", user + "\\1-Foo.so", "1.500") + "Mod 'FOO' (path: " + user +
                                "\\2-FOO.so) already registered, ignoring copy..\n" + "Mod 'Foo' (path: " + exe +
                                "\\Foo.so) already registered, ignoring copy..\n");
    // The copies were asked for their names, with a zeroed record, and get nothing after that.
    std::uint32_t state = 5;
    // One mod is left, so one phase line follows the three queries: its 9 is the phase and its 5
    // the state passed here.
    m_manager.notify(TModPhase::ClientStateChanged, &state);
    EXPECT_EQ(journal(), (std::vector<std::string>{"Foo query 1 1", "FOO query 1 1", "Foo query 1 1", "Foo phase 9 5"}));
    EXPECT_FALSE(isLoaded(user + "/2-FOO.so"));
    EXPECT_FALSE(isLoaded(exe + "/Foo.so"));
    EXPECT_TRUE(isLoaded(user + "/1-Foo.so"));
}

TEST_F(GameModManagerTest, BothFoldersAreNotifiedInOneOrderOfPriority)
{
    const std::string user = folderWith("user", {{"Foo.so", "ModFoo"}});
    // Foo is registered first, from the other folder, yet High must be called before it: the
    // priority decides across folders, not the order of registering.
    const std::string exe = folderWith("exe", {{"Long.so", "ModLongName"}, {"High.so", "ModHigh"}});
    m_manager.registerMods(CString(user.c_str()));
    m_manager.registerMods(CString(exe.c_str()));
    ASSERT_EQ(m_manager.m_mods.getSize(), 3u);
    // 31 characters fill the name record but for its terminator.
    EXPECT_STREQ(m_manager.m_mods[2].m_name.getBuffer(), "ThirtyOneCharactersLongModName1");

    std::uint32_t actor[2] = {7, 3};
    m_manager.notify(TModPhase::ActorCreated, actor);
    const std::vector<std::string> lines = journal();
    // Three queries and three notifications make six lines. The check must stop the test on a
    // mismatch, because the next step moves three lines past the beginning to skip the queries.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.end()),
              (std::vector<std::string>{"High phase 6 7 3", "Foo phase 6 7 3",
                                        "ThirtyOneCharactersLongModName1 phase 6 7 3"}));
}

TEST_F(GameModManagerTest, LibrariesThatDoNotAnswerAsModsAreRefusedWithTheReason)
{
    const std::string folder =
        folderWith("mods", {{"a.so", "ModReserved"}, {"b.so", "ModEmptyName"}, {"c.so", "ModUnterminated"},
                            {"d.so", "ModNoEntry"}, {"e.so", "ModThrowsIn0"}});
    writeText(folder + "/f.so", "not a library");
    // The system loader's own words for the file that is no library.
    ASSERT_EQ(dlopen((folder + "/f.so").c_str(), RTLD_NOW | RTLD_LOCAL), nullptr);
    // dlerror reports the latest loader failure and clears it, so the text is copied at once,
    // before the registry makes loader calls of its own.
    const std::string loaderError = dlerror();

    m_manager.registerMods(CString(folder.c_str()));
    EXPECT_TRUE(m_manager.m_mods.isEmpty());
    const std::string refused = "Mod '" + folder + "\\";
    EXPECT_EQ(m_log.read(), refused + "a.so' refused: reserved field set\n" + refused + "b.so' refused: empty name\n" +
                                refused + "c.so' refused: name not terminated within 32 bytes\n" + refused +
                                "d.so' refused: no QV_Notify export\n" + refused +
                                "e.so' refused: exception while asked for its name: the mod gave up\n" + refused +
                                "f.so' refused: " + loaderError + "\n");
    for (const char* file : {"a.so", "b.so", "c.so", "d.so", "e.so"})
    {
        EXPECT_FALSE(isLoaded(folder + "/" + file)) << file;
    }
    // Asked once each, never again: the reserved one included.
    std::uint32_t none = 0;
    m_manager.notify(TModPhase::Shutdown, &none);
    // Only a.so, b.so and c.so leave a line: d.so has no entry to call and e.so throws when asked.
    // The second line starts with a space because the mod's name is empty.
    EXPECT_EQ(journal(), (std::vector<std::string>{"Reserved query 1 1", " query 1 1", "Unterminated query 1 1"}));
}

TEST_F(GameModManagerTest, AModWhoseEntryThrowsGetsNoFurtherCalls)
{
    const std::string folder = folderWith("mods", {{"Foo.so", "ModFoo"}, {"Throwing.so", "ModThrowsIn1"}});
    m_manager.registerMods(CString(folder.c_str()));
    ASSERT_EQ(m_manager.m_mods.getSize(), 2u);
    // An empty initialisation record: this registry has no client to describe.
    alignas(8) std::uint8_t record[128] = {};
    // Throwing fails in this call, yet Foo must still get its init line: one mod's exception does
    // not end the round for the others.
    m_manager.notify(TModPhase::Init, record);
    std::uint32_t none = 0;
    m_manager.notify(TModPhase::ControlledActorChanged, &none);
    m_manager.unregisterMods();
    // Throwing has no line after its query, neither for phase 8 nor for the shutdown, phase 2. It
    // stays registered all the same, and the log below still shows it being unregistered, ahead of
    // Foo.
    EXPECT_EQ(journal(), (std::vector<std::string>{"Foo query 1 1", "Throwing phase 0", "Foo init 0 0 (nil) (nil)",
                                                   "Foo phase 8 0", "Foo phase 2 0"}));
    const std::string log = m_log.read();
    EXPECT_EQ(countOf(log, "Mod 'Throwing' failed in phase 1 and gets no further calls: the mod gave up\n"), 1u);
    EXPECT_TRUE(endsWith(log, "Unregistered mod 'Throwing'\nUnregistered mod 'Foo'\n")) << log;
}

TEST_F(GameModManagerTest, UnregisteringSendsTheShutdownAndFreesEveryLibrary)
{
    const std::string folder = folderWith("mods", {{"Foo.so", "ModFoo"}, {"High.so", "ModHigh"}});
    m_manager.registerMods(CString(folder.c_str()));
    m_manager.unregisterMods();
    EXPECT_TRUE(m_manager.m_mods.isEmpty());
    EXPECT_FALSE(isLoaded(folder + "/Foo.so"));
    EXPECT_FALSE(isLoaded(folder + "/High.so"));
    const std::vector<std::string> lines = journal();
    // The first two lines are the queries. The shutdown follows the order of priority, High before
    // Foo, and is sent although these mods never got an Init.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()),
              (std::vector<std::string>{"High phase 2 0", "Foo phase 2 0"}));
    EXPECT_TRUE(endsWith(m_log.read(), "Unregistered mod 'High'\nUnregistered mod 'Foo'\n"));
}
