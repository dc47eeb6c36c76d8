#pragma once

struct SSharedServerParameters;

// The server library's entries. The run entry serves until Close is called (or the start fails,
// when the block's ready byte becomes 2) and returns 0 after a run, 1 after a failed start.
extern "C"
{
    int RunKorvessaServer(void* instance, void* previousInstance, char* commandLine, int showCommand,
                          SSharedServerParameters* block);
    // Asks the running server to end; its run entry returns within 100 ms. Safe in a signal handler.
    int Close();
    // Every line the server logs during a run, a whole line at a time, for its host's log: the library keeps
    // a kernel of its own, whose log its host never sees. Null stops them; call it before the run entry.
    using TServerLogSink = void (*)(const char* line);
    int SetServerLog(TServerLogSink sink);
}
