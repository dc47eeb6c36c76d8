#pragma once
// A locale whose numbers take a decimal comma, for tests of code that must read and write a dot whatever
// the locale. Debian images often have no such locale installed, so it is built with localedef from a
// source of a few lines, once per process, into a folder of its own.

#include "TempFolder.h"

#include <cstdlib>
#include <string>

namespace Orvane::Engine::Testing
{
    // The folder to put in LOCPATH for the locale named "comma", or empty when localedef cannot build it.
    inline const std::string& commaLocaleFolder()
    {
        static CTempFolder s_folder;
        static const std::string s_path = []
        {
            writeText(s_folder / "source", "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"<U002E>\"\n"
                                           "grouping 3\nEND LC_NUMERIC\n");
            // -c: the categories the source leaves out are written as those of the C locale.
            const std::string command = "localedef -c -i '" + s_folder / "source" + "' -f ANSI_X3.4-1968 '" +
                                        s_folder / "comma" + "' >/dev/null 2>&1";
            (void)std::system(command.c_str());
            return std::filesystem::exists(s_folder / "comma/LC_NUMERIC") ? s_folder.path() : std::string();
        }();
        return s_path;
    }
} // namespace Orvane::Engine::Testing
