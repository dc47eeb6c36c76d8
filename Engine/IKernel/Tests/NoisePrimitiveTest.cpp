/*
 * Tests the noise primitives against known values, plain reference implementations and properties
 * such as range, period and wrap. A shared fixture builds the permutation, gradient and value
 * tables and the random image once, and the tests read those globals directly to work out what a
 * primitive should return. Sample points come from a reseeded generator, so a failure repeats with
 * the same points. Four-wide and many-point forms are compared with the scalar form for exact
 * equality, while float and double forms are only compared within a tolerance. The feature point
 * list is different: it is built on first use from the random state of the caller, so its tests
 * adapt to whatever layout they find.
 */
#include "IKernel/Maths/Rand.h"
#include "IKernel/Resources/Procedural/Noise.h"
#include "IKernel/Types/CArray.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    // The tables are built once for the whole suite and then shared by its tests, so a test that
    // rebuilds them has to leave them complete for the next one. Releasing before the build makes
    // the setup work whatever ran earlier.
    class NoiseTest : public ::testing::Test
    {
    protected:
        static void SetUpTestSuite()
        {
            releaseNoiseImages();
            initNoiseTables();
            initRandomNoiseImage();
        }

        static void TearDownTestSuite() { releaseNoiseImages(); }
    };

    const SVec3DF kSelfTestPoints[4] = {
        SVec3DF(5.6938386f, -3.8651693f, -2.2037416f), SVec3DF(6.461073f, -8.302561f, -4.2368846f),
        SVec3DF(-6.1613817f, 9.996948f, -3.2334363f), SVec3DF(1.5359962f, 9.561144f, -4.2149115f)};
    // Expected results for the points above, in the same order, compared with a tolerance of
    // 0.001.
    const float kSelfTestValues[4] = {-0.07825f, -0.082621f, 0.191137f, -0.080354f};

    // Independent stream of the Windows C runtime generator after srand(0).
    std::vector<int> windowsRandAfterSeed0(size_t count)
    {
        std::vector<int> values;
        // Unsigned, so that the multiplication wraps modulo 2^32, as the generator needs.
        uint32_t state = 0;
        for (size_t i = 0; i < count; ++i)
        {
            // The first step gives state 2531011, and 2531011 >> 16 is 38, the first value. The
            // mask keeps 15 bits, so values run from 0 to 32767.
            state = state * 214013u + 2531011u;
            values.push_back(static_cast<int>((state >> 16) & 0x7fffu));
        }
        return values;
    }

    // Points spread over positive and negative cells, from a fixed seed.
    std::vector<SVec3DF> primitiveSamplePoints(size_t count, float extent)
    {
        // Reseeding gives each call the same sequence, so a larger count only extends a smaller
        // one. It also overwrites the random state of the calling thread.
        Orvane::Engine::srand(1234);
        std::vector<SVec3DF> points;
        for (size_t i = 0; i < count; ++i)
        {
            SVec3DF point;
            // Maps a draw of 0 to -extent and a draw of 32767 to +extent.
            point.x = (Orvane::Engine::rand() / 32767.0f * 2.0f - 1.0f) * extent;
            point.y = (Orvane::Engine::rand() / 32767.0f * 2.0f - 1.0f) * extent;
            point.z = (Orvane::Engine::rand() / 32767.0f * 2.0f - 1.0f) * extent;
            points.push_back(point);
        }
        return points;
    }
} // namespace

TEST_F(NoiseTest, TablesFollowTheRuntimeSequenceAndArePermutations)
{
    // A set drops duplicates, so 256 distinct values with minimum 0 and maximum 255 can only be a
    // permutation of 0 to 255.
    std::set<int32_t> perlin(kPerlinPermutation, kPerlinPermutation + 256);
    EXPECT_EQ(perlin.size(), 256u);
    EXPECT_EQ(*perlin.begin(), 0);
    EXPECT_EQ(*perlin.rbegin(), 255);

    // rand() after srand(0) starts 38, 7719, 21238: values 0, 1, 2 go to slots 38, 39, 246.
    EXPECT_EQ(g_permutation[38], 0);
    // The slot is the draw modulo 256: 7719 - 30 * 256 = 39, and 21238 - 82 * 256 = 246.
    EXPECT_EQ(g_permutation[39], 1);
    EXPECT_EQ(g_permutation[246], 2);

    std::set<int32_t> firstHalf(g_permutation, g_permutation + 256);
    EXPECT_EQ(firstHalf.size(), 256u);
    for (int i = 0; i < 256; ++i)
    {
        // The second half repeats the first, so a lookup such as P[P[x] + y], whose index can
        // reach 255 + 255 = 510, needs no further wrap.
        ASSERT_EQ(g_permutation[i + 256], g_permutation[i]);
        ASSERT_EQ(g_permutationSingle[i], g_permutation[i]);
        ASSERT_EQ(g_referencePermutation[i], kPerlinPermutation[i]);
        ASSERT_EQ(g_referencePermutation[i + 256], kPerlinPermutation[i]);
        // Entries 0 to 255 map linearly to -0.7 to 0.7, so 0 gives -0.7 and 255 gives 0.7.
        ASSERT_NEAR(g_valueTable[i], 0.7 * (kPerlinPermutation[i] / 255.0 * 2.0 - 1.0), 1e-6);
        ASSERT_EQ(g_valueTable[i + 256], g_valueTable[i]);
    }

    // Rebuilding after other rand use gives the same tables.
    int32_t before[512];
    std::memcpy(before, g_permutation, sizeof(before));
    // Leaves the generator in a foreign state. A rebuild that did not seed for itself would now
    // shuffle differently.
    Orvane::Engine::srand(99);
    Orvane::Engine::rand();
    releaseNoiseImages();
    initNoiseTables();
    // The rebuild has to restore the random image as well, because the release dropped both and
    // later tests read it.
    initRandomNoiseImage();
    EXPECT_EQ(std::memcmp(before, g_permutation, sizeof(before)), 0);
}

TEST_F(NoiseTest, ImagesHoldThePermutationGradientsAndTheRandomBytes)
{
    ASSERT_NE(g_gpuPermPixels, nullptr);
    // Texel (0, 0) hashes as P[(P[0] + 0) mod 256], and P[0] is 151 in Perlin's table.
    const int32_t h = kPerlinPermutation[151];
    const int32_t* g = kGradients16[h % 16];
    // A gradient component of -1, 0 or 1 is stored as 0, 64 or 128, so that it fits an unsigned
    // byte.
    EXPECT_EQ(g_gpuPermPixels[0], (g[0] + 1) * 64);
    EXPECT_EQ(g_gpuPermPixels[1], (g[1] + 1) * 64);
    EXPECT_EQ(g_gpuPermPixels[2], (g[2] + 1) * 64);
    EXPECT_EQ(g_gpuPermPixels[3], h);
    // Pixel (x 3, y 2): h = P[(P[3] + 2) mod 256] = P[93] = 102, gradient 6 = (-1, 0, 1).
    const uint8_t* pixel = g_gpuPermPixels + (2 * 256 + 3) * 4;
    EXPECT_EQ(pixel[3], 102);
    EXPECT_EQ(pixel[0], 0);
    EXPECT_EQ(pixel[1], 64);
    EXPECT_EQ(pixel[2], 128);

    ASSERT_NE(g_randomNoisePixels, nullptr);
    const std::vector<int> sequence = windowsRandAfterSeed0(256 * 256 * 4);
    for (size_t i = 0; i < sequence.size(); ++i)
    {
        // The bytes take the draws in order, with no channel skipped, each reduced modulo 256: 38,
        // 7719 and 21238 become 38, 39 and 246.
        ASSERT_EQ(g_randomNoisePixels[i], sequence[i] % 256) << i;
    }
}

TEST_F(NoiseTest, HashNoiseKnownValuesAndFourWideLanes)
{
    SNoisePoints4F floats;
    SNoisePoints4D doubles;
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_NEAR(hashNoise(kSelfTestPoints[i]), kSelfTestValues[i], 0.001f);
        floats.x[i] = kSelfTestPoints[i].x;
        floats.y[i] = kSelfTestPoints[i].y;
        floats.z[i] = kSelfTestPoints[i].z;
        doubles.x[i] = kSelfTestPoints[i].x;
        doubles.y[i] = kSelfTestPoints[i].y;
        doubles.z[i] = kSelfTestPoints[i].z;
    }
    // Four floats fill 16 bytes, and the buffer is aligned to that size as vector stores may
    // require.
    alignas(16) float lanes[4];
    hashNoise4(floats, lanes);
    for (int i = 0; i < 4; ++i)
    {
        // Exact equality is intended: the wide form must round at each step as the scalar form
        // does, so that callers can mix the two without seams.
        EXPECT_EQ(lanes[i], hashNoise(kSelfTestPoints[i]));
    }

    EXPECT_EQ(noiseHash(0), 23821);
    EXPECT_EQ(noiseHash(1), 9573);
    // Follows from the hash above: 0.707 - 23821 * 4.315449e-5 = -0.320983. The next point uses
    // hash 9573 and gives 0.293882.
    EXPECT_NEAR(hashNoise(SVec3DF(0, 0, 0)), -0.320983f, 1e-5f);
    EXPECT_NEAR(hashNoise(SVec3DF(1, 0, 0)), 0.293882f, 1e-5f);
    EXPECT_NEAR(hashNoise(SVec3DD(1, 0, 0)), 0.293882f, 1e-5f);

    // Every lane equals the scalar value, far from the origin and on both sides of it, in both precisions.
    const std::vector<SVec3DF> points = primitiveSamplePoints(4000, 3000.0f);
    for (size_t i = 0; i + 4 <= points.size(); i += 4)
    {
        for (int lane = 0; lane < 4; ++lane)
        {
            const SVec3DF& p = points[i + lane];
            floats.x[lane] = p.x;
            floats.y[lane] = p.y;
            floats.z[lane] = p.z;
            // The factor moves the double points to other places than the float ones, so the two
            // loops below do not test the same cells.
            doubles.x[lane] = p.x * 1.5;
            doubles.y[lane] = p.y * 1.5;
            doubles.z[lane] = p.z * 1.5;
        }
        hashNoise4(floats, lanes);
        for (int lane = 0; lane < 4; ++lane)
        {
            ASSERT_EQ(lanes[lane], hashNoise(points[i + lane]));
        }
        hashNoise4(doubles, lanes);
        for (int lane = 0; lane < 4; ++lane)
        {
            ASSERT_EQ(lanes[lane], hashNoise(SVec3DD(doubles.x[lane], doubles.y[lane], doubles.z[lane])));
        }
    }
}

// Each lane of the four-wide texture noise is its point's scalar value, bit for bit: near and far from the origin,
// on lattice planes, at the edges of the wrap and of the integer range, and for values no lattice holds.
TEST_F(NoiseTest, TextureNoiseFourWideLanesAreTheScalarBits)
{
    std::vector<SVec3DF> points;
    // The extents go from a few cells around the origin, past 2^23, where a float has no fraction
    // bits left, to beyond the 32-bit integer range.
    for (const float extent : {3.0f, 3000.0f, 3e7f, 3e9f})
    {
        const std::vector<SVec3DF> sampled = primitiveSamplePoints(1000, extent);
        points.insert(points.end(), sampled.begin(), sampled.end());
    }
    // 8388607.5 is the last float below 2^23 that has a fraction. 2147483520 is the largest float
    // below 2^31, and -2147483904 is the first one below -2^31, so both sides of each limit are
    // covered.
    const float edges[] = {0.0f,          -0.0f,         -0.5f,         -1.0f,        255.5f,       256.0f,
                           -256.0f,       8388607.5f,    -8388607.5f,   8388608.0f,   2147483520.0f, -2147483648.0f,
                           2147483648.0f, -2147483904.0f, 1e30f,        INFINITY,     -INFINITY,    NAN};
    for (const float a : edges)
    {
        for (const float b : edges)
        {
            // The 18 values in all pairs, placed on two different pairs of axes, add 648 points.
            // With the 4000 samples that is 4648, a multiple of four, so the loop below leaves
            // none out.
            points.emplace_back(a, b, 0.25f);
            points.emplace_back(0.75f, a, b);
        }
    }
    // Comparing bits tells -0.0 from 0.0, which a float comparison would not, and lets a NaN match
    // a NaN.
    const auto bits = [](float v) -> std::uint32_t
    {
        if (std::isnan(v))
        {
            return 0x7fc00000u; // which NaN an operation gives is the compiler's choice, in the scalar form too
        }
        std::uint32_t u;
        std::memcpy(&u, &v, sizeof(u));
        return u;
    };
    SNoisePoints4F lanes;
    alignas(16) float values[4];
    for (size_t i = 0; i + 4 <= points.size(); i += 4)
    {
        for (int lane = 0; lane < 4; ++lane)
        {
            lanes.x[lane] = points[i + lane].x;
            lanes.y[lane] = points[i + lane].y;
            lanes.z[lane] = points[i + lane].z;
        }
        textureNoise4(lanes, values);
        for (int lane = 0; lane < 4; ++lane)
        {
            const SVec3DF& p = points[i + lane];
            ASSERT_EQ(bits(values[lane]), bits(textureNoise(p))) << p.x << " " << p.y << " " << p.z;
        }
    }
}

TEST_F(NoiseTest, SelfTestLogsAndSetsTheFlag)
{
    Testing::CLogCapture capture;
    // Cleared first, so that the 1 checked below can only come from this run.
    g_simdNoise = 0;
    EXPECT_TRUE(runNoiseSelfTest());
    EXPECT_EQ(g_simdNoise, 1);
    const std::string log = capture.read();
    // Only the leading digits are matched, because the last printed digits may differ by rounding.
    EXPECT_NE(log.find("SIMD Noise test\n  Expected: -0.07"), std::string::npos) << log;
    EXPECT_NE(log.find("  Got:      -0.07"), std::string::npos) << log;
    EXPECT_TRUE(Testing::endsWith(log, "SIMD Noise test success!\n")) << log;
}

TEST_F(NoiseTest, LatticePointsGiveTheDocumentedValues)
{
    // Even and odd integers, negative ones too: at an odd integer the cell is one lower with fraction 1.
    const int coordinates[] = {0, 1, 2, 3, -1, -2, -7, 254, 255, 256, 1001};
    for (int x : coordinates)
    {
        for (int y : {0, 1, -3, 200})
        {
            for (int z : {0, 5, -8})
            {
                const SVec3DF pf(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
                const SVec3DD pd(x, y, z);
                // A gradient is multiplied by the offset from its corner, which is zero at a
                // lattice point, so the result must be exactly 0. The rounding behind the cell
                // choice goes to even: 3 - 0.5 = 2.5 gives cell 2 and fraction 1, while 2 - 0.5 =
                // 1.5 gives cell 2 and fraction 0.
                EXPECT_EQ(improvedNoise(pf), 0.0f) << x << " " << y << " " << z;
                EXPECT_EQ(improvedNoise(pd), 0.0f);
                EXPECT_EQ(textureNoise(pf), 0.0f);

                const int32_t* P = g_permutation;
                // The mask wraps negative coordinates too: -1 becomes 255, -7 becomes 249, and
                // 1001 becomes 233.
                const float entry = g_valueTable[P[P[x & 255] + (y & 255)] + (z & 255)];
                // An odd coordinate interpolates to the entry with fraction 1: equal up to rounding.
                EXPECT_NEAR(valueNoise(pf), entry, 1e-6f) << x << " " << y << " " << z;
                EXPECT_NEAR(valueNoise(pd), entry, 1e-6f);

                // The three coordinates are folded into one integer before hashing. For (1, 1, 5)
                // that is 1 + 57 + 565 = 623; with negative coordinates n goes below zero, which
                // the hash has to accept.
                const int32_t n = x + 57 * y + 113 * z;
                EXPECT_FLOAT_EQ(hashNoise(pf), 0.707f - noiseHash(n) * 4.315449e-5f);
            }
        }
    }
    // Only the origin is checked, since integer points are in general not corners of the skewed
    // simplex grid. There the own corner has offset zero, and the other three lie at a squared
    // distance of at least 0.75, outside the 0.6 falloff.
    EXPECT_EQ(simplexNoise(SVec3DF(0, 0, 0)), 0.0f);
    EXPECT_EQ(simplexNoise(SVec3DD(0, 0, 0)), 0.0f);
}

TEST_F(NoiseTest, PrimitivesStayInTheirRangesAndPrecisionsAgree)
{
    const std::vector<SVec3DF> points = primitiveSamplePoints(20000, 600.0f);
    float simplexMin = 0, simplexMax = 0, improvedMin = 0, improvedMax = 0, textureMin = 0, textureMax = 0;
    for (const SVec3DF& p : points)
    {
        const SVec3DD pd(p);
        const float value = valueNoise(p);
        // The table entries lie in -0.7 to 0.7, and blending between entries must not leave that
        // range.
        ASSERT_GE(value, -0.7f);
        ASSERT_LE(value, 0.7f);
        const float hash = hashNoise(p);
        // The bounds are the lattice formula for the hashes 32767 and 0: 0.707 - 1.41404 =
        // -0.70704, and 0.707.
        ASSERT_GE(hash, 0.707f - 1.41404f);
        ASSERT_LE(hash, 0.707f);

        const float simplex = simplexNoise(p);
        simplexMin = std::min(simplexMin, simplex);
        simplexMax = std::max(simplexMax, simplex);
        const float improved = improvedNoise(p);
        improvedMin = std::min(improvedMin, improved);
        improvedMax = std::max(improvedMax, improved);
        const float texture = textureNoise(p);
        textureMin = std::min(textureMin, texture);
        textureMax = std::max(textureMax, texture);

        // Double points choose the same cell; the rest is float (simplex in double to the end).
        ASSERT_NEAR(simplexNoise(pd), simplex, 2e-3f);
        ASSERT_NEAR(improvedNoise(pd), improved, 2e-3f);
        ASSERT_NEAR(valueNoise(pd), value, 2e-3f);
        ASSERT_NEAR(hashNoise(pd), hash, 2e-3f);
    }
    // About [-1, 1], and not flat.
    for (float bound : {simplexMax, improvedMax, textureMax, -simplexMin, -improvedMin, -textureMin})
    {
        // The minima are negated in the list, so the same two checks serve both ends: each extreme
        // has to pass 0.3 in size and stay under 1.1.
        EXPECT_GT(bound, 0.3f);
        EXPECT_LT(bound, 1.1f);
    }
}

namespace
{
    // Ken Perlin's improved noise written out plainly with its branching grad, on the shuffled table.
    float referenceImproved(float x, float y, float z)
    {
        // The fade curve keeps 0, 0.5 and 1 in place and is flat at both ends, which hides the
        // cell borders. For 0.5: 0.125 * (0.5 * (3 - 15) + 10) = 0.5.
        auto fade = [](float t) { return t * t * t * (t * (t * 6 - 15) + 10); };
        auto lerp = [](float t, float a, float b) { return a + t * (b - a); };
        auto grad = [](int hash, float gx, float gy, float gz)
        {
            // The low four bits choose two axes and their signs. For h = 5, u is x and v is z; bit
            // 0 negates u and bit 1 is clear, so the result is -x + z.
            const int h = hash & 15;
            const float u = h < 8 ? gx : gy;
            const float v = h < 4 ? gy : h == 12 || h == 14 ? gx : gz;
            return ((h & 1) == 0 ? u : -u) + ((h & 2) == 0 ? v : -v);
        };
        // Rounding x - 0.5 serves as the floor: 2.3 gives 2 and -0.3 gives -1. An odd integer
        // falls into the cell below with fraction 1. A true floor would choose another cell there,
        // and the exact comparison with the library could break.
        const int cx = static_cast<int>(std::nearbyint(x - 0.5f));
        const int cy = static_cast<int>(std::nearbyint(y - 0.5f));
        const int cz = static_cast<int>(std::nearbyint(z - 0.5f));
        const int X = cx & 255, Y = cy & 255, Z = cz & 255;
        // From here on x, y and z are offsets inside the cell, from 0 to 1. The hash indices above
        // have to be taken before this.
        x -= cx, y -= cy, z -= cz;
        const float u = fade(x), v = fade(y), w = fade(z);
        const int32_t* p = g_permutation;
        // A is at most 255 + 255 = 510, so even A + 1 stays inside the 512 entries of the doubled
        // table.
        const int A = p[X] + Y, AA = p[A] + Z, AB = p[A + 1] + Z, B = p[X + 1] + Y, BA = p[B] + Z, BB = p[B + 1] + Z;
        return lerp(w,
                    lerp(v, lerp(u, grad(p[AA], x, y, z), grad(p[BA], x - 1, y, z)),
                         lerp(u, grad(p[AB], x, y - 1, z), grad(p[BB], x - 1, y - 1, z))),
                    lerp(v, lerp(u, grad(p[AA + 1], x, y, z - 1), grad(p[BA + 1], x - 1, y, z - 1)),
                         lerp(u, grad(p[AB + 1], x, y - 1, z - 1), grad(p[BB + 1], x - 1, y - 1, z - 1))));
    }
} // namespace

namespace
{
    // Gustavson's simplex noise written out from its reference form, on the reference table, in double.
    double referenceSimplex(double x, double y, double z)
    {
        // These are the float roundings of 1/3 and 1/6 widened to double. Exact double fractions
        // would shift the result slightly, which matters at the 1e-6 tolerance used below.
        const double F3 = 0.33333334f, G3 = 0.16666667f;
        const double s = (x + y + z) * F3;
        const int i = static_cast<int>(std::nearbyint(x + s - 0.5));
        const int j = static_cast<int>(std::nearbyint(y + s - 0.5));
        const int k = static_cast<int>(std::nearbyint(z + s - 0.5));
        // Undoes the skew, so that c0 is the offset from the first corner in ordinary space.
        const double t = (i + j + k) * G3;
        const double c0[3] = {x - (i - t), y - (j - t), z - (k - t)};
        int o1[3], o2[3];
        // The path from the first corner to the last steps along the axes from the largest offset
        // to the smallest. For offsets (0.5, 0.3, 0.1), o1 is (1, 0, 0) and o2 is (1, 1, 0). The
        // mix of >= and < decides ties, and so which corner is used on a shared face.
        if (c0[0] >= c0[1])
        {
            if (c0[1] >= c0[2])
                o1[0] = 1, o1[1] = 0, o1[2] = 0, o2[0] = 1, o2[1] = 1, o2[2] = 0;
            else if (c0[0] >= c0[2])
                o1[0] = 1, o1[1] = 0, o1[2] = 0, o2[0] = 1, o2[1] = 0, o2[2] = 1;
            else
                o1[0] = 0, o1[1] = 0, o1[2] = 1, o2[0] = 1, o2[1] = 0, o2[2] = 1;
        }
        else
        {
            if (c0[1] < c0[2])
                o1[0] = 0, o1[1] = 0, o1[2] = 1, o2[0] = 0, o2[1] = 1, o2[2] = 1;
            else if (c0[0] < c0[2])
                o1[0] = 0, o1[1] = 1, o1[2] = 0, o2[0] = 0, o2[1] = 1, o2[2] = 1;
            else
                o1[0] = 0, o1[1] = 1, o1[2] = 0, o2[0] = 1, o2[1] = 1, o2[2] = 0;
        }
        const int o0[3] = {0, 0, 0}, o3[3] = {1, 1, 1};
        const int* offsets[4] = {o0, o1, o2, o3};
        // The last corner is the first minus (1, 1, 1) plus 3 G3, that is minus 0.5.
        const double shifts[4] = {0.0, G3, F3, 0.0};
        const int32_t* P = g_referencePermutation;
        double sum = 0;
        for (int corner = 0; corner < 4; ++corner)
        {
            const int* o = offsets[corner];
            double c[3];
            for (int axis = 0; axis < 3; ++axis)
            {
                // Each step along an axis also adds one G3 of unskewing: the second corner adds
                // G3, the third adds F3, which is twice G3.
                c[axis] = corner == 3 ? c0[axis] - 0.5 : c0[axis] - o[axis] + shifts[corner];
            }
            // Evaluated from z inwards to x. Each index is at most 255 + 1 + 255 = 511, the last
            // entry of the doubled table.
            const int gi = P[(i & 255) + o[0] + P[(j & 255) + o[1] + P[(k & 255) + o[2]]]] % 12;
            const double tc = 0.6 - c[0] * c[0] - c[1] * c[1] - c[2] * c[2];
            // A corner too far away adds nothing. Without this test the fourth power would turn a
            // negative falloff into a positive contribution.
            if (tc >= 0)
            {
                const int32_t* g = kGradients12[gi];
                sum += tc * tc * tc * tc * (g[0] * c[0] + g[1] * c[1] + g[2] * c[2]);
            }
        }
        return 32 * sum;
    }
} // namespace

TEST_F(NoiseTest, SimplexNoiseIsTheReferenceSimplex)
{
    for (const SVec3DF& p : primitiveSamplePoints(5000, 300.0f))
    {
        const double expected = referenceSimplex(p.x, p.y, p.z);
        // The double form must follow the reference closely; the float form gets a wider margin,
        // because its offsets inside the cell lose digits away from the origin.
        ASSERT_NEAR(simplexNoise(SVec3DD(p)), expected, 1e-6) << p.x << " " << p.y << " " << p.z;
        ASSERT_NEAR(simplexNoise(p), expected, 2e-3) << p.x << " " << p.y << " " << p.z;
    }
}

TEST_F(NoiseTest, ImprovedNoiseIsPerlinsOnTheShuffledTable)
{
    for (const SVec3DF& p : primitiveSamplePoints(5000, 300.0f))
    {
        // Exact equality holds only while the reference does the same float operations in the same
        // order, so rearranging its formulas can fail this test.
        ASSERT_EQ(improvedNoise(p), referenceImproved(p.x, p.y, p.z)) << p.x << " " << p.y << " " << p.z;
    }
}

TEST_F(NoiseTest, TiledImprovedNoiseRepeatsWithThePeriod)
{
    const SVec3DF periodF(8, 8, 8);
    // A different period on each axis, so that mixed-up axes would show.
    const SVec3DD periodD(8, 4, 16);
    for (const SVec3DF& q : primitiveSamplePoints(200, 20.0f))
    {
        // The repeat is checked here for non-negative coordinates only.
        const SVec3DF p(std::fabs(q.x), std::fabs(q.y), std::fabs(q.z));
        const float base = tiledImprovedNoise(p, periodF);
        EXPECT_NEAR(tiledImprovedNoise(p + SVec3DF(8, 0, 0), periodF), base, 1e-4f);
        // Two whole periods along y, where the other two checks move by one.
        EXPECT_NEAR(tiledImprovedNoise(p + SVec3DF(0, 16, 0), periodF), base, 1e-4f);
        EXPECT_NEAR(tiledImprovedNoise(p + SVec3DF(0, 0, 8), periodF), base, 1e-4f);

        const SVec3DD pd(p);
        const float baseD = tiledImprovedNoise(pd, periodD);
        EXPECT_NEAR(tiledImprovedNoise(pd + SVec3DD(8, 4, 16), periodD), baseD, 1e-5f);
    }
}

TEST_F(NoiseTest, TiledImprovedNoiseOfManyPointsIsEachPointsBits)
{
    // Periods that are powers of two and others, negative coordinates, and counts that leave a tail.
    // Points on multiples of the period and far beyond it, of either sign.
    const SVec3DF periods[] = {SVec3DF(8, 8, 8), SVec3DF(1024, 512, 64), SVec3DF(1, 2, 0.5f), SVec3DF(3, 5.5f, 7.25f),
                               SVec3DF(0.75f, 100, 1)};
    std::vector<SVec3DF> points = primitiveSamplePoints(203, 300.0f);
    for (float sign : {1.0f, -1.0f})
    {
        // With sign -1 this is a point of negative zeros, which the bitwise comparison below can
        // tell apart from the positive one.
        points.push_back(sign * SVec3DF(0, 0, 0));
        points.push_back(sign * SVec3DF(8, 16, 1024));
        points.push_back(sign * SVec3DF(3e9f, 7.5f, 0.25f));
    }
    for (const SVec3DF& period : periods)
    {
        // The full list has 203 + 6 = 209 points, which is 26 * 8 + 1, so a group of four or eight
        // leaves one point over. Count 0 must write nothing.
        for (std::size_t count : {std::size_t{0}, std::size_t{7}, std::size_t{8}, points.size()})
        {
            // One element more than needed, filled with a marker that shows a write past the end.
            std::vector<float> out(count + 1, 12345.0f);
            tiledImprovedNoise(points.data(), count, period, out.data());
            for (std::size_t i = 0; i < count; ++i)
            {
                const float one = tiledImprovedNoise(points[i], period);
                ASSERT_EQ(std::memcmp(&out[i], &one, sizeof(float)), 0)
                    << period.x << " " << i << ": " << out[i] << " " << one;
            }
            EXPECT_EQ(out[count], 12345.0f) << "nothing is written past the points";
        }
    }
}

TEST_F(NoiseTest, FeaturePointPitsAndRims)
{
    const CArray<SVec3DF>& list = getFeaturePoints();
    ASSERT_EQ(list.getSize(), 50u);
    // The list is drawn from the random state of whoever calls first, so nothing below may rely on one
    // layout: offsets go along an axis where they are exact in float and stay inside [0, 256).
    const SVec3DF first = list[0];
    const SVec3DF axes[] = {SVec3DF(1, 0, 0), SVec3DF(-1, 0, 0), SVec3DF(0, 1, 0),
                            SVec3DF(0, -1, 0), SVec3DF(0, 0, 1), SVec3DF(0, 0, -1)};
    // Looks for an axis along which the point at the given distance is inside the range and
    // subtracts back to exactly that distance. Without the exactness check, rounding could move a
    // probe across one of the sharp steps tested below. When it returns false, p holds the last
    // failed attempt.
    auto exactlyAway = [&](const SVec3DF& from, float distance, SVec3DF& p)
    {
        for (const SVec3DF& axis : axes)
        {
            p = from + axis.scaled(distance);
            const SVec3DF back = p - from;
            if (p.x >= 0 && p.y >= 0 && p.z >= 0 && p.x < 256 && p.y < 256 && p.z < 256 &&
                back.x == axis.x * distance && back.y == axis.y * distance && back.z == axis.z * distance)
            {
                return true;
            }
        }
        return false;
    };
    // Up to distance 30 the value follows 2 * (d / 30)^8 - 1, which is -1 at the point and 1 at
    // distance 30.
    EXPECT_EQ(featurePointNoise(first), -1.0f);
    // The first listed point wins wherever it reaches.
    SVec3DF probe;
    ASSERT_TRUE(exactlyAway(first, 30.0f, probe));
    EXPECT_EQ(featurePointNoise(probe), 1.0f);
    ASSERT_TRUE(exactlyAway(first, 1.0f, probe));
    // The power term is only about 3e-12 here, so the result is close to -0.75: the pit value plus
    // an extra 0.25 that is absent at distances 0 and 30.
    EXPECT_FLOAT_EQ(featurePointNoise(probe), 2.0f * std::pow(1.0f / 30, 8) - 1 + 0.25f);

    // Distance 31 from one point, farther than 32 from every other: the rim value 0.25.
    auto farFromOthers = [&](const SVec3DF& q, uint64_t own, float limit)
    {
        for (uint64_t i = 0; i < list.getSize(); ++i)
        {
            SVec3DF d = list[i] - q;
            // Distances are measured on a volume that wraps at 256, so a difference of 250 along
            // an axis counts as 6.
            for (float* c : {&d.x, &d.y, &d.z})
            {
                *c = std::fabs(*c);
                *c = std::min(*c, 256.0f - *c);
            }
            if (i != own && d.length() <= limit)
            {
                return false;
            }
        }
        return true;
    };
    bool foundRim = false;
    for (uint64_t i = 0; i < list.getSize() && !foundRim; ++i)
    {
        SVec3DF rim;
        // The limit is a little over 32, so that rounding cannot let another point reach the
        // probe.
        if (exactlyAway(list[i], 31.0f, rim) && farFromOthers(rim, i, 32.5f))
        {
            EXPECT_FLOAT_EQ(featurePointNoise(rim), 0.25f) << i;
            foundRim = true;
        }
    }
    EXPECT_TRUE(foundRim) << "no point with a rim clear of the others";

    // Wraps every 256 for non-negative points; zero far from every point; no double form.
    bool foundEmpty = false;
    for (const SVec3DF& q : primitiveSamplePoints(3000, 256.0f))
    {
        // On a 1/64 grid, so that adding 256 or 512 is exact.
        const SVec3DF p(std::round(std::fabs(q.x) * 64) / 64, std::round(std::fabs(q.y) * 64) / 64,
                        std::round(std::fabs(q.z) * 64) / 64);
        const float value = featurePointNoise(p);
        EXPECT_EQ(featurePointNoise(p + SVec3DF(256, 0, 0)), value);
        EXPECT_EQ(featurePointNoise(p + SVec3DF(0, 0, 512)), value);
        // The list size equals no index, so no point is exempt and all of them have to be far
        // away.
        if (!foundEmpty && farFromOthers(p, list.getSize(), 33.0f))
        {
            EXPECT_EQ(value, 0.0f);
            foundEmpty = true;
        }
        EXPECT_EQ(featurePointNoise(SVec3DD(p)), 0.0f);
    }
}

TEST_F(NoiseTest, CellNoiseAndRandomCellVectors)
{
    const SVec4DF shape(-1.0f, 0.3f, 2.0f, 1.0f);
    bool sawFeature = false;
    for (const SVec3DF& p : primitiveSamplePoints(2000, 100.0f))
    {
        // With 1.5 as the second argument the result is 0 at each sample; with 0.5, below, some
        // samples must be negative.
        EXPECT_EQ(cellNoise(p, 1.5f, shape), 0.0f);
        const float value = cellNoise(p, 0.5f, shape);
        ASSERT_GE(value, -1.0f);
        ASSERT_LE(value, 1.0f);
        sawFeature = sawFeature || value < 0.0f;
    }
    EXPECT_TRUE(sawFeature);

    // Cell (0, 0, 0) reads texel (0, 0): the first four bytes of the random image.
    const SVec4DF origin = randomCellVector(0, 0, 0);
    // Bytes become floats by dividing by 255, so the first byte, 38, gives about 0.149.
    EXPECT_FLOAT_EQ(origin.x, g_randomNoisePixels[0] / 255.0f);
    EXPECT_FLOAT_EQ(origin.w, g_randomNoisePixels[3] / 255.0f);
    // Negative cells and cells far beyond the image size must still give components from 0 to 1.
    const SVec4DF other = randomCellVector(-17, 40000, 3);
    for (float c : {other.x, other.y, other.z, other.w})
    {
        EXPECT_GE(c, 0.0f);
        EXPECT_LE(c, 1.0f);
    }
}

TEST(NoiseFloorTest, FloorTruncatesAndKeepsValuesOutsideTheIntegerRange)
{
    // Truncation alone would turn -0.25 into 0 and -1.5 into -1, so negative fractions need one
    // taken off, while -2.0 must stay. 3e9 does not fit a 32-bit integer and has to come back
    // unchanged.
    const struct
    {
        float in;
        float out;
    } cases[] = {{1.5f, 1.0f},    {-1.5f, -2.0f}, {-2.0f, -2.0f}, {0.0f, 0.0f},
                 {-0.25f, -1.0f}, {3e9f, 3e9f},   {-3e9f, -3e9f}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(SVec3DF(c.in, 0, 0).floor().x, c.out) << c.in;
        EXPECT_EQ(SVec3DF(0, 0, c.in).floor().z, c.out) << c.in;
    }
    EXPECT_TRUE(std::isnan(SVec3DF(NAN, 0, 0).floor().x));
}

TEST(NoiseFeaturePointTest, FirstUseFromManyThreadsBuildsOneList)
{
    // Each thread has its own rand state, so a second build would differ; every caller must see one list.
    std::vector<std::thread> threads;
    // Sized before the threads start, so nothing reallocates, and each thread writes only its own
    // element. No lock is needed.
    std::vector<const SVec3DF*> seen(8, nullptr);
    std::vector<float> values(8, 0.0f);
    for (int i = 0; i < 8; ++i)
    {
        threads.emplace_back(
            [i, &seen, &values]
            {
                Orvane::Engine::srand(1000 + i);
                values[i] = featurePointNoise(SVec3DF(10.5f, 20.25f, 30.75f));
                // The address identifies the list: equal pointers show that the threads read the
                // same storage, not equal copies.
                seen[i] = &getFeaturePoints()[0];
            });
    }
    for (std::thread& thread : threads)
    {
        // Joining makes the writes of all threads visible before the comparisons below.
        thread.join();
    }
    ASSERT_EQ(getFeaturePoints().getSize(), 50u);
    for (int i = 1; i < 8; ++i)
    {
        EXPECT_EQ(seen[i], seen[0]);
        EXPECT_EQ(values[i], values[0]);
    }
}
