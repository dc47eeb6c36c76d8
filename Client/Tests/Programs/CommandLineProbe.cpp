// Parses its own arguments as the client's entry does, then prints what the process's argument list
// shows from then on (/proc/self/cmdline, which ps and crash reports read) and the values parsed.
#include "Client/CCommandLine.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv)
{
    const auto commandLine = CCommandLine::fromArguments(argc, argv);
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string shown((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    for (char& c : shown)
    {
        c = c == 0 ? '|' : c;
    }
    std::printf("%s\n%s\n%s\n", shown.c_str(), commandLine->getLogin().m_authToken.getBuffer(),
                commandLine->getLogin().m_serverPassword.getBuffer());
    return 0;
}
