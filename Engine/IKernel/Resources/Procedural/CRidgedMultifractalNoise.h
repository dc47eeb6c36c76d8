#pragma once

#include "IKernel/Resources/Procedural/CFractalNoise.h"

namespace Orvane::Engine
{
    // Ridged multifractal: (offset - sample)^exponent per octave, each octave weighted by the previous
    // octave's signal times the weight gain, clamped to [0, 1].
    class CRidgedMultifractalNoise : public CFractalNoise
    {
    public:
        using CFractalNoise::CFractalNoise;

        float getValue(SVec3DF p) const override;
        // Four octaves per primitive call; needs the exponent 2. Within a group each weight is clamped once,
        // so the result differs from the scalar one where an intermediate weight exceeds 1.
        float getValueSSE(SVec3DF p) const override;
        float getValue(SVec3DD p) const override;
        float getValueSSE(SVec3DD p) const override;
        SVec2DF getRange() const override;
        // With the offset and weight gain given instead of the object's.
        virtual float getValue(SVec3DF p, float offset, float weightGain) const;
        virtual float getValueSSE(SVec3DF p, float offset, float weightGain) const;
        virtual float getValue(SVec3DD p, float offset, float weightGain) const;
        virtual float getValueSSE(SVec3DD p, float offset, float weightGain) const;

        // Set directly.
        float m_offset = 1.0f;
        float m_weightGain = 2.0f;
        float m_exponent = 2.0f;

    private:
        template <typename TPoint> float _ridged(TPoint p, float offset, float weightGain) const;
        float _ridgedSSE(SVec3DF p, float offset, float weightGain) const;
    };
}
