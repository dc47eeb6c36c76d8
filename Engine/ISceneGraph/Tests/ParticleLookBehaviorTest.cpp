/*
 * Checks what particle behaviours write to a particle's size, colour, texture rectangle and
 * alignment axis, mostly by calling their spawn and update steps directly on single particles.
 * Plain tests use particles without an emitter instance; fixture tests add a scene, a particle
 * system and sometimes a camera, for behaviours that depend on the instance colour, user
 * parameters or the view. Expected values are worked out by hand, or come from a Python script for
 * texture frames and playback speeds. Life ratio and seed are set explicitly, so each expected
 * number follows from the inputs in the test.
 */
#include "IKernel/Maths/HashRandom.h"
#include "IKernel/Tests/PythonRunner.h"
#include "IKernel/Maths/Rand.h"
#include "IKernel/Tests/LogCapture.h"
#include "ISceneGraph/Effects/Particles/Behaviors/CParticleAppearanceBehaviors.h"
#include "ISceneGraph/Effects/Particles/Behaviors/CParticleOrientationBehaviors.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "ParticleBehaviorFixture.h"

using namespace Orvane::Engine;

namespace
{
    // One value per line from the reference script.
    std::vector<double> referenceValues(const std::string& arguments)
    {
        // The caller passes the script's arguments as one string already joined with spaces, for
        // example "frames 16 448 449 450".
        const std::string command = std::string("/usr/bin/python3 ") + ORVANE_TEST_DIR + "/ParticleTextureCheck.py " +
                                    arguments;
        std::vector<double> values;
        const std::string output = Orvane::Engine::Testing::runPythonOutput(command);
        double value = 0.0;
        int used = 0;
        // `%n` stores how many characters were consumed, leading whitespace included, and does not
        // count towards the return value, so a successful read returns 1. Adding `used` moves to
        // the next number. The loop ends at the end of the output or at the first text that is not
        // a number, so a failed script shows up as too few values; callers check the size before
        // indexing.
        for (const char* at = output.c_str(); std::sscanf(at, "%lf%n", &value, &used) == 1; at += used)
        {
            values.push_back(value);
        }
        return values;
    }

    // Vectors compared component by component, printed as arrays.
    std::vector<double> parts(const SVec2DF& v) { return {v.x, v.y}; }
    std::vector<double> parts(const SVec3DF& v) { return {v.x, v.y, v.z}; }
    std::vector<double> parts(const SVec3DD& v) { return {v.x, v.y, v.z}; }
    std::vector<double> parts(const SVec4DF& v) { return {v.x, v.y, v.z, v.w}; }

    // The null emitter instance restricts this particle to behaviours that need nothing from a
    // system or scene. The default seed 0.5 sits in the middle of the variation range, 2 x 0.5 - 1
    // = 0, so variations cancel out unless a test passes another seed.
    SParticle looseParticle(double random = 0.5)
    {
        return SParticle::makeNew(nullptr, SVec3DD(), random, SVec3DF(), SVec4DF(1.0f), SVec3DF());
    }

    // The life ratio is set after the spawn step, so a fresh particle is spawned at ratio 0 and
    // then evaluated at `t`. The time step is 0, which leaves `t` alone to decide the age.
    void spawnThenUpdate(CParticleBehavior& behavior, SParticle& particle, float t, float scale = 1.0f,
                         std::uint32_t index = 0)
    {
        behavior.onSpawn(particle, index, SMatrix44D::Identity, SMatrix44D::Identity, scale);
        particle.m_lifeRatio = t;
        behavior.update(particle, index, 0.0f, SMatrix44D::Identity, SMatrix44D::Identity, scale);
    }

    // Runs the update alone, keeping whatever life ratio, size or colour the particle already has;
    // tests that chain two behaviours depend on this.
    void update(CParticleBehavior& behavior, SParticle& particle, float scale = 1.0f, std::uint32_t index = 0)
    {
        behavior.update(particle, index, 0.0f, SMatrix44D::Identity, SMatrix44D::Identity, scale);
    }

    // Frame index shown by a rectangle of a width x height atlas.
    std::uint32_t shownFrame(const SVec4DF& rect, std::uint32_t width, std::uint32_t height)
    {
        // Inverts the atlas layout: x is column / width and y is row / height. On a 4 x 2 atlas
        // (0.75, 0.5) gives 3 + 4 x 1 = 7. Rounding rather than truncating keeps a column computed
        // as 2.9999 from becoming 2.
        return static_cast<std::uint32_t>(std::lround(rect.x * static_cast<float>(width))) +
               width * static_cast<std::uint32_t>(std::lround(rect.y * static_cast<float>(height)));
    }

    // The node is reached through the document, so the document has to outlive the returned
    // reference.
    CXMLNode& emptyElement(CXML& document)
    {
        return *document.getRoot();
    }

    // The tolerance is absolute and applies to each component on its own; larger expected values
    // may need a wider one than the default.
    void expectVec(const SVec3DF& got, const SVec3DF& expected, const char* what, float tolerance = 1e-6f)
    {
        EXPECT_NEAR(got.x, expected.x, tolerance) << what;
        EXPECT_NEAR(got.y, expected.y, tolerance) << what;
        EXPECT_NEAR(got.z, expected.z, tolerance) << what;
    }

    // TEST_F uses its first argument both as fixture class and as suite name, so the alias below
    // gives the shared fixture a suite name for these tests.
    const CNameTag Name("LookBehavior");
    using ParticleLookBehavior = Orvane::Engine::Testing::ParticleBehaviorFixture;
} // namespace

TEST(ParticleSizeBehavior, LinearAndCurveSizesOverLife)
{
    auto factory = CRefPtr<CParticleBehaviorFactory>::adopt(new CParticleBehaviorFactory());
    CRefPtr<CParticleLinearSizeBehavior> linear =
        factory->createLinearSize(Name, SVec3DF(1.0f), SVec3DF(3.0f), SVec3DF(1.0f, 0.0f, 0.0f), SVec3DF());
    SParticle particle = looseParticle(1.0);
    // Seed 1.0 takes the full positive variation: x is 1 + 1 = 2, while y and z have no variation.
    // The scale of 2 is passed to show that this spawn step ignores it.
    linear->onSpawn(particle, 0, SMatrix44D::Identity, SMatrix44D::Identity, 2.0f);
    expectVec(particle.m_size, SVec3DF(2.0f, 1.0f, 1.0f), "spawn: start plus its variation, no scale");
    EXPECT_EQ(particle.m_lifeRatio, 0.0f);
    particle = looseParticle(0.5);
    // Seed 0.5 cancels the variation, so half life gives the midpoint of 1 and 3, and the update,
    // unlike the spawn, multiplies by the scale: 2 x 2 = 4.
    spawnThenUpdate(*linear, particle, 0.5f, 2.0f);
    expectVec(particle.m_size, SVec3DF(4.0f), "(2, 2, 2) x scale at half life");
    EXPECT_EQ(particle.m_lifeRatio, 0.5f) << "the life ratio is written back unchanged";

    CXML document("<Behavior/>", 11);
    // Reading an element without keys replaces the sizes given at creation instead of keeping
    // them, hence the zero size below.
    linear->readXML(emptyElement(document));
    spawnThenUpdate(*linear, particle, 0.5f);
    expectVec(particle.m_size, SVec3DF(), "read without keys");

    // Curves: base + variation * s, times the scale; one key or none gives the curve's default (0).
    CRefPtr<CParticleSizeBehavior> size =
        factory->createSize(Name, SVec3DF(1.0f), SVec3DF(5.0f), SVec3DF(0.5f), SVec3DF(0.5f));
    particle = looseParticle(1.0);
    // This behaviour applies the scale at spawn as well: (1 + 0.5) x 2 = 3.
    size->onSpawn(particle, 0, SMatrix44D::Identity, SMatrix44D::Identity, 2.0f);
    expectVec(particle.m_size, SVec3DF(3.0f), "spawn at t = 0");
    particle.m_lifeRatio = 0.75f;
    update(*size, particle, 2.0f);
    expectVec(particle.m_size, SVec3DF(9.0f), "(4 + 0.5) x 2 at t = 0.75");
    CVec3DFLUT oneKey;
    // The curve is sampled exactly at its only key, so the zero result shows that a lone key is
    // not used even at its own time.
    oneKey.addKey(0.5f, SVec3DF(7.0f));
    size = factory->createSize(Name, oneKey);
    spawnThenUpdate(*size, particle, 0.5f);
    expectVec(particle.m_size, SVec3DF(), "a single key");
    size->readXML(emptyElement(document));
    spawnThenUpdate(*size, particle, 0.5f);
    expectVec(particle.m_size, SVec3DF(), "read without BaseSize");
}

// Speed term in each mode after a size over life of (2, 2, 2): speed 5 at scale 2 gives
// (base + lin * 2.5) * 2.
TEST(ParticleSizeBehavior, SizeOverSpeedCombinesByMode)
{
    auto factory = CRefPtr<CParticleBehaviorFactory>::adopt(new CParticleBehaviorFactory());
    // A constant size of 1, which the update at scale 2 turns into the (2, 2, 2) that the speed
    // term is combined with.
    CRefPtr<CParticleSizeBehavior> size = factory->createSize(Name, SVec3DF(1.0f));
    CRefPtr<CParticleSizeOverSpeedBehavior> speed =
        factory->createSizeOverSpeed(Name, SVec3DF(1.0f, 0.0f, 0.0f), SVec3DF(0.0f, 1.0f, 2.0f));
    // The velocity (3, 4, 0) has length 5, and 5 / 2 = 2.5. So x = (1 + 0) x 2 = 2, y = (0 + 1 x
    // 2.5) x 2 = 5 and z = (0 + 2 x 2.5) x 2 = 10. The scale cancels out of the linear part.
    const SVec3DF term(2.0f, 5.0f, 10.0f);
    const struct
    {
        TParticleOpMode mode;
        SVec3DF expected;
    } cases[] = {
        {TParticleOpMode::Default, term},
        {TParticleOpMode::Set, term},
        {TParticleOpMode::Add, SVec3DF(2.0f) + term},
        {TParticleOpMode::Mul, SVec3DF(2.0f) * term},
    };
    for (const auto& entry : cases)
    {
        speed->m_opMode = entry.mode;
        SParticle particle = looseParticle();
        particle.m_velocity = SVec3DF(3.0f, 4.0f, 0.0f);
        particle.m_lifeRatio = 0.5f;
        // Size over life has to run first: Add and Mul combine with the size already on the
        // particle, giving (4, 7, 12) and (4, 10, 20), while Default and Set overwrite it.
        update(*size, particle, 2.0f);
        update(*speed, particle, 2.0f);
        expectVec(particle.m_size, entry.expected, CParticleBehavior::getOpModeName(entry.mode));
        EXPECT_EQ(particle.m_lifeRatio, 0.5f);
    }
}

TEST_F(ParticleLookBehavior, DistanceScaleFollowsTheCamera)
{
    auto camera = CRefPtr<CCamera>::adopt(new CPerspectiveCamera(CNameTag("LookCamera"), m_scene.get()));
    m_scene->getRootNode()->addChild(camera.get());
    camera->setPosition(SVec3DD(0.0, 0.0, 100.0));
    CRefPtr<CParticleBehavior> byName = m_factory->create(Name, "CParticleSizeDistScaleBehavior");
    auto& distance = static_cast<CParticleSizeDistScaleBehavior&>(*byName);

    SParticle particle = newParticle();
    particle.m_size = SVec3DF(1.0f, 2.0f, 1.0f);
    // Runs before a camera is set and before `updateEmitter`, so there is no distance to scale by.
    distance.update(particle, 0, 0.0f, SMatrix44D::Identity, SMatrix44D::Identity, 1.0f);
    expectVec(particle.m_size, SVec3DF(1.0f, 2.0f, 1.0f), "no camera in the scene: unchanged");

    m_scene->setCamera(camera.get());
    // The emitter step runs once the camera is set and before the particle update. It is not
    // repeated for the updates further down, which still work with the same distance of 100.
    distance.updateEmitter(emitterInstance(), 0.0f);
    distance.update(particle, 0, 0.0f, SMatrix44D::Identity, SMatrix44D::Identity, 3.0f);
    expectVec(particle.m_size, SVec3DF(7.0f, 6.0f, 7.0f), "100 units away: times (7, 3, 7), no scale", 1e-5f);

    // Default leaves the size alone here, unlike in the speed behaviour, so the multiplication
    // above shows that creation by name chose a different mode. Add gives 1 + 7 = 8 and 2 + 3 = 5.
    const struct
    {
        TParticleOpMode mode;
        SVec3DF expected;
    } cases[] = {
        {TParticleOpMode::Default, SVec3DF(1.0f, 2.0f, 1.0f)},
        {TParticleOpMode::Set, SVec3DF(7.0f, 3.0f, 7.0f)},
        {TParticleOpMode::Add, SVec3DF(8.0f, 5.0f, 8.0f)},
    };
    for (const auto& entry : cases)
    {
        distance.m_opMode = entry.mode;
        particle.m_size = SVec3DF(1.0f, 2.0f, 1.0f);
        distance.update(particle, 0, 0.0f, SMatrix44D::Identity, SMatrix44D::Identity, 1.0f);
        expectVec(particle.m_size, entry.expected, CParticleBehavior::getOpModeName(entry.mode), 1e-5f);
    }

    const std::string text = "<Behavior><DistWeights X=\"1\" Y=\"2\" Z=\"0\"/></Behavior>";
    CXML document(text.c_str(), static_cast<std::uint32_t>(text.size()));
    distance.readXML(*document.getRoot());
    // The loop above ends with Add, and this check depends on that: a reordered table would need
    // another expected mode.
    EXPECT_EQ(distance.m_opMode, TParticleOpMode::Add) << "no OpMode keeps the mode";
    // Mul makes the factor visible: an unchanged size can then only mean a factor of 1 in each
    // component.
    distance.m_opMode = TParticleOpMode::Mul;
    particle.m_size = SVec3DF(1.0f, 2.0f, 1.0f);
    distance.update(particle, 0, 0.0f, SMatrix44D::Identity, SMatrix44D::Identity, 1.0f);
    expectVec(particle.m_size, SVec3DF(1.0f, 2.0f, 1.0f), "read without ClampWeights: times 1");
    // The scene belongs to the fixture and outlives this test, so the camera is taken out of both
    // places before the local reference goes.
    m_scene->setCamera(nullptr);
    m_scene->getRootNode()->removeChild(camera.get());
}

// Sizes from a user-parameter stream; a stream the system does not have is reported once per behaviour
// and leaves sizes alone.
TEST_F(ParticleLookBehavior, UserParameterSizeAndAMissingStream)
{
    // The system has two user-parameter streams, so the valid IDs are 0 and 1.
    auto system = CRefPtr<CParticleSystem>::adopt(new CParticleSystem(m_scene.get(), CNameTag::fromID(CNameTag::UnnamedID), 2));
    CRefPtr<CParticleEmitter> emitter = system->createEmitter(CNameTag("Params"));
    // With a zero spawn rate, particles come only from the explicit spawn calls below.
    emitter->m_spawnRate = constantCurve(0.0f);
    CRefPtr<CParticleSystemInstance> effect = system->createInstance(CNameTag("ParamsEffect"));
    CParticleEmitterInstance& cloud = *effect->getEmitterInstanceAt(0);
    cloud._spawnParticle();
    // The particle under test is the second one spawned; its index selects both the particle and
    // its entry in stream 1.
    const std::uint32_t index = cloud._spawnParticle();
    *effect->getParticleData(1, index) = SVec4DF(2.0f, 3.0f, 4.0f, 9.0f);

    CRefPtr<CParticleSizeUserParameterBehavior> size = m_factory->createSizeUserParameter(Name, 1);
    EXPECT_EQ(size->m_opMode, TParticleOpMode::Set);
    SParticle& particle = effect->getParticle(index);
    particle.m_size = SVec3DF(1.0f);
    // At scale 0.5 the entry (2, 3, 4) becomes (1, 1.5, 2). The fourth value, 9, has no part in
    // the size.
    update(*size, particle, 0.5f, index);
    expectVec(particle.m_size, SVec3DF(1.0f, 1.5f, 2.0f), "the entry's x, y, z times the scale");
    size->m_opMode = TParticleOpMode::Add;
    // Builds on the size left by the previous update: 1 + 2 = 3, 1.5 + 3 = 4.5 and 2 + 4 = 6.
    update(*size, particle, 1.0f, index);
    expectVec(particle.m_size, SVec3DF(3.0f, 4.5f, 6.0f), "added");

    Testing::CLogCapture log;
    // One past the last valid ID, the smallest value that fails the check. The capture is already
    // running, so the first report lands in it.
    size->m_paramID = 2;
    update(*size, particle, 1.0f, index);
    update(*size, particle, 1.0f, index);
    expectVec(particle.m_size, SVec3DF(3.0f, 4.5f, 6.0f), "unchanged");
    const std::string text = log.read();
    const std::string assertion = "Assert failed: m_paramID < sys->getNbUserParams()";
    // Has to stop the test on failure: with no match, `npos + 1` wraps to 0, and the second search
    // would find nothing either and pass.
    ASSERT_NE(text.find(assertion), std::string::npos) << text;
    EXPECT_EQ(text.find(assertion, text.find(assertion) + 1), std::string::npos) << "reported once";
    // Drops this reference while the log capture is still alive; at the end of the scope `log`,
    // declared later, would be destroyed first. `cloud` and `particle` refer into the effect and
    // must not be used after this.
    effect = nullptr;
}

TEST_F(ParticleLookBehavior, ColourAndAlphaUnderTheInstanceColour)
{
    instance().setColor(SVec4DF(1.0f, 1.0f, 1.0f, 0.5f));
    CRefPtr<CParticleColorBehavior> color = m_factory->createColor(Name, SVec4DF(1.0f, 0.0f, 0.0f, 1.0f));
    SParticle particle = newParticle(0.9);
    // The instance colour multiplies the curve's colour, so alpha is 1 x 0.5 while red stays 1 x
    // 1.
    color->onSpawn(particle, 0, SMatrix44D::Identity, SMatrix44D::Identity, 1.0f);
    EXPECT_EQ(parts(particle.m_color), parts(SVec4DF(1.0f, 0.0f, 0.0f, 0.5f)));
    // Clearing the colour makes sure the next check sees what the update writes, not what the
    // spawn left.
    particle.m_color = SVec4DF(0.0f);
    particle.m_lifeRatio = 1.0f;
    update(*color, particle);
    EXPECT_EQ(parts(particle.m_color), parts(SVec4DF(1.0f, 0.0f, 0.0f, 0.5f)));

    // The first colour overload takes colours without alpha.
    color = m_factory->createColor(Name, SVec3DF(0.0f, 1.0f, 0.0f), SVec3DF(0.0f, 0.0f, 1.0f), SVec3DF(), SVec3DF());
    particle.m_lifeRatio = 0.5f;
    // Half life mixes green and blue equally. The colours carry an alpha of 0, so the instance's
    // 0.5 cannot raise it.
    update(*color, particle);
    EXPECT_EQ(parts(particle.m_color), parts(SVec4DF(0.0f, 0.5f, 0.5f, 0.0f)));

    // Alpha 0.6 spread by 0.2: each particle keeps its own offset from birth to death; rgb untouched.
    instance().setColor(SVec4DF(1.0f));
    CRefPtr<CParticleAlphaBehavior> alpha = m_factory->createAlpha(Name, 0.6f, 0.6f, 0.2f, 0.2f);
    float lowest = 1.0f;
    float highest = 0.0f;
    // Sweeps the seed over 0 to 1 with both ends included. The offset is 0.2 x (2 x seed - 1):
    // seed 0 gives 0.4, seed 0.75 gives 0.7 and seed 1 gives 0.8.
    for (int i = 0; i <= 100; ++i)
    {
        particle = newParticle(i / 100.0);
        particle.m_color = SVec4DF(0.25f, 0.5f, 0.75f, 1.0f);
        alpha->onSpawn(particle, 0, SMatrix44D::Identity, SMatrix44D::Identity, 1.0f);
        const float born = particle.m_color.w;
        particle.m_lifeRatio = 1.0f;
        update(*alpha, particle);
        EXPECT_FLOAT_EQ(particle.m_color.w, born);
        EXPECT_NEAR(born, 0.6f + 0.2f * (2.0f * static_cast<float>(i) / 100.0f - 1.0f), 1e-6f);
        EXPECT_EQ(parts(SVec3DF(particle.m_color.x, particle.m_color.y, particle.m_color.z)), parts(SVec3DF(0.25f, 0.5f, 0.75f)));
        lowest = std::min(lowest, born);
        highest = std::max(highest, born);
    }
    EXPECT_NEAR(lowest, 0.4f, 1e-6f);
    EXPECT_NEAR(highest, 0.8f, 1e-6f);

    // Alpha after colour overrides the colour's alpha, still times the instance's alpha.
    instance().setColor(SVec4DF(1.0f, 1.0f, 1.0f, 0.5f));
    alpha = m_factory->createAlpha(Name, 0.2f);
    color = m_factory->createColor(Name, SVec4DF(1.0f, 0.0f, 0.0f, 1.0f));
    particle = newParticle();
    update(*color, particle);
    // The instance's alpha counts once although both behaviours apply it: 0.2 x 0.5 = 0.1, not
    // 0.05.
    update(*alpha, particle);
    EXPECT_EQ(parts(particle.m_color), parts(SVec4DF(1.0f, 0.0f, 0.0f, 0.1f)));
    CXML document("<Behavior/>", 11);
    color->readXML(emptyElement(document));
    update(*color, particle);
    EXPECT_EQ(parts(particle.m_color), parts(SVec4DF(0.0f))) << "no curves: transparent black";
}

// Frames drawn from the particle's seed and the turn, against the reference's hash, on a 4 x 4 atlas.
TEST(ParticleTextureBehavior, StaticAndRandomPacksMatchTheReferenceFrames)
{
    std::vector<double> randoms;
    std::string seeds;
    for (int i = 0; i < 40; ++i)
    {
        // Adding a fixed irrational-like step and keeping the fractional part spreads the 40 seeds
        // over 0 to 1 without needing a random generator, so each run tests the same values.
        randoms.push_back(std::fmod(0.0137 + i * 0.6180339887, 1.0));
        // The hash takes an integer: the seed scaled by 32768 and truncated, plus the turn. The
        // first seed gives 0.0137 x 32768 = 448.9, so 448, 449 and 450 are sent for turns 0, 1 and
        // 2.
        const std::uint32_t k = static_cast<std::uint32_t>(randoms.back() * 32768.0);
        for (std::uint32_t turn = 0; turn < 3; ++turn)
        {
            seeds += " " + std::to_string(k + turn);
        }
    }
    const std::vector<double> frames = referenceValues("frames 16" + seeds);
    // The loop below reads `frames[i * 3 + turn]`, so it needs exactly three frames per seed, in
    // the order they were sent.
    ASSERT_EQ(frames.size(), randoms.size() * 3) << "needs /usr/bin/python3 with numpy (Debian python3-numpy)";

    CParticleStaticUVPackBehavior fixed(Name, 4, 4, 16);
    // The last argument is how many frames are drawn over a life. Both 1 and 0 mean a single
    // frame, the one the static pack shows for the same seed.
    CParticleRandomUVPackBehavior once(Name, 4, 4, 16, 1);
    CParticleRandomUVPackBehavior never(Name, 4, 4, 16, 0);
    CParticleRandomUVPackBehavior thrice(Name, 4, 4, 16, 3);
    std::set<std::uint32_t> seen;
    for (std::size_t i = 0; i < randoms.size(); ++i)
    {
        SParticle particle = looseParticle(randoms[i]);
        fixed.onSpawn(particle, 0, SMatrix44D::Identity, SMatrix44D::Identity, 1.0f);
        const SVec4DF staticRect = particle.m_texRect;
        const std::uint32_t frame = shownFrame(staticRect, 4, 4);
        EXPECT_EQ(frame, frames[i * 3]) << i;
        EXPECT_EQ(staticRect.z, 0.25f);
        EXPECT_EQ(staticRect.w, 0.25f);
        seen.insert(frame);
        SParticle twin = looseParticle(randoms[i]);
        fixed.onSpawn(twin, 0, SMatrix44D::Identity, SMatrix44D::Identity, 1.0f);
        EXPECT_EQ(parts(twin.m_texRect), parts(staticRect)) << "equal seeds, equal frame";

        for (const float t : {0.0f, 0.5f, 1.0f})
        {
            for (CParticleRandomUVPackBehavior* pack : {&once, &never})
            {
                particle = looseParticle(randoms[i]);
                spawnThenUpdate(*pack, particle, t);
                EXPECT_EQ(parts(particle.m_texRect), parts(staticRect)) << "Freq " << pack->m_freq << " keeps the static frame";
            }
        }
        // Times just before and after 1/3 and 2/3 pin down the switches: 0.3333 x 3 = 0.9999 is
        // still turn 0, and 0.33334 x 3 = 1.00002 is turn 1. At t = 1 the product is 3, yet the
        // particle stays on turn 2, the last one.
        const struct
        {
            float t;
            std::size_t turn;
        } turns[] = {{0.0f, 0}, {0.3333f, 0}, {0.33334f, 1}, {0.6666f, 1}, {0.66668f, 2}, {1.0f, 2}};
        for (const auto& step : turns)
        {
            particle = looseParticle(randoms[i]);
            spawnThenUpdate(thrice, particle, step.t);
            EXPECT_EQ(shownFrame(particle.m_texRect, 4, 4), frames[i * 3 + step.turn]) << i << " at " << step.t;
        }
    }
    // Matching the reference alone would also hold if it returned one frame for all seeds; more
    // than half of the 16 frames must appear.
    EXPECT_GT(seen.size(), 8u) << "the seeds spread over the atlas";
}

TEST(ParticleTextureBehavior, AnimatedPackPlaysAtTheSlotsSpeed)
{
    // Count 8 on a 4 x 2 atlas at speed 1: frames 0, 3 (0.5 * 8 * 0.99999 truncated) and 7.
    CParticleAnimatedUVPackBehavior pack(Name, 4, 2, 8, SVec2DF(1.0f, 1.0f));
    SParticle particle = looseParticle();
    // A start value that differs from a frame's size and from the first frame's position shows
    // which components the spawn step touches: it sets z and w to 1/4 and 1/2 and leaves x and y.
    particle.m_texRect = SVec4DF(0.5f, 0.5f, 1.0f, 1.0f);
    pack.onSpawn(particle, 5, SMatrix44D::Identity, SMatrix44D::Identity, 1.0f);
    EXPECT_EQ(parts(particle.m_texRect), parts(SVec4DF(0.5f, 0.5f, 0.25f, 0.5f))) << "spawn sets the frame size only";
    // Frame 3 is column 3 of row 0, so (0.75, 0). At t = 1, 8 x 0.99999 = 7.99992 truncates to 7,
    // which is column 3 of row 1, so (0.75, 0.5); the factor just below 1 keeps the end of life
    // from reaching frame 8.
    const struct
    {
        float t;
        SVec4DF rect;
    } frames[] = {{0.0f, SVec4DF(0.0f, 0.0f, 0.25f, 0.5f)},
                  {0.5f, SVec4DF(0.75f, 0.0f, 0.25f, 0.5f)},
                  {1.0f, SVec4DF(0.75f, 0.5f, 0.25f, 0.5f)}};
    for (const auto& frame : frames)
    {
        particle.m_lifeRatio = frame.t;
        update(pack, particle, 1.0f, 5);
        EXPECT_EQ(parts(particle.m_texRect), parts(frame.rect)) << frame.t;
    }

    // Speeds spread by pool slot, as the reference draws them; a speed above 1 runs past the last frame.
    const std::vector<double> speeds = referenceValues("speeds 0.5 2 0 1 2 3 4 5 6 7 700 65535");
    ASSERT_EQ(speeds.size(), 10u) << "needs /usr/bin/python3 with numpy (Debian python3-numpy)";
    // Must list the same slots in the same order as the arguments sent to the script, since
    // `speeds[i]` belongs to `slots[i]`.
    const std::uint32_t slots[] = {0, 1, 2, 3, 4, 5, 6, 7, 700, 65535};
    // The atlas has 32 cells for a count of 8, leaving room for frames past the last one: speed 2
    // at t = 1 gives 15.9998, truncated to 15, and `shownFrame` can still tell it apart.
    CParticleAnimatedUVPackBehavior spread(Name, 4, 8, 8, SVec2DF(0.5f, 2.0f));
    for (std::size_t i = 0; i < speeds.size(); ++i)
    {
        const float speed = static_cast<float>(speeds[i]);
        for (const float t : {0.25f, 0.9f, 1.0f})
        {
            particle.m_lifeRatio = t;
            update(spread, particle, 1.0f, slots[i]);
            // Computed in single precision with truncation; switching to double or to rounding
            // could shift the result by a frame near a whole number.
            const auto expected = static_cast<std::uint32_t>(speed * t * 8.0f * 0.99999f);
            EXPECT_EQ(shownFrame(particle.m_texRect, 4, 8), expected) << "slot " << slots[i] << " at " << t;
        }
    }
}

// Packs read without their keys address the frames as 1 x 1 and show the whole texture; a constant
// rectangle read without UVs is (0, 0, 0, 0).
TEST(ParticleTextureBehavior, PacksReadWithoutKeysAndConstantRectangles)
{
    CXML document("<Behavior/>", 11);
    CParticleStaticUVPackBehavior fixed(Name, 4, 4, 16);
    CParticleRandomUVPackBehavior random(Name, 4, 4, 16, 3);
    CParticleAnimatedUVPackBehavior animated(Name, 4, 4, 16, SVec2DF(2.0f, 3.0f));
    // The shared base type lets one loop cover the three packs, and the element type is spelled
    // out because their pointers differ in type.
    for (CParticleUVPackKeys* pack : std::vector<CParticleUVPackKeys*>{&fixed, &random, &animated})
    {
        pack->readXML(emptyElement(document));
        EXPECT_EQ(pack->m_count, 0u);
        for (const float t : {0.0f, 0.5f, 1.0f})
        {
            SParticle particle = looseParticle(0.77);
            // Both steps are needed: the static pack picks its frame at spawn, while the animated
            // pack sets only the size there and the position in its update.
            spawnThenUpdate(*pack, particle, t, 1.0f, 9);
            EXPECT_EQ(parts(particle.m_texRect), parts(SVec4DF(0.0f, 0.0f, 1.0f, 1.0f))) << t;
        }
    }
    // The missing speed key also replaces the constructor's (2, 3), leaving a speed of 1 for each
    // slot.
    EXPECT_EQ(parts(animated.m_speedRange), parts(SVec2DF(1.0f, 1.0f)));

    auto factory = CRefPtr<CParticleBehaviorFactory>::adopt(new CParticleBehaviorFactory());
    CRefPtr<CParticleBehavior> rect = factory->create(Name, "CParticleCstTexCoordBehavior");
    SParticle particle = looseParticle();
    // Differs from both results checked below, so a spawn step that wrote nothing would be
    // noticed.
    particle.m_texRect = SVec4DF(0.5f);
    rect->onSpawn(particle, 0, SMatrix44D::Identity, SMatrix44D::Identity, 1.0f);
    EXPECT_EQ(parts(particle.m_texRect), parts(SVec4DF(0.0f, 0.0f, 1.0f, 1.0f))) << "created by name: the whole texture";
    // Creation by name and reading without UVs give different defaults: the first covers the whole
    // texture, the second is a zero rectangle.
    rect->readXML(emptyElement(document));
    rect->onSpawn(particle, 0, SMatrix44D::Identity, SMatrix44D::Identity, 1.0f);
    EXPECT_EQ(parts(particle.m_texRect), parts(SVec4DF(0.0f)));
}

TEST(ParticleAlignBehavior, ConstantRandomAndVelocityAxes)
{
    const SMatrix44D turn = Orvane::Engine::Testing::quarterTurnZ();
    CParticleCstAlignBehavior constant(Name, SVec3DF(1.0f, 0.0f, 0.0f));
    SParticle particle = looseParticle();
    // The quarter turn about z takes the x axis to the y axis. The scale of 3 must not lengthen
    // the result, as the axis is a direction.
    constant.onSpawn(particle, 0, turn, turn.inverse(), 3.0f);
    expectVec(particle.m_alignDir, SVec3DF(0.0f, 1.0f, 0.0f), "turned by world, not scaled");

    CParticleRandomAlignBehavior random(Name);
    Orvane::Engine::srand(7);
    // The quarter turn is passed here too, but the result has to equal the unturned direction
    // drawn below, so a random axis is not rotated by the world matrix.
    random.onSpawn(particle, 0, turn, turn, 1.0f);
    const SVec3DF first = particle.m_alignDir;
    EXPECT_NEAR(first.length(), 1.0f, 1e-6f);
    // Restarting the generator from the same seed replays the same draws; another call to the
    // engine's rand between either seeding and its draw would break the exact comparison.
    Orvane::Engine::srand(7);
    SVec3DF expected;
    expected.randomDirection(1.0f);
    EXPECT_EQ(parts(first), parts(expected)) << "three draws of the engine's rand, as a random direction takes them";

    CParticleAlignToVelocityBehavior velocity(Name);
    // A velocity of length 5, so normalizing gives 3/5 and 4/5.
    particle.m_velocity = SVec3DF(0.0f, 3.0f, 4.0f);
    velocity.onSpawn(particle, 0, SMatrix44D::Identity, SMatrix44D::Identity, 1.0f);
    expectVec(particle.m_alignDir, SVec3DF(0.0f, 0.6f, 0.8f), "spawn");
    // A zero velocity has no direction; the update writes a zero axis instead of keeping the one
    // from the spawn or dividing by zero.
    particle.m_velocity = SVec3DF();
    update(velocity, particle);
    EXPECT_EQ(parts(particle.m_alignDir), parts(SVec3DF())) << "a resting particle";
}

// Two instances at different places share one orthonormalize behaviour: each emitter instance keeps its own
// camera position, so axes follow each instance's own line of sight.
TEST_F(ParticleLookBehavior, OrthonormalizeKeepsTheCameraPerEmitterInstance)
{
    auto camera = CRefPtr<CCamera>::adopt(new CPerspectiveCamera(CNameTag("LookCamera"), m_scene.get()));
    m_scene->getRootNode()->addChild(camera.get());
    camera->setPosition(SVec3DD(0.0, 0.0, 10.0));
    m_scene->setCamera(camera.get());
    CRefPtr<CParticleSystemInstance> other = m_system->createInstance(CNameTag("OtherEffect"));
    m_scene->getRootNode()->addChild(&instance());
    m_scene->getRootNode()->addChild(other.get());
    // Places the camera at (0, 0, 10) - (10, 0, 10) = (-10, 0, 0) as seen from this instance, so
    // its line of sight runs along x while the fixture's instance is seen along z.
    other->setPosition(SVec3DD(10.0, 0.0, 10.0));
    CParticleEmitterInstance& near = emitterInstance();
    CParticleEmitterInstance& far = *other->getEmitterInstanceAt(0);

    CRefPtr<CParticleOrthonormalizeBehavior> ortho = m_factory->createOrthonormalize(Name);
    // Both emitter steps run before the first particle update. If the camera position were kept in
    // the shared behaviour, the second call would overwrite the first and the "near" check would
    // fail.
    ortho->updateEmitter(near, 0.0f);
    ortho->updateEmitter(far, 0.0f);
    EXPECT_EQ(parts(near.m_hookCameraPosition), parts(SVec3DD(0.0, 0.0, 10.0)));
    EXPECT_EQ(parts(far.m_hookCameraPosition), parts(SVec3DD(-10.0, 0.0, 0.0))) << "in the system instance's frame";

    // Seen along -z from the near one's camera: the axis loses its z part.
    SParticle a = newParticle();
    a.m_alignDir = SVec3DF(1.0f, 0.0f, 1.0f);
    update(*ortho, a);
    expectVec(a.m_alignDir, SVec3DF(1.0f, 0.0f, 0.0f), "near");
    // Built directly so that it belongs to `far`. The update call receives no emitter, so the
    // particle's own instance is what leads to the right camera position.
    SParticle b = SParticle::makeNew(&far, SVec3DD(), 0.5, SVec3DF(), SVec4DF(1.0f), SVec3DF(1.0f, 0.0f, 1.0f));
    update(*ortho, b);
    expectVec(b.m_alignDir, SVec3DF(0.0f, 0.0f, 1.0f), "far: seen along x, the axis loses its x part");

    // An axis along the line of sight has no direction left.
    a.m_alignDir = SVec3DF(0.0f, 0.0f, -2.0f);
    // Removing the part along the line of sight leaves nothing to normalize, and the result is a
    // zero axis rather than NaN.
    update(*ortho, a);
    EXPECT_EQ(parts(a.m_alignDir), parts(SVec3DF()));
    // The nodes added to the fixture's scene are taken out again, and the camera is unset before
    // its node is removed.
    m_scene->setCamera(nullptr);
    m_scene->getRootNode()->removeChild(other.get());
    m_scene->getRootNode()->removeChild(&instance());
    m_scene->getRootNode()->removeChild(camera.get());
}
