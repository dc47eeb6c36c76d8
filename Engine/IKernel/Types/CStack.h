/*
 * Layers last-in, first-out access over CArray by public inheritance, so the array's own public
 * members stay callable on a stack.
 */
#pragma once

#include "IKernel/Types/CArray.h"

namespace Orvane::Engine
{
    namespace StackFailures
    {
        [[noreturn]] void raisePopFromEmpty();
    }

    // A stack on the engine array: push appends, pop takes the last element.
    template <typename T>
    class CStack : public CArray<T>
    {
    public:
        unsigned int push(const T& value) { return this->add(value); }
        unsigned int push(T&& value) { return this->add(std::move(value)); }

        T pop()
        {
            std::uint64_t size = this->getSize();
            if (size == 0)
            {
                StackFailures::raisePopFromEmpty();
            }
            // Moved out before the shrink, while its index is still below the array's size.
            T last(std::move(this->get(size - 1)));
            this->setSize(size - 1);
            return last;
        }
    };
}
