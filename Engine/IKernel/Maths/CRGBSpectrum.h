/*
 * Stores a colour as three floats inside the object; both getSamples() forms return a pointer to
 * that array, so it is valid only while the object lives.
 */
#pragma once

#include "IKernel/Maths/CSpectrum.h"

namespace Orvane::Engine
{
    // Three samples read as linear sRGB (D65 white).
    class CRGBSpectrum : public CSpectrum
    {
    public:
        CRGBSpectrum(float r, float g, float b) : m_samples{r, g, b} {}

        void toXYZ(SVec3DF& xyz) const override;
        const float* getSamples() const override { return m_samples; }
        float* getSamples() override { return m_samples; }
        int getNumSamples() const override { return 3; }
        float getLuminance() const override;

    private:
        float m_samples[3];
    };
}
