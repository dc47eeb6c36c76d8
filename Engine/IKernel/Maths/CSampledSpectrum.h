#pragma once

#include "IKernel/Maths/CSpectrum.h"

namespace Orvane::Engine
{
    // 30 samples: averages over equal bands from 400 to 700 nm.
    class CSampledSpectrum : public CSpectrum
    {
    public:
        static constexpr int kSampleCount = 30;

        CSampledSpectrum() = default;

        void toXYZ(SVec3DF& xyz) const override;
        const float* getSamples() const override { return m_samples; }
        float* getSamples() override { return m_samples; }
        int getNumSamples() const override { return kSampleCount; }
        float getLuminance() const override;

        // Average of the piecewise-linear curve (lambdas increasing) over [lambdaStart, lambdaEnd], the
        // curve extended by its end values beyond the table.
        static float averageBand(const float* lambdas, const float* values, int count, float lambdaStart,
                                 float lambdaEnd);
        // The band averages of the colour-matching functions; the kernel install calls it once.
        static void initTables();
        static const CSampledSpectrum& getX() { return s_X; }
        static const CSampledSpectrum& getY() { return s_Y; }
        static const CSampledSpectrum& getZ() { return s_Z; }

    private:
        float m_samples[kSampleCount] = {};

        static CSampledSpectrum s_X;
        static CSampledSpectrum s_Y;
        static CSampledSpectrum s_Z;
    };
}
