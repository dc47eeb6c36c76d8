/*
 * Out-of-line raisers of the invalid-argument errors for elements outside the array, one for
 * setting and one for freeing.
 */
#include "IKernel/Types/CPool.h"

#include "IKernel/Debugging/CException.h"

namespace Orvane::Engine::PoolFailures
{
    void raiseSetOutOfRange()
    {
        ORVANE_RAISE(CInvalidArgumentException, "Cannot set an element outside array range\n");
    }

    void raiseFreeOutOfRange()
    {
        ORVANE_RAISE(CInvalidArgumentException, "Cannot free an element outside array range\n");
    }
}
