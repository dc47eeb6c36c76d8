/*
 * Builds particle behaviours in two ways. Code that knows the class it wants calls a typed create
 * method, which passes its arguments on without checks and returns a pointer of that exact type.
 * Code that has only a class name as text calls the generic create, which searches a fixed table
 * in order and runs the matching entry with built-in starting values. Both ways end in the same
 * allocation helper. The shorthand methods for colour, size and alpha first turn start and end
 * values into curves, then go through the curve overloads. No method here keeps a record of what
 * it returns.
 */
#include "ISceneGraph/Effects/Particles/CParticleBehaviorFactory.h"

#include "ISceneGraph/Effects/Particles/Behaviors/CParticleBehavior.h"

#include <array>
#include <cstring>

namespace Orvane::Engine
{
    namespace
    {
        // Single point where behaviours are allocated. The raw pointer from new goes straight into
        // the reference-counted pointer, so no caller handles a bare one. Arguments are perfectly
        // forwarded, so references reach the constructor without an extra copy here, and the
        // constructor overload is picked by their types.
        template <typename TBehavior, typename... TArgs> CRefPtr<TBehavior> makeBehavior(TArgs&&... args)
        {
            return CRefPtr<TBehavior>::adopt(new TBehavior(std::forward<TArgs>(args)...));
        }

        // Pairs a class name with the function that builds that class. It is an aggregate without
        // default values, so a table slot left without an initialiser would hold two null
        // pointers, and the name search reads the name of each slot it reaches. The array size
        // therefore has to grow together with the entries.
        struct SBehaviorClass
        {
            // Borrowed pointer to the class's TypeName text. Matching uses this text and not the
            // C++ identifier, so renaming a class changes nothing for lookups until its TypeName
            // changes as well.
            const char* m_name;
            // A plain function pointer is enough because the table's lambdas capture nothing; they
            // reach the constants below as namespace-scope names. Each lambda spells out the base
            // pointer as its return type, which gives all entries one signature although they
            // build different classes.
            CRefPtr<CParticleBehavior> (*m_create)(CNameTag name);
        };

        // These shared defaults are read when an entry's lambda runs, not when the table is
        // filled, so the table holds no copies of them. Changing one changes each entry that uses
        // it: this vector serves as the bounce plane's normal and as the direction of both cone
        // classes.
        const SVec3DF UnitY(0.0f, 1.0f, 0.0f);
        const SVec3DF UnitX(1.0f, 0.0f, 0.0f);
        // Used as the default factors of the three attractor classes, so it is a set of
        // coefficients (0, 0, 1) there and not a direction.
        const SVec3DF UnitZ(0.0f, 0.0f, 1.0f);
        // Starting size of 1 on each axis for the size classes, and also the linear parameters of
        // the size-over-speed class.
        const SVec3DF UnitSize(1.0f, 1.0f, 1.0f);
        // Pi / 4 in radians, which is 45 degrees; the cone classes take their angle in this unit.
        constexpr float QuarterPi = 0.7853982f;

        // The classes known by name with their creation defaults, compared in this order; each class adds
        // its entry where it belongs.
        const std::array<SBehaviorClass, 34> BehaviorClasses{{
            {CParticleAnimatedUVPackBehavior::TypeName, [](CNameTag name) -> CRefPtr<CParticleBehavior>
             { return makeBehavior<CParticleAnimatedUVPackBehavior>(name, 1u, 1u, 1u, SVec2DF(1.0f, 1.0f)); }},
            {CParticleAttractorBehavior::TypeName,
             [](CNameTag name) -> CRefPtr<CParticleBehavior>
             { return makeBehavior<CParticleAttractorBehavior>(name, SVec3DF::Zero, UnitZ, SVec3DF::Zero); }},
            {CParticleBoxSpawner::TypeName, [](CNameTag name) -> CRefPtr<CParticleBehavior>
             { return makeBehavior<CParticleBoxSpawner>(name, SBox3DF(SVec3DF::Zero, SVec3DF::Zero)); }},
            {CParticleColorBehavior::TypeName, [](CNameTag name) -> CRefPtr<CParticleBehavior>
             { return makeBehavior<CParticleColorBehavior>(name, SVec4DF(0.0f)); }},
            {CParticleCstAccelerationBehavior::TypeName, [](CNameTag name) -> CRefPtr<CParticleBehavior>
             { return makeBehavior<CParticleCstAccelerationBehavior>(name, SVec3DF::Zero); }},
            {CParticleCstPositionBehavior::TypeName, [](CNameTag name) -> CRefPtr<CParticleBehavior>
             { return makeBehavior<CParticleCstPositionBehavior>(name, SVec3DF::Zero); }},
            {CParticleCstTexCoordBehavior::TypeName, [](CNameTag name) -> CRefPtr<CParticleBehavior>
             { return makeBehavior<CParticleCstTexCoordBehavior>(name, SVec4DF(0.0f, 0.0f, 1.0f, 1.0f)); }},
            {CParticleCstVelocityBehavior::TypeName, [](CNameTag name) -> CRefPtr<CParticleBehavior>
             { return makeBehavior<CParticleCstVelocityBehavior>(name, SVec3DF::Zero); }},
            {CParticleFrictionBehavior::TypeName, [](CNameTag name) -> CRefPtr<CParticleBehavior>
             { return makeBehavior<CParticleFrictionBehavior>(name, 0.0f); }},
            {CParticleLinearSizeBehavior::TypeName, [](CNameTag name) -> CRefPtr<CParticleBehavior>
             { return makeBehavior<CParticleLinearSizeBehavior>(name, UnitSize, UnitSize, SVec3DF::Zero, SVec3DF::Zero); }},
            {CParticlePhysicsBehavior::TypeName,
             [](CNameTag name) -> CRefPtr<CParticleBehavior> { return makeBehavior<CParticlePhysicsBehavior>(name); }},
            {CParticlePlaneBounceBehavior::TypeName, [](CNameTag name) -> CRefPtr<CParticleBehavior>
             { return makeBehavior<CParticlePlaneBounceBehavior>(name, SVec4DF(UnitY, 0.0f), 0.5f); }},
            {CParticleRandomUVPackBehavior::TypeName, [](CNameTag name) -> CRefPtr<CParticleBehavior>
             { return makeBehavior<CParticleRandomUVPackBehavior>(name, 1u, 1u, 1u, 1u); }},
            {CParticleSizeBehavior::TypeName, [](CNameTag name) -> CRefPtr<CParticleBehavior>
             { return makeBehavior<CParticleSizeBehavior>(name, UnitSize); }},
            {CParticleSphereVelocityBehavior::TypeName, [](CNameTag name) -> CRefPtr<CParticleBehavior>
             { return makeBehavior<CParticleSphereVelocityBehavior>(name, SVec3DF::Zero, 0.0f, 1.0f); }},
            {CParticleSphericalSpawner::TypeName,
             [](CNameTag name) -> CRefPtr<CParticleBehavior>
             {
                 // The centre is a double-precision vector here, unlike the float vectors of the
                 // other entries, so SVec3DF::Zero is not used. The radii start at 0 and 1, the
                 // power at 0, and both radius-over-time lookups are default-constructed.
                 return makeBehavior<CParticleSphericalSpawner>(name, SVec3DD(), 0.0f, 1.0f, 0.0f, C1DLookup(),
                                                                C1DLookup());
             }},
            {CParticleStaticUVPackBehavior::TypeName, [](CNameTag name) -> CRefPtr<CParticleBehavior>
             { return makeBehavior<CParticleStaticUVPackBehavior>(name, 1u, 1u, 1u); }},
            {CParticleBoxKillBehavior::TypeName, [](CNameTag name) -> CRefPtr<CParticleBehavior>
             { return makeBehavior<CParticleBoxKillBehavior>(name, SBox3DF(SVec3DF::Zero, SVec3DF::Zero), true); }},
            {CParticleSphereKillBehavior::TypeName, [](CNameTag name) -> CRefPtr<CParticleBehavior>
             { return makeBehavior<CParticleSphereKillBehavior>(name, SVec4DF::Zero, true); }},
            {CParticleAlignToVelocityBehavior::TypeName, [](CNameTag name) -> CRefPtr<CParticleBehavior>
             { return makeBehavior<CParticleAlignToVelocityBehavior>(name); }},
            {CParticleCstAlignBehavior::TypeName, [](CNameTag name) -> CRefPtr<CParticleBehavior>
             { return makeBehavior<CParticleCstAlignBehavior>(name, UnitX); }},
            {CParticleRandomAlignBehavior::TypeName, [](CNameTag name) -> CRefPtr<CParticleBehavior>
             { return makeBehavior<CParticleRandomAlignBehavior>(name); }},
            {CParticleLerpVelocityBehavior::TypeName, [](CNameTag name) -> CRefPtr<CParticleBehavior>
             { return makeBehavior<CParticleLerpVelocityBehavior>(name, SVec3DF::Zero, SVec3DF::Zero); }},
            {CParticleAlphaBehavior::TypeName, [](CNameTag name) -> CRefPtr<CParticleBehavior>
             { return makeBehavior<CParticleAlphaBehavior>(name, 0.0f); }},
            {CParticleSizeDistScaleBehavior::TypeName, [](CNameTag name) -> CRefPtr<CParticleBehavior>
             { return makeBehavior<CParticleSizeDistScaleBehavior>(name, SVec3DF(0.06f, 0.02f, 0.06f), SVec3DF(10.0f, 10.0f, 10.0f)); }},
            {CParticleSizeUserParameterBehavior::TypeName, [](CNameTag name) -> CRefPtr<CParticleBehavior>
             { return makeBehavior<CParticleSizeUserParameterBehavior>(name, 0u); }},
            {CParticleInitVelocityAttractorBehavior::TypeName,
             [](CNameTag name) -> CRefPtr<CParticleBehavior> {
                 // Position at the origin, factors (0, 0, 1) and no variation, the same three
                 // starting values as the plain attractor's entry.
                 return makeBehavior<CParticleInitVelocityAttractorBehavior>(name, SVec3DF::Zero, UnitZ,
                                                                            SVec3DF::Zero);
             }},
            {CParticleGravityBehavior::TypeName, [](CNameTag name) -> CRefPtr<CParticleBehavior>
             { return makeBehavior<CParticleGravityBehavior>(name, 1.0f); }},
            {CParticleWorldAttractorBehavior::TypeName,
             [](CNameTag name) -> CRefPtr<CParticleBehavior> {
                 // Same first three values as the other attractors, followed by the extra distance
                 // argument, which starts at 0.1.
                 return makeBehavior<CParticleWorldAttractorBehavior>(name, SVec3DF::Zero, UnitZ, SVec3DF::Zero,
                                                                     0.1f);
             }},
            {CParticleConeSpawner::TypeName,
             [](CNameTag name) -> CRefPtr<CParticleBehavior> {
                 // Direction Y and right X are perpendicular unit vectors, so the default cone has
                 // a well-defined frame. After the angle come rx and ry of 1, radii from 0 to 1,
                 // and last the power of 0, which the cone velocity class does not take.
                 return makeBehavior<CParticleConeSpawner>(name, SVec3DF::Zero, UnitY, UnitX, QuarterPi, 1.0f, 1.0f,
                                                           0.0f, 1.0f, 0.0f);
             }},
            {CParticleConeVelocityBehavior::TypeName,
             [](CNameTag name) -> CRefPtr<CParticleBehavior> {
                 // Same cone as the spawner's entry but without the trailing power. The last two
                 // values bound the random speed, so a behaviour made by name gives speeds from 0
                 // to 1 along the cone's directions.
                 return makeBehavior<CParticleConeVelocityBehavior>(name, SVec3DF::Zero, UnitY, UnitX, QuarterPi, 1.0f,
                                                                    1.0f, 0.0f, 1.0f);
             }},
            {CParticleSizeOverSpeedBehavior::TypeName, [](CNameTag name) -> CRefPtr<CParticleBehavior>
             { return makeBehavior<CParticleSizeOverSpeedBehavior>(name, SVec3DF::Zero, UnitSize); }},
            {CParticleInitOffsetBehavior::TypeName, [](CNameTag name) -> CRefPtr<CParticleBehavior>
             { return makeBehavior<CParticleInitOffsetBehavior>(name); }},
            {CParticleOrthonormalizeBehavior::TypeName, [](CNameTag name) -> CRefPtr<CParticleBehavior>
             { return makeBehavior<CParticleOrthonormalizeBehavior>(name); }},
        }};
    } // namespace

    // Nothing to prepare: the methods below work from their arguments and the file-scope table
    // alone, not from state in the factory object.
    CParticleBehaviorFactory::CParticleBehaviorFactory() = default;

    // Behaviours already handed out are not tracked by the methods below, so their lifetime rests
    // with the reference-counted pointers their callers hold.
    CParticleBehaviorFactory::~CParticleBehaviorFactory() = default;

    // The three counts share one type, so a swapped width, height or count still compiles; keep
    // this order in step with the constructor. Creation by name uses 1, 1, 1 and the speed range
    // (1, 1).
    CRefPtr<CParticleAnimatedUVPackBehavior> CParticleBehaviorFactory::createAnimatedUVPack(
        CNameTag name, std::uint32_t width, std::uint32_t height, std::uint32_t count, const SVec2DF& speedRange)
    {
        return makeBehavior<CParticleAnimatedUVPackBehavior>(name, width, height, count, speedRange);
    }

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

    // Takes RGB only: each colour and variation is widened with a fourth component of 0 before the
    // curves are built, so (1, 0.5, 0) becomes (1, 0.5, 0, 0) at its key. Both colours come first,
    // then both variations, and the two resulting curves select the overload that takes a colour
    // curve and a variation curve.
    CRefPtr<CParticleColorBehavior> CParticleBehaviorFactory::createColor(CNameTag name, const SVec3DF& color0,
                                                                          const SVec3DF& color1,
                                                                          const SVec3DF& variation0,
                                                                          const SVec3DF& variation1)
    {
        return createColor(name, particleTwoKeyCurve(SVec4DF(color0, 0.0f), SVec4DF(color1, 0.0f)),
                           particleTwoKeyCurve(SVec4DF(variation0, 0.0f), SVec4DF(variation1, 0.0f)));
    }

    // With two vectors the second is the end colour, whereas with two curves the second is the
    // variation. The vectors are joined into one curve first, so this form ends in the overload
    // without variation, and the fourth component is kept as given.
    CRefPtr<CParticleColorBehavior> CParticleBehaviorFactory::createColor(CNameTag name, const SVec4DF& color0,
                                                                          const SVec4DF& color1)
    {
        return createColor(name, particleTwoKeyCurve(color0, color1));
    }

    // Hands the single colour to the constructor that takes a vector, so no curve is built here.
    // The table's entry uses the same constructor with all four components 0.
    CRefPtr<CParticleColorBehavior> CParticleBehaviorFactory::createColor(CNameTag name, const SVec4DF& color)
    {
        return makeBehavior<CParticleColorBehavior>(name, color);
    }

    // The four-vector shorthand above ends here. The first curve is the colour and the second its
    // variation; they have the same type, so the compiler does not catch a swap.
    CRefPtr<CParticleColorBehavior> CParticleBehaviorFactory::createColor(CNameTag name, const CVec4DFLUT& color,
                                                                          const CVec4DFLUT& variation)
    {
        return makeBehavior<CParticleColorBehavior>(name, color, variation);
    }

    // Leaves the variation to the constructor instead of passing an empty curve. The two-colour
    // shorthand ends here.
    CRefPtr<CParticleColorBehavior> CParticleBehaviorFactory::createColor(CNameTag name, const CVec4DFLUT& color)
    {
        return makeBehavior<CParticleColorBehavior>(name, color);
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

    // The four values travel packed in one vector; creation by name uses (0, 0, 1, 1).
    CRefPtr<CParticleCstTexCoordBehavior> CParticleBehaviorFactory::createCstTexCoord(CNameTag name,
                                                                                      const SVec4DF& uvs)
    {
        return makeBehavior<CParticleCstTexCoordBehavior>(name, uvs);
    }

    // The behaviour adds this velocity to the one the particle already has, so several of them on
    // one emitter sum up: (1, 0, 0) and (0, 2, 0) together add (1, 2, 0).
    CRefPtr<CParticleCstVelocityBehavior> CParticleBehaviorFactory::createCstVelocity(CNameTag name,
                                                                                      const SVec3DF& velocity)
    {
        return makeBehavior<CParticleCstVelocityBehavior>(name, velocity);
    }

    CRefPtr<CParticleFrictionBehavior> CParticleBehaviorFactory::createFriction(CNameTag name, float friction)
    {
        return makeBehavior<CParticleFrictionBehavior>(name, friction);
    }

    // Order is start, end, then the variation of each. All four are the same type, so only the
    // position tells a size from a variation.
    CRefPtr<CParticleLinearSizeBehavior> CParticleBehaviorFactory::createLinearSize(CNameTag name,
                                                                                    const SVec3DF& startSize,
                                                                                    const SVec3DF& endSize,
                                                                                    const SVec3DF& startVar,
                                                                                    const SVec3DF& endVar)
    {
        return makeBehavior<CParticleLinearSizeBehavior>(name, startSize, endSize, startVar, endVar);
    }

    CRefPtr<CParticlePhysicsBehavior> CParticleBehaviorFactory::createPhysics(CNameTag name)
    {
        return makeBehavior<CParticlePhysicsBehavior>(name);
    }

    // The plane is packed into one vector. Creation by name starts from normal (0, 1, 0) with a
    // fourth component of 0 and a bounce of 0.5.
    CRefPtr<CParticlePlaneBounceBehavior> CParticleBehaviorFactory::createPlaneBounce(CNameTag name,
                                                                                      const SVec4DF& plane,
                                                                                      float bounce)
    {
        return makeBehavior<CParticlePlaneBounceBehavior>(name, plane, bounce);
    }

    CRefPtr<CParticleRandomUVPackBehavior> CParticleBehaviorFactory::createRandomUVPack(CNameTag name,
                                                                                        std::uint32_t width,
                                                                                        std::uint32_t height,
                                                                                        std::uint32_t count,
                                                                                        std::uint32_t freq)
    {
        return makeBehavior<CParticleRandomUVPackBehavior>(name, width, height, count, freq);
    }

    // Sizes are paired into one curve and variations into another. For example sizes 1 and 3 with
    // variations 0.5 and 0 give a size curve with keys 1 and 3 and a variation curve with keys 0.5
    // and 0.
    CRefPtr<CParticleSizeBehavior> CParticleBehaviorFactory::createSize(CNameTag name, const SVec3DF& size0,
                                                                        const SVec3DF& size1,
                                                                        const SVec3DF& variation0,
                                                                        const SVec3DF& variation1)
    {
        return createSize(name, particleTwoKeyCurve(size0, size1), particleTwoKeyCurve(variation0, variation1));
    }

    // The second vector is the end size, not a variation; to get a variation, use the four-vector
    // form or pass two curves.
    CRefPtr<CParticleSizeBehavior> CParticleBehaviorFactory::createSize(CNameTag name, const SVec3DF& size0,
                                                                        const SVec3DF& size1)
    {
        return createSize(name, particleTwoKeyCurve(size0, size1));
    }

    CRefPtr<CParticleSizeBehavior> CParticleBehaviorFactory::createSize(CNameTag name, const SVec3DF& size)
    {
        return makeBehavior<CParticleSizeBehavior>(name, size);
    }

    CRefPtr<CParticleSizeBehavior> CParticleBehaviorFactory::createSize(CNameTag name, const CVec3DFLUT& size,
                                                                        const CVec3DFLUT& variation)
    {
        return makeBehavior<CParticleSizeBehavior>(name, size, variation);
    }

    CRefPtr<CParticleSizeBehavior> CParticleBehaviorFactory::createSize(CNameTag name, const CVec3DFLUT& size)
    {
        return makeBehavior<CParticleSizeBehavior>(name, size);
    }

    // The radii are speeds, not distances: the added velocity is the centre plus a random
    // direction times a speed between them. With centre (0, 2, 0) and both radii 1, the added
    // velocity has a length between 1 and 3.
    CRefPtr<CParticleSphereVelocityBehavior> CParticleBehaviorFactory::createSphereVelocity(CNameTag name,
                                                                                            const SVec3DF& center,
                                                                                            float minRadius,
                                                                                            float maxRadius)
    {
        return makeBehavior<CParticleSphereVelocityBehavior>(name, center, minRadius, maxRadius);
    }

    // The only typed method here whose centre is in double precision. The two lookups are passed
    // beside the fixed radii, not instead of them, so callers supply both.
    CRefPtr<CParticleSphericalSpawner> CParticleBehaviorFactory::createSphericalSpawner(
        CNameTag name, const SVec3DD& center, float minRadius, float maxRadius, float power,
        const C1DLookup& minRadiusOverTime, const C1DLookup& maxRadiusOverTime)
    {
        return makeBehavior<CParticleSphericalSpawner>(name, center, minRadius, maxRadius, power, minRadiusOverTime,
                                                       maxRadiusOverTime);
    }

    CRefPtr<CParticleStaticUVPackBehavior> CParticleBehaviorFactory::createStaticUVPack(CNameTag name,
                                                                                        std::uint32_t width,
                                                                                        std::uint32_t height,
                                                                                        std::uint32_t count)
    {
        return makeBehavior<CParticleStaticUVPackBehavior>(name, width, height, count);
    }

    CRefPtr<CParticleBoxKillBehavior> CParticleBehaviorFactory::createBoxKill(CNameTag name, const SBox3DF& box,
                                                                              bool inside)
    {
        return makeBehavior<CParticleBoxKillBehavior>(name, box, inside);
    }

    // The sphere is packed into one four-component vector. Creation by name passes an all-zero
    // sphere and true for the inside flag, as the box version does with its zero box.
    CRefPtr<CParticleSphereKillBehavior> CParticleBehaviorFactory::createSphereKill(CNameTag name,
                                                                                    const SVec4DF& sphere,
                                                                                    bool inside)
    {
        return makeBehavior<CParticleSphereKillBehavior>(name, sphere, inside);
    }

    CRefPtr<CParticleAlignToVelocityBehavior> CParticleBehaviorFactory::createAlignToVelocity(CNameTag name)
    {
        return makeBehavior<CParticleAlignToVelocityBehavior>(name);
    }

    CRefPtr<CParticleCstAlignBehavior> CParticleBehaviorFactory::createCstAlign(CNameTag name, const SVec3DF& alignDir)
    {
        return makeBehavior<CParticleCstAlignBehavior>(name, alignDir);
    }

    CRefPtr<CParticleRandomAlignBehavior> CParticleBehaviorFactory::createRandomAlign(CNameTag name)
    {
        return makeBehavior<CParticleRandomAlignBehavior>(name);
    }

    // The velocity added at spawn is a random point on the segment between the two ends, so equal
    // ends give the same result as a constant velocity.
    CRefPtr<CParticleLerpVelocityBehavior> CParticleBehaviorFactory::createLerpVelocity(CNameTag name,
                                                                                        const SVec3DF& velocity1,
                                                                                        const SVec3DF& velocity2)
    {
        return makeBehavior<CParticleLerpVelocityBehavior>(name, velocity1, velocity2);
    }

    // Takes the two alpha keys before the two variation keys. Values 1, 0, 0.2, 0 give an alpha
    // curve from 1 to 0 and a variation curve from 0.2 to 0.
    CRefPtr<CParticleAlphaBehavior> CParticleBehaviorFactory::createAlpha(CNameTag name, float alpha0, float alpha1,
                                                                          float variation0, float variation1)
    {
        return createAlpha(name, particleTwoKeyCurve(alpha0, alpha1), particleTwoKeyCurve(variation0, variation1));
    }

    // Two floats mean start and end alpha, with no variation passed; two curves would mean alpha
    // and variation.
    CRefPtr<CParticleAlphaBehavior> CParticleBehaviorFactory::createAlpha(CNameTag name, float alpha0, float alpha1)
    {
        return createAlpha(name, particleTwoKeyCurve(alpha0, alpha1));
    }

    CRefPtr<CParticleAlphaBehavior> CParticleBehaviorFactory::createAlpha(CNameTag name, float alpha)
    {
        return makeBehavior<CParticleAlphaBehavior>(name, alpha);
    }

    CRefPtr<CParticleAlphaBehavior> CParticleBehaviorFactory::createAlpha(CNameTag name, const C1DLookup& alpha,
                                                                          const C1DLookup& variation)
    {
        return makeBehavior<CParticleAlphaBehavior>(name, alpha, variation);
    }

    CRefPtr<CParticleAlphaBehavior> CParticleBehaviorFactory::createAlpha(CNameTag name, const C1DLookup& alpha)
    {
        return makeBehavior<CParticleAlphaBehavior>(name, alpha);
    }

    CRefPtr<CParticleSizeDistScaleBehavior> CParticleBehaviorFactory::createSizeDistScale(CNameTag name,
                                                                                          const SVec3DF& distWeights,
                                                                                          const SVec3DF& clampWeights)
    {
        return makeBehavior<CParticleSizeDistScaleBehavior>(name, distWeights, clampWeights);
    }

    CRefPtr<CParticleSizeUserParameterBehavior> CParticleBehaviorFactory::createSizeUserParameter(CNameTag name,
                                                                                                  std::uint32_t paramID)
    {
        return makeBehavior<CParticleSizeUserParameterBehavior>(name, paramID);
    }

    // Unlike the other velocity behaviours, this one replaces the particle's velocity instead of
    // adding to it, so its place among them matters: what earlier ones added is lost, except when
    // the fall-off term is zero, and later ones add on top.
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

    // Ten arguments, six of them consecutive floats, so the order must match the constructor
    // exactly: angle, rx, ry, minimum radius, maximum radius, power.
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

    // The base parameters come before the linear ones. Creation by name uses zero for the base and
    // 1 on each axis for the linear part.
    CRefPtr<CParticleSizeOverSpeedBehavior> CParticleBehaviorFactory::createSizeOverSpeed(CNameTag name,
                                                                                          const SVec3DF& baseParams,
                                                                                          const SVec3DF& linParams)
    {
        return makeBehavior<CParticleSizeOverSpeedBehavior>(name, baseParams, linParams);
    }

    CRefPtr<CParticleOrthonormalizeBehavior> CParticleBehaviorFactory::createOrthonormalize(CNameTag name)
    {
        return makeBehavior<CParticleOrthonormalizeBehavior>(name);
    }

    // The name tags the new instance while the class name selects what is built, so the two are
    // independent. The result has the base type; a caller that wants other values than the table's
    // defaults must set them afterwards.
    CRefPtr<CParticleBehavior> CParticleBehaviorFactory::create(CNameTag name, const char* className)
    {
        // strcmp must not be given a null pointer, so a null class name is answered here in the
        // same way as an unknown one.
        if (className == nullptr)
        {
            return nullptr;
        }
        // Linear search that stops at the first match, so if two entries had equal names the later
        // one would not be reached.
        for (const SBehaviorClass& entry : BehaviorClasses)
        {
            // The comparison is exact and case-sensitive; a different case or a stray space counts
            // as an unknown class.
            if (std::strcmp(entry.m_name, className) == 0)
            {
                return entry.m_create(name);
            }
        }
        // An unknown class name yields a null pointer without an error, so callers have to test
        // the result before using it.
        return nullptr;
    }
} // namespace Orvane::Engine
