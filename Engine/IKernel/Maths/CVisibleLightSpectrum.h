#pragma once

#include "IKernel/Maths/CSpectrum.h"

namespace Orvane::Engine
{
    // 471 samples, one per nanometre from 360 to 830 nm.
    class CVisibleLightSpectrum : public CSpectrum
    {
    public:
        static constexpr int kSampleCount = 471;

        CVisibleLightSpectrum() = default;

        // Normalised by the sum of the y table itself, so a spectrum of all ones has Y = 1.
        void toXYZ(SVec3DF& xyz) const override;
        const float* getSamples() const override { return m_samples; }
        float* getSamples() override { return m_samples; }
        int getNumSamples() const override { return kSampleCount; }
        float getLuminance() const override;

    private:
        float m_samples[kSampleCount] = {};
    };
}
