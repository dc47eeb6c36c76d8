/*
 * Raises the empty-list error out of line for the list template.
 */
#include "IKernel/Types/CList.h"

#include "IKernel/Debugging/CException.h"

namespace Orvane::Engine::ListFailures
{
    void raiseEmpty()
    {
        ORVANE_RAISE(CInvalidOperationException, "List is empty\n");
    }
}
