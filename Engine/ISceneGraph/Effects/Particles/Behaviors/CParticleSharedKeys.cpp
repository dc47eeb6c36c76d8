/*
 * Keeps the parameters that several behaviours have in common, with one pair of XML helpers for
 * each set, so the key names and defaults are the same wherever a set is used. A derived behaviour
 * creates its element and hands it to the helper, then adds keys of its own if it has more.
 */
#include "ISceneGraph/Effects/Particles/Behaviors/CParticleSharedKeys.h"

namespace Orvane::Engine
{
    CParticleConeKeys::CParticleConeKeys(CNameTag name, const SVec3DF& center, const SVec3DF& direction,
                                         const SVec3DF& right, float angle, float rx, float ry, float minRadius,
                                         float maxRadius)
        : CParticleBehavior(name), m_center(center), m_direction(direction), m_right(right), m_angle(angle), m_rx(rx),
          m_ry(ry), m_minRadius(minRadius), m_maxRadius(maxRadius)
    {
    }

    // Each call draws a new direction, so call it once per particle and keep the result. It is in
    // the cone's own frame and has unit length: the caller multiplies in the radius or speed and
    // turns it by the world matrix.
    SVec3DF CParticleConeKeys::_drawDirection() const
    {
        return coneDirection(m_direction, m_right, m_angle, m_rx, m_ry);
    }

    void CParticleConeKeys::_writeConeKeys(CXMLNode& element) const
    {
        _writeVec3(element, "Center", m_center);
        _writeVec3(element, "Direction", m_direction);
        _writeVec3(element, "Right", m_right);
        _writeFloat(element, "Angle", m_angle);
        _writeFloat(element, "Rx", m_rx);
        _writeFloat(element, "Ry", m_ry);
        _writeFloat(element, "MinRadius", m_minRadius);
        _writeFloat(element, "MaxRadius", m_maxRadius);
    }

    void CParticleConeKeys::_readConeKeys(CXMLNode& element)
    {
        m_center = _readVec3(element, "Center", SVec3DF::Zero);
        // Without keys the cone points along +y with a half-angle of a quarter of pi, 45 degrees,
        // and a round cross-section. Both radii default to 0, so nothing extends from Center until
        // they are given.
        m_direction = _readVec3(element, "Direction", SVec3DF(0.0f, 1.0f, 0.0f));
        m_right = _readVec3(element, "Right", SVec3DF(1.0f, 0.0f, 0.0f));
        m_angle = _readFloat(element, "Angle", 0.7853982f);
        m_rx = _readFloat(element, "Rx", 1.0f);
        m_ry = _readFloat(element, "Ry", 1.0f);
        m_minRadius = _readFloat(element, "MinRadius", 0.0f);
        m_maxRadius = _readFloat(element, "MaxRadius", 0.0f);
    }

    CParticleAttractorKeys::CParticleAttractorKeys(CNameTag name, const SVec3DF& position, const SVec3DF& factors,
                                                   const SVec3DF& factorsVar)
        : CParticleBehavior(name), m_position(position), m_factors(factors), m_factorsVar(factorsVar)
    {
    }

    void CParticleAttractorKeys::_writeAttractorKeys(CXMLNode& element) const
    {
        // Takes the behaviour's own element, so the derived writeXML must create it first.
        _writeVec3(element, "Position", m_position);
        _writeVec3(element, "Factors", m_factors);
        _writeVec3(element, "FactorsVar", m_factorsVar);
    }

    void CParticleAttractorKeys::_readAttractorKeys(CXMLNode& element)
    {
        m_position = _readVec3(element, "Position", SVec3DF::Zero);
        m_factors = _readVec3(element, "Factors", SVec3DF::Zero);
        m_factorsVar = _readVec3(element, "FactorsVar", SVec3DF::Zero);
    }
} // namespace Orvane::Engine
