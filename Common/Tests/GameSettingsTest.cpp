// The user folder's move from the old layout, the data folder and the configuration paths.
#include "Common/Game/CGameSettings.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/System/CSystem.h"
#include "IKernel/Tests/LogCapture.h"
#include "IKernel/Tests/ReadelfVersion.h"
#include "IKernel/Tests/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // The tests compare the captured log with these texts as a whole, so a reworded message or one
    // extra line fails them.
    const char* const C_OBSOLETE_LINE = "Obsolete 0.1.6.0 directory structure found: updating user game folders\n";
    const char* const C_FAILED_MOVE_LINE = "Failed to move older directory - skipping -\n";

    // Writes a file, making its folders first.
    void putSettingsFile(const std::string& path, const std::string& text)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        writeText(path, text);
    }

    // A Documents folder and a working folder of the test's own, with the user folder and its "Logs"
    // as the program entry makes them before the paths are set up.
    class GameSettingsTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Aliases and the working folder belong to the process, not to the test. They are
            // saved before anything is changed, so that TearDown can put them back for later
            // tests.
            CSystem::initialize(nullptr, 0);
            m_savedDocuments = CFileUtils::getAlias("Documents");
            m_savedUser = CFileUtils::getAlias("User");
            m_savedDirectory = CFileUtils::getCurrentDirectory();
            // The trailing slash matters: the tests build paths by appending a name straight to
            // m_documents.
            m_documents = m_folder / "docs/";
            CFileUtils::createDirectory(CString(m_documents.c_str()));
            CFileUtils::setAlias("Documents", CString(m_documents.c_str()));
            CFileUtils::setAlias("User", "$Documents/Orvane Studios/Korvessa");
            // The new user folder is therefore there, and not empty, before setupPaths runs. The
            // move has to merge the old content into it and keep "Logs".
            CFileUtils::createDirectory("$User/Logs");
            // Three levels leave room for both places the data folder is looked for: "../Dev" is
            // a/b/Dev, and "../../../Dev" is Dev directly in the test's folder.
            runFrom("a/b/bin");
        }

        void TearDown() override
        {
            // TearDown runs before the fixture's members are destroyed, so the process has left
            // the test's folder by the time m_folder goes.
            CFileUtils::setCurrentDirectory(m_savedDirectory);
            CFileUtils::setAlias("User", m_savedUser);
            CFileUtils::setAlias("Documents", m_savedDocuments);
        }

        // Makes the folder under the test's folder the working folder.
        void runFrom(const std::string& relative)
        {
            std::filesystem::create_directories(m_folder / relative);
            // The assertion returns from this helper only, but as SetUp is the caller, a failure
            // also keeps the test body from running.
            ASSERT_TRUE(CFileUtils::setCurrentDirectory(CString((m_folder / relative).c_str())));
        }

        static SGameSettingsPaths setup()
        {
            return CGameSettings::setupPaths("Korvessa", "ClientConfig.xml", "UserClientConfig.xml");
        }

        // read() gives the log since the start of the test, not since the last read, so later
        // checks compare against the accumulated text.
        CLogCapture m_log;
        CTempFolder m_folder;
        std::string m_documents;
        CString m_savedDocuments;
        CString m_savedUser;
        CString m_savedDirectory;
    };
} // namespace

TEST_F(GameSettingsTest, OldUserFolderMovesIntoTheMakersFolderOnce)
{
    std::filesystem::create_directories(m_documents + "Korvessa/Profiles");
    writeText(m_documents + "Korvessa/Profiles/Pilot.xml", "<Profile/>");
    writeText(m_documents + "Korvessa/ClientConfig.xml", "<Config/>");
    writeText(m_documents + "Korvessa/PublicSharedServerConfig.xml", "<Config/>");
    writeText(m_documents + "Korvessa/UserClientConfig.xml", "<UserClientConfig/>");
    // Without a configuration file in the data folder, setupPaths would log a failed assertion and
    // the exact comparison of the log would break.
    putSettingsFile(m_folder / "a/b/Dev/ClientConfig.xml", "<Config/>");

    setup();
    const std::string user = m_documents + "Orvane Studios/Korvessa/";
    EXPECT_EQ(readText(user + "Profiles/Pilot.xml"), "<Profile/>");
    EXPECT_TRUE(pathExists(user + "Logs"));
    // The user's own configuration moves along with the profiles, while the other two
    // configuration files of the old folder do not reach the new one.
    EXPECT_EQ(readText(user + "UserClientConfig.xml"), "<UserClientConfig/>");
    EXPECT_FALSE(pathExists(user + "ClientConfig.xml"));
    EXPECT_FALSE(pathExists(user + "PublicSharedServerConfig.xml"));
    EXPECT_FALSE(pathExists(m_documents + "Korvessa"));
    EXPECT_EQ(m_log.read(), C_OBSOLETE_LINE);

    // Moved once: the next start finds nothing to move and logs nothing more.
    setup();
    EXPECT_EQ(m_log.read(), C_OBSOLETE_LINE);
}

TEST_F(GameSettingsTest, FreshMachineLogsNothingAndFindsTheSiblingDataFolder)
{
    putSettingsFile(m_folder / "a/b/Dev/ClientConfig.xml", "<Config/>");
    const SGameSettingsPaths paths = setup();
    const std::string current = CFileUtils::getCurrentDirectory().getBuffer();
    // The paths are joined and not normalised: the working folder comes with its closing slash and
    // the ".." stays in the result.
    EXPECT_EQ(std::string(paths.m_pathDev.getBuffer()), current + "../Dev");
    EXPECT_EQ(std::string(paths.m_pathAppConfig.getBuffer()), current + "../Dev/ClientConfig.xml");
    // The user path keeps its alias unresolved, so it follows a later change of "User".
    EXPECT_EQ(std::string(paths.m_pathUserConfig.getBuffer()), "$User/UserClientConfig.xml");
    EXPECT_EQ(m_log.read(), "");
}

TEST_F(GameSettingsTest, DataFolderOfTheDevelopmentTree)
{
    // The sibling "Dev" exists but holds no configuration file.
    std::filesystem::create_directories(m_folder / "a/b/Dev");
    std::filesystem::create_directories(m_folder / "Dev/Projects/Korvessa");
    const std::string current = CFileUtils::getCurrentDirectory().getBuffer();
    // From a/b/bin three levels up is the test's folder, which gives Dev/Projects/Korvessa below
    // it.
    const std::string tree = current + "../../../Dev/Projects/Korvessa";

    // Missing everywhere: reported, and the paths come back all the same.
    SGameSettingsPaths paths = setup();
    EXPECT_EQ(std::string(paths.m_pathDev.getBuffer()), tree);
    EXPECT_EQ(std::string(paths.m_pathAppConfig.getBuffer()), tree + "/ClientConfig.xml");
    // The failed assertion is only logged; setupPaths still returns, with the development tree as
    // its last choice.
    EXPECT_EQ(countOf(m_log.read(), "Assert failed: CFileUtils::exists(paths.m_pathAppConfig)"), 1u);

    putSettingsFile(m_folder / "Dev/Projects/Korvessa/ClientConfig.xml", "<Config/>");
    paths = setup();
    EXPECT_EQ(std::string(paths.m_pathAppConfig.getBuffer()), tree + "/ClientConfig.xml");
    // Still one: the count covers both calls, so the second, which finds the file, has added no
    // assertion.
    EXPECT_EQ(countOf(m_log.read(), "Assert failed"), 1u);
}

TEST_F(GameSettingsTest, FailedMoveIsLoggedAndAnOldPathThatIsAFileStopsTheStart)
{
    putSettingsFile(m_folder / "a/b/Dev/ClientConfig.xml", "<Config/>");
    // The maker's folder cannot be made where a file of its name lies.
    CFileUtils::setAlias("User", "$Documents/Elsewhere");
    // SetUp made "Orvane Studios/Korvessa/Logs", so that tree must go before a plain file can take
    // its name.
    std::filesystem::remove_all(m_documents + "Orvane Studios");
    writeText(m_documents + "Orvane Studios", "not a folder");
    std::filesystem::create_directories(m_documents + "Korvessa/Profiles");
    setup();
    EXPECT_EQ(m_log.read(), std::string(C_OBSOLETE_LINE) + C_FAILED_MOVE_LINE);
    // A failed move leaves the old folder as it was, so no profile is lost.
    EXPECT_TRUE(pathExists(m_documents + "Korvessa/Profiles"));

    std::filesystem::remove_all(m_documents + "Korvessa");
    writeText(m_documents + "Korvessa", "not a folder");
    try
    {
        // Unlike the failed move, which is logged and skipped, a source that is no folder throws
        // out of setupPaths.
        setup();
        FAIL() << "a file in the old folder's place was moved";
    }
    catch (const CInvalidArgumentException& failure)
    {
        EXPECT_STREQ(failure.getMessage().getBuffer(), "Source dir is not a directory\n");
    }
}

TEST_F(GameSettingsTest, ProductVersionIsTheProgramsVersionNote)
{
    putSettingsFile(m_folder / "a/b/Dev/ClientConfig.xml", "<Config/>");
    // Cleared first, so that a value set by an earlier test in the same process cannot satisfy the
    // check.
    g_productVersion = "";
    setup();
    std::string notes;
    const std::string expected = readelfProgramVersion(selfProgramPath(), &notes);
    // An empty expected version would equal the cleared one and the comparison would prove
    // nothing; the notes show what was read instead.
    ASSERT_FALSE(expected.empty()) << notes;
    EXPECT_EQ(std::string(g_productVersion.getBuffer()), expected);
}
