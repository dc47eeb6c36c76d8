/*
 * Gives new particles their starting velocity. The sphere, cone, interpolated and constant
 * behaviours add to m_velocity, so they combine in any order. The attractor assigns it instead, so
 * it discards what earlier behaviours added, while later ones still add to its result. The four
 * additive ones build the velocity in the emitter's frame, turn it by the world matrix and
 * multiply it by the effect's scale.
 */
#include "ISceneGraph/Effects/Particles/Behaviors/CParticleVelocityBehaviors.h"

#include "IKernel/Maths/MathUtils.h"
#include "ISceneGraph/Effects/Particles/SParticle.h"

#include <optional>

namespace Orvane::Engine
{
    CParticleSphereVelocityBehavior::CParticleSphereVelocityBehavior(CNameTag name, const SVec3DF& center,
                                                                     float minRadius, float maxRadius)
        : CParticleBehavior(name), m_center(center), m_minRadius(minRadius), m_maxRadius(maxRadius)
    {
    }

    void CParticleSphereVelocityBehavior::onSpawn(SParticle& particle, std::uint32_t, const SMatrix44D& world,
                                                  const SMatrix44D&, float scale)
    {
        SVec3DF dir;
        dir.randomDirection(1.0f);
        // The speed is drawn evenly between the two radii, without the area weighting the
        // spherical spawner uses for its distances.
        const float speed = MRandRange(m_minRadius, m_maxRadius);
        // Center acts as a base velocity shared by all particles, and the random part is added to
        // it. With Center (0, 3, 0), a drawn direction of +y, speed 2, scale 2 and no rotation the
        // particle gains (0, 10, 0).
        particle.m_velocity += world.rotateVector(m_center.scaled(scale) + dir.scaled(speed * scale));
    }

    CRefPtr<CParticleBehavior> CParticleSphereVelocityBehavior::clone() const
    {
        return CRefPtr<CParticleBehavior>::adopt(
            new CParticleSphereVelocityBehavior(m_name, m_center, m_minRadius, m_maxRadius));
    }

    void CParticleSphereVelocityBehavior::writeXML(CXMLNode& parent) const
    {
        CXMLNode& element = *_createElement(parent, TypeName);
        _writeVec3(element, "Center", m_center);
        _writeFloat(element, "MinRadius", m_minRadius);
        _writeFloat(element, "MaxRadius", m_maxRadius);
    }

    void CParticleSphereVelocityBehavior::readXML(CXMLNode& element)
    {
        // With no keys present the centre and both speeds are 0, so the behaviour adds nothing.
        m_center = _readVec3(element, "Center", SVec3DF::Zero);
        m_minRadius = _readFloat(element, "MinRadius", 0.0f);
        m_maxRadius = _readFloat(element, "MaxRadius", 0.0f);
    }

    CParticleConeVelocityBehavior::CParticleConeVelocityBehavior(CNameTag name, const SVec3DF& center,
                                                                 const SVec3DF& direction, const SVec3DF& right,
                                                                 float angle, float rx, float ry, float minRadius,
                                                                 float maxRadius)
        : CParticleConeKeys(name, center, direction, right, angle, rx, ry, minRadius, maxRadius)
    {
    }

    void CParticleConeVelocityBehavior::onSpawn(SParticle& particle, std::uint32_t, const SMatrix44D& world,
                                                const SMatrix44D&, float scale)
    {
        const SVec3DF d = _drawDirection();
        // The direction is drawn before the speed. Equal radii give every particle the same speed,
        // so only the direction varies.
        const float speed = MRandRange(m_minRadius, m_maxRadius);
        particle.m_velocity += world.rotateVector(m_center.scaled(scale) + d.scaled(speed * scale));
    }

    CRefPtr<CParticleBehavior> CParticleConeVelocityBehavior::clone() const
    {
        return CRefPtr<CParticleBehavior>::adopt(new CParticleConeVelocityBehavior(
            m_name, m_center, m_direction, m_right, m_angle, m_rx, m_ry, m_minRadius, m_maxRadius));
    }

    void CParticleConeVelocityBehavior::writeXML(CXMLNode& parent) const
    {
        // The element holds the same keys as a cone spawner's except Power; the type name is what
        // tells the two apart.
        _writeConeKeys(*_createElement(parent, TypeName));
    }

    void CParticleConeVelocityBehavior::readXML(CXMLNode& element)
    {
        _readConeKeys(element);
    }

    CParticleLerpVelocityBehavior::CParticleLerpVelocityBehavior(CNameTag name, const SVec3DF& velocity1,
                                                                 const SVec3DF& velocity2)
        : CParticleBehavior(name), m_velocity1(velocity1), m_velocity2(velocity2)
    {
    }

    void CParticleLerpVelocityBehavior::onSpawn(SParticle& particle, std::uint32_t, const SMatrix44D& world,
                                                const SMatrix44D&, float scale)
    {
        // One draw serves all three components, so the results lie on the straight line between
        // the two velocities and do not fill the box they span. From (0, 0, 0) to (2, 4, 0), t =
        // 0.5 gives (1, 2, 0).
        const float t = MRandRange(0.0f, 1.0f);
        particle.m_velocity += world.rotateVector(SVec3DF::lerp(m_velocity1, m_velocity2, t)).scaled(scale);
    }

    CRefPtr<CParticleBehavior> CParticleLerpVelocityBehavior::clone() const
    {
        return CRefPtr<CParticleBehavior>::adopt(new CParticleLerpVelocityBehavior(m_name, m_velocity1, m_velocity2));
    }

    void CParticleLerpVelocityBehavior::writeXML(CXMLNode& parent) const
    {
        CXMLNode& element = *_createElement(parent, TypeName);
        _writeVec3(element, "Velocity1", m_velocity1);
        _writeVec3(element, "Velocity2", m_velocity2);
    }

    void CParticleLerpVelocityBehavior::readXML(CXMLNode& element)
    {
        // If only one of the two keys is present the other end is zero, so the speeds range from
        // rest up to the given velocity.
        m_velocity1 = _readVec3(element, "Velocity1", SVec3DF::Zero);
        m_velocity2 = _readVec3(element, "Velocity2", SVec3DF::Zero);
    }

    CParticleCstVelocityBehavior::CParticleCstVelocityBehavior(CNameTag name, const SVec3DF& velocity)
        : CParticleBehavior(name), m_velocity(velocity)
    {
    }

    void CParticleCstVelocityBehavior::onSpawn(SParticle& particle, std::uint32_t, const SMatrix44D& world,
                                               const SMatrix44D&, float scale)
    {
        // No random draw is made: particles spawned with the same world matrix and scale gain the
        // same velocity.
        particle.m_velocity += world.rotateVector(m_velocity).scaled(scale);
    }

    CRefPtr<CParticleBehavior> CParticleCstVelocityBehavior::clone() const
    {
        return CRefPtr<CParticleBehavior>::adopt(new CParticleCstVelocityBehavior(m_name, m_velocity));
    }

    void CParticleCstVelocityBehavior::writeXML(CXMLNode& parent) const
    {
        _writeVec3(*_createElement(parent, TypeName), "Velocity", m_velocity);
    }

    void CParticleCstVelocityBehavior::readXML(CXMLNode& element)
    {
        m_velocity = _readVec3(element, "Velocity", SVec3DF::Zero);
    }

    CParticleInitVelocityAttractorBehavior::CParticleInitVelocityAttractorBehavior(CNameTag name,
                                                                                   const SVec3DF& position,
                                                                                   const SVec3DF& factors,
                                                                                   const SVec3DF& factorsVar)
        : CParticleAttractorKeys(name, position, factors, factorsVar)
    {
    }

    void CParticleInitVelocityAttractorBehavior::onSpawn(SParticle& particle, std::uint32_t, const SMatrix44D& world,
                                                         const SMatrix44D&, float scale)
    {
        // The point is scaled before the transform, so the world translation stays unscaled,
        // unlike in the constant position behaviour. Position 1 on an axis with a translation of
        // 10, no rotation and scale 2 gives 12.
        const SVec3DF target = m_position.scaled(scale).transformPoint(world);
        // An empty result leaves the particle with the velocity it had.
        if (const std::optional<SVec3DF> velocity =
                distanceAttenuation(particle, target, m_factors, m_factorsVar, scale))
        {
            // This replaces the velocity and does not add to it, so the place of this behaviour
            // among the others matters.
            particle.m_velocity = *velocity;
        }
    }

    CRefPtr<CParticleBehavior> CParticleInitVelocityAttractorBehavior::clone() const
    {
        // Variation is passed on as a range setting, not as drawn values, so a copy behaves like
        // its source for new particles.
        return CRefPtr<CParticleBehavior>::adopt(
            new CParticleInitVelocityAttractorBehavior(m_name, m_position, m_factors, m_factorsVar));
    }

    void CParticleInitVelocityAttractorBehavior::writeXML(CXMLNode& parent) const
    {
        CXMLNode& element = *_createElement(parent, TypeName);
        _writeAttractorKeys(element);
        // The base class writes into the element just created, after the attractor keys, and
        // readXML mirrors this. Passing the parent would put its part outside this behaviour's
        // element.
        CParticleBehavior::writeXML(element);
    }

    void CParticleInitVelocityAttractorBehavior::readXML(CXMLNode& element)
    {
        _readAttractorKeys(element);
        CParticleBehavior::readXML(element);
    }
} // namespace Orvane::Engine
