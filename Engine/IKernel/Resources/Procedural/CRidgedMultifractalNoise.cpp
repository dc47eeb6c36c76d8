/*
 * Sums octaves of noise in which each octave's signal, scaled by a gain and clamped, weights the
 * next one, so fine detail gathers where the coarser octaves are strong. The public overloads only
 * pick the parameters and the path: double points take the scalar loop, float points take four
 * octaves at a time when g_simdNoise is set and the object has both a four-point primitive and its
 * factors. getRange runs the scalar recurrence with the largest signal to bound the result.
 */
#include "IKernel/Resources/Procedural/CRidgedMultifractalNoise.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/MathUtils.h"
#include "IKernel/Resources/Procedural/Noise.h"

#include <cmath>
#include <emmintrin.h>

namespace Orvane::Engine
{
    template <typename TPoint> float CRidgedMultifractalNoise::_ridged(TPoint p, float offset, float weightGain) const
    {
        if constexpr (sizeof(p.x) == sizeof(double))
        {
            _doublePrimitive();
        }
        const auto lacunarity = static_cast<decltype(p.x)>(m_lacunarity);
        float sum = 0.0f;
        float weight = 1.0f;
        float amplitude = 1.0f;
        for (uint32_t i = 0; i < m_octaves; ++i)
        {
            // With offset 1, exponent 2, weight gain 2 and samples of 0.5, the first signal is
            // 0.25, the next weight 0.5 and the second signal 0.125. The weight starts at 1, so
            // the first octave counts in full.
            const float signal = powf(offset - _sample(p), m_exponent) * weight;
            sum += signal * amplitude;
            p *= lacunarity;
            weight = MSaturate(signal * weightGain);
            amplitude *= m_gain;
        }
        return sum;
    }

    float CRidgedMultifractalNoise::_ridgedSSE(SVec3DF p, float offset, float weightGain) const
    {
        // m_block is read as four groups of four floats: starting amplitudes, amplitude step per
        // group, starting frequencies, frequency step per group. The aligned loads need it on a
        // 16-byte boundary.
        const float* factors = reinterpret_cast<const float*>(m_block);
        __m128 amplitudes = _mm_load_ps(factors);
        const __m128 gain4 = _mm_load_ps(factors + 4);
        const __m128 powers = _mm_load_ps(factors + 8);
        const __m128 lacunarity4 = _mm_load_ps(factors + 12);
        const float k = weightGain;
        // Lane 3 is a group's first octave, so the gain is applied zero times there and three
        // times in lane 0: with k = 2 the lanes are 8, 4, 2, 1.
        const __m128 weightGains = _mm_setr_ps(k * k * k, k * k, k, 1.0f);
        const __m128 offsets = _mm_set1_ps(offset);
        const __m128 zero = _mm_setzero_ps();
        const __m128 one = _mm_set1_ps(1.0f);
        const bool absolute = m_shaping == TNoiseShaping::Absolute;

        SNoisePoints4F points;
        __m128 x = _mm_mul_ps(_mm_set1_ps(p.x), powers);
        __m128 y = _mm_mul_ps(_mm_set1_ps(p.y), powers);
        __m128 z = _mm_mul_ps(_mm_set1_ps(p.z), powers);
        __m128 sums = zero;
        float carry = 1.0f;
        alignas(16) float lanes[4];
        for (uint32_t group = 0; group < m_octaves / 4; ++group)
        {
            _mm_store_ps(points.x, x);
            _mm_store_ps(points.y, y);
            _mm_store_ps(points.z, z);
            m_noise4F(points, lanes);
            __m128 n = _mm_load_ps(lanes);
            if (absolute)
            {
                // Clearing the sign bit gives the absolute value.
                n = _mm_andnot_ps(_mm_set1_ps(-0.0f), n);
            }
            const __m128 d = _mm_sub_ps(offsets, n);
            const __m128 s = _mm_mul_ps(d, d);
            // Lane 3 is the group's first octave: the unclamped chain of products runs down to lane 0.
            _mm_store_ps(lanes, s);
            const float t = lanes[3] * carry;
            const float u = lanes[2] * t;
            const float v = lanes[1] * u;
            const __m128 chain = _mm_setr_ps(v, u, t, carry);
            const __m128 weights = _mm_min_ps(_mm_max_ps(_mm_mul_ps(chain, weightGains), zero), one);
            const __m128 signal = _mm_mul_ps(s, weights);
            // Lane 0 is the group's last octave. Its signal times the gain becomes the weight of
            // the next group's first octave, left unclamped here and clamped there.
            carry = _mm_cvtss_f32(signal) * k;
            sums = _mm_add_ps(sums, _mm_mul_ps(signal, amplitudes));
            x = _mm_mul_ps(x, lacunarity4);
            y = _mm_mul_ps(y, lacunarity4);
            z = _mm_mul_ps(z, lacunarity4);
            amplitudes = _mm_mul_ps(amplitudes, gain4);
        }
        _mm_store_ps(lanes, sums);
        return lanes[0] + lanes[1] + lanes[2] + lanes[3];
    }

    float CRidgedMultifractalNoise::getValue(SVec3DF p) const
    {
        return _ridged(p, m_offset, m_weightGain);
    }

    float CRidgedMultifractalNoise::getValue(SVec3DD p) const
    {
        return _ridged(p, m_offset, m_weightGain);
    }

    float CRidgedMultifractalNoise::getValueSSE(SVec3DD p) const
    {
        return _ridged(p, m_offset, m_weightGain);
    }

    float CRidgedMultifractalNoise::getValue(SVec3DF p, float offset, float weightGain) const
    {
        return _ridged(p, offset, weightGain);
    }

    float CRidgedMultifractalNoise::getValue(SVec3DD p, float offset, float weightGain) const
    {
        return _ridged(p, offset, weightGain);
    }

    float CRidgedMultifractalNoise::getValueSSE(SVec3DD p, float offset, float weightGain) const
    {
        return _ridged(p, offset, weightGain);
    }

    float CRidgedMultifractalNoise::getValueSSE(SVec3DF p) const
    {
        if (!g_simdNoise)
        {
            return _ridged(p, m_offset, m_weightGain);
        }
        // _ridgedSSE squares instead of calling powf, so any other exponent is refused once SIMD
        // noise is on, before the fallback below is considered.
        if (m_exponent != 2.0f)
        {
            ORVANE_RAISE(CInvalidOperationException, "TODO: Code assumes a power of 2.0\n");
        }
        // Without a four-point primitive (or factors) the scalar loop gives the sum.
        if (!m_noise4F || !_hasSimdFactors())
        {
            return _ridged(p, m_offset, m_weightGain);
        }
        return _ridgedSSE(p, m_offset, m_weightGain);
    }

    float CRidgedMultifractalNoise::getValueSSE(SVec3DF p, float offset, float weightGain) const
    {
        if (!g_simdNoise)
        {
            return _ridged(p, offset, weightGain);
        }
        if (m_exponent != 2.0f)
        {
            ORVANE_RAISE(CInvalidOperationException, "TODO: Code assumes a power of 2.0\n");
        }
        if (!m_noise4F || !_hasSimdFactors())
        {
            return _ridged(p, offset, weightGain);
        }
        return _ridgedSSE(p, offset, weightGain);
    }

    SVec2DF CRidgedMultifractalNoise::getRange() const
    {
        // For samples in [0, 1] the largest distance from the offset lies at one end: an offset of
        // 0.7 gives 0.7, squared 0.49. With the default offset, exponent and weight gain each
        // weight stays 1, so three octaves at a gain of 0.5 reach 1.75.
        const float peak = powf(MMax(m_offset, 1.0f - m_offset), m_exponent);
        float maximum = 0.0f;
        float weight = 1.0f;
        float amplitude = 1.0f;
        for (uint32_t i = 0; i < m_octaves; ++i)
        {
            const float signal = peak * weight;
            maximum += signal * amplitude;
            weight = MSaturate(signal * m_weightGain);
            amplitude *= m_gain;
        }
        return SVec2DF(0.0f, maximum);
    }
}
