#pragma once

#include <cstdio>
#include <string>
#include <unistd.h>

namespace Orvane::Engine::Testing
{
    // The path of the running program.
    inline std::string selfProgramPath()
    {
        char self[4096] = {};
        return readlink("/proc/self/exe", self, sizeof(self) - 1) > 0 ? std::string(self) : std::string();
    }

    // The program version that readelf (binutils) finds in a program's version note (owner Orvane, two
    // 32-bit words: major << 16 | minor, build << 16 | revision) as "major.minor.build.revision"; the
    // empty string when readelf fails or shows no such note, with readelf's output in details.
    inline std::string readelfProgramVersion(const std::string& path, std::string* details = nullptr)
    {
        std::string notes;
        bool ran = false;
        if (std::FILE* pipe = popen(("readelf -n '" + path + "' 2>&1").c_str(), "r"))
        {
            char buffer[512];
            for (std::size_t got; (got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0;)
            {
                notes.append(buffer, got);
            }
            ran = pclose(pipe) == 0;
        }
        if (details != nullptr)
        {
            *details = notes;
        }
        const std::size_t owner = notes.find("Orvane ");
        const std::size_t data = owner != std::string::npos ? notes.find("description data:", owner) : owner;
        unsigned int b[8] = {};
        if (!ran || data == std::string::npos ||
            std::sscanf(notes.c_str() + data, "description data: %x %x %x %x %x %x %x %x", &b[0], &b[1], &b[2], &b[3],
                        &b[4], &b[5], &b[6], &b[7]) != 8)
        {
            return std::string();
        }
        char version[64];
        std::snprintf(version, sizeof(version), "%u.%u.%u.%u", b[2] | b[3] << 8, b[0] | b[1] << 8, b[6] | b[7] << 8,
                      b[4] | b[5] << 8);
        return version;
    }
}
