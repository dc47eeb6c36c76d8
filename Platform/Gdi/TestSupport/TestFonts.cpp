/*
 * Builds a private fontconfig configuration in a fresh temporary directory and points the process
 * at it through the FONTCONFIG_FILE variable. All of that happens in the initializer of a
 * function-local static, so the first call does the work and later calls just return the folder.
 * fontconfig looks at the variable when it initializes, which is why the order against its first
 * use matters.
 */
#include "Platform/Gdi/TestSupport/TestFonts.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace Orvane::Platform::Tests
{
    std::string useTestFonts()
    {
        static const std::string fonts = "/usr/share/fonts/truetype/dejavu";
        static const bool done = [] {
            // mkdtemp replaces the six X characters in place, so it needs a writable string; the
            // unique name keeps test programs running side by side apart.
            std::string pattern = (std::filesystem::temp_directory_path() / "orvane-fonts-XXXXXX").string();
            const std::string dir = mkdtemp(pattern.data());
            const std::string file = dir + "/fonts.conf";
            // The stream is a temporary: it is flushed and closed at the end of this statement,
            // before the variable names the file.
            std::ofstream(file) << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                                   "<fontconfig>\n  <dir>"
                                << fonts << "</dir>\n  <cachedir>" << dir
                                << "/cache</cachedir>\n"
                                   // A family the folder lacks falls back to sans-serif, as the system's
                                   // configuration does, so tests measure with the face the program gets.
                                   "  <match target=\"pattern\">\n"
                                   "    <test qual=\"all\" name=\"family\" compare=\"not_eq\"><string>sans-serif</string></test>\n"
                                   "    <test qual=\"all\" name=\"family\" compare=\"not_eq\"><string>serif</string></test>\n"
                                   "    <test qual=\"all\" name=\"family\" compare=\"not_eq\"><string>monospace</string></test>\n"
                                   "    <edit name=\"family\" mode=\"append_last\"><string>sans-serif</string></edit>\n"
                                   "  </match>\n"
                                   "  <alias><family>sans-serif</family><prefer><family>DejaVu Sans</family></prefer></alias>\n"
                                   "</fontconfig>\n";
            setenv("FONTCONFIG_FILE", file.c_str(), 1);
            return true;
        }();
        (void)done;
        return fonts;
    }
} // namespace Orvane::Platform::Tests
