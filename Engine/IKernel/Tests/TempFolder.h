#pragma once

#include "IKernel/System/CFileUtils.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace Orvane::Engine::Testing
{
    // A fresh folder under /tmp for one test, removed with everything in it afterwards.
    class CTempFolder
    {
    public:
        CTempFolder()
        {
            char path[] = "/tmp/orvane-test-XXXXXX";
            const char* made = mkdtemp(path);
            m_made = made != nullptr;
            m_path = m_made ? made : "/tmp";
        }
        // Removed in this process: a shell per test cost a fork of the whole test program. A folder
        // that could not be made falls back to /tmp, which is never removed.
        ~CTempFolder()
        {
            if (m_made)
            {
                std::error_code error;
                std::filesystem::remove_all(m_path, error);
            }
        }
        CTempFolder(const CTempFolder&) = delete;
        CTempFolder& operator=(const CTempFolder&) = delete;

        const std::string& path() const { return m_path; }
        std::string operator/(const std::string& name) const { return m_path + "/" + name; }

    private:
        std::string m_path;
        bool m_made = false;
    };

    inline void writeText(const std::string& path, const std::string& text)
    {
        std::ofstream file(path, std::ios::binary);
        file << text;
    }

    inline std::string readText(const std::string& path)
    {
        std::ifstream file(path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    inline bool pathExists(const std::string& path)
    {
        struct stat info;
        return lstat(path.c_str(), &info) == 0;
    }

    // The alias table for one test, with $Temp and $Documents inside the given folder so that nothing
    // touches the user's own folders. When a table exists already (made by an outer scope) it is used
    // as it is.
    class CAliasScope
    {
    public:
        CAliasScope() : m_owner(!CFileUtils::isInitialised())
        {
            if (m_owner)
            {
                mkdir((m_folder / "tmp").c_str(), 0777);
                setenv("TMPDIR", (m_folder / "tmp").c_str(), 1);
                setenv("XDG_DOCUMENTS_DIR", (m_folder / "docs").c_str(), 1);
                CFileUtils::initialise();
            }
        }
        ~CAliasScope()
        {
            if (m_owner && CFileUtils::isInitialised())
            {
                CFileUtils::shutdown();
                unsetenv("XDG_DOCUMENTS_DIR");
                unsetenv("TMPDIR");
            }
        }
        CAliasScope(const CAliasScope&) = delete;
        CAliasScope& operator=(const CAliasScope&) = delete;

        // The temporary folder that $Temp names, with its trailing separator.
        std::string temp() const { return CFileUtils::getAlias("Temp").getBuffer(); }
        std::string documents() const { return CFileUtils::getAlias("Documents").getBuffer(); }
        // A temporary folder of this scope's own.
        const CTempFolder& folder() const { return m_folder; }

    private:
        CTempFolder m_folder;
        bool m_owner;
    };
}
