#pragma once
// The mod libraries that the mod tests build (Common/Tests/Mods: "<case>.so" in TestMods of the build
// folder, ORVANE_TEST_MODS) and the journal into which they write every call they get.

#include "IKernel/System/CFileUtils.h"
#include "IKernel/Tests/TempFolder.h"
#include "OrvaneTestPaths.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace Orvane::Engine::Testing
{
    // Names the journal file for the test mods for the life of the object.
    class CTestModJournal
    {
    public:
        explicit CTestModJournal(std::string path) : m_path(std::move(path))
        {
            setenv("ORVANE_TEST_MOD_JOURNAL", m_path.c_str(), 1);
        }
        ~CTestModJournal() { unsetenv("ORVANE_TEST_MOD_JOURNAL"); }
        CTestModJournal(const CTestModJournal&) = delete;
        CTestModJournal& operator=(const CTestModJournal&) = delete;

        // The calls so far, one a line.
        std::vector<std::string> lines() const
        {
            std::vector<std::string> lines;
            std::istringstream text(readText(m_path));
            for (std::string line; std::getline(text, line);)
            {
                lines.push_back(line);
            }
            return lines;
        }

    private:
        std::string m_path;
    };

    // A pointer as the test mods write it ("%p").
    inline std::string testModPointerText(const void* pointer)
    {
        char text[32];
        std::snprintf(text, sizeof(text), "%p", pointer);
        return text;
    }

    // Copies a built mod library ("ModFoo") into the folder, made when missing, under the file name.
    inline void copyTestMod(const std::string& library, const std::string& folder, const std::string& file)
    {
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(std::string(ORVANE_TEST_MODS) + "/" + library + ".so", folder + "/" + file);
    }

    // "$User" and "$Exe" in a folder of the test's own for the life of the object, with the journal beside
    // them; "$User/Mods" and "$Exe/Mods" hold what the test copies there.
    class CTestModFolders
    {
    public:
        explicit CTestModFolders(std::string root)
            : m_root(std::move(root))
            , m_journal(m_root + "/journal.txt")
            , m_savedUser(CFileUtils::getAlias("User"))
            , m_savedExe(CFileUtils::getAlias("Exe"))
        {
            CFileUtils::setAlias("User", CString((m_root + "/user").c_str()));
            CFileUtils::setAlias("Exe", CString((m_root + "/exe").c_str()));
        }

        ~CTestModFolders()
        {
            CFileUtils::setAlias("Exe", m_savedExe);
            CFileUtils::setAlias("User", m_savedUser);
        }

        CTestModFolders(const CTestModFolders&) = delete;
        CTestModFolders& operator=(const CTestModFolders&) = delete;

        // Copies a built mod library into "$User/Mods" under its own name.
        void addUserMod(const std::string& library) const { copyTestMod(library, m_root + "/user/Mods", library + ".so"); }

        std::vector<std::string> journal() const { return m_journal.lines(); }

    private:
        std::string m_root;
        CTestModJournal m_journal;
        CString m_savedUser;
        CString m_savedExe;
    };
} // namespace Orvane::Engine::Testing
