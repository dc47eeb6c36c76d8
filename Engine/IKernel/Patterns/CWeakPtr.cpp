/*
 * Ends one weak hold on an object's shared state and frees the state with the last one.
 */
#include "IKernel/Patterns/CWeakPtr.h"

#include "IKernel/Debugging/CException.h"

namespace Orvane::Engine
{
    void releaseWeakReferenceState(SWeakReferenceState* state)
    {
        if (state->weakCount.fetch_sub(1) != 1)
        {
            return;
        }
        // The object keeps its own count until its destructor has set the flag, so reaching zero
        // with the flag clear means the counts are out of balance.
        if (state->destroyed.load() == 0)
        {
            ORVANE_RAISE(CInvalidOperationException,
                         "Weak reference state being deleted when the underlying object hasn't been destroyed.");
        }
        delete state;
    }
} // namespace Orvane::Engine
