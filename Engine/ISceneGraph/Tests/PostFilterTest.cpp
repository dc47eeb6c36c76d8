/*
 * Draws post-processing filters into small targets and compares the texels read back with values
 * worked out on the CPU or drawn by a reference shader. The Gaussian blur comes first, as kernel
 * numbers and then as pictures, followed by the streak filter, the lens combine and the motion
 * blur. A typical test fills its source textures, applies the filter and reads floats back, so
 * uploads have to precede the draw, and an input that a filter overwrote is uploaded again. Probe
 * shaders write their constants out as colours where the picture itself would not reveal them.
 */
#include "PostProcessTestSupport.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Tests/TempFolder.h"
#include "IRenderer/3DRenderer/CRenderTargetResizeCallbacks.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "ISceneGraph/Pipes/CMotionBlurPipe.h"
#include "ISceneGraph/Pipes/CPipeManager.h"
#include "ISceneGraph/Pipes/CPostFilter.h"
#include "ISceneGraph/Pipes/Components/CGaussianBlur5x5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>

using namespace Orvane::Engine;

namespace
{
    // The nine taps for a deviation of 2.5, symmetric about index 4 and adding up to 1. Index i
    // belongs to the texel at distance i - 4.
    constexpr float BlurWeights[9] = {0.04771f, 0.08352f, 0.12459f, 0.15839f, 0.17158f,
                                      0.15839f, 0.12459f, 0.08352f, 0.04771f};

    class PostFilterTest : public Testing::CSharedPostProcessTest
    {
    protected:
        // Texels lie row by row with four floats to a texel. Widening y first keeps the
        // multiplication in size_t.
        float at(const std::vector<float>& texels, std::uint32_t width, std::uint32_t x, std::uint32_t y,
                 std::uint32_t channel = 0)
        {
            return texels[(std::size_t{y} * width + x) * 4 + channel];
        }
    };
} // namespace

TEST(GaussianKernel, NineNormalisedTapsAlongTheDirection)
{
    const CGaussianBlur5x5::SKernel kernel = CGaussianBlur5x5::computeKernel(64.0f, 1.0f, 2.5f, SVec2DF(1.0f, 0.0f));
    float sum = 0.0f;
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_NEAR(kernel.weights[i], BlurWeights[i], 1e-5f) << i;
        EXPECT_FLOAT_EQ(kernel.weights[i], kernel.weights[8 - i]);
        // Offsets are texture coordinates, so tap 0 on a 64-texel axis lies at -4 / 64 = -0.0625.
        EXPECT_FLOAT_EQ(kernel.offsets[i].x, static_cast<float>(i - 4) / 64.0f);
        EXPECT_EQ(kernel.offsets[i].y, 0.0f);
        sum += kernel.weights[i];
    }
    EXPECT_NEAR(sum, 1.0f, 1e-6f);

    const CGaussianBlur5x5::SKernel vertical = CGaussianBlur5x5::computeKernel(32.0f, 2.0f, 2.5f, SVec2DF(0.0f, 3.0f));
    // The direction is not normalised: its length 3 stretches the reach, so tap 0 goes to -4 * 3 /
    // 32 = -0.375.
    EXPECT_FLOAT_EQ(vertical.offsets[0].y, -12.0f / 32.0f);
    EXPECT_EQ(vertical.offsets[0].x, 0.0f);
    // The second argument multiplies the weights after normalisation, so the centre becomes 2 *
    // 0.17158 = 0.34316 and the kernel adds up to about 2.
    EXPECT_NEAR(vertical.weights[4], 2.0f * BlurWeights[4], 1e-5f);
}

TEST_F(PostFilterTest, AUnitTexelBlursIntoTheOuterProductOfTheWeights)
{
    CGaussianBlur5x5 blur(m_scene.get());
    CRefPtr<CRenderTargetView> source = floatTarget(64, 64);
    CRefPtr<CRenderTargetView> temp = floatTarget(64, 64);
    std::vector<float> texels(64 * 64 * 4, 0.0f);
    // Lights the red channel of texel (32, 32), at float index (32 * 64 + 32) * 4 = 8320. It lies
    // far enough from the borders for clamping to play no part.
    texels[(32 * 64 + 32) * 4] = 1.0f;
    upload(source->getTexture(), texels);

    // The pipes' use: the destination is the source.
    blur.blur(source.get(), temp.get(), source.get(), 1.0f, 2.5f, 1.0f);
    EXPECT_EQ(source->getTexture()->getFilter(), TTexFilter::Point);
    EXPECT_EQ(temp->getTexture()->getAddressModeU(), TTexAddressMode::Clamp);

    const std::vector<float> blurred = floats(source->getTexture());
    const std::vector<float> horizontal = floats(temp->getTexture());
    // Six texels in both directions go two beyond the kernel's reach of four, so the zeros around
    // the blurred spot are checked as well.
    for (int dy = -6; dy <= 6; ++dy)
    {
        for (int dx = -6; dx <= 6; ++dx)
        {
            const float wx = std::abs(dx) <= 4 ? BlurWeights[dx + 4] : 0.0f;
            const float wy = std::abs(dy) <= 4 ? BlurWeights[dy + 4] : 0.0f;
            // The two axes multiply: the peak is 0.17158 * 0.17158, about 0.0294, well above the
            // tolerance of 0.001.
            EXPECT_NEAR(at(blurred, 64, 32 + dx, 32 + dy), wx * wy, 1e-3f) << dx << "," << dy;
            // The temporary target still holds the first axis, a single row of weights at dy = 0.
            EXPECT_NEAR(at(horizontal, 64, 32 + dx, 32 + dy), dy == 0 ? wx : 0.0f, 1e-3f) << dx << "," << dy;
        }
    }

    // The default blur gives the same picture without touching the sampling settings.
    upload(source->getTexture(), texels);
    // Trilinear differs from the Point that blur() left behind, so the check after blurDefault can
    // tell whether the setting was touched.
    source->getTexture()->setFilter(TTexFilter::Trilinear);
    temp->getTexture()->setFilter(TTexFilter::Point);
    CRefPtr<CRenderTargetView> out = floatTarget(64, 64);
    blur.blurDefault(source.get(), temp.get(), out.get());
    EXPECT_EQ(source->getTexture()->getFilter(), TTexFilter::Trilinear);
    // Texel (33, 30) is one right of and two above the centre, which selects weights 5 and 2:
    // 0.15839 * 0.12459, about 0.0197.
    EXPECT_NEAR(at(floats(out->getTexture()), 64, 33, 30), BlurWeights[5] * BlurWeights[2], 1e-3f);
}

// The nine taps are drawn as five filtered reads; on a picture of hard steps and noise, up to its clamped edges,
// the blur is the nine-tap one within about 1e-5 of the picture's range, and the sampling is left as it was set.
TEST_F(PostFilterTest, TheBlursFivePairedReadsGiveTheNineTapsUpToTheEdges)
{
    // With a height of 11, rows 4 to 6 are the ones whose nine vertical taps stay inside the
    // picture; the other rows exercise the clamped edge.
    constexpr int W = 37;
    constexpr int H = 11;
    CGaussianBlur5x5 blur(m_scene.get());
    CRefPtr<CRenderTargetView> source = floatTarget(W, H);
    CRefPtr<CRenderTargetView> temp = floatTarget(W, H);
    std::vector<float> texels;
    for (int y = 0; y < H; ++y)
    {
        for (int x = 0; x < W; ++x)
        {
            // Repeatable noise in the range 0 to 96/97, so a failure shows the same texel on the
            // next run.
            const float noise = static_cast<float>((x * 73 + y * 151) % 97) / 97.0f;
            // Red is a hard step at x = 18, green is noise and blue lights one row in three, so
            // both axes meet strong contrast.
            texels.insert(texels.end(), {x < W / 2 ? 8.0f : 0.0f, noise, y % 3 == 0 ? 1.0f : 0.0f, 1.0f});
        }
    }
    upload(source->getTexture(), texels);
    blur.blur(source.get(), temp.get(), source.get(), 1.0f, 2.5f, 1.0f);
    EXPECT_EQ(source->getTexture()->getFilter(), TTexFilter::Point);
    EXPECT_EQ(temp->getTexture()->getFilter(), TTexFilter::Point);

    // The weights alone are taken; the reference below steps in whole texels and has no use for
    // the offsets.
    const std::array<float, 9> weights = CGaussianBlur5x5::computeKernel(W, 1.0f, 2.5f, SVec2DF(1.0f, 0.0f)).weights;
    // Applies one axis of the plain nine-tap blur on the CPU. The step (dx, dy) is (1, 0) or (0,
    // 1), and a separate output keeps later texels from reading blurred ones.
    const auto nineTaps = [&weights](const std::vector<float>& in, int dx, int dy) {
        std::vector<float> out(in.size(), 0.0f);
        for (int y = 0; y < H; ++y)
        {
            for (int x = 0; x < W; ++x)
            {
                for (int i = 0; i < 9; ++i)
                {
                    // Repeats the edge texel like a clamped sampler: for x = 1 and i = 0 the tap
                    // at -3 becomes 0.
                    const int sx = std::clamp(x + (i - 4) * dx, 0, W - 1);
                    const int sy = std::clamp(y + (i - 4) * dy, 0, H - 1);
                    for (int c = 0; c < 4; ++c)
                    {
                        out[(y * W + x) * 4 + c] += in[(sy * W + sx) * 4 + c] * weights[i];
                    }
                }
            }
        }
        return out;
    };
    // Horizontal first, then vertical, in the same order as the drawn passes.
    const std::vector<float> expected = nineTaps(nineTaps(texels, 1, 0), 0, 1);
    const std::vector<float> drawn = floats(source->getTexture());
    // Stops before the loop if the sizes differ, since the loop indexes both vectors by the length
    // of one.
    ASSERT_EQ(drawn.size(), expected.size());
    for (std::size_t i = 0; i < drawn.size(); ++i)
    {
        ASSERT_NEAR(drawn[i], expected[i], 1e-4f) << "texel " << i / 4 << " channel " << i % 4;
    }
}

TEST_F(PostFilterTest, ABlurProgramWithoutItsConstantsIsRefused)
{
    Testing::CTempFolder folder;
    const std::string path = folder / "noWeights.psh";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a shader is built from it. The program declares and reads the offsets but has no
    // weights.
    std::ofstream(path) << "#include \"$StdShaderLib/postProcess.fxh\"\n"
                           "cbuffer C : register(b0) { float2 g_bloomOffsets[9]; };\n"
                           "Texture2D tex : register(t0); SamplerState s : register(s0);\n"
                           "float4 PSMain(PostProcessPSInput i) : SV_Target\n"
                           "{ return tex.Sample(s, i.texCoord0.xy + g_bloomOffsets[0]); }\n";
    const struct
    {
        const char* shader;
        const char* message;
    } cases[] = {
        {"_orvane_gaussian5x5", "Could not locate constants for gaussian 5x5!\n"},
        {"_orvane_gaussian5x5Add", "Could not locate constants for gaussian 5x5 add!\n"},
    };
    for (const auto& c : cases)
    {
        // A named object, so the replacement lasts through the construction of the blur below and
        // ends with this iteration.
        const CReplacedShader replaced(c.shader, path);
        try
        {
            CGaussianBlur5x5 blur(m_scene.get());
            // Reached when the constructor accepted the program, which is the failure this test
            // looks for.
            ADD_FAILURE() << c.shader;
        }
        catch (const CInternalErrorException& e)
        {
            EXPECT_STREQ(e.getMessage().getBuffer(), c.message);
        }
    }
}

namespace
{
    // Writes the pass's offset in texels of a 16-texel source and its iteration.
    constexpr const char* StreakProbeSource = R"(
cbuffer C : register(b0) { float2 g_texelOffset; int g_iteration; float g_attenuation; float g_intensityScale; };
Texture2D tex : register(t0); SamplerState s : register(s0);
struct PSIn { float4 position : SV_Position; float4 color : COLOR0; float4 texCoord0 : TEXCOORD0; };
float4 PSMain(PSIn i) : SV_Target
{
    return float4(g_texelOffset * 16.0, g_iteration, 1.0 + 0.0 * (g_attenuation + g_intensityScale + tex.Sample(s, 0.5).x));
}
)";
    // The texture count and how many of the four units hold a texture (unbound units read 0).
    constexpr const char* CompositeProbeSource = R"(
cbuffer C : register(b0) { int g_numTextures; };
Texture2D tex0 : register(t0); Texture2D tex1 : register(t1); Texture2D tex2 : register(t2); Texture2D tex3 : register(t3);
SamplerState s : register(s0);
struct PSIn { float4 position : SV_Position; float4 color : COLOR0; float4 texCoord0 : TEXCOORD0; };
float4 PSMain(PSIn i) : SV_Target
{
    float bound = tex0.Sample(s, 0.5).w + tex1.Sample(s, 0.5).w + tex2.Sample(s, 0.5).w + tex3.Sample(s, 0.5).w;
    return float4(g_numTextures, bound, 0, 1);
}
)";
} // namespace

TEST_F(PostFilterTest, StreaksTurnAQuarterEachAndTheCompositeGetsFourTextures)
{
    CRefPtr<CShaderTechnique> streak = techniqueFromSource("streakProbe", StreakProbeSource);
    CRefPtr<CShaderTechnique> composite = techniqueFromSource("compositeProbe", CompositeProbeSource);
    CRefPtr<CRenderTargetView> source = floatTarget(16, 16);
    CRefPtr<CRenderTargetView> output = floatTarget(4, 4);
    CArray<CRefPtr<CRenderTargetView>> work;
    // Four streaks need five targets: streak i draws its first and third passes into target i and
    // its second into target i + 1, which the next streak then overwrites.
    for (int i = 0; i < 5; ++i)
    {
        work.add(floatTarget(16, 16));
        // The alpha of 1 is what the composite probe adds up to count bound textures.
        fill(work[i]->getTexture(), 0.0f, 0.0f, 0.0f, 1.0f);
    }
    // The streak count, attenuation, intensity and direction keep their defaults here, and the
    // following checks pin the first three.
    CStreakPostFilter filter(m_renderer.get(), streak.get(), composite.get(), source->getTexture(), output.get(), work);
    ASSERT_EQ(filter.getInputs().getSize(), 1u);
    EXPECT_EQ(filter.m_passCount, 4u);
    EXPECT_EQ(filter.m_attenuation, 0.85f);
    EXPECT_EQ(filter.m_intensity, 0.5f);
    filter.apply();

    // Work target i ends with streak i's third pass; the fifth holds the last streak's second pass.
    const float expected[5][3] = {{0, 1, 2}, {-1, 0, 2}, {0, -1, 2}, {1, 0, 2}, {1, 0, 1}};
    // The direction makes a quarter turn from one streak to the next, (0, 1), (-1, 0), (0, -1),
    // (1, 0). The third number is the iteration, 2 for a third pass and 1 for a second.
    for (int i = 0; i < 5; ++i)
    {
        const std::vector<float> texel = floats(work[i]->getTexture());
        EXPECT_NEAR(texel[0], expected[i][0], 1e-4f) << i;
        EXPECT_NEAR(texel[1], expected[i][1], 1e-4f) << i;
        EXPECT_EQ(texel[2], expected[i][2]) << i;
    }
    // The constants keep the values of the last draw, so they can be read from the technique after
    // apply().
    EXPECT_FLOAT_EQ(constantFloat(streak.get(), "g_attenuation"), 0.85f);
    EXPECT_FLOAT_EQ(constantFloat(streak.get(), "g_intensityScale"), 0.5f);
    std::vector<float> out = floats(output->getTexture());
    EXPECT_EQ(out[0], 4.0f);
    EXPECT_EQ(out[1], 4.0f);

    // m_passCount is the number of streaks. Streak i is turned by (i + 1) / count of a full turn,
    // so with two of them (0, 2) becomes (0, -2) and then (0, 2).
    filter.m_passCount = 2;
    filter.m_direction = SVec2DF(0.0f, 2.0f);
    for (int i = 0; i < 5; ++i)
    {
        // Wipes the results of the first run, so that the directions read below must come from the
        // second one, and sets alpha back to 1 for the probe.
        fill(work[i]->getTexture(), 0.0f, 0.0f, 0.0f, 1.0f);
    }
    filter.apply();
    EXPECT_NEAR(floats(work[0]->getTexture())[1], -2.0f, 1e-4f);
    EXPECT_NEAR(floats(work[1]->getTexture())[1], 2.0f, 1e-4f);
    out = floats(output->getTexture());
    // The shader is told to use two textures, the number of streaks, while four units still hold
    // one.
    EXPECT_EQ(out[0], 2.0f);
    EXPECT_EQ(out[1], 4.0f) << "all four work textures stay bound";

    // Too few work targets: the array refuses the first missing one.
    CArray<CRefPtr<CRenderTargetView>> three;
    for (int i = 0; i < 3; ++i)
    {
        three.add(work[i]);
    }
    CStreakPostFilter shortList(m_renderer.get(), streak.get(), composite.get(), source->getTexture(), output.get(),
                                three);
    // Three streaks over three targets: streak 2 draws its first pass into target 2 and then needs
    // target 3 for its second.
    shortList.m_passCount = 3;
    shortList.m_direction = SVec2DF(0.0f, 2.0f);
    // Cleared after the previous run so that the values checked at the end can be credited to this
    // one.
    fill(work[2]->getTexture(), 0.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_THROW(shortList.apply(), CInvalidArgumentException);
    // The exception must not leave the streak technique attached, or later draws would start with
    // it still in place.
    EXPECT_EQ(m_renderer->getAttachedTechnique(), nullptr);
    // The third streak's first pass (a full turn round) was drawn before the fourth target was missed.
    const std::vector<float> drawn = floats(work[2]->getTexture());
    EXPECT_NEAR(drawn[0], 0.0f, 1e-4f);
    EXPECT_NEAR(drawn[1], 2.0f, 1e-4f);
    // Iteration 0 marks the first pass, so no later pass has overwritten this target.
    EXPECT_EQ(drawn[2], 0.0f);
}

TEST_F(PostFilterTest, CombineAddsTheFlareOverTheDirtToTheBloom)
{
    // The same technique serves the next test too; there the filter gets a blur kernel, while here
    // the bloom is read as it is.
    CRefPtr<CShaderTechnique> technique = PostPasses::createTechnique(m_renderer.get(), "_orvane_combineFlareAndBloomTech",
                                                                      "_orvane_compositeLensAndBloom");
    ASSERT_TRUE(technique) << log();
    CRefPtr<CRenderTargetView> bloom = floatTarget(4, 4);
    CRefPtr<CRenderTargetView> flare = floatTarget(4, 4);
    CRefPtr<CRenderTargetView> dirt = floatTarget(4, 4);
    CRefPtr<CRenderTargetView> output = floatTarget(4, 4);
    fill(bloom->getTexture(), 0.25f, 0.5f, 1.0f, 1.0f);
    fill(flare->getTexture(), 1.0f, 0.0f, 0.5f, 1.0f);
    fill(dirt->getTexture(), 0.5f, 0.5f, 0.0f, 1.0f);
    CCombineFlareAndBloomFilter filter(m_renderer.get(), technique.get(), bloom->getTexture(), flare->getTexture(),
                                       dirt->getTexture(), output.get());
    filter.apply();
    const std::vector<float> out = floats(output->getTexture());

    // The sum is bloom + flare * (1 + dirt). Red gives 0.25 + 1 * 1.5 = 1.75, green 0.5 + 0 * 1.5
    // = 0.5 and blue 1 + 0.5 * 1 = 1.5.
    EXPECT_NEAR(out[0], 1.75f, 1e-5f);
    EXPECT_NEAR(out[1], 0.5f, 1e-5f);
    EXPECT_NEAR(out[2], 1.5f, 1e-5f);
}

// The bloom's final blur once drew its second axis into a full-size target that the lens combine read; the
// combine now takes that axis itself. On a fixed bloom of bright blocks over a gradient, with a flare and
// dirt that vary across the picture, it gives the two passes' picture within 2e-3 of the value (the half
// floats the pipe's targets hold round at 5e-4), with the middle target no longer rounded.
TEST_F(PostFilterTest, TheLensCombineTakingTheBlursSecondAxisGivesTheTwoPassesPicture)
{
    constexpr std::uint32_t W = 96;
    constexpr std::uint32_t H = 64;
    setBackBuffer(W, H);
    // Makes half-float targets the size of the back buffer, so the comparison includes the
    // rounding of that format.
    const auto target = [&] { return PostPasses::createTarget(m_renderer.get(), W, H, PostPasses::FormatRGBA16F); };
    CRefPtr<CRenderTargetView> source = target();
    CRefPtr<CRenderTargetView> temp = target();
    CRefPtr<CRenderTargetView> blurred = target();
    CRefPtr<CRenderTargetView> flare = target();
    CRefPtr<CRenderTargetView> dirt = target();
    CRefPtr<CRenderTargetView> before = target();
    CRefPtr<CRenderTargetView> after = target();
    std::vector<float> bloomTexels;
    std::vector<float> flareTexels;
    std::vector<float> dirtTexels;
    for (std::uint32_t y = 0; y < H; ++y)
    {
        for (std::uint32_t x = 0; x < W; ++x)
        {
            // Blocks of 8 by 8 texels, lit where the sum of the block coordinates divides by 3,
            // form diagonal stripes. Their hard edges and values up to 40 put the blur under
            // strain.
            const bool block = (x / 8 + y / 8) % 3 == 0;
            const float fx = static_cast<float>(x) / W;
            const float fy = static_cast<float>(y) / H;
            bloomTexels.insert(bloomTexels.end(), {block ? 40.0f : 0.25f + fx, block ? 12.0f : fy, 0.5f * fx * fy, 1.0f});
            flareTexels.insert(flareTexels.end(), {fy, 2.0f * fx, (x % 5) * 0.25f, 1.0f});
            dirtTexels.insert(dirtTexels.end(), {(y % 7) / 7.0f, 0.5f, fx, 1.0f});
        }
    }
    // These targets hold half floats, so the texels go through uploadHalf instead of the upload
    // used for full-float targets.
    uploadHalf(flare->getTexture(), flareTexels);
    uploadHalf(dirt->getTexture(), dirtTexels);
    CRefPtr<CShaderTechnique> technique = PostPasses::createTechnique(m_renderer.get(), "_orvane_combineFlareAndBloomTech",
                                                                      "_orvane_compositeLensAndBloom");
    ASSERT_TRUE(technique) << log();
    CGaussianBlur5x5 blur(m_scene.get());

    // As drawn before: both axes, then the combine reading the blurred bloom as it is.
    uploadHalf(source->getTexture(), bloomTexels);
    blur.blur(source.get(), temp.get(), blurred.get(), 1.0f, 2.5f, 1.0f);
    // The filter is a temporary, applied and destroyed within this statement. Its bloom kernel is
    // left at the default, so the finished blur is not blurred again.
    CCombineFlareAndBloomFilter(m_renderer.get(), technique.get(), blurred->getTexture(), flare->getTexture(),
                                dirt->getTexture(), before.get())
        .apply();
    // Now: the x axis, then the combine with the y axis's taps.
    uploadHalf(source->getTexture(), bloomTexels);
    blur.blurX(source.get(), temp.get(), 1.0f, 2.5f, 1.0f);
    CCombineFlareAndBloomFilter fused(m_renderer.get(), technique.get(), temp->getTexture(), flare->getTexture(),
                                      dirt->getTexture(), after.get());
    // The kernel must be given the same three numbers as blurX above; otherwise the two axes would
    // differ in width or strength. It is built from temp, the texture that this combine reads.
    fused.m_bloomKernel = CGaussianBlur5x5::yKernel(temp.get(), 1.0f, 2.5f, 1.0f);
    fused.apply();

    const std::vector<float> expected = floats(before->getTexture());
    const std::vector<float> drawn = floats(after->getTexture());
    ASSERT_EQ(drawn.size(), expected.size());
    float largest = 0.0f;
    for (std::size_t i = 0; i < drawn.size(); ++i)
    {
        // The tolerance is relative above 1 and absolute below it: a value of 40 may be off by
        // 0.08, a value of 0.5 by 0.002.
        ASSERT_NEAR(drawn[i], expected[i], 2e-3f * std::max(1.0f, std::abs(expected[i]))) << "texel " << i / 4;
        largest = std::max(largest, std::abs(expected[i]));
    }
    // The blocks' light reached the combine: the scene is not trivially dark.
    EXPECT_GT(largest, 10.0f);
}

TEST_F(PostFilterTest, MotionBlurScalesByTheMeasuredOverTheTargetRate)
{
    setBackBuffer(8, 6);
    CRefPtr<CRenderTargetView> scene = floatTarget(8, 6);
    CRefPtr<CRenderTargetView> velocity = floatTarget(8, 6);
    fill(scene->getTexture(), 0.5f, 0.25f, 2.0f, 1.0f);
    // A zero pair means no velocity, so the blur has to return the scene colour unchanged.
    fill(velocity->getTexture(), 0.0f, 0.0f, 0.0f, 0.0f);

    CRefPtr<CMotionBlurPipe> pipe;
    m_scene->getPipeManager()->createMotionBlurPipe(pipe, CNameTag("Blur"), nullptr, scene->getTexture(),
                                                    velocity->getTexture(), nullptr);
    ASSERT_TRUE(pipe) << log();
    // A motion blur pipe is registered like other pipes: its managed ID is its index in the pool.
    EXPECT_EQ(m_scene->getPipeManager()->getPipePool()[pipe->getManagedID()], pipe.get());
    CMotionBlurPostFilter* filter = pipe->getFilter();
    ASSERT_NE(filter, nullptr);
    CRenderTargetView* output = filter->getOutput();
    EXPECT_EQ(output->getTexture()->getWidth(), 8u);
    EXPECT_EQ(output->getTexture()->getHeight(), 6u);
    EXPECT_EQ(output->getTexture()->getFormat(), PostPasses::FormatRGBA16F);
    EXPECT_EQ(output->getTexture()->getFilter(), TTexFilter::Trilinear);
    // The pipe's output carries the scene's resize callback.
    EXPECT_EQ(output->getResizeCallback(), &sceneResizeCallback);
    EXPECT_EQ(filter->m_targetFPS, 120u);

    // Drawing happens in prepare(), so the constants and the output are checked after this call.
    pipe->prepare(nullptr);
    // The scale is the measured rate over the target rate; 0.5 with a target of 120 means a
    // measured 60 frames per second.
    EXPECT_FLOAT_EQ(constantFloat(filter->getTechnique(), "VelocityScale"), 0.5f);
    EXPECT_FLOAT_EQ(constantFloat(filter->getTechnique(), "TexelSize", 0), 1.0f / 8.0f);
    EXPECT_FLOAT_EQ(constantFloat(filter->getTechnique(), "TexelSize", 1), 1.0f / 6.0f);
    std::vector<float> out = floats(output->getTexture());
    EXPECT_EQ(out[0], 0.5f);
    // A value above 1 survives because the output holds floats.
    EXPECT_EQ(out[2], 2.0f);

    // A disabled pipe leaves its output alone.
    fill(scene->getTexture(), 1.0f, 1.0f, 1.0f, 1.0f);
    pipe->m_enabled = false;
    pipe->prepare(nullptr);
    EXPECT_EQ(floats(output->getTexture())[0], 0.5f);

    // A technique without the velocity texture draws the scene alone.
    CRefPtr<CShaderTechnique> sceneOnly = techniqueFromSource("sceneOnly", R"(
Texture2D tex_scene : register(t0); SamplerState s : register(s0);
struct PSIn { float4 position : SV_Position; float4 color : COLOR0; float4 texCoord0 : TEXCOORD0; };
float4 PSMain(PSIn i) : SV_Target { return tex_scene.Sample(s, i.texCoord0.xy); }
)");
    // Draws into the output of the pipe, which still holds 0.5, so reading 1.0 proves that the
    // filter drew although its technique has no velocity texture to set.
    CMotionBlurPostFilter plain(m_renderer.get(), sceneOnly.get(), scene->getTexture(), velocity->getTexture(),
                                output);
    plain.apply();
    EXPECT_EQ(floats(output->getTexture())[0], 1.0f);
}

// The eight unrolled taps the motion blur drew for every pixel before still pixels took one: the reference.
constexpr const char* EightTapMotionBlur = R"(
cbuffer MotionBlurPS : register(b0) { float2 TexelSize; float VelocityScale; };
Texture2D tex_scene : register(t0);
Texture2D tex_velocity : register(t1);
SamplerState sceneSampler : register(s0);
SamplerState velocitySampler : register(s1);
struct PSIn { float4 position : SV_Position; float4 color : COLOR0; float4 texCoord0 : TEXCOORD0; };
float2 decode(float2 e)
{
    if (e.x == 0.0 && e.y == 0.0) { return float2(0.0, 0.0); }
    float2 v = e * 2.0 - 1.0;
    return float2(v.x >= 0.0 ? 1.0 : -1.0, v.y >= 0.0 ? 1.0 : -1.0) * v * v;
}
float4 PSMain(PSIn input) : SV_Target
{
    float2 uv = input.texCoord0.xy;
    float2 velocity = decode(tex_velocity.Sample(velocitySampler, uv).xy) * VelocityScale;
    velocity = clamp(velocity, -32.0 * TexelSize, 32.0 * TexelSize);
    float4 sum = 0.0;
    [unroll] for (int i = 0; i < 8; ++i)
    {
        float t = (i + 0.5) / 8.0 - 0.5;
        sum += tex_scene.Sample(sceneSampler, uv + velocity * t);
    }
    return sum / 8.0;
}
)";

// Compares the pipe's shader with the eight-tap one over four vertical bands of different
// velocity. Moving bands must match the eight taps; still bands must give the texel itself and
// stay within a bound of the eight taps that follows from the local contrast.
TEST_F(PostFilterTest, MotionBlurTakesOneTapWhereItsTapsLieWithinAFractionOfATexel)
{
    constexpr std::uint32_t W = 32;
    constexpr std::uint32_t H = 8;
    setBackBuffer(W, H);
    CRefPtr<CRenderTargetView> scene = floatTarget(W, H);
    CRefPtr<CRenderTargetView> velocity = floatTarget(W, H);
    std::vector<float> sceneTexels;
    for (std::uint32_t y = 0; y < H; ++y)
    {
        for (std::uint32_t x = 0; x < W; ++x)
        {
            // Hard contrast between neighbours, up to HDR values.
            sceneTexels.insert(sceneTexels.end(), {static_cast<float>((x * 7 + y * 13) % 11) * 0.4f,
                                                   static_cast<float>((x * 5 + y * 3) % 7) * 0.2f,
                                                   (x + y) % 2 == 0 ? 3.0f : 0.1f, 1.0f});
        }
    }
    upload(scene->getTexture(), sceneTexels);
    // Filtered, clamped sampling makes a tap between two texels blend them, so even a tiny spread
    // changes the eight-tap result.
    PostPasses::sampling(scene->getTexture(), TTexFilter::Trilinear, true);

    CRefPtr<CMotionBlurPipe> pipe;
    m_scene->getPipeManager()->createMotionBlurPipe(pipe, CNameTag("Blur"), nullptr, scene->getTexture(),
                                                    velocity->getTexture(), nullptr);
    ASSERT_TRUE(pipe) << log();
    CMotionBlurPostFilter* filter = pipe->getFilter();
    CRefPtr<CShaderTechnique> eightTaps = techniqueFromSource("eightTapMotionBlur", EightTapMotionBlur);
    CRefPtr<CRenderTargetView> referenceOutput =
        PostPasses::createTarget(m_renderer.get(), W, H, PostPasses::FormatRGBA16F);
    // The same filter class drives the reference, so both shaders receive their constants and
    // textures in the same way.
    CMotionBlurPostFilter reference(m_renderer.get(), eightTaps.get(), scene->getTexture(), velocity->getTexture(),
                                    referenceOutput.get());
    // Applied once just to have VelocityScale set, because the encoding below divides by it. The
    // picture drawn here is replaced by the second apply().
    filter->apply();
    const float scale = constantFloat(filter->getTechnique(), "VelocityScale");
    // The scale is a divisor in encode, so zero must stop the test here.
    ASSERT_GT(scale, 0.0f);

    // Columns of eight: no velocity written, a spread of 1/40 of a texel (still), 1/12 of a texel (just over:
    // 7/16 of it is 1/27) and five by two texels. The encoding keeps the square root of the velocity.
    const float spreads[4][2] = {{0.0f, 0.0f}, {0.025f, -0.025f}, {1.0f / 12.0f, 0.0f}, {5.0f, -2.0f}};
    // Inverts the shader's decode for one axis. With a scale of 0.5, 5 texels of 32 give v = 5 /
    // 32 / 0.5 = 0.3125, root 0.559, stored as 0.780; decoding squares 0.559 and multiplies by the
    // scale, which returns 5/32.
    const auto encode = [&](float texels, std::uint32_t size) {
        const float v = texels / static_cast<float>(size) / scale;
        return (v < 0.0f ? -1.0f : 1.0f) * std::sqrt(std::abs(v)) * 0.5f + 0.5f;
    };
    std::vector<float> velocityTexels;
    for (std::uint32_t y = 0; y < H; ++y)
    {
        for (std::uint32_t x = 0; x < W; ++x)
        {
            const float* spread = spreads[x / 8];
            if (spread[0] == 0.0f && spread[1] == 0.0f)
            {
                // Written as a raw zero pair, which the shader treats as no velocity. Encoding a
                // zero would store 0.5 instead and take the other path.
                velocityTexels.insert(velocityTexels.end(), {0.0f, 0.0f, 0.0f, 0.0f});
            }
            else
            {
                velocityTexels.insert(velocityTexels.end(), {encode(spread[0], W), encode(spread[1], H), 0.0f, 0.0f});
            }
        }
    }
    upload(velocity->getTexture(), velocityTexels);
    // Both filters read the same scene and velocity textures but write separate targets, so their
    // order does not matter.
    filter->apply();
    reference.apply();

    const std::vector<float> drawn = floats(filter->getOutput()->getTexture());
    const std::vector<float> expected = floats(referenceOutput->getTexture());
    ASSERT_EQ(drawn.size(), expected.size());
    float largestStillDifference = 0.0f;
    // The outermost texels are left out so that the 3 by 3 neighbourhood read below stays inside
    // the picture.
    for (std::uint32_t y = 1; y + 1 < H; ++y)
    {
        for (std::uint32_t x = 1; x + 1 < W; ++x)
        {
            for (std::uint32_t c = 0; c < 3; ++c)
            {
                const std::size_t i = (std::size_t{y} * W + x) * 4 + c;
                const float own = sceneTexels[i];
                // Bands 2 and 3, from x = 16 on, are the moving ones; bands 0 and 1 go on to the
                // checks for still pixels.
                if (x / 8 >= 2)
                {
                    // Moving: the eight taps as they were.
                    ASSERT_NEAR(drawn[i], expected[i], 1e-3f * std::max(1.0f, std::abs(expected[i])))
                        << x << "," << y << " channel " << c;
                    continue;
                }
                // Still: the texel itself, within 1/64 of the neighbours' contrast along each axis of the eight
                // taps.
                float contrast = 0.0f;
                for (int dy = -1; dy <= 1; ++dy)
                {
                    for (int dx = -1; dx <= 1; ++dx)
                    {
                        // Adding a negative dy or dx to a size_t wraps round, but the sum comes
                        // out right because y and x are at least 1.
                        const std::size_t n = ((std::size_t{y} + dy) * W + x + dx) * 4 + c;
                        contrast = std::max(contrast, std::abs(sceneTexels[n] - own));
                    }
                }
                // A single tap at the texel's centre returns the texel, up to the rounding of the
                // half-float output.
                ASSERT_NEAR(drawn[i], own, 2e-3f * std::max(1.0f, own)) << x << "," << y << " channel " << c;
                // 1/64 of the contrast for each of the two axes adds up to contrast / 32; the
                // second term allows for rounding.
                ASSERT_NEAR(drawn[i], expected[i], contrast / 32.0f + 2e-3f * std::max(1.0f, own))
                    << x << "," << y << " channel " << c;
                // Measures the reference against the plain texel, not the drawn picture, to learn
                // how far eight taps stray in the still bands.
                largestStillDifference = std::max(largestStillDifference, std::abs(expected[i] - own));
            }
        }
    }
    // The still column's spread did move the eight taps: the test tells one tap from eight.
    EXPECT_GT(largestStillDifference, 1e-3f);
}
