/*
 * Tests the table that turns altitude and slope into layer weights for each biome, from its
 * bookkeeping to the baked image. Layers sit in numbered slots; rules refer to them by slot and to
 * each other by parent ID. As an ID to add, -1 asks for a free one; as a layer or parent it means
 * none. The first tests add, replace and remove entries and pin the order in which bad arguments
 * are refused, the last ones bake tables and check pixels. State builds up within a test, so later
 * expectations depend on earlier calls.
 */
#include "IKernel/Tests/PythonRunner.h"
#include "IPlanet/Textures/CPlanetLayerTable.h"

#include "ID3DShared/TestSupport/CD3DKernelTest.h"
#include "IRenderer/3DRenderer/Materials/Types/CStandardMaterial.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"
#include "OrvaneTestPaths.h"

#include "IKernel/Resources/Images/C2DImage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // Corners of a trapezoid: weight rises from the first to the second, is full up to the third
    // and falls to the fourth. With 0, 0, 1, 1 both ramps have no width and the whole range has
    // full weight.
    const float kEverywhere[4] = {0.0f, 0.0f, 1.0f, 1.0f};

    class LayerTableTest : public CD3DKernelTest
    {
    protected:
        static CRefPtr<CRenderMaterial> material()
        {
            return CRefPtr<CRenderMaterial>::adopt(new CStandardMaterial(CNameTag(), nullptr));
        }

        // Layers 0 and 1 and a root rule painting layer 0 in both halves of biome 0.
        void fillRoot(CPlanetLayerTable& table, const float altitude[4] = kEverywhere)
        {
            ASSERT_EQ(table.addLayer(0, m_materials[0].get()), 0);
            ASSERT_EQ(table.addLayer(1, m_materials[1].get()), 1);
            ASSERT_EQ(table.addRule(0, -1, -1, 0, 0, altitude, kEverywhere), 0u);
        }

        // Saves each table's bake and lets numpy judge them all in one run.
        std::string checkOutside(const std::vector<std::pair<CPlanetLayerTable*, const char*>>& cases)
        {
            std::string command = std::string("/usr/bin/python3 ") + ORVANE_TEST_DIR + "/WeightsTableCheck.py";
            for (const auto& [table, checkCase] : cases)
            {
                const std::string name = std::string("_test_weights_") + checkCase;
                CRefPtr<C2DImage> image = table->generateWeightsTable(CNameTag(name.c_str()), 256, 0);
                const std::string path = m_folder / (name + ".png");
                image->save(CString(path.c_str()), 0);
                command += std::string(" ") + checkCase + " " + path;
            }
            // Error output is merged in, so a failing script shows its message in the comparison.
            return Orvane::Engine::Testing::runPythonOutput(command + " 2>&1");
        }

        static std::uint8_t byteAt(const C2DImage& image, std::uint32_t row, std::uint32_t column, std::uint32_t channel)
        {
            return image.getPixels()[(static_cast<std::size_t>(row) * image.getWidth() + column) * 4 + channel];
        }

        // Each material starts with the one reference held here; the tests count what a table adds
        // to it.
        CRefPtr<CRenderMaterial> m_materials[3] = {material(), material(), material()};
        CPlanetLayerTable m_table;
    };
} // namespace

TEST_F(LayerTableTest, LayerSlots)
{
    EXPECT_EQ(messageOf([&] { m_table.addLayer(16, m_materials[0].get()); }), "Too many layers\n");
    EXPECT_EQ(m_table.addLayer(2, m_materials[0].get()), 2);
    EXPECT_EQ(m_table.addLayer(0, m_materials[1].get()), 0);
    EXPECT_FALSE(m_table.isLayerSlotTaken(1));
    // -1 fills the gap first, then appends.
    EXPECT_EQ(m_table.addLayer(-1, nullptr), 1);
    EXPECT_EQ(m_table.addLayer(-1, m_materials[2].get()), 3);
    EXPECT_EQ(m_table.getLayerSlotCount(), 4u);
    EXPECT_EQ(messageOf([&] { m_table.addLayer(2, nullptr); }), "Layer already exists\n");
    // A slot can be taken and still hold a null material, so a null result does not mean that it
    // is free; isLayerSlotTaken tells the two apart.
    EXPECT_EQ(m_table.getLayer(1), nullptr);
    EXPECT_EQ(m_table.getLayer(2), m_materials[0].get());
    EXPECT_EQ(m_materials[0]->getRefCount(), 2);

    m_table.setLayer(2, m_materials[1].get());
    EXPECT_EQ(m_materials[0]->getRefCount(), 1);
    EXPECT_EQ(m_table.getLayer(2), m_materials[1].get());
    EXPECT_EQ(messageOf([&] { m_table.getLayer(4); }), "Layer ID out of range\n");
    EXPECT_EQ(messageOf([&] { m_table.setLayer(4, nullptr); }), "Layer ID out of range\n");
    EXPECT_EQ(messageOf([&] { m_table.removeLayer(4); }), "Layer ID out of range\n");

    m_table.removeLayer(2);
    EXPECT_FALSE(m_table.isLayerSlotTaken(2));
    // Replacing layer 2 took this material to three references: fixture, slot 0 and slot 2.
    // Removing slot 2 leaves two.
    EXPECT_EQ(m_materials[1]->getRefCount(), 2);
    EXPECT_EQ(messageOf([&] { m_table.setLayer(2, nullptr); }), "Invalid layer!\n");
    m_table.removeLayer(2); // an empty slot is left alone
    EXPECT_EQ(m_table.addLayer(-1, nullptr), 2);
}

TEST_F(LayerTableTest, RuleChecksComeInOrder)
{
    ASSERT_EQ(m_table.addLayer(0, m_materials[0].get()), 0);
    const float badAltitude[4] = {0.5f, 0.4f, 0.6f, 0.7f};
    const float badSlope[4] = {0.3f, 0.2f, 0.6f, 0.7f};
    // Several arguments are bad at once, so each message shows which check runs first: biome, then
    // altitude, then slope, then the layers.
    EXPECT_EQ(messageOf([&] { m_table.addRule(4, -1, -1, 0, 0, badAltitude, badSlope); }), "Invalid biome ID\n");
    EXPECT_EQ(messageOf([&] { m_table.addRule(0, -1, -1, 0, 0, badAltitude, badSlope); }),
              "Invalid height condition min > max\n");
    EXPECT_EQ(messageOf([&] { m_table.addRule(0, -1, -1, 0, 0, kEverywhere, badSlope); }),
              "Invalid slope condition min > max\n");
    // Slot 1 lies past the end of a one-slot list here. Once layer 2 is added, slot 1 is an empty
    // slot inside the list and the message changes.
    EXPECT_EQ(messageOf([&] { m_table.addRule(0, -1, -1, 1, 0, kEverywhere, kEverywhere); }),
              "Accessing array element outside range\n");
    ASSERT_EQ(m_table.addLayer(2, nullptr), 2);
    EXPECT_EQ(messageOf([&] { m_table.addRule(0, -1, -1, 1, 0, kEverywhere, kEverywhere); }), "Layer 1 does not exist\n");
    // The number in this message is the position of the argument, not a slot: slot 2 is taken, but
    // the second layer argument names the empty slot 1.
    EXPECT_EQ(messageOf([&] { m_table.addRule(0, -1, -1, 0, 1, kEverywhere, kEverywhere); }), "Layer 2 does not exist\n");
    // The refused rules grew the list by the one slot they took.
    EXPECT_EQ(m_table.getRuleSlotCount(0), 1u);

    EXPECT_EQ(m_table.addRule(0, -1, -1, 0, 2, kEverywhere, kEverywhere), 0u);
    EXPECT_EQ(messageOf([&] { m_table.addRule(0, 0, -1, 0, 0, kEverywhere, kEverywhere); }), "Rule already exists\n");
    // Asking for ID 3 grows the list to four and leaves 1 and 2 free, so the next two automatic
    // IDs are 1 and 2.
    EXPECT_EQ(m_table.addRule(0, 3, 0, 0, -1, kEverywhere, kEverywhere), 3u);
    EXPECT_EQ(m_table.addRule(0, -1, 3, 2, 0, kEverywhere, kEverywhere), 1u);
    // A rule naming itself as parent is refused as a missing parent would be; both stay stored.
    EXPECT_EQ(messageOf([&] { m_table.addRule(0, -1, 2, 0, 0, kEverywhere, kEverywhere); }), "Parent rule does not exist\n");
    ASSERT_NE(m_table.getRule(0, 2), nullptr);
    // ID 6 grows the list to seven, so parent 4 is an empty slot inside it. In the next case ID 8
    // grows it to nine, and parent 9 lies outside.
    EXPECT_EQ(messageOf([&] { m_table.addRule(0, 6, 4, 0, 0, kEverywhere, kEverywhere); }), "Parent rule does not exist\n");
    ASSERT_NE(m_table.getRule(0, 6), nullptr);
    EXPECT_EQ(messageOf([&] { m_table.addRule(0, 8, 9, 0, 0, kEverywhere, kEverywhere); }),
              "Accessing array element outside range\n");

    const SPlanetWeightRule* root = m_table.getRule(0, 0);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->m_children.getSize(), 1u);
    EXPECT_EQ(root->m_children[0], 3u);
    ASSERT_EQ(m_table.getRule(0, 3)->m_children.getSize(), 1u);

    // Removing layer 2 leaves -1 wherever a rule used it.
    m_table.removeLayer(2);
    EXPECT_EQ(m_table.getRule(0, 0)->m_layer2, -1);
    EXPECT_EQ(m_table.getRule(0, 1)->m_layer1, -1);
    EXPECT_EQ(m_table.getRule(0, 1)->m_layer2, 0);

    EXPECT_EQ(messageOf([&] { m_table.removeRule(4, 0); }), "Invalid biome ID\n");
    EXPECT_EQ(messageOf([&] { m_table.removeRule(0, 9); }), "Rule ID out of range\n");
    EXPECT_EQ(messageOf([&] { m_table.removeRule(0, 6); }), "Parent rule does not exist\n");
    EXPECT_EQ(messageOf([&] { m_table.removeRule(0, 4); }), "Rule does not exist\n");
    // Rule 2 names itself as parent without being its own child.
    EXPECT_EQ(messageOf([&] { m_table.removeRule(0, 2); }), "Can't find ID of child parent rule\n");
    // This takes rule 3 off the root's child list but leaves rule 1 pointing at parent 3, which is
    // why removing rule 1 is refused afterwards.
    m_table.removeRule(0, 3);
    EXPECT_EQ(m_table.getRule(0, 3), nullptr);
    EXPECT_EQ(root->m_children.getSize(), 0u);
    EXPECT_EQ(m_table.getRule(0, 1)->m_parent, 3u);
    EXPECT_EQ(messageOf([&] { m_table.removeRule(0, 1); }), "Parent rule does not exist\n");
}

TEST_F(LayerTableTest, TrapezoidsCollapseToTriangles)
{
    // With equal middle corners the plateau is a single point; 0.25 lies halfway up the ramp from
    // 0 to 0.5 and gives 0.5.
    const float triangle[4] = {0.0f, 0.5f, 0.5f, 1.0f};
    EXPECT_EQ(CPlanetLayerTable::_computeTrapezoid(0.0f, triangle), 0.0f);
    EXPECT_EQ(CPlanetLayerTable::_computeTrapezoid(0.25f, triangle), 0.5f);
    EXPECT_EQ(CPlanetLayerTable::_computeTrapezoid(0.5f, triangle), 1.0f);
    EXPECT_EQ(CPlanetLayerTable::_computeTrapezoid(1.0f, triangle), 0.0f);
    // Equal pairs are ramps of zero width, which must act as steps and not divide by zero; the
    // edge at 0.5 already has full weight.
    const float steps[4] = {0.5f, 0.5f, 0.7f, 0.7f};
    EXPECT_EQ(CPlanetLayerTable::_computeTrapezoid(0.49f, steps), 0.0f);
    EXPECT_EQ(CPlanetLayerTable::_computeTrapezoid(0.5f, steps), 1.0f);
    EXPECT_EQ(CPlanetLayerTable::_computeTrapezoid(0.71f, steps), 0.0f);
}

// One root rule painting layer 0 everywhere; the same with an altitude band (rows 51..179 only); and with
// a child painting layer 1 with weight 1 over the upper half of altitude and slope.
TEST_F(LayerTableTest, BakedTablesReadBackWithNumpy)
{
    fillRoot(m_table);
    const float band[4] = {0.2f, 0.3f, 0.6f, 0.7f};
    CPlanetLayerTable banded;
    fillRoot(banded, band);
    CPlanetLayerTable child;
    fillRoot(child);
    const float upper[4] = {0.5f, 0.5f, 1.0f, 1.0f};
    // Layer 2 of the child is -1: that half of it paints nothing.
    ASSERT_EQ(child.addRule(0, -1, 0, 1, -1, upper, upper), 1u);
    EXPECT_EQ(checkOutside({{&m_table, "full"}, {&banded, "band"}, {&child, "child"}}), "full ok\nband ok\nchild ok\n");
    EXPECT_EQ(count(log(), "Time to generate weights table: "), 3u);
}

TEST_F(LayerTableTest, WeightsFadeOtherLayersAndMultiplyDown)
{
    ASSERT_EQ(m_table.addLayer(5, m_materials[0].get()), 5);
    ASSERT_EQ(m_table.addLayer(0, m_materials[1].get()), 0);
    const float rising[4] = {0.0f, 1.0f, 1.0f, 1.0f};
    // Arguments are biome, rule ID, parent, the layers for the two halves, altitude and slope. The
    // root gives the first half to layer 0 and the second to layer 5; the child swaps them, with a
    // weight that grows with altitude.
    ASSERT_EQ(m_table.addRule(2, -1, -1, 0, 5, kEverywhere, kEverywhere), 0u);
    ASSERT_EQ(m_table.addRule(2, -1, 0, 5, 0, rising, kEverywhere), 1u);
    // Only rules under the root take part: biome 1 has no rule 0.
    ASSERT_EQ(m_table.addRule(1, 1, -1, 5, 5, kEverywhere, kEverywhere), 1u);
    CRefPtr<C2DImage> image = m_table.generateWeightsTable(CNameTag("_test_weightsFade"), 8, 0);
    // Two halves of four blocks, two columns each, give 16 columns; four biomes of 8 rows give 32
    // rows. A block carries four layers in its channels, so layer 5 is block 5 / 4 = 1, channel 5
    // % 4 = 1.
    ASSERT_EQ(image->getWidth(), 16u);
    ASSERT_EQ(image->getHeight(), 32u);
    // a = 8, n = 2: biome 2 starts at row 16; layer 5 is green of block 1 (columns 2, 3), of block 5
    // (columns 10, 11) in the second half.
    for (std::uint32_t k = 0; k < 8; ++k)
    {
        // The factor keeps the position just below 1. For k = 1, w is about 0.14286: the root's
        // full 255 fades to 218 and the child paints 36. For k = 7 the two are 0 and 255.
        const float w = static_cast<float>(k) / 7.0f * 0.99999f;
        const auto faded = static_cast<std::uint8_t>(255.0f * (1.0f - w));
        const auto painted = static_cast<std::uint8_t>(w * 255.9999f);
        const std::uint32_t row = 16 + k;
        EXPECT_EQ(byteAt(*image, row, 0, 0), faded) << k;
        EXPECT_EQ(byteAt(*image, row, 2, 1), painted) << k;
        EXPECT_EQ(byteAt(*image, row, 8, 0), painted) << k;
        EXPECT_EQ(byteAt(*image, row, 10, 1), faded) << k;
    }
    for (std::uint32_t row = 0; row < 32; ++row)
    {
        for (std::uint32_t column = 0; column < 16; ++column)
        {
            // Green carries layer 5, the only layer in biome 1's rule, so a value here would show
            // that a rule without a root had been baked.
            if (row < 16 || row >= 24)
            {
                ASSERT_EQ(byteAt(*image, row, column, 1), 0) << row << " " << column;
            }
        }
    }

    EXPECT_EQ(messageOf([&] { m_table.generateWeightsTable(CNameTag("_test_weightsSmall"), 7, 0); }),
              "Invalid weights table size\n");
    // Stretches the list to 16 slots and empties the last, so the automatic ID takes the first
    // gap, 1, and the loop fills the rest.
    ASSERT_EQ(m_table.addLayer(16 - 1, nullptr), 15);
    m_table.removeLayer(15);
    ASSERT_EQ(m_table.addLayer(-1, nullptr), 1);
    for (int id = 2; id < 16; ++id)
    {
        if (!m_table.isLayerSlotTaken(static_cast<std::uint32_t>(id)))
        {
            ASSERT_EQ(m_table.addLayer(id, nullptr), id);
        }
    }
    // Appending past 16 slots is allowed; baking then refuses.
    EXPECT_EQ(m_table.addLayer(-1, nullptr), 16);
    EXPECT_EQ(messageOf([&] { m_table.generateWeightsTable(CNameTag("_test_weightsMany"), 8, 0); }), "Too many layers\n");
}
