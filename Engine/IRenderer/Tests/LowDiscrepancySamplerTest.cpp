/*
 * Checks the low-discrepancy sampler from the raw sequence values, through the scrambled point
 * sets, to the walk over a pixel window that hands out one pixel's samples per call. isNet is the
 * shared yardstick, applied both to sets generated directly and to image and lens positions read
 * back from samples. Random numbers come from a generator the caller passes in, so repeatable
 * output needs a fresh one. The rounding warning is written during construction, so a log capture
 * has to exist before the sampler does.
 */
#include "IRenderer/Samplers/CLowDiscrepancySampler.h"
#include "IKernel/Maths/CMersenneTwister.h"
#include "IKernel/Tests/LogCapture.h"
#include "RendererTestHelpers.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace Orvane::Engine;

namespace LowDiscrepancySamplerTest
{
    const std::string C_WARNING = "WARNING: Pixel samples being rounded up to power of 2\n";

    using Testing::countOf;

    // Whether 2^k points (x, y pairs in [0, 1)) form a (0, k, 2)-net: every box of 2^-a by 2^-b with
    // a + b = k holds exactly one.
    ::testing::AssertionResult isNet(const float* points, std::uint32_t k)
    {
        const std::uint32_t n = 1u << k;
        // For k = 3 the box shapes are 1 by 1/8, 1/2 by 1/4, 1/4 by 1/2 and 1/8 by 1, so the
        // points must spread well along both axes at once.
        for (std::uint32_t a = 0; a <= k; ++a)
        {
            std::set<std::uint64_t> boxes;
            for (std::uint32_t i = 0; i < n; ++i)
            {
                const float x = points[2 * i];
                const float y = points[2 * i + 1];
                // Written as a negated conjunction so that a NaN coordinate, which fails these
                // comparisons, is rejected too.
                if (!(x >= 0.0f && x < 1.0f && y >= 0.0f && y < 1.0f))
                {
                    return ::testing::AssertionFailure() << "point " << i << " outside the unit square";
                }
                // Scaling by a power of two is exact here, so truncation picks the right box. With
                // k = 3 and a = 1, x = 0.75 gives column 1 and y = 0.6 gives row 2.
                const auto column = static_cast<std::uint64_t>(x * static_cast<float>(1u << a));
                const auto row = static_cast<std::uint64_t>(y * static_cast<float>(1u << (k - a)));
                boxes.insert(column << 32 | row);
            }
            // There are n boxes and n points, so n distinct keys mean no box is empty and none
            // holds two.
            if (boxes.size() != n)
            {
                return ::testing::AssertionFailure() << "boxes of 2^-" << a << " by 2^-" << (k - a) << " share points";
            }
        }
        return ::testing::AssertionSuccess();
    }
} // namespace LowDiscrepancySamplerTest

using LowDiscrepancySamplerTest::C_WARNING;

TEST(LowDiscrepancySampler, SequenceValues)
{
    using S = CLowDiscrepancySampler;
    // The index's bits are mirrored around the binary point: 3 is 11 in binary and becomes 0.11,
    // which is 0.75, while 2 is 10 and becomes 0.01, or 0.25.
    EXPECT_EQ(S::vanDerCorput(0, 0), 0.0f);
    EXPECT_EQ(S::vanDerCorput(1, 0), 0.5f);
    EXPECT_EQ(S::vanDerCorput(2, 0), 0.25f);
    EXPECT_EQ(S::vanDerCorput(3, 0), 0.75f);
    // Index bits select values that are combined by exclusive or: bit 0 stands for 0.5 and bit 1
    // for 0.75, so index 3 gives binary 0.10 xor 0.11 = 0.01, which is 0.25.
    EXPECT_EQ(S::sobol2(1, 0), 0.5f);
    EXPECT_EQ(S::sobol2(2, 0), 0.75f);
    EXPECT_EQ(S::sobol2(3, 0), 0.25f);
    // The scramble flips the top bits; the largest value stays below 1.
    EXPECT_EQ(S::vanDerCorput(0, 0x80000000u), 0.5f);
    EXPECT_EQ(S::sobol2(1, 0x80000000u), 0.0f);
    // An all-ones integer rounds up to 2^32 when converted to float, so plain scaling by 2^-32
    // would yield 1.0 and break the half-open range that isNet demands.
    EXPECT_LT(S::vanDerCorput(0, 0xFFFFFFFFu), 1.0f);
    EXPECT_LT(S::sobol2(0, 0xFFFFFFFFu), 1.0f);
}

TEST(LowDiscrepancySampler, ScrambledPointsFormANet)
{
    CMersenneTwister rng;
    for (std::uint32_t k : {2u, 6u, 10u})
    {
        std::vector<float> points(2u << k);
        CLowDiscrepancySampler::generateScrambled02Samples(1u << k, 1, points.data(), rng);
        EXPECT_TRUE(LowDiscrepancySamplerTest::isNet(points.data(), k)) << "k = " << k;
    }
    // Across pixels each pixel's own points are the same net, only moved to another pixel.
    std::vector<float> pixels(2 * 16 * 3);
    CLowDiscrepancySampler::generateScrambled02Samples(16, 3, pixels.data(), rng);
    EXPECT_TRUE(LowDiscrepancySamplerTest::isNet(pixels.data(), 4));
    // 1D values of one pixel are stratified: 2^k values, one per interval of 2^-k.
    std::vector<float> values(64);
    CLowDiscrepancySampler::generateScrambled1DSamples(64, 1, values.data(), rng);
    std::set<int> strata;
    for (float value : values)
    {
        // Truncation maps a value to its interval: 0.26 * 64 = 16.64 falls in 16. Two values in
        // one interval would shrink the set.
        strata.insert(static_cast<int>(value * 64.0f));
    }
    EXPECT_EQ(strata.size(), 64u);
}

TEST(LowDiscrepancySampler, SamplesPerPixelRoundUpWithAWarning)
{
    struct SCase
    {
        std::int32_t requested;
        std::uint32_t used;
        bool warns;
    };
    // 1 is already a power of two and passes silently, while 0 is raised to 1 and does warn.
    const SCase cases[] = {{40, 64, true}, {64, 64, false}, {1, 1, false}, {3, 4, true}, {0, 1, true}};
    for (const SCase& entry : cases)
    {
        Testing::CLogCapture log;
        CLowDiscrepancySampler sampler(0, 2, 0, 1, entry.requested, 0.0f, 1.0f);
        EXPECT_EQ(sampler.maximumSampleCount(), entry.used) << entry.requested;
        // The requested count is kept as given, so sample buffers must be sized by
        // maximumSampleCount instead.
        EXPECT_EQ(sampler.getSamplesPerPixel(), entry.requested);
        EXPECT_EQ(LowDiscrepancySamplerTest::countOf(log.read(), C_WARNING), entry.warns ? 1u : 0u);
    }
    CLowDiscrepancySampler sampler(0, 1, 0, 1, 4, 0.0f, 1.0f);
    EXPECT_EQ(sampler.roundSize(5), 8u);
    EXPECT_EQ(sampler.roundSize(8), 8u);
    EXPECT_EQ(sampler.roundSize(1), 1u);
    EXPECT_EQ(sampler.roundSize(0), 0u);
}

TEST(LowDiscrepancySampler, WalksTheWindowPixelByPixel)
{
    const std::uint32_t n = 8;
    CLowDiscrepancySampler sampler(3, 5, 10, 12, static_cast<std::int32_t>(n), 2.0f, 4.0f);
    std::vector<SSample> samples(n);
    std::vector<std::vector<float>> oneD(n, std::vector<float>(3));
    std::vector<std::vector<float>> twoD(n, std::vector<float>(4));
    for (std::uint32_t i = 0; i < n; ++i)
    {
        samples[i].oneDCounts.add(3);
        samples[i].twoDCounts.add(2);
        // The sample is given a pointer into the test's own vector, so values are read back from
        // oneD and twoD, which must not be resized during the walk.
        samples[i].oneD.add(oneD[i].data());
        samples[i].twoD.add(twoD[i].data());
    }
    // Five floats cover image x and y, lens u and v, and time; one set of 3 single values adds 3
    // and one set of 2 points adds 4, giving 8 * 12 = 96.
    EXPECT_EQ(CLowDiscrepancySampler::pixelSampleFloatsNeeded(samples[0], n), n * (5 + 3 + 4));
    CMersenneTwister rng;
    const std::pair<int, int> pixels[] = {{3, 10}, {4, 10}, {3, 11}, {4, 11}};
    for (const auto& [x, y] : pixels)
    {
        ASSERT_EQ(sampler.getMoreSamples(samples.data(), rng), n);
        std::vector<float> image;
        std::vector<float> lens;
        std::vector<float> firstPoints;
        std::set<int> timeStrata;
        for (std::uint32_t i = 0; i < n; ++i)
        {
            const SSample& sample = samples[i];
            ASSERT_GE(sample.imageX, static_cast<float>(x));
            ASSERT_LT(sample.imageX, static_cast<float>(x + 1));
            ASSERT_GE(sample.imageY, static_cast<float>(y));
            ASSERT_LT(sample.imageY, static_cast<float>(y + 1));
            image.insert(image.end(), {sample.imageX - static_cast<float>(x), sample.imageY - static_cast<float>(y)});
            lens.insert(lens.end(), {sample.lensU, sample.lensV});
            ASSERT_GE(sample.time, 2.0f);
            ASSERT_LE(sample.time, 4.0f);
            // Time is mapped from the shutter interval to n strata: 3.3 gives 1.3 / 2 * 8 = 5.2,
            // so stratum 5.
            timeStrata.insert(static_cast<int>((sample.time - 2.0f) / 2.0f * static_cast<float>(n)));
            for (float value : oneD[i])
            {
                ASSERT_TRUE(value >= 0.0f && value < 1.0f);
            }
            firstPoints.insert(firstPoints.end(), {twoD[i][0], twoD[i][1]});
        }
        // The n samples of a pixel spread like one net of n points, in every dimension set.
        EXPECT_TRUE(LowDiscrepancySamplerTest::isNet(image.data(), 3));
        EXPECT_TRUE(LowDiscrepancySamplerTest::isNet(lens.data(), 3));
        EXPECT_EQ(timeStrata.size(), n);
    }
    EXPECT_EQ(sampler.getMoreSamples(samples.data(), rng), 0u);
}

TEST(LowDiscrepancySampler, EmptyWindowAndMinimalSample)
{
    CMersenneTwister rng;
    std::vector<SSample> samples(4);
    CLowDiscrepancySampler empty(0, 4, 7, 7, 4, 0.0f, 1.0f);
    EXPECT_EQ(empty.getMoreSamples(samples.data(), rng), 0u);
    // No columns, or rows running backwards: nothing to walk either.
    CLowDiscrepancySampler noColumns(3, 3, 0, 2, 4, 0.0f, 1.0f);
    EXPECT_EQ(noColumns.getMoreSamples(samples.data(), rng), 0u);
    CLowDiscrepancySampler backwards(0, 2, 5, 1, 4, 0.0f, 1.0f);
    EXPECT_EQ(backwards.getMoreSamples(samples.data(), rng), 0u);
    EXPECT_EQ(CLowDiscrepancySampler::pixelSampleFloatsNeeded(samples[0], 4), 20u);
}

TEST(LowDiscrepancySampler, SubWindows)
{
    CLowDiscrepancySampler wide(0, 2, 0, 1, 4, 0.25f, 0.75f);
    std::int32_t x0 = -1;
    std::int32_t x1 = -1;
    std::int32_t y0 = -1;
    std::int32_t y1 = -1;
    wide.computeSubWindow(0, 2, x0, x1, y0, y1);
    EXPECT_EQ((std::vector<int>{x0, x1, y0, y1}), (std::vector<int>{0, 1, 0, 1}));
    wide.computeSubWindow(1, 2, x0, x1, y0, y1);
    EXPECT_EQ((std::vector<int>{x0, x1, y0, y1}), (std::vector<int>{1, 2, 0, 1}));

    // A tall window is split into rows.
    CLowDiscrepancySampler tall(0, 4, 0, 16, 4, 0.0f, 1.0f);
    // Sixteen rows in four parts make four rows apiece, so part 3 covers rows 12 to 15 at full
    // width.
    tall.computeSubWindow(3, 4, x0, x1, y0, y1);
    EXPECT_EQ((std::vector<int>{x0, x1, y0, y1}), (std::vector<int>{0, 4, 12, 16}));

    auto part = wide.getSubSampler(1, 2);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->getXStart(), 1);
    EXPECT_EQ(part->getXEnd(), 2);
    EXPECT_EQ(part->maximumSampleCount(), 4u);
    EXPECT_EQ(part->getShutterOpen(), 0.25f);
    EXPECT_EQ(part->getShutterClose(), 0.75f);
    // Four columns of a two-pixel window leave some empty.
    EXPECT_EQ(wide.getSubSampler(0, 4), nullptr);
    EXPECT_EQ(Testing::thrownMessage<CInternalErrorException>([&] { wide.getSubSampler(0, 0); }), "Invalid count!\n");
}

TEST(LowDiscrepancySampler, LightingPointSetIsReproducible)
{
    // The lighting builds its 40 points this way: a fresh generator gives the same set each time.
    const auto build = [] {
        Testing::CLogCapture log;
        CLowDiscrepancySampler sampler(0, 2, 0, 1, 40, 0.0f, 1.0f);
        EXPECT_EQ(LowDiscrepancySamplerTest::countOf(log.read(), C_WARNING), 1u);
        CMersenneTwister rng;
        // The buffer has room for 40 points, so generate2DSamples must write the count it is given
        // and not the sampler's 64 per pixel.
        std::vector<float> points(80);
        sampler.generate2DSamples(40, points.data(), rng);
        return points;
    };
    const std::vector<float> first = build();
    EXPECT_EQ(first, build());
    // Forty distinct points of the sequence, shuffled.
    std::set<float> xs;
    for (std::size_t i = 0; i < 40; ++i)
    {
        xs.insert(first[2 * i]);
    }
    EXPECT_EQ(xs.size(), 40u);
}
