/*
 * Advances live particles: gravity, constant acceleration, friction and the two attractors change
 * the velocity, and the physics behaviour turns the velocity into a change of position. The plane
 * bounce corrects both, while the sphere and box kills leave the motion alone and push the age to
 * the lifetime. Behaviours hold settings only; what changes from step to step lives in the
 * particle. The scale handed to a hook relates effect lengths to particle positions, which already
 * contain it. Each class can also clone itself and store its settings in an XML element named
 * after its type.
 */
#include "ISceneGraph/Effects/Particles/Behaviors/CParticleMotionBehaviors.h"

#include "IKernel/Maths/MathUtils.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitterInstance.h"
#include "ISceneGraph/Effects/Particles/CParticleSystemInstance.h"
#include "ISceneGraph/Effects/Particles/SParticle.h"

#include <optional>

namespace Orvane::Engine
{
    namespace
    {
        CParticleSystemInstance* motionSystemInstance(const SParticle& particle)
        {
            return particle.m_emitter != nullptr ? particle.m_emitter->getSystemInstance() : nullptr;
        }

        // The particle in the instance's frame, narrowed.
        SVec3DF killLocalPosition(const SParticle& particle, const SMatrix44D& inverseWorld)
        {
            // The world matrix is undone but the effect's scale is not, so the result is still in
            // scaled units. That is why both kill tests scale their volume before comparing.
            return SVec3DF(inverseWorld.transformPoint(particle.m_position));
        }

        // Expired now: the ageing pass removes it unless it is immortal or has no lifetime.
        void killMark(SParticle& particle, bool inside, bool killInside)
        {
            if (inside == killInside)
            {
                // Age and ratio change together, so a behaviour that reads the ratio before the
                // particle is removed sees the end of its life. With a lifetime of 2 and an age of
                // 0.5, the age becomes 2 and the ratio 1.
                particle.m_age = particle.m_lifeTime;
                particle.m_lifeRatio = 1.0f;
            }
        }

        void sphereKillTest(SParticle& particle, const SVec4DF& sphere, bool killInside, const SMatrix44D& inverseWorld,
                            float scale)
        {
            // Centre and radius both grow with the scale: a sphere at (1, 0, 0) with radius 0.5
            // under a scale of 2 is tested as centre (2, 0, 0) and radius 1.
            const SVec3DF delta =
                killLocalPosition(particle, inverseWorld) - SVec3DF(sphere.x, sphere.y, sphere.z).scaled(scale);
            const float radius = sphere.w * scale;
            // Comparing squares saves a square root. The comparison is strict, so a particle
            // exactly on the surface counts as outside and a radius of 0 holds no particle.
            killMark(particle, delta.dot(delta) < radius * radius, killInside);
        }

        void boxKillTest(SParticle& particle, const SBox3DF& box, bool killInside, const SMatrix44D& inverseWorld,
                         float scale)
        {
            const SVec3DF p = killLocalPosition(particle, inverseWorld);
            const SVec3DF lo = box.min.scaled(scale);
            const SVec3DF hi = box.max.scaled(scale);
            // Needs min <= max on each axis; if one axis is the wrong way round, nothing is
            // inside.
            const bool inside =
                lo.x <= p.x && p.x <= hi.x && lo.y <= p.y && p.y <= hi.y && lo.z <= p.z && p.z <= hi.z;
            killMark(particle, inside, killInside);
        }
    } // namespace

    CParticlePhysicsBehavior::CParticlePhysicsBehavior(CNameTag name) : CParticleBehavior(name)
    {
    }

    void CParticlePhysicsBehavior::update(SParticle& particle, std::uint32_t, float dt, const SMatrix44D&,
                                          const SMatrix44D&, float)
    {
        // One Euler step. The displacement is computed in single precision and widened before the
        // addition, so the position keeps its double precision. Forces applied earlier in the same
        // step already count here.
        particle.m_position += SVec3DD(particle.m_velocity.scaled(dt));
    }

    CRefPtr<CParticleBehavior> CParticlePhysicsBehavior::clone() const
    {
        return CRefPtr<CParticleBehavior>::adopt(new CParticlePhysicsBehavior(m_name));
    }

    void CParticlePhysicsBehavior::writeXML(CXMLNode& parent) const
    {
        _createElement(parent, TypeName);
    }

    void CParticlePhysicsBehavior::readXML(CXMLNode&)
    {
    }

    CParticleGravityBehavior::CParticleGravityBehavior(CNameTag name, float fraction)
        : CParticleBehavior(name), m_fraction(fraction)
    {
    }

    void CParticleGravityBehavior::update(SParticle& particle, std::uint32_t, float dt, const SMatrix44D&,
                                          const SMatrix44D&, float scale)
    {
        if (const CParticleSystemInstance* instance = motionSystemInstance(particle))
        {
            // Gravity is read from the instance at each step, so a change there reaches particles
            // already in flight. With gravity -9.81 on y, Fraction 0.5, scale 2 and dt 0.1, the y
            // velocity changes by -0.981.
            particle.m_velocity += instance->m_gravity.scaled(m_fraction * scale * dt);
        }
    }

    CRefPtr<CParticleBehavior> CParticleGravityBehavior::clone() const
    {
        return CRefPtr<CParticleBehavior>::adopt(new CParticleGravityBehavior(m_name, m_fraction));
    }

    void CParticleGravityBehavior::writeXML(CXMLNode& parent) const
    {
        CXMLNode& element = *_createElement(parent, TypeName);
        _writeFloat(element, "Fraction", m_fraction);
        CParticleBehavior::writeXML(element);
    }

    void CParticleGravityBehavior::readXML(CXMLNode& element)
    {
        m_fraction = _readFloat(element, "Fraction", m_fraction);
        CParticleBehavior::readXML(element);
    }

    CParticleCstAccelerationBehavior::CParticleCstAccelerationBehavior(CNameTag name, const SVec3DF& acceleration)
        : CParticleBehavior(name), m_acceleration(acceleration)
    {
    }

    void CParticleCstAccelerationBehavior::update(SParticle& particle, std::uint32_t, float dt,
                                                  const SMatrix44D& world, const SMatrix44D&, float scale)
    {
        // The acceleration is given in the instance's frame and rotated again at every step, so
        // the push turns with the instance even for particles emitted earlier.
        particle.m_velocity += world.rotateVector(m_acceleration).scaled(scale * dt);
    }

    CRefPtr<CParticleBehavior> CParticleCstAccelerationBehavior::clone() const
    {
        return CRefPtr<CParticleBehavior>::adopt(new CParticleCstAccelerationBehavior(m_name, m_acceleration));
    }

    void CParticleCstAccelerationBehavior::writeXML(CXMLNode& parent) const
    {
        _writeVec3(*_createElement(parent, TypeName), "Acceleration", m_acceleration);
    }

    void CParticleCstAccelerationBehavior::readXML(CXMLNode& element)
    {
        // A missing key resets the acceleration to zero, where the gravity behaviour keeps its
        // current fraction.
        m_acceleration = _readVec3(element, "Acceleration", SVec3DF::Zero);
    }

    CParticleFrictionBehavior::CParticleFrictionBehavior(CNameTag name, float friction)
        : CParticleBehavior(name), m_friction(friction)
    {
    }

    void CParticleFrictionBehavior::update(SParticle& particle, std::uint32_t, float dt, const SMatrix44D&,
                                           const SMatrix44D&, float)
    {
        if (particle.m_velocity.length() > 1.1920929e-7f)
        {
            // The clamp keeps the removed share at 1 or less; without it a long step would reverse
            // the velocity. Friction 3 with dt 0.1 removes 0.3 and leaves 70%, while Friction 20
            // gives 2, clamped to 1, and stops the particle.
            particle.m_velocity -= particle.m_velocity.scaled(MSaturate(dt * m_friction));
        }
    }

    CRefPtr<CParticleBehavior> CParticleFrictionBehavior::clone() const
    {
        return CRefPtr<CParticleBehavior>::adopt(new CParticleFrictionBehavior(m_name, m_friction));
    }

    void CParticleFrictionBehavior::writeXML(CXMLNode& parent) const
    {
        _writeFloat(*_createElement(parent, TypeName), "Friction", m_friction);
    }

    void CParticleFrictionBehavior::readXML(CXMLNode& element)
    {
        m_friction = _readFloat(element, "Friction", 0.0f);
    }

    CParticleAttractorBehavior::CParticleAttractorBehavior(CNameTag name, const SVec3DF& position,
                                                           const SVec3DF& factors, const SVec3DF& factorsVar)
        : CParticleAttractorKeys(name, position, factors, factorsVar)
    {
    }

    void CParticleAttractorBehavior::update(SParticle& particle, std::uint32_t, float dt, const SMatrix44D& world,
                                            const SMatrix44D&, float scale)
    {
        // Scale first, then transform: the offset from the instance grows with the effect, but the
        // translation held in the matrix must not be scaled.
        const SVec3DF target = m_position.scaled(scale).transformPoint(world);
        if (const std::optional<SVec3DF> acceleration =
                distanceAttenuation(particle, target, m_factors, m_factorsVar, scale))
        {
            // An empty result means no pull on this particle. The scale already went into the
            // attenuation, so only the time step is applied here.
            particle.m_velocity += acceleration->scaled(dt);
        }
    }

    CRefPtr<CParticleBehavior> CParticleAttractorBehavior::clone() const
    {
        return CRefPtr<CParticleBehavior>::adopt(
            new CParticleAttractorBehavior(m_name, m_position, m_factors, m_factorsVar));
    }

    void CParticleAttractorBehavior::writeXML(CXMLNode& parent) const
    {
        CXMLNode& element = *_createElement(parent, TypeName);
        _writeAttractorKeys(element);
        CParticleBehavior::writeXML(element);
    }

    void CParticleAttractorBehavior::readXML(CXMLNode& element)
    {
        _readAttractorKeys(element);
        CParticleBehavior::readXML(element);
    }

    CParticleWorldAttractorBehavior::CParticleWorldAttractorBehavior(CNameTag name, const SVec3DF& position,
                                                                     const SVec3DF& factors,
                                                                     const SVec3DF& factorsVar, float dist)
        : CParticleAttractorKeys(name, position, factors, factorsVar), m_dist(dist)
    {
    }

    void CParticleWorldAttractorBehavior::update(SParticle& particle, std::uint32_t index, float dt,
                                                 const SMatrix44D&, const SMatrix44D&, float scale)
    {
        CParticleSystemInstance* instance = motionSystemInstance(particle);
        if (instance == nullptr)
        {
            return;
        }
        // The emitter instance settles the node's inverse before the hooks run, so this only reads it.
        const SVec3DF target = m_position.transformPoint(instance->getInverseWorldMatrix());
        const SVec3DF delta = target - SVec3DF(particle.m_position);
        const float distance = delta.length();
        const SVec3DF dir = distance > 0.0f ? delta / distance : delta;
        // Dist and the fall-off work in effect units, so the scale is divided out. A particle 0.3
        // away under a scale of 2 has q = 0.15, out of range for a Dist of 0.1; one at exactly
        // Dist is in range.
        const float q = distance / scale;
        if (q > m_dist)
        {
            return;
        }
        if (m_onParticleInRange)
        {
            // Direction and q are already fixed, so moving the particle in the callback does not
            // change this step's pull. A velocity set there is kept, and the pull is added to it.
            m_onParticleInRange(index, &particle);
        }
        const SVec3DF f = m_factors + m_factorsVar.scaled(variationSign(particle));
        // Constant, linear and quadratic terms of the distance. With f = (1, 0, 2) and q = 0.5, k
        // is 1 + 0 + 0.5 = 1.5, so the pull is two thirds of the unit direction before scale and
        // dt.
        const float k = f.x + f.y * q + f.z * q * q;
        // A zero fall-off term (no "Factors") would give infinities that spread into positions and bounds.
        if (k != 0.0f)
        {
            particle.m_velocity += (dir / k).scaled(scale * dt);
        }
    }

    CRefPtr<CParticleBehavior> CParticleWorldAttractorBehavior::clone() const
    {
        auto copy = CRefPtr<CParticleWorldAttractorBehavior>::adopt(
            new CParticleWorldAttractorBehavior(m_name, m_position, m_factors, m_factorsVar, m_dist));
        // The constructor does not take the callback, so it is copied by hand; otherwise the clone
        // would attract without reporting. Anything the callback refers to by pointer must outlive
        // both behaviours.
        copy->m_onParticleInRange = m_onParticleInRange;
        return copy;
    }

    void CParticleWorldAttractorBehavior::writeXML(CXMLNode& parent) const
    {
        CXMLNode& element = *_createElement(parent, TypeName);
        _writeAttractorKeys(element);
        _writeFloat(element, "Dist", m_dist);
        CParticleBehavior::writeXML(element);
    }

    void CParticleWorldAttractorBehavior::readXML(CXMLNode& element)
    {
        _readAttractorKeys(element);
        m_dist = _readFloat(element, "Dist", m_dist);
        CParticleBehavior::readXML(element);
    }

    CParticlePlaneBounceBehavior::CParticlePlaneBounceBehavior(CNameTag name, const SVec4DF& plane, float bounce)
        : CParticleBehavior(name), m_plane(plane), m_bounce(bounce)
    {
    }

    void CParticlePlaneBounceBehavior::update(SParticle& particle, std::uint32_t, float, const SMatrix44D& world,
                                              const SMatrix44D& inverseWorld, float scale)
    {
        // The test runs in the instance's frame because the plane is given there. The position
        // stays in double precision for the correction below.
        const SVec3DD p = inverseWorld.transformPoint(particle.m_position);
        const SVec3DF n(m_plane.x, m_plane.y, m_plane.z);
        // The plane's offset is a length of the effect; the particle is already where the scale put it.
        const float e = n.dot(SVec3DF(p)) + m_plane.w * scale;
        // Written as a negation so that a not-a-number e also leaves the particle alone. Exactly
        // on the plane, e = 0 and nothing happens.
        if (!(e < 0.0f))
        {
            return;
        }
        const SVec3DF v = inverseWorld.rotateVector(particle.m_velocity);
        // Mirrors the normal part of the velocity, which relies on a normal of unit length, then
        // scales the whole vector, so motion along the plane slows too. With normal (0, 1, 0),
        // Bounce 0.5 and v = (1, -4, 0), the mirror is (1, 4, 0) and the result (0.5, 2, 0).
        const SVec3DF reflected = (v - n.scaled(2.0f * n.dot(v))).scaled(m_bounce);
        // e is negative here, so subtracting it along the normal moves the particle forward onto
        // the plane: for the plane y = 0 and a particle at y = -0.2, e is -0.2 and y becomes 0.
        const SVec3DD back = p - SVec3DD(n.normalized().scaled(e));
        particle.m_velocity = world.rotateVector(reflected);
        particle.m_position = world.transformPoint(back);
    }

    CRefPtr<CParticleBehavior> CParticlePlaneBounceBehavior::clone() const
    {
        return CRefPtr<CParticleBehavior>::adopt(new CParticlePlaneBounceBehavior(m_name, m_plane, m_bounce));
    }

    void CParticlePlaneBounceBehavior::writeXML(CXMLNode& parent) const
    {
        CXMLNode& element = *_createElement(parent, TypeName);
        _writeFloat(element, "PlaneX", m_plane.x);
        _writeFloat(element, "PlaneY", m_plane.y);
        _writeFloat(element, "PlaneZ", m_plane.z);
        _writeFloat(element, "PlaneW", m_plane.w);
        _writeFloat(element, "Bounce", m_bounce);
    }

    void CParticlePlaneBounceBehavior::readXML(CXMLNode& element)
    {
        // With the plane keys missing, normal and offset are zero, e is 0 and no particle bounces.
        // The normal is stored as read, without normalizing it.
        m_plane.x = _readFloat(element, "PlaneX", 0.0f);
        m_plane.y = _readFloat(element, "PlaneY", 0.0f);
        m_plane.z = _readFloat(element, "PlaneZ", 0.0f);
        m_plane.w = _readFloat(element, "PlaneW", 0.0f);
        m_bounce = _readFloat(element, "Bounce", 0.0f);
    }

    CParticleSphereKillBehavior::CParticleSphereKillBehavior(CNameTag name, const SVec4DF& sphere, bool inside)
        : CParticleBehavior(name), m_sphere(sphere), m_inside(inside)
    {
    }

    void CParticleSphereKillBehavior::onSpawn(SParticle& particle, std::uint32_t, const SMatrix44D&,
                                              const SMatrix44D& inverseWorld, float scale)
    {
        sphereKillTest(particle, m_sphere, m_inside, inverseWorld, scale);
    }

    void CParticleSphereKillBehavior::update(SParticle& particle, std::uint32_t, float, const SMatrix44D&,
                                             const SMatrix44D& inverseWorld, float scale)
    {
        sphereKillTest(particle, m_sphere, m_inside, inverseWorld, scale);
    }

    CRefPtr<CParticleBehavior> CParticleSphereKillBehavior::clone() const
    {
        return CRefPtr<CParticleBehavior>::adopt(new CParticleSphereKillBehavior(m_name, m_sphere, m_inside));
    }

    void CParticleSphereKillBehavior::writeXML(CXMLNode& parent) const
    {
        CXMLNode& element = *_createElement(parent, TypeName);
        _writeVec3(element, "Center", SVec3DF(m_sphere.x, m_sphere.y, m_sphere.z));
        _writeFloat(element, "Radius", m_sphere.w);
        _writeBool(element, "Inside", m_inside);
    }

    void CParticleSphereKillBehavior::readXML(CXMLNode& element)
    {
        m_sphere = SVec4DF(_readVec3(element, "Center", SVec3DF::Zero), _readFloat(element, "Radius", 0.0f));
        m_inside = _readBool(element, "Inside");
    }

    CParticleBoxKillBehavior::CParticleBoxKillBehavior(CNameTag name, const SBox3DF& box, bool inside)
        : CParticleBehavior(name), m_box(box), m_inside(inside)
    {
    }

    void CParticleBoxKillBehavior::onSpawn(SParticle& particle, std::uint32_t, const SMatrix44D&,
                                           const SMatrix44D& inverseWorld, float scale)
    {
        boxKillTest(particle, m_box, m_inside, inverseWorld, scale);
    }

    void CParticleBoxKillBehavior::update(SParticle& particle, std::uint32_t, float, const SMatrix44D&,
                                          const SMatrix44D& inverseWorld, float scale)
    {
        boxKillTest(particle, m_box, m_inside, inverseWorld, scale);
    }

    CRefPtr<CParticleBehavior> CParticleBoxKillBehavior::clone() const
    {
        return CRefPtr<CParticleBehavior>::adopt(new CParticleBoxKillBehavior(m_name, m_box, m_inside));
    }

    void CParticleBoxKillBehavior::writeXML(CXMLNode& parent) const
    {
        CXMLNode& element = *_createElement(parent, TypeName);
        _writeVec3(element, "BoxMin", m_box.min);
        _writeVec3(element, "BoxMax", m_box.max);
        _writeBool(element, "Inside", m_inside);
    }

    void CParticleBoxKillBehavior::readXML(CXMLNode& element)
    {
        // Without these keys the box shrinks to the origin, the one point that then counts as
        // inside.
        m_box.min = _readVec3(element, "BoxMin", SVec3DF::Zero);
        m_box.max = _readVec3(element, "BoxMax", SVec3DF::Zero);
        m_inside = _readBool(element, "Inside");
    }
} // namespace Orvane::Engine
