#include "IKernel/Maths/CRadixSorter.h"
#include "IKernel/Debugging/CException.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    std::vector<std::uint32_t> radixTestSort(const std::vector<float>& keys)
    {
        CRadixSorter sorter;
        sorter.reset(static_cast<std::uint32_t>(keys.size()));
        sorter.sort(keys.data());
        const CArray<std::uint32_t>& ranks = sorter.getRanks();
        return std::vector<std::uint32_t>(ranks.getData(), ranks.getData() + ranks.getSize());
    }
}

TEST(RadixSort, RanksTable)
{
    const float negZero = -0.0f;
    struct
    {
        std::vector<float> keys;
        std::vector<std::uint32_t> ranks;
    } cases[] = {
        {{3, -1, 2, -5, 0}, {3, 1, 4, 2, 0}},
        {{1.0f, 0.0f, negZero}, {2, 1, 0}},
        {{0.0f, negZero}, {0, 1}},       // equal as floats: coherent, untouched
        {{-2, -3, -2.5f}, {1, 2, 0}},    // one common negative top byte: reversed
        {{5, 5, 5, 5}, {0, 1, 2, 3}},
        {{2, 1}, {1, 0}},
        {{1e30f, -1e30f, 1e-30f, -1e-30f}, {1, 3, 2, 0}},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.ranks, radixTestSort(c.keys));
    }
}

TEST(RadixSort, SortedInputKeepsRanksArrayAndStableOrders)
{
    CRadixSorter sorter;
    const float sorted[] = {-3, -1, 0, 2, 2, 7};
    sorter.reset(6);
    const CArray<std::uint32_t>* before = sorter.getRanksArray();
    sorter.sort(sorted);
    EXPECT_EQ(before, sorter.getRanksArray());

    // A second sort reuses the previous order: already sorted keys cost nothing.
    const float keys[] = {4, -2, 9, -7};
    sorter.reset(4);
    sorter.sort(keys);
    const std::vector<std::uint32_t> first(sorter.getRanks().getData(), sorter.getRanks().getData() + 4);
    EXPECT_EQ((std::vector<std::uint32_t>{3, 1, 0, 2}), first);
    const CArray<std::uint32_t>* afterFirst = sorter.getRanksArray();
    sorter.sort(keys);
    EXPECT_EQ(afterFirst, sorter.getRanksArray());
}

TEST(RadixSort, MatchesStdSortOnRandomKeys)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
    std::vector<float> keys(5000);
    for (float& k : keys)
    {
        k = value(random);
    }
    // Some duplicates of both signs.
    for (int i = 0; i < 200; ++i)
    {
        keys[random() % keys.size()] = keys[i];
    }
    const std::vector<std::uint32_t> ranks = radixTestSort(keys);
    ASSERT_EQ(keys.size(), ranks.size());
    std::vector<std::uint32_t> seen(keys.size(), 0);
    for (std::size_t i = 0; i < ranks.size(); ++i)
    {
        ++seen[ranks[i]];
        if (i > 0)
        {
            ASSERT_LE(keys[ranks[i - 1]], keys[ranks[i]]) << i;
        }
    }
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](std::uint32_t s) { return s == 1; }));
}

TEST(RadixSort, BorrowedArraysAndErrors)
{
    CArray<std::uint32_t> a;
    CArray<std::uint32_t> b;
    {
        CRadixSorter sorter(&a, &b);
        const float keys[] = {3, 1, 2};
        sorter.reset(3);
        EXPECT_EQ(4u, a.getCapacity());
        sorter.sort(keys);
        EXPECT_EQ(1u, sorter.getRanks()[0]);
        EXPECT_TRUE(sorter.getRanksArray() == &a || sorter.getRanksArray() == &b);
        sorter.sort(static_cast<const float*>(nullptr));
        sorter.sort(static_cast<const std::uint64_t*>(nullptr));

        try
        {
            sorter.reset(0);
            FAIL() << "reset(0) must raise";
        }
        catch (const CInvalidArgumentException& e)
        {
            EXPECT_STREQ("Accessing array element outside range\n", e.getMessage().getBuffer());
        }
    }
    // The borrowed arrays outlive the sorter.
    EXPECT_EQ(0u, a.getSize());
}

// 64-bit keys compare as unsigned integers over all eight bytes, equal keys in their input order: the
// particle pipe's distance keys carry a float's bits above and the instance's index below.
TEST(RadixSort, SixtyFourBitKeysMatchAStableSort)
{
    auto ranksOf = [](const std::vector<std::uint64_t>& keys) {
        CRadixSorter sorter;
        sorter.reset(static_cast<std::uint32_t>(keys.size()));
        sorter.sort(keys.data());
        const CArray<std::uint32_t>& ranks = sorter.getRanks();
        return std::vector<std::uint32_t>(ranks.getData(), ranks.getData() + ranks.getSize());
    };
    const std::uint64_t top = 0xFF00000000000000ull;
    struct
    {
        std::vector<std::uint64_t> keys;
        std::vector<std::uint32_t> ranks;
    } cases[] = {
        {{top, 1, 0x100000000ull, 0}, {3, 1, 2, 0}},       // only the upper half differs for some
        {{7, 7, 7}, {0, 1, 2}},                             // one value: untouched
        {{~0ull, 0, ~0ull - 1}, {1, 2, 0}},                 // no sign: the largest values last
        {{0x8000000000000001ull, 0x0000000100000002ull, 0x8000000000000000ull}, {1, 2, 0}},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.ranks, ranksOf(c.keys));
    }

    std::mt19937_64 random(5);
    std::vector<std::uint64_t> keys(4000);
    for (std::uint64_t& k : keys)
    {
        // Few distinct upper halves, so ties in the upper bits are decided by the lower ones or by order.
        k = (random() % 16) << 40 | (random() % 8);
    }
    std::vector<std::uint32_t> expected(keys.size());
    for (std::uint32_t i = 0; i < expected.size(); ++i)
    {
        expected[i] = i;
    }
    std::stable_sort(expected.begin(), expected.end(), [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
    EXPECT_EQ(expected, ranksOf(keys));
}

// The exact order of float ranks, ties included, after a first sort and after a second one that starts from
// the first one's order: ascending values with -0 before +0, equal positive keys in their previous rank
// order and equal negative keys in the reverse of it. Keys spread over every digit of the passes, with many
// ties of both signs.
TEST(RadixSort, FloatRanksFollowTheirPreviousOrderExactly)
{
    std::mt19937 random(23);
    std::vector<float> keys(20000);
    for (float& k : keys)
    {
        switch (random() % 4)
        {
        case 0: k = static_cast<float>(static_cast<int>(random() % 41) - 20); break;   // ties
        case 1: k = std::ldexp(static_cast<float>(random() % 1000) - 500.0f, static_cast<int>(random() % 60) - 30); break;
        case 2: k = (random() % 2 != 0) ? -0.0f : 0.0f; break;
        default: k = std::uniform_real_distribution<float>(-1e6f, 1e6f)(random); break;
        }
    }
    auto bitsOf = [&](std::uint32_t index) {
        std::uint32_t bits;
        std::memcpy(&bits, &keys[index], sizeof(bits));
        return bits;
    };
    // The reference: a stable sort on an order-preserving map of the bits, then every run of equal
    // negative keys reversed.
    auto expectedAfter = [&](std::vector<std::uint32_t> order) {
        auto mapped = [&](std::uint32_t index) {
            const std::uint32_t bits = bitsOf(index);
            return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
        };
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return mapped(a) < mapped(b); });
        for (std::size_t begin = 0; begin < order.size();)
        {
            std::size_t end = begin + 1;
            while (end < order.size() && bitsOf(order[end]) == bitsOf(order[begin]))
            {
                ++end;
            }
            if ((bitsOf(order[begin]) & 0x80000000u) != 0)
            {
                std::reverse(order.begin() + static_cast<std::ptrdiff_t>(begin), order.begin() + static_cast<std::ptrdiff_t>(end));
            }
            begin = end;
        }
        return order;
    };
    CRadixSorter sorter;
    sorter.reset(static_cast<std::uint32_t>(keys.size()));
    std::vector<std::uint32_t> identity(keys.size());
    std::iota(identity.begin(), identity.end(), 0u);
    sorter.sort(keys.data());
    const std::vector<std::uint32_t> first(sorter.getRanks().getData(), sorter.getRanks().getData() + keys.size());
    ASSERT_EQ(expectedAfter(identity), first);

    // New keys, ranked again from the first order; then all negative keys, which share few top bits.
    std::shuffle(keys.begin(), keys.end(), random);
    sorter.sort(keys.data());
    EXPECT_EQ(expectedAfter(first), std::vector<std::uint32_t>(sorter.getRanks().getData(), sorter.getRanks().getData() + keys.size()));
    for (float& k : keys)
    {
        k = -std::fabs(k) - 1.0f;
    }
    const std::vector<std::uint32_t> second(sorter.getRanks().getData(), sorter.getRanks().getData() + keys.size());
    sorter.sort(keys.data());
    EXPECT_EQ(expectedAfter(second), std::vector<std::uint32_t>(sorter.getRanks().getData(), sorter.getRanks().getData() + keys.size()));
}
