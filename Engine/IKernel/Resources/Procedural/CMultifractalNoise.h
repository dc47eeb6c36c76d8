#pragma once

#include "IKernel/Resources/Procedural/CFractalNoise.h"

namespace Orvane::Engine
{
    // Hybrid multifractal: each octave is weighted by the running product of the previous ones. Double
    // points and tiling give the plain fractal sum.
    class CMultifractalNoise : public CFractalNoise
    {
    public:
        using CFractalNoise::CFractalNoise;
        using CFractalNoise::getValue;
        using CFractalNoise::getValueSSE;

        float getValue(SVec3DF p) const override;
        // The same octave-by-octave loop: this sum has no four-wide form.
        float getValueSSE(SVec3DF p) const override;
        SVec2DF getRange() const override;
        // With the offset given instead of m_offset.
        virtual float getValue(SVec3DF p, float offset) const;
        virtual float getValueSSE(SVec3DF p, float offset) const;

        // Added to each sample; set directly.
        float m_offset = 0.0f;

    private:
        float _hybrid(SVec3DF p, float offset) const;
    };
}
