/*
 * Reduces a 30-band spectrum to XYZ by summing its samples against band averages of the
 * colour-matching curves. initTables fills the three shared static tables through averageBand, and
 * toXYZ and getLuminance read them. It therefore has to run first: until then the tables hold
 * zeros and finite samples give zero.
 */
#include "IKernel/Maths/CSampledSpectrum.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/CIE1931Observer.h"
#include "IKernel/Maths/MathUtils.h"

namespace Orvane::Engine
{
    CSampledSpectrum CSampledSpectrum::s_X;
    CSampledSpectrum CSampledSpectrum::s_Y;
    CSampledSpectrum CSampledSpectrum::s_Z;

    namespace
    {
        // (700 - 400) / (integral of y * 30).
        constexpr float kBandScale = 0.09358311f;
        // The float nearest 1/30.
        constexpr float kBandStep = 0.033333335f;
    }

    void CSampledSpectrum::toXYZ(SVec3DF& xyz) const
    {
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
        for (int i = 0; i < kSampleCount; ++i)
        {
            x += s_X.m_samples[i] * m_samples[i];
            y += s_Y.m_samples[i] * m_samples[i];
            z += s_Z.m_samples[i] * m_samples[i];
        }
        xyz.x = x * kBandScale;
        xyz.y = y * kBandScale;
        xyz.z = z * kBandScale;
    }

    // Runs the Y part of toXYZ alone, with the same order and scale, so it skips two thirds of the
    // sums.
    float CSampledSpectrum::getLuminance() const
    {
        float y = 0.0f;
        for (int i = 0; i < kSampleCount; ++i)
        {
            y += s_Y.m_samples[i] * m_samples[i];
        }
        return y * kBandScale;
    }

    float CSampledSpectrum::averageBand(const float* lambdas, const float* values, int count, float lambdaStart,
                                        float lambdaEnd)
    {
        if (lambdaStart >= lambdaEnd)
        {
            ORVANE_RAISE(CInvalidArgumentException, "lambdaStart must be < lambdaEnd!\n");
        }
        // An empty table has no value to extend.
        if (count < 1)
        {
            ORVANE_RAISE(CInternalErrorException, "Invalid lambdas!\n");
        }
        const int last = count - 1;
        if (lambdaEnd <= lambdas[0])
        {
            return values[0];
        }
        if (lambdaStart >= lambdas[last])
        {
            return values[last];
        }

        // The sum is an area, value times nanometres; the parts of the band beyond the table are
        // rectangles of the end value's height.
        float sum = 0.0f;
        if (lambdaStart < lambdas[0])
        {
            sum += (lambdas[0] - lambdaStart) * values[0];
        }
        if (lambdaEnd > lambdas[last])
        {
            sum += (lambdaEnd - lambdas[last]) * values[last];
        }

        int i = 0;
        while (i + 1 < count && lambdaStart > lambdas[i + 1])
        {
            ++i;
        }
        // Reached when a one-entry table lies strictly inside the band: there is no segment to
        // integrate.
        if (i + 1 >= count)
        {
            ORVANE_RAISE(CInternalErrorException, "Invalid lambdas!\n");
        }
        // Clips each segment to the band and adds its trapezoid. With values 0 at 400 and 1 at
        // 410, the band 402 to 406 has ends 0.2 and 0.6, so it adds 0.4 * 4 = 1.6; dividing by the
        // width 4 below gives the average 0.4.
        for (; i + 1 < count && lambdaEnd >= lambdas[i]; ++i)
        {
            const float segmentStart = MMax(lambdaStart, lambdas[i]);
            const float segmentEnd = MMin(lambdaEnd, lambdas[i + 1]);
            const float inverseWidth = 1.0f / (lambdas[i + 1] - lambdas[i]);
            const float atStart = MLerp(values[i], values[i + 1], (segmentStart - lambdas[i]) * inverseWidth);
            const float atEnd = MLerp(values[i], values[i + 1], (segmentEnd - lambdas[i]) * inverseWidth);
            sum += (0.5f * atEnd + 0.5f * atStart) * (segmentEnd - segmentStart);
        }
        return sum / (lambdaEnd - lambdaStart);
    }

    void CSampledSpectrum::initTables()
    {
        float wavelengths[kCIE1931Count];
        for (int i = 0; i < kCIE1931Count; ++i)
        {
            wavelengths[i] = static_cast<float>(kCIE1931FirstNm + i);
        }
        for (int i = 0; i < kSampleCount; ++i)
        {
            // Bands are 10 nm wide: i = 0 covers 400 to 410. The end is computed just as the next
            // band's start is, so neighbours meet without a gap.
            const float start = MLerp(400.0f, 700.0f, static_cast<float>(i) * kBandStep);
            const float end = MLerp(400.0f, 700.0f, static_cast<float>(i + 1) * kBandStep);
            s_X.m_samples[i] = averageBand(wavelengths, kCIE1931X, kCIE1931Count, start, end);
            s_Y.m_samples[i] = averageBand(wavelengths, kCIE1931Y, kCIE1931Count, start, end);
            s_Z.m_samples[i] = averageBand(wavelengths, kCIE1931Z, kCIE1931Count, start, end);
        }
    }
}
