#include "IKernel/Debugging/CCallStack.h"

#include <cstring>

namespace Orvane::Engine
{
    void captureProcessorContext(ucontext_t& context)
    {
        std::memset(&context, 0, sizeof(context));
        getcontext(&context);
    }

    // The symbolised walk arrives with the stack walker; until then a walk writes nothing.
    void writeCallStack(const ucontext_t& /*context*/)
    {
    }

    void writeCallStack(CStringWriter& /*writer*/, const ucontext_t& /*context*/)
    {
    }
}
