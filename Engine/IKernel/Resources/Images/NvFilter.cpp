/*
 * Resizes lines of four-channel float pixels with a choice of filter kernels. A ResamplingKernel
 * samples a Filter once into a table with one row of normalised weights per output sample, and
 * notes the source position where that row starts. applyX, applyY and applyZ turn a job and a
 * position into a start, a stride and a length, and _applyLine does the weighted sums for all
 * three. Taps beyond the ends of a line are brought back by wrapCoordinate. Applying a kernel only
 * reads its tables, and the buffer for gathered lines is per thread.
 */
#include "IKernel/Resources/Images/NvFilter.h"

#include "IKernel/Debugging/CException.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Orvane::Engine
{
    namespace
    {
        constexpr float PI = 3.1415927f;

        // Modified Bessel function of the first kind, order 0.
        float besselI0(float y)
        {
            // Sums the squares of (y/2)^k / k!, making each term from the one before, until a
            // square adds no more than a millionth of the sum. For y = 4 the squares run 4, 4,
            // 1.78, 0.44 and so on, towards about 11.3.
            const float half = y * 0.5f;
            float sum = 1.0f;
            float term = 1.0f;
            for (int k = 1;; ++k)
            {
                term = term * half / static_cast<float>(k);
                const float squared = term * term;
                sum += squared;
                if (squared <= 1e-6f * sum)
                {
                    return sum;
                }
            }
        }
    } // namespace

    float sincf(float t)
    {
        if (std::fabs(t) >= 1.1920929e-7f)
        {
            return std::sin(t) / t;
        }
        // The first terms of the series, 1 - t²/6 + t⁴/120, avoid 0 / 0 at t = 0.
        const float t2 = t * t;
        return 1.0f + t2 * (t2 * 0.008333334f - 0.16666667f);
    }

    float Filter::sampleBox(float x, float scale, int samples) const
    {
        double sum = 0.0;
        const float count = static_cast<float>(samples);
        for (int s = 0; s < samples; ++s)
        {
            // The 0.5 puts each point in the middle of its slice: a single sample is taken at x +
            // 0.5, while 32 samples start at x + 1/64.
            const float position = (x + (static_cast<float>(s) + 0.5f) / count) * scale;
            sum += evaluate(position);
        }
        return static_cast<float>(sum / samples);
    }

    float BoxFilter::evaluate(float x) const
    {
        return std::fabs(x) <= m_radius ? 1.0f : 0.0f;
    }

    float TriangleFilter::evaluate(float x) const
    {
        const float a = std::fabs(x);
        return a < m_radius ? m_radius - a : 0.0f;
    }

    float QuadraticFilter::evaluate(float x) const
    {
        const float a = std::fabs(x);
        if (a < 0.5f)
        {
            // Both pieces give 0.5 at a = 0.5, so the curve has no step there.
            return 0.75f - a * a;
        }
        if (a < 1.5f)
        {
            const float t = a - 1.5f;
            return 0.5f * t * t;
        }
        return 0.0f;
    }

    float CubicFilter::evaluate(float x) const
    {
        const float a = std::fabs(x);
        return a < 1.0f ? (2.0f * a - 3.0f) * a * a + 1.0f : 0.0f;
    }

    float BSplineFilter::evaluate(float x) const
    {
        const float a = std::fabs(x);
        if (a < 1.0f)
        {
            // Both pieces meet at 1/6 where a = 1.
            return a * a * (a * 0.5f - 1.0f) + 0.6666667f;
        }
        if (a < 2.0f)
        {
            const float t = 2.0f - a;
            return t * t * t * 0.16666667f;
        }
        return 0.0f;
    }

    MitchellFilter::MitchellFilter()
        : Filter(2.0f), m_p0(0.8888889f), m_p2(-2.0f), m_p3(1.1666666f), m_q0(1.7777778f), m_q1(-3.3333335f),
          m_q2(2.0f), m_q3(-0.3888889f)
    {
    }

    float MitchellFilter::evaluate(float x) const
    {
        const float a = std::fabs(x);
        if (a < 1.0f)
        {
            // The two pieces meet at about 0.0556 for a = 1, and the outer one falls to 0 at a =
            // 2. The inner one has no linear term, so the curve is flat at the centre.
            return m_p0 + a * a * (m_p2 + a * m_p3);
        }
        if (a < 2.0f)
        {
            return m_q0 + a * (m_q1 + a * (m_q2 + a * m_q3));
        }
        return 0.0f;
    }

    float LanczosFilter::evaluate(float x) const
    {
        const float a = std::fabs(x);
        return a < 3.0f ? sincf(PI * a) * sincf(PI * a * 0.33333334f) : 0.0f;
    }

    float SincFilter::evaluate(float x) const
    {
        // Nothing cuts this off at m_radius; only the number of taps in the kernel's window limits
        // it.
        return sincf(PI * x);
    }

    float KaiserFilter::evaluate(float x) const
    {
        const float ratio = x / m_radius;
        const float t = 1.0f - ratio * ratio;
        // Past the radius the square root would be NaN, and besselI0 would then never meet its
        // stopping test.
        if (t < 0.0f)
        {
            return 0.0f;
        }
        return sincf(PI * x * m_stretch) * besselI0(m_alpha * std::sqrt(t)) / besselI0(m_alpha);
    }

    float GaussianFilter::evaluate(float x) const
    {
        // There is no cut-off here either: at the radius of 2, with a variance of 1, the value is
        // still about 0.054.
        return std::exp(-x * x * 0.5f / m_variance) / std::sqrt(6.2831855f * m_variance);
    }

    uint32_t wrapCoordinate(int32_t position, uint32_t length, uint32_t mode)
    {
        // length must be at least 1: Repeat divides by it and Clamp takes length - 1 as the last
        // index.
        const int32_t n = static_cast<int32_t>(length);
        switch (mode)
        {
        case 0:
            return static_cast<uint32_t>(position < 0 ? 0 : (position >= n ? n - 1 : position));
        case 1:
            if (position >= 0)
            {
                return static_cast<uint32_t>(position % n);
            }
            // The remainder of a negative number is negative or zero, so shifting by one maps -1
            // to n - 1 and -n to 0: with n = 4, -5 gives -4 % 4 + 3 = 3.
            return static_cast<uint32_t>((position + 1) % n + n - 1);
        case 2:
        {
            // With a single value the reflection below would return c unchanged and never end.
            if (n == 1)
            {
                return 0;
            }
            // Widened first because the absolute value of the lowest int32_t does not fit in 32
            // bits.
            int64_t c = std::llabs(static_cast<int64_t>(position));
            while (c >= n)
            {
                // Reflects about the last value without repeating it: with n = 4, position 4 gives
                // 2 and 7 gives |8 - 7 - 2| = 1. Positions further out take several rounds.
                c = std::llabs(2 * static_cast<int64_t>(n) - c - 2);
            }
            if (c < 0 || c >= n)
            {
                ORVANE_RAISE(CInternalErrorException, "Invalid wrap mirror!\n");
            }
            return static_cast<uint32_t>(c);
        }
        default:
            ORVANE_RAISE(CInvalidArgumentException, "Invalid wrap mode!\n");
        }
    }

    uint32_t sampleWrapped(int32_t x, int32_t y, uint32_t width, uint32_t height, uint32_t mode)
    {
        if (mode > 2)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid wrap mode!\n");
        }
        return wrapCoordinate(x, width, mode) + wrapCoordinate(y, height, mode) * width;
    }

    ResamplingKernel::ResamplingKernel(const Filter& filter, uint32_t sourceLength, uint32_t destinationLength)
    {
        const float scale = static_cast<float>(destinationLength) / static_cast<float>(sourceLength);
        const float inverse = 1.0f / scale;
        m_length = destinationLength;
        m_sourceRadius = inverse * filter.m_radius;
        // A footprint can touch one value more than its rounded-up width: radius 1 around centre
        // 1.5 runs from 0.5 to 2.5 and needs values 0, 1 and 2.
        m_windowSize = static_cast<int32_t>(std::ceil(2.0f * m_sourceRadius)) + 1;
        m_weights = std::make_unique<float[]>(static_cast<size_t>(m_windowSize) * m_length);
        m_firstTaps = std::make_unique<int32_t[]>(m_length);

        const bool downsampling = scale <= 1.0f;
        // When shrinking, the filter is stretched over more source values and averaged across each
        // one's width; when enlarging, it is read unstretched, once per tap, at the value's
        // centre.
        const float sampleScale = downsampling ? scale : 1.0f;
        const int samples = downsampling ? 32 : 1;
        // A row's weights depend only on its taps' offsets from the centre, and most rows of a kernel share
        // them (every row of a halving does): each distinct set of offsets is filtered once and its row copied.
        std::map<std::vector<uint32_t>, uint32_t> rowsByOffsets;
        std::vector<uint32_t> offsetBits(static_cast<size_t>(m_windowSize));
        for (uint32_t i = 0; i < m_length; ++i)
        {
            // The centre of output i in source units. Halving 8 values with the box filter gives
            // centre 1 and radius 1 for i = 0, so taps 0, 1 and 2 get weights 0.5, 0.5 and 0 after
            // normalising.
            const float centre = inverse * (static_cast<float>(i) + 0.5f);
            const int32_t left = static_cast<int32_t>(std::floor(centre - m_sourceRadius));
            const int32_t right = static_cast<int32_t>(std::ceil(centre + m_sourceRadius));
            if (right - left > m_windowSize)
            {
                ORVANE_RAISE(CInternalErrorException, "Failed assert nvDebugCheck()!\n");
            }
            m_firstTaps[i] = left;
            float* row = &m_weights[static_cast<size_t>(i) * m_windowSize];
            for (int32_t j = 0; j < m_windowSize; ++j)
            {
                // The row first holds the offsets, which form the key below and are then replaced
                // in place by the weights.
                row[j] = static_cast<float>(left + j) - centre;
            }
            std::memcpy(offsetBits.data(), row, offsetBits.size() * sizeof(float));
            const auto [known, added] = rowsByOffsets.emplace(offsetBits, i);
            if (!added)
            {
                // The stored index is that of an earlier row, whose weights are already final.
                std::memcpy(row, &m_weights[static_cast<size_t>(known->second) * m_windowSize],
                            offsetBits.size() * sizeof(float));
                continue;
            }
            float total = 0.0f;
            for (int32_t j = 0; j < m_windowSize; ++j)
            {
                row[j] = filter.sampleBox(row[j], sampleScale, samples);
                total += row[j];
            }
            // Weights that sum to 1 keep a constant image constant. A zero sum is left alone,
            // since dividing by it would give NaN or infinity.
            if (total != 0.0f)
            {
                for (int32_t j = 0; j < m_windowSize; ++j)
                {
                    row[j] /= total;
                }
            }
        }
        // getFirstTap now answers from m_firstTaps for lines of this length and recomputes the
        // position for others.
        m_sourceLength = sourceLength;
    }

    void ResamplingKernel::_raiseFootprint(const char* message)
    {
        ORVANE_RAISE(CInternalErrorException, message);
    }

    void ResamplingKernel::_applyLine(const SVec4DF* source, size_t stride, uint32_t length, uint32_t mode,
                                      SVec4DF* destination, size_t destinationStride,
                                      const char* footprintMessage) const
    {
        // Checked up front because wrapCoordinate, which also refuses such a mode, is reached only
        // by rows that cross an end of the line.
        if (mode > 2)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid wrap mode!\n");
        }
        // Columns and depth lines are gathered once, so that every tap reads contiguous memory.
        thread_local std::vector<SVec4DF> gathered;
        // With a stride of 1 the line is read in place while results are written, so the
        // destination must not overlap it.
        if (stride != 1)
        {
            gathered.resize(length);
            for (uint32_t k = 0; k < length; ++k)
            {
                gathered[k] = source[k * stride];
            }
            source = gathered.data();
        }
        const int32_t window = m_windowSize;
        for (uint32_t i = 0; i < m_length; ++i)
        {
            const int32_t left = getFirstTap(i, length, footprintMessage);
            const float* weights = &m_weights[static_cast<size_t>(i) * window];
            // Rows wholly within the line skip the wrapping. With length 8 and a window of 3, left
            // = 6 needs value 8, which Repeat reads from 0 and Clamp from 7.
            const bool inside = left >= 0 && static_cast<int64_t>(left) + window <= static_cast<int64_t>(length);
#if defined(__SSE2__)
            // The four channels side by side: the same products and sums, in the same order, as one channel at a
            // time.
            __m128 sum = _mm_setzero_ps();
            for (int32_t j = 0; j < window; ++j)
            {
                const SVec4DF& sample = inside ? source[left + j] : source[wrapCoordinate(left + j, length, mode)];
                // Loads x, y, z and w as one block, so SVec4DF must keep four adjacent floats in
                // that order; the unaligned load asks nothing of its address.
                sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(weights[j]), _mm_loadu_ps(&sample.x)));
            }
            _mm_storeu_ps(&destination[i * destinationStride].x, sum);
#else
            float r = 0.0f;
            float g = 0.0f;
            float b = 0.0f;
            float a = 0.0f;
            for (int32_t j = 0; j < window; ++j)
            {
                const SVec4DF& sample = inside ? source[left + j] : source[wrapCoordinate(left + j, length, mode)];
                const float w = weights[j];
                r += w * sample.x;
                g += w * sample.y;
                b += w * sample.z;
                a += w * sample.w;
            }
            SVec4DF& out = destination[i * destinationStride];
            out.x = r;
            out.y = g;
            out.z = b;
            out.w = a;
#endif
        }
    }

    void ResamplingKernel::applyX(const SResampleJob& job, uint32_t row, size_t offset) const
    {
        // Here offset places the result, while in applyY it selects the source plane.
        _applyLine(job.m_source + static_cast<size_t>(row) * job.m_sourceWidth, 1, job.m_sourceWidth, job.m_wrapMode,
                   job.m_destination + offset, 1, "Invalid offset!\n");
    }

    void ResamplingKernel::applyY(const SResampleJob& job, uint32_t column, size_t offset) const
    {
        // The column is written as a contiguous run at the start of the destination, so it must be
        // moved on before another call with the same job overwrites it.
        _applyLine(job.m_source + offset + column, job.m_sourceWidth, job.m_sourceHeight, job.m_wrapMode,
                   job.m_destination, 1, "Invalid offset!\n");
    }

    void ResamplingKernel::applyZ(const SResampleJob& job, uint32_t x, uint32_t y) const
    {
        const size_t plane = static_cast<size_t>(job.m_sourceWidth) * job.m_sourceHeight;
        const size_t start = static_cast<size_t>(y) * job.m_sourceWidth + x;
        // Results are spaced by the source's plane size, so the destination has to share the
        // source's width and height and have room for m_length planes.
        _applyLine(job.m_source + start, plane, job.m_sourceDepth, job.m_wrapMode, job.m_destination + start, plane,
                   "Failed assert nvCheck()!\n");
    }
} // namespace Orvane::Engine
