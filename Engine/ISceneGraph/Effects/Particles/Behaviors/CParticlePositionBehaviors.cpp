/*
 * Places new particles: each onSpawn works out an offset and adds it to m_position, so several of
 * these behaviours on one emitter add up. The sphere, cone and box draw a random point, add the
 * emitter definition's position and turn the sum by the world matrix, so two of them together
 * count that position twice. The fixed offset uses no random draw, and the last behaviour reads
 * m_velocity, so it has to run after whatever sets the velocity. The XML methods store the
 * constructor's parameters under fixed key names, and clone passes the same fields back through
 * the constructor.
 */
#include "ISceneGraph/Effects/Particles/Behaviors/CParticlePositionBehaviors.h"

#include "IKernel/Maths/MathUtils.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitter.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitterInstance.h"
#include "ISceneGraph/Effects/Particles/SParticle.h"

#include <cmath>

namespace Orvane::Engine
{
    namespace
    {
        // The emitter definition's "Position"; the origin for a record no emitter instance owns.
        SVec3DD spawnerEmitterPosition(const SParticle& particle)
        {
            // Either link can be missing: the particle may have no emitter instance, and the
            // instance may have no definition. Both cases end at the origin, so the spawners need
            // no null check of their own.
            const CParticleEmitter* emitter = particle.m_emitter != nullptr ? particle.m_emitter->getEmitter() : nullptr;
            return emitter != nullptr ? emitter->m_position : SVec3DD();
        }

        // Where the owning emitter instance is in its cycle, 0 to 1; 0 without a duration.
        float spawnerCycleParameter(const SParticle& particle)
        {
            const CParticleEmitterInstance* emitter = particle.m_emitter;
            // The test is written as a negated "greater than" so that a NaN duration is caught
            // too, along with zero and negative ones, before the division below.
            if (emitter == nullptr || !(emitter->m_duration > CParticleEmitterInstance::TimeEpsilon))
            {
                return 0.0f;
            }
            return emitter->m_cycleTime / emitter->m_duration;
        }

        // The fraction of the way from the inner to the outer radius: sqrt of a uniform draw spreads points
        // evenly over the area at each radius, and the power of a second draw pulls them inwards.
        float spawnerRadialFraction(float power)
        {
            // With power 0 the second factor is 1 and only the square root counts: u1 = 0.25 gives
            // 0.5. With power 1 and u2 = 0.5 the same u1 gives 0.25. A negative power makes the
            // factor exceed 1, which puts points beyond the outer radius.
            const float u1 = MRandRange(0.0f, 1.0f);
            const float u2 = MRandRange(0.0f, 1.0f);
            return std::pow(u2, power) * std::sqrt(u1);
        }
    } // namespace

    CParticleSphericalSpawner::CParticleSphericalSpawner(CNameTag name, const SVec3DD& center, float minRadius,
                                                         float maxRadius, float power,
                                                         const C1DLookup& minRadiusOverTime,
                                                         const C1DLookup& maxRadiusOverTime)
        : CParticleBehavior(name), m_center(center), m_minRadius(minRadius), m_maxRadius(maxRadius), m_power(power),
          m_minRadiusOverTime(minRadiusOverTime), m_maxRadiusOverTime(maxRadiusOverTime)
    {
    }

    void CParticleSphericalSpawner::onSpawn(SParticle& particle, std::uint32_t, const SMatrix44D& world,
                                            const SMatrix44D&, float scale)
    {
        SVec3DD dir;
        dir.randomDirection(1.0);
        // The draws are taken one statement at a time, direction first, then the area draw, then
        // the power draw. Reordering them changes which particle gets which point for a given
        // random sequence.
        const double u1 = MRandRange(0.0f, 1.0f);
        const float t = spawnerCycleParameter(particle);
        // The curves are added to the constant radii, not multiplied with them, so a curve at 0
        // leaves the constant as it is. A constant of 1 with a curve value of 0.5 gives 1.5.
        const double rMin = static_cast<double>(m_minRadiusOverTime.getValue(t)) + m_minRadius;
        const double rMax = static_cast<double>(m_maxRadiusOverTime.getValue(t)) + m_maxRadius;
        const double g = std::pow(MRandRange(0.0f, 1.0f), m_power);
        // With rMin = 1, rMax = 3, power 0 and u1 = 0.25 this gives 1 + 2 * 0.5 = 2. An rMax below
        // rMin only runs the range the other way.
        const double r = rMin + (rMax - rMin) * (g * std::sqrt(u1));
        // The scale multiplies the centre and the radius but not the emitter's position. At scale
        // 2, a position of 3 along an axis still counts as 3 here, whereas the box spawner makes
        // it 6.
        const SVec3DD offset = spawnerEmitterPosition(particle) + m_center.scaled(scale) + dir.scaled(r * scale);
        particle.m_position += world.rotateVector(offset);
    }

    CRefPtr<CParticleBehavior> CParticleSphericalSpawner::clone() const
    {
        // A field added to the class has to be passed here as well, or copies lose its value.
        return CRefPtr<CParticleBehavior>::adopt(new CParticleSphericalSpawner(
            m_name, m_center, m_minRadius, m_maxRadius, m_power, m_minRadiusOverTime, m_maxRadiusOverTime));
    }

    void CParticleSphericalSpawner::writeXML(CXMLNode& parent) const
    {
        CXMLNode& element = *_createElement(parent, TypeName);
        // These names must match the ones in readXML; a key renamed on one side only falls back to
        // its default on loading.
        _writeVec3D(element, "Center", m_center);
        _writeFloat(element, "MinRadius", m_minRadius);
        _writeFloat(element, "MaxRadius", m_maxRadius);
        _writeFloat(element, "Power", m_power);
        _writeCurve(element, "MinRadiusOverTime", m_minRadiusOverTime);
        _writeCurve(element, "MaxRadiusOverTime", m_maxRadiusOverTime);
    }

    void CParticleSphericalSpawner::readXML(CXMLNode& element)
    {
        // Without any constant keys the shell has no centre offset and both constant radii are 0,
        // leaving the size to the curves alone.
        m_center = _readVec3D(element, "Center", SVec3DD());
        m_minRadius = _readFloat(element, "MinRadius", 0.0f);
        m_maxRadius = _readFloat(element, "MaxRadius", 0.0f);
        m_power = _readFloat(element, "Power", 0.0f);
        m_minRadiusOverTime = _readCurve(element, "MinRadiusOverTime");
        m_maxRadiusOverTime = _readCurve(element, "MaxRadiusOverTime");
    }

    CParticleConeSpawner::CParticleConeSpawner(CNameTag name, const SVec3DF& center, const SVec3DF& direction,
                                               const SVec3DF& right, float angle, float rx, float ry, float minRadius,
                                               float maxRadius, float power)
        : CParticleConeKeys(name, center, direction, right, angle, rx, ry, minRadius, maxRadius), m_power(power)
    {
    }

    void CParticleConeSpawner::onSpawn(SParticle& particle, std::uint32_t, const SMatrix44D& world, const SMatrix44D&,
                                       float scale)
    {
        const SVec3DF d = _drawDirection();
        // The same weighting as in the sphere, but with fixed radii and no curves over the cycle.
        // For radii 2 to 6, a fraction of 0.5 gives 2 + 4 * 0.5 = 4.
        const float r = m_minRadius + (m_maxRadius - m_minRadius) * spawnerRadialFraction(m_power);
        const SVec3DD offset =
            spawnerEmitterPosition(particle) + SVec3DD(m_center.scaled(scale)) + SVec3DD(d.scaled(r * scale));
        particle.m_position += world.rotateVector(offset);
    }

    CRefPtr<CParticleBehavior> CParticleConeSpawner::clone() const
    {
        return CRefPtr<CParticleBehavior>::adopt(new CParticleConeSpawner(
            m_name, m_center, m_direction, m_right, m_angle, m_rx, m_ry, m_minRadius, m_maxRadius, m_power));
    }

    void CParticleConeSpawner::writeXML(CXMLNode& parent) const
    {
        CXMLNode& element = *_createElement(parent, TypeName);
        // The cone keys go through the base class, so they have the same names as those of the
        // cone velocity; only Power is added here.
        _writeConeKeys(element);
        _writeFloat(element, "Power", m_power);
    }

    void CParticleConeSpawner::readXML(CXMLNode& element)
    {
        _readConeKeys(element);
        m_power = _readFloat(element, "Power", 0.0f);
    }

    CParticleBoxSpawner::CParticleBoxSpawner(CNameTag name, const SBox3DF& box, float power)
        : CParticleBehavior(name), m_box(box), m_power(power)
    {
    }

    void CParticleBoxSpawner::onSpawn(SParticle& particle, std::uint32_t, const SMatrix44D& world, const SMatrix44D&,
                                      float scale)
    {
        SVec3DD c;
        c.z = MRandRange(-1.0f, 1.0f);
        c.y = MRandRange(-1.0f, 1.0f);
        c.x = MRandRange(-1.0f, 1.0f);
        // The point is drawn in a cube from -1 to 1 so that shrinking it towards zero means moving
        // it towards the box's centre. Power 0 gives a factor of 1 and leaves the points spread
        // evenly.
        c = SVec3DD::lerp(SVec3DD(), c, std::pow(MRandRange(0.0f, 1.0f), m_power));
        // Maps -1..1 to 0..1 for the interpolation between the corners. With c.x = 1 pulled in to
        // 0.5, f.x is 0.75, which on a box from 0 to 4 lands at 3.
        const SVec3DF f(c.scaled(0.5) + 0.5);
        const SVec3DF p = m_box.min + (m_box.max - m_box.min) * f;
        const SVec3DD offset = spawnerEmitterPosition(particle) + SVec3DD(p);
        particle.m_position += world.rotateVector(offset).scaled(scale);
    }

    CRefPtr<CParticleBehavior> CParticleBoxSpawner::clone() const
    {
        return CRefPtr<CParticleBehavior>::adopt(new CParticleBoxSpawner(m_name, m_box, m_power));
    }

    void CParticleBoxSpawner::writeXML(CXMLNode& parent) const
    {
        CXMLNode& element = *_createElement(parent, TypeName);
        _writeVec3(element, "BoxMin", m_box.min);
        _writeVec3(element, "BoxMax", m_box.max);
        _writeFloat(element, "Power", m_power);
    }

    void CParticleBoxSpawner::readXML(CXMLNode& element)
    {
        m_box.min = _readVec3(element, "BoxMin", SVec3DF::Zero);
        m_box.max = _readVec3(element, "BoxMax", SVec3DF::Zero);
        m_power = _readFloat(element, "Power", 0.0f);
    }

    CParticleCstPositionBehavior::CParticleCstPositionBehavior(CNameTag name, const SVec3DF& position)
        : CParticleBehavior(name), m_position(position)
    {
    }

    void CParticleCstPositionBehavior::onSpawn(SParticle& particle, std::uint32_t, const SMatrix44D& world,
                                               const SMatrix44D&, float scale)
    {
        // The scale comes after the transform, so it multiplies the world translation too:
        // position 1 on an axis with a translation of 10, no rotation and scale 2 adds 22. The
        // emitter's own position is not used.
        particle.m_position += SVec3DD(m_position.transformPoint(world).scaled(scale));
    }

    CRefPtr<CParticleBehavior> CParticleCstPositionBehavior::clone() const
    {
        return CRefPtr<CParticleBehavior>::adopt(new CParticleCstPositionBehavior(m_name, m_position));
    }

    void CParticleCstPositionBehavior::writeXML(CXMLNode& parent) const
    {
        _writeVec3(*_createElement(parent, TypeName), "Position", m_position);
    }

    void CParticleCstPositionBehavior::readXML(CXMLNode& element)
    {
        m_position = _readVec3(element, "Position", SVec3DF::Zero);
    }

    CParticleInitOffsetBehavior::CParticleInitOffsetBehavior(CNameTag name, const SVec3DF& params)
        : CParticleBehavior(name), m_params(params)
    {
    }

    void CParticleInitOffsetBehavior::onSpawn(SParticle& particle, std::uint32_t, const SMatrix44D&, const SMatrix44D&,
                                              float scale)
    {
        // The velocity is used without a world rotation, since the velocity behaviours have
        // already turned theirs by the world matrix.
        const SVec3DF& v = particle.m_velocity;
        const SVec3DF dir = v.normalized();
        const SVec3DF& s = particle.m_size;
        // The life ratio enters as a fourth component of the length. At ratio 0 a size of (2, 3,
        // 6) gives 7.
        const float size = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z + particle.m_lifeRatio * particle.m_lifeRatio);
        // Only the distance along the direction is a length the scale multiplies; written without dividing
        // by the scale, so an effect scaled to 0 still gets a finite offset.
        const SVec3DF offset = v.scaled(m_params.x) + dir.scaled(size * m_params.z + m_params.y * scale);
        // For velocity (0, 4, 0), Params (0.5, 1, 0) and scale 2 the particle moves 0.5 * 4 + 1 *
        // 2 = 4 along y.
        particle.m_position += SVec3DD(offset);
    }

    CRefPtr<CParticleBehavior> CParticleInitOffsetBehavior::clone() const
    {
        return CRefPtr<CParticleBehavior>::adopt(new CParticleInitOffsetBehavior(m_name, m_params));
    }

    void CParticleInitOffsetBehavior::writeXML(CXMLNode& parent) const
    {
        CXMLNode& element = *_createElement(parent, TypeName);
        _writeVec3(element, "Params", m_params);
        // The base class gets this behaviour's own element, not the parent, so that its part is
        // stored inside it; readXML does the same.
        CParticleBehavior::writeXML(element);
    }

    void CParticleInitOffsetBehavior::readXML(CXMLNode& element)
    {
        // The fallback is zero, not the constructor's default of (1, 0, 0), so an element without
        // Params adds no offset.
        m_params = _readVec3(element, "Params", SVec3DF::Zero);
        CParticleBehavior::readXML(element);
    }
} // namespace Orvane::Engine
