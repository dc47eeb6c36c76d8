#pragma once

#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Types/CArray.h"

#include <cstdint>

namespace Orvane::Engine
{
    // Index of the first weak reference to the object in the list, or -1.
    template <typename T> std::int64_t findWeak(const CArray<CWeakPtr<T>>& list, const T* object)
    {
        for (std::uint64_t i = 0; i < list.getSize(); ++i)
        {
            if (list[i].get() == object)
            {
                return static_cast<std::int64_t>(i);
            }
        }
        return -1;
    }
} // namespace Orvane::Engine
