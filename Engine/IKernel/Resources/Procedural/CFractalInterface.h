#pragma once

#include "IKernel/Resources/Procedural/TNoiseType.h"

#include <cstdint>

namespace Orvane::Engine
{
    struct SVec3DF;
    struct SVec3DD;
    struct SNoisePoints4F;
    struct SNoisePoints4D;

    // How each octave's sample is shaped before it is weighted; other values behave as Plain.
    enum class TNoiseShaping : int32_t
    {
        Plain = 0,
        Absolute = 1,
        Power = 2,
        Sine = 3,
        Warp = 4,
    };

    // The primitive selection and octave count of a fractal noise. Parameters change only inside a
    // beginUpdate / endUpdate bracket; what follows from them is recomputed at its end.
    class CFractalInterface
    {
    public:
        using TNoiseFunctionF = float (*)(const SVec3DF&);
        using TNoiseFunctionD = float (*)(const SVec3DD&);
        using TNoiseFunction4F = void (*)(const SNoisePoints4F&, float*);
        using TNoiseFunction4D = void (*)(const SNoisePoints4D&, float*);
        using TTiledNoiseFunctionF = float (*)(const SVec3DF&, const SVec3DF&);
        using TTiledNoiseFunctionD = float (*)(const SVec3DD&, const SVec3DD&);

        virtual ~CFractalInterface() = default;

        void beginUpdate();
        void setNoiseType(TNoiseType type);
        // Closes the bracket and selects the primitives. On a CFractalNoise, call its own endUpdate, which
        // also recomputes the weights.
        void endUpdate();

        uint32_t getMaxOctaves() const { return m_maxOctaves; }
        TNoiseType getNoiseType() const { return m_noiseType; }
        uint32_t getOctaves() const { return m_octaves; }
        bool isUpdating() const { return m_updating; }

    protected:
        CFractalInterface(TNoiseType type, uint32_t octaves, uint32_t maxOctaves);
        CFractalInterface(const CFractalInterface&) = delete;
        CFractalInterface& operator=(const CFractalInterface&) = delete;

        // The octave count checked against the maximum; the bracket is checked by the caller.
        void _setOctaves(uint32_t octaves);

        uint32_t m_maxOctaves = 0;
        TNoiseType m_noiseType = TNoiseType::Simplex;
        TNoiseFunctionF m_noiseF = nullptr;
        TNoiseFunctionD m_noiseD = nullptr;
        TNoiseFunction4F m_noise4F = nullptr;
        TNoiseFunction4D m_noise4D = nullptr;
        TTiledNoiseFunctionF m_tiledNoiseF = nullptr;
        TTiledNoiseFunctionD m_tiledNoiseD = nullptr;
        uint32_t m_octaves = 0;

    public:
        // Read at every evaluation; no bracket needed.
        TNoiseShaping m_shaping = TNoiseShaping::Plain;
        float m_shapingParameter = 0.0f;

    protected:
        bool m_updating = false;
    };
}
