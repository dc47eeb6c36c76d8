/*
 * Computes a hybrid sum in which each octave's signal sets the weight of the next, with the
 * float-point evaluations all sharing one loop.
 */
#include "IKernel/Resources/Procedural/CMultifractalNoise.h"

#include "IKernel/Maths/MathUtils.h"

namespace Orvane::Engine
{
    float CMultifractalNoise::_hybrid(SVec3DF p, float offset) const
    {
        float sum = 0.0f;
        float weight = 1.0f;
        for (uint32_t i = 0; i < m_octaves; ++i)
        {
            const float signal = (_sample(p) + offset) * m_exponents[i] * weight;
            sum += signal;
            p *= m_lacunarity;
            // The signal already contains the previous weight, so damping carries on, and a signal
            // of 0 silences the later octaves. With lacunarity 2, H 1, offset 0.5 and samples of
            // 0.5, the signals are 1, 0.5 and 0.125.
            weight = MMin(signal, 1.0f);
        }
        return sum;
    }

    float CMultifractalNoise::getValue(SVec3DF p) const
    {
        return _hybrid(p, m_offset);
    }

    float CMultifractalNoise::getValueSSE(SVec3DF p) const
    {
        return _hybrid(p, m_offset);
    }

    float CMultifractalNoise::getValue(SVec3DF p, float offset) const
    {
        return _hybrid(p, offset);
    }

    float CMultifractalNoise::getValueSSE(SVec3DF p, float offset) const
    {
        return _hybrid(p, offset);
    }

    // Follows the recurrence of _hybrid twice, with samples fixed at -1 and at 1. It uses
    // m_offset, so an offset passed to getValue isn't reflected.
    SVec2DF CMultifractalNoise::getRange() const
    {
        float minimum = 0.0f;
        float maximum = 0.0f;
        float weightMinimum = 1.0f;
        float weightMaximum = 1.0f;
        for (uint32_t i = 0; i < m_octaves; ++i)
        {
            const float low = (m_offset - 1.0f) * m_exponents[i] * weightMinimum;
            minimum += low;
            weightMinimum = MMin(low, 1.0f);
            const float high = (m_offset + 1.0f) * m_exponents[i] * weightMaximum;
            maximum += high;
            weightMaximum = MMin(high, 1.0f);
        }
        return SVec2DF(minimum, maximum);
    }
}
