/*
 * Checks image resampling from the bottom up: filter curves, the normalised weight rows that
 * ResamplingKernel derives from them, the wrapping of coordinates past an edge, and the
 * application of a kernel along x, y and z. A kernel is built from a filter, a source length and a
 * target length; an SResampleJob then supplies the pixels, their dimensions and the wrap mode. The
 * job's destination must be set before a kernel is applied and must have room for the result.
 * Expected values are small enough to work out by hand.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/Images/NvFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    // The order matters: KernelValuesAtKnownPoints matches its tables of radii and centre values
    // to this list by index.
    std::vector<std::unique_ptr<Filter>> allFilters()
    {
        std::vector<std::unique_ptr<Filter>> filters;
        filters.push_back(std::make_unique<BoxFilter>());
        filters.push_back(std::make_unique<TriangleFilter>());
        filters.push_back(std::make_unique<QuadraticFilter>());
        filters.push_back(std::make_unique<CubicFilter>());
        filters.push_back(std::make_unique<BSplineFilter>());
        filters.push_back(std::make_unique<MitchellFilter>());
        filters.push_back(std::make_unique<LanczosFilter>());
        filters.push_back(std::make_unique<SincFilter>());
        filters.push_back(std::make_unique<KaiserFilter>());
        filters.push_back(std::make_unique<GaussianFilter>());
        return filters;
    }

    // Each channel is a different multiple of the value, so mixed-up channels show. The constant 1
    // in w must survive resampling, because weights sum to 1.
    std::vector<SVec4DF> ramp(std::initializer_list<float> values)
    {
        std::vector<SVec4DF> row;
        for (float value : values)
        {
            row.push_back(SVec4DF(value, 2.0f * value, -value, 1.0f));
        }
        return row;
    }

    // Treats the row as an image of height 1. The mode is passed on as a plain number, which lets
    // a test send one outside the enum.
    std::vector<SVec4DF> resampleRow(const Filter& filter, const std::vector<SVec4DF>& row, uint32_t length,
                                     TImageWrapMode mode)
    {
        ResamplingKernel kernel(filter, static_cast<uint32_t>(row.size()), length);
        // One output per kernel row, so the buffer must have `length` elements before the kernel
        // writes to it.
        std::vector<SVec4DF> out(length);
        SResampleJob job;
        job.m_source = row.data();
        job.m_destination = out.data();
        job.m_sourceWidth = static_cast<uint32_t>(row.size());
        job.m_sourceHeight = 1;
        job.m_wrapMode = static_cast<uint32_t>(mode);
        kernel.applyX(job, 0, 0);
        return out;
    }
} // namespace

TEST(ImageFilterTest, KernelValuesAtKnownPoints)
{
    const auto filters = allFilters();
    const float radii[] = {0.5f, 1.0f, 1.5f, 1.0f, 2.0f, 2.0f, 3.0f, 3.0f, 3.0f, 2.0f};
    const float atZero[] = {1.0f, 1.0f, 0.75f, 1.0f, 0.6666667f, 0.8888889f, 1.0f, 1.0f, 1.0f, 0.39894229f};
    for (size_t i = 0; i < filters.size(); ++i)
    {
        EXPECT_EQ(filters[i]->m_radius, radii[i]) << i;
        EXPECT_NEAR(filters[i]->evaluate(0.0f), atZero[i], 1e-6f) << i;
        // Filters are even functions. 0.7 is inside every radius but the box's, where both sides
        // give 0.
        EXPECT_EQ(filters[i]->evaluate(0.7f), filters[i]->evaluate(-0.7f)) << i;
    }
    // The box includes its edge: 0.5 still counts in full and the next step outside gives 0.
    EXPECT_EQ(BoxFilter().evaluate(0.5f), 1.0f);
    EXPECT_EQ(BoxFilter().evaluate(0.50001f), 0.0f);
    EXPECT_FLOAT_EQ(TriangleFilter().evaluate(0.25f), 0.75f);
    EXPECT_FLOAT_EQ(QuadraticFilter().evaluate(1.0f), 0.125f);
    EXPECT_FLOAT_EQ(BSplineFilter().evaluate(1.0f), 0.16666667f);
    EXPECT_NEAR(MitchellFilter().evaluate(1.0f), 0.0555556f, 1e-6f);
    // The sine of a rounded pi is not exactly 0, hence a tolerance here, whereas at the radius of
    // 3 the result must be exactly 0.
    EXPECT_NEAR(LanczosFilter().evaluate(1.0f), 0.0f, 1e-6f);
    // The product of two sincs: sinc(0.5) × sinc(0.5 / 3) = 0.63662 × 0.95493 = 0.60793.
    EXPECT_NEAR(LanczosFilter().evaluate(0.5f), 0.6079271f, 1e-6f);
    EXPECT_EQ(LanczosFilter().evaluate(3.0f), 0.0f);
    EXPECT_NEAR(SincFilter().evaluate(0.5f), 0.6366198f, 1e-6f);
    // Kaiser with alpha 4: the window at x is I0(4 sqrt(1 - (x/3)^2)) / I0(4); I0(3.4641016) = 7.1589965 and I0(4)
    // = 11.301922 (numpy.i0).
    EXPECT_NEAR(KaiserFilter().evaluate(1.5f), SincFilter().evaluate(1.5f) * 7.1589965f / 11.301922f, 1e-5f);
    EXPECT_EQ(KaiserFilter().evaluate(3.5f), 0.0f);
    // The centre value times e^(-1/2): 0.39894 × 0.60653 = 0.24197.
    EXPECT_NEAR(GaussianFilter().evaluate(1.0f), 0.24197072f, 1e-6f);
    // Close to zero sin(x) / x must settle at 1 instead of dividing by almost nothing.
    EXPECT_NEAR(sincf(1e-8f), 1.0f, 1e-7f);
}

TEST(ImageFilterTest, BoxDownsamplingHalvesWithEqualWeights)
{
    BoxFilter box;
    ResamplingKernel kernel(box, 4, 2);
    // Halving doubles the box radius from 0.5 to 1 source sample. That span covers two samples;
    // the window has a third place, whose weight is 0 here.
    ASSERT_EQ(kernel.m_windowSize, 3);
    EXPECT_EQ(kernel.m_length, 2u);
    EXPECT_FLOAT_EQ(kernel.m_sourceRadius, 1.0f);
    for (uint32_t i = 0; i < 2; ++i)
    {
        EXPECT_FLOAT_EQ(kernel.getWeight(i, 0), 0.5f);
        EXPECT_FLOAT_EQ(kernel.getWeight(i, 1), 0.5f);
        EXPECT_FLOAT_EQ(kernel.getWeight(i, 2), 0.0f);
    }
    // The pairs average to (1 + 3) / 2 = 2 and (10 + 20) / 2 = 15; y is twice that and z its
    // negative.
    const std::vector<SVec4DF> out = resampleRow(box, ramp({1, 3, 10, 20}), 2, TImageWrapMode::Clamp);
    EXPECT_FLOAT_EQ(out[0].x, 2.0f);
    EXPECT_FLOAT_EQ(out[0].y, 4.0f);
    EXPECT_FLOAT_EQ(out[1].x, 15.0f);
    EXPECT_FLOAT_EQ(out[1].z, -15.0f);
    EXPECT_FLOAT_EQ(out[1].w, 1.0f);
}

TEST(ImageFilterTest, UpsamplingUsesOneSamplePerWeight)
{
    TriangleFilter triangle;
    ResamplingKernel kernel(triangle, 2, 4);
    EXPECT_EQ(kernel.m_windowSize, 2);
    // When enlarging, the radius shrinks with the scale: 1 × 2 / 4 = 0.5.
    EXPECT_FLOAT_EQ(kernel.m_sourceRadius, 0.5f);
    // Output 1 has its centre at source 0.75: the weight of a source sample is the triangle at its offset,
    // shifted by half a sample, then normalised.
    const std::vector<SVec4DF> out = resampleRow(triangle, ramp({0, 4}), 4, TImageWrapMode::Clamp);
    EXPECT_FLOAT_EQ(out[0].x, 0.0f);
    // The centre 0.75 is 0.25 from the first sample's centre at 0.5 and 0.75 from the second's at
    // 1.5, so the weights are 0.75 and 0.25: 0 × 0.75 + 4 × 0.25 = 1.
    EXPECT_FLOAT_EQ(out[1].x, 1.0f);
    EXPECT_FLOAT_EQ(out[2].x, 3.0f);
    // The centre 1.75 lies past the last sample's centre, and Clamp supplies the last value again,
    // so the result stays 4.
    EXPECT_FLOAT_EQ(out[3].x, 4.0f);
}

TEST(ImageFilterTest, EveryKernelRowIsNormalised)
{
    // Covers uneven reductions, a reduction to one sample, enlargement and an unchanged length.
    const uint32_t sizes[][2] = {{17, 8}, {8, 4}, {5, 2}, {3, 1}, {2, 7}, {1, 1}, {64, 3}};
    for (const auto& filter : allFilters())
    {
        for (const auto& size : sizes)
        {
            ResamplingKernel kernel(*filter, size[0], size[1]);
            for (uint32_t i = 0; i < kernel.m_length; ++i)
            {
                float sum = 0.0f;
                for (int32_t j = 0; j < kernel.m_windowSize; ++j)
                {
                    sum += kernel.getWeight(i, j);
                }
                EXPECT_NEAR(sum, 1.0f, 1e-5f) << filter->m_radius << " " << size[0] << "->" << size[1];
            }
            // A constant row stays constant under every filter and wrap mode.
            std::vector<SVec4DF> row(size[0], SVec4DF(0.25f, 0.5f, 0.75f, 1.0f));
            for (uint32_t mode = 0; mode < 3; ++mode)
            {
                for (const SVec4DF& value : resampleRow(*filter, row, size[1], static_cast<TImageWrapMode>(mode)))
                {
                    EXPECT_NEAR(value.y, 0.5f, 1e-5f);
                }
            }
        }
    }
}

TEST(ImageFilterTest, WrapModes)
{
    struct SCase
    {
        int32_t position;
        uint32_t length;
        TImageWrapMode mode;
        uint32_t expected;
    };
    // Repeat must correct the negative remainder of C++: -5 % 4 is -1, but the answer is 3. Mirror
    // does not double the edge, so length 4 runs 0 1 2 3 2 1 with period 6: 4 gives 2 and 7 gives
    // 1. For length 1 that period would be 0, so the result has to be 0 without dividing by it.
    const SCase cases[] = {
        {-1, 4, TImageWrapMode::Clamp, 0},  {9, 4, TImageWrapMode::Clamp, 3},   {2, 4, TImageWrapMode::Clamp, 2},
        {-1, 4, TImageWrapMode::Repeat, 3}, {5, 4, TImageWrapMode::Repeat, 1},  {-4, 4, TImageWrapMode::Repeat, 0},
        {-5, 4, TImageWrapMode::Repeat, 3}, {-1, 4, TImageWrapMode::Mirror, 1}, {4, 4, TImageWrapMode::Mirror, 2},
        {7, 4, TImageWrapMode::Mirror, 1},  {-6, 4, TImageWrapMode::Mirror, 0}, {5, 1, TImageWrapMode::Mirror, 0},
        {-3, 1, TImageWrapMode::Mirror, 0}, {-9, 1, TImageWrapMode::Repeat, 0}, {13, 1, TImageWrapMode::Clamp, 0},
    };
    for (const SCase& entry : cases)
    {
        EXPECT_EQ(wrapCoordinate(entry.position, entry.length, static_cast<uint32_t>(entry.mode)), entry.expected)
            << entry.position << " in " << entry.length << " mode " << static_cast<uint32_t>(entry.mode);
    }
    // The result is y × width + x after each axis is wrapped by its own length: x = -1 in 4 gives
    // 3, y = 5 in 3 gives 2, so 11.
    EXPECT_EQ(sampleWrapped(-1, 5, 4, 3, 1), 3u + 2u * 4u);
    EXPECT_EQ(sampleWrapped(4, -1, 4, 3, 2), 2u + 1u * 4u);
    // The coordinates (0, 0) need no wrapping, yet a bad mode must still throw; the second case
    // sends one through a whole kernel.
    for (const std::function<void()>& operation :
         std::vector<std::function<void()>>{
             [] { sampleWrapped(0, 0, 4, 4, 3); },
             [] {
                 resampleRow(BoxFilter(), ramp({1, 2}), 1, static_cast<TImageWrapMode>(7));
             },
         })
    {
        try
        {
            operation();
            ADD_FAILURE() << "no failure";
        }
        catch (const CInvalidArgumentException& exception)
        {
            EXPECT_STREQ(exception.getMessage().getBuffer(), "Invalid wrap mode!\n");
        }
    }
}

TEST(ImageFilterTest, RepeatMixesTheOtherEdgeAndClampDoesNot)
{
    KaiserFilter kaiser;
    // Only the last sample is non-zero. The Kaiser radius of 3 becomes 6 when halving, so output
    // 0, centred at 1, reaches from -5 to 7. Under Repeat, position -1 is sample 7 and brings in
    // the 1; under Clamp it is sample 0.
    const std::vector<SVec4DF> row = ramp({0, 0, 0, 0, 0, 0, 0, 1});
    const std::vector<SVec4DF> repeated = resampleRow(kaiser, row, 4, TImageWrapMode::Repeat);
    const std::vector<SVec4DF> clamped = resampleRow(kaiser, row, 4, TImageWrapMode::Clamp);
    EXPECT_GT(std::fabs(repeated[0].x), 0.01f);
    EXPECT_EQ(clamped[0].x, 0.0f);
    // Mirror reads the row backwards past its end, so the left output sees only zeros.
    EXPECT_EQ(resampleRow(kaiser, row, 4, TImageWrapMode::Mirror)[0].x, 0.0f);
    // Past the right edge Repeat reads zeros and Clamp reads ones, so the two are only roughly
    // equal.
    EXPECT_NEAR(repeated[3].x, clamped[3].x, 0.2f);
}

TEST(ImageFilterTest, ColumnsAndDepthLinesUseTheirOwnStrides)
{
    // A 2 × 4 × 2 volume whose value is its own (x, y, z).
    std::vector<SVec4DF> volume;
    for (uint32_t z = 0; z < 2; ++z)
    {
        for (uint32_t y = 0; y < 4; ++y)
        {
            for (uint32_t x = 0; x < 2; ++x)
            {
                // x varies fastest, so neighbours are 1 apart in x, 2 in y and 8 in z. Each value
                // names its position, so a wrong stride is visible in the result.
                volume.push_back(SVec4DF(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), 1.0f));
            }
        }
    }
    BoxFilter box;
    SResampleJob job;
    job.m_source = volume.data();
    job.m_sourceWidth = 2;
    job.m_sourceHeight = 4;
    job.m_sourceDepth = 2;
    job.m_wrapMode = 0;

    ResamplingKernel columns(box, 4, 2);
    std::vector<SVec4DF> column(2);
    job.m_destination = column.data();
    columns.applyY(job, 1, 8); // column x = 1 of the plane z = 1
    // Rows 0 and 1 average to 0.5, rows 2 and 3 to 2.5, while x and z stay those of the chosen
    // column. The results lie next to each other in `column`.
    EXPECT_FLOAT_EQ(column[0].y, 0.5f);
    EXPECT_FLOAT_EQ(column[1].y, 2.5f);
    EXPECT_FLOAT_EQ(column[1].x, 1.0f);
    EXPECT_FLOAT_EQ(column[1].z, 1.0f);

    ResamplingKernel depth(box, 2, 1);
    std::vector<SVec4DF> out(volume.size());
    job.m_destination = out.data();
    depth.applyZ(job, 1, 3);
    // Planes 0 and 1 average to 0.5. Unlike the column, this result lands at its place in the
    // plane, y × width + x = 7.
    EXPECT_FLOAT_EQ(out[3 * 2 + 1].z, 0.5f);
    EXPECT_FLOAT_EQ(out[3 * 2 + 1].y, 3.0f);
}
