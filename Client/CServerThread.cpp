/*
 * Runs the server library on a thread of the client's process. The constructor loads the library
 * and looks up its entries; run() waits for the launch event in the shared block, pins the
 * library, calls the run entry and sets the exit event last. close() comes from outside while
 * run() is still inside the entry, and makes that entry return.
 */
#include "Client/CServerThread.h"

#include "Common/SSharedServerParameters.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/System/CPlugin.h"

#include <dlfcn.h>

using namespace Orvane::Engine;

// The initialisers run in the order the header declares the members, so m_plugin must stay
// declared before m_run and m_close, which look up their symbols in it.
CServerThread::CServerThread(void* instance, void* previousInstance, char* commandLine, int showCommand,
                             SSharedServerParameters* block, const CString& library)
    : m_instance(instance)
    , m_previousInstance(previousInstance)
    , m_commandLine(commandLine)
    , m_showCommand(showCommand)
    , m_block(block)
    , m_plugin(std::make_unique<CPlugin>(library, true))
    , m_run(reinterpret_cast<TRunKorvessaServer>(m_plugin->getSymbol("RunKorvessaServer", true)))
    , m_close(reinterpret_cast<TCloseKorvessaServer>(m_plugin->getSymbol("Close", true)))
{
    // A library without the entry says nothing of why it failed; the run goes on all the same.
    if (auto setLog = reinterpret_cast<TSetServerLog>(m_plugin->getSymbol("SetServerLog", false)))
    {
        setLog([](const char* line) { logPrint("%s", line); });
    }
}

// The owner stops the thread before deleting it. A library that ran stays loaded (see run).
CServerThread::~CServerThread() = default;

void CServerThread::keepLibraryLoaded() const
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(m_run), &info) == 0 || info.dli_fname == nullptr)
    {
        return;
    }
    // RTLD_NOLOAD yields a handle to the copy already loaded and RTLD_NODELETE marks that copy to
    // stay; the dlclose drops just this extra handle, not the mark.
    if (void* pinned = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE))
    {
        dlclose(pinned);
    }
}

void CServerThread::run()
{
    logPrint("Server thread: Waiting for client to signal server launch..\n");
    m_block->m_launchEvent.wait();
    logPrint("Server thread: Client has signaled server launch..\n");
    keepLibraryLoaded();
    try
    {
        m_run(m_instance, m_previousInstance, m_commandLine, m_showCommand, m_block);
    }
    catch (const CException& exception)
    {
        logPrint("Server thread: Unhandled Orvane exception caught: %s:%d:%s\n", exception.getSourceFile().getBuffer(),
                 exception.getLine(), exception.getMessage().getBuffer());
    }
    catch (...)
    {
        logPrint("Server thread: Unhandled system exception\n");
    }
    logPrint("Server thread: Exiting..\n");
    if (CLog* log = CLog::getMainLog())
    {
        log->flush();
    }
    // Set after the catches and the flush, so a waiter woken by it finds the log already flushed.
    m_block->m_serverExitEvent.set();
}

void CServerThread::close()
{
    m_close();
}
