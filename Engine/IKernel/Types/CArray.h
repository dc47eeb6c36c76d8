/*
 * Keeps elements in one block where the slots below m_size are live objects and those from there
 * to m_capacity are raw memory. Appending, inserting and setting the size first make room through
 * the two _growFor helpers, which end in reserve; reserve hands over to allocate while there is no
 * block. A call that reaches reserve may move the block, so pointers and references to elements
 * must not be kept across it. Element types that are not trivially copyable are built with
 * placement new and destroyed by hand, so m_size has to match the live elements.
 */
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace Orvane::Engine
{
    namespace ArrayFailures
    {
        // Out of line so that every instance shares one raise site and the header stays light.
        [[noreturn]] void raiseOutOfRange();
        [[noreturn]] void raiseSetOutOfRange();
        [[noreturn]] void raiseRemoveLastFromEmpty();
        [[noreturn]] void raiseLeakingMemory();
        [[noreturn]] void raiseAllocationFailed();
        [[noreturn]] void raiseGrowthFailed();

        // n elements of the given size in bytes; an overflow gives the largest count so that the allocation fails.
        inline std::size_t byteCount(std::uint64_t count, std::size_t elementSize)
        {
            // Dividing tests for overflow before the product could wrap. With a 64-bit size_t and
            // 8-byte elements the limit is 2^61 - 1, so a count of 2^61 gives SIZE_MAX, which
            // allocate and reserve treat as failure without calling the allocator.
            if (elementSize != 0 && count > SIZE_MAX / elementSize)
            {
                return SIZE_MAX;
            }
            return static_cast<std::size_t>(count) * elementSize;
        }
    }

    // The engine's growable array: one block from the C allocator, a size and a capacity. Capacity grows
    // by doubling from 1; copies allocate exactly the source's size; every index is checked. Trivially
    // copyable elements grow with realloc and copy as bytes; the others are moved into a new block.
    template <typename T>
    class CArray
    {
    public:
        CArray() : m_data(nullptr), m_size(0), m_capacity(0) {}

        // Delegating to the default constructor gives allocate the null block it insists on, and
        // lets the destructor free the block if the body throws. Trivially copyable elements are
        // not initialised here, so write them before reading them.
        explicit CArray(std::uint64_t count) : CArray()
        {
            if (count > 0)
            {
                allocate(count);
                _constructRange(0, count);
                m_size = count;
            }
        }

        // An empty source gives an array with no block, whatever capacity the source has.
        CArray(const CArray& other) : CArray()
        {
            if (other.m_size > 0)
            {
                allocate(other.m_size);
                _copyFrom(other);
            }
        }

        CArray(CArray&& other) noexcept : m_data(other.m_data), m_size(other.m_size), m_capacity(other.m_capacity)
        {
            // The source must forget the block, or both destructors would free it. It is left like
            // a default-constructed array and can be filled again.
            other.m_data = nullptr;
            other.m_size = 0;
            other.m_capacity = 0;
        }

        // Reuses the present block when it is large enough and does not shrink it: assigning 3
        // elements to an array of capacity 8 leaves the capacity at 8.
        CArray& operator=(const CArray& other)
        {
            if (this == &other)
            {
                return *this;
            }
            // The old elements go first, so that reserve has none to carry over and _copyFrom
            // builds on raw slots.
            _destroyRange(0, m_size);
            m_size = 0;
            if (other.m_size == 0)
            {
                return *this;
            }
            if (m_data == nullptr)
            {
                allocate(other.m_size);
            }
            else if (m_capacity < other.m_size)
            {
                reserve(other.m_size);
            }
            _copyFrom(other);
            return *this;
        }

        CArray& operator=(CArray&& other) noexcept
        {
            // Without this test a self-move would free the very block it is about to take.
            if (this != &other)
            {
                _release();
                m_data = other.m_data;
                m_size = other.m_size;
                m_capacity = other.m_capacity;
                other.m_data = nullptr;
                other.m_size = 0;
                other.m_capacity = 0;
            }
            return *this;
        }

        // Virtual, so deleting a derived object through a CArray pointer runs its own destructor.
        // It also makes CArray itself not trivially copyable, so an array of arrays takes the
        // element-by-element paths.
        virtual ~CArray() { _release(); }

        std::uint64_t getSize() const { return m_size; }
        std::uint64_t getCapacity() const { return m_capacity; }
        bool isEmpty() const { return m_size == 0; }
        // The block, null before the first allocation.
        T* getData() { return m_data; }
        const T* getData() const { return m_data; }

        T& get(std::uint64_t index)
        {
            if (index >= m_size)
            {
                ArrayFailures::raiseOutOfRange();
            }
            return m_data[index];
        }

        const T& get(std::uint64_t index) const
        {
            if (index >= m_size)
            {
                ArrayFailures::raiseOutOfRange();
            }
            return m_data[index];
        }

        T& operator[](std::uint64_t index) { return get(index); }
        const T& operator[](std::uint64_t index) const { return get(index); }

        void set(std::uint64_t index, const T& value)
        {
            if (index >= m_size)
            {
                ArrayFailures::raiseSetOutOfRange();
            }
            // Setting an element from a reference to itself has nothing to do, so the assignment
            // is skipped.
            if (&m_data[index] != &value)
            {
                m_data[index] = value;
            }
        }

        void set(std::uint64_t index, T&& value)
        {
            if (index >= m_size)
            {
                ArrayFailures::raiseSetOutOfRange();
            }
            // Moving an element onto itself could leave it emptied, depending on the type's move
            // assignment.
            if (&m_data[index] != &value)
            {
                m_data[index] = std::move(value);
            }
        }

        // Appends and returns the new element's index.
        unsigned int add(const T& value)
        {
            // Only a full array has to move its block; with a slot to spare, a reference into the
            // array stays valid through the append.
            if (m_size == m_capacity && _isInside(&value))
            {
                // The value lives in the block that is about to move.
                T copy(value);
                // The local lies outside the block, so the nested call fails the _isInside test
                // and goes on to append.
                return add(std::move(copy));
            }
            _growForOneMore();
            // The slot is raw memory, so the element is constructed there and not assigned. The
            // size goes up only afterwards, so a throwing constructor leaves the array without a
            // half-built element.
            new (&m_data[m_size]) T(value);
            return static_cast<unsigned int>(m_size++);
        }

        unsigned int add(T&& value)
        {
            if (m_size == m_capacity && _isInside(&value))
            {
                // Takes the value out before the block moves. When it was an element of this
                // array, that element stays in place in its moved-from state.
                T moved(std::move(value));
                return add(std::move(moved));
            }
            _growForOneMore();
            new (&m_data[m_size]) T(std::move(value));
            return static_cast<unsigned int>(m_size++);
        }

        // Inserts before the element at index; index equal to the size appends.
        void insertAt(std::uint64_t index, const T& value)
        {
            if (index > m_size)
            {
                ArrayFailures::raiseOutOfRange();
            }
            // Copied first even when there is room, because the shift below could overwrite or
            // move the element that value refers to.
            T copy(value);
            _growForOneMore();
            if constexpr (std::is_trivially_copyable_v<T>)
            {
                // The ranges overlap, hence memmove. With size 4 and index 1 the three elements 1
                // to 3 move to 2 to 4; with index equal to the size nothing moves.
                std::memmove(static_cast<void*>(&m_data[index + 1]), static_cast<const void*>(&m_data[index]),
                             static_cast<std::size_t>(m_size - index) * sizeof(T));
                m_data[index] = copy;
            }
            else
            {
                if (index == m_size)
                {
                    new (&m_data[m_size]) T(std::move(copy));
                }
                else
                {
                    // Only the slot past the end is raw, so it alone is constructed; the rest are
                    // assigned from the back, so that no element is overwritten before it has
                    // moved. With size 4 and index 1, slot 4 is built from 3, then 3 takes 2, 2
                    // takes 1, and slot 1 receives the copy.
                    new (&m_data[m_size]) T(std::move(m_data[m_size - 1]));
                    for (std::uint64_t i = m_size - 1; i > index; --i)
                    {
                        m_data[i] = std::move(m_data[i - 1]);
                    }
                    m_data[index] = std::move(copy);
                }
            }
            ++m_size;
        }

        // Keeps the order of the remaining elements and the capacity; later elements move down by
        // one, so their indices change.
        void removeAt(std::uint64_t index)
        {
            if (index >= m_size)
            {
                ArrayFailures::raiseOutOfRange();
            }
            if constexpr (std::is_trivially_copyable_v<T>)
            {
                // Moves the elements behind the removed one: for size 4 and index 1 that is 4 - 1
                // - 1 = 2. Removing the last element moves none.
                std::memmove(static_cast<void*>(&m_data[index]), static_cast<const void*>(&m_data[index + 1]),
                             static_cast<std::size_t>(m_size - index - 1) * sizeof(T));
            }
            else
            {
                // Assigning over the removed element releases what it held before the tail moves down.
                for (std::uint64_t i = index; i + 1 < m_size; ++i)
                {
                    m_data[i] = std::move(m_data[i + 1]);
                }
                // After the shift the last slot holds a moved-from object, or the removed element
                // itself if it was the last. It must be destroyed before the size drops it.
                m_data[m_size - 1].~T();
            }
            --m_size;
        }

        T removeLast()
        {
            if (m_size == 0)
            {
                ArrayFailures::raiseRemoveLastFromEmpty();
            }
            // Moved out before the slot is destroyed; the block and its capacity stay.
            T last(std::move(m_data[m_size - 1]));
            m_data[m_size - 1].~T();
            --m_size;
            return last;
        }

        // Removes the first element equal to the value; its index, or -1 when there is none.
        std::int64_t removeElement(const T& value)
        {
            for (std::uint64_t i = 0; i < m_size; ++i)
            {
                if (m_data[i] == value)
                {
                    // The search stops here, so later equal elements remain. The returned index is
                    // where the element stood; its successor, if there is one, is there now.
                    removeAt(i);
                    return static_cast<std::int64_t>(i);
                }
            }
            return -1;
        }

        // New elements are left as the block holds them when trivially copyable, default-constructed
        // otherwise; dropped elements are destroyed last first.
        void setSize(std::uint64_t count)
        {
            // Grows the block only when count exceeds the capacity; a smaller count keeps the
            // block as it is.
            _growForCount(count);
            if (count > m_size)
            {
                _constructRange(m_size, count);
            }
            else
            {
                _destroyRangeBackwards(count, m_size);
            }
            m_size = count;
        }

        void resize(std::uint64_t count, const T& fill)
        {
            // Growth could move the block and leave fill dangling. The nested call gets a local
            // outside the block, so it does not come back here.
            if (count > m_capacity && _isInside(&fill))
            {
                T copy(fill);
                resize(count, copy);
                return;
            }
            // Taken before setSize changes m_size, since only the elements from the old size on
            // receive fill. When shrinking, the loop does not run.
            std::uint64_t oldSize = m_size;
            setSize(count);
            for (std::uint64_t i = oldSize; i < count; ++i)
            {
                m_data[i] = fill;
            }
        }

        // Destroys the elements; the block stays.
        void clear()
        {
            _destroyRange(0, m_size);
            m_size = 0;
        }

        // Makes the block hold exactly count elements (never fewer than the size).
        void reserve(std::uint64_t count)
        {
            // Live elements are not dropped. A count below the capacity but not below the size
            // shrinks the block, so reserve can give memory back as well.
            if (count < m_size)
            {
                count = m_size;
            }
            if (m_data == nullptr)
            {
                allocate(count);
                return;
            }
            if (count == m_capacity)
            {
                return;
            }
            // Reached only with no live elements, because count was raised to the size above. The
            // block is freed here so that realloc is not asked for zero bytes.
            if (count == 0)
            {
                std::free(m_data);
                m_data = nullptr;
                m_capacity = 0;
                return;
            }
            std::size_t bytes = ArrayFailures::byteCount(count, sizeof(T));
            if constexpr (std::is_trivially_copyable_v<T>)
            {
                // On success realloc has already dealt with the old block. On failure the old one
                // is still valid, so m_data is assigned only after the null check.
                void* block = bytes == SIZE_MAX ? nullptr : std::realloc(m_data, bytes);
                if (block == nullptr)
                {
                    ArrayFailures::raiseGrowthFailed();
                }
                m_data = static_cast<T*>(block);
            }
            else
            {
                T* block = bytes == SIZE_MAX ? nullptr : static_cast<T*>(std::malloc(bytes));
                if (block == nullptr)
                {
                    ArrayFailures::raiseGrowthFailed();
                }
                // Each element is constructed in the new block and its moved-from original
                // destroyed, because std::free runs no destructors.
                for (std::uint64_t i = 0; i < m_size; ++i)
                {
                    new (&block[i]) T(std::move(m_data[i]));
                    m_data[i].~T();
                }
                std::free(m_data);
                m_data = block;
            }
            // Set last, once the new block is in place, so that a failed growth leaves the old
            // capacity matching the old block.
            m_capacity = count;
        }

        // First allocation of the block.
        void allocate(std::uint64_t count)
        {
            // Overwriting m_data would lose the block it owns, so calling this on an array that
            // already has one is an error; reserve is the way to change its size.
            if (m_data != nullptr)
            {
                ArrayFailures::raiseLeakingMemory();
            }
            // A zero count leaves the block null, the same state as a new array.
            if (count == 0)
            {
                return;
            }
            std::size_t bytes = ArrayFailures::byteCount(count, sizeof(T));
            void* block = bytes == SIZE_MAX ? nullptr : std::malloc(bytes);
            if (block == nullptr)
            {
                ArrayFailures::raiseAllocationFailed();
            }
            m_data = static_cast<T*>(block);
            m_capacity = count;
        }

    private:
        bool _isInside(const T* element) const
        {
            // Compared as addresses: the value may or may not point into this block.
            auto address = reinterpret_cast<std::uintptr_t>(element);
            auto first = reinterpret_cast<std::uintptr_t>(m_data);
            // The range ends at the size, not the capacity, because the slots behind it hold no
            // elements. The end itself is outside.
            return m_data != nullptr && address >= first && address < first + m_size * sizeof(T);
        }

        void _growForOneMore()
        {
            if (m_size == m_capacity)
            {
                // Doubling takes the capacity through 1, 2, 4, 8, so repeated appends move the
                // block only now and then.
                reserve(m_capacity == 0 ? 1 : m_capacity * 2);
            }
        }

        void _growForCount(std::uint64_t count)
        {
            if (count <= m_capacity)
            {
                return;
            }
            // Doubles until count fits: capacity 4 and count 9 go through 8 to 16, and capacity 0
            // with count 5 ends at 8. It starts from 1 because doubling zero would not get
            // anywhere.
            std::uint64_t capacity = m_capacity == 0 ? 1 : m_capacity;
            while (capacity < count)
            {
                // Above half the range doubling would wrap, so count itself becomes the capacity,
                // which also ends the loop.
                capacity = capacity > UINT64_MAX / 2 ? count : capacity * 2;
            }
            reserve(capacity);
        }

        // Expects raw slots and does not touch m_size, which the caller sets afterwards. For
        // trivially copyable types it compiles to nothing, so the slots keep whatever bytes they
        // hold.
        void _constructRange(std::uint64_t first, std::uint64_t end)
        {
            if constexpr (!std::is_trivially_copyable_v<T>)
            {
                for (std::uint64_t i = first; i < end; ++i)
                {
                    new (&m_data[i]) T();
                }
            }
        }

        // Leaves m_size to the caller, who must lower it or the same elements would be destroyed
        // again by _release.
        void _destroyRange(std::uint64_t first, std::uint64_t end)
        {
            if constexpr (!std::is_trivially_destructible_v<T>)
            {
                for (std::uint64_t i = first; i < end; ++i)
                {
                    m_data[i].~T();
                }
            }
        }

        void _destroyRangeBackwards(std::uint64_t first, std::uint64_t end)
        {
            if constexpr (!std::is_trivially_destructible_v<T>)
            {
                for (std::uint64_t i = end; i > first; --i)
                {
                    m_data[i - 1].~T();
                }
            }
        }

        // Copies the other's elements into the empty front of a block large enough for them.
        void _copyFrom(const CArray& other)
        {
            // Either way the target slots must hold no live elements: memcpy would overwrite them
            // and placement new would build on top of them, without running their destructors.
            if constexpr (std::is_trivially_copyable_v<T>)
            {
                std::memcpy(static_cast<void*>(m_data), static_cast<const void*>(other.m_data),
                            static_cast<std::size_t>(other.m_size) * sizeof(T));
            }
            else
            {
                for (std::uint64_t i = 0; i < other.m_size; ++i)
                {
                    new (&m_data[i]) T(other.m_data[i]);
                }
            }
            m_size = other.m_size;
        }

        // Returns to the state of a new array, so the move assignment can then take another block.
        // With no block the loop is empty and freeing null does nothing.
        void _release()
        {
            _destroyRange(0, m_size);
            std::free(m_data);
            m_data = nullptr;
            m_size = 0;
            m_capacity = 0;
        }

        // Owned by this array and null exactly when the capacity is 0.
        T* m_data;
        std::uint64_t m_size;
        // Counted in elements, not bytes, and not below m_size.
        std::uint64_t m_capacity;
    };
}
