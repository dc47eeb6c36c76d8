/*
 * Holds a sampler's window and sampling settings, and cuts the window into a grid of parts by
 * arithmetic on its bounds alone, leaving the sampler unchanged.
 */
#include "IRenderer/Samplers/CSampler.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/MathUtils.h"

#include <cmath>

namespace Orvane::Engine
{
    CSampler::CSampler(std::int32_t xStart, std::int32_t xEnd, std::int32_t yStart, std::int32_t yEnd,
                       std::int32_t samplesPerPixel, float shutterOpen, float shutterClose)
        : m_xStart(xStart),
          m_xEnd(xEnd),
          m_yStart(yStart),
          m_yEnd(yEnd),
          m_samplesPerPixel(samplesPerPixel),
          m_shutterOpen(shutterOpen),
          m_shutterClose(shutterClose)
    {
    }

    CSampler::~CSampler() = default;

    void CSampler::computeSubWindow(std::uint32_t num, std::uint32_t count, std::int32_t& x0, std::int32_t& x1,
                                    std::int32_t& y0, std::int32_t& y1) const
    {
        const std::int64_t dx = std::int64_t{m_xEnd} - m_xStart;
        const std::int64_t dy = std::int64_t{m_yEnd} - m_yStart;
        std::uint32_t nx = count;
        std::uint32_t ny = 1;
        // All cuts start as columns; while a part would be less than half as wide as tall, columns
        // are halved and rows doubled. For 100x100 and count 16, 16x1 becomes 8x2, then 4x4, where
        // 800 < 400 fails.
        while ((nx & 1) == 0 && 2 * dx * ny < dy * nx)
        {
            nx >>= 1;
            ny <<= 1;
        }
        if (nx == 0 || std::uint64_t{nx} * ny != count)
        {
            ORVANE_RAISE(CInternalErrorException, "Invalid count!\n");
        }
        const std::uint32_t xo = num % nx;
        const std::uint32_t yo = num / nx;
        // Adjoining parts compute their shared edge from the same step, so they meet without gap
        // or overlap: 10 pixels in 4 columns give edges 0, 2, 5, 7, 10.
        const auto at = [](std::int32_t a, std::int32_t b, std::uint32_t step, std::uint32_t steps) {
            const float t = static_cast<float>(step) / static_cast<float>(steps);
            return static_cast<std::int32_t>(std::floor(MLerp(static_cast<float>(a), static_cast<float>(b), t)));
        };
        x0 = at(m_xStart, m_xEnd, xo, nx);
        x1 = at(m_xStart, m_xEnd, xo + 1, nx);
        y0 = at(m_yStart, m_yEnd, yo, ny);
        y1 = at(m_yStart, m_yEnd, yo + 1, ny);
    }
} // namespace Orvane::Engine
