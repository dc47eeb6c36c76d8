#pragma once

#include "IKernel/Patterns/CReferenced.h"

namespace Orvane::Engine
{
    // Resources shared by an element's subtree; elements hold it by reference.
    class CResourceDictionary : public CReferenced
    {
    };
} // namespace Orvane::Engine
