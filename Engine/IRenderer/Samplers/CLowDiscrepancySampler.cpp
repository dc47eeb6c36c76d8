/*
 * Produces well-spread random samples for a window of pixels, one pixel per call, row by row.
 * getMoreSamples hands the current pixel to _fillPixel, which generates all its values into one
 * reused float buffer and then copies them out to the caller's samples. The values come from two
 * bit-based sequences, scrambled by random XOR masks and then shuffled, so they stay evenly spread
 * while differing between pixels. The caller's array must hold as many samples as the rounded
 * per-pixel count.
 */
#include "IRenderer/Samplers/CLowDiscrepancySampler.h"

#include "IKernel/Debugging/CLog.h"
#include "IKernel/Maths/CMersenneTwister.h"
#include "IKernel/Maths/FastMath.h"

#include <utility>

namespace Orvane::Engine
{
    namespace LowDiscrepancySampler
    {
        // Scales a 24-bit integer into [0, 1). A float holds 24 bits exactly, so even 0xFFFFFF
        // stays below 1; converting all 32 bits could round up to 1.
        constexpr float C_2_POW_MINUS_24 = 1.0f / 16777216.0f;

        // Swaps halves, then bytes, nibbles, bit pairs and single bits: 1 becomes 0x80000000 and 6
        // becomes 0x60000000.
        std::uint32_t reverseBits(std::uint32_t value)
        {
            value = (value << 16) | (value >> 16);
            value = ((value & 0x00FF00FFu) << 8) | ((value & 0xFF00FF00u) >> 8);
            value = ((value & 0x0F0F0F0Fu) << 4) | ((value & 0xF0F0F0F0u) >> 4);
            value = ((value & 0x33333333u) << 2) | ((value & 0xCCCCCCCCu) >> 2);
            value = ((value & 0x55555555u) << 1) | ((value & 0xAAAAAAAAu) >> 1);
            return value;
        }

        std::uint32_t pixelSamplesFor(std::int32_t requested)
        {
            // A power of two shares no bit with the number below it: 8 & 7 is 0, but 6 & 5 is 4.
            // The range test comes first because 0 would pass the bit test too.
            const bool powerOfTwo = requested >= 1 && (requested & (requested - 1)) == 0;
            if (powerOfTwo)
            {
                return static_cast<std::uint32_t>(requested);
            }
            logPrint("WARNING: Pixel samples being rounded up to power of 2\n");
            // Requests below 1 give one sample, which also keeps the subtraction from wrapping at
            // 0.
            return requested < 1 ? 1 : MNextPowerOfTwo(static_cast<std::uint32_t>(requested) - 1);
        }
    } // namespace LowDiscrepancySampler

    // The base class receives the requested count as given; the methods here work with the rounded
    // m_pixelSamples.
    CLowDiscrepancySampler::CLowDiscrepancySampler(std::int32_t xStart, std::int32_t xEnd, std::int32_t yStart,
                                                   std::int32_t yEnd, std::int32_t samplesPerPixel, float shutterOpen,
                                                   float shutterClose)
        : CSampler(xStart, xEnd, yStart, yEnd, samplesPerPixel, shutterOpen, shutterClose),
          m_x(xStart),
          m_y(yStart),
          m_pixelSamples(LowDiscrepancySampler::pixelSamplesFor(samplesPerPixel))
    {
    }

    // Mirrors the bits of i around the binary point: with a zero scramble, 1, 2, 3 give 0.5, 0.25,
    // 0.75. The XOR moves the points but keeps one in each equal interval.
    float CLowDiscrepancySampler::vanDerCorput(std::uint32_t i, std::uint32_t scramble)
    {
        const std::uint32_t bits = LowDiscrepancySampler::reverseBits(i) ^ scramble;
        return static_cast<float>(bits >> 8) * LowDiscrepancySampler::C_2_POW_MINUS_24;
    }

    // XORs one direction number into the scramble per set bit of i, starting with 0x80000000,
    // 0xC0000000, 0xA0000000. With a zero scramble, 1, 2, 3 give 0.5, 0.75, 0.25.
    float CLowDiscrepancySampler::sobol2(std::uint32_t i, std::uint32_t scramble)
    {
        for (std::uint32_t v = 0x80000000u; i != 0; i >>= 1, v ^= v >> 1)
        {
            if ((i & 1) != 0)
            {
                scramble ^= v;
            }
        }
        return static_cast<float>(scramble >> 8) * LowDiscrepancySampler::C_2_POW_MINUS_24;
    }

    // A Fisher-Yates shuffle over groups of dims floats; the values inside a group keep their
    // order, so 2D pairs are not torn apart.
    void CLowDiscrepancySampler::shuffleSampleGroups(float* values, std::uint32_t count, std::uint32_t dims,
                                                     CMersenneTwister& rng)
    {
        for (std::uint32_t i = 0; i < count; ++i)
        {
            // Picks from the groups not yet placed, including i itself. The divisor is at least 1
            // because i stays below count.
            const std::uint32_t other = i + rng.getUInt() % (count - i);
            for (std::uint32_t d = 0; d < dims; ++d)
            {
                std::swap(values[std::uint64_t{dims} * i + d], values[std::uint64_t{dims} * other + d]);
            }
        }
    }

    void CLowDiscrepancySampler::generateScrambled1DSamples(std::uint32_t nSamples, std::uint32_t nPixels,
                                                            float* values, CMersenneTwister& rng)
    {
        // One scramble serves all pixels, so the values remain a single evenly spread sequence
        // across them.
        const std::uint32_t scramble = rng.getUInt();
        const std::uint64_t total = std::uint64_t{nSamples} * nPixels;
        for (std::uint64_t i = 0; i < total; ++i)
        {
            values[i] = vanDerCorput(static_cast<std::uint32_t>(i), scramble);
        }
        // Shuffling inside each pixel first keeps its run of nSamples values together; the last
        // shuffle then moves whole runs between pixels.
        for (std::uint32_t pixel = 0; pixel < nPixels; ++pixel)
        {
            shuffleSampleGroups(values + std::uint64_t{pixel} * nSamples, nSamples, 1, rng);
        }
        shuffleSampleGroups(values, nPixels, nSamples, rng);
    }

    void CLowDiscrepancySampler::generateScrambled02Samples(std::uint32_t nSamples, std::uint32_t nPixels,
                                                            float* values, CMersenneTwister& rng)
    {
        // Each axis has its own scramble, but both use the same index i, which is what spreads the
        // pairs evenly over the square.
        const std::uint32_t scramble0 = rng.getUInt();
        const std::uint32_t scramble1 = rng.getUInt();
        const std::uint64_t total = std::uint64_t{nSamples} * nPixels;
        for (std::uint64_t i = 0; i < total; ++i)
        {
            values[2 * i] = vanDerCorput(static_cast<std::uint32_t>(i), scramble0);
            values[2 * i + 1] = sobol2(static_cast<std::uint32_t>(i), scramble1);
        }
        for (std::uint32_t pixel = 0; pixel < nPixels; ++pixel)
        {
            shuffleSampleGroups(values + 2 * std::uint64_t{pixel} * nSamples, nSamples, 2, rng);
        }
        shuffleSampleGroups(values, nPixels, 2 * nSamples, rng);
    }

    std::uint64_t CLowDiscrepancySampler::pixelSampleFloatsNeeded(const SSample& sample, std::uint32_t n)
    {
        // Two image floats, two lens floats and one time. With 1D counts {2} and 2D counts {3} a
        // sample needs 5 + 2 + 6 = 13 floats, so n = 4 needs 52. Must match the layout in
        // _fillPixel.
        std::uint64_t perSample = 5;
        for (std::uint64_t j = 0; j < sample.oneDCounts.getSize(); ++j)
        {
            perSample += sample.oneDCounts[j];
        }
        for (std::uint64_t j = 0; j < sample.twoDCounts.getSize(); ++j)
        {
            perSample += 2 * std::uint64_t{sample.twoDCounts[j]};
        }
        return n * perSample;
    }

    std::uint32_t CLowDiscrepancySampler::roundSize(std::uint32_t size) const
    {
        // Zero is handled apart because size - 1 would wrap around.
        return size == 0 ? 0 : MNextPowerOfTwo(size - 1);
    }

    void CLowDiscrepancySampler::generate2DSamples(std::uint32_t count, float* values, CMersenneTwister& rng) const
    {
        generateScrambled02Samples(count, 1, values, rng);
    }

    std::uint32_t CLowDiscrepancySampler::getMoreSamples(SSample* samples, CMersenneTwister& rng)
    {
        // An empty or inverted window has nothing to give.
        if (m_y >= m_yEnd || m_xStart >= m_xEnd)
        {
            return 0;
        }
        if (m_buffer.isEmpty())
        {
            // Sized once, from the first call's counts. Later calls must not ask for larger
            // counts, or _fillPixel would write past the end.
            m_buffer.setSize(pixelSampleFloatsNeeded(samples[0], m_pixelSamples));
        }
        _fillPixel(samples, m_x, m_y, rng);
        // The end coordinates are exclusive. After the last row m_y equals m_yEnd, and further
        // calls return 0.
        if (++m_x >= m_xEnd)
        {
            m_x = m_xStart;
            ++m_y;
        }
        return m_pixelSamples;
    }

    void CLowDiscrepancySampler::_fillPixel(SSample* samples, std::int32_t x, std::int32_t y, CMersenneTwister& rng)
    {
        const std::uint32_t n = m_pixelSamples;
        // The first sample's counts apply to all n samples, so each one needs oneD and twoD arrays
        // with that much room.
        const SSample& shape = samples[0];
        float* image = m_buffer.getData();
        // The buffer is cut into consecutive blocks: for n = 4, image starts at 0, lens at 8,
        // times at 16 and the extra arrays at 20.
        float* lens = image + 2 * std::uint64_t{n};
        float* times = lens + 2 * std::uint64_t{n};
        float* next = times + n;
        CArray<float*> oneD;
        for (std::uint64_t j = 0; j < shape.oneDCounts.getSize(); ++j)
        {
            oneD.add(next);
            next += std::uint64_t{n} * shape.oneDCounts[j];
        }
        CArray<float*> twoD;
        for (std::uint64_t j = 0; j < shape.twoDCounts.getSize(); ++j)
        {
            twoD.add(next);
            next += 2 * std::uint64_t{n} * shape.twoDCounts[j];
        }

        // One value per "pixel" and n pixels: here the n samples play the pixels' part, so the
        // final shuffle reorders them. Separate shuffles keep image, lens and time from being
        // paired in a fixed pattern.
        generateScrambled02Samples(1, n, image, rng);
        generateScrambled02Samples(1, n, lens, rng);
        generateScrambled1DSamples(1, n, times, rng);
        for (std::uint64_t j = 0; j < oneD.getSize(); ++j)
        {
            // Each of the n samples gets its own run of count values, which the copy below finds
            // at count * i.
            generateScrambled1DSamples(shape.oneDCounts[j], n, oneD[j], rng);
        }
        for (std::uint64_t j = 0; j < twoD.getSize(); ++j)
        {
            generateScrambled02Samples(shape.twoDCounts[j], n, twoD[j], rng);
        }

        for (std::uint32_t i = 0; i < n; ++i)
        {
            SSample& sample = samples[i];
            sample.imageX = static_cast<float>(x) + image[2 * i];
            sample.imageY = static_cast<float>(y) + image[2 * i + 1];
            sample.lensU = lens[2 * i];
            sample.lensV = lens[2 * i + 1];
            // Maps [0, 1) onto the shutter interval: 0.25 between 0 and 2 gives 0.5.
            sample.time = (1.0f - times[i]) * m_shutterOpen + times[i] * m_shutterClose;
            for (std::uint64_t j = 0; j < oneD.getSize(); ++j)
            {
                const std::uint32_t count = shape.oneDCounts[j];
                for (std::uint32_t k = 0; k < count; ++k)
                {
                    sample.oneD[j][k] = oneD[j][std::uint64_t{count} * i + k];
                }
            }
            for (std::uint64_t j = 0; j < twoD.getSize(); ++j)
            {
                const std::uint32_t count = shape.twoDCounts[j];
                for (std::uint32_t k = 0; k < 2 * count; ++k)
                {
                    sample.twoD[j][k] = twoD[j][2 * std::uint64_t{count} * i + k];
                }
            }
        }
    }

    std::unique_ptr<CSampler> CLowDiscrepancySampler::getSubSampler(std::uint32_t num, std::uint32_t count) const
    {
        std::int32_t x0 = 0;
        std::int32_t x1 = 0;
        std::int32_t y0 = 0;
        std::int32_t y1 = 0;
        computeSubWindow(num, count, x0, x1, y0, y1);
        // A part with no width or height yields null, which callers must check.
        if (x0 == x1 || y0 == y1)
        {
            return nullptr;
        }
        // The count passed on is already a power of two, so it is kept without another warning.
        // The new sampler starts at its own window's corner with its own buffer.
        return std::make_unique<CLowDiscrepancySampler>(x0, x1, y0, y1, static_cast<std::int32_t>(m_pixelSamples),
                                                        m_shutterOpen, m_shutterClose);
    }
} // namespace Orvane::Engine
