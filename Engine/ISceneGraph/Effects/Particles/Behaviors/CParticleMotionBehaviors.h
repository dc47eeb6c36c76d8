#pragma once

#include "IKernel/Maths/3D/SBox3DF.h"
#include "ISceneGraph/Effects/Particles/Behaviors/CParticleSharedKeys.h"

#include <functional>

namespace Orvane::Engine
{
    // Behaviours that act on live particles at every update: integration, forces, a bouncing plane and kill
    // volumes. Update hooks may run for different particles on several workers at once: they write only the
    // particle they are given.

    // Moves the position by the velocity. Without it in the list, particles do not move by their velocity.
    class CParticlePhysicsBehavior : public CParticleBehavior
    {
    public:
        static constexpr const char* TypeName = "CParticlePhysicsBehavior";

        explicit CParticlePhysicsBehavior(CNameTag name);

        void update(SParticle& particle, std::uint32_t index, float dt, const SMatrix44D& world,
                    const SMatrix44D& inverseWorld, float scale) override;
        CRefPtr<CParticleBehavior> clone() const override;
        void writeXML(CXMLNode& parent) const override;
        void readXML(CXMLNode& element) override;
    };

    // Fraction of the system instance's gravity. Reads and writes "OpMode" without using it.
    class CParticleGravityBehavior : public CParticleBehavior
    {
    public:
        static constexpr const char* TypeName = "CParticleGravityBehavior";

        CParticleGravityBehavior(CNameTag name, float fraction);

        void update(SParticle& particle, std::uint32_t index, float dt, const SMatrix44D& world,
                    const SMatrix44D& inverseWorld, float scale) override;
        CRefPtr<CParticleBehavior> clone() const override;
        void writeXML(CXMLNode& parent) const override;
        // A missing "Fraction" keeps the current one.
        void readXML(CXMLNode& element) override;

        float m_fraction;
    };

    class CParticleCstAccelerationBehavior : public CParticleBehavior
    {
    public:
        static constexpr const char* TypeName = "CParticleCstAccelerationBehavior";

        CParticleCstAccelerationBehavior(CNameTag name, const SVec3DF& acceleration);

        void update(SParticle& particle, std::uint32_t index, float dt, const SMatrix44D& world,
                    const SMatrix44D& inverseWorld, float scale) override;
        CRefPtr<CParticleBehavior> clone() const override;
        void writeXML(CXMLNode& parent) const override;
        void readXML(CXMLNode& element) override;

        SVec3DF m_acceleration;
    };

    // Removes the fraction Friction of the velocity per second; 1 / dt or more stops a particle in one step.
    class CParticleFrictionBehavior : public CParticleBehavior
    {
    public:
        static constexpr const char* TypeName = "CParticleFrictionBehavior";

        CParticleFrictionBehavior(CNameTag name, float friction);

        void update(SParticle& particle, std::uint32_t index, float dt, const SMatrix44D& world,
                    const SMatrix44D& inverseWorld, float scale) override;
        CRefPtr<CParticleBehavior> clone() const override;
        void writeXML(CXMLNode& parent) const override;
        void readXML(CXMLNode& element) override;

        float m_friction;
    };

    // Accelerates towards Position (the instance's frame, scaled), weakened with distance; nothing with a zero
    // fall-off term. Reads and writes "OpMode" without using it.
    class CParticleAttractorBehavior : public CParticleAttractorKeys
    {
    public:
        static constexpr const char* TypeName = "CParticleAttractorBehavior";

        CParticleAttractorBehavior(CNameTag name, const SVec3DF& position, const SVec3DF& factors,
                                   const SVec3DF& factorsVar);

        void update(SParticle& particle, std::uint32_t index, float dt, const SMatrix44D& world,
                    const SMatrix44D& inverseWorld, float scale) override;
        CRefPtr<CParticleBehavior> clone() const override;
        void writeXML(CXMLNode& parent) const override;
        void readXML(CXMLNode& element) override;
    };

    // Accelerates towards a world point the particles within Dist (unscaled) of it, calling
    // m_onParticleInRange for each of them first. The callback runs on whichever thread updates the
    // particle, for several particles at once when the emitter updates in parallel. Code that uses the
    // effect sets the callback, Position and Dist from its own update. Reads and writes "OpMode" without
    // using it.
    class CParticleWorldAttractorBehavior : public CParticleAttractorKeys
    {
    public:
        static constexpr const char* TypeName = "CParticleWorldAttractorBehavior";

        CParticleWorldAttractorBehavior(CNameTag name, const SVec3DF& position, const SVec3DF& factors,
                                        const SVec3DF& factorsVar, float dist = 0.1f);

        void update(SParticle& particle, std::uint32_t index, float dt, const SMatrix44D& world,
                    const SMatrix44D& inverseWorld, float scale) override;
        CRefPtr<CParticleBehavior> clone() const override;
        void writeXML(CXMLNode& parent) const override;
        // A missing "Dist" keeps the current one.
        void readXML(CXMLNode& element) override;

        float m_dist;
        std::function<void(std::uint32_t index, SParticle* particle)> m_onParticleInRange;
    };

    // Reflects particles that cross behind the plane (x, y, z) . p + w = 0 of the instance's frame, keeping
    // Bounce of the reflected velocity, and puts them back on it. The scale moves the plane (w), not the
    // particles.
    class CParticlePlaneBounceBehavior : public CParticleBehavior
    {
    public:
        static constexpr const char* TypeName = "CParticlePlaneBounceBehavior";

        CParticlePlaneBounceBehavior(CNameTag name, const SVec4DF& plane, float bounce);

        void update(SParticle& particle, std::uint32_t index, float dt, const SMatrix44D& world,
                    const SMatrix44D& inverseWorld, float scale) override;
        CRefPtr<CParticleBehavior> clone() const override;
        void writeXML(CXMLNode& parent) const override;
        void readXML(CXMLNode& element) override;

        SVec4DF m_plane;
        float m_bounce;
    };

    // Marks expired the particles inside (m_inside) or outside a sphere of the instance's frame, at spawn and
    // at every update; the emitter instance removes them in its next ageing pass.
    class CParticleSphereKillBehavior : public CParticleBehavior
    {
    public:
        static constexpr const char* TypeName = "CParticleSphereKillBehavior";

        // sphere: centre and radius.
        CParticleSphereKillBehavior(CNameTag name, const SVec4DF& sphere, bool inside);

        void onSpawn(SParticle& particle, std::uint32_t index, const SMatrix44D& world, const SMatrix44D& inverseWorld,
                     float scale) override;
        void update(SParticle& particle, std::uint32_t index, float dt, const SMatrix44D& world,
                    const SMatrix44D& inverseWorld, float scale) override;
        CRefPtr<CParticleBehavior> clone() const override;
        void writeXML(CXMLNode& parent) const override;
        void readXML(CXMLNode& element) override;

        SVec4DF m_sphere;
        bool m_inside;
    };

    // As the sphere kill, with a box of the instance's frame (bounds included).
    class CParticleBoxKillBehavior : public CParticleBehavior
    {
    public:
        static constexpr const char* TypeName = "CParticleBoxKillBehavior";

        CParticleBoxKillBehavior(CNameTag name, const SBox3DF& box, bool inside);

        void onSpawn(SParticle& particle, std::uint32_t index, const SMatrix44D& world, const SMatrix44D& inverseWorld,
                     float scale) override;
        void update(SParticle& particle, std::uint32_t index, float dt, const SMatrix44D& world,
                    const SMatrix44D& inverseWorld, float scale) override;
        CRefPtr<CParticleBehavior> clone() const override;
        void writeXML(CXMLNode& parent) const override;
        void readXML(CXMLNode& element) override;

        SBox3DF m_box;
        bool m_inside;
    };
} // namespace Orvane::Engine
