/*
 * Checks how CBitField grows, searches, copies and refuses indices. The expectations rest on
 * 64-bit words and on a bit count one past the highest index passed to set, with bits beyond it
 * reading as false and a search without result giving -1.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Types/CBitField.h"

#include <gtest/gtest.h>

using namespace Orvane::Engine;

TEST(CBitField, GrowsInWordsAndKeepsItsCount)
{
    CBitField bits;
    EXPECT_FALSE(bits.test(0));
    EXPECT_EQ(bits.getWords(), nullptr);

    // Index 70 needs 71 bits and so two words; the bit is number 70 - 64 = 6 of the second word.
    bits.set(70, true);
    EXPECT_EQ(bits.getBitCount(), 71);
    EXPECT_EQ(bits.getWordCount(), 2);
    EXPECT_EQ(bits.getWords()[0], 0u);
    EXPECT_EQ(bits.getWords()[1], std::uint64_t(1) << 6);
    EXPECT_TRUE(bits.test(70));
    EXPECT_FALSE(bits.test(69));
    EXPECT_FALSE(bits.test(71));
    EXPECT_FALSE(bits.test(5000));
    EXPECT_EQ(bits.findNextSet(0), 70);
    EXPECT_EQ(bits.findNextSet(71), -1);

    // Clearing the highest bit must not shrink the count.
    bits.set(70, false);
    EXPECT_EQ(bits.getBitCount(), 71);
    EXPECT_FALSE(bits.test(70));
    EXPECT_EQ(bits.findNextSet(0), -1);

    // Growing zeroes the new words even when the block is reused.
    bits.set(200, false);
    // 201 bits round up to four words.
    EXPECT_EQ(bits.getWordCount(), 4);
    EXPECT_EQ(bits.findNextSet(0), -1);
}

TEST(CBitField, FindNextSet)
{
    CBitField only64;
    only64.set(64, true);
    EXPECT_EQ(only64.findNextSet(64), 64);
    EXPECT_EQ(only64.findNextSet(0), 64);
    // The largest possible start must end the search, not wrap round to the beginning.
    EXPECT_EQ(only64.findNextSet(0xFFFFFFFFu), -1);

    CBitField bits;
    bits.set(3, true);
    bits.set(130, true);
    EXPECT_EQ(bits.findNextSet(0), 3);
    EXPECT_EQ(bits.findNextSet(3), 3);
    // The search has to skip bit 3 in the starting word, cross the empty second word and find bit
    // 2 of the third.
    EXPECT_EQ(bits.findNextSet(4), 130);
    EXPECT_EQ(bits.findNextSet(131), -1);
    bits.set(63, true);
    EXPECT_EQ(bits.findNextSet(4), 63);
}

TEST(CBitField, CopiesOwnTheirWords)
{
    CBitField a;
    a.set(5, true);
    a.set(100, true);
    CBitField b(a);
    b.set(5, false);
    EXPECT_TRUE(a.test(5));
    EXPECT_FALSE(b.test(5));
    EXPECT_TRUE(b.test(100));
    EXPECT_EQ(b.getBitCount(), a.getBitCount());

    CBitField c;
    c.set(1000, true);
    // The target shrinks from 16 words to the source's two, so no old bit may survive.
    c = a;
    EXPECT_EQ(c.getWordCount(), 2);
    EXPECT_TRUE(c.test(100));
    EXPECT_FALSE(c.test(1000));
}

TEST(CBitField, IndexBeyondTheCountRangeIsRefused)
{
    // The largest index the 16-bit count can record.
    CBitField bits;
    bits.set(CBitField::MaxIndex, true);
    EXPECT_EQ(bits.getBitCount(), 65535);
    EXPECT_EQ(bits.getWordCount(), 1024);
    EXPECT_TRUE(bits.test(CBitField::MaxIndex));
    EXPECT_EQ(bits.findNextSet(0), int(CBitField::MaxIndex));

    // 65535 would wrap the count to 0; larger ones would write past the block.
    for (std::uint32_t index : {65535u, 65536u, 1000000u, 0xFFFFFFFFu})
    {
        CBitField other;
        other.set(2, true);
        EXPECT_THROW(other.set(index, true), CInvalidArgumentException) << index;
        // The refused call must leave the field as set(2) made it.
        EXPECT_EQ(other.getBitCount(), 3);
        EXPECT_EQ(other.getWordCount(), 1);
        EXPECT_FALSE(other.test(index));
        EXPECT_EQ(other.findNextSet(3), -1);
    }
}
