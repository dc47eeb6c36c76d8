// The client program: installs the engine, finds its paths and version, reads the command line, gets a login,
// shows the launcher, hosts the local server when asked and runs the engine main with the client game; then
// tears down in reverse.
#include "Client/CClient.h"
#include "Client/CCommandLine.h"
#include "Client/CServerThread.h"
#include "Client/Input/InputProfileUpgrade.h"
#include "Client/Launcher/CLauncherDialog.h"
#include "Client/Launcher/CLoginDialog.h"
#include "Client/SLoginParameters.h"
#include "Common/Game/CGameSettings.h"
#include "Common/SSharedServerParameters.h"
#include "IEngine/IEngine.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/IKernel.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/System/CSystem.h"
#include "Platform/Win32/CMessageBox.h"
#include "Platform/Window/CInputScript.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include <malloc.h>
#include <sched.h>
#include <sys/auxv.h>
#include <unistd.h>

using namespace Orvane::Engine;

namespace
{
    constexpr const char* C_PRODUCT = "Korvessa";

    // Exit codes beyond 0 (a run, a refused start) and 1 (a failed install or start-up).
    constexpr int C_EXIT_CONNECTION = 3;

    // The renderer's textures are hundreds of megabytes, each filled once as it is made: in 4 KB pages every
    // first touch is a fault of its own, which took a third of a start's processor time on a virtual machine.
    // The heap in transparent huge pages faults once per 2 MB. glibc reads the setting only as a process
    // starts, so the program starts itself once more with it; a setting already given (=0 turns it off) is
    // kept, and a run under Valgrind, whose allocator takes the heap's place anyway, stays as it is.
    void restartWithHugePageHeap(char** argv)
    {
        constexpr const char* C_TUNABLE = "glibc.malloc.hugetlb";
        const char* tunables = std::getenv("GLIBC_TUNABLES");
        const char* preload = std::getenv("LD_PRELOAD");
        if ((tunables != nullptr && std::strstr(tunables, C_TUNABLE) != nullptr) || getauxval(AT_SECURE) != 0 ||
            (preload != nullptr && std::strstr(preload, "vgpreload") != nullptr))
        {
            return;
        }
        const std::string value = (tunables != nullptr && tunables[0] != 0 ? std::string(tunables) + ":" : "") +
                                  C_TUNABLE + "=1";
        // By its own path, not /proc/self/exe: the process takes its name from the file started.
        char path[4096];
        const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
        if (length > 0 && length < static_cast<ssize_t>(sizeof(path)) - 1 &&
            setenv("GLIBC_TUNABLES", value.c_str(), 1) == 0)
        {
            path[length] = 0;
            execv(path, argv);
        }
        // Not restarted: the run goes on with the heap as it is.
    }

    // glibc gives each new thread a heap arena of its own, up to eight per processor. The thread pool's workers
    // come and go as blocked work needs them (some forty over a start) and the rasteriser adds its own; each
    // arena faulted in fresh huge pages, and memory freed in one never served the threads of another: a start
    // into the main menu held 530 MB instead of 420, every page of it zeroed by the kernel on first touch.
    // One arena per processor: glibc reads the limit when a thread first needs a new arena, so it is set before
    // the engine starts any thread; a limit the environment gives is kept.
    void shareHeapArenas()
    {
        const char* tunables = std::getenv("GLIBC_TUNABLES");
        if (std::getenv("MALLOC_ARENA_MAX") != nullptr ||
            (tunables != nullptr && std::strstr(tunables, "glibc.malloc.arena_max") != nullptr))
        {
            return;
        }
        cpu_set_t processors;
        const int count = sched_getaffinity(0, sizeof(processors), &processors) == 0 ? CPU_COUNT(&processors) : 0;
        mallopt(M_ARENA_MAX, count > 2 ? count : 2);
    }

    void flushLog()
    {
        if (CLog* log = CLog::getMainLog())
        {
            log->flush();
        }
    }

    // Lets a server thread that may still wait for the launch run into its close: set before Close, the
    // request is kept and the server stops as soon as it is ready.
    void closeLocalServer(SSharedServerParameters& block, CServerThread& server)
    {
        {
            std::lock_guard<std::recursive_mutex> guard(block.m_lock);
            if (!block.m_launchEvent.isSignalled())
            {
                logPrint("Client: the server was never launched, closing it at once\n");
                block.m_launchEvent.set();
            }
        }
        server.close();
    }
} // namespace

int main(int argc, char** argv)
{
    restartWithHugePageHeap(argv);
    shareHeapArenas();
    // The server library reads the same options, secrets included; quoted, since its own reader keeps a quoted
    // path with blanks whole. Then the client's copy is taken, which masks the token and the password in argv
    // at once: the process's argument list (/proc/<pid>/cmdline, ps) never shows them past these lines.
    std::string serverLine;
    for (int i = 1; i < argc; ++i)
    {
        serverLine += (i > 1 ? " \"" : "\"") + std::string(argv[i]) + "\"";
    }
    std::unique_ptr<CCommandLine> commandLine = CCommandLine::fromArguments(argc, argv);
    if (!commandLine->getError().empty())
    {
        std::fprintf(stderr, "Korvessa: %s\n", commandLine->getError().c_str());
        return 2;
    }

    SKernelSettings install;
    install.applicationName = C_PRODUCT;
    install.userFolder = CString("$Documents/") + CGameSettings::C_MAKER_FOLDER + "/" + C_PRODUCT;
    install.logFolder = install.userFolder + "/Logs";
    install.dateStamp = 1;
    try
    {
        installIEngine(argv, argc, &install);
    }
    catch (const CException& exception)
    {
        exception.showReport(nullptr);
        return 1;
    }

    logPrint("Client $User path: '%s'\n", CFileUtils::expandAliases("$User").getBuffer());
    const SGameSettingsPaths paths = CGameSettings::setupPaths(C_PRODUCT, "ClientConfig.xml", "UserClientConfig.xml");
    if (g_productVersion.isEmpty())
    {
        logPrint("Failed to get product version from application file\n");
        showErrorReport("Failed to retrieve product version from application file");
        flushLog();
        uninstallIEngine();
        return 1;
    }

    SLoginParameters login = commandLine->getLogin();
    bool client = commandLine->isClient();
    bool localServer = commandLine->isLocalServer();

    if (client && !login.isComplete())
    {
        SLoginDialogParameters dialog;
        const std::intptr_t result = runLoginDialog(dialog);
        if (result == -1)
        {
            logPrint("Failed to create login dialog box..\n");
            CLog::logLastWin32Error();
            client = false;
            localServer = false;
        }
        else if (result == 1)
        {
            login.m_authID = 320;
            login.m_authToken = dialog.m_password;
            login.m_userName = dialog.m_login;
            login.m_host = dialog.m_host;
            login.m_port = dialog.m_port;
        }
        else
        {
            client = false;
            localServer = false;
        }
    }

    SSharedServerParameters block;

    if (client)
    {
        InputProfiles::upgradeInputProfiles(paths.m_pathDev);
        if (!commandLine->isNoLauncher())
        {
            SLauncherDialogParameters launcher;
            launcher.m_settingsPath = paths.m_pathUserConfig;
            launcher.m_fallbackPlayerName = CSystem::getUserName();
            launcher.m_settings.load(launcher.m_settingsPath, launcher.m_fallbackPlayerName);
            const std::intptr_t result = runLauncherDialog(launcher);
            if (result == -1)
            {
                logPrint("Failed to create launcher dialog box..\n");
                CLog::logLastWin32Error();
            }
            // Saved however the launcher ended: the client loads the file again when it starts.
            launcher.m_settings.save(launcher.m_settingsPath);
            if (result != LauncherDialog::C_LAUNCH)
            {
                client = false;
                localServer = false;
            }
        }
    }

    std::unique_ptr<CServerThread> server;
    if (localServer)
    {
        block.m_ready = 0;
        if (!client)
        {
            block.m_launchEvent.set();
        }
        try
        {
            server = std::make_unique<CServerThread>(nullptr, nullptr, serverLine.data(), 0, &block);
            server->start();
        }
        catch (const CException& exception)
        {
            if (!exception.showReport(nullptr))
            {
                flushLog();
                std::_Exit(0);
            }
            server.reset();
        }
    }
    else
    {
        block.m_ready = 1;
    }

    int exitCode = 0;
    if (client)
    {
        CRefPtr<CClient> game = CRefPtr<CClient>::adopt(new CClient(login, paths.m_pathUserConfig));
        // Played from the main menu once the start-up is through.
        game->m_replayPath = commandLine->getReplayPath();
        try
        {
            exitCode = runEngine(commandLine->getTokens(), static_cast<int>(commandLine->getTokenCount()),
                                 paths.m_pathAppConfig.getBuffer(), game.get(), nullptr, &block);
            if (exitCode == 0 && game->m_quitReason != TClientQuitReason::None)
            {
                logPrint("Client: the run ended on a %s\n", game->m_quitReason == TClientQuitReason::ConnectionLost
                                                                 ? "lost connection"
                                                                 : "server error");
                exitCode = C_EXIT_CONNECTION;
            }
            // A headless run whose script stopped early did not play what it was written to.
            const std::string scriptFailure = Orvane::Platform::inputScriptFailure();
            if (!scriptFailure.empty())
            {
                logPrint("Client: the input script stopped: %s\n", scriptFailure.c_str());
                exitCode = exitCode == 0 ? 1 : exitCode;
            }
        }
        catch (const CException& exception)
        {
            logPrint("Client: start-up failed: %s\n", exception.getMessage().getBuffer());
            exitCode = 1;
        }
        catch (const std::exception& exception)
        {
            logPrint("Client: start-up failed: %s\n", exception.what());
            exitCode = 1;
        }
        if (server != nullptr)
        {
            closeLocalServer(block, *server);
        }
        game = nullptr;
    }
    else if (server != nullptr)
    {
        block.m_serverExitEvent.wait();
    }

    if (server != nullptr)
    {
        server->stop();
        server.reset();
    }
    logPrint("Client: exiting with code %d\n", exitCode);
    flushLog();
    uninstallIEngine();
    return exitCode;
}
