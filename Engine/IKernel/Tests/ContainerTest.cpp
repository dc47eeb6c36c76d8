/*
 * Checks the engine's containers: growth and capacity, element order, lifetimes of elements, and
 * the state left after a failed call. CCounted makes lifetimes visible, since its shared counter
 * shows how many references exist at each step. toVector() and makeArray() turn arrays into
 * comparable values and back. The failure cases share one set of containers, so each of them
 * relies on the earlier ones having changed nothing.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CList.h"
#include "IKernel/Types/CPool.h"
#include "IKernel/Types/CSortedList.h"
#include "IKernel/Types/CStack.h"
#include "IKernel/Types/CString.h"
#include "IKernel/Types/SNamedValue.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using Orvane::Engine::Testing::CLogCapture;

namespace
{
    // A counted reference to a shared counter: copies add a count, destruction and overwriting release one,
    // moves hand the count over. Stands for the engine's reference pointers.
    class CCounted
    {
    public:
        CCounted() : m_count(nullptr) {}
        explicit CCounted(int* count) : m_count(count) { _addRef(); }
        CCounted(const CCounted& other) : m_count(other.m_count) { _addRef(); }
        CCounted(CCounted&& other) noexcept : m_count(other.m_count) { other.m_count = nullptr; }
        ~CCounted() { _release(); }
        CCounted& operator=(const CCounted& other)
        {
            // _release() clears m_count, so without this test assigning an object to itself would
            // copy the null it had just made.
            if (other.m_count != m_count)
            {
                _release();
                m_count = other.m_count;
                _addRef();
            }
            return *this;
        }
        CCounted& operator=(CCounted&& other) noexcept
        {
            // Gives up its own count even when both sides refer to the same counter; two
            // references then become one and the counter drops by one.
            _release();
            m_count = other.m_count;
            other.m_count = nullptr;
            return *this;
        }
        bool isNull() const { return m_count == nullptr; }
        int* get() const { return m_count; }

    private:
        void _addRef()
        {
            if (m_count != nullptr)
            {
                ++*m_count;
            }
        }
        void _release()
        {
            if (m_count != nullptr)
            {
                --*m_count;
            }
            // Clearing the pointer makes a second release harmless.
            m_count = nullptr;
        }
        int* m_count;
    };

    struct SVec4
    {
        float x, y, z, w;
    };
    // The byte arithmetic in the test of oversized reserves depends on this size.
    static_assert(sizeof(SVec4) == 16);

    template <typename T>
    std::vector<T> toVector(const CArray<T>& array)
    {
        std::vector<T> values;
        for (std::uint64_t i = 0; i < array.getSize(); ++i)
        {
            values.push_back(array[i]);
        }
        return values;
    }

    // Adds one value at a time, so the capacity follows the doubling rule: three values leave room
    // for four.
    CArray<int> makeArray(std::initializer_list<int> values)
    {
        CArray<int> array;
        for (int value : values)
        {
            array.add(value);
        }
        return array;
    }
}

TEST(ContainerTest, CapacityDoublesFromOneAndCopiesAreExact)
{
    CArray<int> array;
    EXPECT_EQ(array.getData(), nullptr);
    std::vector<std::uint64_t> capacities;
    for (int i = 0; i < 5; ++i)
    {
        // add() returns the index of the new element. The capacities recorded next show that the
        // block grows just when it is full.
        EXPECT_EQ(array.add(i * 10), static_cast<unsigned int>(i));
        capacities.push_back(array.getCapacity());
    }
    EXPECT_EQ(capacities, (std::vector<std::uint64_t>{1, 2, 4, 4, 8}));

    CArray<int> sized;
    // setSize() rounds up to the same doubling steps, so 5 needs 8, and shrinking afterwards keeps
    // the block.
    sized.setSize(5);
    EXPECT_EQ(sized.getCapacity(), 8u);
    CArray<int> four = makeArray({1, 2, 3, 4});
    four.setSize(3);
    EXPECT_EQ(four.getCapacity(), 4u);

    CArray<int> three = makeArray({1, 2, 3});
    // Makes the capacity larger than the size, so that the copy can show it allocates for the
    // three elements and not for eight.
    three.reserve(8);
    CArray<int> copy(three);
    EXPECT_EQ(copy.getCapacity(), 3u);
    EXPECT_EQ(toVector(copy), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(CArray<int>(CArray<int>()).getData(), nullptr);

    // Assignment keeps the block for an empty source and grows exactly to a larger one.
    CArray<int> target = makeArray({7});
    const CArray<int> none;
    target = none;
    EXPECT_EQ(target.getSize(), 0u);
    EXPECT_NE(target.getData(), nullptr);
    // The block left from the single element is too small for three, and the new one holds exactly
    // three rather than four.
    target = three;
    EXPECT_EQ(target.getCapacity(), 3u);
    EXPECT_EQ(toVector(target), (std::vector<int>{1, 2, 3}));
}

TEST(ContainerTest, InsertRemoveAndTakeKeepOrder)
{
    CArray<int> array = makeArray({1, 2, 3});
    // An index equal to the size appends. The three inserts give {1,2,3,4}, then {0,1,2,3,4}, then
    // 9 between 1 and 2.
    array.insertAt(3, 4);
    array.insertAt(0, 0);
    array.insertAt(2, 9);
    EXPECT_EQ(toVector(array), (std::vector<int>{0, 1, 9, 2, 3, 4}));
    array.removeAt(2);
    // removeElement() searches for a value and returns the index where it was, or -1. With the 9
    // gone, the value 3 happens to stand at index 3.
    EXPECT_EQ(array.removeElement(3), 3);
    EXPECT_EQ(array.removeElement(42), -1);
    EXPECT_EQ(toVector(array), (std::vector<int>{0, 1, 2, 4}));

    CArray<int> pair = makeArray({1, 2});
    EXPECT_EQ(pair.removeLast(), 2);
    EXPECT_EQ(toVector(pair), (std::vector<int>{1}));

    CStack<int> stack;
    stack.push(1);
    stack.push(2);
    EXPECT_EQ(stack.pop(), 2);
    EXPECT_EQ(stack.getSize(), 1u);

    CArray<int> filled = makeArray({5});
    // The fill value goes into the new slots; the 5 already there stays.
    filled.resize(4, 7);
    EXPECT_EQ(toVector(filled), (std::vector<int>{5, 7, 7, 7}));
    // clear() drops the elements but keeps the room for them.
    filled.clear();
    EXPECT_EQ(filled.getSize(), 0u);
    EXPECT_EQ(filled.getCapacity(), 4u);
}

TEST(ContainerTest, StringElementsMoveOnGrowthAndSurviveAliasing)
{
    CArray<CString> strings;
    strings.add(CString("alpha"));
    // Full array: the value to add lives in the block that grows.
    strings.add(strings[0]);
    // The value again lies in the array: it moves while a gap is opened for it, so it has to be
    // secured first.
    strings.insertAt(1, strings[1]);
    // Growing from three to six elements replaces the block that holds the fill value.
    strings.resize(6, strings[0]);
    for (std::uint64_t i = 0; i < strings.getSize(); ++i)
    {
        EXPECT_STREQ(strings[i].getBuffer(), "alpha") << i;
    }
    // Once the first element is removed, "beta" moves from index 2 to 1.
    strings.set(2, CString("beta"));
    strings.removeAt(0);
    EXPECT_STREQ(strings[1].getBuffer(), "beta");
    CString last = strings.removeLast();
    EXPECT_STREQ(last.getBuffer(), "alpha");

    CArray<CString> copy;
    copy = strings;
    EXPECT_EQ(copy.getSize(), strings.getSize());
    EXPECT_STREQ(copy[1].getBuffer(), "beta");
}

TEST(ContainerTest, ReferenceElementsAreCountedAndReleased)
{
    // The counters live outside the block, so that they can still be read after the array and the
    // references in it are gone.
    int first = 0;
    int second = 0;
    {
        CCounted a(&first);
        CArray<CCounted> array;
        array.add(a);
        EXPECT_EQ(first, 2);
        // The new slots hold null references and do not change the count.
        array.setSize(3);
        EXPECT_TRUE(array[2].isNull());
        // a itself and three elements make four. Any growth on the way must hand the references
        // over without counting them twice or dropping them.
        array.add(a);
        array.add(a);
        EXPECT_EQ(first, 4);
        // Overwriting releases the old reference: first falls from 4 to 3 while second gets its
        // one.
        array.set(0, CCounted(&second));
        EXPECT_EQ(first, 3);
        EXPECT_EQ(second, 1);
        // Closing the gap shifts the last element down, and just the removed reference may be
        // released.
        array.removeAt(3);
        EXPECT_EQ(first, 2);

        // A moved reference to the object already in the slot: the slot keeps it with one count less.
        CCounted same(array[0]);
        EXPECT_EQ(second, 2);
        array.set(0, std::move(same));
        EXPECT_TRUE(same.isNull());
        EXPECT_EQ(array[0].get(), &second);
        EXPECT_EQ(second, 1);

        // The copy counts once more for the array's reference to first and once for second;
        // emptying it takes both back.
        CArray<CCounted> copy(array);
        EXPECT_EQ(first, 3);
        copy.setSize(0);
        EXPECT_EQ(first, 2);
        EXPECT_EQ(second, 1);
    }
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
}

TEST(ContainerTest, ReserveOfSixteenByteElements)
{
    CArray<SVec4> values;
    // reserve() gives exactly the capacity asked for, without doubling.
    values.reserve(1);
    EXPECT_EQ(values.getCapacity(), 1u);
    values.add({1, 2, 3, 4});
    // The one element must move into the new block intact, which the check of its w shows.
    values.reserve(2);
    values.add({5, 6, 7, 8});
    EXPECT_EQ(values.getCapacity(), 2u);
    EXPECT_EQ(values[0].w, 4.0f);
    EXPECT_EQ(values[1].x, 5.0f);

    const SVec4* block = values.getData();
    try
    {
        // 2^61 - 1 elements of 16 bytes would take almost 2^65 bytes, more than 64 bits can count,
        // so this must fail before any size is computed wrongly.
        values.reserve(UINT64_MAX / 8);
        ADD_FAILURE() << "no failure";
    }
    catch (const CInvalidDataException& exception)
    {
        EXPECT_STREQ(exception.getMessage().getBuffer(), "Failed to allocate more memory.\n");
        EXPECT_STREQ(exception.getSourceFile().getBuffer(), "Types/CArray");
    }
    // A failed reserve changes nothing: the same block, capacity and elements are still there.
    EXPECT_EQ(values.getData(), block);
    EXPECT_EQ(values.getCapacity(), 2u);
    EXPECT_EQ(values.getSize(), 2u);
    EXPECT_EQ(values[1].w, 8.0f);
}

TEST(ContainerTest, FailuresRaiseTheirMessagesAndLeaveTheContainer)
{
    CArray<int> array = makeArray({1, 2, 3});
    CArray<int> empty;
    CStack<int> stack;
    CPool<int*> pool;
    // Takes index 0, so the pool has one element and both 1 and 7 lie outside it.
    pool.alloc();
    CList<int> list;
    CSortedList<int> sorted;
    struct SCase
    {
        std::function<void()> operation;
        const char* description;
        const char* message;
        const char* file;
    };
    const char* invalidArgument = "Some function arguments are invalid or out of range";
    const char* invalidOperation = "The operation is invalid";
    const char* internalError = "An internal error has been detected";
    // The array has three elements: 3 is already too far for get() and set(), while insertAt()
    // fails first at 4 because 3 would append. allocate() is meant for an array without a block,
    // so calling it on a filled one is refused.
    const SCase cases[] = {
        {[&] { array.get(3); }, invalidArgument, "Accessing array element outside range\n", "Types/CArray"},
        {[&] { array[7] = 0; }, invalidArgument, "Accessing array element outside range\n", "Types/CArray"},
        {[&] { array.insertAt(4, 0); }, invalidArgument, "Accessing array element outside range\n", "Types/CArray"},
        {[&] { empty.removeAt(0); }, invalidArgument, "Accessing array element outside range\n", "Types/CArray"},
        {[&] { array.set(3, 0); }, invalidArgument, "Trying to set an element out of array range.\n", "Types/CArray"},
        {[&] { empty.removeLast(); }, invalidOperation, "Cannot remove last element from an empty array\n",
         "Types/CArray"},
        {[&] { array.allocate(4); }, internalError, "Leaking memory.\n", "Types/CArray"},
        {[&] { empty.allocate(UINT64_MAX / 2); }, internalError, "Failed to allocate memory.\n", "Types/CArray"},
        {[&] { stack.pop(); }, invalidOperation, "Can't pop from an empty stack\n", "Types/CStack"},
        {[&] { pool.free(7); }, invalidArgument, "Cannot free an element outside array range\n", "Types/CPool"},
        {[&] { pool.set(1, nullptr); }, invalidArgument, "Cannot set an element outside array range\n",
         "Types/CPool"},
        {[&] { list.removeFirst(); }, invalidOperation, "List is empty\n", "Types/CList"},
        {[&] { sorted.removeFirst(); }, invalidOperation, "List is empty\n", "Types/CSortedList"},
    };
    for (const SCase& entry : cases)
    {
        try
        {
            entry.operation();
            ADD_FAILURE() << "no failure for " << entry.message;
        }
        catch (const CException& exception)
        {
            // The description differs by the kind of exception, so catching the common base still
            // tells the kinds apart.
            EXPECT_STREQ(exception.getDescription(), entry.description) << entry.message;
            EXPECT_STREQ(exception.getMessage().getBuffer(), entry.message);
            EXPECT_STREQ(exception.getSourceFile().getBuffer(), entry.file) << entry.message;
        }
    }
    // None of the failed calls may have changed a container, although they all ran on the same
    // ones.
    EXPECT_EQ(toVector(array), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(empty.getData(), nullptr);
    EXPECT_EQ(pool.getSize(), 1u);
}

TEST(ContainerTest, OutOfRangeAccessGoesThroughTheRaiseSequence)
{
    // Opened before the failure, since the report is written while the exception is raised.
    CLogCapture log;
    CArray<int> array;
    EXPECT_THROW(array.get(0), CInvalidArgumentException);
    std::string text = log.read();
    EXPECT_NE(text.find("Exception (Unknown) Types/CArray::"), std::string::npos) << text;
    EXPECT_NE(text.find(" -> Accessing array element outside range\n\n"), std::string::npos) << text;
}

TEST(ContainerTest, PoolReusesFreedIndicesLastFirst)
{
    int a = 0, b = 0, c = 0, d = 0;
    CPool<int*> pool;
    EXPECT_EQ(pool.add(&a), 0u);
    EXPECT_EQ(pool.add(&b), 1u);
    EXPECT_EQ(pool.add(&c), 2u);
    pool.set(1, nullptr);
    pool.free(1);
    // Index 1 was given back, so it is used again before the pool grows.
    EXPECT_EQ(pool.add(&d), 1u);
    EXPECT_EQ(pool[1], &d);
    // Freeing the last index shortens the pool from three to two; freeing the middle one before
    // had left a hole to reuse.
    pool.free(2);
    EXPECT_EQ(pool.getSize(), 2u);

    CPool<int*> chosen;
    // Setting index 4 in an empty pool creates the slots below it as null and free.
    chosen.setAt(4, &a);
    EXPECT_EQ(chosen.getSize(), 5u);
    EXPECT_EQ(chosen[4], &a);
    EXPECT_EQ(chosen[0], nullptr);
    EXPECT_EQ(toVector(chosen.getFreeIndices()), (std::vector<unsigned int>{0, 1, 2, 3}));
    // Free indices are taken from the end of their list, so 3 comes first and then 2, leaving {0,
    // 1}.
    EXPECT_EQ(chosen.add(&b), 3u);
    EXPECT_EQ(chosen.add(&c), 2u);
    // A chosen index that is free is taken off the free indices, the others keep their order.
    chosen.setAt(0, &d);
    EXPECT_EQ(toVector(chosen.getFreeIndices()), (std::vector<unsigned int>{1}));
    EXPECT_EQ(chosen.alloc(), 1u);
    // No free index is left, so the pool grows by one null slot.
    EXPECT_EQ(chosen.alloc(), 5u);
    EXPECT_EQ(chosen[5], nullptr);
}

TEST(ContainerTest, ListsLinkUnlinkAndKeepKeyOrder)
{
    CList<CString> list;
    list.addLast(CString("a"));
    // addLast() returns the node, which lets remove() take it out later without a search.
    auto* middle = list.addLast(CString("b"));
    list.addLast(CString("c"));
    list.remove(middle);
    EXPECT_EQ(list.getCount(), 2u);
    EXPECT_STREQ(list.removeFirst().getBuffer(), "a");
    EXPECT_STREQ(list.getLast()->element.getBuffer(), "c");
    EXPECT_EQ(list.getFirst(), list.getLast());
    // Removing the single node left must reset both ends, first and last.
    list.remove(list.getFirst());
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(list.getLast(), nullptr);

    CSortedList<int> sorted;
    // The keys come out of order and 3 comes twice. Equal keys keep the order of insertion, so
    // find(3) gives 30, the earlier one.
    for (auto [key, value] : std::vector<std::pair<unsigned int, int>>{{5, 50}, {1, 10}, {3, 30}, {3, 31}, {9, 90}})
    {
        sorted.insert(key, value);
    }
    EXPECT_EQ(sorted.find(3)->element, 30);
    EXPECT_EQ(sorted.find(4), nullptr);
    // Key 9 is the last node, so the end of the list must move back to 5.
    sorted.remove(sorted.find(9));
    std::vector<int> order;
    std::vector<int> backwards;
    for (auto* node = sorted.getFirst(); node != nullptr; node = node->next)
    {
        order.push_back(node->element);
    }
    // Walks the backward links on their own; a wrong one would not show in the forward walk.
    for (auto* node = sorted.getLast(); node != nullptr; node = node->previous)
    {
        backwards.push_back(node->element);
    }
    EXPECT_EQ(order, (std::vector<int>{10, 30, 31, 50}));
    EXPECT_EQ(backwards, (std::vector<int>{50, 31, 30, 10}));
    EXPECT_EQ(sorted.removeFirst(), 10);
    EXPECT_EQ(sorted.getCount(), 3u);
}

TEST(ContainerTest, NamedValuesMatchExactNames)
{
    // Seven calls leave four entries, because an existing name gets its value replaced in place.
    // Names differ by case, and a null name is not the same as an empty one.
    CArray<SNamedValue*> list;
    setNamedValue(list, "IS_VERTEX_SHADER", CString("true"));
    // The new value brings its own flag along, which is checked below.
    setNamedValue(list, "IS_VERTEX_SHADER", CString("false", true));
    setNamedValue(list, "is_vertex_shader", CString("x"));
    setNamedValue(list, "", CString("empty"));
    setNamedValue(list, nullptr, CString("none"));
    setNamedValue(list, nullptr, CString("none again"));
    setNamedValue(list, "", CString("empty again"));
    ASSERT_EQ(list.getSize(), 4u);
    EXPECT_STREQ(list[0]->value.getBuffer(), "false");
    EXPECT_TRUE(list[0]->value.isUTF8());
    EXPECT_STREQ(list[1]->name.getBuffer(), "is_vertex_shader");
    EXPECT_STREQ(list[2]->value.getBuffer(), "empty again");
    EXPECT_STREQ(list[3]->value.getBuffer(), "none again");
    for (std::uint64_t i = 0; i < list.getSize(); ++i)
    {
        // The array holds plain pointers and does not delete what they point to, so the test frees
        // the entries that setNamedValue() made.
        delete list[i];
    }
}
