/*
 * Checks the solid colour brush and how the path rendering brush table frees entries and ramp
 * slots when a brush is removed. CFilledTable derives from the table to reach its protected state,
 * since the tests have to fill it without the path renderer. Reference counts show when the table
 * lets go of a brush, and the free lists show which entry and ramp indices can be used again.
 */
#include "IRenderer/2DRenderer/CPathRenderingBrushTable.h"
#include "IRenderer/2DRenderer/CSvgSolidColorBrush.h"
#include "RendererTestHelpers.h"

#include <gtest/gtest.h>

using namespace Orvane::Engine;

namespace BrushTableTest
{
    // Registers brushes the way the path renderer fills the table.
    class CFilledTable : public CPathRenderingBrushTable
    {
    public:
        // Returns the entry's index. The entry and the brush-to-index map have to be filled
        // together, because removal starts from a brush pointer and must arrive at its entry.
        unsigned int put(CSvgBrush* brush, std::int32_t ramp)
        {
            SEntry entry;
            entry.brush = brush;
            entry.rampIndex = ramp;
            const unsigned int index = m_entries.add(std::move(entry));
            m_entryOfBrush[brush] = index;
            return index;
        }
        void setRampSlots(std::uint32_t count) { m_rampSlotCount = count; }
    };

    CRefPtr<CSvgSolidColorBrush> solid(const SColorF& color)
    {
        return CRefPtr<CSvgSolidColorBrush>::adopt(new CSvgSolidColorBrush(color));
    }
} // namespace BrushTableTest

TEST(SvgSolidColorBrush, KeepsItsColourAndIsTypeZero)
{
    auto brush = BrushTableTest::solid(SColorF(1.0f, 0.5f, 0.25f, 1.0f));
    EXPECT_EQ(brush->getBrushType(), TSvgBrushType::SolidColor);
    EXPECT_EQ(static_cast<std::uint32_t>(brush->getBrushType()), 0u);
    EXPECT_EQ(brush->getColor().r, 1.0f);
    EXPECT_EQ(brush->getColor().g, 0.5f);
    EXPECT_EQ(brush->getColor().b, 0.25f);
    EXPECT_EQ(brush->getColor().a, 1.0f);
    brush->setColor(SColorF(0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(brush->getColor().r, 0.0f);
}

TEST(PathRenderingBrushTable, RemovingFreesEntryAndRampAndReleasesTheBrush)
{
    auto table = CRefPtr<BrushTableTest::CFilledTable>::adopt(new BrushTableTest::CFilledTable);
    // Makes 0 to 3 the valid ramp indices, so ramp 2 below can be given back.
    table->setRampSlots(4);
    auto plain = BrushTableTest::solid(SColorF::Red);
    auto ramped = BrushTableTest::solid(SColorF::Blue);
    auto stranger = BrushTableTest::solid(SColorF::Green);
    table->put(plain.get(), CPathRenderingBrushTable::NoRamp);
    table->put(ramped.get(), 2);
    // One reference is held by the test's pointer and one by the table's entry.
    EXPECT_EQ(plain->getRefCount(), 2);

    // A brush that was never registered is ignored: nothing is freed and the other entries stay.
    table->removeBrush(stranger.get());
    EXPECT_TRUE(table->getFreeEntries().isEmpty());
    EXPECT_EQ(table->getEntries()[0].brush.get(), plain.get());

    table->removeBrush(plain.get());
    EXPECT_EQ(plain->getRefCount(), 1);
    ASSERT_EQ(table->getFreeEntries().getSize(), 1u);
    EXPECT_EQ(table->getFreeEntries()[0], 0u);
    // The brush was registered with NoRamp, so its entry is freed but there is no ramp slot to
    // give back.
    EXPECT_TRUE(table->getFreeRamps().isEmpty());
    EXPECT_EQ(table->findEntry(plain.get()), -1);

    table->removeBrush(ramped.get());
    ASSERT_EQ(table->getFreeEntries().getSize(), 2u);
    // Freed entries are appended, so the list reads 0, 1 in the order of removal.
    EXPECT_EQ(table->getFreeEntries()[1], 1u);
    ASSERT_EQ(table->getFreeRamps().getSize(), 1u);
    EXPECT_EQ(table->getFreeRamps()[0], 2);
    // The entry stays in the array as an empty slot, with no brush and ramp -1, so the indices of
    // other entries don't move.
    EXPECT_EQ(table->getEntries()[1].rampIndex, -1);
    EXPECT_EQ(table->getEntries()[1].brush.get(), nullptr);

    // A second removal finds nothing.
    table->removeBrush(ramped.get());
    EXPECT_EQ(table->getFreeEntries().getSize(), 2u);
}

TEST(PathRenderingBrushTable, RampOutsideTheTableIsInvalid)
{
    auto table = CRefPtr<BrushTableTest::CFilledTable>::adopt(new BrushTableTest::CFilledTable);
    // With two slots the valid ramps are 0 and 1, so the 2 used below is the first value outside.
    table->setRampSlots(2);
    auto brush = BrushTableTest::solid(SColorF::Red);
    table->put(brush.get(), 2);
    EXPECT_EQ(Testing::thrownMessage<CInvalidDataException>([&] { table->removeBrush(brush.get()); }),
              "Invalid ramp entry.\n");
    // The entry itself is freed and the brush let go before the ramp is checked.
    EXPECT_EQ(table->getFreeEntries().getSize(), 1u);
    EXPECT_EQ(brush->getRefCount(), 1);
    EXPECT_TRUE(table->getFreeRamps().isEmpty());
}
