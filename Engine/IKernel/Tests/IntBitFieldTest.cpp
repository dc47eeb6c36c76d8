/*
 * Checks that a bit field packs values from bit 0 upward through one moving offset, and that a
 * refused access leaves value and offset alone.
 */
#include "IKernel/Tests/LogCapture.h"
#include "IKernel/Types/CIntBitField.h"

#include <gtest/gtest.h>

#include <string>

using namespace Orvane::Engine;

TEST(IntBitField, FieldsPackUpwardAndWritesKeepOtherBits)
{
    CIntBitField<unsigned> field(0xFFFFFFFFu);
    field.write(0, 1);
    field.write(5, 3);
    field.write(0x3FF, 10);
    EXPECT_EQ(field.getOffset(), 14u);
    // Bit 0 cleared, bits 1-3 hold 5, bits 4-13 all set, the rest untouched.
    EXPECT_EQ(field.getValue(), 0xFFFFFFFAu);

    // Reads advance the same offset as writes, so it is rewound first; widths 1 + 3 + 10 + 18 then
    // end exactly at bit 32.
    field.setOffset(0);
    EXPECT_EQ(field.read(1), 0u);
    EXPECT_EQ(field.read(3), 5u);
    EXPECT_EQ(field.read(10), 0x3FFu);
    EXPECT_EQ(field.read(18), 0x3FFFFu);

    CIntBitField<unsigned> whole;
    // Full width is an edge case: shifting a 32-bit value by 32 is undefined in C++, so the mask
    // can't come from a plain shift.
    whole.write(0xCAFEBABEu, 32);
    EXPECT_EQ(whole.getValue(), 0xCAFEBABEu);
}

TEST(IntBitField, OverrunsAreAssertedAndChangeNothing)
{
    Testing::CLogCapture log;
    CIntBitField<unsigned> field;
    // Three bits hold at most 7, so 8 is refused and the offset stays 0.
    field.write(8, 3);
    EXPECT_EQ(field.getOffset(), 0u);
    field.write(1, 30);
    // 30 + 3 = 33 passes the 32 bits, so neither this write nor the read below moves the offset.
    field.write(1, 3);
    EXPECT_EQ(field.getOffset(), 30u);
    EXPECT_EQ(field.read(3), 0u);
    EXPECT_EQ(field.getValue(), 1u);
    const std::string text = log.read();
    EXPECT_NE(text.find("value <= maxVal"), std::string::npos);
    EXPECT_NE(text.find("m_offset + count <= (sizeof(Type) * 8)"), std::string::npos);
}
