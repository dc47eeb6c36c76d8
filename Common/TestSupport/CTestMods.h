#pragma once
// The mod libraries that the mod tests build (Common/Tests/Mods: "<case>.so" in TestMods of the build
// folder, ORVANE_TEST_MODS) and the journal into which they write every call they get.

#include "IKernel/Tests/TempFolder.h"
#include "OrvaneTestPaths.h"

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

    // Copies a built mod library ("ModFoo") into the folder, made when missing, under the file name.
    inline void copyTestMod(const std::string& library, const std::string& folder, const std::string& file)
    {
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(std::string(ORVANE_TEST_MODS) + "/" + library + ".so", folder + "/" + file);
    }
} // namespace Orvane::Engine::Testing
