/*
 * Weights the samples directly with the colour-matching tables, index for index, so both must
 * start at the same wavelength and share the 1 nm step.
 */
#include "IKernel/Maths/CVisibleLightSpectrum.h"

#include "IKernel/Maths/CIE1931Observer.h"
#include "IKernel/Maths/MathUtils.h"

namespace Orvane::Engine
{
    void CVisibleLightSpectrum::toXYZ(SVec3DF& xyz) const
    {
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
        float norm = 0.0f;
        for (int i = 0; i < kSampleCount; ++i)
        {
            x += kCIE1931X[i] * m_samples[i];
            y += kCIE1931Y[i] * m_samples[i];
            z += kCIE1931Z[i] * m_samples[i];
            norm += kCIE1931Y[i];
        }
        // The floor of 2^-23 keeps the division finite should the table sum be zero.
        const float inverse = 1.0f / MMax(1.0f / 8388608.0f, norm);
        xyz.x = x * inverse;
        xyz.y = y * inverse;
        xyz.z = z * inverse;
    }

    float CVisibleLightSpectrum::getLuminance() const
    {
        SVec3DF xyz;
        toXYZ(xyz);
        return xyz.y;
    }
}
