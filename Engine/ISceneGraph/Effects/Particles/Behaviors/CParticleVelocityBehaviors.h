#pragma once

#include "ISceneGraph/Effects/Particles/Behaviors/CParticleSharedKeys.h"

namespace Orvane::Engine
{
    // Behaviours that give a new particle its velocity, acting only when it is spawned. All but the
    // attractor add to the velocity the pool started it with (the instance's or zero, by the emitter's space).

    // Center plus a random direction at a random speed between MinRadius and MaxRadius.
    class CParticleSphereVelocityBehavior : public CParticleBehavior
    {
    public:
        static constexpr const char* TypeName = "CParticleSphereVelocityBehavior";

        CParticleSphereVelocityBehavior(CNameTag name, const SVec3DF& center, float minRadius, float maxRadius);

        void onSpawn(SParticle& particle, std::uint32_t index, const SMatrix44D& world, const SMatrix44D& inverseWorld,
                     float scale) override;
        CRefPtr<CParticleBehavior> clone() const override;
        void writeXML(CXMLNode& parent) const override;
        void readXML(CXMLNode& element) override;

        SVec3DF m_center;
        float m_minRadius;
        float m_maxRadius;
    };

    // Center plus a direction of the cone at a random speed between MinRadius and MaxRadius.
    class CParticleConeVelocityBehavior : public CParticleConeKeys
    {
    public:
        static constexpr const char* TypeName = "CParticleConeVelocityBehavior";

        CParticleConeVelocityBehavior(CNameTag name, const SVec3DF& center, const SVec3DF& direction,
                                      const SVec3DF& right, float angle, float rx, float ry, float minRadius,
                                      float maxRadius);

        void onSpawn(SParticle& particle, std::uint32_t index, const SMatrix44D& world, const SMatrix44D& inverseWorld,
                     float scale) override;
        CRefPtr<CParticleBehavior> clone() const override;
        void writeXML(CXMLNode& parent) const override;
        void readXML(CXMLNode& element) override;
    };

    // A random point on the segment between two velocities.
    class CParticleLerpVelocityBehavior : public CParticleBehavior
    {
    public:
        static constexpr const char* TypeName = "CParticleLerpVelocityBehavior";

        CParticleLerpVelocityBehavior(CNameTag name, const SVec3DF& velocity1, const SVec3DF& velocity2);

        void onSpawn(SParticle& particle, std::uint32_t index, const SMatrix44D& world, const SMatrix44D& inverseWorld,
                     float scale) override;
        CRefPtr<CParticleBehavior> clone() const override;
        void writeXML(CXMLNode& parent) const override;
        void readXML(CXMLNode& element) override;

        SVec3DF m_velocity1;
        SVec3DF m_velocity2;
    };

    class CParticleCstVelocityBehavior : public CParticleBehavior
    {
    public:
        static constexpr const char* TypeName = "CParticleCstVelocityBehavior";

        CParticleCstVelocityBehavior(CNameTag name, const SVec3DF& velocity);

        void onSpawn(SParticle& particle, std::uint32_t index, const SMatrix44D& world, const SMatrix44D& inverseWorld,
                     float scale) override;
        CRefPtr<CParticleBehavior> clone() const override;
        void writeXML(CXMLNode& parent) const override;
        void readXML(CXMLNode& element) override;

        SVec3DF m_velocity;
    };

    // Replaces the velocity by one aimed at Position (the instance's frame, scaled), weakened with distance.
    // With a zero fall-off term the velocity the behaviours before it gave is kept. Reads and writes "OpMode"
    // without using it.
    class CParticleInitVelocityAttractorBehavior : public CParticleAttractorKeys
    {
    public:
        static constexpr const char* TypeName = "CParticleInitVelocityAttractorBehavior";

        CParticleInitVelocityAttractorBehavior(CNameTag name, const SVec3DF& position, const SVec3DF& factors,
                                               const SVec3DF& factorsVar);

        void onSpawn(SParticle& particle, std::uint32_t index, const SMatrix44D& world, const SMatrix44D& inverseWorld,
                     float scale) override;
        CRefPtr<CParticleBehavior> clone() const override;
        void writeXML(CXMLNode& parent) const override;
        void readXML(CXMLNode& element) override;
    };
} // namespace Orvane::Engine
