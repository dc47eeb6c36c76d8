/*
 * Checks that particle behaviour classes can be created, written to XML, read back and cloned
 * without losing their values. A table gives, for a class name, one builder for its defaults, one
 * for altered values and the keys it writes. The first test walks the table: an object created by
 * name is compared with the defaults, then reads what the altered object wrote and is compared
 * with that. The second test reads an element that carries no keys and compares the result with
 * expected values. Most comparisons go through writtenText, so two objects count as equal when
 * their written form is.
 */
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "ISceneGraph/Effects/Particles/CParticleBehaviorFactory.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ParticleBehaviorFixture.h"

using namespace Orvane::Engine;
using Orvane::Engine::Testing::writtenText;

namespace
{
    // One row of the table. Both builders take the factory and the name, so a call makes a fresh
    // object and the test may ask for the defaults again after changing another one. initialMode
    // comes last and has an initialiser, so a row that leaves it out gets
    // TParticleOpMode::Default.
    struct SBehaviorClassCase
    {
        // Serves as the argument of the by-name create, as the expected Type attribute and as the
        // trace text, so it has to match the class name exactly.
        const char* className;
        // The creation defaults, spelled out through the typed create.
        std::function<CRefPtr<CParticleBehavior>(CParticleBehaviorFactory&, CNameTag)> defaults;
        // Every key away from its defaults.
        std::function<CRefPtr<CParticleBehavior>(CParticleBehaviorFactory&, CNameTag)> changed;
        // Lists what the class writes besides Name, Type and OpMode. The test uses the number of
        // entries as well as the names, so a key added to a class must be added here too. Empty
        // for classes that write no values of their own.
        std::vector<const char*> keys;
        // True when the class writes OpMode and reads it back; when false, the mode set on an
        // object is lost in the round trip and the reader keeps its own.
        bool usesOpMode;
        // The mode a new behaviour of the class starts with, and its copies too.
        TParticleOpMode initialMode = TParticleOpMode::Default;
    };

    // Builds a two-key curve whose default, -1, lies outside the values the table passes, which
    // run from 0 to 3. For example, ramp(3, 2) has 3 at time 0, 2 at time 1 and -1 as its default,
    // so the three can be told apart.
    C1DLookup ramp(float from, float to)
    {
        C1DLookup curve;
        curve.setDefault(-1.0f);
        curve.addKey(0.0f, from);
        curve.addKey(1.0f, to);
        return curve;
    }

    // The nine components of KeysA, KeysB and KeysC all differ, so a swapped component or two
    // mixed-up keys change the written text. They are also sums of powers of two, which a float
    // holds exactly.
    const SVec3DF KeysA(0.25f, -1.5f, 3.0f);
    const SVec3DF KeysB(-2.0f, 0.5f, 7.25f);
    const SVec3DF KeysC(1.0f, 2.0f, -0.125f);
    const SVec3DF KeysZero;
    // The unit axes stand for creation defaults in several rows. KeysZ as the factors of an
    // attractor means a new one starts with z = 1, which the read default later turns into 0.
    const SVec3DF KeysX(1.0f, 0.0f, 0.0f);
    const SVec3DF KeysY(0.0f, 1.0f, 0.0f);
    const SVec3DF KeysZ(0.0f, 0.0f, 1.0f);
    using KeysFactory = CParticleBehaviorFactory;
    const SVec3DF KeysOne(1.0f, 1.0f, 1.0f);
    const SVec4DF ColorA(0.25f, 0.5f, 0.75f, 1.0f);
    // Two components, -0.5 and 2, lie outside 0 to 1, so a read that clamped them would break the
    // round trip. The texture coordinate row uses this value as well.
    const SVec4DF ColorB(1.0f, -0.5f, 2.0f, 0.125f);

    // The vector counterpart of ramp. Its default is KeysC, which the size row does not pass as an
    // end value, so the default stays distinct from both keys.
    CVec3DFLUT ramp3(const SVec3DF& from, const SVec3DF& to)
    {
        CVec3DFLUT curve;
        curve.setDefault(KeysC);
        curve.addKey(0.0f, from);
        curve.addKey(1.0f, to);
        return curve;
    }

    // Has a third key, unlike the other two helpers: the curve goes to the second value at 0.5 and
    // returns to the first at 1. ramp4(ColorA, ColorB) therefore holds A, B, A, and losing the
    // middle key would lose ColorB altogether.
    CVec4DFLUT ramp4(const SVec4DF& from, const SVec4DF& to)
    {
        CVec4DFLUT curve;
        curve.setDefault(SVec4DF(0.5f));
        curve.addKey(0.0f, from);
        curve.addKey(0.5f, to);
        curve.addKey(1.0f, from);
        return curve;
    }

    // Returns the one shared table by reference. Builders normally use the factory's typed create;
    // the altered box spawner, which needs a power of 3, and both init offset builders construct
    // the object themselves and pass it to adopt.
    const std::vector<SBehaviorClassCase>& behaviorClassCases()
    {
        // Filled once, on the first call, which comes from a running test and so after the
        // constants above are initialised. The lambdas capture nothing and read those constants
        // when called. Rows follow the field order of the struct: name, defaults, altered values,
        // keys, mode use, and the starting mode where it is not Default, as with Mul for the
        // distance scale and Set for the user parameter.
        static const std::vector<SBehaviorClassCase> cases = {
            {"CParticleAnimatedUVPackBehavior",
             [](KeysFactory& f, CNameTag n) { return f.createAnimatedUVPack(n, 1, 1, 1, SVec2DF(1.0f, 1.0f)); },
             [](KeysFactory& f, CNameTag n) { return f.createAnimatedUVPack(n, 4, 2, 7, SVec2DF(0.5f, 3.0f)); },
             {"Width", "Height", "Count", "SpeedRange"}, false},
            {"CParticleAttractorBehavior", [](KeysFactory& f, CNameTag n) { return f.createAttractor(n, KeysZero, KeysZ, KeysZero); },
             [](KeysFactory& f, CNameTag n) { return f.createAttractor(n, KeysA, KeysB, KeysC); }, {"Position", "Factors", "FactorsVar"},
             true},
            {"CParticleBoxSpawner", [](KeysFactory& f, CNameTag n) { return f.createBoxSpawner(n, SBox3DF(KeysZero, KeysZero)); },
             [](KeysFactory&, CNameTag n) { return CRefPtr<CParticleBehavior>::adopt(new CParticleBoxSpawner(n, SBox3DF(KeysA, KeysB), 3.0f)); },
             {"BoxMin", "BoxMax", "Power"}, false},
            {"CParticleColorBehavior", [](KeysFactory& f, CNameTag n) { return f.createColor(n, SVec4DF(0.0f)); },
             [](KeysFactory& f, CNameTag n) { return f.createColor(n, ramp4(ColorA, ColorB), ramp4(ColorB, ColorA)); },
             {"BaseColor", "VarColor"}, false},
            {"CParticleCstAccelerationBehavior", [](KeysFactory& f, CNameTag n) { return f.createCstAcceleration(n, KeysZero); },
             [](KeysFactory& f, CNameTag n) { return f.createCstAcceleration(n, KeysA); }, {"Acceleration"}, false},
            {"CParticleCstPositionBehavior", [](KeysFactory& f, CNameTag n) { return f.createCstPosition(n, KeysZero); },
             [](KeysFactory& f, CNameTag n) { return f.createCstPosition(n, KeysA); }, {"Position"}, false},
            {"CParticleCstTexCoordBehavior",
             [](KeysFactory& f, CNameTag n) { return f.createCstTexCoord(n, SVec4DF(0.0f, 0.0f, 1.0f, 1.0f)); },
             [](KeysFactory& f, CNameTag n) { return f.createCstTexCoord(n, ColorB); }, {"UVs"}, false},
            {"CParticleCstVelocityBehavior", [](KeysFactory& f, CNameTag n) { return f.createCstVelocity(n, KeysZero); },
             [](KeysFactory& f, CNameTag n) { return f.createCstVelocity(n, KeysA); }, {"Velocity"}, false},
            {"CParticleFrictionBehavior", [](KeysFactory& f, CNameTag n) { return f.createFriction(n, 0.0f); },
             [](KeysFactory& f, CNameTag n) { return f.createFriction(n, 0.75f); }, {"Friction"}, false},
            {"CParticleLinearSizeBehavior",
             [](KeysFactory& f, CNameTag n) { return f.createLinearSize(n, KeysOne, KeysOne, KeysZero, KeysZero); },
             [](KeysFactory& f, CNameTag n) { return f.createLinearSize(n, KeysA, KeysB, KeysC, KeysX); },
             {"StartSize", "EndSize", "StartVar", "EndVar"}, false},
            {"CParticlePhysicsBehavior", [](KeysFactory& f, CNameTag n) { return f.createPhysics(n); },
             [](KeysFactory& f, CNameTag n) { return f.createPhysics(n); }, {}, false},
            {"CParticlePlaneBounceBehavior",
             [](KeysFactory& f, CNameTag n) { return f.createPlaneBounce(n, SVec4DF(0.0f, 1.0f, 0.0f, 0.0f), 0.5f); },
             [](KeysFactory& f, CNameTag n) { return f.createPlaneBounce(n, SVec4DF(0.5f, -0.25f, 2.0f, 3.0f), 0.125f); },
             {"PlaneX", "PlaneY", "PlaneZ", "PlaneW", "Bounce"}, false},
            {"CParticleRandomUVPackBehavior", [](KeysFactory& f, CNameTag n) { return f.createRandomUVPack(n, 1, 1, 1, 1); },
             [](KeysFactory& f, CNameTag n) { return f.createRandomUVPack(n, 8, 4, 30, 3); }, {"Width", "Height", "Count", "Freq"},
             false},
            {"CParticleSizeBehavior", [](KeysFactory& f, CNameTag n) { return f.createSize(n, KeysOne); },
             [](KeysFactory& f, CNameTag n) { return f.createSize(n, ramp3(KeysA, KeysB), ramp3(KeysB, KeysZ)); },
             {"BaseSize", "VarSize"}, false},
            {"CParticleSphereVelocityBehavior",
             [](KeysFactory& f, CNameTag n) { return f.createSphereVelocity(n, KeysZero, 0.0f, 1.0f); },
             [](KeysFactory& f, CNameTag n) { return f.createSphereVelocity(n, KeysA, 2.0f, 5.0f); },
             {"Center", "MinRadius", "MaxRadius"}, false},
            {"CParticleSphericalSpawner",
             [](KeysFactory& f, CNameTag n) { return f.createSphericalSpawner(n, SVec3DD(), 0.0f, 1.0f, 0.0f, C1DLookup(), C1DLookup()); },
             [](KeysFactory& f, CNameTag n)
             { return f.createSphericalSpawner(n, SVec3DD(0.5, -12.25, 3.0), 1.5f, 4.0f, 2.0f, ramp(0, 1), ramp(3, 2)); },
             {"Center", "MinRadius", "MaxRadius", "Power", "MinRadiusOverTime", "MaxRadiusOverTime"}, false},
            {"CParticleStaticUVPackBehavior", [](KeysFactory& f, CNameTag n) { return f.createStaticUVPack(n, 1, 1, 1); },
             [](KeysFactory& f, CNameTag n) { return f.createStaticUVPack(n, 4, 4, 16); }, {"Width", "Height", "Count"}, false},
            {"CParticleBoxKillBehavior", [](KeysFactory& f, CNameTag n) { return f.createBoxKill(n, SBox3DF(KeysZero, KeysZero), true); },
             [](KeysFactory& f, CNameTag n) { return f.createBoxKill(n, SBox3DF(KeysA, KeysB), false); }, {"BoxMin", "BoxMax", "Inside"},
             false},
            {"CParticleSphereKillBehavior",
             [](KeysFactory& f, CNameTag n) { return f.createSphereKill(n, SVec4DF(0.0f), true); },
             [](KeysFactory& f, CNameTag n) { return f.createSphereKill(n, SVec4DF(KeysA, 6.5f), false); },
             {"Center", "Radius", "Inside"}, false},
            {"CParticleAlignToVelocityBehavior", [](KeysFactory& f, CNameTag n) { return f.createAlignToVelocity(n); },
             [](KeysFactory& f, CNameTag n) { return f.createAlignToVelocity(n); }, {}, false},
            {"CParticleCstAlignBehavior", [](KeysFactory& f, CNameTag n) { return f.createCstAlign(n, KeysX); },
             [](KeysFactory& f, CNameTag n) { return f.createCstAlign(n, KeysA); }, {"AlignDir"}, false},
            {"CParticleRandomAlignBehavior", [](KeysFactory& f, CNameTag n) { return f.createRandomAlign(n); },
             [](KeysFactory& f, CNameTag n) { return f.createRandomAlign(n); }, {}, false},
            {"CParticleLerpVelocityBehavior", [](KeysFactory& f, CNameTag n) { return f.createLerpVelocity(n, KeysZero, KeysZero); },
             [](KeysFactory& f, CNameTag n) { return f.createLerpVelocity(n, KeysA, KeysB); }, {"Velocity1", "Velocity2"}, false},
            {"CParticleAlphaBehavior", [](KeysFactory& f, CNameTag n) { return f.createAlpha(n, 0.0f); },
             [](KeysFactory& f, CNameTag n) { return f.createAlpha(n, ramp(0.25f, 1.0f), ramp(0.5f, 0.0f)); },
             {"BaseAlpha", "VarAlpha"}, false},
            {"CParticleSizeDistScaleBehavior",
             [](KeysFactory& f, CNameTag n) { return f.createSizeDistScale(n, SVec3DF(0.06f, 0.02f, 0.06f), SVec3DF(10.0f)); },
             [](KeysFactory& f, CNameTag n) { return f.createSizeDistScale(n, KeysA, KeysB); }, {"DistWeights", "ClampWeights"},
             true, TParticleOpMode::Mul},
            {"CParticleSizeUserParameterBehavior", [](KeysFactory& f, CNameTag n) { return f.createSizeUserParameter(n, 0); },
             [](KeysFactory& f, CNameTag n) { return f.createSizeUserParameter(n, 3); }, {"ParamID"}, true, TParticleOpMode::Set},
            {"CParticleInitVelocityAttractorBehavior",
             [](KeysFactory& f, CNameTag n) { return f.createInitVelocityAttractor(n, KeysZero, KeysZ, KeysZero); },
             [](KeysFactory& f, CNameTag n) { return f.createInitVelocityAttractor(n, KeysA, KeysB, KeysC); },
             {"Position", "Factors", "FactorsVar"}, true},
            {"CParticleGravityBehavior", [](KeysFactory& f, CNameTag n) { return f.createGravity(n, 1.0f); },
             [](KeysFactory& f, CNameTag n) { return f.createGravity(n, -0.5f); }, {"Fraction"}, true},
            {"CParticleWorldAttractorBehavior",
             [](KeysFactory& f, CNameTag n) { return f.createWorldAttractor(n, KeysZero, KeysZ, KeysZero, 0.1f); },
             [](KeysFactory& f, CNameTag n) { return f.createWorldAttractor(n, KeysA, KeysB, KeysC, 12.5f); },
             {"Position", "Factors", "FactorsVar", "Dist"}, true},
            {"CParticleConeSpawner",
             [](KeysFactory& f, CNameTag n) { return f.createConeSpawner(n, KeysZero, KeysY, KeysX, 0.7853982f, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f); },
             [](KeysFactory& f, CNameTag n) { return f.createConeSpawner(n, KeysA, KeysB, KeysC, 0.25f, 2.0f, 0.5f, 1.0f, 8.0f, 3.0f); },
             {"Center", "Direction", "Right", "Angle", "Rx", "Ry", "MinRadius", "MaxRadius", "Power"}, false},
            {"CParticleConeVelocityBehavior",
             [](KeysFactory& f, CNameTag n) { return f.createConeVelocity(n, KeysZero, KeysY, KeysX, 0.7853982f, 1.0f, 1.0f, 0.0f, 1.0f); },
             [](KeysFactory& f, CNameTag n) { return f.createConeVelocity(n, KeysA, KeysB, KeysC, 0.25f, 2.0f, 0.5f, 1.0f, 8.0f); },
             {"Center", "Direction", "Right", "Angle", "Rx", "Ry", "MinRadius", "MaxRadius"}, false},
            {"CParticleSizeOverSpeedBehavior",
             [](KeysFactory& f, CNameTag n) { return f.createSizeOverSpeed(n, KeysZero, KeysOne); },
             [](KeysFactory& f, CNameTag n) { return f.createSizeOverSpeed(n, KeysA, KeysB); }, {"BaseParams", "LinParams"}, true},
            {"CParticleInitOffsetBehavior",
             [](KeysFactory&, CNameTag n) { return CRefPtr<CParticleBehavior>::adopt(new CParticleInitOffsetBehavior(n, KeysX)); },
             [](KeysFactory&, CNameTag n) { return CRefPtr<CParticleBehavior>::adopt(new CParticleInitOffsetBehavior(n, KeysA)); },
             {"Params"}, true},
            {"CParticleOrthonormalizeBehavior", [](KeysFactory& f, CNameTag n) { return f.createOrthonormalize(n); },
             [](KeysFactory& f, CNameTag n) { return f.createOrthonormalize(n); }, {}, false},
        };
        return cases;
    }

    // Tells whether a key was written in either of two forms, as an attribute or as a child
    // element with content, so the caller need not know which form a value takes.
    bool hasKey(CXMLNode& element, const char* key)
    {
        // The marker text is handed in as the fallback, so getting it back means the attribute is
        // absent; an attribute that is present but blank still counts as found. The child is
        // looked up only when the attribute is absent, and getChild has to return a node even for
        // an unknown name, because the result is dereferenced at once.
        return element.getAttribute(key, CString("(absent)")) != CString("(absent)") ||
               !element.getChild(key)->isEmpty();
    }
} // namespace

// Each class: created by name it has its creation defaults, the typed create gives its own class, what it
// writes reads back into a behaviour created by name, and its copy keeps everything but the mode.
TEST(ParticleBehaviorClasses, CreationDefaultsXMLRoundTripsAndCopies)
{
    auto factory = CRefPtr<CParticleBehaviorFactory>::adopt(new CParticleBehaviorFactory());
    // All objects in this test share one name. Name is part of what is written, so differing names
    // would make the text comparisons fail for equal values.
    const CNameTag name("SpawnAndMotionBehavior");
    // This is the size of the table, so adding or removing a row means changing the number as
    // well.
    EXPECT_EQ(behaviorClassCases().size(), 34u) << "every class the factory knows by name";
    for (const SBehaviorClassCase& entry : behaviorClassCases())
    {
        SCOPED_TRACE(entry.className);
        CRefPtr<CParticleBehavior> byName = factory->create(name, entry.className);
        // An assertion rather than an expectation, since the following lines dereference the
        // pointer. A class that cannot be created therefore ends the test, and the rows after it
        // are not checked.
        ASSERT_TRUE(byName);
        EXPECT_EQ(byName->m_opMode, entry.initialMode);
        EXPECT_EQ(writtenText(*byName), writtenText(*entry.defaults(*factory, name)));

        CRefPtr<CParticleBehavior> changed = entry.changed(*factory, name);
        // Add is not the starting mode of any row, so a mode carried through the XML can be told
        // from one that was merely left alone.
        changed->m_opMode = TParticleOpMode::Add;
        const CParticleBehavior& changedBehavior = *changed;
        const CParticleBehavior& namedBehavior = *byName;
        // typeid on a reference to a polymorphic type gives the class of the actual object, so
        // this compares the concrete classes behind the by-name and the typed create, not the
        // shared base.
        EXPECT_EQ(typeid(changedBehavior), typeid(namedBehavior));
        CXML document;
        CXMLNode* emitter = document.getRoot()->createChild("Emitter");
        changed->writeXML(*emitter);
        CXMLNode& element = *emitter->getChild("Behavior");
        // Wrapping the buffer in std::string copies it while the temporary CString is still alive,
        // and makes the comparison one of characters. Two plain char pointers would be compared by
        // address.
        EXPECT_EQ(std::string(element.getAttribute("Type", CString()).getBuffer()), entry.className);
        // Together with the key loop below, this rules out unexpected entries: all listed keys are
        // present and the total leaves no room for others. Attributes and children are added up
        // because a key may be either. The world attractor gives 2 + 4 + 1 = 7, the cone spawner 2
        // + 9 = 11 and the physics behaviour just 2.
        EXPECT_EQ(element.getAttributes().getSize() + element.getChildArray().getSize(),
                  2 + entry.keys.size() + (entry.usesOpMode ? 1 : 0))
            << "Name, Type, the keys and the mode where used";
        for (const char* key : entry.keys)
        {
            EXPECT_TRUE(hasKey(element, key)) << key;
        }
        EXPECT_EQ(hasKey(element, "OpMode"), entry.usesOpMode);

        // byName still holds its creation defaults here, so the altered values it shows afterwards
        // come from the element.
        byName->readXML(element);
        EXPECT_EQ(writtenText(*byName), writtenText(*changed));
        // Where the class does not use the mode, the element has no OpMode and byName stays in its
        // starting mode, although the writer was set to Add.
        EXPECT_EQ(byName->m_opMode, entry.usesOpMode ? TParticleOpMode::Add : entry.initialMode);
        // If the altered values equalled the defaults, the comparison above would hold even for a
        // read that did nothing. The four classes without keys are left out, as their text is the
        // same either way.
        if (!entry.keys.empty())
        {
            EXPECT_NE(writtenText(*byName), writtenText(*entry.defaults(*factory, name))) << "the keys changed";
        }

        CRefPtr<CParticleBehavior> copy = changed->clone();
        const CParticleBehavior& copiedBehavior = *copy;
        EXPECT_EQ(typeid(copiedBehavior), typeid(changedBehavior));
        EXPECT_EQ(copy->m_opMode, entry.initialMode) << "a copy starts in the class's mode, not this one's";
        // Classes that use the mode also write it, so the copy must be given the same mode before
        // the texts can match. The distance scale, for instance, is cloned from an object in Add
        // but starts in Mul.
        copy->m_opMode = changed->m_opMode;
        EXPECT_EQ(writtenText(*copy), writtenText(*changed));
    }
}

// KeysA "Behavior" element with no keys gives the read defaults, which differ from the creation defaults, and
// the two keys that default to their current value keep it.
TEST(ParticleBehaviorClasses, MissingKeysTakeTheirReadDefaults)
{
    const std::string text = "<Behavior Type=\"x\"/>";
    CXML document(text.c_str(), static_cast<std::uint32_t>(text.size()));
    CXMLNode& empty = *document.getRoot();
    auto factory = CRefPtr<CParticleBehaviorFactory>::adopt(new CParticleBehaviorFactory());
    const CNameTag name("ReadDefaultsBehavior");

    // None of these arguments equals the value expected after the read, so a member that readXML
    // left untouched would show up. The expected maximum radius is 0, whereas the creation default
    // in the table is 1.
    CParticleConeSpawner cone(name, KeysA, KeysB, KeysC, 0.1f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f);
    cone.readXML(empty);
    EXPECT_EQ(writtenText(cone),
              writtenText(*factory->createConeSpawner(name, KeysZero, KeysY, KeysX, 0.7853982f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f)));

    // Starts from the creation defaults, which differ from the expected result in the maximum
    // radius alone: 1 before the read, 0 after it.
    CRefPtr<CParticleBehavior> sphere = factory->create(name, "CParticleSphericalSpawner");
    sphere->readXML(empty);
    EXPECT_EQ(writtenText(*sphere),
              writtenText(*factory->createSphericalSpawner(name, SVec3DD(), 0.0f, 0.0f, 0.0f, C1DLookup(), C1DLookup())));

    for (const char* className : {"CParticleAttractorBehavior", "CParticleInitVelocityAttractorBehavior"})
    {
        CRefPtr<CParticleBehavior> attractor = factory->create(name, className);
        attractor->readXML(empty);
        // The factors begin as KeysZ, so z falls from 1 to 0 here. The cast is to a reference and
        // throws std::bad_cast if the class does not derive from CParticleAttractorKeys, which
        // fails the test instead of yielding null.
        EXPECT_EQ(dynamic_cast<CParticleAttractorKeys&>(*attractor).m_factors.z, 0.0f) << className;
    }

    CRefPtr<CParticlePlaneBounceBehavior> bounce = factory->createPlaneBounce(name, SVec4DF(1.0f), 1.0f);
    // The read gives a zero plane and zero bounce, not the creation defaults from the table, which
    // are the plane (0, 1, 0, 0) and a bounce of 0.5.
    bounce->readXML(empty);
    EXPECT_EQ(writtenText(*bounce), writtenText(*factory->createPlaneBounce(name, SVec4DF(0.0f), 0.0f)));

    // Built with the inside flag false, so finding it true afterwards shows that the read applied
    // its own default. The radius is the w component of the sphere.
    CRefPtr<CParticleSphereKillBehavior> kill = factory->createSphereKill(name, SVec4DF(1.0f), false);
    kill->readXML(empty);
    EXPECT_TRUE(kill->m_inside);
    EXPECT_EQ(kill->m_sphere.w, 0.0f);

    // 0.25 differs from the creation default of 1, so the check separates keeping the current
    // value from going back to that default.
    CRefPtr<CParticleGravityBehavior> gravity = factory->createGravity(name, 0.25f);
    gravity->readXML(empty);
    EXPECT_EQ(gravity->m_fraction, 0.25f);
    // Mixes both rules in one object: the distance keeps its 3.5, which is not the creation
    // default of 0.1, while the z factor drops from the 7.25 of KeysB to 0.
    CRefPtr<CParticleWorldAttractorBehavior> world = factory->createWorldAttractor(name, KeysA, KeysB, KeysC, 3.5f);
    world->readXML(empty);
    EXPECT_EQ(world->m_dist, 3.5f);
    EXPECT_EQ(world->m_factors.z, 0.0f);

    CParticleInitOffsetBehavior offset(name);
    offset.readXML(empty);
    // An offset with its creation defaults has KeysX, so x = 1; the read without the key gives 0
    // instead.
    EXPECT_EQ(offset.m_params.x, 0.0f);

    // Size, colour, orientation and texture classes: absent keys are zero vectors, zero counts and empty
    // curves, except the animated pack's speed range (1, 1); the mode stays the class's own.
    const std::vector<std::pair<const char*, CRefPtr<CParticleBehavior>>> readDefaults = {
        {"CParticleLinearSizeBehavior", factory->createLinearSize(name, KeysZero, KeysZero, KeysZero, KeysZero)},
        {"CParticleSizeBehavior", factory->createSize(name, CVec3DFLUT(), CVec3DFLUT())},
        {"CParticleColorBehavior", factory->createColor(name, CVec4DFLUT(), CVec4DFLUT())},
        {"CParticleAlphaBehavior", factory->createAlpha(name, C1DLookup(), C1DLookup())},
        {"CParticleSizeOverSpeedBehavior", factory->createSizeOverSpeed(name, KeysZero, KeysZero)},
        {"CParticleSizeDistScaleBehavior", factory->createSizeDistScale(name, KeysZero, KeysZero)},
        {"CParticleSizeUserParameterBehavior", factory->createSizeUserParameter(name, 0)},
        {"CParticleCstAlignBehavior", factory->createCstAlign(name, KeysZero)},
        {"CParticleStaticUVPackBehavior", factory->createStaticUVPack(name, 0, 0, 0)},
        {"CParticleRandomUVPackBehavior", factory->createRandomUVPack(name, 0, 0, 0, 0)},
        {"CParticleAnimatedUVPackBehavior", factory->createAnimatedUVPack(name, 0, 0, 0, SVec2DF(1.0f, 1.0f))},
        {"CParticleCstTexCoordBehavior", factory->createCstTexCoord(name, SVec4DF(0.0f))},
    };
    for (const auto& [className, expected] : readDefaults)
    {
        // Each object starts from its creation defaults, so the read has to replace them: the
        // static pack goes from 1, 1, 1 to zeros, and the linear size from ones to zero vectors.
        CRefPtr<CParticleBehavior> behavior = factory->create(name, className);
        behavior->readXML(empty);
        EXPECT_EQ(writtenText(*behavior), writtenText(*expected)) << className;
        // The expected object has read no XML and so still has its starting mode. Equality means
        // that a missing OpMode leaves the mode alone, for example Mul for the distance scale, and
        // does not reset it to Default.
        EXPECT_EQ(behavior->m_opMode, expected->m_opMode) << className;
    }
}
