/*
 * Renders small frames through the HDR pipe and reads the targets back to check its sizes,
 * exposure, eye adaptation, bloom, motion blur and film curve. Most tests make a pipe, choose the
 * light by its clear colour, an upload or a one-pixel child, run update and then prepare, and
 * compare texels or shader constants with values computed on the CPU. The adapted luminance
 * belongs to the camera and carries over from frame to frame, so frame counts and time steps
 * matter. Targets do not follow a new size until their resize callbacks are applied.
 */
#include "IKernel/Tests/PythonRunner.h"
#include "PostProcessTestSupport.h"

#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Tests/TempFolder.h"
#include "IRenderer/3DRenderer/CComputeShader.h"
#include "IRenderer/3DRenderer/CRenderTargetResizeCallbacks.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/Device/CDeviceCaps.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Pipes/CHDRPipe.h"
#include "ISceneGraph/Pipes/CMotionBlurPipe.h"
#include "ISceneGraph/Pipes/CNodePipe.h"
#include "ISceneGraph/Pipes/CPipeManager.h"
#include "ISceneGraph/Pipes/CPostFilter.h"
#include "ISceneGraph/Pipes/SRenderPipelineConfig.h"
#include "IRenderer/3DRenderer/SViewport.h"
#include "ISceneGraph/Pipes/PostPasses.h"
#include "OrvaneTestPaths.h"
#include "Platform/D3D11/RuntimeOptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>

using namespace Orvane::Engine;

namespace
{
    // With the camera's default film settings the bright pass exposes by a further sqrt(2)^-6, one
    // eighth of this: 0.0563282 / 8 = 0.0070410, the second constant checked in the manual path
    // test.
    constexpr float ManualExposure = 0.0563282f;

    // Light of one colour into one pixel of the target bound (the light buffer, as a child of the HDR pipe).
    class CBloomSpotPipe : public CRenderPipe
    {
    public:
        CBloomSpotPipe(CScene* scene, CShaderTechnique* technique, std::uint32_t x, std::uint32_t y)
            : CRenderPipe(scene, CNameTag("BloomSpot")), m_technique(technique), m_x(x), m_y(y)
        {
        }

        // The technique draws over the whole viewport, so shrinking the viewport to 1 x 1 at (m_x,
        // m_y) lights exactly one pixel. The old viewport is put back at the end, since the pipe
        // goes on drawing to its targets afterwards.
        void render(CCamera*) override
        {
            C3DRenderer* renderer = getRenderer();
            SViewport saved;
            renderer->getViewport(saved);
            SViewport pixel(1.0f, 1.0f);
            pixel.m_x = static_cast<float>(m_x);
            pixel.m_y = static_cast<float>(m_y);
            renderer->setViewport(pixel);
            // Blend, depth and raster state are reset so that the light replaces the pixel's value
            // whatever the previous draw had set.
            renderer->resetBlendState();
            renderer->resetDepthStencilState();
            renderer->resetRasterState();
            renderer->setColor(SColorF(m_light, m_light, m_light, 1.0f));
            PostPasses::drawNamed(renderer, m_technique, nullptr, {});
            renderer->setViewport(saved);
        }

        // Public so that a test can change the light between frames without building the pipe
        // again.
        float m_light = 1.0f;

    private:
        // Held without a reference: the test that makes the technique must keep it for as long as
        // this pipe may draw.
        CShaderTechnique* m_technique;
        std::uint32_t m_x;
        std::uint32_t m_y;
    };

    class HDRPipeTest : public Testing::CSharedPostProcessTest
    {
    protected:
        void SetUp() override
        {
            Testing::CPostProcessTest::SetUp();
            // The camera is made in m_scene, so it comes after the base set-up and, in TearDown,
            // goes before the base takes the scene down.
            m_camera = CRefPtr<CCamera>::adopt(new CPerspectiveCamera(CNameTag("HDRCamera"), m_scene.get()));
        }

        void TearDown() override
        {
            m_camera = nullptr;
            Testing::CPostProcessTest::TearDown();
        }

        // Creation goes through the pipe manager, which gives the pipe its managed ID. A failure
        // is recorded with the shader log but does not stop the test, and the empty pointer is
        // returned.
        CRefPtr<CHDRPipe> hdrPipe(bool lensFlares = true)
        {
            SRenderPipelineConfig config;
            config.lensFlares = lensFlares;
            CRefPtr<CHDRPipe> pipe;
            m_scene->getPipeManager()->createHDRPipe(pipe, CNameTag("HDR"), &config);
            EXPECT_TRUE(pipe) << log();
            return pipe;
        }

        // One frame of a pipe without children: its clear colour is the light buffer's content.
        void frame(CHDRPipe* pipe, float dt)
        {
            // update comes first because it hands over the time step by which prepare then moves
            // the adapted luminance.
            pipe->update(dt);
            pipe->prepare(m_camera.get());
        }

        // Looks among the loaded names and loads nothing itself; the result is null if the name is
        // missing or belongs to another type. The local reference ends on return, so the pointer
        // is good only while something else, usually the pipe, holds the technique.
        static CShaderTechnique* technique(const char* name)
        {
            CRefPtr<CNamed> found = CNameManager::findLoaded(CNameTag(name));
            return dynamic_cast<CShaderTechnique*>(found.get());
        }

        float adapted(CHDRPipe* pipe) { return floats(pipe->getAdaptedLuminance()->getTexture())[0]; }

        CRefPtr<CCamera> m_camera;
    };

    // A device at feature level 10.0 (shader model 4) in place of the fixture's: made per test, since a second
    // renderer cannot be made beside a suite's.
    class HDRPipeLevel10Test : public HDRPipeTest
    {
    public:
        // Hides the shared suite set-up of the base class, so no renderer for the whole suite is
        // made here.
        static void SetUpTestSuite() {}

    protected:
        void SetUp() override
        {
            HDRPipeTest::SetUp();
            // The camera belongs to the scene of the first renderer, so it is let go before the
            // restart and made again in the scene that follows. The feature level has to be set
            // before the restart, since a device takes its level when it is created.
            m_camera = nullptr;
            Orvane::D3D11::runtimeOptions().m_maxFeatureLevel = Orvane::D3D11::TFeatureLevel::Level10_0;
            restartRenderer();
            m_camera = CRefPtr<CCamera>::adopt(new CPerspectiveCamera(CNameTag("HDRCamera"), m_scene.get()));
        }

        void TearDown() override
        {
            HDRPipeTest::TearDown();
            // The options are global; without this reset the suites that follow would also get a
            // level 10.0 device.
            Orvane::D3D11::resetRuntimeOptions();
        }
    };
} // namespace

TEST(HDRPipeSizes, HistogramTilesGatherAndLoopFollowTheLightBuffer)
{
    const struct
    {
        std::uint32_t width, height, tilesX, tilesY, gatherX, gatherY, loop;
    } cases[] = {
        {1280, 720, 20, 12, 639, 359, 240},
        {1282, 722, 21, 12, 640, 360, 240},
        {64, 64, 1, 1, 31, 31, 1},
        {1, 1, 1, 1, 0, 0, 0},
    };
    for (const auto& c : cases)
    {
        // The rows fit a gather size of the half size less one, 640 - 1 = 639, and a loop size of
        // the whole tiles across times the tile rows. At 1282 wide a partial 21st column appears,
        // yet the loop stays at 20 x 12 = 240, and a 1 x 1 buffer has no whole tile and loops 0
        // times.
        const auto sizes = CHDRPipe::histogramSizes(c.width, c.height);
        EXPECT_EQ(sizes.tilesX, c.tilesX) << c.width;
        EXPECT_EQ(sizes.tilesY, c.tilesY) << c.width;
        EXPECT_EQ(sizes.gatherX, c.gatherX) << c.width;
        EXPECT_EQ(sizes.gatherY, c.gatherY) << c.width;
        EXPECT_EQ(sizes.loopSize, c.loop) << c.width;
    }
    // The chain starts at the largest level whose side, 2 to the power of the level, is still
    // below the shorter side of the image: 256 < 360 gives 8 and 128 < 150 gives 7. Equal is not
    // below, so 2 x 2 starts at level 0.
    EXPECT_EQ(CHDRPipe::luminanceStartLevel(640, 360), 8u);
    EXPECT_EQ(CHDRPipe::luminanceStartLevel(200, 150), 7u);
    EXPECT_EQ(CHDRPipe::luminanceStartLevel(3, 100), 1u);
    EXPECT_EQ(CHDRPipe::luminanceStartLevel(2, 2), 0u);
}

TEST_F(HDRPipeTest, TheDefaultCameraGivesTheFilmVectors)
{
    SVec3DF p1;
    SVec4DF p2;
    SVec2DF p3;
    m_camera->computeFilmCurve(p1, p2, p3);
    const float expected[9] = {-0.25457f, -0.063f, 1.35f, 0.12f, 0.18857f, 0.66593f, -0.54248f, 0.16665f, -0.11098f};
    // The three vectors are laid end to end, so the index printed on a failure tells the
    // component: 0 to 2 are p1, 3 to 6 are p2, 7 and 8 are p3.
    const float actual[9] = {p1.x, p1.y, p1.z, p2.x, p2.y, p2.z, p2.w, p3.x, p3.y};
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_NEAR(actual[i], expected[i], 2e-5f) << i;
    }

    // Without a toe the straight part runs through the origin: no toe segment.
    m_camera->m_toneCurve.x = 0.0f;
    m_camera->computeFilmCurve(p1, p2, p3);
    EXPECT_EQ(p1.x, 0.0f);
    EXPECT_EQ(p1.y, 0.0f);
    EXPECT_FLOAT_EQ(p1.z, 1.0f);
    EXPECT_EQ(p2.x, 0.0f);
    EXPECT_EQ(p2.y, 1.0f);
}

TEST_F(HDRPipeTest, TargetsFollowTheBackBufferAndTheSizeDependency)
{
    // The pipe sizes its targets from the back buffer, so the size is set before the pipe is made.
    setBackBuffer(1280, 720);
    CRefPtr<CHDRPipe> pipe = hdrPipe();
    ASSERT_TRUE(pipe->m_lightBuffer);
    CPipeManager* manager = m_scene->getPipeManager();
    EXPECT_EQ(pipe->getManager(), static_cast<CManager*>(manager));
    // The managed ID is the pipe's index in the manager's pool.
    EXPECT_EQ(manager->getPipePool()[pipe->getManagedID()], pipe.get());
    EXPECT_TRUE(pipe->m_clearColorEnabled && pipe->m_clearDepthEnabled && pipe->m_clearStencilEnabled);
    EXPECT_EQ(pipe->m_clearDepth, 1.0f);
    EXPECT_EQ(pipe->getBloomFormat(), PostPasses::FormatRGBA16F);
    EXPECT_TRUE(pipe->hasHistogram());
    CTexture* light = pipe->m_lightBuffer->getTexture();
    EXPECT_EQ(light->getWidth(), 1280u);
    EXPECT_EQ(light->getFormat(), PostPasses::FormatRGBA16F);
    EXPECT_EQ(light->getFilter(), TTexFilter::Trilinear);
    EXPECT_EQ(pipe->getHalfLightBuffer()->getTexture()->getWidth(), 640u);
    EXPECT_EQ(pipe->getLuminanceLevel(8)->getTexture()->getWidth(), 256u);
    EXPECT_EQ(pipe->getLuminanceLevel(0)->getTexture()->getFormat(), PostPasses::FormatR32F);
    // Target 0 has the full size; after it come pairs, each half as wide as the pair before, down
    // to 1280 / 32 = 40.
    const std::uint32_t bloomWidths[CHDRPipe::BloomTargets] = {1280, 640, 640, 320, 320, 160, 160, 80, 80, 40, 40};
    for (std::uint32_t i = 0; i < CHDRPipe::BloomTargets; ++i)
    {
        EXPECT_EQ(pipe->getBloomTarget(i)->getTexture()->getWidth(), bloomWidths[i]) << i;
    }
    ASSERT_EQ(pipe->getFlareTargets().getSize(), 6u);
    EXPECT_EQ(pipe->getFlareTargets()[5]->getTexture()->getHeight(), 180u);
    ASSERT_NE(pipe->getStreakFilter(), nullptr);
    EXPECT_EQ(pipe->getStreakFilter()->getWorkTargets().getSize(), 5u);
    ASSERT_NE(pipe->getCombineFilter(), nullptr);
    EXPECT_EQ(pipe->getCombineFilter()->getOutput(), pipe->getBloomResult());
    EXPECT_EQ(pipe->getHistogramReduced()->getTexture()->getWidth(), 16u);
    EXPECT_EQ(pipe->getHistogramReduced()->getTexture()->getFormat(), PostPasses::FormatRGBA32F);
    // The composite target is chosen while a frame is prepared, so a pipe that has drawn nothing
    // has none.
    EXPECT_EQ(pipe->getCompositeTarget(), nullptr);

    CRefPtr<CRenderTargetView> eye = m_renderer->getTextureManager()->createRenderTarget(
        CNameTag("HDRTestEye"), 1000, 600, PostPasses::FormatRGBA16F, 0, 0, false);
    pipe->setSizeDependency(CRefPtr<CTexture>(eye->getTexture()));
    for (CRenderTargetView* target : {pipe->m_lightBuffer.get(), pipe->getHalfLightBuffer(), pipe->getBloomTarget(7),
                                      pipe->getBloomTarget(9), pipe->getBloomResult()})
    {
        // A new dependency changes no texture by itself; the callbacks are run by hand here to
        // make the targets take the new size.
        target->applyResizeCallback();
    }
    EXPECT_EQ(light->getWidth(), 1000u);
    EXPECT_EQ(light->getHeight(), 600u);
    EXPECT_EQ(pipe->getBloomResult()->getTexture()->getWidth(), 1000u);
    EXPECT_EQ(pipe->getHalfLightBuffer()->getTexture()->getWidth(), 500u);
    // Sizes are cut to whole texels: 1000 / 16 = 62.5 becomes 62 and 600 / 16 = 37.5 becomes 37.
    EXPECT_EQ(pipe->getBloomTarget(7)->getTexture()->getWidth(), 62u);
    EXPECT_EQ(pipe->getBloomTarget(7)->getTexture()->getHeight(), 37u);
    // Target 9 keeps the size taken from the back buffer, 1280 / 32 = 40 by 720 / 32 = 22, and
    // does not go to 31 x 18 with the others.
    EXPECT_EQ(pipe->getBloomTarget(9)->getTexture()->getWidth(), 40u);
    EXPECT_EQ(pipe->getBloomTarget(9)->getTexture()->getHeight(), 22u);

    try
    {
        pipe->setSizeDependency(CRefPtr<CTexture>());
        ADD_FAILURE();
    }
    catch (const CInvalidArgumentException& e)
    {
        EXPECT_STREQ(e.getMessage().getBuffer(), "Texture dimension dependency cannot be nullptr.\n");
    }

    CRefPtr<CHDRPipe> plain = hdrPipe(false);
    EXPECT_TRUE(plain->getFlareTargets().isEmpty());
    EXPECT_EQ(plain->getStreakFilter(), nullptr);
}

TEST_F(HDRPipeTest, ParametersReachTheStreakAndMotionBlurFilters)
{
    setBackBuffer(64, 32);
    CRefPtr<CHDRPipe> pipe = hdrPipe();
    CStreakPostFilter* streak = pipe->getStreakFilter();
    ASSERT_NE(streak, nullptr);
    // The defaults are pushed at construction: (1, 0.187) normalised, times the spread.
    const float length = std::sqrt(1.0f + 0.187f * 0.187f);
    EXPECT_FLOAT_EQ(streak->m_direction.x, 1.2f / length);
    EXPECT_FLOAT_EQ(streak->m_direction.y, 0.187f * 1.2f / length);
    EXPECT_EQ(streak->m_passCount, 4u);

    // Pairs of the count asked for and the passes that result, held between 2 and 4. A count of -1
    // ends at the upper limit, as it would if read as an unsigned number.
    const std::int32_t counts[][2] = {{0, 2}, {1, 2}, {3, 3}, {7, 4}, {-1, 4}};
    for (const auto& c : counts)
    {
        SHDRParameters parameters = pipe->getParameters();
        parameters.streakCount = c[0];
        pipe->setParameters(parameters);
        EXPECT_EQ(streak->m_passCount, static_cast<std::uint32_t>(c[1])) << c[0];
    }
    SHDRParameters parameters = pipe->getParameters();
    // A zero direction has no length to divide by; it has to stay zero and not turn into NaN.
    parameters.streakDirection = SVec2DF(0.0f, 0.0f);
    parameters.streakAttenuation = 0.5f;
    parameters.streakIntensity = 2.0f;
    pipe->setParameters(parameters);
    EXPECT_EQ(streak->m_direction.x, 0.0f);
    EXPECT_EQ(streak->m_direction.y, 0.0f);
    EXPECT_EQ(streak->m_attenuation, 0.5f);
    EXPECT_EQ(streak->m_intensity, 2.0f);

    EXPECT_EQ(pipe->getMotionBlurPipe(), nullptr);
    // No motion blur pipe exists yet to receive this rate. Enabling motion blur replaces the 30
    // with the new pipe's own 120.
    parameters.targetFPS = 30;
    pipe->setParameters(parameters);
    CRefPtr<CRenderTargetView> velocity = floatTarget(64, 32);
    pipe->enableMotionBlur(CRefPtr<CTexture>(velocity->getTexture()), CRefPtr<CTexture>());
    ASSERT_NE(pipe->getMotionBlurPipe(), nullptr);
    EXPECT_EQ(pipe->getParameters().targetFPS, 120u) << "the new pipe's rate is taken over";
    EXPECT_EQ(pipe->getMotionBlurPipe()->getFilter()->getInputs()[0].get(), pipe->m_lightBuffer->getTexture());
    parameters = pipe->getParameters();
    // From here on the rate is passed on to the filter, where 0 is raised to 1.
    parameters.targetFPS = 0;
    pipe->setParameters(parameters);
    EXPECT_EQ(pipe->getMotionBlurPipe()->getFilter()->m_targetFPS, 1u);
}

TEST_F(HDRPipeTest, TheManualPathComposesTheFilmCurveOfTheExposedLight)
{
    setBackBuffer(8, 4);
    CRefPtr<CHDRPipe> pipe = hdrPipe();
    m_camera->m_useAutoExposure = false;
    // Toe, straight part and shoulder in one light buffer.
    const float light[3] = {1.0f, 5.0f, 20.0f};
    pipe->m_clearColor = SColorF(light[0], light[1], light[2], 1.0f);

    // Before the first offscreen pass the on-screen pass only visits the children and clears.
    CRefPtr<CRenderTargetView> screen = floatTarget(8, 4);
    // The screen starts at 0.5 so that the 0.25 read back can only have come from the pass under
    // test.
    fill(screen->getTexture(), 0.5f, 0.5f, 0.5f, 0.5f);
    PostPasses::bindTarget(m_renderer.get(), screen.get());
    pipe->m_clearColor = SColorF(0.25f, 0.25f, 0.25f, 1.0f);
    pipe->render(m_camera.get());
    EXPECT_EQ(floats(screen->getTexture())[0], 0.25f);
    // The light for the curve is put back before the first offscreen frame.
    pipe->m_clearColor = SColorF(light[0], light[1], light[2], 1.0f);

    frame(pipe.get(), 1.0f / 60.0f);
    EXPECT_FALSE(m_camera->hasExposureTextures()) << "the manual path leaves the camera's luminance alone";
    EXPECT_NEAR(constantFloat(technique("_orvane_hdrCompositeNoAutoExposureTech"), "g_exposure"), ManualExposure, 1e-7f);
    EXPECT_NEAR(constantFloat(technique("_orvane_hdrBrightPassNoAutoExposureTech"), "g_exposure"), 0.0070410f, 1e-7f);
    // The composite is drawn into bloom target 0, the bright pass's own target, so the bright-pass
    // image is no longer there once a frame is done.
    ASSERT_EQ(pipe->getCompositeTarget(), pipe->getBloomTarget(0));

    Testing::CTempFolder folder;
    {
        // The block closes the request before Python opens it. Its first line holds the curve's
        // settings, the others one exposed light each; nine digits are enough to carry a float
        // through text unchanged.
        std::ofstream request(folder / "film.in");
        request << "0.35 0.8 0.45 8.3\n";
        request.precision(9);
        for (float l : light)
        {
            request << l * ManualExposure << "\n";
        }
    }
    const std::string command = std::string("/usr/bin/python3 ") + ORVANE_TEST_DIR + "/FilmCurveCheck.py " +
                                (folder / "film.in") + " " + (folder / "film.out");
    ASSERT_EQ(Orvane::Engine::Testing::runPython(command), 0) << "needs /usr/bin/python3 with numpy (Debian python3-numpy)";
    std::ifstream answer(folder / "film.out");
    float expected[3];
    answer >> expected[0] >> expected[1] >> expected[2];
    const std::vector<float> composed = floats(pipe->getCompositeTarget()->getTexture());
    for (int c = 0; c < 3; ++c)
    {
        EXPECT_NEAR(composed[c], expected[c], 2e-3f) << c;
    }
    EXPECT_GT(expected[2], 0.9f);

    // From now on the on-screen pass copies the composite and leaves the children out.
    CRefPtr<CNodePipe> child;
    m_scene->getPipeManager()->createNodePipe(child, CNameTag("HDRChild"));
    // The child paints 9 over whatever is bound, so any pass that runs it shows: the on-screen
    // copy must not, the disabled pipe must.
    child->m_clearColorEnabled = true;
    child->m_clearColor = SColorF(9.0f, 9.0f, 9.0f, 9.0f);
    pipe->addChild(child.get());
    PostPasses::bindTarget(m_renderer.get(), screen.get());
    pipe->render(m_camera.get());
    const std::vector<float> shown = floats(screen->getTexture());
    for (int c = 0; c < 3; ++c)
    {
        EXPECT_NEAR(shown[c], composed[c], 1e-6f) << c;
    }

    // A disabled pipe runs only its children and leaves its targets alone.
    pipe->m_enabled = false;
    // A clear colour that differs from the last frame's: if the disabled pipe still cleared its
    // light buffer, 100 would be read there and not 1.
    pipe->m_clearColor = SColorF(100.0f, 100.0f, 100.0f, 1.0f);
    pipe->prepare(m_camera.get());
    EXPECT_EQ(floats(pipe->m_lightBuffer->getTexture())[0], light[0]);
    PostPasses::bindTarget(m_renderer.get(), screen.get());
    pipe->render(m_camera.get());
    EXPECT_EQ(floats(screen->getTexture())[0], 9.0f);
    pipe->removeChild(child.get(), true);
}

namespace
{
    // The final programs' rule: towards the measured luminance at the rate per second, within the range.
    float adaptStep(float previous, float measured, float dt, float rate, float minLum, float maxLum)
    {
        // The share of the gap closed depends on time and not on the number of frames: at a rate
        // of 3 and a step of 0.1 it is 1 - exp(-0.3) = 0.26, so an eye at 0 facing 1000 goes to
        // about 259. The range is applied to the result of every step, so an eye starting at 0 is
        // at least at minLum after one.
        return std::clamp(previous + (measured - previous) * (1.0f - std::exp(-dt * rate)), minLum, maxLum);
    }

    // The luminance the histogram measures on a constant image: the centre of its bin.
    float histogramMeasure(float luminance, float minEV, float maxEV)
    {
        // Scale and bias map the exposure range onto 0 to 1. With the constants checked in the
        // next test, 0.0708717 and -0.1764706, a luminance of 1000 has a log2 of 9.966 and lands
        // at 0.530, in bin 8. That bin's centre, 8.5 / 16, maps back to about 1014, which is what
        // the eye then adapts to.
        const float scale = 1.0f / (maxEV - minEV);
        const float bias = -(minEV * scale);
        const float t = std::clamp(std::log2(luminance) * scale + bias, 0.0f, 1.0f);
        // The top of the range gives 16, one past the last bin, and is counted in bin 15.
        const float bin = std::min(std::floor(t * 16.0f), 15.0f);
        return std::exp2(((bin + 0.5f) / 16.0f - bias) / scale);
    }
} // namespace

TEST_F(HDRPipeTest, TheHistogramAdaptsTheCameraTowardsTheSceneLuminance)
{
    setBackBuffer(128, 96);
    CRefPtr<CHDRPipe> pipe = hdrPipe();
    ASSERT_TRUE(pipe->hasHistogram());
    const float luminance = 1000.0f;
    pipe->m_clearColor = SColorF(luminance, luminance, luminance, 1.0f);
    const float minLum = std::exp2(m_camera->m_minExposure);
    const float maxLum = std::exp2(m_camera->m_maxExposure);
    EXPECT_NEAR(minLum, 5.656854f, 1e-5f);
    EXPECT_NEAR(maxLum, 92681.9f, 0.1f);
    const float measured = histogramMeasure(luminance, m_camera->m_minHistogramExposure, m_camera->m_maxHistogramExposure);

    // The expected luminance is carried along with the camera's own. Both start from 0, so a frame
    // that is skipped or adapted twice shows in every later comparison.
    float expected = 0.0f;
    const float dt = 0.1f;
    for (int i = 0; i < 6; ++i)
    {
        frame(pipe.get(), dt);
        expected = adaptStep(expected, measured, dt, m_camera->m_eyeAdaptationRate, minLum, maxLum);
        ASSERT_NE(pipe->getAdaptedLuminance(), nullptr);
        EXPECT_NEAR(adapted(pipe.get()), expected, expected * 2e-3f) << "frame " << i;
    }

    CShaderTechnique* final = technique("_orvane_lumHistogramFinalTech");
    EXPECT_NEAR(constantFloat(final, "g_histogramParams", 0), 0.0708717f, 1e-6f);
    EXPECT_NEAR(constantFloat(final, "g_histogramParams", 1), -0.1764706f, 1e-6f);
    EXPECT_FLOAT_EQ(constantFloat(final, "g_eyeAdaptationParams", 0), 0.8f);
    EXPECT_FLOAT_EQ(constantFloat(final, "g_eyeAdaptationParams", 1), 0.99f);
    EXPECT_FLOAT_EQ(constantFloat(final, "g_dt"), dt);
    // A 128 x 96 light buffer: 64 x 48 at half size, 2 x 2 tiles, rows of four tiles.
    ASSERT_NE(pipe->getHistogramBuffer(), nullptr);
    // The buffer has one row per tile: 64 / 32 = 2 across and 48 / 32 = 1.5, rounded up to 2,
    // down.
    EXPECT_EQ(pipe->getHistogramBuffer()->getTexture()->getHeight(), 4u);
    EXPECT_FLOAT_EQ(constantFloat(technique("_orvane_lumHistogramReduceTech"), "g_invHistogramHeight"), 0.25f);
    // Every pixel lands in one bin: 16 bins, the counts summed over the tiles.
    const std::vector<float> reduced = floats(pipe->getHistogramReduced()->getTexture());
    float total = 0.0f;
    for (int bin = 0; bin < 16; ++bin)
    {
        // The count stands in the first of the four channels, hence the step of 4. The sum over
        // the bins must be the number of half-size pixels, 64 x 48 = 3072, so no pixel is lost or
        // counted twice, not even in the half-filled lower tiles.
        total += reduced[bin * 4];
    }
    EXPECT_EQ(total, 64.0f * 48.0f);

    // Each camera adapts on its own, from 0.
    CRefPtr<CCamera> other = CRefPtr<CCamera>::adopt(new CPerspectiveCamera(CNameTag("HDRCamera2"), m_scene.get()));
    // The pipe is the same and has adapted for six frames already; a result one step away from 0
    // shows that the state is kept with the camera.
    pipe->update(dt);
    pipe->prepare(other.get());
    EXPECT_NEAR(adapted(pipe.get()), adaptStep(0.0f, measured, dt, 3.0f, minLum, maxLum), 0.01f);

    // A window resize changes the tile count and so the histogram buffer.
    setBackBuffer(320, 96);
    // Setting the back buffer does not resize the targets here, so their callbacks are applied
    // before the next frame.
    for (std::uint32_t i = 0; i < CHDRPipe::BloomTargets; ++i)
    {
        pipe->getBloomTarget(i)->applyResizeCallback();
    }
    pipe->m_lightBuffer->applyResizeCallback();
    pipe->getHalfLightBuffer()->applyResizeCallback();
    frame(pipe.get(), dt);
    // The half size is now 160 x 48: 5 tiles across times 2 down.
    EXPECT_EQ(pipe->getHistogramBuffer()->getTexture()->getHeight(), 10u);
}

TEST_F(HDRPipeLevel10Test, BelowShaderModel5TheLuminanceChainAdaptsAndAgreesWithTheHistogram)
{
    // Checked first, because on a higher shader model the pipe would take the histogram path and
    // the rest would test the wrong thing.
    ASSERT_EQ(m_renderer->getDeviceCaps()->getCapabilities().m_shaderModelMajor, 4u);
    setBackBuffer(400, 300);
    CRefPtr<CHDRPipe> pipe = hdrPipe();
    EXPECT_EQ(pipe->getBloomFormat(), PostPasses::FormatR11G11B10F);
    EXPECT_EQ(pipe->getBloomTarget(3)->getTexture()->getFormat(), PostPasses::FormatR11G11B10F);
    EXPECT_FALSE(pipe->hasHistogram());
    const float luminance = 1000.0f;
    pipe->m_clearColor = SColorF(luminance, luminance, luminance, 1.0f);
    const float minLum = std::exp2(m_camera->m_minExposure);
    const float maxLum = std::exp2(m_camera->m_maxExposure);

    float expected = 0.0f;
    const float dt = 0.25f;
    for (int i = 0; i < 8; ++i)
    {
        frame(pipe.get(), dt);
        // The target here is the luminance itself and not the centre of a bin: the chain averages
        // log2 luminance, which on a uniform image gives back the exact value.
        expected = adaptStep(expected, luminance, dt, m_camera->m_eyeAdaptationRate, minLum, maxLum);
        EXPECT_NEAR(adapted(pipe.get()), expected, expected * 2e-3f) << "frame " << i;
    }
    EXPECT_EQ(pipe->getHistogramBuffer(), nullptr);
    // 200 x 150 at half size starts the chain at 128 x 128; the larger level stays unused.
    EXPECT_NEAR(floats(pipe->getLuminanceLevel(7)->getTexture())[0], std::log2(luminance), 1e-3f);
    // The frames never draw level 8, so it still reads 0.
    EXPECT_EQ(floats(pipe->getLuminanceLevel(8)->getTexture())[0], 0.0f);
    CShaderTechnique* final = technique("_orvane_hdrFinalLuminanceTech");
    EXPECT_FLOAT_EQ(constantFloat(final, "g_minLum"), minLum);
    EXPECT_FLOAT_EQ(constantFloat(final, "g_maxLum"), maxLum);

    // Adapted for long (ten seconds more, in four frames), chain and histogram agree within one bin (of 16 over
    // the histogram range).
    for (int i = 0; i < 4; ++i)
    {
        // At a step of 2.5 seconds nearly the whole remaining gap closes in each frame, so what is
        // left is the difference between the two ways of measuring.
        frame(pipe.get(), 2.5f);
    }
    const float histogram = histogramMeasure(luminance, m_camera->m_minHistogramExposure, m_camera->m_maxHistogramExposure);
    const float binWidth = (m_camera->m_maxHistogramExposure - m_camera->m_minHistogramExposure) / 16.0f;
    // The histogram reports bin centres in log2 steps, so the comparison is made in log2 as well,
    // where the bins all have the same width.
    EXPECT_LE(std::abs(std::log2(adapted(pipe.get())) - std::log2(histogram)), binWidth);

    // The bright pass and composite draw with the adapted exposure.
    EXPECT_FLOAT_EQ(constantFloat(technique("_orvane_hdrBrightPassTech"), "g_bloomThreshold"), 6.0f);
    EXPECT_FLOAT_EQ(constantFloat(technique("_orvane_hdrCompositeTech"), "g_wtpFactor"), 0.3f);
}

TEST_F(HDRPipeTest, EveryProgramOfThePipesCompiles)
{
    // Programs are asked for one by one by name, so a failure names the program and prints the log
    // with it. Some of them would not be reached by a single pipe, which uses either the histogram
    // or the luminance chain.
    CShaderManager* shaders = m_renderer->getShaderManager();
    EXPECT_TRUE(shaders->findVertexShader(CNameTag("_orvane_passThrough"))) << log();
    const char* pixel[] = {"_orvane_gaussian5x5", "_orvane_gaussian5x5Add", "_orvane_hdrInitialLuminance",
                           "_orvane_hdrFinalLuminance", "_orvane_hdrBrightPass", "_orvane_hdrBrightPassNoAutoExposure",
                           "_orvane_hdrComposite", "_orvane_hdrCompositeNoAutoExposure", "_orvane_hdrStreak",
                           "_orvane_hdrGhost", "_orvane_hdrDownsampleThreshold", "_orvane_upscaleAdd",
                           "_orvane_downscaleBloom", "_orvane_compositeLensAndBloom", "_orvane_composite4",
                           "_orvane_lumHistogramReduce", "_orvane_lumHistogramFinal", "_orvane_ps_MotionBlur"};
    for (const char* name : pixel)
    {
        EXPECT_TRUE(shaders->findPixelShader(CNameTag(name))) << name << "\n" << log();
    }
    EXPECT_TRUE(shaders->findComputeShader(CNameTag("_orvane_lumHistogram"))) << log();

    // The lens images load as the pipe asks for them.
    CRefPtr<CHDRPipe> pipe = hdrPipe();
    const struct
    {
        const char* path;
        std::uint32_t format, width;
    } images[] = {{CHDRPipe::GhostGradientPath, 28, 64}, {CHDRPipe::ScreenDirtPath, 29, 128}};
    for (const auto& image : images)
    {
        // The format is compared as well as the width, so an image that loads but is stored in
        // another format than asked for fails too.
        CRefPtr<CTexture> texture = m_renderer->getTextureManager()->loadTexture(CString(image.path), image.format, false);
        ASSERT_TRUE(texture) << image.path << log();
        EXPECT_EQ(texture->getWidth(), image.width);
        EXPECT_EQ(texture->getFormat(), image.format);
    }
}

TEST_F(HDRPipeTest, ABrightPassWithoutTheColourMatrixIsRefused)
{
    Testing::CTempFolder folder;
    const std::string path = folder / "noMatrix.psh";
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before a shader is built from it. The program is valid but does not declare g_matXYZToRGB.
    std::ofstream(path) << "#include \"$StdShaderLib/postProcess.fxh\"\n"
                           "cbuffer C : register(b0) { float g_exposure; };\n"
                           "Texture2D tex : register(t0); SamplerState s : register(s0);\n"
                           "float4 PSMain(PostProcessPSInput i) : SV_Target\n"
                           "{ return tex.Sample(s, i.texCoord0.xy) * g_exposure; }\n";
    for (const char* shader : {"_orvane_hdrBrightPass", "_orvane_hdrBrightPassNoAutoExposure"})
    {
        // The replacement has to be in place before the pipe's constructor asks for the shader. It
        // is scoped to one round, and the two bright passes are tried in turn because the pipe
        // needs the matrix in both.
        const CReplacedShader replaced(shader, path);
        try
        {
            // Built directly and not through the pipe manager, so that the constructor's exception
            // arrives here.
            CHDRPipe pipe(m_scene.get(), CNameTag("Refused"), nullptr);
            ADD_FAILURE() << shader;
        }
        catch (const CInternalErrorException& e)
        {
            EXPECT_STREQ(e.getMessage().getBuffer(), "Could not find constant g_matXYZToRGB!\n");
        }
    }
}

TEST(PostTextures, TheFilesAreWhatTheirGeneratorMakes)
{
    const std::string folder = std::string(ORVANE_SOURCE_DIR) + "/Data/Engine/Textures/Post/";
    Testing::CTempFolder temp;
    ASSERT_EQ(Orvane::Engine::Testing::runPython("/usr/bin/python3 '" + folder + "make_post_textures.py' '" + std::string(temp.path()) + "'"), 0);
    for (const char* name : {"lens_ghost_gradient.png", "T_ScreenDirt.tga"})
    {
        // Both files are read in binary mode and compared byte for byte, so a changed image must
        // come with a changed generator and the reverse.
        std::ifstream made(temp / name, std::ios::binary);
        std::ifstream kept(folder + name, std::ios::binary);
        const std::string a((std::istreambuf_iterator<char>(made)), std::istreambuf_iterator<char>());
        const std::string b((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
        // Two files that cannot be opened would both read as empty and compare equal; this check
        // rules that out.
        EXPECT_FALSE(a.empty()) << name;
        EXPECT_EQ(a, b) << name;
    }
}

// The composite takes the motion blur's place: it reads the blur's taps of the light itself, and shows what the
// blur pass would have drawn (judged against that pass's own output, composed as a sharp light buffer).
TEST_F(HDRPipeTest, TheCompositeBlursTheLightAsTheMotionBlurPassWhileThatPipeIsEnabled)
{
    setBackBuffer(8, 4);
    CRefPtr<CHDRPipe> pipe = hdrPipe(false);
    m_camera->m_useAutoExposure = false;
    // The light alone: no bloom added to either composite.
    m_camera->m_bloomMagnitude = 0.0f;
    // The light buffer keeps what is written into it: dark left half, bright right half, brighter downwards.
    pipe->m_clearColorEnabled = false;
    std::vector<float> light;
    for (int y = 0; y < 4; ++y)
    {
        for (int x = 0; x < 8; ++x)
        {
            // The edge lies between columns 3 and 4. Column 3 is dark, so any light found there in
            // a composite has been carried over the edge by the blur. The rows hold 4, 8, 12 and
            // 16, which would also show a blur reading from the wrong row.
            const float value = x < 4 ? 0.0f : 4.0f * static_cast<float>(y + 1);
            light.insert(light.end(), {value, value, value, 1.0f});
        }
    }
    uploadHalf(pipe->m_lightBuffer->getTexture(), light);
    // The upper rows move half the screen per frame to the right, at half the target rate of motion (encoded as
    // the G-buffer's velocity: 0.5 + sqrt(0.5) / 2 for one half); the lower rows stand still (0.5 for none).
    CRefPtr<CRenderTargetView> velocity = floatTarget(8, 4);
    std::vector<float> velocities;
    for (int y = 0; y < 4; ++y)
    {
        for (int x = 0; x < 8; ++x)
        {
            velocities.insert(velocities.end(), {y < 2 ? 0.85355339f : 0.5f, 0.5f, 0.0f, 0.0f});
        }
    }
    upload(velocity->getTexture(), velocities);
    pipe->enableMotionBlur(CRefPtr<CTexture>(velocity->getTexture()), CRefPtr<CTexture>());
    CMotionBlurPipe* motion = pipe->getMotionBlurPipe();

    // The sharp frame is the control: pixel (3, 0) must be black without the blur, or the check
    // with the blur on would prove nothing.
    motion->m_enabled = false;
    frame(pipe.get(), 1.0f / 60.0f);
    EXPECT_EQ(floats(pipe->getCompositeTarget()->getTexture())[3 * 4], 0.0f) << "the sharp light buffer";

    motion->m_enabled = true;
    CTexture* output = motion->getFilter()->getOutput()->getTexture();
    // The blur pass's output is cleared to 0 so that anything the pass drew during the next frame
    // would be seen in it.
    fill(output, 0.0f, 0.0f, 0.0f, 0.0f);
    frame(pipe.get(), 1.0f / 60.0f);
    const std::vector<float> blurred = floats(pipe->getCompositeTarget()->getTexture());
    EXPECT_GT(blurred[3 * 4], 0.0f) << "the blurred image";
    // Pixel (3, 3) sits at the same edge as (3, 0) but in a row that does not move.
    EXPECT_EQ(blurred[(3 * 8 + 3) * 4], 0.0f) << "a still pixel keeps its own light";
    EXPECT_TRUE(motion->m_blurredByOwner);
    EXPECT_EQ(floats(output)[3 * 4], 0.0f) << "the blur pass draws nothing of its own";

    // The blur pass's own picture of the same light, composed as a sharp light buffer.
    motion->getFilter()->apply();
    uploadHalf(pipe->m_lightBuffer->getTexture(), floats(output));
    motion->m_enabled = false;
    frame(pipe.get(), 1.0f / 60.0f);
    const std::vector<float> reference = floats(pipe->getCompositeTarget()->getTexture());
    ASSERT_EQ(blurred.size(), reference.size());
    for (std::size_t i = 0; i < blurred.size(); ++i)
    {
        // The blur pass stores its picture in half floats, which the composite's own taps skip.
        EXPECT_NEAR(blurred[i], reference[i], 2e-3f) << i;
    }

    // A velocity texture of another size than the light: the blur pass draws, and the composite shows its picture.
    CRefPtr<CRenderTargetView> larger = floatTarget(16, 8);
    // 16 x 8 against a light buffer of 8 x 4, with every texel moving as the upper rows did
    // before.
    fill(larger->getTexture(), 0.85355339f, 0.5f, 0.0f, 0.0f);
    pipe->enableMotionBlur(CRefPtr<CTexture>(larger->getTexture()), CRefPtr<CTexture>());
    // The light buffer still holds the blurred picture from the comparison above, so the original
    // is uploaded again.
    uploadHalf(pipe->m_lightBuffer->getTexture(), light);
    frame(pipe.get(), 1.0f / 60.0f);
    // The pipe is fetched again after the second call to enableMotionBlur, since the earlier
    // pointer need not be the one in use now.
    EXPECT_FALSE(pipe->getMotionBlurPipe()->m_blurredByOwner);
    EXPECT_GT(floats(pipe->getMotionBlurPipe()->getFilter()->getOutput()->getTexture())[3 * 4], 0.0f);
    EXPECT_GT(floats(pipe->getCompositeTarget()->getTexture())[3 * 4], 0.0f) << "the blur pass's picture";
}

// White light above the bloom threshold blooms white: the bright pass keeps the chromaticity, the blur chain
// of a uniform image keeps it uniform; light below the threshold leaves no bloom.
TEST_F(HDRPipeTest, WhiteLightBloomsWhiteAndLightBelowTheThresholdNotAtAll)
{
    setBackBuffer(16, 8);
    CRefPtr<CHDRPipe> pipe = hdrPipe(false);
    m_camera->m_useAutoExposure = false;
    // The bright pass's manual exposure. Dividing a wanted value by it gives the light that
    // reaches the threshold test with that value: 2.5 lies above the threshold of 1, and 0.7 below
    // it.
    const float brightExposure = std::pow(std::sqrt(2.0f), -(m_camera->m_bloomThreshold + m_camera->m_apertureSize));
    struct SCase
    {
        float m_light;
        bool m_blooms;
    };
    for (const SCase& c : {SCase{2.5f / brightExposure, true}, SCase{0.7f / brightExposure, false}})
    {
        SCOPED_TRACE(c.m_light);
        pipe->m_clearColor = SColorF(c.m_light, c.m_light, c.m_light, 1.0f);
        frame(pipe.get(), 1.0f / 60.0f);
        const std::vector<float> bloom = floats(pipe->getBloomResult()->getTexture());
        ASSERT_GE(bloom.size(), 4u);
        double energy[3] = {0.0, 0.0, 0.0};
        // Steps over whole texels and adds up the three colours; alpha is left out, as it is no
        // light.
        for (std::size_t i = 0; i < bloom.size(); i += 4)
        {
            for (int k = 0; k < 3; ++k)
            {
                energy[k] += bloom[i + k];
            }
        }
        if (!c.m_blooms)
        {
            for (double e : energy)
            {
                // Exactly zero, not nearly: the threshold must cut the light off and not just dim
                // it.
                EXPECT_EQ(e, 0.0);
            }
            continue;
        }
        // Green is the divisor for both ratios below, so a black bloom has to end the test here.
        ASSERT_GT(energy[1], 0.0);
        EXPECT_NEAR(energy[0] / energy[1], 1.0, 0.01);
        EXPECT_NEAR(energy[2] / energy[1], 1.0, 0.01);
    }
}

namespace HDRBloomReference
{
    // RGB images in doubles, read with the clamped addressing of the pipe's samplers.
    struct SImage
    {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::vector<double> rgb;

        SImage(std::uint32_t w, std::uint32_t h) : width(w), height(h), rgb(std::size_t{w} * h * 3, 0.0) {}

        // Checks no bounds and is meant for pixels inside the image; reads that may go past an
        // edge use clamped, which takes signed coordinates for that reason.
        double& at(std::uint32_t x, std::uint32_t y, int c) { return rgb[(std::size_t{y} * width + x) * 3 + c]; }
        double clamped(int x, int y, int c) const
        {
            x = std::clamp(x, 0, static_cast<int>(width) - 1);
            y = std::clamp(y, 0, static_cast<int>(height) - 1);
            return rgb[(std::size_t(y) * width + x) * 3 + c];
        }
        // Bilinear at texture coordinates (u, v).
        double bilinear(double u, double v, int c) const
        {
            // Texel centres lie at (i + 0.5) / width, so after taking off the half a whole number
            // means exactly one texel. With u = 0.5 / width, x is 0 and the neighbour has no
            // weight.
            const double x = u * width - 0.5;
            const double y = v * height - 0.5;
            // x can be negative near the left edge, where a plain cast would round towards zero.
            // For u = 0, x is -0.5: floor gives -1 and a weight of 0.5, and clamping makes both
            // neighbours texel 0.
            const int x0 = static_cast<int>(std::floor(x));
            const int y0 = static_cast<int>(std::floor(y));
            const double fx = x - x0;
            const double fy = y - y0;
            return (1.0 - fy) * ((1.0 - fx) * clamped(x0, y0, c) + fx * clamped(x0 + 1, y0, c)) +
                   fy * ((1.0 - fx) * clamped(x0, y0 + 1, c) + fx * clamped(x0 + 1, y0 + 1, c));
        }
    };

    std::uint32_t scaled(std::uint32_t size, double ratio)
    {
        // Cuts to whole pixels but never below one: 48 / 32 = 1.5 gives 1, and a size of 20 at the
        // same ratio would give 1 and not 0.
        return std::max(1u, static_cast<std::uint32_t>(size * ratio));
    }

    // Four bilinear taps a source texel apart around each target pixel's centre, averaged.
    SImage downsample(const SImage& source, std::uint32_t width, std::uint32_t height)
    {
        SImage out(width, height);
        // One source texel to each side. When the size is exactly halved, the target's centre
        // falls on a corner between four source texels, so each bilinear tap averages 2 x 2 of
        // them and the four taps together weigh a 4 x 4 block evenly.
        const double ox = 1.0 / source.width;
        const double oy = 1.0 / source.height;
        for (std::uint32_t y = 0; y < height; ++y)
        {
            for (std::uint32_t x = 0; x < width; ++x)
            {
                const double u = (x + 0.5) / width;
                const double v = (y + 0.5) / height;
                for (int c = 0; c < 3; ++c)
                {
                    out.at(x, y, c) = 0.25 * (source.bilinear(u - ox, v - oy, c) + source.bilinear(u + ox, v - oy, c) +
                                              source.bilinear(u - ox, v + oy, c) + source.bilinear(u + ox, v + oy, c));
                }
            }
        }
        return out;
    }

    // Nine point taps a texel apart along x, then along y, Gaussian of sigma 2.5 normalised to 1.
    SImage blur(const SImage& source)
    {
        // The weights are divided by their sum when used, so a uniform image keeps its value and
        // the blur spreads light without adding any; the centre tap weighs about 0.17.
        double weights[9];
        double sum = 0.0;
        for (int i = 0; i < 9; ++i)
        {
            weights[i] = std::exp(-(i - 4.0) * (i - 4.0) / (2.0 * 2.5 * 2.5));
            sum += weights[i];
        }
        SImage along(source.width, source.height);
        SImage out(source.width, source.height);
        for (int pass = 0; pass < 2; ++pass)
        {
            // The second pass reads what the first wrote. Each pass needs a target of its own,
            // because writing in place would feed pixels that are already blurred into their
            // neighbours.
            const SImage& from = pass == 0 ? source : along;
            SImage& to = pass == 0 ? along : out;
            for (std::uint32_t y = 0; y < source.height; ++y)
            {
                for (std::uint32_t x = 0; x < source.width; ++x)
                {
                    for (int c = 0; c < 3; ++c)
                    {
                        double value = 0.0;
                        for (int i = 0; i < 9; ++i)
                        {
                            const int dx = pass == 0 ? i - 4 : 0;
                            const int dy = pass == 0 ? 0 : i - 4;
                            value += weights[i] / sum * from.clamped(static_cast<int>(x) + dx, static_cast<int>(y) + dy, c);
                        }
                        to.at(x, y, c) = value;
                    }
                }
            }
        }
        return out;
    }

    // The coarse level filtered up to the fine one's size and added to it.
    SImage upscaleAdd(const SImage& coarse, const SImage& fine)
    {
        SImage out = fine;
        for (std::uint32_t y = 0; y < fine.height; ++y)
        {
            for (std::uint32_t x = 0; x < fine.width; ++x)
            {
                for (int c = 0; c < 3; ++c)
                {
                    // The coarse level is added in full, not averaged in, so brightness grows with
                    // the number of levels: a uniform 1 through the six levels comes out as 6.
                    out.at(x, y, c) += coarse.bilinear((x + 0.5) / fine.width, (y + 0.5) / fine.height, c);
                }
            }
        }
        return out;
    }

    // The bloom of a bright-pass image: down to 1/32 of its size, back up through blurred levels, blurred once
    // more at full size.
    SImage bloom(const SImage& bright)
    {
        std::vector<SImage> levels{bright};
        // Each size is worked out from the full size and not from the level before, so rounding
        // does not pile up. For 64 x 48 the levels are 32 x 24, 16 x 12, 8 x 6, 4 x 3 and 2 x 1.
        for (double ratio : {0.5, 0.25, 0.125, 0.0625, 0.03125})
        {
            levels.push_back(downsample(levels.back(), scaled(bright.width, ratio), scaled(bright.height, ratio)));
        }
        SImage up = blur(levels.back());
        // The index is lowered in the condition, so the body runs with 4 down to 0 and the
        // unsigned counter is never used past zero. Level 5 is left out because it is already in
        // up; the round with 0 adds the bright image itself and gives the last blur at full size.
        for (std::size_t i = levels.size() - 1; i-- > 0;)
        {
            up = upscaleAdd(up, levels[i]);
            up = blur(up);
        }
        return up;
    }
} // namespace HDRBloomReference

// One white pixel of the light buffer above the threshold blooms white: the bloom's energy in each channel is the
// same within 1 %, and its total and radial profile are those of a bright pass and blur chain computed here
// within 1 %. The same pixel below the threshold blooms nowhere.
TEST_F(HDRPipeTest, OneWhitePixelBloomsLikeTheReferenceChainAndNotBelowTheThreshold)
{
    using namespace HDRBloomReference;
    constexpr std::uint32_t Width = 64;
    // Width and height differ and the spot sits off centre, so swapped axes or a mirrored picture
    // would not pass.
    constexpr std::uint32_t Height = 48;
    constexpr std::uint32_t SpotX = 29;
    constexpr std::uint32_t SpotY = 21;
    setBackBuffer(Width, Height);
    CRefPtr<CHDRPipe> pipe = hdrPipe(false);
    m_camera->m_useAutoExposure = false;
    const double exposure = std::pow(std::sqrt(2.0), -(m_camera->m_bloomThreshold + m_camera->m_apertureSize));
    pipe->m_clearColor = SColorF(0.0f, 0.0f, 0.0f, 1.0f);
    CRefPtr<CShaderTechnique> white =
        techniqueFromSource("_orvane_test_bloomSpot", "#include \"$StdShaderLib/postProcess.fxh\"\n"
                                                      "float4 PSMain(PostProcessPSInput i) : SV_Target { return i.color; }\n");
    ASSERT_TRUE(white) << log();
    auto* spot = new CBloomSpotPipe(m_scene.get(), white.get(), SpotX, SpotY);
    pipe->addChild(spot);
    // The pipe holds its own reference after addChild, so the one from new is given up. The raw
    // pointer stays usable for as long as the child remains attached.
    spot->release();

    for (const double exposed : {9.0, 0.9})
    {
        SCOPED_TRACE(exposed);
        // Undoes the exposure in advance, so that the bright pass sees 9 in the first round and
        // 0.9 in the second, on either side of its threshold of 1.
        spot->m_light = static_cast<float>(exposed / exposure);
        frame(pipe.get(), 1.0f / 60.0f);
        const std::vector<float> light = floats(pipe->m_lightBuffer->getTexture());
        ASSERT_EQ(light.size(), std::size_t{Width} * Height * 4);
        EXPECT_NEAR(light[(std::size_t{SpotY} * Width + SpotX) * 4], spot->m_light, spot->m_light * 1e-3);
        // The neighbour must be black: the comparison below holds only if the light fell on a
        // single pixel.
        EXPECT_EQ(light[(std::size_t{SpotY} * Width + SpotX + 1) * 4], 0.0f);
        const std::vector<float> bloom = floats(pipe->getBloomResult()->getTexture());
        ASSERT_EQ(bloom.size(), light.size());
        if (exposed < 1.0)
        {
            // Counts over every channel, alpha included. Alpha may be 1, so both 0 and 1 are let
            // through and anything else counts as bloom.
            EXPECT_EQ(std::count_if(bloom.begin(), bloom.end(), [](float v) { return v != 0.0f && v != 1.0f; }), 0);
            continue;
        }

        // The bright pass: the luminance above 1 with the colour kept; white stays white.
        SImage bright(Width, Height);
        for (int c = 0; c < 3; ++c)
        {
            // What is left above the threshold: 9 - 1 = 8 in each channel.
            bright.at(SpotX, SpotY, c) = exposed - 1.0;
        }
        const SImage expected = HDRBloomReference::bloom(bright);
        double energy[3] = {0.0, 0.0, 0.0};
        double expectedEnergy = 0.0;
        std::vector<double> profile(40, 0.0);
        std::vector<double> expectedProfile(40, 0.0);
        for (std::uint32_t y = 0; y < Height; ++y)
        {
            for (std::uint32_t x = 0; x < Width; ++x)
            {
                // Pixels are gathered by whole distance from the spot. The farthest corner, 34
                // across and 26 down, is 42.8 away, so the last ring takes in everything from 39
                // outwards and no index passes the end.
                const std::size_t ring =
                    std::min<std::size_t>(39, static_cast<std::size_t>(std::hypot(double(x) - SpotX, double(y) - SpotY)));
                for (int c = 0; c < 3; ++c)
                {
                    energy[c] += bloom[(std::size_t{y} * Width + x) * 4 + c];
                }
                // The texture read back has four floats to a pixel, the reference image three. The
                // profiles use green alone, since the colour ratios are checked separately.
                profile[ring] += bloom[(std::size_t{y} * Width + x) * 4 + 1];
                expectedEnergy += expected.rgb[(std::size_t{y} * Width + x) * 3 + 1];
                expectedProfile[ring] += expected.rgb[(std::size_t{y} * Width + x) * 3 + 1];
            }
        }
        ASSERT_GT(expectedEnergy, 0.0);
        EXPECT_NEAR(energy[0] / energy[1], 1.0, 0.01);
        EXPECT_NEAR(energy[2] / energy[1], 1.0, 0.01);
        EXPECT_NEAR(energy[1] / expectedEnergy, 1.0, 0.01);
        const double peak = *std::max_element(expectedProfile.begin(), expectedProfile.end());
        for (std::size_t ring = 0; ring < profile.size(); ++ring)
        {
            // The tolerance is 1 % of the brightest ring and not of the ring itself, because the
            // outer rings hold so little light that rounding alone could exceed their own 1 %.
            EXPECT_NEAR(profile[ring], expectedProfile[ring], 0.01 * peak) << "ring " << ring;
        }
    }
}

// With the adapted exposure, the composite maps the light through the tone mapper with the luminance the eye
// adapted to (here the gamma mapper, no bloom): 0.18 / adapted luminance times the light, to the power 1 / 2.2.
TEST_F(HDRPipeTest, TheAdaptedCompositeExposesTheLightByTheAdaptedLuminance)
{
    setBackBuffer(16, 8);
    CRefPtr<CHDRPipe> pipe = hdrPipe();
    ASSERT_TRUE(m_camera->m_useAutoExposure);
    m_camera->m_toneMapperId = 2;
    m_camera->m_bloomMagnitude = 0.0f;
    const float light[3] = {0.5f, 2.0f, 8.0f};
    pipe->m_clearColor = SColorF(light[0], light[1], light[2], 1.0f);
    // Twenty seconds let the adaptation settle, so the luminance read afterwards is also the one
    // the last composite was drawn with.
    for (int i = 0; i < 20; ++i)
    {
        frame(pipe.get(), 1.0f);
    }
    const float luminance = adapted(pipe.get());
    ASSERT_GT(luminance, 0.0f);
    const std::vector<float> composed = floats(pipe->getCompositeTarget()->getTexture());
    int inRange = 0;
    for (int c = 0; c < 3; ++c)
    {
        // Starts from the luminance read back, not from a predicted one, so this tests the
        // composite apart from the measurement. The lower bound keeps the division finite.
        const float expected =
            std::pow(std::clamp(light[c] * 0.18f / std::max(luminance, 1e-4f), 0.0f, 1.0f), 1.0f / 2.2f);
        inRange += expected > 0.05f && expected < 0.95f ? 1 : 0;
        // The first and the last pixel: the light is uniform, so a result that depends on the
        // position would differ between them.
        for (std::size_t pixel : {std::size_t{0}, std::size_t{16 * 8 - 1}})
        {
            EXPECT_NEAR(composed[pixel * 4 + c], expected, 2e-3f) << "channel " << c << " pixel " << pixel;
        }
    }
    // The exposure shows: not every channel is black or white.
    EXPECT_GE(inRange, 2);
}

// A pixel of light that is not a number or infinite (a shader's 0 x infinity upstream) counts as no light: the
// frame, its bloom and flares and the eye's adaptation are those of a black pixel there, where it showed as a
// white one and smeared into its neighbours.
TEST_F(HDRPipeTest, ANonFinitePixelOfLightCountsAsNone)
{
    constexpr std::uint32_t Width = 64;
    constexpr std::uint32_t Height = 48;
    constexpr std::uint32_t SpotX = 29;
    constexpr std::uint32_t SpotY = 21;
    setBackBuffer(Width, Height);
    CRefPtr<CHDRPipe> pipe = hdrPipe();
    ASSERT_TRUE(m_camera->m_useAutoExposure);
    pipe->m_clearColor = SColorF(1000.0f, 1000.0f, 1000.0f, 1.0f);
    CRefPtr<CShaderTechnique> spotTechnique =
        techniqueFromSource("_orvane_test_nonFiniteSpot", "#include \"$StdShaderLib/postProcess.fxh\"\n"
                                                          "float4 PSMain(PostProcessPSInput i) : SV_Target { return i.color; }\n");
    ASSERT_TRUE(spotTechnique) << log();
    auto* spot = new CBloomSpotPipe(m_scene.get(), spotTechnique.get(), SpotX, SpotY);
    pipe->addChild(spot);
    spot->release();

    // Five frames of one camera with the spot's light; the composite and the adapted luminance after them.
    const auto run = [&](float light, std::vector<float>& composite) {
        // A new camera for each run, because adaptation is stored per camera and starts at 0. With
        // a shared one the later runs would begin already adapted and could not be compared with
        // the reference.
        m_camera = CRefPtr<CCamera>::adopt(new CPerspectiveCamera(CNameTag("HDRCamera"), m_scene.get()));
        spot->m_light = light;
        for (int i = 0; i < 5; ++i)
        {
            frame(pipe.get(), 0.1f);
        }
        composite = floats(pipe->getCompositeTarget()->getTexture());
        return adapted(pipe.get());
    };
    std::vector<float> reference;
    // Light 0 writes a black pixel at the spot, so the reference has the same hole in the
    // background that a refused value should leave.
    const float referenceLuminance = run(0.0f, reference);
    ASSERT_TRUE(std::isfinite(referenceLuminance));
    ASSERT_EQ(reference.size(), std::size_t{Width} * Height * 4);
    for (const float light : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    {
        SCOPED_TRACE(light);
        std::vector<float> composite;
        const float luminance = run(light, composite);
        EXPECT_NEAR(luminance, referenceLuminance, referenceLuminance * 1e-3f);
        ASSERT_EQ(composite.size(), reference.size());
        // The spot's 3 x 3 block may lose the light it filtered from the spot; the rest is the reference.
        std::size_t changed = 0;
        std::size_t brighter = 0;
        for (std::uint32_t y = 0; y < Height; ++y)
        {
            for (std::uint32_t x = 0; x < Width; ++x)
            {
                // The coordinates are made signed before subtracting; as unsigned numbers 28 - 29
                // would wrap to a huge value.
                const bool near = std::abs(int(x) - int(SpotX)) <= 1 && std::abs(int(y) - int(SpotY)) <= 1;
                for (int c = 0; c < 3; ++c)
                {
                    const std::size_t i = (std::size_t{y} * Width + x) * 4 + c;
                    // Written as "not within" and not as "greater than": a comparison with NaN is
                    // false, so a NaN in the composite counts as changed here, and as brighter in
                    // the next line.
                    changed += !near && !(std::abs(composite[i] - reference[i]) <= 1e-3f) ? 1 : 0;
                    brighter += near && !(composite[i] <= reference[i] + 1e-3f) ? 1 : 0;
                }
            }
        }
        EXPECT_EQ(changed, 0u);
        EXPECT_EQ(brighter, 0u);
        EXPECT_LT(composite[(std::size_t{SpotY} * Width + SpotX) * 4 + 1], 0.02f) << "the spot shows dark";
    }
}
