#include "Server/Entries/KorvessaServer.h"

#include "Common/SSharedServerParameters.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Debugging/LogForward.h"
#include "Server/CGameServer.h"

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

using namespace Orvane::Engine;

namespace
{
    std::atomic<bool> g_stop{false};
    std::atomic<TServerLogSink> g_logSink{nullptr};
    static_assert(std::atomic<bool>::is_always_lock_free, "Close is called from signal handlers");

    void setReady(SSharedServerParameters* block, std::uint8_t value)
    {
        if (block != nullptr)
        {
            std::lock_guard<std::recursive_mutex> guard(block->m_lock);
            block->m_ready = value;
        }
    }

    void forwardLine(const char* text)
    {
        if (TServerLogSink sink = g_logSink.load())
        {
            sink(text);
        }
    }

    // The library's own kernel has no log: while the run lasts, its lines go to the host's through the sink.
    class CForwardedLog
    {
    public:
        CForwardedLog() { setLogForward(g_logSink.load() != nullptr ? forwardLine : nullptr); }
        ~CForwardedLog() { setLogForward(nullptr); }
        CForwardedLog(const CForwardedLog&) = delete;
        CForwardedLog& operator=(const CForwardedLog&) = delete;
    };

    // Why the start failed, as one line of the log.
    void reportFailedStart(std::string why)
    {
        while (!why.empty() && why.back() == '\n')
        {
            why.pop_back();
        }
        logPrint("Server: cannot start: %s\n", why.c_str());
    }

    // Scenario names are looked up in "Scenarios" beside this library.
    std::string scenarioFolder()
    {
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(&RunKorvessaServer), &info) == 0 || info.dli_fname == nullptr)
        {
            return "Scenarios";
        }
        std::string path = info.dli_fname;
        const std::size_t slash = path.rfind('/');
        return (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/Scenarios";
    }
} // namespace

// The shader compiler the engine links starts every program through its wrapper of main, which calls
// __real_main; a library is never started that way, so the wrapper's callee is only named here.
extern "C" int __real_main(int, char**, char**)
{
    return 1;
}

extern "C" __attribute__((visibility("default"))) int RunKorvessaServer(void*, void*, char* commandLine, int,
                                                                        SSharedServerParameters* block)
{
    int result = 0;
    const CForwardedLog log;
    try
    {
        SGameServerOptions options = SGameServerOptions::parse(commandLine);
        options.scenarioFolder = scenarioFolder();
        // Both physics simulations of the process take turns in ODE under the block's lock.
        options.physicsLock = block != nullptr ? &block->m_physicsLock : nullptr;
        CGameServer server(options);
        std::string error;
        if (!server.start(error))
        {
            reportFailedStart(error);
            setReady(block, server.getFailedReady());
            result = 1;
        }
        else
        {
            setReady(block, 1);
            while (!g_stop.load())
            {
                server.step();
                server.waitForNextStep();
            }
            server.close();
            server.stop();
        }
    }
    catch (...)
    {
        // A start that threw is a failed start; the server thread logs what escapes after that, but the
        // library's own exception types are not the host's, so the reason is told here.
        bool starting = false;
        if (block != nullptr)
        {
            std::lock_guard<std::recursive_mutex> guard(block->m_lock);
            starting = block->m_ready == 0;
        }
        if (starting)
        {
            std::string why = "an unknown exception";
            try
            {
                throw;
            }
            catch (const CException& exception)
            {
                why = exception.getMessage().getBuffer();
            }
            catch (const std::exception& exception)
            {
                why = exception.what();
            }
            catch (...)
            {
            }
            reportFailedStart(why);
            setReady(block, 2);
        }
        g_stop = false;
        throw;
    }
    // A Close that came before or during the run is used up; the next run starts afresh.
    g_stop = false;
    return result;
}

extern "C" __attribute__((visibility("default"))) int SetServerLog(TServerLogSink sink)
{
    g_logSink = sink;
    return 0;
}

extern "C" __attribute__((visibility("default"))) int Close()
{
    g_stop = true;
    return 0;
}
