/*
 * Guards a fractal noise's parameters behind a begin/end bracket and turns the chosen noise type
 * into function pointers. setNoiseType raises outside the bracket, as do a second beginUpdate and
 * an endUpdate with none open. Closing the bracket fills one pointer per precision and form, and a
 * null pointer tells the evaluating class that the type lacks that form.
 */
#include "IKernel/Resources/Procedural/CFractalInterface.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/Procedural/Noise.h"

namespace Orvane::Engine
{
    CFractalInterface::CFractalInterface(TNoiseType type, uint32_t octaves, uint32_t maxOctaves)
    {
        if (octaves > maxOctaves)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Too many octaves of noise\n");
        }
        if (octaves == 0)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Need at least one octave\n");
        }
        m_maxOctaves = maxOctaves;
        m_updating = false;
        // The constructor opens a bracket of its own, since setNoiseType raises outside one.
        beginUpdate();
        m_shaping = TNoiseShaping::Plain;
        m_shapingParameter = 0.0f;
        setNoiseType(type);
        m_octaves = octaves;
        CFractalInterface::endUpdate();
    }

    void CFractalInterface::beginUpdate()
    {
        if (m_updating)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Already updating some parameters\n");
        }
        m_updating = true;
    }

    void CFractalInterface::setNoiseType(TNoiseType type)
    {
        if (!m_updating)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Can't change parameter before a beginUpdate\n");
        }
        m_noiseType = type;
    }

    // The maximum is a hard limit because CFractalNoise sizes its exponent array by it; a count
    // equal to it passes.
    void CFractalInterface::_setOctaves(uint32_t octaves)
    {
        if (octaves > m_maxOctaves)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Too many octaves\n");
        }
        m_octaves = octaves;
    }

    void CFractalInterface::endUpdate()
    {
        if (!m_updating)
        {
            ORVANE_RAISE(CInvalidArgumentException, "beginUpdate wasn't called first\n");
        }
        m_updating = false;
        // The optional forms are cleared first, so that a change from Hash to Simplex doesn't keep
        // the four-point primitives of Hash.
        m_noise4F = nullptr;
        m_noise4D = nullptr;
        m_tiledNoiseF = nullptr;
        m_tiledNoiseD = nullptr;

        switch (m_noiseType)
        {
        case TNoiseType::Simplex:
            // Each primitive name is overloaded, and the type of the pointer picks the float or
            // double version.
            m_noiseF = &simplexNoise;
            m_noiseD = &simplexNoise;
            break;
        case TNoiseType::Improved:
            m_noiseF = &improvedNoise;
            m_noiseD = &improvedNoise;
            m_tiledNoiseF = &tiledImprovedNoise;
            m_tiledNoiseD = &tiledImprovedNoise;
            break;
        case TNoiseType::Value:
            m_noiseF = &valueNoise;
            m_noiseD = &valueNoise;
            break;
        case TNoiseType::FeaturePoints:
            m_noiseF = &featurePointNoise;
            m_noiseD = &featurePointNoise;
            break;
        case TNoiseType::Hash:
            m_noiseF = &hashNoise;
            m_noiseD = &hashNoise;
            m_noise4F = &hashNoise4;
            m_noise4D = &hashNoise4;
            break;
        case TNoiseType::Texture:
            m_noiseF = &textureNoise;
            // Texture is float only here; the null makes CFractalNoise raise when a double point
            // is evaluated.
            m_noiseD = nullptr;
            break;
        default:
            ORVANE_RAISE(CInvalidArgumentException, "Cannot recognize noise type\n");
        }
    }
}
