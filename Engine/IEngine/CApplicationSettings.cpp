/*
 * Turns the user's quality levels into the values the engine works with and keeps the disk cache
 * in step with them. loadQualitySettings() reads the levels from XML, lets getSetting() override
 * them and derives the dependent values through updateQualityValues(). applySettings() asks for
 * the settings again at run time, derives the same values and announces each one, applying some
 * itself when the announcement returns false. checkCacheVersion() packs four of the levels and a
 * version into a hash, so it needs the levels loaded first; when the stored hash differs, it
 * empties the cache through purgeCacheFolder(), which refuses folders that are protected or lack
 * the engine's mark.
 */
#include "IEngine/CApplication.h"

#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/System/CFile.h"
#include "IKernel/System/CFileUtils.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IRenderer/Windows/CWindow.h"
#include "IPlanet/Planets/CPlanet.h"
#include "IPlanet/Planets/CPlanetManager.h"
#include "ISceneGraph/Pipes/CSMAAPipe.h"
#include "ISceneGraph/Pipes/CStandardRenderingPipe.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace Orvane::Engine
{
    namespace
    {
        // Ties together the child node's name in the file, the name getSetting() knows, the member
        // that holds the level and the level used when the file gives none. The loops over the
        // table treat all rows alike, so a new level needs only a row here to be loaded and asked
        // for.
        struct SQualityLevel
        {
            const char* key;
            const char* setting;
            std::int32_t CApplication::*member;
            std::int32_t fileDefault;
        };

        // The file default of terrain and planets is 2, not the constructor's 1.
        constexpr SQualityLevel QualityLevels[] = {
            {"TextureQuality", "Settings.TextureQuality", &CApplication::m_textureQuality, 2},
            {"LightingQuality", "Settings.LightingQuality", &CApplication::m_lightingQuality, 2},
            {"ShadowQuality", "Settings.ShadowQuality", &CApplication::m_shadowQuality, 2},
            {"GeometryQuality", "Settings.GeometryQuality", &CApplication::m_geometryQuality, 2},
            {"AntiAliasingQuality", "Settings.AntiAliasingQuality", &CApplication::m_antiAliasingQuality, 1},
            {"TerrainQuality", "Settings.TerrainQuality", &CApplication::m_terrainQuality, 2},
            {"PlanetsQuality", "Settings.PlanetsQuality", &CApplication::m_planetsQuality, 2},
        };

        // Row of a derived-values table: 0, 1, 2, and every other level as 3.
        std::size_t qualityRow(std::int32_t level)
        {
            // Level 1 gives row 1, while 5 and -1 both give row 3. The result stays within 0 to 3,
            // so each table indexed by it needs four entries.
            return level >= 0 && level <= 2 ? static_cast<std::size_t>(level) : 3;
        }

        // Planets' terrain detail factor by terrain quality.
        constexpr float TerrainDetail[] = {2.0f, 2.5f, 3.5f, 6.0f};

        // A null settings node and a missing child both give the default, so a configuration
        // without a settings section still loads.
        std::int32_t readLevel(CXMLNode* settings, const char* key, std::int32_t defaultValue)
        {
            CXMLNode* node = settings != nullptr ? settings->getChild(key) : nullptr;
            return node != nullptr ? node->getIntValue(defaultValue) : defaultValue;
        }

        namespace fs = std::filesystem;

        // Gives a path with aliases expanded, links resolved and dots removed, so that isOrHolds()
        // can compare two paths part by part. An empty result stands for "not known":
        // purgeCacheFolder() refuses it as a target, and isOrHolds() matches nothing against it as
        // a protected path.
        fs::path canonicalOf(const CString& path)
        {
            if (path.isEmpty())
            {
                return {};
            }
            std::error_code error;
            // weakly_canonical() accepts a path whose last parts do not exist, and the error code
            // keeps a failure from throwing.
            fs::path resolved = fs::weakly_canonical(fs::path(CFileUtils::expandAliases(path).getBuffer()), error);
            return error ? fs::path() : resolved;
        }

        // True when folder is protected or is the root or an ancestor of it.
        bool isOrHolds(const fs::path& folder, const fs::path& protectedPath)
        {
            if (protectedPath.empty())
            {
                return false;
            }
            // Walks both paths in step. "/home/u" against the protected "/home/u/docs" runs out
            // first and gives true; "/home/u/cache" against the protected "/home/u" still has
            // "cache" left and gives false.
            auto f = folder.begin();
            auto p = protectedPath.begin();
            for (; f != folder.end() && p != protectedPath.end(); ++f, ++p)
            {
                // A trailing slash makes the last part of a path empty, and such a part does not
                // count as a difference.
                if (*f != *p && !f->empty())
                {
                    return false;
                }
            }
            // The second half covers a folder with a trailing slash: "/home/u/" against "/home/u"
            // has only its empty last part left, so it still counts as the same folder.
            return f == folder.end() || (f->empty() && std::next(f) == folder.end());
        }
    } // namespace

    // The default is copied into the variable first and getSetting() gets its address, so the
    // default is returned unless it is overwritten.
    CString CApplication::getStringSetting(const CNameTag& name, const CString& defaultValue)
    {
        CString value = defaultValue;
        getSetting(name, static_cast<std::uint32_t>(TGameSettingType::String), &value);
        return value;
    }

    void CApplication::loadQualitySettings(CXMLNode* settings)
    {
        // The levels are collected in a local array, so the members change together, after the
        // last override has been asked for.
        std::int32_t levels[std::size(QualityLevels)];
        for (std::size_t i = 0; i < std::size(QualityLevels); ++i)
        {
            levels[i] = readLevel(settings, QualityLevels[i].key, QualityLevels[i].fileDefault);
            getSetting(CNameTag(QualityLevels[i].setting), static_cast<std::uint32_t>(TGameSettingType::Int),
                       &levels[i]);
        }
        CXMLNode* anisotropyNode = settings != nullptr ? settings->getChild("MaxAnisotropy") : nullptr;
        // -1 stands for "not set": updateQualityValues() replaces a value below 1 with one chosen
        // by texture quality.
        float anisotropy = anisotropyNode != nullptr ? anisotropyNode->getFloatValue(-1.0f) : -1.0f;
        getSetting(CNameTag("Settings.MaxAnisotropy"), static_cast<std::uint32_t>(TGameSettingType::Float),
                   &anisotropy);

        for (std::size_t i = 0; i < std::size(QualityLevels); ++i)
        {
            this->*QualityLevels[i].member = levels[i];
        }
        m_maxAnisotropy = anisotropy;
        // Runs after the members are assigned, because it reads them, and before the log, which
        // therefore shows the derived anisotropy: texture quality 2 with none set prints 4.0.
        updateQualityValues();

        logPrint("Application graphical settings:\n");
        logPrint("Texture quality: %d [aniso: %.1f]\n", m_textureQuality, static_cast<double>(m_maxAnisotropy));
        logPrint("Lighting quality: %d\n", m_lightingQuality);
        logPrint("Shadow quality: %d\n", m_shadowQuality);
        logPrint("Geometry quality: %d\n", m_geometryQuality);
        logPrint("AA quality: %d\n", m_antiAliasingQuality);
        logPrint("Terrain quality: %d\n", m_terrainQuality);
        logPrint("Planets quality: %d\n", m_planetsQuality);
    }

    // Derives the dependent values from the levels through tables of four rows. Geometry quality
    // 1, for example, gives a LOD factor of 0.5 and a rejection factor of 1.5. It must run again
    // whenever a level member changes.
    void CApplication::updateQualityValues()
    {
        static constexpr float Anisotropy[] = {1.0f, 2.0f, 4.0f, 8.0f};
        static constexpr float FadeStart[] = {0.2f, 0.1f, 0.05f, 0.02f};
        static constexpr float FadeEnd[] = {0.3f, 0.2f, 0.1f, 0.05f};
        static constexpr std::int32_t SpotLimit[] = {0, 256, 512, 1024};
        static constexpr std::int32_t PointLimit[] = {0, 512, 1024, 2048};
        static constexpr float LodFactor[] = {0.25f, 0.5f, 1.0f, 1.5f};
        static constexpr float RejectionFactor[] = {2.0f, 1.5f, 1.0f, 0.75f};

        // A value of 1 or more is kept as it is; only one below 1 is filled in from the table.
        if (m_maxAnisotropy < 1.0f)
        {
            m_maxAnisotropy = Anisotropy[qualityRow(m_textureQuality)];
        }
        m_lightFadeStart = FadeStart[qualityRow(m_lightingQuality)];
        m_lightFadeEnd = FadeEnd[qualityRow(m_lightingQuality)];
        m_spotShadowSizeLimit = SpotLimit[qualityRow(m_shadowQuality)];
        m_pointShadowSizeLimit = PointLimit[qualityRow(m_shadowQuality)];
        m_lodFactor = LodFactor[qualityRow(m_geometryQuality)];
        m_rejectionFactor = RejectionFactor[qualityRow(m_geometryQuality)];
    }

    float CApplication::getTerrainDetailFactor(std::int32_t terrainQuality)
    {
        return TerrainDetail[qualityRow(terrainQuality)];
    }

    // Packs the levels like digits: levels 0 to 3 take two bits each and the version starts at bit
    // 8. All four levels at 2 with version 1 give 2 + 8 + 32 + 128 + 256 = 426. Anti-aliasing,
    // terrain and planets are not part of it, so changing them keeps the cache.
    std::uint32_t CApplication::computeCacheHash(std::int32_t textureQuality, std::int32_t lightingQuality,
                                                 std::int32_t shadowQuality, std::int32_t geometryQuality,
                                                 std::uint32_t cacheVersion)
    {
        return static_cast<std::uint32_t>(textureQuality) + 4u * static_cast<std::uint32_t>(lightingQuality) +
               16u * static_cast<std::uint32_t>(shadowQuality) + 64u * static_cast<std::uint32_t>(geometryQuality) +
               256u * cacheVersion;
    }

    // Deletes what is in the folder but keeps the folder and its mark. Nothing is deleted until
    // the target has passed three checks: it is a folder, it neither is nor contains a protected
    // path, and it carries the mark. Returns true only when the listing and each deletion
    // succeeded.
    bool CApplication::purgeCacheFolder(const CString& folder)
    {
        const fs::path target = canonicalOf(folder);
        std::error_code error;
        // A path that does not exist fails this test too, so purging a missing cache returns
        // false.
        if (target.empty() || !fs::is_directory(fs::symlink_status(target, error)))
        {
            logPrint("Cache folder '%s' left alone: it is not a folder\n", folder.getBuffer());
            return false;
        }
        // HOME may be unset; the empty path used then matches nothing in isOrHolds().
        const char* home = std::getenv("HOME");
        const fs::path protectedPaths[] = {
            fs::path("/"),
            home != nullptr ? canonicalOf(home) : fs::path(),
            canonicalOf(CFileUtils::getAlias("User")),
            canonicalOf(CFileUtils::getAlias("Documents")),
            canonicalOf(CFileUtils::getAlias("Engine")),
            canonicalOf(CFileUtils::getAlias("Dev")),
            canonicalOf(CFileUtils::getAlias("Exe")),
            canonicalOf(CFileUtils::getCurrentDirectory()),
        };
        for (const fs::path& protectedPath : protectedPaths)
        {
            // Only the folder itself and its ancestors are refused. With HOME at "/home/u", the
            // targets "/home" and "/home/u" are turned down, while "/home/u/cache" goes on to the
            // mark check.
            if (isOrHolds(target, protectedPath))
            {
                logPrint("Cache folder '%s' left alone: it is or holds '%s'\n", target.c_str(), protectedPath.c_str());
                return false;
            }
        }
        // Checked after the protected folders, so that the log names a protected folder even when unmarked.
        if (!fs::exists(target / CFileUtils::CacheMarkName, error))
        {
            logPrint("Cache folder '%s' left alone: the engine did not make it\n", target.c_str());
            return false;
        }
        // Links are removed, never followed: remove_all deletes a link itself.
        bool removedAll = true;
        // If the folder cannot be opened the loop has no entries, and the error makes the final
        // result false.
        for (const fs::directory_entry& entry : fs::directory_iterator(target, error))
        {
            // The mark has to survive, or the next purge would take the folder for one the engine
            // did not make.
            if (entry.path().filename() == CFileUtils::CacheMarkName)
            {
                continue;
            }
            // Each entry has its own error code, so one that cannot be deleted is logged and the
            // rest are still tried.
            std::error_code removeError;
            fs::remove_all(entry.path(), removeError);
            if (removeError)
            {
                logPrint("Cache entry '%s' could not be deleted: %s\n", entry.path().c_str(),
                         removeError.message().c_str());
                removedAll = false;
            }
        }
        return removedAll && !error;
    }

    // Compares the hash of the current levels with the one stored in the cache folder, purges on a
    // difference and then writes the current hash.
    void CApplication::checkCacheVersion(std::uint32_t cacheVersion)
    {
        const std::uint32_t hash =
            computeCacheHash(m_textureQuality, m_lightingQuality, m_shadowQuality, m_geometryQuality, cacheVersion);
        logPrint("Current cache hash: %d\n", static_cast<int>(hash));

        const CString hashPath("$Cache/settings.hash");
        if (CFileUtils::exists(hashPath))
        {
            unsigned char bytes[4] = {};
            std::uint32_t readCount = 0;
            {
                // The inner scope ends the reading before the folder is purged and the same file
                // is opened for writing.
                CFile file(hashPath.getBuffer(), TFileMode::Read);
                if (file.isOpen())
                {
                    file.read(bytes, 4, &readCount);
                }
            }
            // The bytes are put together lowest first, the order they are written in below, so the
            // file does not depend on the machine's byte order. 426 is stored as AA 01 00 00.
            const std::uint32_t stored = static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
                                         (static_cast<std::uint32_t>(bytes[2]) << 16) |
                                         (static_cast<std::uint32_t>(bytes[3]) << 24);
            logPrint("Existing cache hash: %d in %s\n", static_cast<int>(stored),
                     CFileUtils::resolvePath(hashPath).getBuffer());
            // A short file holds no hash, so it counts as different.
            if (readCount < 4 || stored != hash)
            {
                logPrint("Deleting cached data..\n");
                purgeCacheFolder("$Cache");
                CFileUtils::createDirectory("$Cache");
            }
        }

        const unsigned char out[4] = {static_cast<unsigned char>(hash), static_cast<unsigned char>(hash >> 8),
                                      static_cast<unsigned char>(hash >> 16), static_cast<unsigned char>(hash >> 24)};
        // Written after the purge, which would otherwise delete the new hash along with the rest.
        CFile file(hashPath.getBuffer(), TFileMode::Write);
        if (file.isOpen())
        {
            file.write(out, 4);
            file.close();
        }
    }

    // Getting comes first, announcing second, so that listeners see a complete set of new values.
    // Where the engine has an action of its own, it runs only if notifySettingChanged() returns
    // false. The method's result is the answer to the last announcement, the frame limit.
    bool CApplication::applySettings()
    {
        constexpr auto Int = static_cast<std::uint32_t>(TGameSettingType::Int);
        constexpr auto Float = static_cast<std::uint32_t>(TGameSettingType::Float);
        for (const SQualityLevel& level : QualityLevels)
        {
            // The members themselves are handed over, so a setting that is not overwritten keeps
            // its current level.
            getSetting(CNameTag(level.setting), Int, &(this->*level.member));
        }
        getSetting(CNameTag("Settings.MaxAnisotropy"), Float, &m_maxAnisotropy);
        getSetting(CNameTag("Graphics.FPSLimitTime"), Float, &m_fpsLimitTime);
        updateQualityValues();

        if (m_window != nullptr)
        {
            applyAccessibilityKeys();
            notifySettingChanged(CNameTag("Window.Mode"), Int, &m_windowMode);
            notifySettingChanged(CNameTag("Window.Monitor"), Int, &m_windowMonitor);
            notifySettingChanged(CNameTag("Window.Attributes"), Int, &m_windowAttributes);
            // The size is announced as the window's present client area, not as a configured
            // value.
            const std::int32_t size[2] = {static_cast<std::int32_t>(m_window->getClientWidth()),
                                          static_cast<std::int32_t>(m_window->getClientHeight())};
            notifySettingChanged(CNameTag("Window.Size"), static_cast<std::uint32_t>(TGameSettingType::Vec2DI), size);
        }

        CTextureManager* textures = m_renderer != nullptr ? m_renderer->getTextureManager() : nullptr;
        // The announcement stands first in the condition so that it is made even without a
        // renderer; the same order is used for terrain and anisotropy below.
        if (!notifySettingChanged(CNameTag("Settings.TextureQuality"), Int, &m_textureQuality) && textures != nullptr)
        {
            const std::uint32_t size =
                CTextureManager::getMaxTXBSizeForQuality(static_cast<std::uint32_t>(qualityRow(m_textureQuality)));
            textures->setMaxTXBSize(size);
        }
        notifySettingChanged(CNameTag("Settings.LightingQuality"), Int, &m_lightingQuality);
        notifySettingChanged(CNameTag("Settings.ShadowQuality"), Int, &m_shadowQuality);
        notifySettingChanged(CNameTag("Settings.GeometryQuality"), Int, &m_geometryQuality);
        if (!notifySettingChanged(CNameTag("Settings.AntiAliasingQuality"), Int, &m_antiAliasingQuality))
        {
            // Another kind of pipe, no pipe at all or a pipe without SMAA gives null here, and the
            // level is then only stored.
            auto* standard = dynamic_cast<CStandardRenderingPipe*>(m_renderPipe.get());
            if (CSMAAPipe* smaa = standard != nullptr ? standard->getSMAA() : nullptr)
            {
                // SMAA runs from level 2 up, so the file default of 1 leaves it off.
                smaa->setEnabled(m_antiAliasingQuality >= 2);
            }
        }
        if (!notifySettingChanged(CNameTag("Settings.TerrainQuality"), Int, &m_terrainQuality) && m_planetManager)
        {
            const float factor = getTerrainDetailFactor(m_terrainQuality);
            const CPool<CPlanet*>& planets = m_planetManager->getPlanetPool();
            for (std::uint64_t i = 0; i < planets.getSize(); ++i)
            {
                // A slot of the pool can be null, so each one is tested before the factor is
                // written.
                if (CPlanet* planet = planets[static_cast<unsigned int>(i)])
                {
                    planet->m_terrainDetailFactor = factor;
                }
            }
        }
        notifySettingChanged(CNameTag("Settings.PlanetsQuality"), Int, &m_planetsQuality);
        if (!notifySettingChanged(CNameTag("Settings.MaxAnisotropy"), Float, &m_maxAnisotropy) && textures != nullptr)
        {
            // Only the value given to the textures is limited: with 32 set they get 16, while the
            // member stays 32.
            textures->setMaxAnisotropy(std::clamp(m_maxAnisotropy, 1.0f, 16.0f));
        }
        return notifySettingChanged(CNameTag("Graphics.FPSLimitTime"), Float, &m_fpsLimitTime);
    }
} // namespace Orvane::Engine
