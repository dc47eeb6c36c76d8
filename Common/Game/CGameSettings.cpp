/*
 * Prepares the folders that the program reads its settings from, in one static call that leaves
 * the product version in a global and returns the paths by value. The migration of an old user
 * folder comes first, so that paths under $User are formed after the files have been moved. A
 * failed move is logged and the paths are still worked out, whereas a missing application config
 * file trips the assertion. The user config file is not checked, so callers must cope with its
 * absence.
 */
#include "Common/Game/CGameSettings.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/System/CSystem.h"

using namespace Orvane::Engine;

CString g_productVersion;

namespace
{
    // Copies of the configuration files that the old layout kept in the user folder.
    constexpr const char* C_OBSOLETE_CONFIGS[] = {"ClientConfig.xml", "PrivateDedicatedServerConfig.xml",
                                                  "PrivateSharedServerConfig.xml", "PublicDedicatedServerConfig.xml",
                                                  "PublicSharedServerConfig.xml"};
} // namespace

SGameSettingsPaths CGameSettings::setupPaths(const CString& product, const CString& appConfigName,
                                             const CString& userConfigName)
{
    g_productVersion = CFileUtils::getFileVersion(CSystem::getExecutablePath());

    // Release 0.1.6.0 kept the user folder directly under the Documents folder.
    const CString oldFolder = CString("$Documents/") + product;
    // The old folder is its own marker: once it has been moved, this test fails on later starts,
    // and after a failed move the next start tries again.
    if (CFileUtils::exists(oldFolder))
    {
        logPrint("Obsolete 0.1.6.0 directory structure found: updating user game folders\n");
        if (!CFileUtils::moveDirectory(oldFolder, CString("$Documents/") + C_MAKER_FOLDER))
        {
            logPrint("Failed to move older directory - skipping -\n");
        }
        for (const char* name : C_OBSOLETE_CONFIGS)
        {
            const CString path = CString("$User/") + name;
            if (CFileUtils::exists(path))
            {
                CFileUtils::deleteDirectory(path);
            }
        }
    }

    SGameSettingsPaths paths;
    const CString current = CFileUtils::getCurrentDirectory();
    paths.m_pathDev = current + "../Dev";
    // The config file decides, not the folder: a Dev folder without the file also falls through to
    // the second place.
    if (!CFileUtils::exists(paths.m_pathDev + "/" + appConfigName))
    {
        paths.m_pathDev = current + "../../../Dev/Projects/Korvessa";
    }
    paths.m_pathAppConfig = paths.m_pathDev + "/" + appConfigName;
    ORVANE_ASSERT(CFileUtils::exists(paths.m_pathAppConfig));
    paths.m_pathUserConfig = CString("$User/") + userConfigName;
    return paths;
}
