/*
 * Compiles the empty-list raise once, outside the template that calls it.
 */
#include "IKernel/Types/CSortedList.h"

#include "IKernel/Debugging/CException.h"

namespace Orvane::Engine::SortedListFailures
{
    void raiseEmpty()
    {
        ORVANE_RAISE(CInvalidOperationException, "List is empty\n");
    }
}
