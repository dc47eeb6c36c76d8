#pragma once

#include <ucontext.h>

namespace Orvane::Engine
{
    class CStringWriter;

    // Processor context of the current thread (all registers), captured into a zeroed record.
    void captureProcessorContext(ucontext_t& context);

    // Writes the call stack of the context to the main log.
    void writeCallStack(const ucontext_t& context);
    // Writes the call stack of the context into a text writer, followed by the register and system sections.
    void writeCallStack(CStringWriter& writer, const ucontext_t& context);
}
