/*
 * Checks the resampler behind mip generation and resizing: filter choice, averaging in linear
 * light, normal maps, slices, volumes, failures and exact bytes. Many tests build a small image,
 * call generateMips or resize and read the result straight from the pixel block, where the levels
 * of a slice lie one after another from the largest down. Their expected numbers are short
 * averages worked by hand for a box filter. Two later tests compare bytes with a reference
 * instead: a plain whole-pass chain, and the gamma curve applied to each pixel singly. Pixels are
 * four floats in format 2 and four bytes in format 28.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Resources/Images/C3DImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    template <typename T> CRefPtr<T> adoptImage(T* image)
    {
        return CRefPtr<T>::adopt(image);
    }

    // Uses one wrap mode in every pass and leaves the normal map flag at its default, which the
    // tests of gamma and plain averages rely on being off.
    SImageFilterSettings boxSettings(TImageWrapMode wrap = TImageWrapMode::Clamp)
    {
        SImageFilterSettings settings;
        settings.m_filter = static_cast<uint32_t>(TImageFilter::Box);
        settings.m_wrapPass1 = static_cast<uint32_t>(wrap);
        settings.m_wrapPass2 = static_cast<uint32_t>(wrap);
        settings.m_wrapPass3 = static_cast<uint32_t>(wrap);
        return settings;
    }

    // The index counts pixels from the pointer given, not from the start of the image, so a caller
    // first moves the pointer to the level it wants.
    SVec4DF pixelOf(const CImage& image, const uint8_t* level, size_t index)
    {
        SVec4DF value;
        CImage::readPixel(level, image.getFormat(), index, TAlphaFill::One, value);
        return value;
    }
} // namespace

TEST(ImageResampleTest, FilterIds)
{
    // Ids 0 to 9 are the accepted range and 10, tried below, throws; a further filter would move
    // both numbers.
    for (uint32_t id = 0; id <= 9; ++id)
    {
        SImageFilterSettings settings;
        settings.m_filter = id;
        std::unique_ptr<Filter> filter(CImage::createFilter(&settings));
        EXPECT_NE(filter, nullptr);
    }
    SImageFilterSettings box;
    box.m_filter = 0;
    std::unique_ptr<Filter> filter(CImage::createFilter(&box));
    EXPECT_NE(dynamic_cast<BoxFilter*>(filter.get()), nullptr);
    // No settings at all means Kaiser, whereas filter id 0 means box, so a null pointer and zeroed
    // settings are not interchangeable.
    filter.reset(CImage::createFilter(nullptr));
    EXPECT_NE(dynamic_cast<KaiserFilter*>(filter.get()), nullptr);
    try
    {
        SImageFilterSettings bad;
        bad.m_filter = 10;
        std::unique_ptr<Filter> none(CImage::createFilter(&bad));
        ADD_FAILURE() << "no failure";
    }
    catch (const CInvalidOperationException& exception)
    {
        EXPECT_STREQ(exception.getMessage().getBuffer(), "Unsupported image filter type!\n");
    }
}

TEST(ImageResampleTest, BoxMipChainAveragesInLinearLight)
{
    // 4 × 1 in float: levels 2 × 1 and 1 × 1 with gamma 1.
    const float row[16] = {0, 0, 0, 1, 2, 0, 0, 1, 4, 0, 0, 1, 10, 0, 0, 1};
    // The chain is written in place behind level 0, so the buffer needs room for all levels up
    // front: 7 pixels of 16 bytes.
    std::vector<uint8_t> slice(16 * (4 + 2 + 1));
    std::memcpy(slice.data(), row, sizeof(row));
    const SImageFilterSettings box = boxSettings();
    generateMipChain2D(slice.data(), 2, 4, 1, &box, 1.0f);
    const float* levels = reinterpret_cast<const float*>(slice.data());
    // Each index is four times the pixel number: pixel 4 holds (0 + 2) / 2 = 1, pixel 5 holds (4 +
    // 10) / 2 = 7 and pixel 6, the last level, (1 + 7) / 2 = 4.
    EXPECT_FLOAT_EQ(levels[16], 1.0f);
    EXPECT_FLOAT_EQ(levels[20], 7.0f);
    EXPECT_FLOAT_EQ(levels[24], 4.0f);
    EXPECT_FLOAT_EQ(levels[27], 1.0f);

    // A 1 × 1 slice has no further level.
    float single[4] = {1, 2, 3, 4};
    // The array has room for just the one pixel, so a level written after it would run past the
    // end.
    generateMipChain2D(single, 2, 1, 1, &box, 1.0f);
    EXPECT_EQ(single[3], 4.0f);

    // With gamma 2.4, black and white average to linear 0.5, which encodes to 188, not 128.
    const uint8_t pixels[8] = {0, 0, 0, 255, 255, 255, 255, 255};
    CRefPtr<C2DImage> image = adoptImage(new C2DImage("g", 2, 1, 28, pixels, 1, 1));
    image->generateMips(&box);
    ASSERT_EQ(image->getMipCount(), 2u);
    // Level 0 takes 2 × 4 bytes, so the 1 × 1 level starts at byte 8 and its alpha is byte 11. No
    // gamma is set on this image: the 188 rests on the default.
    EXPECT_EQ(image->getPixels()[8], 188);
    EXPECT_EQ(image->getPixels()[11], 255);
    // The alpha channel is never gamma-converted.
    const uint8_t alphas[8] = {0, 0, 0, 0, 0, 0, 0, 255};
    CRefPtr<C2DImage> alpha = adoptImage(new C2DImage("a", 2, 1, 28, alphas, 1, 1));
    alpha->generateMips(&box);
    // (0 + 255) / 2 = 127.5 is stored as 128; sent through the curve, alpha would come out as 188
    // like the colours above.
    EXPECT_EQ(alpha->getPixels()[11], 128);
    // Gamma 1 filters the stored values.
    CRefPtr<C2DImage> plain = adoptImage(new C2DImage("p", 2, 1, 28, pixels, 1, 1));
    plain->setGamma(1.0f);
    plain->generateMips(&box);
    EXPECT_EQ(plain->getPixels()[8], 128);
}

TEST(ImageResampleTest, MipLevelsFilterTheLinearValuesOfTheLevelAbove)
{
    // 4 × 4 of one grey value under the default Kaiser filter: every level keeps the value exactly.
    std::vector<uint8_t> grey(3 * 4 * 4 * 4, 128);
    CRefPtr<C2DImage> image = adoptImage(new C2DImage("grey", 4, 4, 28, grey.data(), 1, 3));
    // A flat image can show two errors at once: kernel weights that do not add up to one, and a
    // gamma decode and encode that do not undo each other.
    image->generateMips(nullptr);
    ASSERT_EQ(image->getMipCount(), 3u);
    ASSERT_EQ(image->getDataSize(), 3u * 4u * (16u + 4u + 1u));
    for (uint32_t i = 0; i < image->getDataSize(); ++i)
    {
        ASSERT_EQ(image->getPixels()[i], 128) << i;
    }

    // 8-level chain: each level comes from the float values of the level above, not from its quantised bytes.
    // A gradient of 0..255 over 256 pixels ends at its mean in linear light.
    std::vector<float> ramp(256 * 4);
    for (uint32_t x = 0; x < 256; ++x)
    {
        ramp[x * 4] = static_cast<float>(x) / 255.0f;
        ramp[x * 4 + 3] = 1.0f;
    }
    CRefPtr<C2DImage> line = adoptImage(new C2DImage("ramp", 256, 1, 2, ramp.data(), 1, 1));
    line->setGamma(1.0f);
    const SImageFilterSettings box = boxSettings();
    line->generateMips(&box);
    ASSERT_EQ(line->getMipCount(), 9u);
    // 256 halves eight times to 1, which makes nine levels with level 0. The last is one pixel,
    // the final 16 bytes of the block.
    const float* last = reinterpret_cast<const float*>(line->getPixels() + line->getDataSize() - 16);
    EXPECT_NEAR(last[0], 0.5f, 1e-6f);
}

TEST(ImageResampleTest, NormalMapsAreRenormalised)
{
    // The two pixels are close to unit vectors along x and y. Their mean is about (0.5, 0.5, 0),
    // only 0.71 long; scaled back to length one, x and y both become about 0.707, which the limit
    // of 0.69 tells apart from the unscaled 0.5.
    const uint8_t normals[8] = {255, 128, 128, 255, 128, 255, 128, 255};
    CRefPtr<C2DImage> image = adoptImage(new C2DImage("n", 2, 1, 28, normals, 1, 1));
    SImageFilterSettings settings = boxSettings();
    settings.m_normalMap = true;
    image->generateMips(&settings);
    const SVec4DF mip = pixelOf(*image, image->getPixels() + 8, 0);
    const float x = 2.0f * mip.x - 1.0f;
    const float y = 2.0f * mip.y - 1.0f;
    const float z = 2.0f * mip.z - 1.0f;
    EXPECT_NEAR(std::sqrt(x * x + y * y + z * z), 1.0f, 0.01f);
    EXPECT_NEAR(x, y, 0.01f);
    EXPECT_GT(x, 0.69f);
    // Without the flag the plain mean is stored and is shorter than a unit vector.
    CRefPtr<C2DImage> plain = adoptImage(new C2DImage("p", 2, 1, 28, normals, 1, 1));
    // Gamma 1 keeps the curve out of the comparison, so the mean is that of the stored bytes: (255
    // + 128) / 2 = 191.5, kept as 192.
    plain->setGamma(1.0f);
    const SImageFilterSettings box = boxSettings();
    plain->generateMips(&box);
    EXPECT_EQ(plain->getPixels()[8], 192);
}

TEST(ImageResampleTest, ResizeResamplesEverySliceAndMayBuildTheChain)
{
    CRefPtr<C2DImage> image = adoptImage(new C2DImage("r", 4, 4, 2, nullptr, 3, 2));
    float* values = reinterpret_cast<float*>(image->getPixels());
    // Pixels in one slice with its whole chain, so slice 1 starts 21 pixels in, not 16. The resize
    // below has to step over the smaller levels in the same way, or its second slice would start
    // from the wrong pixels.
    const uint32_t slice = 16 + 4 + 1;
    for (uint32_t s = 0; s < 2; ++s)
    {
        for (uint32_t i = 0; i < 16; ++i)
        {
            float* pixel = values + (s * slice + i) * 4;
            pixel[0] = static_cast<float>(i % 4) + 10.0f * s; // x, plus the slice
            pixel[1] = static_cast<float>(i / 4);
            pixel[3] = 1.0f;
        }
    }
    image->setGamma(1.0f);

    // Same size without mips: nothing changes.
    const uint8_t* block = image->getPixels();
    image->resize(4, 4, false, nullptr);
    EXPECT_EQ(image->getPixels(), block);
    EXPECT_EQ(image->getMipCount(), 3u);

    const SImageFilterSettings box = boxSettings();
    image->resize(2, 2, false, &box);
    EXPECT_EQ(image->getMipCount(), 1u);
    ASSERT_EQ(image->getDataSize(), 2u * 4u * 16u);
    values = reinterpret_cast<float*>(image->getPixels());
    // Each new pixel averages a 2 × 2 square: the first takes x 0 and 1 for 0.5, the last x 2 and
    // 3 for 2.5. Without a chain, slice 1 now starts at pixel 4, and its offset of 10 makes the
    // first value 10.5.
    EXPECT_FLOAT_EQ(values[0], 0.5f);
    EXPECT_FLOAT_EQ(values[1], 0.5f);
    EXPECT_FLOAT_EQ(values[3 * 4 + 0], 2.5f);
    EXPECT_FLOAT_EQ(values[3 * 4 + 1], 2.5f);
    EXPECT_FLOAT_EQ(values[4 * 4 + 0], 10.5f);

    // The levels are 8 × 2, 4 × 1, 2 × 1 and 1 × 1: the shorter side stays at 1 until the longer
    // one gets there.
    image->resize(8, 2, true, &box);
    EXPECT_EQ(image->getWidth(), 8u);
    EXPECT_EQ(image->getMipCount(), 4u);
    EXPECT_EQ(image->getDataSize(), 2u * 16u * (16u + 4u + 2u + 1u));
}

TEST(ImageResampleTest, VolumesFilterAlongAllThreeAxes)
{
    // 2 × 2 × 2 with values 0..7 in R: one 1 × 1 × 1 level at the mean.
    float voxels[8 * 4] = {};
    for (int i = 0; i < 8; ++i)
    {
        voxels[i * 4] = static_cast<float>(i);
        voxels[i * 4 + 3] = 1.0f;
    }
    CRefPtr<C3DImage> volume = adoptImage(new C3DImage("v", 2, 2, 2, 2, voxels, 1, 1));
    volume->setGamma(1.0f);
    const SImageFilterSettings box = boxSettings();
    volume->generateMips(&box);
    ASSERT_EQ(volume->getMipCount(), 2u);
    // Eight voxels of 16 bytes precede the small level. Its mean, 28 / 8 = 3.5, needs all three
    // passes: without the one along z it would be 1.5, the mean of the first depth slice.
    const float* level = reinterpret_cast<const float*>(volume->getPixels() + 8 * 16);
    EXPECT_FLOAT_EQ(level[0], 3.5f);
    EXPECT_FLOAT_EQ(level[3], 1.0f);

    // 1 × 1 × 4 halves only along z: (0, 1), (2, 3) → 0.5, 2.5 → 1.5.
    float column[4 * 4] = {0, 0, 0, 1, 1, 0, 0, 1, 2, 0, 0, 1, 3, 0, 0, 1};
    CRefPtr<C3DImage> deep = adoptImage(new C3DImage("d", 1, 1, 4, 2, column, 1, 1));
    deep->setGamma(1.0f);
    deep->generateMips(&box);
    ASSERT_EQ(deep->getMipCount(), 3u);
    const float* levels = reinterpret_cast<const float*>(deep->getPixels());
    EXPECT_FLOAT_EQ(levels[16], 0.5f);
    EXPECT_FLOAT_EQ(levels[20], 2.5f);
    EXPECT_FLOAT_EQ(levels[24], 1.5f);

    // Resizing a volume resamples each depth slice; the depth stays.
    deep->resize(2, 2, false, &box);
    EXPECT_EQ(deep->getDepth(), 4u);
    EXPECT_EQ(deep->getDataSize(), 4u * 4u * 16u);
    // Slice 3 starts at float 48 and its last pixel at float 60. Enlarging a 1 × 1 slice repeats
    // its value, 3, with nothing mixed in from the neighbouring slices.
    EXPECT_FLOAT_EQ(reinterpret_cast<const float*>(deep->getPixels())[3 * 4 * 4 + 12], 3.0f);
}

TEST(ImageResampleTest, AFailingWorkItemIsRaisedOnTheCallingThread)
{
    // A block format cannot be written by the pixel path: every column item fails, the pass still ends and the
    // caller gets the failure.
    std::vector<SVec4DF> source(64 * 64, SVec4DF(0.5f));
    std::vector<uint8_t> destination(32 * 32 * 4);
    try
    {
        // The destination size, 32 × 32, comes before the source size, 64 × 64.
        resampleImage(destination.data(), 71, source.data(), 32, 32, 64, 64, nullptr, 1.0f, nullptr);
        ADD_FAILURE() << "no failure";
    }
    catch (const CNotImplementedException& exception)
    {
        EXPECT_STREQ(exception.getMessage().getBuffer(), "Unsupported pixel format!\n");
    }
    // A failed mip generation of a block format leaves a usable image behind.
    CRefPtr<C2DImage> compressed = adoptImage(new C2DImage("c", 8, 8, 71, nullptr, 1, 1));
    EXPECT_THROW(compressed->generateMips(nullptr), CNotImplementedException);
    // Format 71 stores 4 × 4 blocks of 8 bytes: 8 × 8 takes four, and 4 × 4, 2 × 2 and 1 × 1 take
    // a whole one each. The size includes the chain even though filling it failed.
    EXPECT_EQ(compressed->getDataSize(), 32u + 8u + 8u + 8u);
}

namespace
{
    // The 8-bit chain as one pass over every whole row and then one over every whole column compute it,
    // each level from the linear values of the level above: the plain form of the resampler, for comparison.
    std::vector<uint8_t> wholePassChain(const std::vector<uint8_t>& level0, uint32_t width, uint32_t height,
                                        const SImageFilterSettings& settings, float gamma)
    {
        std::vector<SVec4DF> linear(static_cast<size_t>(width) * height);
        for (size_t i = 0; i < linear.size(); ++i)
        {
            CImage::readPixel(level0.data(), 28, i, TAlphaFill::One, linear[i]);
            // Normal maps hold directions, not light, and gamma 1 changes nothing, so both skip
            // the curve. Alpha is left alone in either case.
            if (!settings.m_normalMap && gamma != 1.0f)
            {
                linear[i].x = decodeGammaCurve(linear[i].x, gamma);
                linear[i].y = decodeGammaCurve(linear[i].y, gamma);
                linear[i].z = decodeGammaCurve(linear[i].z, gamma);
            }
        }
        std::vector<uint8_t> chain;
        std::unique_ptr<Filter> filter(CImage::createFilter(&settings));
        // Goes on while either side can still halve, so 1 × 45 gets levels too; 37 × 19 runs
        // through 18 × 9, 9 × 4, 4 × 2, 2 × 1 and 1 × 1.
        while (width / 2 != 0 || height / 2 != 0)
        {
            const uint32_t nextWidth = width / 2 ? width / 2 : 1;
            const uint32_t nextHeight = height / 2 ? height / 2 : 1;
            const ResamplingKernel kernelX(*filter, width, nextWidth);
            const ResamplingKernel kernelY(*filter, height, nextHeight);
            std::vector<SVec4DF> rows(static_cast<size_t>(nextWidth) * height);
            std::vector<SVec4DF> column(nextHeight);
            std::vector<SVec4DF> next(static_cast<size_t>(nextWidth) * nextHeight);
            std::vector<uint8_t> bytes(next.size() * 4);
            const SResampleJob rowJob{linear.data(), rows.data(), width, height, 1, settings.m_wrapPass1};
            for (uint32_t y = 0; y < height; ++y)
            {
                kernelX.applyX(rowJob, y, static_cast<size_t>(y) * nextWidth);
            }
            // The column pass reads rows that are already narrowed but not yet shortened, hence
            // the new width with the old height. One column buffer serves every x, as each column
            // is copied out before the next.
            const SResampleJob columnJob{rows.data(), column.data(), nextWidth, height, 1, settings.m_wrapPass2};
            for (uint32_t x = 0; x < nextWidth; ++x)
            {
                kernelY.applyY(columnJob, x, 0);
                for (uint32_t y = 0; y < nextHeight; ++y)
                {
                    const size_t index = static_cast<size_t>(y) * nextWidth + x;
                    // The last argument receives the linear pixel that feeds the next level, while
                    // the returned value goes into the bytes. Filtering the bytes instead would
                    // carry each level's rounding into the next.
                    const SVec4DF finished =
                        finishResampledPixel(column[y], settings.m_normalMap, gamma, 28, &next[index]);
                    CImage::writePixel(bytes.data(), 28, index, finished);
                }
            }
            chain.insert(chain.end(), bytes.begin(), bytes.end());
            linear = std::move(next);
            width = nextWidth;
            height = nextHeight;
        }
        return chain;
    }
} // namespace

TEST(ImageResampleTest, MipChainsEqualTheWholeRowAndColumnPasses)
{
    // The chain is built in bands of rows, reading level 0 as it goes and encoding gamma by table: every byte
    // of every level must still be the one that whole-row and whole-column passes give.
    struct SCase
    {
        TImageFilter filter;
        TImageWrapMode wrap;
        uint32_t width;
        uint32_t height;
        float gamma;
        bool normalMap;
    };
    // The sizes include awkward shapes: odd sides that do not halve evenly, a width of one where
    // only y shrinks, and 50 × 3, whose height reaches 1 after one level while the width goes on.
    const SCase cases[] = {
        {TImageFilter::Box, TImageWrapMode::Repeat, 64, 40, 2.4f, false},
        {TImageFilter::Kaiser, TImageWrapMode::Repeat, 37, 19, 2.2f, false},
        {TImageFilter::Mitchell, TImageWrapMode::Mirror, 1, 45, 2.4f, false},
        {TImageFilter::Lanczos, TImageWrapMode::Clamp, 50, 3, 1.0f, false},
        {TImageFilter::Box, TImageWrapMode::Clamp, 16, 16, 2.4f, true},
    };
    for (const SCase& c : cases)
    {
        std::vector<uint8_t> pixels(static_cast<size_t>(c.width) * c.height * 4);
        // Starting each case from the same number gives the same pixels on every run, so a
        // difference can be reproduced. The top byte is used because the low bits of such a
        // generator repeat after few steps.
        uint32_t state = 99;
        for (uint8_t& byte : pixels)
        {
            state = state * 1103515245u + 12345u;
            byte = static_cast<uint8_t>(state >> 24);
        }
        SImageFilterSettings settings = boxSettings(c.wrap);
        settings.m_filter = static_cast<uint32_t>(c.filter);
        settings.m_normalMap = c.normalMap;
        CRefPtr<C2DImage> image = adoptImage(new C2DImage("chain", c.width, c.height, 28, pixels.data(), 1, 1));
        image->setGamma(c.gamma);
        image->generateMips(&settings);
        const std::vector<uint8_t> expected = wholePassChain(pixels, c.width, c.height, settings, c.gamma);
        // Has to stop on a mismatch, since the loop below reads expected.size() bytes behind level
        // 0.
        ASSERT_EQ(image->getDataSize(), pixels.size() + expected.size());
        const uint8_t* levels = image->getPixels() + pixels.size();
        size_t differing = 0;
        for (size_t i = 0; i < expected.size(); ++i)
        {
            differing += levels[i] != expected[i] ? 1 : 0;
        }
        EXPECT_EQ(differing, 0u) << "filter " << static_cast<int>(c.filter) << ", " << c.width << " x " << c.height;
    }
}

TEST(ImageResampleTest, GammaEncodingIntoBytesMatchesTheCurveAtEveryStep)
{
    // Values at and around each point where the encoded byte steps up, for several gammas, and the odd ones
    // (negative, zero, the end of the linear segment, one, above one, infinite, not a number). A same-size
    // box resample hands them on; every byte must be the curve's own for the value that arrived.
    std::vector<float> values = {-1.0f, 0.0f, 1e-30f, 0.0031308f, std::nextafter(0.0031308f, 1.0f), 0.5f, 1.0f,
                                 std::nextafter(1.0f, 0.0f), 1.5f, INFINITY, NAN};
    for (float gamma : {2.4f, 2.2f, 1.8f, 0.7f})
    {
        for (int k = 0; k < 256; ++k)
        {
            // (k + 0.5) / 255 is where rounding changes from byte k to k + 1, so decoding it gives
            // the linear value at the step. Going 6 floats down and then storing 12 on the way up
            // covers both sides, from 6 below to 5 above.
            float x = decodeGammaCurve((static_cast<float>(k) + 0.5f) / 255.0f, gamma);
            for (int step = 0; step < 6; ++step)
            {
                x = std::nextafter(x, 0.0f);
            }
            for (int step = 0; step < 12; ++step)
            {
                values.push_back(x);
                x = std::nextafter(x, 2.0f);
            }
        }
    }
    const uint32_t width = static_cast<uint32_t>(values.size());
    std::vector<SVec4DF> source(width);
    for (uint32_t i = 0; i < width; ++i)
    {
        // Shifting the list by one and two entries puts each value into red, green and blue once;
        // the modulo wraps at the end.
        source[i] = SVec4DF(values[i], values[(i + 1) % width], values[(i + 2) % width], 1.0f);
    }
    const SImageFilterSettings box = boxSettings();
    // Has to name the same gammas as the loop above, since one missing there would be tried
    // without values around its own steps.
    for (float gamma : {2.4f, 2.2f, 1.8f, 0.7f})
    {
        std::vector<uint8_t> bytes(static_cast<size_t>(width) * 4);
        std::vector<SVec4DF> linear(width);
        resampleImage(bytes.data(), 28, source.data(), width, 1, width, 1, &box, gamma, linear.data());
        for (uint32_t i = 0; i < width; ++i)
        {
            uint8_t expected[4];
            // The expected bytes start from the linear value the resampler itself reports, not
            // from the source, so whatever the filter does to infinite or not-a-number input
            // cannot count as an encoding error.
            CImage::writePixel(expected, 28, 0, finishResampledPixel(linear[i], false, gamma, 28, nullptr));
            ASSERT_EQ(std::memcmp(expected, &bytes[i * 4], 4), 0)
                << "gamma " << gamma << ", value " << linear[i].x << " " << linear[i].y << " " << linear[i].z;
        }
    }
}
