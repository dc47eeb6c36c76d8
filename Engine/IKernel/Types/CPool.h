#pragma once

#include "IKernel/Types/CArray.h"

namespace Orvane::Engine
{
    namespace PoolFailures
    {
        [[noreturn]] void raiseSetOutOfRange();
        [[noreturn]] void raiseFreeOutOfRange();
    }

    // Slots whose indices stay stable handles: freed indices are reused, last freed first.
    template <typename T>
    class CPool
    {
    public:
        unsigned int add(const T& value)
        {
            unsigned int index = _takeIndex();
            m_items.set(index, value);
            return index;
        }

        unsigned int add(T&& value)
        {
            unsigned int index = _takeIndex();
            m_items.set(index, std::move(value));
            return index;
        }

        // Takes an index without storing anything; a new slot holds a default (null) value.
        unsigned int alloc() { return _takeIndex(); }

        void set(unsigned int index, const T& value)
        {
            if (index >= m_items.getSize())
            {
                PoolFailures::raiseSetOutOfRange();
            }
            m_items.set(index, value);
        }

        // Stores the value under a chosen index, taking it off the free indices or appending the
        // slots up to it (the skipped ones become free).
        void setAt(unsigned int index, const T& value)
        {
            std::uint64_t count = m_items.getSize();
            if (index < count)
            {
                for (std::uint64_t i = 0; i < m_freeIndices.getSize(); ++i)
                {
                    if (m_freeIndices[i] == index)
                    {
                        m_freeIndices.removeAt(i);
                        break;
                    }
                }
            }
            else
            {
                for (std::uint64_t i = count; i < index; ++i)
                {
                    m_freeIndices.add(static_cast<unsigned int>(i));
                    m_items.add(T());
                }
                m_items.add(T());
            }
            m_items.set(index, value);
        }

        // The last slot is dropped; any other index is kept for reuse, its slot untouched (callers
        // clear it first).
        void free(unsigned int index)
        {
            std::uint64_t count = m_items.getSize();
            if (index >= count)
            {
                PoolFailures::raiseFreeOutOfRange();
            }
            if (index + 1 == count)
            {
                m_items.setSize(count - 1);
            }
            else
            {
                m_freeIndices.add(index);
            }
        }

        T& operator[](unsigned int index) { return m_items[index]; }
        const T& operator[](unsigned int index) const { return m_items[index]; }
        // Number of slots, free ones included.
        std::uint64_t getSize() const { return m_items.getSize(); }
        const CArray<T>& getItems() const { return m_items; }
        const CArray<unsigned int>& getFreeIndices() const { return m_freeIndices; }

    private:
        unsigned int _takeIndex()
        {
            if (m_freeIndices.getSize() > 0)
            {
                return m_freeIndices.removeLast();
            }
            return m_items.add(T());
        }

        CArray<T> m_items;
        CArray<unsigned int> m_freeIndices;
    };
}
