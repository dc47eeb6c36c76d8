#pragma once

#include "IKernel/Debugging/CException.h"

// An assertion whose logged text is given rather than taken from the condition: the property tables are
// standard maps, but the reports name the rules as the property system states them.
#define ORVANE_PROPERTY_ASSERT(condition, text)                                                                        \
    do                                                                                                                 \
    {                                                                                                                  \
        if (!(condition))                                                                                              \
        {                                                                                                              \
            ::Orvane::Engine::logCurrentCallStack();                                                                   \
            ::Orvane::Engine::logAssertFailure(text, ORVANE_SOURCE_FILE, __LINE__);                                    \
            ::Orvane::Engine::breakIntoAttachedDebugger();                                                             \
        }                                                                                                              \
    } while (false)
