// The game's data folder "Data/Dev": its files made again by their generators, and found as the program finds it.
#include "Common/Game/CGameSettings.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/System/CSystem.h"
#include "IKernel/Tests/LogCapture.h"
#include "IKernel/Tests/PythonRunner.h"
#include "IKernel/Tests/TempFolder.h"
#include "OrvaneTestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    const std::string C_DEV = std::string(ORVANE_SOURCE_DIR) + "/Data/Dev";

    // Paths under the folder of the files whose names end so, in order.
    std::set<std::string> filesUnder(const std::string& folder, const std::string& ending)
    {
        std::set<std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        {
            const std::string path = entry.path().string();
            if (entry.is_regular_file() && path.size() >= ending.size() &&
                path.compare(path.size() - ending.size(), ending.size(), ending) == 0)
            {
                files.insert(std::filesystem::relative(entry.path(), folder).string());
            }
        }
        return files;
    }
} // namespace

TEST(GameDataFiles, TheXMLGeneratorMakesEveryCommittedXMLFileByteForByte)
{
    CTempFolder temp;
    ASSERT_EQ(runPython("/usr/bin/python3 '" + C_DEV + "/make_game_data.py' '" + temp.path() + "'"), 0);
    const std::set<std::string> made = filesUnder(temp.path(), ".xml");
    // No committed file is left over from an older generator, and none is missing.
    EXPECT_EQ(made, filesUnder(C_DEV, ".xml"));
    EXPECT_TRUE(made.count("ClientConfig.xml"));
    for (const std::string& file : made)
    {
        EXPECT_EQ(readText(temp / file), readText(C_DEV + "/" + file)) << file;
    }
}

TEST(GameDataFiles, SetupPathsFromTheBuildsClientFolderFindsTheLinkedDataFolder)
{
    CSystem::initialize(nullptr, 0);
    CLogCapture log;
    // A Documents folder of the test's own: the paths' set-up moves an old user folder it finds there.
    CTempFolder documents;
    const CString savedDocuments = CFileUtils::getAlias("Documents");
    const CString saved = CFileUtils::getCurrentDirectory();
    CFileUtils::setAlias("Documents", CString(documents.path().c_str()));
    ASSERT_TRUE(CFileUtils::setCurrentDirectory(CString(ORVANE_BUILD_DIR "/Client")));
    const SGameSettingsPaths paths = CGameSettings::setupPaths("Korvessa", "ClientConfig.xml", "UserClientConfig.xml");
    CFileUtils::setCurrentDirectory(saved);
    CFileUtils::setAlias("Documents", savedDocuments);

    EXPECT_EQ(std::filesystem::path(paths.m_pathDev.getBuffer()).lexically_normal(),
              std::filesystem::path(ORVANE_BUILD_DIR "/Dev"));
    // The link leads to the repository's data folder.
    EXPECT_TRUE(std::filesystem::equivalent(paths.m_pathAppConfig.getBuffer(), C_DEV + "/ClientConfig.xml"));
    EXPECT_EQ(log.read(), "");
}
