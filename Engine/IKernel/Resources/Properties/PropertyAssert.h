#pragma once

#include "IKernel/Debugging/CException.h"

// The property tables are standard maps, but the reports name the rules as the property system states them.
#define ORVANE_PROPERTY_ASSERT(condition, text) ORVANE_ASSERT_TEXT(condition, text)
