/*
 * Sums octaves of a noise primitive one at a time, four at a time with SSE, or octave by octave
 * over an array of points. endUpdate turns lacunarity and H into the gain, the exponents and the
 * packed SIMD factors, which the evaluations only read. Factors and exponents share one aligned
 * heap block owned by the object. The scalar loops shape each sample, then multiply the point by
 * the lacunarity and the weight by the gain. The SSE paths fall back to them when the type has no
 * four-point primitive or the factors aren't filled.
 */
#include "IKernel/Resources/Procedural/CFractalNoise.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/Procedural/Noise.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <new>
#include <vector>

namespace Orvane::Engine
{
    namespace
    {
        // Sixteen floats (64 bytes) and six doubles (48 bytes) come before the exponents, so a
        // maximum of 8 octaves needs 112 + 32 = 144 bytes.
        constexpr size_t kFactorBytes = 112;
        constexpr std::align_val_t kBlockAlignment{16};

        inline __m128 absolute4(__m128 v)
        {
            // -0.0f has only the sign bit set, so the and-not clears the sign of each lane and
            // keeps the rest.
            return _mm_andnot_ps(_mm_set1_ps(-0.0f), v);
        }

        inline float laneSum(__m128 v)
        {
            alignas(16) float lanes[4];
            _mm_store_ps(lanes, v);
            return lanes[0] + lanes[1] + lanes[2] + lanes[3];
        }
    }

    CFractalNoise::CFractalNoise(TNoiseType type, uint32_t octaves, float lacunarity, float H, uint32_t maxOctaves)
        : CFractalInterface(type, octaves, maxOctaves)
    {
        const size_t bytes = static_cast<size_t>(maxOctaves) * 4 + kFactorBytes;
        m_block = static_cast<unsigned char*>(::operator new(bytes, kBlockAlignment));
        // Zeroed, so that factors never filled read as an empty weight vector.
        std::memset(m_block, 0, bytes);
        // A throw from the constructor body skips the destructor, so the block has to be freed
        // here before the exception goes on.
        try
        {
            if (reinterpret_cast<uintptr_t>(m_block) % 16 != 0)
            {
                ORVANE_RAISE(CInvalidOperationException, "Memory isn't 16-bytes aligned\n");
            }
            // Both pointers must be set before endUpdate, which writes through them.
            m_doubleFactors = reinterpret_cast<double*>(m_block + 64);
            m_exponents = reinterpret_cast<float*>(m_block + kFactorBytes);
            // The base constructor has already closed its own bracket; this second one is needed
            // to run the derived endUpdate, which fills the block.
            beginUpdate();
            m_lacunarity = lacunarity;
            m_H = H;
            endUpdate();
        }
        catch (...)
        {
            ::operator delete(m_block, kBlockAlignment);
            m_block = nullptr;
            throw;
        }
    }

    CFractalNoise::~CFractalNoise()
    {
        ::operator delete(m_block, kBlockAlignment);
    }

    // Only stores the value: the gain and exponents still belong to the old lacunarity until
    // endUpdate.
    void CFractalNoise::setLacunarity(float lacunarity)
    {
        if (!m_updating)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Can't change parameter before a beginUpdate\n");
        }
        m_lacunarity = lacunarity;
    }

    void CFractalNoise::setH(float H)
    {
        if (!m_updating)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Can't change parameter before a beginUpdate\n");
        }
        m_H = H;
    }

    void CFractalNoise::setOctaves(uint32_t octaves)
    {
        if (!m_updating)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Can't change parameter before a beginUpdate\n");
        }
        _setOctaves(octaves);
    }

    void CFractalNoise::endUpdate()
    {
        // Goes first because it raises when no bracket is open, before any weight is overwritten.
        CFractalInterface::endUpdate();
        for (uint32_t i = 0; i < m_octaves; ++i)
        {
            // With lacunarity 2 and H 1 the entries are 1, 0.5, 0.25 and so on. Only the active
            // octaves are written, and they fit because their count can't exceed the maximum the
            // block was sized for.
            m_exponents[i] = powf(m_lacunarity, -(static_cast<float>(i) * m_H));
        }
        m_gain = powf(m_lacunarity, -m_H);
        if (reinterpret_cast<uintptr_t>(m_block) % 16 != 0)
        {
            ORVANE_RAISE(CInvalidOperationException, "Address should be 16-bits aligned\n");
        }
        if (g_simdNoise)
        {
            const float g = m_gain;
            const float g2 = g * g;
            const float g3 = g2 * g;
            const float g4 = g3 * g;
            const float L = m_lacunarity;
            const float L2 = L * L;
            const float L3 = L2 * L;
            const float L4 = L3 * L;
            // Lanes run from the highest octave of a group down to the lowest, so lane 3 is octave
            // 0. With L = 2 and g = 0.5 the weights are (0.125, 0.25, 0.5, 1), the point scales
            // (8, 4, 2, 1), and the steps to the next group 0.0625 and 16.
            const float factors[16] = {g3, g2, g, 1.0f, g4, g4, g4, g4, L3, L2, L, 1.0f, L4, L4, L4, L4};
            std::memcpy(m_block, factors, sizeof(factors));
            const double pairs[6] = {L, 1.0, L3, L2, L4, L4};
            std::memcpy(m_doubleFactors, pairs, sizeof(pairs));
        }
    }

    bool CFractalNoise::_hasSimdFactors() const
    {
        // The last weight lane is 1 once filled.
        return reinterpret_cast<const float*>(m_block)[3] != 0.0f;
    }

    CFractalInterface::TNoiseFunctionD CFractalNoise::_doublePrimitive() const
    {
        if (!m_noiseD)
        {
            ORVANE_RAISE(CNotSupportedException, "This noise type has no double-point form\n");
        }
        return m_noiseD;
    }

    namespace
    {
        // One shaped octave sample; float and double points differ only in the vector type.
        template <typename TVec, typename TNoise>
        float shapedFractalSample(TNoise N, TNoiseShaping shaping, float parameter, const TVec& q)
        {
            switch (shaping)
            {
            case TNoiseShaping::Absolute:
                return std::fabs(N(q));
            case TNoiseShaping::Power:
                return powf(N(q), parameter);
            case TNoiseShaping::Sine:
                return sinf(N(q) * parameter);
            case TNoiseShaping::Warp:
            {
                // Three samples at shifted points form a displacement, scaled by the parameter,
                // and the primitive is sampled again at the displaced point: four calls per
                // octave. A parameter of 0 leaves the point where it was.
                const TVec r = q + TVec(0.5);
                const float a = N(r + TVec(7.77));
                const float b = N(r + TVec(3.33));
                const float c = N(r);
                return N(q + TVec(SVec3DF(c, b, a).scaled(parameter)));
            }
            default:
                return N(q);
            }
        }
    }

    float CFractalNoise::_sample(const SVec3DF& q) const
    {
        return shapedFractalSample(m_noiseF, m_shaping, m_shapingParameter, q);
    }

    float CFractalNoise::_sample(const SVec3DD& q) const
    {
        return shapedFractalSample(m_noiseD, m_shaping, m_shapingParameter, q);
    }

    float CFractalNoise::_sampleTiled(const SVec3DF& q, const SVec3DF& period) const
    {
        // Binding the period into a one-argument callable lets the shared shaping code serve tiled
        // noise too, and gives all four Warp samples the same period. getTiledValue has checked
        // the pointer before coming here.
        const TTiledNoiseFunctionF tiled = m_tiledNoiseF;
        return shapedFractalSample([tiled, &period](const SVec3DF& x) { return tiled(x, period); }, m_shaping,
                                   m_shapingParameter, q);
    }

    float CFractalNoise::_sampleTiled(const SVec3DD& q, const SVec3DD& period) const
    {
        const TTiledNoiseFunctionD tiled = m_tiledNoiseD;
        return shapedFractalSample([tiled, &period](const SVec3DD& x) { return tiled(x, period); }, m_shaping,
                                   m_shapingParameter, q);
    }

    // Three octaves with lacunarity 2 and gain 0.5 give s(p) + 0.5 s(2p) + 0.25 s(4p), where s is
    // the shaped sample. The point is a copy, so scaling it doesn't touch the caller's.
    float CFractalNoise::getValue(SVec3DF p) const
    {
        float sum = 0.0f;
        float weight = 1.0f;
        for (uint32_t i = 0; i < m_octaves; ++i)
        {
            sum += _sample(p) * weight;
            p *= m_lacunarity;
            weight *= m_gain;
        }
        return sum;
    }

    float CFractalNoise::getValue(SVec3DD p) const
    {
        // Called for its check alone: without it, _sample would call through a null pointer for a
        // type with no double form.
        _doublePrimitive();
        // Widened once so that points are scaled in double, while samples, weights and sum stay
        // float.
        const double lacunarity = m_lacunarity;
        float sum = 0.0f;
        float weight = 1.0f;
        for (uint32_t i = 0; i < m_octaves; ++i)
        {
            sum += _sample(p) * weight;
            p *= lacunarity;
            weight *= m_gain;
        }
        return sum;
    }

    float CFractalNoise::getValueSSE(SVec3DF p) const
    {
        // Without a four-point primitive (or factors) the same sum is taken octave by octave.
        if (!g_simdNoise || !m_noise4F || !_hasSimdFactors())
        {
            return getValue(p);
        }
        const float* factors = reinterpret_cast<const float*>(m_block);
        __m128 weights = _mm_load_ps(factors);
        const __m128 gain4 = _mm_load_ps(factors + 4);
        const __m128 powers = _mm_load_ps(factors + 8);
        const __m128 lacunarity4 = _mm_load_ps(factors + 12);
        const bool absolute = m_shaping == TNoiseShaping::Absolute;

        SNoisePoints4F points;
        // Each lane holds the coordinate for one octave of the group: p.x = 3 with L = 2 gives
        // (24, 12, 6, 3).
        __m128 x = _mm_mul_ps(_mm_set1_ps(p.x), powers);
        __m128 y = _mm_mul_ps(_mm_set1_ps(p.y), powers);
        __m128 z = _mm_mul_ps(_mm_set1_ps(p.z), powers);
        __m128 sums = _mm_setzero_ps();
        alignas(16) float noise[4];
        for (uint32_t group = 0; group < m_octaves / 4; ++group)
        {
            _mm_store_ps(points.x, x);
            _mm_store_ps(points.y, y);
            _mm_store_ps(points.z, z);
            m_noise4F(points, noise);
            __m128 n = _mm_load_ps(noise);
            if (absolute)
            {
                n = absolute4(n);
            }
            sums = _mm_add_ps(sums, _mm_mul_ps(n, weights));
            // Steps on by four octaves: after the first group, octaves 0 to 3, the lanes stand for
            // octaves 4 to 7.
            x = _mm_mul_ps(x, lacunarity4);
            y = _mm_mul_ps(y, lacunarity4);
            z = _mm_mul_ps(z, lacunarity4);
            weights = _mm_mul_ps(weights, gain4);
        }
        // Each lane has summed every fourth octave, so rounding can differ from the single running
        // sum of getValue.
        return laneSum(sums);
    }

    float CFractalNoise::getValueSSE(SVec3DD p) const
    {
        // A type with no double form also takes this branch, and getValue then raises for it.
        if (!g_simdNoise || !m_noise4D || !_hasSimdFactors())
        {
            return getValue(p);
        }
        const float* factors = reinterpret_cast<const float*>(m_block);
        __m128 weights = _mm_load_ps(factors);
        const __m128 gain4 = _mm_load_ps(factors + 4);
        const __m128d powersHigh = _mm_load_pd(m_doubleFactors);    // (L, 1): lanes 2 and 3
        const __m128d powersLow = _mm_load_pd(m_doubleFactors + 2); // (L^3, L^2): lanes 0 and 1
        const __m128d lacunarity4 = _mm_load_pd(m_doubleFactors + 4);
        const bool absolute = m_shaping == TNoiseShaping::Absolute;

        SNoisePoints4D points;
        // A register holds two doubles, so each coordinate takes two: the low pair is octaves 3
        // and 2, the high pair octaves 1 and 0. Stored at indices 0 and 2, they give the lane
        // order of the float version, so the same float weights apply.
        __m128d xl = _mm_mul_pd(_mm_set1_pd(p.x), powersLow), xh = _mm_mul_pd(_mm_set1_pd(p.x), powersHigh);
        __m128d yl = _mm_mul_pd(_mm_set1_pd(p.y), powersLow), yh = _mm_mul_pd(_mm_set1_pd(p.y), powersHigh);
        __m128d zl = _mm_mul_pd(_mm_set1_pd(p.z), powersLow), zh = _mm_mul_pd(_mm_set1_pd(p.z), powersHigh);
        __m128 sums = _mm_setzero_ps();
        alignas(16) float noise[4];
        for (uint32_t group = 0; group < m_octaves / 4; ++group)
        {
            _mm_store_pd(points.x, xl);
            _mm_store_pd(points.x + 2, xh);
            _mm_store_pd(points.y, yl);
            _mm_store_pd(points.y + 2, yh);
            _mm_store_pd(points.z, zl);
            _mm_store_pd(points.z + 2, zh);
            m_noise4D(points, noise);
            __m128 n = _mm_load_ps(noise);
            if (absolute)
            {
                n = absolute4(n);
            }
            sums = _mm_add_ps(sums, _mm_mul_ps(n, weights));
            xl = _mm_mul_pd(xl, lacunarity4), xh = _mm_mul_pd(xh, lacunarity4);
            yl = _mm_mul_pd(yl, lacunarity4), yh = _mm_mul_pd(yh, lacunarity4);
            zl = _mm_mul_pd(zl, lacunarity4), zh = _mm_mul_pd(zh, lacunarity4);
            weights = _mm_mul_ps(weights, gain4);
        }
        return laneSum(sums);
    }

    float CFractalNoise::getTiledValue(SVec3DF p, SVec3DF period) const
    {
        if (!m_tiledNoiseF)
        {
            ORVANE_RAISE(CNotSupportedException, "This noise type has no tiled form\n");
        }
        float sum = 0.0f;
        float weight = 1.0f;
        for (uint32_t i = 0; i < m_octaves; ++i)
        {
            sum += _sampleTiled(p, period) * weight;
            p *= m_lacunarity;
            // The period grows with the point, so a shift by the caller's period stays a shift by
            // one period in each octave: with period 4 and lacunarity 2, moving p by 4 moves the
            // second octave's point by 8, its own period.
            period *= m_lacunarity;
            weight *= m_gain;
        }
        return sum;
    }

    float CFractalNoise::getTiledValue(SVec3DD p, SVec3DD period) const
    {
        if (!m_tiledNoiseD)
        {
            ORVANE_RAISE(CNotSupportedException, "This noise type has no tiled form\n");
        }
        const double lacunarity = m_lacunarity;
        float sum = 0.0f;
        float weight = 1.0f;
        for (uint32_t i = 0; i < m_octaves; ++i)
        {
            sum += _sampleTiled(p, period) * weight;
            p *= lacunarity;
            period *= lacunarity;
            weight *= m_gain;
        }
        return sum;
    }

    void CFractalNoise::getTiledValues(const SVec3DF* points, std::size_t count, SVec3DF period, float* out) const
    {
        using TTiledImproved = float (*)(const SVec3DF&, const SVec3DF&);
        // The batch overload of tiledImprovedNoise fits only that primitive without shaping; other
        // cases go point by point. The cast selects the two-vector overload for the comparison.
        if (m_tiledNoiseF != static_cast<TTiledImproved>(&tiledImprovedNoise) || m_shaping != TNoiseShaping::Plain)
        {
            for (std::size_t i = 0; i < count; ++i)
            {
                out[i] = getTiledValue(points[i], period);
            }
            return;
        }
        // The sums of getTiledValue, octave by octave over all points: the same operations per point.
        std::vector<SVec3DF> p(points, points + count);
        std::vector<float> sample(count);
        // The sums build up in the caller's array, so its earlier contents must be cleared.
        std::fill(out, out + count, 0.0f);
        float weight = 1.0f;
        for (uint32_t octave = 0; octave < m_octaves; ++octave)
        {
            tiledImprovedNoise(p.data(), count, period, sample.data());
            for (std::size_t i = 0; i < count; ++i)
            {
                out[i] += sample[i] * weight;
                p[i] *= m_lacunarity;
            }
            period *= m_lacunarity;
            weight *= m_gain;
        }
    }

    // Adds up the weights as if each sample were at -1 or at 1: four octaves with gain 0.5 give
    // (-1.875, 1.875).
    SVec2DF CFractalNoise::getRange() const
    {
        float minimum = 0.0f;
        float maximum = 0.0f;
        float weight = 1.0f;
        for (uint32_t i = 0; i < m_octaves; ++i)
        {
            minimum -= weight;
            maximum += weight;
            weight *= m_gain;
        }
        return SVec2DF(minimum, maximum);
    }
}
