/*
 * Checks the scalar helpers, the 2D, 3D and 4D vectors, the byte colour conversions and the
 * engine's random numbers on small inputs with known results. Much of it concerns edge cases: NaN,
 * zero lengths, negative zero, division by zero and the exact ends of a range. The engine's rand
 * keeps state between calls, so the tests that draw from it call srand first. Vector equality has
 * a tolerance, so single components are compared where exact bits matter.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/2D/SVec2DD.h"
#include "IKernel/Maths/2D/SVec2DF.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/3D/SVec4DD.h"
#include "IKernel/Maths/3D/SVec4DF.h"
#include "IKernel/Maths/MathUtils.h"
#include "IKernel/Maths/Rand.h"
#include "IKernel/Maths/SColorF.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Orvane::Engine;

namespace
{
    const float NaNF = std::numeric_limits<float>::quiet_NaN();
}

TEST(MathScalar, MinMaxClampSaturate)
{
    // A first argument that is not a number yields the second.
    EXPECT_EQ(2.0f, MMin(NaNF, 2.0f));
    EXPECT_EQ(2.0f, MMax(NaNF, 2.0f));
    // The second argument comes back here too, so swapping the arguments changes the result when
    // one of them is NaN.
    EXPECT_TRUE(std::isnan(MMin(1.0f, NaNF)));
    EXPECT_EQ(-1.0, MMin(-1.0, 3.0));
    EXPECT_EQ(3.0, MMax(-1.0, 3.0));

    EXPECT_EQ(0.0f, MSaturate(-0.5f));
    EXPECT_EQ(0.5f, MSaturate(0.5f));
    EXPECT_EQ(1.0f, MSaturate(2.0f));
    // NaN ends up at the lower bound, so a saturated value can be relied on to lie within 0 and 1.
    EXPECT_EQ(0.0f, MSaturate(NaNF));
    EXPECT_EQ(0.0, MSaturate(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ(1.0f, MClamp(5.0f, 0.0f, 1.0f));
    EXPECT_EQ(2.5f, MLerp(2.0f, 4.0f, 0.25f));
    EXPECT_EQ(3.0, MAbs(-3.0));
}

TEST(MathScalar, RandRangeReachesBothEnds)
{
    // The engine rand returns 0 and 32767 somewhere in its period; both ends must map exactly.
    Orvane::Engine::srand(1);
    bool sawLow = false;
    bool sawHigh = false;
    // Makes at most 2^22 = 4194304 draws and stops as soon as both ends have been seen.
    for (int i = 0; i < (1 << 22) && !(sawLow && sawHigh); ++i)
    {
        const float value = MRandRange(-2.0f, 6.0f);
        // A fatal check, so one value out of range ends the test instead of reporting millions of
        // failures.
        ASSERT_GE(value, -2.0f);
        ASSERT_LE(value, 6.0f);
        // Each draw is -2 + 8 * rand / 32767: a rand of 0 must give exactly -2, and 32767 exactly
        // 6.
        sawLow |= value == -2.0f;
        sawHigh |= value == 6.0f;
    }
    EXPECT_TRUE(sawLow);
    EXPECT_TRUE(sawHigh);
}

TEST(MathVector, NormalizeReturnsLengthAndSkipsZero)
{
    SVec3DF zero(0.0f, 0.0f, 0.0f);
    EXPECT_EQ(0.0f, zero.normalize());
    EXPECT_EQ(0.0f, zero.x);
    EXPECT_EQ(0.0f, SVec3DF::Zero.normalized().length());

    SVec3DF v(3.0f, 0.0f, 4.0f);
    // normalize returns the length from before the scaling, sqrt(9 + 16) = 5, and leaves 3 / 5 and
    // 4 / 5 behind.
    EXPECT_EQ(5.0f, v.normalize());
    EXPECT_FLOAT_EQ(0.6f, v.x);
    EXPECT_FLOAT_EQ(0.8f, v.z);

    SVec3DD d(3.0, 0.0, 4.0);
    EXPECT_EQ(5.0, d.normalize());
    EXPECT_DOUBLE_EQ(0.8, d.z);

    // Not a number: left as it is, and normalized gives zero.
    SVec3DD bad(std::numeric_limits<double>::quiet_NaN(), 1.0, 0.0);
    bad.normalize();
    EXPECT_EQ(1.0, bad.y);
    EXPECT_EQ(0.0, bad.normalized().y);

    SVec2DF flat(0.0f, -2.0f);
    EXPECT_EQ(2.0f, flat.normalize());
    EXPECT_EQ(-1.0f, flat.y);
    EXPECT_EQ(1.0f, SVec4DF(0.0f, 0.0f, 0.0f, 7.0f).normalized().w);
    EXPECT_EQ(0.0f, SVec4DF::Zero.normalized().w);
}

TEST(MathVector, NegatedFlipsSignBits)
{
    const SVec3DF n = SVec3DF(0.0f, 1.0f, -2.0f).negated();
    // Subtracting from zero would give +0 here; only flipping the sign bit gives -0.
    EXPECT_TRUE(std::signbit(n.x));
    EXPECT_EQ(-1.0f, n.y);
    EXPECT_EQ(2.0f, n.z);
    EXPECT_TRUE(std::signbit(SVec3DD::Zero.negated().z));
}

TEST(MathVector, CrossDotAndToleranceEquality)
{
    const SVec3DD x(1.0, 0.0, 0.0);
    const SVec3DD y(0.0, 1.0, 0.0);
    EXPECT_EQ(SVec3DD(0.0, 0.0, 1.0), x.cross(y));
    EXPECT_EQ(SVec3DD(0.0, 0.0, -1.0), y.cross(x));
    EXPECT_EQ(11.0, SVec3DD(1, 2, 3).dot(SVec3DD(3, 1, 2)));
    EXPECT_FLOAT_EQ(-1.0f, SVec3DF(0, 1, 0).cross(SVec3DF(1, 0, 0)).z);

    // Within 2^-23 per component is equal; beyond is not.
    EXPECT_TRUE(SVec3DD(1.0, 2.0, 3.0) == SVec3DD(1.0 + 1.1920928955078125e-7, 2.0, 3.0));
    // 2.5e-7 is about twice the tolerance of 2^-23, roughly 1.19e-7.
    EXPECT_FALSE(SVec3DD(1.0, 2.0, 3.0) == SVec3DD(1.0, 2.0, 3.0 + 2.5e-7));
    EXPECT_TRUE(SVec3DD(1.0, 2.0, 3.0) != SVec3DD(1.0, 2.0, 3.1));

    EXPECT_DOUBLE_EQ(5.0, SVec3DD(1, 1, 1).distance(SVec3DD(4, 5, 1)));
    EXPECT_DOUBLE_EQ(25.0, SVec3DD(1, 1, 1).squaredDistance(SVec3DD(4, 5, 1)));
}

TEST(MathVector, DoubleDivisionIsExact)
{
    // A true division: 10/49 and 49/49 differ from the products with the reciprocal 1/49.
    const SVec3DD v = SVec3DD(1.0, 10.0, 49.0) / 49.0;
    // Compared one by one, because the vector's own == would accept a difference in the last bit.
    EXPECT_EQ(1.0 / 49.0, v.x);
    EXPECT_EQ(10.0 / 49.0, v.y);
    EXPECT_EQ(1.0, v.z);
    // 0 divides to infinities and not-a-number values.
    const SVec3DD inf = SVec3DD(1.0, -1.0, 0.0) / 0.0;
    EXPECT_TRUE(std::isinf(inf.x) && inf.x > 0);
    EXPECT_TRUE(std::isinf(inf.y) && inf.y < 0);
    EXPECT_TRUE(std::isnan(inf.z));
}

TEST(MathVector, ConversionsRoundToNearest)
{
    const SVec3DD wide(0.1, 1e40, -1.0 / 3.0);
    const SVec3DF narrow(wide);
    EXPECT_EQ(0.1f, narrow.x);
    // 1e40 is above the largest float, about 3.4e38, and becomes infinity.
    EXPECT_TRUE(std::isinf(narrow.y));
    EXPECT_EQ(static_cast<float>(-1.0 / 3.0), narrow.z);
    // Widening is exact, so the error made in narrowing 0.1 stays visible.
    EXPECT_EQ(static_cast<double>(0.1f), SVec3DD(narrow).x);
    EXPECT_EQ(0.1f, SVec4DF(SVec4DD(0.1, 0, 0, 2)).x);

    SVec4DD homogeneous;
    EXPECT_EQ(7.0, SVec3DD(1, 2, 3).setWithW(homogeneous, 7.0).w);
    EXPECT_EQ(3.0, homogeneous.z);
    EXPECT_EQ(SVec3DD(3, 4, 5), SVec3DD(2, 3, 4) + 1.0);
}

TEST(MathVector, RandomDirectionFollowsTheSeed)
{
    // Draws z, then y, then x from the engine's rand.
    Orvane::Engine::srand(5);
    // Separate statements fix the order of the draws; as constructor arguments they could be
    // evaluated in any order. A draw of 0 maps to -1 and 32767 to 1.
    const float z = Orvane::Engine::rand() / 32767.0f * 2.0f - 1.0f;
    const float y = Orvane::Engine::rand() / 32767.0f * 2.0f - 1.0f;
    const float x = Orvane::Engine::rand() / 32767.0f * 2.0f - 1.0f;
    SVec3DF expected(x, y, z);
    expected.normalize();

    Orvane::Engine::srand(5);
    SVec3DF direction;
    direction.randomDirection(3.0f);
    EXPECT_NEAR(3.0f, direction.length(), 1e-5f);
    EXPECT_FLOAT_EQ(expected.x * 3.0f, direction.x);
    EXPECT_FLOAT_EQ(expected.z * 3.0f, direction.z);

    // The same seed must give the double vector the same direction. The expected values are
    // floats, so the component gets a wider tolerance than the length.
    Orvane::Engine::srand(5);
    SVec3DD wide;
    wide.randomDirection(2.0);
    EXPECT_NEAR(2.0, wide.length(), 1e-12);
    EXPECT_NEAR(expected.y * 2.0, wide.y, 1e-6);
}

TEST(MathColor, BytesToFloatAndNormalizedBytes)
{
    const SColorF c(SColorB(255, 0, 128, 255));
    EXPECT_EQ(1.0f, c.r);
    EXPECT_EQ(0.0f, c.g);
    EXPECT_NEAR(0.50196f, c.b, 1e-5f);
    EXPECT_EQ(1.0f, c.a);

    struct SCase
    {
        std::uint8_t in[4];
        std::uint8_t out[4];
    };
    const SCase cases[] = {
        {{0, 0, 0, 0}, {0, 0, 0, 255}},               // zero length gives black
        {{255, 0, 0, 0}, {255, 0, 0, 0}},             // already unit
        {{10, 0, 0, 0}, {255, 0, 0, 0}},              // scaled up
        {{255, 255, 0, 0}, {180, 180, 0, 0}},         // 255 / sqrt(2) = 180.3
        {{255, 255, 255, 255}, {128, 128, 128, 128}}, // 127.5 ties to even
    };
    for (const SCase& item : cases)
    {
        std::uint8_t out[4] = {};
        // The length covers all four bytes: four times 255 has length 510, so each component is
        // 0.5 before scaling back to 255.
        normalizeUByte4(item.in, out);
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(item.out[i], out[i]) << "component " << i << " of case " << int(item.in[0]);
        }
    }
}

TEST(MathVector, ServicesOtherModulesUse)
{
    // SVec2DF: one value for both components; component-wise division refuses a zero divisor.
    EXPECT_EQ(3.0f, SVec2DF(3.0f).y);
    const SVec2DF quotient = SVec2DF(6.0f, -1.0f) / SVec2DF(4.0f, 0.5f);
    EXPECT_EQ(1.5f, quotient.x);
    EXPECT_EQ(-2.0f, quotient.y);
    // The second divisor holds -0, which compares equal to 0 and must be refused as well.
    for (const SVec2DF& divisor : {SVec2DF(0.0f, 1.0f), SVec2DF(1.0f, -0.0f)})
    {
        try
        {
            (void)(SVec2DF(1.0f, 1.0f) / divisor);
            // Reached only when the division did not throw.
            ADD_FAILURE() << "no failure";
        }
        catch (const CInvalidOperationException& exception)
        {
            EXPECT_STREQ(exception.getMessage().getBuffer(), "Division by zero!\n");
        }
    }

    // lerp: (1 - t) a + t b per component, ends exact.
    const SVec3DF a(1.0f, -2.0f, 4.0f), b(3.0f, 2.0f, -4.0f);
    // The x component is 0.75 * 1 + 0.25 * 3 = 1.5.
    const SVec3DF mid = SVec3DF::lerp(a, b, 0.25f);
    EXPECT_EQ(1.5f, mid.x);
    EXPECT_EQ(-1.0f, mid.y);
    EXPECT_EQ(2.0f, mid.z);
    EXPECT_EQ(-4.0f, SVec3DF::lerp(a, b, 1.0f).z);
    EXPECT_EQ(SVec3DD(2, 0, 0), SVec3DD::lerp(SVec3DD(0, -1, 1), SVec3DD(4, 1, -1), 0.5));
    EXPECT_EQ(SVec3DD(0, -1, 1), SVec3DD::lerp(SVec3DD(0, -1, 1), SVec3DD(4, 1, -1), 0.0));

    // SVec4DF *= SVec4DF multiplies component by component in place.
    SVec4DF colour(0.5f, 2.0f, -1.0f, 1.0f);
    colour *= SVec4DF(2.0f, 0.25f, 3.0f, 0.0f);
    EXPECT_EQ(1.0f, colour.x);
    EXPECT_EQ(0.5f, colour.y);
    EXPECT_EQ(-3.0f, colour.z);
    EXPECT_EQ(0.0f, colour.w);
}
