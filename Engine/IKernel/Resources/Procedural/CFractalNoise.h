#pragma once

#include "IKernel/Maths/2D/SVec2DF.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Resources/Procedural/CFractalInterface.h"

#include <cstddef>

namespace Orvane::Engine
{
    // Fractal Brownian motion: octaves of a primitive at points scaled by powers of the lacunarity, weighted
    // by powers of the gain lacunarity^-H. Evaluation only reads the object, so threads may share one.
    class CFractalNoise : public CFractalInterface
    {
    public:
        CFractalNoise(TNoiseType type, uint32_t octaves, float lacunarity, float H, uint32_t maxOctaves);
        ~CFractalNoise() override;

        virtual float getValue(SVec3DF p) const;
        // Four octaves per call of the four-point primitive while the SIMD noise is enabled; octaves past the
        // last full group of four are not evaluated.
        virtual float getValueSSE(SVec3DF p) const;
        virtual float getValue(SVec3DD p) const;
        virtual float getValueSSE(SVec3DD p) const;
        // Repeats with the period given for the first octave (noise type 1 only).
        virtual float getTiledValue(SVec3DF p, SVec3DF period) const;
        virtual float getTiledValue(SVec3DD p, SVec3DD period) const;
        // out[i] = getTiledValue(points[i], period), bit for bit, with the octaves of many points at a time.
        virtual void getTiledValues(const SVec3DF* points, std::size_t count, SVec3DF period, float* out) const;
        // (minimum, maximum) of the sum for primitives in [-1, 1].
        virtual SVec2DF getRange() const;

        void setOctaves(uint32_t octaves);
        void setLacunarity(float lacunarity);
        void setH(float H);
        // Closes the bracket, selects the primitives and recomputes the weights and SIMD factors.
        void endUpdate();

        float getLacunarity() const { return m_lacunarity; }
        float getH() const { return m_H; }
        float getGain() const { return m_gain; }
        // lacunarity^(-i H) for the octaves of the last update.
        const float* getExponents() const { return m_exponents; }

    protected:
        // The shaped octave sample, and its tiled form.
        float _sample(const SVec3DF& q) const;
        float _sample(const SVec3DD& q) const;
        float _sampleTiled(const SVec3DF& q, const SVec3DF& period) const;
        float _sampleTiled(const SVec3DD& q, const SVec3DD& period) const;
        // The four-octave factors are filled (the SIMD noise was enabled at the last update).
        bool _hasSimdFactors() const;
        // The primitive of a precision, raising when the type has none.
        TNoiseFunctionD _doublePrimitive() const;

        float m_lacunarity = 0.0f;
        float m_H = 0.0f;
        float m_gain = 0.0f;
        float* m_exponents = nullptr;
        // 16-byte aligned: four float vectors (g^3, g^2, g, 1), (g^4 x4), (L^3, L^2, L, 1), (L^4 x4), then the
        // double pairs (L, 1), (L^3, L^2), (L^4, L^4), then the exponents.
        unsigned char* m_block = nullptr;
        double* m_doubleFactors = nullptr;
    };
}
