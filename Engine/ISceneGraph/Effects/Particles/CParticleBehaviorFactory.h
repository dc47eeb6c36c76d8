/*
 * Declares how particle behaviours are made and leaves attaching them to the caller. While an
 * emitter is read, _readBehaviors passes an element's Type text to the by-name create, lets the
 * new object read its own settings through readXML, and then adds it to the emitter. Effects built
 * in code call a typed create instead, which hands back the concrete class, and give the result to
 * CParticleEmitter::addBehavior. The order of those additions is the order in which an emitter
 * instance runs the hooks, so it is part of the effect.
 */
#pragma once

#include "IKernel/Patterns/CManaged.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CNameTag.h"
#include "ISceneGraph/Effects/Particles/Behaviors/CParticleAppearanceBehaviors.h"
#include "ISceneGraph/Effects/Particles/Behaviors/CParticleMotionBehaviors.h"
#include "ISceneGraph/Effects/Particles/Behaviors/CParticleOrientationBehaviors.h"
#include "ISceneGraph/Effects/Particles/Behaviors/CParticlePositionBehaviors.h"
#include "ISceneGraph/Effects/Particles/Behaviors/CParticleVelocityBehaviors.h"

namespace Orvane::Engine
{
    // Named here as a return type; code that calls through the result needs CParticleBehavior.h as
    // well, as CParticleEmitter.cpp does.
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
        virtual CRefPtr<CParticleAnimatedUVPackBehavior> createAnimatedUVPack(CNameTag name, std::uint32_t width,
                                                                              std::uint32_t height,
                                                                              std::uint32_t count,
                                                                              const SVec2DF& speedRange);
        // position, factors and factorsVar share one type, so arguments given in the wrong order
        // still compile.
        virtual CRefPtr<CParticleAttractorBehavior> createAttractor(CNameTag name, const SVec3DF& position,
                                                                    const SVec3DF& factors,
                                                                    const SVec3DF& factorsVar);
        virtual CRefPtr<CParticleBoxSpawner> createBoxSpawner(CNameTag name, const SBox3DF& box);
        // Keys (0, colour0) and (1, colour1); the variation likewise. The first form takes colours without
        // alpha (alpha 0).
        virtual CRefPtr<CParticleColorBehavior> createColor(CNameTag name, const SVec3DF& color0, const SVec3DF& color1,
                                                            const SVec3DF& variation0, const SVec3DF& variation1);
        // The overloads differ in meaning as well as in count. Two SVec4DF are the colours at keys
        // 0 and 1 without variation, while two CVec4DFLUT are a colour curve and its variation. A
        // subclass that overrides one createColor hides the others from callers that use the
        // subclass type, unless it brings them in with a using declaration.
        virtual CRefPtr<CParticleColorBehavior> createColor(CNameTag name, const SVec4DF& color0, const SVec4DF& color1);
        // One colour with neither an end value nor a variation. Its fourth component is the alpha;
        // an emitter instance multiplies a particle's light intensity by m_color.w, so an alpha of
        // 0 that reaches that field also puts out the particle's light.
        virtual CRefPtr<CParticleColorBehavior> createColor(CNameTag name, const SVec4DF& color);
        virtual CRefPtr<CParticleColorBehavior> createColor(CNameTag name, const CVec4DFLUT& color,
                                                            const CVec4DFLUT& variation);
        virtual CRefPtr<CParticleColorBehavior> createColor(CNameTag name, const CVec4DFLUT& color);
        virtual CRefPtr<CParticleCstAccelerationBehavior> createCstAcceleration(CNameTag name,
                                                                                const SVec3DF& acceleration);
        virtual CRefPtr<CParticleCstPositionBehavior> createCstPosition(CNameTag name, const SVec3DF& position);
        virtual CRefPtr<CParticleCstTexCoordBehavior> createCstTexCoord(CNameTag name, const SVec4DF& uvs);
        virtual CRefPtr<CParticleCstVelocityBehavior> createCstVelocity(CNameTag name, const SVec3DF& velocity);
        virtual CRefPtr<CParticleFrictionBehavior> createFriction(CNameTag name, float friction);
        // The two sizes come first and their two variations after them, the same order as in the
        // four-vector createSize.
        virtual CRefPtr<CParticleLinearSizeBehavior> createLinearSize(CNameTag name, const SVec3DF& startSize,
                                                                      const SVec3DF& endSize, const SVec3DF& startVar,
                                                                      const SVec3DF& endVar);
        virtual CRefPtr<CParticlePhysicsBehavior> createPhysics(CNameTag name);
        // plane: normal (x, y, z) and offset w.
        virtual CRefPtr<CParticlePlaneBounceBehavior> createPlaneBounce(CNameTag name, const SVec4DF& plane,
                                                                        float bounce);
        // width, height and count keep the same order in the three UV pack creates. Here freq
        // follows as a fourth unsigned number, so the compiler cannot catch a swap.
        virtual CRefPtr<CParticleRandomUVPackBehavior> createRandomUVPack(CNameTag name, std::uint32_t width,
                                                                          std::uint32_t height, std::uint32_t count,
                                                                          std::uint32_t freq);
        virtual CRefPtr<CParticleSizeBehavior> createSize(CNameTag name, const SVec3DF& size0, const SVec3DF& size1,
                                                          const SVec3DF& variation0, const SVec3DF& variation1);
        // The second vector is the end size, not a variation; a size with a variation needs either
        // the four-vector form or the pair of curves.
        virtual CRefPtr<CParticleSizeBehavior> createSize(CNameTag name, const SVec3DF& size0, const SVec3DF& size1);
        virtual CRefPtr<CParticleSizeBehavior> createSize(CNameTag name, const SVec3DF& size);
        virtual CRefPtr<CParticleSizeBehavior> createSize(CNameTag name, const CVec3DFLUT& size,
                                                          const CVec3DFLUT& variation);
        virtual CRefPtr<CParticleSizeBehavior> createSize(CNameTag name, const CVec3DFLUT& size);
        virtual CRefPtr<CParticleSphereVelocityBehavior> createSphereVelocity(CNameTag name, const SVec3DF& center,
                                                                              float minRadius, float maxRadius);
        // The centre is double precision here but float in createConeSpawner. Three floats follow
        // in a row, minRadius, maxRadius and power, and the two curves repeat the order of minimum
        // before maximum.
        virtual CRefPtr<CParticleSphericalSpawner> createSphericalSpawner(CNameTag name, const SVec3DD& center,
                                                                          float minRadius, float maxRadius,
                                                                          float power,
                                                                          const C1DLookup& minRadiusOverTime,
                                                                          const C1DLookup& maxRadiusOverTime);
        virtual CRefPtr<CParticleStaticUVPackBehavior> createStaticUVPack(CNameTag name, std::uint32_t width,
                                                                          std::uint32_t height, std::uint32_t count);
        // inside has no default, so a caller has to state which side of the box is meant. An
        // update hook may run on several workers over a fixed live list, so it must not release
        // particles itself. It can end one through the record: once m_age reaches m_lifeTime, the
        // next ageing pass of the emitter instance removes a particle that ages and is not flagged
        // immortal.
        virtual CRefPtr<CParticleBoxKillBehavior> createBoxKill(CNameTag name, const SBox3DF& box, bool inside);
        // sphere: centre and radius.
        virtual CRefPtr<CParticleSphereKillBehavior> createSphereKill(CNameTag name, const SVec4DF& sphere,
                                                                      bool inside);
        virtual CRefPtr<CParticleAlignToVelocityBehavior> createAlignToVelocity(CNameTag name);
        virtual CRefPtr<CParticleCstAlignBehavior> createCstAlign(CNameTag name, const SVec3DF& alignDir);
        virtual CRefPtr<CParticleRandomAlignBehavior> createRandomAlign(CNameTag name);
        virtual CRefPtr<CParticleLerpVelocityBehavior> createLerpVelocity(CNameTag name, const SVec3DF& velocity1,
                                                                          const SVec3DF& velocity2);
        // Alphas first, variations second, as in createColor and createSize: (1, 0, 0.1, 0.2) goes
        // from 1 to 0 with variations of 0.1 at the start and 0.2 at the end.
        virtual CRefPtr<CParticleAlphaBehavior> createAlpha(CNameTag name, float alpha0, float alpha1, float variation0,
                                                            float variation1);
        virtual CRefPtr<CParticleAlphaBehavior> createAlpha(CNameTag name, float alpha0, float alpha1);
        virtual CRefPtr<CParticleAlphaBehavior> createAlpha(CNameTag name, float alpha);
        // With two curves the second is the variation, unlike the two-float form, where the second
        // value is the end alpha.
        virtual CRefPtr<CParticleAlphaBehavior> createAlpha(CNameTag name, const C1DLookup& alpha,
                                                            const C1DLookup& variation);
        virtual CRefPtr<CParticleAlphaBehavior> createAlpha(CNameTag name, const C1DLookup& alpha);
        virtual CRefPtr<CParticleSizeDistScaleBehavior> createSizeDistScale(CNameTag name, const SVec3DF& distWeights,
                                                                            const SVec3DF& clampWeights);
        virtual CRefPtr<CParticleSizeUserParameterBehavior> createSizeUserParameter(CNameTag name,
                                                                                    std::uint32_t paramID);
        // Takes the same parameters as createAttractor but makes another class, so mixing up the
        // two calls shows up just in the type returned.
        virtual CRefPtr<CParticleInitVelocityAttractorBehavior>
        createInitVelocityAttractor(CNameTag name, const SVec3DF& position, const SVec3DF& factors,
                                    const SVec3DF& factorsVar);
        virtual CRefPtr<CParticleGravityBehavior> createGravity(CNameTag name, float fraction);
        // Adds dist to the attractor parameters. Its hook depends on the node's inverse matrix
        // even for particles in local space, so that matrix has to be current before update hooks
        // run in parallel.
        virtual CRefPtr<CParticleWorldAttractorBehavior> createWorldAttractor(CNameTag name, const SVec3DF& position,
                                                                              const SVec3DF& factors,
                                                                              const SVec3DF& factorsVar, float dist);
        // Six floats stand in a row after three vectors of one type, so check the order at the
        // call: angle, rx, ry, the two radii, then power.
        virtual CRefPtr<CParticleConeSpawner> createConeSpawner(CNameTag name, const SVec3DF& center,
                                                                const SVec3DF& direction, const SVec3DF& right,
                                                                float angle, float rx, float ry, float minRadius,
                                                                float maxRadius, float power);
        // Follows the order of createConeSpawner up to maxRadius and has no power.
        virtual CRefPtr<CParticleConeVelocityBehavior> createConeVelocity(CNameTag name, const SVec3DF& center,
                                                                          const SVec3DF& direction,
                                                                          const SVec3DF& right, float angle, float rx,
                                                                          float ry, float minRadius, float maxRadius);
        virtual CRefPtr<CParticleInitOffsetBehavior> createInitOffset(CNameTag name);
        virtual CRefPtr<CParticleSizeOverSpeedBehavior> createSizeOverSpeed(CNameTag name, const SVec3DF& baseParams,
                                                                            const SVec3DF& linParams);
        // With nothing to set but the name, its place in the emitter's list is the caller's main
        // choice: added last, its hooks run after those of the other behaviours.
        virtual CRefPtr<CParticleOrthonormalizeBehavior> createOrthonormalize(CNameTag name);

        // A behaviour of the class whose name equals the text exactly (case and blanks count), made with
        // that class's default arguments; none for a null or unknown name.
        virtual CRefPtr<CParticleBehavior> create(CNameTag name, const char* className);
    };
} // namespace Orvane::Engine
