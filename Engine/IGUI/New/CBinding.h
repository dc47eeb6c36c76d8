#pragma once

#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Types/CArray.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CDependencyObject;

    // A target value that follows a source property. The path names properties by name hash: the
    // first one of the source object, each further one of the dependency object held in the previous.
    class CBinding : public CReferenced
    {
    public:
        CWeakPtr<CDependencyObject> m_source;
        CArray<std::uint64_t> m_path;
        // Modes 0 and 1 carry source changes to the target; 2 and above do not.
        std::uint32_t m_mode = 0;
    };
} // namespace Orvane::Engine
