/*
 * Exercises what particle behaviours share: reading and writing their keys as XML, the op mode,
 * three static maths helpers, and the factory that makes a behaviour from its type name. The XML
 * tests fill a CAllKeysBehavior, which has a field for each kind of key, pass it through writeXML
 * and readXML, and compare the fields exactly. Fields are often preset to a value that differs
 * from the expected one, so a read that does nothing shows up. The helper tests use a bare
 * SParticle and set only its random number, which the helpers turn into a variation.
 */
#include "IKernel/Maths/Rand.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/Tests/TempFolder.h"
#include "ISceneGraph/Effects/Particles/Behaviors/CParticleBehavior.h"
#include "ISceneGraph/Effects/Particles/CParticleBehaviorFactory.h"
#include "ISceneGraph/Effects/Particles/SParticle.h"
#include "ParticleTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

using namespace Orvane::Engine;
using Orvane::Engine::Testing::CAllKeysBehavior;

namespace
{
    // The fallback text tells a missing attribute from one that is present but empty, which a
    // plain empty default could not do.
    std::string attributeOf(CXMLNode* node, const char* name)
    {
        return node->getAttribute(name, CString("(absent)")).getBuffer();
    }

    // A "Behavior" element parsed from text, in a document the caller keeps.
    CXMLNode& parsedElement(std::unique_ptr<CXML>& document, const std::string& text)
    {
        // The returned element belongs to this document, so the caller's pointer must outlive
        // every use of it. Passing the same pointer again destroys the earlier document and its
        // elements.
        document = std::make_unique<CXML>(text.c_str(), static_cast<std::uint32_t>(text.size()));
        return *document->getRoot();
    }
} // namespace

// Every key encoding survives a write to a file and a read back, in the documented text forms.
TEST(ParticleBehaviorXML, EveryKeyKindRoundTripsThroughAFile)
{
    CAllKeysBehavior source(CNameTag("Hot"));
    source.m_float = 0.25f;
    // Above 2147483647, the largest signed 32-bit value, but still within the unsigned range, so a
    // signed conversion on either side would change it.
    source.m_count = 4000000000u;
    // A flag whose key is missing reads as true, so false can only come back if the key was really
    // written and found.
    source.m_flag = false;
    source.m_vec2 = SVec2DF(1.5f, -2.0f);
    // 0.1 has no exact binary form. The exact comparison after the read therefore needs enough
    // digits in the text to give back the same float.
    source.m_vec3 = SVec3DF(0.1f, 2.0f, -3.5f);
    source.m_vec3D = SVec3DD(1.25, -1e5, 0.5);
    source.m_vec4 = SVec4DF(1.0f, 0.5f, 0.25f, 0.125f);
    // The default differs from both key values, so the samples further down show whether a value
    // came from the default or from the keys.
    source.m_curve.setDefault(7.0f);
    source.m_curve.addKey(0.2f, 1.0f);
    source.m_curve.addKey(0.8f, 3.0f);
    source.m_vec3Curve.setDefault(SVec3DF(1.0f, 2.0f, 3.0f));
    source.m_vec3Curve.addKey(0.5f, SVec3DF(4.0f, 5.0f, 6.0f));
    source.m_vec4Curve.addKey(0.0f, SVec4DF(1.0f, 1.0f, 1.0f, 1.0f));
    source.m_vec4Curve.addKey(1.0f, SVec4DF(0.0f, 0.0f, 0.0f, 0.5f));

    Testing::CAliasScope aliases;
    Testing::CTempFolder folder;
    const std::string path = folder / "behavior.xml";
    {
        // The writing document lives only in this block. The read below has a document of its own
        // and depends on the saved file alone.
        CXML document;
        CXMLNode* emitter = document.getRoot()->createChild("Emitter");
        source.writeXML(*emitter);
        CXMLNode* written = emitter->getChild("Behavior");
        EXPECT_EQ(attributeOf(written, "Name"), "Hot");
        EXPECT_EQ(attributeOf(written, "Type"), "CAllKeysBehavior");
        EXPECT_EQ(attributeOf(written, "Float"), "0.25");
        EXPECT_EQ(attributeOf(written, "Count"), "4000000000");
        EXPECT_EQ(attributeOf(written, "Flag"), "false");
        // The test never sets the source's mode, so this is the one the behaviour was constructed
        // with.
        EXPECT_EQ(attributeOf(written, "OpMode"), "Add");
        EXPECT_EQ(attributeOf(written->getChild("Vec3"), "Y"), "2.0");
        // Large values are written out in plain decimals, not in exponent form.
        EXPECT_EQ(attributeOf(written->getChild("Vec3D"), "Y"), "-100000.0");
        document.saveFile(CString(path.c_str()));
    }

    CXML document{CString(path.c_str())};
    CAllKeysBehavior copy(CNameTag("Other"));
    // Differs from the source's Add, so the Add expected below must come from the file.
    copy.m_opMode = TParticleOpMode::Set;
    // Here the behaviour is looked up straight from the root, whereas in the document that was
    // written it sat under the root's "Emitter" child.
    copy.readXML(*document.getRoot()->getChild("Behavior"));
    EXPECT_EQ(copy.m_float, 0.25f);
    EXPECT_EQ(copy.m_count, 4000000000u);
    EXPECT_FALSE(copy.m_flag);
    EXPECT_EQ(copy.m_vec2.x, 1.5f);
    EXPECT_EQ(copy.m_vec2.y, -2.0f);
    EXPECT_EQ(copy.m_vec3.x, 0.1f);
    EXPECT_EQ(copy.m_vec3.z, -3.5f);
    EXPECT_EQ(copy.m_vec3D.x, 1.25);
    EXPECT_EQ(copy.m_vec3D.y, -1e5);
    EXPECT_EQ(copy.m_vec4.w, 0.125f);
    EXPECT_EQ(copy.m_opMode, TParticleOpMode::Add);
    // Stops the test on a wrong count, because the checks that follow index key 1.
    ASSERT_EQ(copy.m_curve.getKeyCount(), 2u);
    EXPECT_EQ(copy.m_curve.getDefault(), 7.0f);
    EXPECT_EQ(copy.m_curve.getKeyParam(1), 0.8f);
    EXPECT_EQ(copy.m_curve.getKeyValue(1), 3.0f);
    // Outside the keys the default holds; between them the keys interpolate.
    EXPECT_EQ(copy.m_curve.getValue(0.1f), 7.0f);
    EXPECT_EQ(copy.m_curve.getValue(0.9f), 7.0f);
    // 0.5 is halfway between the keys at 0.2 and 0.8, so the value is halfway between 1 and 3. The
    // comparison allows rounding since neither 0.2 nor 0.8 is exact in binary.
    EXPECT_FLOAT_EQ(copy.m_curve.getValue(0.5f), 2.0f);
    ASSERT_EQ(copy.m_vec3Curve.getKeyCount(), 1u);
    EXPECT_EQ(copy.m_vec3Curve.getDefault().z, 3.0f);
    EXPECT_EQ(copy.m_vec3Curve.getKeyValue(0).y, 5.0f);
    // One key is not a curve: the default everywhere.
    EXPECT_EQ(copy.m_vec3Curve.getValue(0.5f).x, 1.0f);
    ASSERT_EQ(copy.m_vec4Curve.getKeyCount(), 2u);
    EXPECT_EQ(copy.m_vec4Curve.getKeyValue(1).w, 0.5f);
}

// Missing keys take the read defaults: the given ones for numbers and vectors, 0 for counts, true for
// flags, empty curves; a vector with only "Y" keeps the default's other components.
TEST(ParticleBehaviorXML, MissingKeysTakeTheReadDefaults)
{
    std::unique_ptr<CXML> document;
    // The empty "Float" counts as missing and yields 0.5 instead of 0.
    CXMLNode& element = parsedElement(document, "<Behavior Type=\"CAllKeysBehavior\" Float=\"\">"
                                                "<Vec3 Y=\"9\"/><Curve NbKeys=\"1\" Default=\"2\">"
                                                "<Key Param=\"0.5\" Value=\"8\"/></Curve></Behavior>");
    CAllKeysBehavior behavior{CNameTag()};
    // Stale state that the read must replace: the count goes to 0 although its key is absent, and
    // the old curve key must go, leaving one key instead of two.
    behavior.m_count = 12;
    behavior.m_curve.addKey(0.0f, 1.0f);
    behavior.readXML(element);
    EXPECT_EQ(behavior.m_float, 0.5f);
    EXPECT_EQ(behavior.m_count, 0u);
    EXPECT_TRUE(behavior.m_flag);
    EXPECT_EQ(behavior.m_vec2.x, -1.0f);
    EXPECT_EQ(behavior.m_vec3.x, -1.0f);
    EXPECT_EQ(behavior.m_vec3.y, 9.0f);
    EXPECT_EQ(behavior.m_vec3.z, -3.0f);
    EXPECT_EQ(behavior.m_vec3D.z, -3.0);
    EXPECT_EQ(behavior.m_vec4.w, -4.0f);
    EXPECT_EQ(behavior.m_curve.getKeyCount(), 1u);
    // The single key sits exactly at 0.5 with value 8, yet the curve still answers with its
    // default of 2.
    EXPECT_EQ(behavior.m_curve.getValue(0.5f), 2.0f);
    EXPECT_EQ(behavior.m_vec3Curve.getKeyCount(), 0u);
    EXPECT_EQ(behavior.m_vec4Curve.getDefault().x, 0.0f);

    // Without a name nothing names the written element.
    CXML out;
    CXMLNode* emitter = out.getRoot()->createChild("Emitter");
    behavior.writeXML(*emitter);
    EXPECT_EQ(attributeOf(emitter->getChild("Behavior"), "Name"), "(absent)");
}

TEST(ParticleBehaviorXML, OpModeReadsItsFourNamesInAnyCaseAndKeepsTheModeOtherwise)
{
    struct SCase
    {
        const char* text;
        TParticleOpMode expected;
    };
    const SCase cases[] = {
        {"add", TParticleOpMode::Add},      {"MUL", TParticleOpMode::Mul},  {"Set", TParticleOpMode::Set},
        {"default", TParticleOpMode::Default}, {"2", TParticleOpMode::Set}, {"", TParticleOpMode::Set},
        {"Sett", TParticleOpMode::Set},     {"(absent)", TParticleOpMode::Set},
    };
    for (const SCase& entry : cases)
    {
        std::unique_ptr<CXML> document;
        // "(absent)" stands for an element without the attribute, as opposed to the "" case, where
        // the attribute is there but empty.
        const std::string text = std::string(entry.text) == "(absent)"
                                     ? "<Behavior/>"
                                     : std::string("<Behavior OpMode=\"") + entry.text + "\"/>";
        CAllKeysBehavior behavior{CNameTag()};
        behavior.m_opMode = TParticleOpMode::Set;
        // The qualified call runs the base class's read alone, so none of the derived keys are
        // touched.
        behavior.CParticleBehavior::readXML(parsedElement(document, text));
        EXPECT_EQ(behavior.m_opMode, entry.expected) << entry.text;
    }

    for (TParticleOpMode mode : {TParticleOpMode::Default, TParticleOpMode::Set, TParticleOpMode::Add,
                                 TParticleOpMode::Mul})
    {
        CXML document;
        CXMLNode* element = document.getRoot()->createChild("Behavior");
        CAllKeysBehavior behavior{CNameTag()};
        behavior.m_opMode = mode;
        behavior.CParticleBehavior::writeXML(*element);
        // Cleared between write and read so that Set, Add and Mul can only return by way of the
        // element.
        behavior.m_opMode = TParticleOpMode::Default;
        behavior.CParticleBehavior::readXML(*element);
        EXPECT_EQ(behavior.m_opMode, mode) << CParticleBehavior::getOpModeName(mode);
    }
    EXPECT_STREQ(CParticleBehavior::getOpModeName(TParticleOpMode::Add), "Add");
}

// The sign is 2 x random - 1, so 0.25 gives -0.5 and 0.5 gives no variation. These inputs and
// results are exact in binary, which allows exact comparison.
TEST(ParticleBehaviorHelpers, VariationSignSpansMinusOneToOne)
{
    SParticle particle;
    const double randoms[] = {0.0, 0.25, 0.5, 1.0};
    const float signs[] = {-1.0f, -0.5f, 0.0f, 1.0f};
    for (int i = 0; i < 4; ++i)
    {
        particle.m_random = randoms[i];
        EXPECT_EQ(CParticleBehavior::variationSign(particle), signs[i]);
    }
}

// Directions are unit length inside the cap, spread evenly over it (the mean cosine of a uniform cap
// is halfway between cos a and 1), and rx = 0 leaves only the plane of the direction and w.
TEST(ParticleBehaviorHelpers, ConeDirectionsFillTheCap)
{
    // A fixed seed repeats the same draws on every run, so the statistical check below cannot pass
    // one time and fail the next.
    Orvane::Engine::srand(7);
    const SVec3DF direction(0.0f, 1.0f, 0.0f);
    const SVec3DF right(1.0f, 0.0f, 0.0f);
    const float angle = 0.5f;
    double cosineSum = 0.0;
    const int draws = 4000;
    for (int i = 0; i < draws; ++i)
    {
        const SVec3DF d = CParticleBehavior::coneDirection(direction, right, angle, 1.0f, 1.0f);
        ASSERT_NEAR(d.length(), 1.0f, 1e-5f);
        // The axis is +y, so d.y is the cosine of the angle between the drawn direction and the
        // axis; staying inside the cap means not falling below cos 0.5, about 0.878.
        ASSERT_GE(d.y, std::cos(angle) - 1e-5f);
        cosineSum += d.y;
    }
    // The expected mean is about 0.939. Drawing the angle itself evenly would crowd directions
    // around the axis and give about 0.959, well outside the tolerance.
    EXPECT_NEAR(cosineSum / draws, (1.0 + std::cos(angle)) / 2.0, 0.005);

    // u = right x direction is -z here, so without rx the directions stay in the y-x plane.
    for (int i = 0; i < 100; ++i)
    {
        const SVec3DF d = CParticleBehavior::coneDirection(direction, right, angle, 0.0f, 1.0f);
        ASSERT_NEAR(d.z, 0.0f, 1e-6f);
    }
    // A zero angle shrinks the cap to its axis, whatever the random draws are.
    const SVec3DF straight = CParticleBehavior::coneDirection(direction, right, 0.0f, 1.0f, 1.0f);
    EXPECT_NEAR(straight.y, 1.0f, 1e-6f);
}

// The expected values follow scale / k times the unit direction to the target, with q = distance /
// scale and k = x + y q + z q^2. Here x, y and z are the factors plus s times their variation, s
// being the particle's variation sign. In the linear case q = 4 and the factor is 1 + 1, so k = 8
// and the result is 0.125.
TEST(ParticleBehaviorHelpers, DistanceAttenuationFollowsItsThreeTerms)
{
    struct SCase
    {
        SVec3DF target;
        SVec3DF factors;
        SVec3DF factorsVar;
        double random;
        float scale;
        SVec3DF expected;
    };
    const SCase cases[] = {
        // Constant term 1: the unit direction times the scale.
        {{4, 0, 0}, {1, 0, 0}, {0, 0, 0}, 0.5, 1.0f, {1, 0, 0}},
        {{4, 0, 0}, {1, 0, 0}, {0, 0, 0}, 0.5, 3.0f, {3, 0, 0}},
        // Quadratic: k = q^2 = 4 at distance 2.
        {{0, 2, 0}, {0, 0, 1}, {0, 0, 0}, 0.5, 1.0f, {0, 0.25f, 0}},
        // Scale 2 halves the distance: q = 1, k = 1, times the scale.
        {{0, 2, 0}, {0, 0, 1}, {0, 0, 0}, 0.5, 2.0f, {0, 2, 0}},
        // Linear with the variation: s = 1 adds FactorsVar, k = (1 + 1) * 4.
        {{0, 0, 4}, {0, 1, 0}, {0, 1, 0}, 1.0, 1.0f, {0, 0, 0.125f}},
        // At the target the zero delta stays as it is.
        {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, 0.5, 1.0f, {0, 0, 0}},
    };
    SParticle particle;
    for (const SCase& entry : cases)
    {
        particle.m_random = entry.random;
        const std::optional<SVec3DF> a =
            CParticleBehavior::distanceAttenuation(particle, entry.target, entry.factors, entry.factorsVar, entry.scale);
        // The result must hold a value before it is dereferenced. A particle at its target also
        // yields one, a zero vector, which is distinct from the empty result checked after the
        // loop.
        ASSERT_TRUE(a.has_value());
        EXPECT_FLOAT_EQ(a->x, entry.expected.x);
        EXPECT_FLOAT_EQ(a->y, entry.expected.y);
        EXPECT_FLOAT_EQ(a->z, entry.expected.z);
    }
    // A zero fall-off term (no "Factors", or a variation cancelling them) gives nothing to divide by.
    particle.m_random = 0.5;
    EXPECT_FALSE(CParticleBehavior::distanceAttenuation(particle, {1, 0, 0}, {0, 0, 0}, {0, 0, 0}, 1.0f));
    particle.m_random = 0.0;
    // Random 0 makes the sign -1, so the constant term becomes 2 - 2 = 0 even though the factors
    // themselves are not zero.
    EXPECT_FALSE(CParticleBehavior::distanceAttenuation(particle, {1, 0, 0}, {2, 0, 0}, {2, 0, 0}, 1.0f));
}

// Type names are matched exactly: a null, empty or unknown name gives an empty pointer, and so
// does one that is off only in letter case or by a trailing space.
TEST(ParticleBehaviorFactory, UnknownNullAndInexactNamesMakeNothing)
{
    CRefPtr<CParticleBehaviorFactory> factory =
        CRefPtr<CParticleBehaviorFactory>::adopt(new CParticleBehaviorFactory());
    EXPECT_FALSE(factory->create(CNameTag("a"), nullptr));
    EXPECT_FALSE(factory->create(CNameTag("a"), ""));
    EXPECT_FALSE(factory->create(CNameTag("a"), "Foo"));
    EXPECT_FALSE(factory->create(CNameTag("a"), "cparticlesizebehavior"));
    EXPECT_FALSE(factory->create(CNameTag("a"), "CParticleSizeBehavior "));
}
