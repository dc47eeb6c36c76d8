/*
 * Checks how quality settings reach CApplication and what they do to the renderer and to the cache
 * on disk. Values come from the settings text first and then from the games, which can replace a
 * value or take over a change so that the engine leaves it alone. Four levels and a version number
 * form a hash stored in the cache folder, and a differing hash empties that folder. The last tests
 * cover the purge itself, which has to refuse a folder without the cache mark as well as one that
 * is or holds a protected folder.
 */
#include "IEngine/CApplication.h"
#include "IEngine/TestSupport/SetupGame.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/Tests/LogCapture.h"
#include "IKernel/Tests/TempFolder.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // A game that answers the named settings it is given and takes over the notices it is told to.
    class CSettingsGame : public Testing::CSetupGame
    {
    public:
        // Writes the answer and returns true for a listed name of type 0, which goes with a 32-bit
        // integer here. Otherwise it returns false and leaves value untouched. The base class is
        // not asked, so answers set there have no effect.
        bool querySetting(const CNameTag& name, std::uint32_t type, void* value) override
        {
            for (const auto& [setting, answer] : ints)
            {
                if (name == CNameTag(setting.c_str()) && type == 0)
                {
                    *static_cast<std::int32_t*>(value) = answer;
                    return true;
                }
            }
            return false;
        }
        bool onSettingChanged(const CNameTag& name, std::uint32_t, const void*) override
        {
            for (const std::string& setting : takeOver)
            {
                if (name == CNameTag(setting.c_str()))
                {
                    return true;
                }
            }
            return false;
        }

        std::map<std::string, std::int32_t> ints;
        std::vector<std::string> takeOver;
    };

    // The application keeps a pointer to game, so the caller has to declare the game first and let
    // it outlive the result. Clearing m_games leaves an application with no game to ask.
    CRefPtr<CApplication> makeApplication(IGame* game, bool withGames)
    {
        CRefPtr<CApplication> application = CRefPtr<CApplication>::adopt(new CApplication(game));
        if (!withGames)
        {
            application->m_games.clear();
        }
        return application;
    }

    // Reads the file back through the od tool, independent of the engine's own file code: decimal
    // offsets followed by unsigned 4-byte numbers in the machine's byte order. If the pipe can't
    // be opened, the empty result makes the caller's search fail.
    std::string odWords(const std::string& path)
    {
        std::string output;
        if (FILE* pipe = popen(("od -A d -t u4 '" + path + "'").c_str(), "r"))
        {
            char buffer[256];
            while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            {
                output += buffer;
            }
            pclose(pipe);
        }
        return output;
    }
} // namespace

TEST(ApplicationSettingsTest, CacheHashWeighsTheFourLevelsAndTheVersion)
{
    // The levels take two bits each: 2 + 8 + 32 + 128 = 170. The version starts at bit 8, so
    // version 1 adds 256 and gives 426. With 3 and 1 as first and third level the sum is 3 + 16 =
    // 19. Version 0x01000000 moves past bit 31 and leaves 0.
    EXPECT_EQ(CApplication::computeCacheHash(2, 2, 2, 2, 0), 170u);
    EXPECT_EQ(CApplication::computeCacheHash(2, 2, 2, 2, 1), 426u);
    EXPECT_EQ(CApplication::computeCacheHash(3, 0, 1, 0, 0), 19u);
    EXPECT_EQ(CApplication::computeCacheHash(0, 0, 0, 0, 0x01000000u), 0u);
}

TEST(ApplicationSettingsTest, QualityLevelsComeFromTheFileThenTheGames)
{
    CSettingsGame game;
    game.ints["Settings.ShadowQuality"] = 0;
    CRefPtr<CApplication> application = makeApplication(&game, true);
    const std::string text = "<Settings><TextureQuality>3</TextureQuality><GeometryQuality>7</GeometryQuality>"
                             "<LightingQuality>x</LightingQuality></Settings>";
    CXML xml(text.c_str(), static_cast<std::uint32_t>(text.size()));
    ASSERT_NE(xml.getRoot(), nullptr);
    CXMLNode* settings = xml.getRoot()->getChild("Settings");
    // Works whether getRoot gives the Settings element itself or a node above it. It relies on
    // getChild returning a node that can be asked isEmpty even when the child is missing.
    application->loadQualitySettings(settings->isEmpty() ? xml.getRoot() : settings);
    EXPECT_EQ(application->m_textureQuality, 3);
    // Text that is no number counts as 0, and the out-of-range 7 is kept as it is. The shadow
    // level is not in the file; its 0 comes from the game.
    EXPECT_EQ(application->m_lightingQuality, 0);
    EXPECT_EQ(application->m_shadowQuality, 0);
    EXPECT_EQ(application->m_geometryQuality, 7);
    // Anti-aliasing alone defaults to 1 in the file.
    EXPECT_EQ(application->m_antiAliasingQuality, 1);
    EXPECT_EQ(application->m_terrainQuality, 2);
    EXPECT_EQ(application->m_planetsQuality, 2);
    // No anisotropy given: the texture level's; lighting 0, shadow 0 and geometry out of range as 3.
    EXPECT_FLOAT_EQ(application->m_maxAnisotropy, 8.0f);
    EXPECT_FLOAT_EQ(application->m_lightFadeStart, 0.2f);
    EXPECT_FLOAT_EQ(application->m_lightFadeEnd, 0.3f);
    EXPECT_EQ(application->m_spotShadowSizeLimit, 0);
    EXPECT_EQ(application->m_pointShadowSizeLimit, 0);
    EXPECT_FLOAT_EQ(application->m_lodFactor, 1.5f);
    EXPECT_FLOAT_EQ(application->m_rejectionFactor, 0.75f);
}

TEST(ApplicationSettingsTest, ApplyWithoutGamesKeepsValuesAndAppliesThemItself)
{
    CSettingsGame game;
    CRefPtr<CApplication> application = makeApplication(&game, false);
    CRefPtr<CRecordingRenderer> renderer = CRefPtr<CRecordingRenderer>::adopt(new CRecordingRenderer());
    renderer->init();
    application->m_renderer = renderer;
    application->m_textureQuality = 1;
    application->m_maxAnisotropy = 32.0f;
    // False, as there is no game to take a change over. The anisotropy of 32 stays in the setting,
    // while the texture manager ends up with 16; texture level 1 gives a size limit of 2048.
    EXPECT_FALSE(application->applySettings());
    EXPECT_EQ(application->m_textureQuality, 1);
    EXPECT_FLOAT_EQ(application->m_maxAnisotropy, 32.0f);
    EXPECT_EQ(renderer->getTextureManager()->getMaxTXBSize(), 2048u);
    EXPECT_FLOAT_EQ(renderer->getTextureManager()->getMaxAnisotropy(), 16.0f);
    application->m_renderer = nullptr;
}

TEST(ApplicationSettingsTest, AGameTakingOverTextureQualityLeavesTheTextureSizeAlone)
{
    CSettingsGame game;
    game.takeOver = {"Settings.TextureQuality", "Graphics.FPSLimitTime"};
    game.ints["Settings.TextureQuality"] = 0;
    CRefPtr<CApplication> application = makeApplication(&game, true);
    CRefPtr<CRecordingRenderer> renderer = CRefPtr<CRecordingRenderer>::adopt(new CRecordingRenderer());
    renderer->init();
    application->m_renderer = renderer;
    const std::uint32_t before = renderer->getTextureManager()->getMaxTXBSize();
    EXPECT_TRUE(application->applySettings());
    // The game's two roles are separate: its answer still sets the level to 0, but by taking over
    // the notice it keeps the engine from changing the texture size.
    EXPECT_EQ(application->m_textureQuality, 0);
    EXPECT_EQ(renderer->getTextureManager()->getMaxTXBSize(), before);
    application->m_renderer = nullptr;
}

TEST(ApplicationSettingsTest, CacheIsEmptiedOnlyWhenTheStoredHashDiffers)
{
    CAliasScope aliases;
    CSettingsGame game;
    CRefPtr<CApplication> application = makeApplication(&game, false);
    const std::string cache = CFileUtils::expandAliases("$Cache").getBuffer();
    const std::string hashFile = cache + "/settings.hash";
    const std::string kept = cache + "/kept.bin";

    // No hash file: nothing deleted, the file written.
    writeText(kept, "data");
    // A new application has the four hashed levels at 2, so version 0 stores 170.
    application->checkCacheVersion(0);
    EXPECT_TRUE(pathExists(kept));
    EXPECT_NE(odWords(hashFile).find("170"), std::string::npos) << odWords(hashFile);

    application->m_antiAliasingQuality = 3;
    // Anti-aliasing is not part of the hash, so raising it keeps the cache.
    application->checkCacheVersion(0);
    EXPECT_TRUE(pathExists(kept));

    // A short file holds no hash.
    writeText(hashFile, "\xaa");
    // The byte 0xaa is 170, the low byte of the right hash, yet it must count as a mismatch
    // because the hash is four bytes long. Unlike a missing file, a short one empties the cache.
    application->checkCacheVersion(0);
    EXPECT_FALSE(pathExists(kept));
    EXPECT_TRUE(pathExists(cache + "/" + CFileUtils::CacheMarkName));

    writeText(kept, "data");
    // A missing hash file deletes nothing, so kept.bin can go here only if the previous check left
    // a hash file behind. Version 1 changes the hash from 170 to 426.
    application->checkCacheVersion(1);
    EXPECT_FALSE(pathExists(kept));
    EXPECT_NE(odWords(hashFile).find("426"), std::string::npos) << odWords(hashFile);
}

TEST(ApplicationSettingsTest, PurgeRefusesFoldersTheEngineDidNotMakeForItsCache)
{
    CAliasScope aliases;
    const CTempFolder& scratch = aliases.folder();
    namespace fs = std::filesystem;
    const std::string marked = scratch / "marked";
    fs::create_directories(marked + "/sub");
    writeText(marked + "/" + CFileUtils::CacheMarkName, "");
    writeText(marked + "/sub/file", "x");
    // A link out of the cache is removed, and what it points to stays.
    const std::string outside = scratch / "outside";
    fs::create_directories(outside);
    writeText(outside + "/precious", "x");
    fs::create_directory_symlink(outside, marked + "/link");

    const std::string unmarked = scratch / "unmarked";
    fs::create_directories(unmarked);
    writeText(unmarked + "/file", "x");
    EXPECT_FALSE(CApplication::purgeCacheFolder(unmarked.c_str()));
    EXPECT_TRUE(pathExists(unmarked + "/file"));

    // Marked, but holding the user folder.
    const std::string holdsUser = scratch / "holdsuser";
    fs::create_directories(holdsUser + "/user");
    writeText(holdsUser + "/" + CFileUtils::CacheMarkName, "");
    CFileUtils::setAlias("User", (holdsUser + "/user").c_str());
    EXPECT_FALSE(CApplication::purgeCacheFolder(holdsUser.c_str()));
    EXPECT_TRUE(pathExists(holdsUser + "/user"));
    // Marked and the user folder itself, or the documents folder.
    writeText(holdsUser + "/user/" + CFileUtils::CacheMarkName, "");
    // The mark is written first in both cases, so the refusal can't come from a missing mark and
    // has to come from the folder being protected.
    EXPECT_FALSE(CApplication::purgeCacheFolder("$User"));
    writeText(aliases.documents() + "/" + CFileUtils::CacheMarkName, "");
    EXPECT_FALSE(CApplication::purgeCacheFolder("$Documents"));
    CFileUtils::removeAlias("User");

    EXPECT_TRUE(CApplication::purgeCacheFolder(marked.c_str()));
    EXPECT_FALSE(pathExists(marked + "/sub"));
    EXPECT_FALSE(pathExists(marked + "/link"));
    EXPECT_TRUE(pathExists(outside + "/precious"));
    // The mark survives the purge; without it the next purge would refuse the folder.
    EXPECT_TRUE(pathExists(marked + "/" + CFileUtils::CacheMarkName));
}

namespace
{
    // Points home, the data folders and the working folder into a scratch tree, each marked as a cache
    // would be, and puts everything back afterwards.
    class CProtectedFolders
    {
    public:
        CProtectedFolders()
        {
            // The old state is saved before the first change. HOME is copied into a string because
            // setenv may invalidate the pointer from getenv.
            const char* home = std::getenv("HOME");
            m_hadHome = home != nullptr;
            m_home = m_hadHome ? home : "";
            for (const char* alias : {"Engine", "Dev", "Exe"})
            {
                m_aliases.emplace_back(alias, CFileUtils::getAlias(alias).getBuffer());
            }
            m_workingFolder = std::filesystem::current_path();

            setenv("HOME", marked("a/home").c_str(), 1);
            CFileUtils::setAlias("Engine", marked("b/engine").c_str());
            CFileUtils::setAlias("Dev", marked("c/dev").c_str());
            CFileUtils::setAlias("Exe", marked("d/exe").c_str());
            std::filesystem::current_path(marked("e/work"));
            // The parents get marks too, and no two protected folders share one, so a refused
            // parent can be traced to the single folder it holds.
            for (const char* parent : {"a", "b", "c", "d", "e"})
            {
                marked(parent);
            }
        }

        ~CProtectedFolders()
        {
            // The working folder moves out of the scratch tree first; m_scratch is destroyed after
            // this body has run.
            std::filesystem::current_path(m_workingFolder);
            for (const auto& [alias, value] : m_aliases)
            {
                // An empty saved value stands for an alias that was not set.
                if (value.empty())
                {
                    CFileUtils::removeAlias(alias.c_str());
                }
                else
                {
                    CFileUtils::setAlias(alias.c_str(), value.c_str());
                }
            }
            if (m_hadHome)
            {
                setenv("HOME", m_home.c_str(), 1);
            }
            else
            {
                unsetenv("HOME");
            }
        }

        CProtectedFolders(const CProtectedFolders&) = delete;
        CProtectedFolders& operator=(const CProtectedFolders&) = delete;

        // A folder of the scratch tree holding the cache mark and a file, made when missing.
        std::string marked(const std::string& name)
        {
            // Links in the temporary path are resolved, so the returned text can match the path
            // that the purge writes to the log.
            const std::string path = std::filesystem::weakly_canonical(m_scratch.path()).string() + "/" + name;
            std::filesystem::create_directories(path);
            writeText(path + "/" + CFileUtils::CacheMarkName, "");
            writeText(path + "/file", "x");
            return path;
        }

    private:
        CTempFolder m_scratch;
        bool m_hadHome = false;
        std::string m_home;
        std::vector<std::pair<std::string, std::string>> m_aliases;
        std::filesystem::path m_workingFolder;
    };
} // namespace

TEST(ApplicationSettingsTest, PurgeRefusesTheRootHomeDataAndWorkingFoldersAndWhatHoldsThem)
{
    CLogCapture log;
    CProtectedFolders folders;
    // The root has no mark: a fault in its own check is still refused by the mark's.
    ASSERT_FALSE(pathExists(std::string("/") + CFileUtils::CacheMarkName));
    struct SCase
    {
        std::string folder;
        std::string protectedFolder;
    };
    const SCase cases[] = {
        {"/", "/"},
        {folders.marked("a/home"), folders.marked("a/home")},
        {folders.marked("a"), folders.marked("a/home")},
        {"$Engine", folders.marked("b/engine")},
        {folders.marked("b"), folders.marked("b/engine")},
        {"$Dev", folders.marked("c/dev")},
        {folders.marked("c"), folders.marked("c/dev")},
        {"$Exe", folders.marked("d/exe")},
        {folders.marked("d"), folders.marked("d/exe")},
        {".", folders.marked("e/work")},
        {folders.marked("e"), folders.marked("e/work")},
    };
    for (const SCase& entry : cases)
    {
        // The log keeps growing, so the search looks at just the part added by this call; an
        // earlier refusal naming the same folder can't satisfy it.
        const std::size_t logged = log.read().size();
        EXPECT_FALSE(CApplication::purgeCacheFolder(entry.folder.c_str())) << entry.folder;
        const std::string line = log.read().substr(logged);
        EXPECT_NE(line.find("left alone: it is or holds '" + entry.protectedFolder + "'"), std::string::npos)
            << entry.folder << ": " << line;
        if (entry.folder != "/")
        {
            EXPECT_TRUE(pathExists(CFileUtils::expandAliases(entry.folder.c_str()).getBuffer() + std::string("/file")))
                << entry.folder;
        }
    }
    // A marked folder beside them all is emptied.
    const std::string beside = folders.marked("f");
    // "f" is prepared just like the refused folders but neither is nor holds a protected one,
    // which shows that the refusals above come from the protection.
    EXPECT_TRUE(CApplication::purgeCacheFolder(beside.c_str()));
    EXPECT_FALSE(pathExists(beside + "/file"));
}
