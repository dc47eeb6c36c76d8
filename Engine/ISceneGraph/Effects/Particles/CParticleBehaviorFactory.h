#pragma once

#include "IKernel/Patterns/CManaged.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CNameTag.h"
#include "ISceneGraph/Effects/Particles/Behaviors/CParticleMotionBehaviors.h"
#include "ISceneGraph/Effects/Particles/Behaviors/CParticlePositionBehaviors.h"
#include "ISceneGraph/Effects/Particles/Behaviors/CParticleVelocityBehaviors.h"

namespace Orvane::Engine
{
    class CParticleBehavior;

    // Makes behaviours: by class name while an emitter is read from XML, or through one typed create per
    // behaviour constructor for effects built in code. Each particle system owns one; it keeps nothing, so
    // behaviours from any factory are interchangeable. Every create returns the caller's new reference.
    class CParticleBehaviorFactory : public CManaged
    {
    public:
        CParticleBehaviorFactory();
        ~CParticleBehaviorFactory() override;

        // The typed creates pass their arguments to the class's constructor.
        virtual CRefPtr<CParticleAttractorBehavior> createAttractor(CNameTag name, const SVec3DF& position,
                                                                    const SVec3DF& factors,
                                                                    const SVec3DF& factorsVar);
        virtual CRefPtr<CParticleBoxSpawner> createBoxSpawner(CNameTag name, const SBox3DF& box);
        virtual CRefPtr<CParticleCstAccelerationBehavior> createCstAcceleration(CNameTag name,
                                                                                const SVec3DF& acceleration);
        virtual CRefPtr<CParticleCstPositionBehavior> createCstPosition(CNameTag name, const SVec3DF& position);
        virtual CRefPtr<CParticleCstVelocityBehavior> createCstVelocity(CNameTag name, const SVec3DF& velocity);
        virtual CRefPtr<CParticleFrictionBehavior> createFriction(CNameTag name, float friction);
        virtual CRefPtr<CParticlePhysicsBehavior> createPhysics(CNameTag name);
        // plane: normal (x, y, z) and offset w.
        virtual CRefPtr<CParticlePlaneBounceBehavior> createPlaneBounce(CNameTag name, const SVec4DF& plane,
                                                                        float bounce);
        virtual CRefPtr<CParticleSphereVelocityBehavior> createSphereVelocity(CNameTag name, const SVec3DF& center,
                                                                              float minRadius, float maxRadius);
        virtual CRefPtr<CParticleSphericalSpawner> createSphericalSpawner(CNameTag name, const SVec3DD& center,
                                                                          float minRadius, float maxRadius,
                                                                          float power,
                                                                          const C1DLookup& minRadiusOverTime,
                                                                          const C1DLookup& maxRadiusOverTime);
        virtual CRefPtr<CParticleBoxKillBehavior> createBoxKill(CNameTag name, const SBox3DF& box, bool inside);
        // sphere: centre and radius.
        virtual CRefPtr<CParticleSphereKillBehavior> createSphereKill(CNameTag name, const SVec4DF& sphere,
                                                                      bool inside);
        virtual CRefPtr<CParticleLerpVelocityBehavior> createLerpVelocity(CNameTag name, const SVec3DF& velocity1,
                                                                          const SVec3DF& velocity2);
        virtual CRefPtr<CParticleInitVelocityAttractorBehavior>
        createInitVelocityAttractor(CNameTag name, const SVec3DF& position, const SVec3DF& factors,
                                    const SVec3DF& factorsVar);
        virtual CRefPtr<CParticleGravityBehavior> createGravity(CNameTag name, float fraction);
        virtual CRefPtr<CParticleWorldAttractorBehavior> createWorldAttractor(CNameTag name, const SVec3DF& position,
                                                                              const SVec3DF& factors,
                                                                              const SVec3DF& factorsVar, float dist);
        virtual CRefPtr<CParticleConeSpawner> createConeSpawner(CNameTag name, const SVec3DF& center,
                                                                const SVec3DF& direction, const SVec3DF& right,
                                                                float angle, float rx, float ry, float minRadius,
                                                                float maxRadius, float power);
        virtual CRefPtr<CParticleConeVelocityBehavior> createConeVelocity(CNameTag name, const SVec3DF& center,
                                                                          const SVec3DF& direction,
                                                                          const SVec3DF& right, float angle, float rx,
                                                                          float ry, float minRadius, float maxRadius);
        virtual CRefPtr<CParticleInitOffsetBehavior> createInitOffset(CNameTag name);

        // A behaviour of the class whose name equals the text exactly (case and blanks count), made with
        // that class's default arguments; none for a null or unknown name.
        virtual CRefPtr<CParticleBehavior> create(CNameTag name, const char* className);
    };
} // namespace Orvane::Engine
