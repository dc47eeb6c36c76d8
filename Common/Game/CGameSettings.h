#pragma once

#include "IKernel/Types/CString.h"

// Where the program's configuration files are.
struct SGameSettingsPaths
{
    // The data folder, without a trailing separator.
    Orvane::Engine::CString m_pathDev;
    Orvane::Engine::CString m_pathAppConfig;
    Orvane::Engine::CString m_pathUserConfig;
};

// The program file's version, "major.minor.build.revision"; empty when it has none.
extern Orvane::Engine::CString g_productVersion;

class CGameSettings
{
public:
    // The maker's folder under the Documents folder; the user folder is the product's folder inside it.
    static constexpr const char* C_MAKER_FOLDER = "Orvane Studios";

    // Runs once per start, after the kernel is installed and $User is registered: reads the product
    // version, moves a user folder of the old layout ("$Documents/" + product) into the maker's folder
    // and finds the data folder next to the program's folder.
    static SGameSettingsPaths setupPaths(const Orvane::Engine::CString& product,
                                         const Orvane::Engine::CString& appConfigName,
                                         const Orvane::Engine::CString& userConfigName);
};
