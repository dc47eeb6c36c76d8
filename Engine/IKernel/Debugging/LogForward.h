#pragma once

namespace Orvane::Engine
{
    // While set, every line the global log functions format at level 1 or above goes to the function at
    // once, whole, instead of to the main log (which need not be installed): a library that keeps a kernel
    // of its own hands its lines to its host's log. Null: back to the main log.
    using TLogForward = void (*)(const char* text);
    void setLogForward(TLogForward forward);
}
