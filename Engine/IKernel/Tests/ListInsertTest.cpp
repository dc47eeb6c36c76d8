/*
 * Inserts and removes nodes in the middle and at both ends of a linked list, walking it in both
 * directions after each group of changes so that a wrong link either way shows up.
 */
#include "IKernel/Types/CList.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Orvane::Engine;

namespace ListInsertTest
{
    // The elements walked forwards, then checked against the backward walk.
    std::vector<int> walk(const CList<int>& list)
    {
        std::vector<int> forwards;
        for (auto* node = list.getFirst(); node != nullptr; node = node->next)
        {
            forwards.push_back(node->element);
        }
        std::vector<int> backwards;
        for (auto* node = list.getLast(); node != nullptr; node = node->previous)
        {
            // Put in front, so the backward walk ends up in forward order and can be compared
            // directly.
            backwards.insert(backwards.begin(), node->element);
        }
        EXPECT_EQ(forwards, backwards);
        EXPECT_EQ(forwards.size(), list.getCount());
        return forwards;
    }
} // namespace ListInsertTest

TEST(ListInsert, InsertsBeforeAndAfterAnyNode)
{
    CList<int> list;
    auto* middle = list.addLast(5);
    list.insertBefore(middle, 3);
    list.insertAfter(middle, 7);
    EXPECT_EQ(ListInsertTest::walk(list), (std::vector<int>{3, 5, 7}));
    list.insertBefore(list.getFirst(), 1);
    list.insertAfter(list.getLast(), 9);
    // The middle node is still the 5, so the 6 lands between 5 and 7.
    list.insertAfter(middle, 6);
    list.insertBefore(middle, 4);
    EXPECT_EQ(ListInsertTest::walk(list), (std::vector<int>{1, 3, 4, 5, 6, 7, 9}));
    list.remove(middle);
    list.remove(list.getFirst());
    EXPECT_EQ(ListInsertTest::walk(list), (std::vector<int>{3, 4, 6, 7, 9}));
}
