#pragma once

#include <ucontext.h>

namespace Orvane::Engine
{
    class CFile;
    class CStringWriter;

    // Processor context of the current thread (all registers), captured into a zeroed record. The walk
    // of such a context starts at the function that called this one.
    void captureProcessorContext(ucontext_t& context);

    // Prepares the symbol reader once per process; safe from any thread. False when it is not available.
    bool loadDbgHelp();

    // Writes the call stack of the context to the main log, then flushes the main log. The context is
    // one captured on this thread, the context of a fault handled on this thread, or that of a fault of
    // another thread that waits until the walk is done.
    void writeCallStack(const ucontext_t& context);
    // Writes the call stack of the context into a text writer, followed by the register and system
    // sections.
    void writeCallStack(CStringWriter& writer, const ucontext_t& context);

    // The system report of every log header: time, program and user, system, processors, memory,
    // processor description and display adapters.
    void writeSystemReport(CFile& file);
    void writeSystemReport(CStringWriter& writer);
}
