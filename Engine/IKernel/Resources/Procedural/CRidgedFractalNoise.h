#pragma once

#include "IKernel/Resources/Procedural/CFractalNoise.h"

namespace Orvane::Engine
{
    // Sum of powers of absolute octave samples. Only the float-point sum exists; the other evaluations
    // raise CNotImplementedException.
    class CRidgedFractalNoise : public CFractalNoise
    {
    public:
        using CFractalNoise::CFractalNoise;

        float getValue(SVec3DF p) const override;
        float getValueSSE(SVec3DF p) const override;
        float getValue(SVec3DD p) const override;
        float getValueSSE(SVec3DD p) const override;
        float getTiledValue(SVec3DF p, SVec3DF period) const override;
        float getTiledValue(SVec3DD p, SVec3DD period) const override;
        void getTiledValues(const SVec3DF* points, std::size_t count, SVec3DF period, float* out) const override;
        // (0, sum of gain^i over the octaves).
        SVec2DF getRange() const override;

        // The power applied to each absolute sample; set directly.
        float m_exponent = 1.0f;
    };
}
