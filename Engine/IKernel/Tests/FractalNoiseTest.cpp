/*
 * Checks the fractal noise generators against sums built by hand from their primitives
 * (improvedNoise, valueNoise, hashNoise, simplexNoise). A shared fixture builds the noise tables
 * and random image once for the suite and switches SIMD on before a test starts. Points come from
 * a seeded generator, so runs repeat, and octave settings change between beginUpdate and
 * endUpdate, while shaping, offset and exponent members are written directly. Exact comparisons
 * stand where both sides do the same float operations, and tolerances where double or four-wide
 * arithmetic rounds differently. Failure tests compare the exception's type, message and source
 * file.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/Rand.h"
#include "IKernel/Resources/Procedural/CFractalNoise.h"
#include "IKernel/Resources/Procedural/CMultifractalNoise.h"
#include "IKernel/Resources/Procedural/CRidgedFractalNoise.h"
#include "IKernel/Resources/Procedural/CRidgedMultifractalNoise.h"
#include "IKernel/Resources/Procedural/Noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    // The tables and images are set up once for the suite, because the tests only read them.
    // g_simdNoise is different: it is global and tests write it, so SetUp puts it back to 1.
    // RidgedMultifractal ends with the flag at 0 and relies on this.
    class FractalTest : public ::testing::Test
    {
    protected:
        static void SetUpTestSuite()
        {
            releaseNoiseImages();
            initNoiseTables();
            initRandomNoiseImage();
            runNoiseSelfTest();
        }

        static void TearDownTestSuite() { releaseNoiseImages(); }

        void SetUp() override { g_simdNoise = 1; }
    };

    // Reseeding on entry makes two calls with the same arguments return the same points, and a
    // longer list begins with the shorter one. A draw of 0 maps to -extent and 32767 to +extent.
    // The qualified names select the engine's generator rather than the C library's functions of
    // the same name.
    std::vector<SVec3DF> samplePoints(size_t count, float extent)
    {
        Orvane::Engine::srand(777);
        std::vector<SVec3DF> points;
        for (size_t i = 0; i < count; ++i)
        {
            SVec3DF point;
            point.x = (Orvane::Engine::rand() / 32767.0f * 2.0f - 1.0f) * extent;
            point.y = (Orvane::Engine::rand() / 32767.0f * 2.0f - 1.0f) * extent;
            point.z = (Orvane::Engine::rand() / 32767.0f * 2.0f - 1.0f) * extent;
            points.push_back(point);
        }
        return points;
    }

    // One operation that must fail, with the exact text it must fail with, including the trailing
    // newline. The strings are held as plain pointers, so they have to outlive the list; literals
    // do.
    struct SRaiseCase
    {
        std::function<void()> operation;
        const char* message;
        const char* file;
    };

    // Runs the cases in list order, so a case may build on the state an earlier one left behind.
    // An operation that returns normally is recorded as a failure and the loop goes on. An
    // exception of an unrelated type is not caught here: it leaves the function and the remaining
    // cases don't run.
    template <typename TException> void expectRaises(const std::vector<SRaiseCase>& cases)
    {
        for (const SRaiseCase& entry : cases)
        {
            try
            {
                entry.operation();
                ADD_FAILURE() << "no failure for " << entry.message;
            }
            catch (const TException& error)
            {
                EXPECT_STREQ(error.getMessage().getBuffer(), entry.message);
                EXPECT_STREQ(error.getSourceFile().getBuffer(), entry.file);
            }
        }
    }

    // Plain fBm summed here from the primitive, as a reference for the generator.
    float referenceSum(float (*noise)(const SVec3DF&), SVec3DF p, int octaves, float lacunarity, float gain)
    {
        float sum = 0.0f;
        float weight = 1.0f;
        for (int i = 0; i < octaves; ++i)
        {
            // The sample is taken before the point and weight are scaled, so octave 0 reads p
            // itself at weight 1. Scaling by repeated multiplication instead of a power per octave
            // fixes the rounding, which matters because callers compare the result with EXPECT_EQ.
            sum += noise(p) * weight;
            p *= lacunarity;
            weight *= gain;
        }
        return sum;
    }
} // namespace

TEST_F(FractalTest, WeightsRangeAndPlainSum)
{
    CFractalNoise noise(TNoiseType::Improved, 8, 2.0f, 1.0f, 64);
    // The gain is lacunarity to the power -H, here 2^-1 = 0.5. The octave weights are then 1, 0.5,
    // 0.25 and so on down to 2^-7, which float holds exactly, hence the exact comparisons.
    EXPECT_EQ(noise.getGain(), 0.5f);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(noise.getExponents()[i], std::ldexp(1.0f, -i));
    }
    const SVec2DF range = noise.getRange();
    // The bounds are plus and minus the sum of the eight weights: 1 + 1/2 + ... + 1/128 = 2 -
    // 1/128 = 1.9921875.
    EXPECT_EQ(range.x, -1.9921875f);
    EXPECT_EQ(range.y, 1.9921875f);

    for (const SVec3DF& p : samplePoints(50, 40.0f))
    {
        EXPECT_EQ(noise.getValue(p), referenceSum(&improvedNoise, p, 8, 2.0f, 0.5f));
        EXPECT_NEAR(noise.getValue(SVec3DD(p)), noise.getValue(p), 1e-4f);
    }

    // Lacunarity 1.7 and H 0.6: the gain is 1.7^-0.6 and octave i samples the point times 1.7^i.
    CFractalNoise other(TNoiseType::Value, 5, 1.7f, 0.6f, 5);
    EXPECT_FLOAT_EQ(other.getGain(), std::pow(1.7f, -0.6f));
    // Weight 4 is the gain to the fourth power: -0.6 * 4 = -2.4 in the exponent.
    EXPECT_FLOAT_EQ(other.getExponents()[4], std::pow(1.7f, -2.4f));
    const SVec3DF p(3.25f, -1.5f, 7.75f);
    // The generator's own gain is passed in, because a last-bit difference from a freshly computed
    // power would break the exact comparison.
    EXPECT_EQ(other.getValue(p), referenceSum(&valueNoise, p, 5, 1.7f, other.getGain()));
}

TEST_F(FractalTest, BracketAndConstructionFailures)
{
    const char* fractalInterface = "Resources/Procedural/CFractalInterface";
    const char* fractalNoise = "Resources/Procedural/CFractalNoise";
    CFractalNoise noise(TNoiseType::Hash, 4, 2.0f, 1.0f, 8);
    // Order matters from the double beginUpdate on. Its first call succeeds and leaves the bracket
    // open, so the setOctaves(9) after it gets past the bracket check and fails on the octave
    // limit instead. Moved further up, that last case would report the closed bracket.
    expectRaises<CInvalidArgumentException>({
        {[] { CFractalNoise(TNoiseType::Hash, 9, 2.0f, 1.0f, 8); }, "Too many octaves of noise\n", fractalInterface},
        {[] { CFractalNoise(TNoiseType::Hash, 0, 2.0f, 1.0f, 8); }, "Need at least one octave\n", fractalInterface},
        {[] { CFractalNoise(TNoiseType::Hash, 0, 2.0f, 1.0f, 0); }, "Need at least one octave\n", fractalInterface},
        {[] { CFractalNoise(static_cast<TNoiseType>(6), 1, 2.0f, 1.0f, 8); }, "Cannot recognize noise type\n",
         fractalInterface},
        {[&] { noise.endUpdate(); }, "beginUpdate wasn't called first\n", fractalInterface},
        {[&] { noise.setH(0.5f); }, "Can't change parameter before a beginUpdate\n", fractalNoise},
        {[&] { noise.setLacunarity(3.0f); }, "Can't change parameter before a beginUpdate\n", fractalNoise},
        {[&] { noise.setOctaves(2); }, "Can't change parameter before a beginUpdate\n", fractalNoise},
        {[&] { noise.setNoiseType(TNoiseType::Value); }, "Can't change parameter before a beginUpdate\n",
         fractalInterface},
        {[&]
         {
             noise.beginUpdate();
             noise.beginUpdate();
         },
         "Already updating some parameters\n", fractalInterface},
        {[&] { noise.setOctaves(9); }, "Too many octaves\n", fractalInterface},
    });
    // The bracket is still open from the cases above, and it must be closed before the next
    // beginUpdate, which would otherwise raise.
    ASSERT_TRUE(noise.isUpdating());
    noise.endUpdate();

    // An unknown type closes the bracket and keeps the previous scalar primitives and weights.
    const SVec3DF p(1.3f, 2.7f, -0.4f);
    const float before = noise.getValue(p);
    noise.beginUpdate();
    noise.setNoiseType(static_cast<TNoiseType>(6));
    // H is changed in the same bracket as the bad type. The failed endUpdate leaves the gain at
    // 0.5, yet the new H is kept: once a valid type is set, the next endUpdate yields 2^-0.25,
    // about 0.841.
    noise.setH(0.25f);
    EXPECT_THROW(noise.endUpdate(), CInvalidArgumentException);
    EXPECT_FALSE(noise.isUpdating());
    EXPECT_EQ(noise.getValue(p), before);
    EXPECT_EQ(noise.getGain(), 0.5f);
    noise.beginUpdate();
    noise.setNoiseType(TNoiseType::Hash);
    noise.endUpdate();
    EXPECT_EQ(noise.getGain(), std::pow(2.0f, -0.25f));

    // Zero octaves are accepted later: every sum is 0.
    noise.beginUpdate();
    noise.setOctaves(0);
    noise.endUpdate();
    EXPECT_EQ(noise.getValue(p), 0.0f);
    EXPECT_EQ(noise.getValueSSE(p), 0.0f);
    EXPECT_EQ(noise.getRange().x, 0.0f);
    EXPECT_EQ(noise.getRange().y, 0.0f);
}

TEST_F(FractalTest, ShapingOfTheOctaveSample)
{
    const std::vector<SVec3DF> points = samplePoints(200, 30.0f);
    // With one octave of weight 1 the sum is the shaped sample itself, so each shaping mode can be
    // compared directly with the primitive. The shaping members need no update bracket and act on
    // the next call.
    CFractalNoise noise(TNoiseType::Simplex, 1, 2.0f, 1.0f, 8);
    for (const SVec3DF& p : points)
    {
        noise.m_shaping = TNoiseShaping::Plain;
        const float plain = noise.getValue(p);
        EXPECT_EQ(plain, simplexNoise(p));
        noise.m_shaping = TNoiseShaping::Absolute;
        EXPECT_EQ(noise.getValue(p), std::fabs(plain));
        noise.m_shaping = TNoiseShaping::Power;
        noise.m_shapingParameter = 1.0f;
        // A power of 1 must return the sample unchanged, including its sign when it is negative.
        EXPECT_EQ(noise.getValue(p), plain);
        noise.m_shaping = TNoiseShaping::Sine;
        noise.m_shapingParameter = 3.0f;
        EXPECT_FLOAT_EQ(noise.getValue(p), std::sin(plain * 3.0f));
        // A shaping value outside the enumeration falls back to the plain sample instead of
        // raising.
        noise.m_shaping = static_cast<TNoiseShaping>(9);
        EXPECT_EQ(noise.getValue(p), plain);

        noise.m_shaping = TNoiseShaping::Warp;
        noise.m_shapingParameter = 0.5f;
        // Warping moves the sample point by a vector whose three components are the same noise
        // read at r, r + 3.33 and r + 7.77. The shifts keep the components from being equal.
        const SVec3DF r = p + SVec3DF(0.5f);
        const SVec3DF displacement(simplexNoise(r), simplexNoise(r + SVec3DF(3.33f)), simplexNoise(r + SVec3DF(7.77f)));
        EXPECT_EQ(noise.getValue(p), simplexNoise(p + displacement.scaled(0.5f)));
        EXPECT_NEAR(noise.getValue(SVec3DD(p)), noise.getValue(p), 1e-4f);
    }

    // Absolute shaping over several octaves is never negative.
    CFractalNoise several(TNoiseType::Improved, 6, 2.0f, 0.5f, 8);
    several.m_shaping = TNoiseShaping::Absolute;
    for (const SVec3DF& p : points)
    {
        EXPECT_GE(several.getValue(p), 0.0f);
    }
}

TEST_F(FractalTest, FourOctaveSimdPathMatchesTheScalarSum)
{
    const std::vector<SVec3DF> points = samplePoints(300, 100.0f);
    CFractalNoise eight(TNoiseType::Hash, 8, 2.0f, 1.0f, 8);
    // The four-wide path sums whole groups of four octaves and drops the rest. Eight octaves are
    // two groups and match the scalar sum, six give the sum of the first four, and three give no
    // group and therefore 0.
    CFractalNoise six(TNoiseType::Hash, 6, 2.0f, 1.0f, 8);
    CFractalNoise four(TNoiseType::Hash, 4, 2.0f, 1.0f, 8);
    CFractalNoise three(TNoiseType::Hash, 3, 2.0f, 1.0f, 8);
    CFractalNoise odd(TNoiseType::Hash, 8, 1.93f, 0.87f, 8);
    for (const SVec3DF& p : points)
    {
        EXPECT_NEAR(eight.getValueSSE(p), eight.getValue(p), 1e-5f);
        EXPECT_NEAR(eight.getValueSSE(SVec3DD(p)), eight.getValue(SVec3DD(p)), 1e-5f);
        EXPECT_NEAR(six.getValueSSE(p), four.getValue(p), 1e-5f);
        EXPECT_EQ(three.getValueSSE(p), 0.0f);
        // Scaling by 2 is exact in float, but powers of 1.93 round. 1.93^7 is about 100, so a
        // coordinate of 100 becomes about 10000, where neighbouring floats lie about 0.001 apart.
        // The tolerance is wider for that reason.
        EXPECT_NEAR(odd.getValueSSE(p), odd.getValue(p), 2e-3f);

        eight.m_shaping = TNoiseShaping::Absolute;
        EXPECT_NEAR(eight.getValueSSE(p), eight.getValue(p), 1e-5f);
        // The generator is reused for the next point, whose first checks expect the plain sum.
        eight.m_shaping = TNoiseShaping::Plain;
    }

    // Without the flag the scalar sum is used; a generator built then has no factors and keeps using it.
    g_simdNoise = 0;
    // Three octaves make the chosen path visible: the four-wide one returns 0, the scalar one the
    // real sum.
    CFractalNoise early(TNoiseType::Hash, 3, 2.0f, 1.0f, 8);
    EXPECT_EQ(early.getValueSSE(points[0]), early.getValue(points[0]));
    g_simdNoise = 1;
    EXPECT_EQ(early.getValueSSE(points[0]), early.getValue(points[0]));
    // An empty bracket is enough to rebuild the derived data. With the flag now at 1 the four-wide
    // factors come into being, and the result turns to 0.
    early.beginUpdate();
    early.endUpdate();
    EXPECT_EQ(early.getValueSSE(points[0]), 0.0f);

    // Types without a four-point primitive take the scalar sum.
    CFractalNoise value(TNoiseType::Value, 8, 2.0f, 1.0f, 8);
    EXPECT_EQ(value.getValueSSE(points[1]), value.getValue(points[1]));
}

TEST_F(FractalTest, TiledSumsOfManyPointsAreEachPointsBits)
{
    // Eight octaves as the galaxy's noise volume takes them, another H, an odd lacunarity, and a shaped sum,
    // which takes the point by point path.
    CFractalNoise volume(TNoiseType::Improved, 8, 2.0f, 1.0f, 64);
    CFractalNoise rough(TNoiseType::Improved, 5, 2.0f, 0.3f, 8);
    CFractalNoise odd(TNoiseType::Improved, 3, 1.7f, 0.5f, 8);
    CFractalNoise shaped(TNoiseType::Improved, 4, 2.0f, 1.0f, 8);
    shaped.m_shaping = TNoiseShaping::Absolute;
    // 101 is no multiple of 4 or 8, so a batch that works in such groups is left with a remainder
    // to handle.
    const std::vector<SVec3DF> points = samplePoints(101, 40.0f);
    for (const CFractalNoise* noise : {&volume, &rough, &odd, &shaped})
    {
        for (const SVec3DF& period : {SVec3DF(8, 8, 8), SVec3DF(5, 6.5f, 12)})
        {
            std::vector<float> out(points.size());
            noise->getTiledValues(points.data(), points.size(), period, out.data());
            for (std::size_t i = 0; i < points.size(); ++i)
            {
                const float single = noise->getTiledValue(points[i], period);
                // Comparing bytes is stricter than ==, which would accept 0 and -0 as equal.
                ASSERT_EQ(std::memcmp(&out[i], &single, sizeof(float)), 0) << i << ": " << out[i] << " " << single;
            }
        }
    }
}

TEST_F(FractalTest, TiledSumRepeatsAndMissingPrimitivesRaise)
{
    CFractalNoise noise(TNoiseType::Improved, 4, 2.0f, 1.0f, 8);
    const SVec3DF period(8, 8, 8);
    for (const SVec3DF& q : samplePoints(100, 16.0f))
    {
        // Folding to non-negative coordinates puts the points between 0 and 16, two periods along
        // each axis.
        const SVec3DF p(std::fabs(q.x), std::fabs(q.y), std::fabs(q.z));
        const float base = noise.getTiledValue(p, period);
        // One whole period along x, then along y and z together, must lead back to the same value
        // up to rounding.
        EXPECT_NEAR(noise.getTiledValue(p + SVec3DF(8, 0, 0), period), base, 1e-4f);
        EXPECT_NEAR(noise.getTiledValue(p + SVec3DF(0, 8, 8), period), base, 1e-4f);
        EXPECT_NEAR(noise.getTiledValue(SVec3DD(p) + SVec3DD(8, 0, 0), SVec3DD(period)), base, 1e-4f);
    }

    CFractalNoise hash(TNoiseType::Hash, 4, 2.0f, 1.0f, 8);
    CFractalNoise texture(TNoiseType::Texture, 4, 2.0f, 1.0f, 8);
    // Hash noise has no tiled primitive, so both the single and the batch call raise. Texture
    // noise lacks the double one, while its float sum works.
    EXPECT_THROW(hash.getTiledValue(SVec3DF(1, 2, 3), period), CNotSupportedException);
    const SVec3DF one(1, 2, 3);
    float out = 0.0f;
    EXPECT_THROW(hash.getTiledValues(&one, 1, period, &out), CNotSupportedException);
    EXPECT_THROW(texture.getValue(SVec3DD(1, 2, 3)), CNotSupportedException);
    EXPECT_NO_THROW(texture.getValue(SVec3DF(1.5f, 2, 3)));
}

TEST_F(FractalTest, RidgedSum)
{
    CRidgedFractalNoise ridged(TNoiseType::Improved, 8, 2.0f, 1.0f, 8);
    ridged.m_exponent = 1.0f;
    CFractalNoise absolute(TNoiseType::Improved, 8, 2.0f, 1.0f, 8);
    absolute.m_shaping = TNoiseShaping::Absolute;
    for (const SVec3DF& p : samplePoints(100, 50.0f))
    {
        // With exponent 1 a ridged octave is just the absolute sample, so the sum equals Absolute
        // shaping bit for bit.
        EXPECT_EQ(ridged.getValue(p), absolute.getValue(p));
    }
    EXPECT_EQ(ridged.getRange().x, 0.0f);
    EXPECT_EQ(ridged.getRange().y, 1.9921875f);

    ridged.m_exponent = 2.0f;
    const SVec3DF p(0.3f, 0.6f, 0.9f);
    const float first = improvedNoise(p);
    CRidgedFractalNoise one(TNoiseType::Improved, 1, 2.0f, 1.0f, 8);
    one.m_exponent = 2.0f;
    // Squaring removes the sign, so the expected value needs no absolute.
    EXPECT_FLOAT_EQ(one.getValue(p), first * first);

    const char* file = "Resources/Procedural/CRidgedFractalNoise";
    const char* message = "This fractal noise function isn't implemented yet\n";
    // The calls go through a CFractalNoise reference, and the source file reported with the
    // failure shows that the ridged class answers them.
    const CFractalNoise& base = ridged;
    expectRaises<CNotImplementedException>({
        {[&] { base.getValue(SVec3DD(1, 2, 3)); }, message, file},
        {[&] { base.getValueSSE(SVec3DF(1, 2, 3)); }, message, file},
        {[&] { base.getValueSSE(SVec3DD(1, 2, 3)); }, message, file},
        {[&] { base.getTiledValue(SVec3DF(1, 2, 3), SVec3DF(8)); }, message, file},
        {[&] { base.getTiledValue(SVec3DD(1, 2, 3), SVec3DD(8)); }, message, file},
    });
}

TEST_F(FractalTest, HybridMultifractal)
{
    CMultifractalNoise one(TNoiseType::Value, 1, 2.0f, 1.0f, 8);
    one.m_offset = 0.75f;
    const SVec3DF p(2.2f, -3.1f, 0.45f);
    EXPECT_EQ(one.getValue(p), valueNoise(p) + 0.75f);
    // The second argument replaces m_offset for this call: 0.25 is added instead of 0.75.
    EXPECT_EQ(one.getValue(p, 0.25f), valueNoise(p) + 0.25f);

    CMultifractalNoise noise(TNoiseType::Value, 3, 2.0f, 1.0f, 8);
    noise.m_offset = 1.0f;
    const SVec2DF range = noise.getRange();
    EXPECT_EQ(range.x, 0.0f);
    // At noise 1 and offset 1 the signals are 2, then 2 * 0.5 = 1, then 2 * 0.25 = 0.5, with the
    // weight capped at 1 throughout, which makes 3.5. At noise -1 the first signal is 0 and
    // silences the rest.
    EXPECT_EQ(range.y, 3.5f);

    CFractalNoise plain(TNoiseType::Value, 3, 2.0f, 1.0f, 8);
    for (const SVec3DF& q : samplePoints(100, 20.0f))
    {
        // The weight chain: each octave by the previous signal, capped at 1.
        float sum = 0.0f, weight = 1.0f, scale = 1.0f, exponent = 1.0f;
        for (int i = 0; i < 3; ++i)
        {
            const float signal = (valueNoise(q.scaled(scale)) + 1.0f) * exponent * weight;
            sum += signal;
            // The signal already contains the previous weight, so a weak octave damps the ones
            // after it. A first signal of 0.4 scales the second octave by 0.4.
            weight = std::min(signal, 1.0f);
            scale *= 2.0f;
            exponent *= 0.5f;
        }
        EXPECT_FLOAT_EQ(noise.getValue(q), sum);
        EXPECT_EQ(noise.getValueSSE(q), noise.getValue(q));
        EXPECT_GE(noise.getValue(q), range.x - 1e-6f);
        EXPECT_LE(noise.getValue(q), range.y + 1e-6f);
        // Double points give the plain sum: the offset plays no part.
        EXPECT_EQ(noise.getValue(SVec3DD(q)), plain.getValue(SVec3DD(q)));
    }
}

TEST_F(FractalTest, RidgedMultifractal)
{
    CRidgedMultifractalNoise two(TNoiseType::Hash, 2, 2.0f, 1.0f, 8);
    two.m_offset = 1.0f;
    two.m_exponent = 2.0f;
    two.m_weightGain = 2.0f;
    EXPECT_EQ(two.getRange().x, 0.0f);
    EXPECT_EQ(two.getRange().y, 1.5f);

    // Weight gain 0: only the first octave counts.
    CRidgedMultifractalNoise noise(TNoiseType::Hash, 8, 2.0f, 1.0f, 8);
    noise.m_offset = 0.8f;
    noise.m_exponent = 2.0f;
    for (const SVec3DF& p : samplePoints(100, 50.0f))
    {
        const float first = 0.8f - hashNoise(p);
        // The explicit arguments stand in for m_offset and m_weightGain, the latter not being
        // assigned until further down. The octave signal is the offset minus the sample, raised to
        // m_exponent.
        EXPECT_FLOAT_EQ(noise.getValue(p, 0.8f, 0.0f), first * first);
        EXPECT_FLOAT_EQ(noise.getValueSSE(p, 0.8f, 0.0f), first * first);
        EXPECT_NEAR(noise.getValue(SVec3DD(p), 0.8f, 0.0f), first * first, 1e-5f);
    }

    // Small weight gains keep every weight below 1: the four-wide path equals the scalar loop.
    noise.m_weightGain = 0.5f;
    for (const SVec3DF& p : samplePoints(200, 50.0f))
    {
        EXPECT_NEAR(noise.getValueSSE(p), noise.getValue(p), 1e-5f);
        // For double points both calls must agree exactly, not just within a tolerance.
        EXPECT_EQ(noise.getValueSSE(SVec3DD(p)), noise.getValue(SVec3DD(p)));
        EXPECT_NEAR(noise.getValue(SVec3DD(p)), noise.getValue(p), 1e-4f);
    }

    // Exponent 3 has no four-wide form; without the SIMD flag the scalar loop runs instead.
    noise.m_exponent = 3.0f;
    const SVec3DF p(1, 2, 3);
    EXPECT_NO_THROW(noise.getValue(p));
    expectRaises<CInvalidOperationException>({
        {[&] { noise.getValueSSE(p); }, "TODO: Code assumes a power of 2.0\n",
         "Resources/Procedural/CRidgedMultifractalNoise"},
        {[&] { noise.getValueSSE(p, 1.0f, 1.0f); }, "TODO: Code assumes a power of 2.0\n",
         "Resources/Procedural/CRidgedMultifractalNoise"},
    });
    g_simdNoise = 0;
    // With the flag off the exponent check isn't reached, so the same call that raised above now
    // returns the scalar sum.
    EXPECT_EQ(noise.getValueSSE(p), noise.getValue(p));
}
