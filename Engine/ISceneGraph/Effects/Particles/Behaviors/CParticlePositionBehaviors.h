#pragma once

#include "IKernel/Maths/3D/SBox3DF.h"
#include "ISceneGraph/Effects/Particles/Behaviors/CParticleSharedKeys.h"

namespace Orvane::Engine
{
    // Behaviours that place a new particle. They add to the position the pool started it at (the instance's
    // position or the origin, by the emitter's space) and act only when it is spawned.

    // A random point of a spherical shell around the emitter's "Position" + Center. Power 0 puts the points
    // in proportion to the area at their radius; larger powers pull them inwards. The radii add curves over
    // the emitter's cycle.
    class CParticleSphericalSpawner : public CParticleBehavior
    {
    public:
        static constexpr const char* TypeName = "CParticleSphericalSpawner";

        CParticleSphericalSpawner(CNameTag name, const SVec3DD& center, float minRadius, float maxRadius, float power,
                                  const C1DLookup& minRadiusOverTime, const C1DLookup& maxRadiusOverTime);

        void onSpawn(SParticle& particle, std::uint32_t index, const SMatrix44D& world, const SMatrix44D& inverseWorld,
                     float scale) override;
        CRefPtr<CParticleBehavior> clone() const override;
        void writeXML(CXMLNode& parent) const override;
        void readXML(CXMLNode& element) override;

        SVec3DD m_center;
        float m_minRadius;
        float m_maxRadius;
        float m_power;
        C1DLookup m_minRadiusOverTime;
        C1DLookup m_maxRadiusOverTime;
    };

    // A random point of a cone with its apex at the emitter's "Position" + Center, between MinRadius and
    // MaxRadius from the apex.
    class CParticleConeSpawner : public CParticleConeKeys
    {
    public:
        static constexpr const char* TypeName = "CParticleConeSpawner";

        CParticleConeSpawner(CNameTag name, const SVec3DF& center, const SVec3DF& direction, const SVec3DF& right,
                             float angle, float rx, float ry, float minRadius, float maxRadius, float power);

        void onSpawn(SParticle& particle, std::uint32_t index, const SMatrix44D& world, const SMatrix44D& inverseWorld,
                     float scale) override;
        CRefPtr<CParticleBehavior> clone() const override;
        void writeXML(CXMLNode& parent) const override;
        void readXML(CXMLNode& element) override;

        float m_power;
    };

    // A random point of a box placed relative to the emitter's "Position"; Power pulls points towards the
    // box's centre. The scale multiplies the emitter's "Position" too.
    class CParticleBoxSpawner : public CParticleBehavior
    {
    public:
        static constexpr const char* TypeName = "CParticleBoxSpawner";

        CParticleBoxSpawner(CNameTag name, const SBox3DF& box, float power = 0.0f);

        void onSpawn(SParticle& particle, std::uint32_t index, const SMatrix44D& world, const SMatrix44D& inverseWorld,
                     float scale) override;
        CRefPtr<CParticleBehavior> clone() const override;
        void writeXML(CXMLNode& parent) const override;
        void readXML(CXMLNode& element) override;

        SBox3DF m_box;
        float m_power;
    };

    // A fixed offset, transformed by the world matrix with its translation.
    class CParticleCstPositionBehavior : public CParticleBehavior
    {
    public:
        static constexpr const char* TypeName = "CParticleCstPositionBehavior";

        CParticleCstPositionBehavior(CNameTag name, const SVec3DF& position);

        void onSpawn(SParticle& particle, std::uint32_t index, const SMatrix44D& world, const SMatrix44D& inverseWorld,
                     float scale) override;
        CRefPtr<CParticleBehavior> clone() const override;
        void writeXML(CXMLNode& parent) const override;
        void readXML(CXMLNode& element) override;

        SVec3DF m_position;
    };

    // Pushes the particle along the velocity the behaviours before it gave: Params.x seconds of travel,
    // Params.y units (scaled) and Params.z times its size along that direction. Reads and writes "OpMode"
    // without using it.
    class CParticleInitOffsetBehavior : public CParticleBehavior
    {
    public:
        static constexpr const char* TypeName = "CParticleInitOffsetBehavior";

        explicit CParticleInitOffsetBehavior(CNameTag name, const SVec3DF& params = SVec3DF(1.0f, 0.0f, 0.0f));

        void onSpawn(SParticle& particle, std::uint32_t index, const SMatrix44D& world, const SMatrix44D& inverseWorld,
                     float scale) override;
        CRefPtr<CParticleBehavior> clone() const override;
        void writeXML(CXMLNode& parent) const override;
        void readXML(CXMLNode& element) override;

        SVec3DF m_params;
    };
} // namespace Orvane::Engine
