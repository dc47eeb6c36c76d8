#pragma once

#include "ISceneGraph/Effects/Particles/Behaviors/CParticleBehavior.h"

namespace Orvane::Engine
{
    // The keys of a cone, shared by the cone spawner and the cone velocity: the apex offset (or base
    // velocity) Center, the axis Direction, Right across it, the half-angle Angle in radians, the stretch of
    // the cross-section Rx and Ry, and the range MinRadius to MaxRadius along the drawn direction.
    class CParticleConeKeys : public CParticleBehavior
    {
    public:
        CParticleConeKeys(CNameTag name, const SVec3DF& center, const SVec3DF& direction, const SVec3DF& right,
                          float angle, float rx, float ry, float minRadius, float maxRadius);

        SVec3DF m_center;
        SVec3DF m_direction;
        SVec3DF m_right;
        float m_angle;
        float m_rx;
        float m_ry;
        float m_minRadius;
        float m_maxRadius;

    protected:
        // A unit direction of the cone; two draws.
        SVec3DF _drawDirection() const;
        void _writeConeKeys(CXMLNode& element) const;
        void _readConeKeys(CXMLNode& element);
    };

    // The keys of a point attractor: the point, and the constant, linear and quadratic terms of the fall-off
    // with their per-particle variation. All read as 0 when absent.
    class CParticleAttractorKeys : public CParticleBehavior
    {
    public:
        CParticleAttractorKeys(CNameTag name, const SVec3DF& position, const SVec3DF& factors,
                               const SVec3DF& factorsVar);

        SVec3DF m_position;
        SVec3DF m_factors;
        SVec3DF m_factorsVar;

    protected:
        void _writeAttractorKeys(CXMLNode& element) const;
        void _readAttractorKeys(CXMLNode& element);
    };
} // namespace Orvane::Engine
