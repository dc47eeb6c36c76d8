#pragma once

#include "Client/CCommandLine.h"

#include <cstring>
#include <string>

namespace Orvane::Engine::Fuzzing
{
    // Runs bytes as the client's command line (a NUL ends it, as in the process's own line): cut into tokens and
    // read into the login. A crash, a sanitizer report or more tokens than the table holds is a finding.
    inline void runCommandLineInput(const std::uint8_t* data, std::size_t size)
    {
        const std::string line(reinterpret_cast<const char*>(data), size);
        CCommandLine commandLine(line.c_str());
        if (commandLine.getTokenCount() > CCommandLine::C_MAX_TOKENS)
        {
            __builtin_trap();
        }
        std::size_t total = 0;
        for (std::uint32_t i = 0; i < commandLine.getTokenCount(); ++i)
        {
            total += std::strlen(commandLine.getTokens()[i]);
        }
        if (total > line.size())
        {
            __builtin_trap();
        }
    }
} // namespace Orvane::Engine::Fuzzing
