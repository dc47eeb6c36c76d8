#include "PostProcessTestSupport.h"

#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Tests/TempFolder.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "ISceneGraph/Pipes/CHDRPipe.h"
#include "ISceneGraph/Pipes/CPostFilter.h"
#include "ISceneGraph/Pipes/SRenderPipelineConfig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

using namespace Orvane::Engine;

namespace
{
    // Runs the bloom step alone on whatever the test put into bloom target 0.
    class CBloomProbe : public CHDRPipe
    {
    public:
        CBloomProbe(CScene* scene, const SRenderPipelineConfig* config) : CHDRPipe(scene, CNameTag("Bloom"), config) {}
        using CHDRPipe::_renderBloom;
    };

    class HDRBloomTest : public Testing::CSharedPostProcessTest
    {
    protected:
        CRefPtr<CBloomProbe> probe(bool lensFlares)
        {
            SRenderPipelineConfig config;
            config.lensFlares = lensFlares;
            return CRefPtr<CBloomProbe>::adopt(new CBloomProbe(m_scene.get(), &config));
        }

        // The bloom step as the pipe runs it, counting its draws.
        std::uint32_t bloom(CBloomProbe* pipe)
        {
            const std::uint32_t before = m_renderer->getDrawCallCount();
            pipe->_renderBloom();
            return m_renderer->getDrawCallCount() - before;
        }

        static CShaderTechnique* technique(const char* name)
        {
            CRefPtr<CNamed> found = CNameManager::findLoaded(CNameTag(name));
            return dynamic_cast<CShaderTechnique*>(found.get());
        }

        // Every texel of the texture holds the value in red, green and blue.
        void expectUniform(CTexture* texture, float value, float tolerance)
        {
            const std::vector<float> texels = floats(texture);
            ASSERT_FALSE(texels.empty());
            for (std::size_t i = 0; i < texels.size(); i += 4)
            {
                for (std::size_t c = 0; c < 3; ++c)
                {
                    ASSERT_NEAR(texels[i + c], value, tolerance) << "texel " << i / 4 << " channel " << c;
                }
            }
        }
    };
} // namespace

TEST_F(HDRBloomTest, WithoutFlaresAUniformBrightPassGivesAUniformBloomFromTwentyTwoPasses)
{
    setBackBuffer(128, 64);
    CRefPtr<CBloomProbe> pipe = probe(false);
    std::vector<float> bright(128 * 64 * 4, 0.5f);
    uploadHalf(pipe->getBloomTarget(0)->getTexture(), bright);

    // 5 downscales, 5 x (two blur passes and an upscale-add), 2 final blur passes.
    EXPECT_EQ(bloom(pipe.get()), 22u);
    // Each of the six levels passes the 0.5 on, and the upscale-adds sum them.
    expectUniform(pipe->getBloomResult()->getTexture(), 6 * 0.5f, 6e-3f);
    // The 1/32 level went down the whole chain unchanged.
    expectUniform(pipe->getBloomTarget(9)->getTexture(), 0.5f, 2e-3f);
    EXPECT_EQ(pipe->getBloomResult()->getTexture()->getFilter(), TTexFilter::Point);
    EXPECT_EQ(pipe->getBloomResult()->getTexture()->getAddressModeV(), TTexAddressMode::Clamp);
    EXPECT_TRUE(pipe->getFlareTargets().isEmpty());
}

TEST_F(HDRBloomTest, FlareConstantsFollowTheParametersAndTheFlareSource)
{
    setBackBuffer(1280, 64);
    CRefPtr<CBloomProbe> pipe = probe(true);
    ASSERT_EQ(pipe->getFlareTargets()[0]->getTexture()->getWidth(), 320u);
    fill(pipe->getBloomTarget(0)->getTexture(), 0.0f, 0.0f, 0.0f, 1.0f);
    // On top of the 22: threshold, four blur passes, the streaks, ghosts and flare sum; the lens combine
    // draws the final blur's second pass.
    const std::uint32_t streakPasses = 3 * pipe->getStreakFilter()->m_passCount + 1;
    EXPECT_EQ(bloom(pipe.get()), 22u + 1 + 4 + streakPasses + 1 + 1);

    CShaderTechnique* ghost = technique("_orvane_hdrGhostTech");
    EXPECT_FLOAT_EQ(constantFloat(ghost, "g_aberration", 0), -0.009375f);
    EXPECT_FLOAT_EQ(constantFloat(ghost, "g_aberration", 1), 0.0f);
    EXPECT_FLOAT_EQ(constantFloat(ghost, "g_aberration", 2), 0.009375f);
    EXPECT_FLOAT_EQ(constantFloat(ghost, "g_haloSize", 1), 0.6f);
    EXPECT_FLOAT_EQ(constantFloat(ghost, "g_intensityScale"), 0.25f);
    CShaderTechnique* threshold = technique("_orvane_hdrDownsampleThresholdTech");
    EXPECT_FLOAT_EQ(constantFloat(threshold, "g_scale", 0), 0.4f);
    EXPECT_FLOAT_EQ(constantFloat(threshold, "g_scale", 1), 2.5f);
    EXPECT_FLOAT_EQ(constantFloat(threshold, "g_bias"), 0.05f);
    EXPECT_FLOAT_EQ(constantFloat(threshold, "g_texelOffset", 0), 1.0f / 640.0f);
    EXPECT_FLOAT_EQ(constantFloat(threshold, "g_texelOffset", 1), 1.0f / 32.0f);
    EXPECT_FLOAT_EQ(constantFloat(technique("_orvane_downscaleBloomTech"), "g_texelOffset", 0), 1.0f / 80.0f);
    // A black screen gives no flare and no bloom.
    expectUniform(pipe->getBloomResult()->getTexture(), 0.0f, 0.0f);
}

TEST_F(HDRBloomTest, OnlySofterStreaksBlurTheStreakSourceWhileTheGhostsAlwaysSeeItBlurred)
{
    setBackBuffer(256, 128);
    CRefPtr<CBloomProbe> pipe = probe(true);
    // One bright 4 x 4 block: one texel of the quarter-size flare source.
    std::vector<float> bright(256 * 128 * 4, 0.0f);
    for (int y = 64; y < 68; ++y)
    {
        for (int x = 128; x < 132; ++x)
        {
            std::fill_n(bright.begin() + (y * 256 + x) * 4, 4, 40.0f);
        }
    }
    struct SResult
    {
        std::vector<float> streaks;
        std::vector<float> ghosts;
        float bloom = 0.0f;
    };
    auto run = [&](bool softer) {
        SHDRParameters parameters = pipe->getParameters();
        parameters.softerStreaks = softer;
        pipe->setParameters(parameters);
        uploadHalf(pipe->getBloomTarget(0)->getTexture(), bright);
        bloom(pipe.get());
        SResult result;
        result.streaks = floats(pipe->getStreakFilter()->getOutput()->getTexture());
        result.ghosts = floats(pipe->getFlareTargets()[1]->getTexture());
        result.bloom = floats(pipe->getBloomResult()->getTexture())[(66 * 256 + 130) * 4];
        return result;
    };
    const SResult sharp = run(false);
    const SResult soft = run(true);

    // The streak through the bright texel: the sharp source is far brighter there than its blurred spread.
    const std::size_t centre = (16 * 64 + 32) * 4;
    EXPECT_GT(sharp.streaks[centre], 4.0f * soft.streaks[centre]);
    EXPECT_GT(soft.streaks[centre], 0.0f);
    // The ghosts are drawn from the same blurred image either way.
    ASSERT_EQ(sharp.ghosts.size(), soft.ghosts.size());
    float largest = 0.0f;
    for (std::size_t i = 0; i < sharp.ghosts.size(); ++i)
    {
        ASSERT_NEAR(sharp.ghosts[i], soft.ghosts[i], 1e-3f + 1e-3f * sharp.ghosts[i]) << i / 4;
        largest = std::max(largest, sharp.ghosts[i]);
    }
    EXPECT_GT(largest, 0.0f);
    EXPECT_GT(sharp.bloom, 0.0f);
}
