/*
 * Sums absolute octave samples raised to a power for float points, and overrides the other
 * inherited evaluations so that they raise instead of returning the plain fractal sum.
 */
#include "IKernel/Resources/Procedural/CRidgedFractalNoise.h"

#include "IKernel/Debugging/CException.h"

#include <cmath>

namespace Orvane::Engine
{
    float CRidgedFractalNoise::getValue(SVec3DF p) const
    {
        float sum = 0.0f;
        float amplitude = 1.0f;
        for (uint32_t i = 0; i < m_octaves; ++i)
        {
            // The absolute value keeps the base of powf non-negative, so fractional exponents are
            // defined. A sample of -0.5 with exponent 2 adds 0.25 in the first octave and, with
            // gain 0.5, 0.125 in the second.
            sum += powf(std::fabs(_sample(p)), m_exponent) * amplitude;
            p *= m_lacunarity;
            amplitude *= m_gain;
        }
        return sum;
    }

    float CRidgedFractalNoise::getValueSSE(SVec3DF) const
    {
        ORVANE_RAISE(CNotImplementedException, "This fractal noise function isn't implemented yet\n");
    }

    float CRidgedFractalNoise::getValue(SVec3DD) const
    {
        ORVANE_RAISE(CNotImplementedException, "This fractal noise function isn't implemented yet\n");
    }

    float CRidgedFractalNoise::getValueSSE(SVec3DD) const
    {
        ORVANE_RAISE(CNotImplementedException, "This fractal noise function isn't implemented yet\n");
    }

    float CRidgedFractalNoise::getTiledValue(SVec3DF, SVec3DF) const
    {
        ORVANE_RAISE(CNotImplementedException, "This fractal noise function isn't implemented yet\n");
    }

    float CRidgedFractalNoise::getTiledValue(SVec3DD, SVec3DD) const
    {
        ORVANE_RAISE(CNotImplementedException, "This fractal noise function isn't implemented yet\n");
    }

    // The base version can sum the octaves itself without calling getTiledValue, so it is replaced
    // to make tiled requests raise here too. A count of 0 returns without raising.
    void CRidgedFractalNoise::getTiledValues(const SVec3DF* points, std::size_t count, SVec3DF period,
                                             float* out) const
    {
        for (std::size_t i = 0; i < count; ++i)
        {
            out[i] = getTiledValue(points[i], period);
        }
    }

    SVec2DF CRidgedFractalNoise::getRange() const
    {
        // No term is negative, so the lower bound is 0. The upper bound holds for samples in [-1,
        // 1] and a non-negative exponent: three octaves with gain 0.5 give 1.75.
        float maximum = 0.0f;
        float amplitude = 1.0f;
        for (uint32_t i = 0; i < m_octaves; ++i)
        {
            maximum += amplitude;
            amplitude *= m_gain;
        }
        return SVec2DF(0.0f, maximum);
    }
}
