#include "Common/SSharedServerParameters.h"
#include "IEngine/IEngine.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/IKernel.h"
#include "Server/Entries/KorvessaServer.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

namespace
{
    void closeOnSignal(int)
    {
        Close();
    }
} // namespace

// The dedicated server: the game server without a client, until SIGINT or SIGTERM. Exits with 1 when
// the server never became ready. Its log is korvessa-server_<pid>_log.txt beside the program.
int main(int argc, char** argv)
{
    std::string commandLine;
    for (int i = 1; i < argc; ++i)
    {
        commandLine += std::string(i > 1 ? " " : "") + "\"" + argv[i] + "\"";
    }
    // The server's copy is taken: the account token ("-auth <id> <token>") and the server password leave the
    // process's argument list (/proc/<pid>/cmdline, ps) at once.
    for (int i = 1; i < argc; ++i)
    {
        const std::string option = argv[i];
        const int secret = option == "-auth" ? i + 2 : option == "-serverpassword" ? i + 1 : 0;
        if (secret != 0 && secret < argc)
        {
            std::memset(argv[secret], '*', std::strlen(argv[secret]));
            i = secret;
        }
    }
    // A signal before the server runs is kept: the server then stops as soon as it is ready.
    struct sigaction action{};
    action.sa_handler = closeOnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // Each process has a log of its own, beside the program: several servers may run at once.
    Orvane::Engine::SKernelSettings settings;
    settings.logName = ("korvessa-server_" + std::to_string(getpid()) + "_log").c_str();
    Orvane::Engine::installIEngine(argv, argc, &settings);

    // What the server does goes to this process's log and to the console.
    SetServerLog(
        [](const char* line)
        {
            Orvane::Engine::logPrint("%s", line);
            std::fprintf(stderr, "korvessa-server: %s", line);
        });
    SSharedServerParameters block;
    block.m_ready = 0;
    block.m_launchEvent.set();
    int exitCode = 0;
    try
    {
        RunKorvessaServer(nullptr, nullptr, commandLine.data(), 0, &block);
    }
    catch (const Orvane::Engine::CException& exception)
    {
        std::fprintf(stderr, "korvessa-server: %s\n", exception.getMessage().getBuffer());
        exitCode = 1;
    }
    block.m_serverExitEvent.set();
    std::uint8_t ready = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(block.m_lock);
        ready = block.m_ready;
    }
    if (ready != 1)
    {
        std::fprintf(stderr, "korvessa-server: the server did not start (ready %u)\n", static_cast<unsigned>(ready));
        exitCode = 1;
    }
    Orvane::Engine::uninstallIEngine();
    return exitCode;
}
