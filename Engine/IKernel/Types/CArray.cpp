/*
 * Raises the array's failures, one fixed message for each kind, so the template code in the header
 * needs just a call and not the exception header.
 */
#include "IKernel/Types/CArray.h"

#include "IKernel/Debugging/CException.h"

namespace Orvane::Engine::ArrayFailures
{
    void raiseOutOfRange()
    {
        ORVANE_RAISE(CInvalidArgumentException, "Accessing array element outside range\n");
    }

    void raiseSetOutOfRange()
    {
        ORVANE_RAISE(CInvalidArgumentException, "Trying to set an element out of array range.\n");
    }

    void raiseRemoveLastFromEmpty()
    {
        ORVANE_RAISE(CInvalidOperationException, "Cannot remove last element from an empty array\n");
    }

    void raiseLeakingMemory()
    {
        ORVANE_RAISE(CInternalErrorException, "Leaking memory.\n");
    }

    void raiseAllocationFailed()
    {
        ORVANE_RAISE(CInternalErrorException, "Failed to allocate memory.\n");
    }

    // Growth reports a different exception type from the first allocation, so a caller handling
    // lack of memory must expect both.
    void raiseGrowthFailed()
    {
        ORVANE_RAISE(CInvalidDataException, "Failed to allocate more memory.\n");
    }
}
