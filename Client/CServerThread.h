#pragma once

#include "IKernel/System/CThread.h"
#include "IKernel/Types/CString.h"

#include <memory>

namespace Orvane::Engine
{
    class CPlugin;
}

struct SSharedServerParameters;

// Entries of the server library, exported unmangled.
extern "C"
{
    using TRunKorvessaServer = int (*)(void* instance, void* previousInstance, char* commandLine, int showCommand,
                                       SSharedServerParameters* block);
    using TCloseKorvessaServer = int (*)();
    // Optional: hands the library the host's log for the lines it has for it.
    using TSetServerLog = int (*)(void (*sink)(const char* line));
}

// Hosts the server library in this process: waits for the client's launch signal, runs the library's
// run entry until the server ends, and always signals server exit, whatever the entry threw.
class CServerThread : public Orvane::Engine::CThread
{
public:
    // The library is found beside the program.
    static constexpr const char* C_SERVER_LIBRARY = "$Exe/libKorvessaServer.so";

    // Loads the library and both entries; a missing library or entry raises CNotFoundException.
    CServerThread(void* instance, void* previousInstance, char* commandLine, int showCommand,
                  SSharedServerParameters* block, const Orvane::Engine::CString& library = C_SERVER_LIBRARY);
    ~CServerThread() override;

    void run() override;

    // Asks the running server to end, so that the run entry returns. Main thread, once.
    void close();

private:
    // The library carries its own copy of the kernel: once its run entry started, that copy's pool threads
    // run the library's code until the process ends and its name table is never freed, so unloading it
    // would leave those threads in unmapped code and the table unreachable. It stays until the process ends.
    void keepLibraryLoaded() const;

    void* m_instance;
    void* m_previousInstance;
    char* m_commandLine;
    int m_showCommand;
    SSharedServerParameters* m_block;
    std::unique_ptr<Orvane::Engine::CPlugin> m_plugin;
    TRunKorvessaServer m_run;
    TCloseKorvessaServer m_close;
};
