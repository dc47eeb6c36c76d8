#include "ISceneGraph/Effects/Particles/CParticleBehaviorFactory.h"

#include "ISceneGraph/Effects/Particles/Behaviors/CParticleBehavior.h"

#include <array>
#include <cstring>

namespace Orvane::Engine
{
    namespace
    {
        template <typename TBehavior, typename... TArgs> CRefPtr<TBehavior> makeBehavior(TArgs&&... args)
        {
            return CRefPtr<TBehavior>::adopt(new TBehavior(std::forward<TArgs>(args)...));
        }

        struct SBehaviorClass
        {
            const char* m_name;
            CRefPtr<CParticleBehavior> (*m_create)(CNameTag name);
        };

        const SVec3DF UnitY(0.0f, 1.0f, 0.0f);
        const SVec3DF UnitX(1.0f, 0.0f, 0.0f);
        const SVec3DF UnitZ(0.0f, 0.0f, 1.0f);
        constexpr float QuarterPi = 0.7853982f;

        // The classes known by name with their creation defaults, compared in this order; each class adds
        // its entry where it belongs.
        const std::array<SBehaviorClass, 19> BehaviorClasses{{
            {CParticleAttractorBehavior::TypeName,
             [](CNameTag name) -> CRefPtr<CParticleBehavior>
             { return makeBehavior<CParticleAttractorBehavior>(name, SVec3DF::Zero, UnitZ, SVec3DF::Zero); }},
            {CParticleBoxSpawner::TypeName, [](CNameTag name) -> CRefPtr<CParticleBehavior>
             { return makeBehavior<CParticleBoxSpawner>(name, SBox3DF(SVec3DF::Zero, SVec3DF::Zero)); }},
            {CParticleCstAccelerationBehavior::TypeName, [](CNameTag name) -> CRefPtr<CParticleBehavior>
             { return makeBehavior<CParticleCstAccelerationBehavior>(name, SVec3DF::Zero); }},
            {CParticleCstPositionBehavior::TypeName, [](CNameTag name) -> CRefPtr<CParticleBehavior>
             { return makeBehavior<CParticleCstPositionBehavior>(name, SVec3DF::Zero); }},
            {CParticleCstVelocityBehavior::TypeName, [](CNameTag name) -> CRefPtr<CParticleBehavior>
             { return makeBehavior<CParticleCstVelocityBehavior>(name, SVec3DF::Zero); }},
            {CParticleFrictionBehavior::TypeName, [](CNameTag name) -> CRefPtr<CParticleBehavior>
             { return makeBehavior<CParticleFrictionBehavior>(name, 0.0f); }},
            {CParticlePhysicsBehavior::TypeName,
             [](CNameTag name) -> CRefPtr<CParticleBehavior> { return makeBehavior<CParticlePhysicsBehavior>(name); }},
            {CParticlePlaneBounceBehavior::TypeName, [](CNameTag name) -> CRefPtr<CParticleBehavior>
             { return makeBehavior<CParticlePlaneBounceBehavior>(name, SVec4DF(UnitY, 0.0f), 0.5f); }},
            {CParticleSphereVelocityBehavior::TypeName, [](CNameTag name) -> CRefPtr<CParticleBehavior>
             { return makeBehavior<CParticleSphereVelocityBehavior>(name, SVec3DF::Zero, 0.0f, 1.0f); }},
            {CParticleSphericalSpawner::TypeName,
             [](CNameTag name) -> CRefPtr<CParticleBehavior>
             {
                 return makeBehavior<CParticleSphericalSpawner>(name, SVec3DD(), 0.0f, 1.0f, 0.0f, C1DLookup(),
                                                                C1DLookup());
             }},
            {CParticleBoxKillBehavior::TypeName, [](CNameTag name) -> CRefPtr<CParticleBehavior>
             { return makeBehavior<CParticleBoxKillBehavior>(name, SBox3DF(SVec3DF::Zero, SVec3DF::Zero), true); }},
            {CParticleSphereKillBehavior::TypeName, [](CNameTag name) -> CRefPtr<CParticleBehavior>
             { return makeBehavior<CParticleSphereKillBehavior>(name, SVec4DF::Zero, true); }},
            {CParticleLerpVelocityBehavior::TypeName, [](CNameTag name) -> CRefPtr<CParticleBehavior>
             { return makeBehavior<CParticleLerpVelocityBehavior>(name, SVec3DF::Zero, SVec3DF::Zero); }},
            {CParticleInitVelocityAttractorBehavior::TypeName,
             [](CNameTag name) -> CRefPtr<CParticleBehavior> {
                 return makeBehavior<CParticleInitVelocityAttractorBehavior>(name, SVec3DF::Zero, UnitZ,
                                                                            SVec3DF::Zero);
             }},
            {CParticleGravityBehavior::TypeName, [](CNameTag name) -> CRefPtr<CParticleBehavior>
             { return makeBehavior<CParticleGravityBehavior>(name, 1.0f); }},
            {CParticleWorldAttractorBehavior::TypeName,
             [](CNameTag name) -> CRefPtr<CParticleBehavior> {
                 return makeBehavior<CParticleWorldAttractorBehavior>(name, SVec3DF::Zero, UnitZ, SVec3DF::Zero,
                                                                     0.1f);
             }},
            {CParticleConeSpawner::TypeName,
             [](CNameTag name) -> CRefPtr<CParticleBehavior> {
                 return makeBehavior<CParticleConeSpawner>(name, SVec3DF::Zero, UnitY, UnitX, QuarterPi, 1.0f, 1.0f,
                                                           0.0f, 1.0f, 0.0f);
             }},
            {CParticleConeVelocityBehavior::TypeName,
             [](CNameTag name) -> CRefPtr<CParticleBehavior> {
                 return makeBehavior<CParticleConeVelocityBehavior>(name, SVec3DF::Zero, UnitY, UnitX, QuarterPi, 1.0f,
                                                                    1.0f, 0.0f, 1.0f);
             }},
            {CParticleInitOffsetBehavior::TypeName, [](CNameTag name) -> CRefPtr<CParticleBehavior>
             { return makeBehavior<CParticleInitOffsetBehavior>(name); }},
        }};
    } // namespace

    CParticleBehaviorFactory::CParticleBehaviorFactory() = default;

    CParticleBehaviorFactory::~CParticleBehaviorFactory() = default;

    CRefPtr<CParticleAttractorBehavior> CParticleBehaviorFactory::createAttractor(CNameTag name,
                                                                                  const SVec3DF& position,
                                                                                  const SVec3DF& factors,
                                                                                  const SVec3DF& factorsVar)
    {
        return makeBehavior<CParticleAttractorBehavior>(name, position, factors, factorsVar);
    }

    CRefPtr<CParticleBoxSpawner> CParticleBehaviorFactory::createBoxSpawner(CNameTag name, const SBox3DF& box)
    {
        return makeBehavior<CParticleBoxSpawner>(name, box);
    }

    CRefPtr<CParticleCstAccelerationBehavior> CParticleBehaviorFactory::createCstAcceleration(
        CNameTag name, const SVec3DF& acceleration)
    {
        return makeBehavior<CParticleCstAccelerationBehavior>(name, acceleration);
    }

    CRefPtr<CParticleCstPositionBehavior> CParticleBehaviorFactory::createCstPosition(CNameTag name,
                                                                                      const SVec3DF& position)
    {
        return makeBehavior<CParticleCstPositionBehavior>(name, position);
    }

    CRefPtr<CParticleCstVelocityBehavior> CParticleBehaviorFactory::createCstVelocity(CNameTag name,
                                                                                      const SVec3DF& velocity)
    {
        return makeBehavior<CParticleCstVelocityBehavior>(name, velocity);
    }

    CRefPtr<CParticleFrictionBehavior> CParticleBehaviorFactory::createFriction(CNameTag name, float friction)
    {
        return makeBehavior<CParticleFrictionBehavior>(name, friction);
    }

    CRefPtr<CParticlePhysicsBehavior> CParticleBehaviorFactory::createPhysics(CNameTag name)
    {
        return makeBehavior<CParticlePhysicsBehavior>(name);
    }

    CRefPtr<CParticlePlaneBounceBehavior> CParticleBehaviorFactory::createPlaneBounce(CNameTag name,
                                                                                      const SVec4DF& plane,
                                                                                      float bounce)
    {
        return makeBehavior<CParticlePlaneBounceBehavior>(name, plane, bounce);
    }

    CRefPtr<CParticleSphereVelocityBehavior> CParticleBehaviorFactory::createSphereVelocity(CNameTag name,
                                                                                            const SVec3DF& center,
                                                                                            float minRadius,
                                                                                            float maxRadius)
    {
        return makeBehavior<CParticleSphereVelocityBehavior>(name, center, minRadius, maxRadius);
    }

    CRefPtr<CParticleSphericalSpawner> CParticleBehaviorFactory::createSphericalSpawner(
        CNameTag name, const SVec3DD& center, float minRadius, float maxRadius, float power,
        const C1DLookup& minRadiusOverTime, const C1DLookup& maxRadiusOverTime)
    {
        return makeBehavior<CParticleSphericalSpawner>(name, center, minRadius, maxRadius, power, minRadiusOverTime,
                                                       maxRadiusOverTime);
    }

    CRefPtr<CParticleBoxKillBehavior> CParticleBehaviorFactory::createBoxKill(CNameTag name, const SBox3DF& box,
                                                                              bool inside)
    {
        return makeBehavior<CParticleBoxKillBehavior>(name, box, inside);
    }

    CRefPtr<CParticleSphereKillBehavior> CParticleBehaviorFactory::createSphereKill(CNameTag name,
                                                                                    const SVec4DF& sphere,
                                                                                    bool inside)
    {
        return makeBehavior<CParticleSphereKillBehavior>(name, sphere, inside);
    }

    CRefPtr<CParticleLerpVelocityBehavior> CParticleBehaviorFactory::createLerpVelocity(CNameTag name,
                                                                                        const SVec3DF& velocity1,
                                                                                        const SVec3DF& velocity2)
    {
        return makeBehavior<CParticleLerpVelocityBehavior>(name, velocity1, velocity2);
    }

    CRefPtr<CParticleInitVelocityAttractorBehavior> CParticleBehaviorFactory::createInitVelocityAttractor(
        CNameTag name, const SVec3DF& position, const SVec3DF& factors, const SVec3DF& factorsVar)
    {
        return makeBehavior<CParticleInitVelocityAttractorBehavior>(name, position, factors, factorsVar);
    }

    CRefPtr<CParticleGravityBehavior> CParticleBehaviorFactory::createGravity(CNameTag name, float fraction)
    {
        return makeBehavior<CParticleGravityBehavior>(name, fraction);
    }

    CRefPtr<CParticleWorldAttractorBehavior> CParticleBehaviorFactory::createWorldAttractor(
        CNameTag name, const SVec3DF& position, const SVec3DF& factors, const SVec3DF& factorsVar, float dist)
    {
        return makeBehavior<CParticleWorldAttractorBehavior>(name, position, factors, factorsVar, dist);
    }

    CRefPtr<CParticleConeSpawner> CParticleBehaviorFactory::createConeSpawner(CNameTag name, const SVec3DF& center,
                                                                              const SVec3DF& direction,
                                                                              const SVec3DF& right, float angle,
                                                                              float rx, float ry, float minRadius,
                                                                              float maxRadius, float power)
    {
        return makeBehavior<CParticleConeSpawner>(name, center, direction, right, angle, rx, ry, minRadius, maxRadius,
                                                  power);
    }

    CRefPtr<CParticleConeVelocityBehavior> CParticleBehaviorFactory::createConeVelocity(
        CNameTag name, const SVec3DF& center, const SVec3DF& direction, const SVec3DF& right, float angle, float rx,
        float ry, float minRadius, float maxRadius)
    {
        return makeBehavior<CParticleConeVelocityBehavior>(name, center, direction, right, angle, rx, ry, minRadius,
                                                           maxRadius);
    }

    CRefPtr<CParticleInitOffsetBehavior> CParticleBehaviorFactory::createInitOffset(CNameTag name)
    {
        return makeBehavior<CParticleInitOffsetBehavior>(name);
    }

    CRefPtr<CParticleBehavior> CParticleBehaviorFactory::create(CNameTag name, const char* className)
    {
        if (className == nullptr)
        {
            return nullptr;
        }
        for (const SBehaviorClass& entry : BehaviorClasses)
        {
            if (std::strcmp(entry.m_name, className) == 0)
            {
                return entry.m_create(name);
            }
        }
        return nullptr;
    }
} // namespace Orvane::Engine
