/*
 * Compiles the empty-pop raise once, outside the template that calls it.
 */
#include "IKernel/Types/CStack.h"

#include "IKernel/Debugging/CException.h"

namespace Orvane::Engine::StackFailures
{
    void raisePopFromEmpty()
    {
        ORVANE_RAISE(CInvalidOperationException, "Can't pop from an empty stack\n");
    }
}
