/*
 * Converts linear RGB samples to XYZ with a fixed matrix; getLuminance() repeats its middle row,
 * so the two must change together. Samples of (1, 1, 1) give luminance 1.
 */
#include "IKernel/Maths/CRGBSpectrum.h"

namespace Orvane::Engine
{
    void CRGBSpectrum::toXYZ(SVec3DF& xyz) const
    {
        const float r = m_samples[0];
        const float g = m_samples[1];
        const float b = m_samples[2];
        xyz.x = 0.412453f * r + 0.35758f * g + 0.180423f * b;
        xyz.y = 0.212671f * r + 0.71516f * g + 0.072169f * b;
        xyz.z = 0.019334f * r + 0.119193f * g + 0.950227f * b;
    }

    float CRGBSpectrum::getLuminance() const
    {
        return 0.212671f * m_samples[0] + 0.71516f * m_samples[1] + 0.072169f * m_samples[2];
    }
}
