#pragma once

#include "IRenderer/Samplers/CSampler.h"

namespace Orvane::Engine
{
    // Samples from randomly scrambled (0,2)-sequences, shuffled between pixels, with a power-of-two
    // number of samples per pixel. Walks its window row by row, one pixel per getMoreSamples.
    class CLowDiscrepancySampler : public CSampler
    {
    public:
        // A count that is not a power of two is rounded up to one, with a warning.
        CLowDiscrepancySampler(std::int32_t xStart, std::int32_t xEnd, std::int32_t yStart, std::int32_t yEnd,
                               std::int32_t samplesPerPixel, float shutterOpen, float shutterClose);

        std::uint32_t getMoreSamples(SSample* samples, CMersenneTwister& rng) override;
        std::uint32_t maximumSampleCount() const override { return m_pixelSamples; }
        std::unique_ptr<CSampler> getSubSampler(std::uint32_t num, std::uint32_t count) const override;
        // The smallest power of two not below size (0 for 0).
        std::uint32_t roundSize(std::uint32_t size) const override;
        // count scrambled (0,2) points, two floats each.
        void generate2DSamples(std::uint32_t count, float* values, CMersenneTwister& rng) const override;

        // Bit-reversed radical inverse of i in base 2, XOR-scrambled, in [0, 1).
        static float vanDerCorput(std::uint32_t i, std::uint32_t scramble);
        // The second dimension of the Sobol' sequence, XOR-scrambled, in [0, 1).
        static float sobol2(std::uint32_t i, std::uint32_t scramble);
        // Swaps each of count groups of dims values with a random group at or after it.
        static void shuffleSampleGroups(float* values, std::uint32_t count, std::uint32_t dims, CMersenneTwister& rng);
        // nSamples values for each of nPixels pixels, shuffled within and between pixels.
        static void generateScrambled1DSamples(std::uint32_t nSamples, std::uint32_t nPixels, float* values,
                                               CMersenneTwister& rng);
        // nSamples points (two floats each) for each of nPixels pixels, shuffled within and between pixels.
        static void generateScrambled02Samples(std::uint32_t nSamples, std::uint32_t nPixels, float* values,
                                               CMersenneTwister& rng);
        // Floats one pixel of n samples shaped like sample needs.
        static std::uint64_t pixelSampleFloatsNeeded(const SSample& sample, std::uint32_t n);

        std::int32_t getCurrentX() const { return m_x; }
        std::int32_t getCurrentY() const { return m_y; }

    private:
        void _fillPixel(SSample* samples, std::int32_t x, std::int32_t y, CMersenneTwister& rng);

        CArray<float> m_buffer;
        std::int32_t m_x;
        std::int32_t m_y;
        std::uint32_t m_pixelSamples;
    };
} // namespace Orvane::Engine
