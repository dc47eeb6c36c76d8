// A stand-in server library for the server-thread tests, built three ways: complete, without the close
// entry, and with a run entry that throws. The command line chooses what the run entry does.
#include "Common/SSharedServerParameters.h"
#include "IKernel/Debugging/CException.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>

using namespace Orvane::Engine;

namespace
{
    std::mutex g_mutex;
    std::condition_variable g_closed;
    bool g_closeAsked = false;
}

extern "C" __attribute__((visibility("default"))) int RunKorvessaServer(void* instance, void* previousInstance,
                                                                         char* commandLine, int showCommand,
                                                                         SSharedServerParameters* block)
{
#if defined(ORVANE_TEST_SERVER_Throwing)
    (void)instance, (void)previousInstance, (void)showCommand, (void)block;
    if (commandLine != nullptr && std::strcmp(commandLine, "system") == 0)
    {
        throw std::runtime_error("not an engine exception");
    }
    throw CInvalidOperationException("The test server failed", "Server/Start", 42);
#else
    // Ready only when the entry's arguments came through unchanged; 2 marks a failure.
    const bool argumentsKept = instance == nullptr && previousInstance == nullptr && commandLine != nullptr &&
                               std::strcmp(commandLine, "-server") == 0 && showCommand == 5;
    {
        std::lock_guard<std::recursive_mutex> lock(block->m_lock);
        block->m_ready = argumentsKept ? 1 : 2;
    }
    std::unique_lock<std::mutex> lock(g_mutex);
    g_closed.wait(lock, [] { return g_closeAsked; });
    g_closeAsked = false;
    return 0;
#endif
}

#if !defined(ORVANE_TEST_SERVER_WithoutClose)
extern "C" __attribute__((visibility("default"))) int Close()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_closeAsked = true;
    g_closed.notify_all();
    return 0;
}
#endif
