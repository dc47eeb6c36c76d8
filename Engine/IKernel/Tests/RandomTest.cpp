/*
 * Checks the random number generator against a reference sequence, its default seed, its unit
 * conversions and its range forms. A small subclass seeds the base in its constructor, so
 * explicitly seeded and default-constructed generators can be compared. The comparisons need both
 * sides to draw in step: one extra draw on either side shifts the values that follow.
 */
#include "IKernel/Maths/CMersenneTwister.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    class CRandomTestSeededTwister : public CMersenneTwister
    {
    public:
        explicit CRandomTestSeededTwister(std::uint32_t value) { seed(value); }
    };
}

TEST(MersenneTwister, MatchesPublishedSfmtOutputs)
{
    // First outputs of the reference SFMT-19937 test run seeded with 1234 through the 32-bit initialiser.
    CRandomTestSeededTwister rng(1234);
    const std::uint32_t expected[] = {3440181298u, 1564997079u, 1510669302u, 2930277156u, 1452439940u};
    for (std::uint32_t value : expected)
    {
        EXPECT_EQ(value, rng.getUInt());
    }
}

TEST(MersenneTwister, FixedSeedIsReproducibleAcrossRegenerations)
{
    CMersenneTwister first;
    // One generator lives on the stack and one on the heap, so equality also shows that the
    // sequence does not depend on where the object is placed.
    auto second = std::make_unique<CMersenneTwister>();
    CRandomTestSeededTwister explicitSeed(CMersenneTwister::DefaultSeed);
    std::vector<std::uint32_t> values;
    // Past 624 draws the state regenerates; sequences must stay equal and not repeat the first block.
    for (int i = 0; i < 2000; ++i)
    {
        const std::uint32_t v = first.getUInt();
        ASSERT_EQ(v, second->getUInt()) << i;
        ASSERT_EQ(v, explicitSeed.getUInt()) << i;
        values.push_back(v);
    }
    // Index 624 is the first draw after a regeneration; 2000 draws cross that boundary three
    // times, at 624, 1248 and 1872.
    EXPECT_NE(values[0], values[624]);
    EXPECT_NE(values[1], values[625]);
}

TEST(MersenneTwister, UnitConversionsIncludeBothEnds)
{
    EXPECT_EQ(1.0, CMersenneTwister::toDouble(0xffffffffu));
    EXPECT_EQ(0.0, CMersenneTwister::toDouble(0));
    EXPECT_EQ(1.0f, CMersenneTwister::toFloat(0xffffffffu));
    EXPECT_EQ(0.0f, CMersenneTwister::toFloat(0));

    CMersenneTwister rng;
    CMersenneTwister same;
    for (int i = 0; i < 1000; ++i)
    {
        const double d = rng.getDouble();
        ASSERT_GE(d, 0.0);
        ASSERT_LE(d, 1.0);
        // getDouble must use up exactly one getUInt, otherwise the two generators drift apart.
        ASSERT_EQ(CMersenneTwister::toDouble(same.getUInt()), d);
    }
}

TEST(MersenneTwister, RangeFormsStayInRange)
{
    CMersenneTwister rng;
    for (int i = 0; i < 1000; ++i)
    {
        const std::uint32_t u = rng.getUInt(10, 20);
        ASSERT_GE(u, 10u);
        // The integer form excludes its upper bound, while the floating forms may return theirs
        // because the unit value can be exactly 1.
        ASSERT_LT(u, 20u);
        const float f = rng.getFloat(-2.0f, 3.0f);
        ASSERT_GE(f, -2.0f);
        ASSERT_LE(f, 3.0f);
        const double d = rng.getDouble(5.0, 6.0);
        ASSERT_GE(d, 5.0);
        ASSERT_LE(d, 6.0);
    }
    // An empty integer range returns its lower bound.
    EXPECT_EQ(7u, rng.getUInt(7, 7));
}
