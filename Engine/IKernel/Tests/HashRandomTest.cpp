/*
 * Checks that the hash-based random draws depend on the seed alone and stay within their inclusive
 * bounds, and that an axis-angle matrix turns row vectors the expected way.
 */
#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IKernel/Maths/HashRandom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace Orvane::Engine;

TEST(HashRandom, KnownValuesAndPureness)
{
    // hashInt(0): p = (2 >> 24) + 1 = 1, q = 1 XOR (1 >> 16) = 1.
    static_assert(hashInt(0u) == 1u);
    EXPECT_EQ(1873697746u, hashInt(1u));
    EXPECT_EQ(hashRandom(99u, -2.0f, 3.0f), hashRandom(99u, -2.0f, 3.0f));
    EXPECT_NE(hashRandom(99u, 0.0f, 1.0f), hashRandom(100u, 0.0f, 1.0f));
}

TEST(HashRandom, DrawsStayWithinTheirRanges)
{
    for (std::uint32_t seed = 0; seed < 20000; ++seed)
    {
        // The unsigned product wraps modulo 2^32, and an odd factor keeps different seeds
        // different.
        const std::uint32_t s = seed * 2654435761u;
        const float f = hashRandom(s, -3.5f, 7.25f);
        ASSERT_GE(f, -3.5f) << s;
        ASSERT_LE(f, 7.25f) << s;
        // Runs from 0 to 49; at 0 both bounds meet and the draw has a single allowed value.
        const std::int32_t d = static_cast<std::int32_t>(seed % 50u);
        const std::int32_t i = hashRandomInt(s, -d, d);
        ASSERT_GE(i, -d) << s;
        ASSERT_LE(i, d) << s;
    }
    // The whole 32-bit range hands the hash back unchanged instead of dividing by zero.
    EXPECT_EQ(static_cast<std::int32_t>(hashInt(hashInt(5u)) + 0x80000000u), hashRandomInt(5u, INT32_MIN, INT32_MAX));
}

TEST(HashRandom, AxisAngleRotationTurnsRowVectors)
{
    // A quarter turn about y takes +x to -z and +z to +x.
    const SMatrix44F m = SMatrix44F::rotationAxisAngle(SVec3DF(0, 1, 0), std::numbers::pi_v<float> / 2.0f);
    const SVec3DF x = m.transformPoint(SVec3DF(1, 0, 0));
    const SVec3DF z = m.transformPoint(SVec3DF(0, 0, 1));
    EXPECT_NEAR(0.0f, x.x, 1e-6f);
    EXPECT_NEAR(0.0f, x.y, 1e-6f);
    EXPECT_NEAR(-1.0f, x.z, 1e-6f);
    EXPECT_NEAR(1.0f, z.x, 1e-6f);
    EXPECT_NEAR(0.0f, z.y, 1e-6f);
    EXPECT_NEAR(0.0f, z.z, 1e-6f);
    // Angle 0 is the identity whatever the axis.
    const SMatrix44F identity = SMatrix44F::rotationAxisAngle(SVec3DF(0, 1, 0), 0.0f);
    for (int k = 0; k < 16; ++k)
    {
        // Compared exactly, since sin 0 and cos 0 are exact.
        EXPECT_EQ(SMatrix44F().m[k], identity.m[k]) << k;
    }
}
