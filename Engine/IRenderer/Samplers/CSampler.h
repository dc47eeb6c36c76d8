#pragma once

#include "IKernel/Types/CArray.h"

#include <cstdint>
#include <memory>

namespace Orvane::Engine
{
    class CMersenneTwister;

    // One sample of an image window. Samples are handed over as arrays of consecutive records; the
    // counts of the first record apply to all, and each record's value tables must hold as many
    // arrays, as long as the counts say.
    struct SSample
    {
        float imageX = 0.0f;
        float imageY = 0.0f;
        float lensU = 0.0f;
        float lensV = 0.0f;
        float time = 0.0f;
        // Values per extra 1D array, points per extra 2D array.
        CArray<unsigned int> oneDCounts;
        CArray<unsigned int> twoDCounts;
        // The caller's value arrays: one float per 1D value, two per 2D point.
        CArray<float*> oneD;
        CArray<float*> twoD;
    };

    // Produces the sample points of a pixel window [x start, x end) x [y start, y end).
    class CSampler
    {
    public:
        CSampler(std::int32_t xStart, std::int32_t xEnd, std::int32_t yStart, std::int32_t yEnd,
                 std::int32_t samplesPerPixel, float shutterOpen, float shutterClose);
        virtual ~CSampler();

        // Fills the samples of the next pixel and answers how many; 0 once the window is done.
        virtual std::uint32_t getMoreSamples(SSample* samples, CMersenneTwister& rng) = 0;
        virtual std::uint32_t maximumSampleCount() const = 0;
        // The sampler of part num of count parts of the window; null when that part is empty.
        virtual std::unique_ptr<CSampler> getSubSampler(std::uint32_t num, std::uint32_t count) const = 0;
        virtual std::uint32_t roundSize(std::uint32_t size) const = 0;
        virtual void generate2DSamples(std::uint32_t count, float* values, CMersenneTwister& rng) const = 0;

        // Splits the window into count parts, halving columns into rows while they are wider than
        // tall, and answers the bounds of part num. Throws "Invalid count!\n" when count does not split.
        void computeSubWindow(std::uint32_t num, std::uint32_t count, std::int32_t& x0, std::int32_t& x1,
                              std::int32_t& y0, std::int32_t& y1) const;

        std::int32_t getXStart() const { return m_xStart; }
        std::int32_t getXEnd() const { return m_xEnd; }
        std::int32_t getYStart() const { return m_yStart; }
        std::int32_t getYEnd() const { return m_yEnd; }
        std::int32_t getSamplesPerPixel() const { return m_samplesPerPixel; }
        float getShutterOpen() const { return m_shutterOpen; }
        float getShutterClose() const { return m_shutterClose; }

    protected:
        std::int32_t m_xStart;
        std::int32_t m_xEnd;
        std::int32_t m_yStart;
        std::int32_t m_yEnd;
        std::int32_t m_samplesPerPixel;
        float m_shutterOpen;
        float m_shutterClose;
    };
} // namespace Orvane::Engine
