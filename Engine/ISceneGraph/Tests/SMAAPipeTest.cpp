#include "IKernel/Tests/PythonRunner.h"
#include "PostProcessTestSupport.h"

#include "IDX11Renderer/3DRenderer/CDX11DeviceCaps.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Tests/TempFolder.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/Device/CDeviceCaps.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Pipes/CPipeManager.h"
#include "ISceneGraph/Pipes/CSMAAPipe.h"
#include "ISceneGraph/Pipes/SRenderPipelineConfig.h"
#include "OrvaneTestPaths.h"
#include "Platform/D3D11/RuntimeOptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <tuple>

using namespace Orvane::Engine;

namespace
{
    // A child whose on-screen output is a texture, drawn through the pass-through vertex stage as the
    // pipes' children do (the renderer's own quad goes through the jittered projection); it notes the
    // projection jitter its offscreen pass saw.
    class CPicturePipe : public CRenderPipe
    {
    public:
        explicit CPicturePipe(CScene* scene) : CRenderPipe(scene, CNameTag("Picture")) {}

        void prepare(CCamera* camera) override
        {
            m_jitter = getRenderer()->getProjectionJitter();
            CRenderPipe::prepare(camera);
        }

        void render(CCamera*) override
        {
            C3DRenderer* renderer = getRenderer();
            renderer->resetBlendState();
            renderer->resetDepthStencilState();
            renderer->resetRasterState();
            renderer->setColor(SColorF(1.0f, 1.0f, 1.0f, 1.0f));
            m_picture->setFilter(TTexFilter::Point);
            PostPasses::drawNamed(renderer, m_technique.get(), nullptr, {{"tex", m_picture}});
        }

        CTexture* m_picture = nullptr;
        CRefPtr<CShaderTechnique> m_technique;
        SVec2DF m_jitter;
    };

    class SMAAPipeTest : public Testing::CSharedPostProcessTest
    {
    protected:
        void SetUp() override
        {
            Testing::CPostProcessTest::SetUp();
            m_camera = CRefPtr<CCamera>::adopt(new CPerspectiveCamera(CNameTag("SMAACamera"), m_scene.get()));
        }

        void TearDown() override
        {
            m_camera = nullptr;
            Testing::CPostProcessTest::TearDown();
        }

        CRefPtr<CSMAAPipe> smaaPipe(bool temporal, const char* name = "SMAA")
        {
            SRenderPipelineConfig config;
            config.temporalReprojection = temporal;
            CRefPtr<CSMAAPipe> pipe;
            m_scene->getPipeManager()->createSMAAPipe(pipe, CNameTag(name), &config);
            EXPECT_TRUE(pipe) << log();
            return pipe;
        }

        // A picture child under the pipe, showing the texture.
        CPicturePipe* addPicture(CSMAAPipe* pipe, CTexture* picture)
        {
            auto* child = new CPicturePipe(m_scene.get());
            child->m_picture = picture;
            child->m_technique = techniqueFromSource("_orvane_test_picture",
                                                     "#include \"$StdShaderLib/postProcess.fxh\"\n"
                                                     "Texture2D tex : register(t0); SamplerState s : register(s0);\n"
                                                     "float4 PSMain(PostProcessPSInput i) : SV_Target\n"
                                                     "{ return tex.Sample(s, i.texCoord0.xy); }\n");
            pipe->addChild(child);
            child->release();
            return child;
        }

        // Offscreen and on-screen pass into a float target of the pipe's size; its texels.
        std::vector<float> frame(CSMAAPipe* pipe, CRenderTargetView* screen)
        {
            pipe->prepare(m_camera.get());
            PostPasses::bindTarget(m_renderer.get(), screen);
            pipe->render(m_camera.get());
            m_renderer->bindDefaultRenderTargets();
            return floats(screen->getTexture());
        }

        // The bytes of an 8-bit target as values 0..1.
        std::vector<float> unorm(CTexture* texture)
        {
            const std::vector<std::uint8_t> bytes =
                Testing::readSubresource(*m_device, static_cast<CDX11Texture*>(texture)->getResource(), 0);
            std::vector<float> values;
            for (std::uint8_t b : bytes)
            {
                values.push_back(static_cast<float>(b) / 255.0f);
            }
            return values;
        }

        // The expected images of SMAACheck.py for pictures of width x height with the given run and options,
        // all from one run of the script; empty where it failed.
        struct SExpected
        {
            std::vector<float> shape, edges, weights, coverage;
        };

        struct SCheckCase
        {
            int run;
            std::string options;
        };

        static std::vector<SExpected> expected(std::uint32_t width, std::uint32_t height,
                                               const std::vector<SCheckCase>& cases)
        {
            Testing::CTempFolder folder;
            {
                std::ofstream batch(folder / "batch");
                for (std::size_t i = 0; i < cases.size(); ++i)
                {
                    batch << width << " " << height << " " << cases[i].run << " '"
                          << (folder / ("smaa" + std::to_string(i) + ".out")) << "' " << cases[i].options << "\n";
                }
            }
            const std::string command = std::string("/usr/bin/python3 ") + ORVANE_TEST_DIR + "/SMAACheck.py --batch '" +
                                        (folder / "batch") + "'";
            std::vector<SExpected> all(cases.size());
            if (Orvane::Engine::Testing::runPython(command) != 0)
            {
                ADD_FAILURE() << "needs /usr/bin/python3 with numpy (Debian python3-numpy)";
                return all;
            }
            const std::size_t pixels = width * height;
            for (std::size_t i = 0; i < cases.size(); ++i)
            {
                std::ifstream answer(folder / ("smaa" + std::to_string(i) + ".out"));
                SExpected e{std::vector<float>(pixels), std::vector<float>(pixels * 2), std::vector<float>(pixels * 2),
                            std::vector<float>(pixels)};
                bool complete = true;
                for (std::vector<float>* values : {&e.shape, &e.edges, &e.weights, &e.coverage})
                {
                    for (float& v : *values)
                    {
                        complete = complete && static_cast<bool>(answer >> v);
                    }
                }
                if (complete)
                {
                    all[i] = std::move(e);
                }
                else
                {
                    ADD_FAILURE() << "SMAACheck.py wrote too few values for case " << i;
                }
            }
            return all;
        }

        // A plain pipe of the back buffer's new size over a picture child, and a float target to show it in.
        struct SRig
        {
            CRefPtr<CSMAAPipe> pipe;
            CRefPtr<CRenderTargetView> picture;
            CRefPtr<CRenderTargetView> screen;
        };

        SRig rig(std::uint32_t width, std::uint32_t height)
        {
            setBackBuffer(width, height);
            SRig r{smaaPipe(false), floatTarget(width, height), floatTarget(width, height)};
            addPicture(r.pipe.get(), r.picture->getTexture());
            return r;
        }

        // After a frame: the edges as the check found them, the weights of the top edges it expects within the
        // tolerance, and no weights off the edges. Returns how many pixels' weights it compared.
        int compareEdgesAndWeights(CSMAAPipe* pipe, const SExpected& check, std::uint32_t width, float tolerance)
        {
            const std::vector<float> found = unorm(pipe->getEdgesTarget()->getTexture());
            const std::vector<float> blend = unorm(pipe->getBlendWeightsTarget()->getTexture());
            int compared = 0;
            for (std::size_t p = 0; p < check.shape.size(); ++p)
            {
                const std::size_t x = p % width;
                const std::size_t y = p / width;
                EXPECT_EQ(found[p * 4], check.edges[p * 2]) << "left edge of pixel " << x << "," << y;
                EXPECT_EQ(found[p * 4 + 1], check.edges[p * 2 + 1]) << "top edge of pixel " << x << "," << y;
                if (check.weights[p * 2] >= 0.0f)
                {
                    ++compared;
                    EXPECT_NEAR(blend[p * 4], check.weights[p * 2], tolerance) << "pixel " << x << "," << y;
                    EXPECT_NEAR(blend[p * 4 + 1], check.weights[p * 2 + 1], tolerance) << "pixel " << x << "," << y;
                }
                if (check.edges[p * 2] == 0.0f && check.edges[p * 2 + 1] == 0.0f)
                {
                    EXPECT_EQ(blend[p * 4] + blend[p * 4 + 1] + blend[p * 4 + 2] + blend[p * 4 + 3], 0.0f)
                        << "weights only where an edge is, pixel " << x << "," << y;
                }
            }
            return compared;
        }

        // One frame of the pipe over the black-and-white shape; the result's texels.
        std::vector<float> show(CSMAAPipe* pipe, CTexture* picture, CRenderTargetView* screen,
                                const std::vector<float>& shape)
        {
            std::vector<float> texels;
            for (float v : shape)
            {
                texels.insert(texels.end(), {v, v, v, 1.0f});
            }
            upload(picture, texels);
            return frame(pipe, screen);
        }

        static std::int32_t constantInt(CShaderTechnique* technique, const char* name, std::uint32_t index)
        {
            CShaderConstant* constant = PostPasses::findConstant(technique, name);
            std::int32_t value = -1;
            if (constant != nullptr)
            {
                std::memcpy(&value, constant->getData() + index * 4, 4);
            }
            return value;
        }

        static CShaderTechnique* technique(const char* name)
        {
            CRefPtr<CNamed> found = CNameManager::findLoaded(CNameTag(name));
            return dynamic_cast<CShaderTechnique*>(found.get());
        }

        CRefPtr<CCamera> m_camera;
    };

    // A renderer whose device answers with the given capabilities.
    class CCapsRenderer : public Testing::CRecordingRenderer
    {
    public:
        explicit CCapsRenderer(CDeviceCaps* caps) : Testing::CRecordingRenderer(3), m_caps(caps) {}
        CDeviceCaps* getDeviceCaps() const override { return m_caps; }

    private:
        CDeviceCaps* m_caps;
    };
} // namespace

TEST(SMAAWeightScale, FollowsTheFrameRateWithinItsRange)
{
    EXPECT_FLOAT_EQ(CSMAAPipe::reprojectionWeightScale(60), 30.0f);
    EXPECT_FLOAT_EQ(CSMAAPipe::reprojectionWeightScale(10), 80.0f);
    EXPECT_FLOAT_EQ(CSMAAPipe::reprojectionWeightScale(1000), 1.8f);
    EXPECT_FLOAT_EQ(CSMAAPipe::reprojectionWeightScale(0), 80.0f);
}

TEST(SMAATables, TheSourceIsWhatItsGeneratorMakes)
{
    const std::string folder = std::string(ORVANE_SOURCE_DIR) + "/Engine/ISceneGraph/Pipes/SMAA/";
    Testing::CTempFolder temp;
    const std::string command =
        "/usr/bin/python3 '" + folder + "make_smaa_tables.py' '" + std::string(temp.path()) + "'";
    ASSERT_EQ(Orvane::Engine::Testing::runPython(command), 0) << "needs /usr/bin/python3 with numpy (Debian python3-numpy)";
    std::ifstream made(temp / "SMAATables.cpp", std::ios::binary);
    std::ifstream kept(folder + "SMAATables.cpp", std::ios::binary);
    const std::string a((std::istreambuf_iterator<char>(made)), std::istreambuf_iterator<char>());
    const std::string b((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(a.empty());
    EXPECT_TRUE(a == b);
}

TEST_F(SMAAPipeTest, TargetsTablesAndTechniquesOfAPlainPipe)
{
    setBackBuffer(1280, 720);
    CRefPtr<CSMAAPipe> pipe = smaaPipe(false);
    EXPECT_EQ(m_scene->getPipeManager()->getPipePool()[pipe->getManagedID()], pipe.get());
    const SVec4DF metrics = pipe->computeMetrics();
    EXPECT_FLOAT_EQ(metrics.x, 1.0f / 1280.0f);
    EXPECT_FLOAT_EQ(metrics.y, 1.0f / 720.0f);
    EXPECT_EQ(metrics.z, 1280.0f);
    EXPECT_EQ(metrics.w, 720.0f);
    EXPECT_FALSE(pipe->isTemporal());
    EXPECT_EQ(pipe->getHistoryTarget(0), nullptr);
    EXPECT_EQ(pipe->getResolveTechnique(), nullptr);
    const struct
    {
        CRenderTargetView* target;
        std::uint32_t format;
    } targets[] = {{pipe->getInputTarget(), 29},
                   {pipe->getInputCopy(), 28},
                   {pipe->getEdgesTarget(), 28},
                   {pipe->getBlendWeightsTarget(), 28}};
    for (const auto& t : targets)
    {
        ASSERT_NE(t.target, nullptr);
        EXPECT_EQ(t.target->getTexture()->getFormat(), t.format);
        EXPECT_EQ(t.target->getTexture()->getWidth(), 1280u);
        EXPECT_EQ(t.target->getTexture()->getHeight(), 720u);
        EXPECT_EQ(t.target->getTexture()->getFilter(), TTexFilter::LinearNoMip);
        EXPECT_EQ(t.target->getTexture()->getAddressModeU(), TTexAddressMode::Clamp);
    }
    CTexture* search = pipe->getSearchTexture();
    CTexture* area = pipe->getAreaTexture();
    ASSERT_NE(search, nullptr);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(search->getName(), CNameTag(CSMAAPipe::SearchTextureName));
    EXPECT_EQ(search->getWidth(), 64u);
    EXPECT_EQ(search->getHeight(), 16u);
    EXPECT_EQ(search->getFormat(), 61u);
    EXPECT_EQ(search->getFilter(), TTexFilter::Point);
    EXPECT_EQ(area->getWidth(), 160u);
    EXPECT_EQ(area->getHeight(), 560u);
    EXPECT_EQ(area->getFormat(), 49u);
    EXPECT_EQ(area->getFilter(), TTexFilter::LinearNoMip);
    EXPECT_EQ(pipe->getNeighborhoodTechnique()->getPixelShader()->getName(),
              CNameTag("_orvane_psSMAA_NeighborBlending"));
    EXPECT_EQ(constantInt(technique("_orvane_smaa_BlendingWeightsTech"), "g_subsampleIndices", 0), 0);

    // A second pipe shares the tables by name.
    CRefPtr<CSMAAPipe> second = smaaPipe(false, "SMAA2");
    EXPECT_EQ(second->getSearchTexture(), search);
    EXPECT_EQ(second->getAreaTexture(), area);
}

TEST_F(SMAAPipeTest, SwitchingTemporalModeMakesAndReleasesTheHistory)
{
    setBackBuffer(64, 32);
    CRefPtr<CSMAAPipe> pipe = smaaPipe(true);
    ASSERT_TRUE(pipe->isTemporal());
    ASSERT_NE(pipe->getHistoryTarget(0), nullptr);
    EXPECT_EQ(pipe->getHistoryTarget(1)->getTexture()->getFormat(), 29u);
    CShaderTechnique* resolve = pipe->getResolveTechnique();
    ASSERT_NE(resolve, nullptr);
    EXPECT_EQ(pipe->getNeighborhoodTechnique()->getPixelShader()->getName(),
              CNameTag("_orvane_psSMAA_NeighborBlending_reprojection"));

    CRefPtr<CRenderTargetView> history(pipe->getHistoryTarget(0));
    pipe->setTemporalReprojection(true);
    EXPECT_EQ(pipe->getHistoryTarget(0), history.get()) << "no change, nothing happens";

    pipe->setTemporalReprojection(false);
    EXPECT_EQ(pipe->getHistoryTarget(0), nullptr);
    EXPECT_EQ(pipe->getHistoryTarget(1), nullptr);
    EXPECT_EQ(pipe->getNeighborhoodTechnique()->getPixelShader()->getName(),
              CNameTag("_orvane_psSMAA_NeighborBlending"));
    EXPECT_EQ(pipe->getResolveTechnique(), resolve);

    pipe->setTemporalReprojection(true);
    EXPECT_NE(pipe->getHistoryTarget(0), nullptr);
    EXPECT_NE(pipe->getHistoryTarget(1), nullptr);
    EXPECT_EQ(pipe->getResolveTechnique(), resolve) << "the resolve technique is kept";
    EXPECT_EQ(pipe->getNeighborhoodTechnique()->getPixelShader()->getName(),
              CNameTag("_orvane_psSMAA_NeighborBlending_reprojection"));

    // Another pipe in the plain mode meanwhile draws with the plain shader.
    CRefPtr<CSMAAPipe> plain = smaaPipe(false, "SMAAPlain");
    EXPECT_EQ(plain->getNeighborhoodTechnique()->getPixelShader()->getName(),
              CNameTag("_orvane_psSMAA_NeighborBlending"));
    EXPECT_EQ(log().find("badly referenced"), std::string::npos) << log();
}

TEST_F(SMAAPipeTest, WithoutFormatCopiesThePipeIsRefused)
{
    // The stand-in's feature level 9.3 copies no resource into another format.
    Orvane::D3D11::runtimeOptions().m_maxFeatureLevel = Orvane::D3D11::TFeatureLevel::Level9_3;
    CRefPtr<CDX11RenderingDevice> device = createDevice();
    Orvane::D3D11::resetRuntimeOptions();
    ASSERT_TRUE(device);
    Testing::CRecordingRenderer probe(3);
    CDX11DeviceCaps caps(&probe, device->getDevice());
    ASSERT_FALSE(caps.getCapabilities().m_formatCopy);

    CRefPtr<CCapsRenderer> renderer = CRefPtr<CCapsRenderer>::adopt(new CCapsRenderer(&caps));
    renderer->init();
    CEntityManager entities{1};
    {
        CRefPtr<CScene> scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), renderer.get(), &entities));
        CRefPtr<CSMAAPipe> pipe;
        try
        {
            scene->getPipeManager()->createSMAAPipe(pipe, CNameTag("Refused"), nullptr);
            ADD_FAILURE();
        }
        catch (const CInvalidOperationException& e)
        {
            EXPECT_STREQ(e.getMessage().getBuffer(), "SMAA pipe requires hardware copy to different format\n");
        }
        EXPECT_FALSE(pipe);
    }
}

TEST_F(SMAAPipeTest, AStaircaseEdgeIsSmoothedAndAFlatImageStaysAsItIs)
{
    const std::uint32_t width = 32;
    const std::uint32_t height = 8;
    const SRig r = rig(width, height);
    CSMAAPipe* pipe = r.pipe.get();

    // A flat picture: no edges, no weights, the same picture.
    fill(r.picture->getTexture(), 0.5f, 0.5f, 0.5f, 1.0f);
    const std::vector<float> flat = frame(pipe, r.screen.get());
    const std::vector<float> flatEdges = unorm(pipe->getEdgesTarget()->getTexture());
    for (std::size_t i = 0; i < flat.size(); i += 4)
    {
        ASSERT_NEAR(flat[i], 0.5f, 1e-2f) << i / 4;
        ASSERT_EQ(flatEdges[i] + flatEdges[i + 1], 0.0f) << i / 4;
    }

    const SExpected check = expected(width, height, {{8, ""}})[0];
    ASSERT_FALSE(check.shape.empty());
    const std::vector<float>& shape = check.shape;
    const std::vector<float>& coverage = check.coverage;
    const std::vector<float> result = show(pipe, r.picture->getTexture(), r.screen.get(), shape);

    // The edges read the input's bytes, copied into the plain format.
    EXPECT_EQ(unorm(pipe->getInputCopy()->getTexture()), unorm(pipe->getInputTarget()->getTexture()));
    EXPECT_EQ(compareEdgesAndWeights(pipe, check, width, 0.04f), 24);
    int intermediate = 0;
    for (std::size_t p = 0; p < shape.size(); ++p)
    {
        // Near the edge the picture turns towards the covered share of each pixel (between the first and
        // the last whole step; the runs cut by the border end there); away from it, it stays.
        const std::size_t column = p % width;
        if (column >= 4 && column < width - 4)
        {
            EXPECT_NEAR(result[p * 4], coverage[p], 0.2f) << "pixel " << column << "," << p / width;
        }
        if (coverage[p] == 0.0f || coverage[p] == 1.0f)
        {
            const bool nearEdge = std::abs(coverage[p] - result[p * 4]) > 1e-3f;
            EXPECT_TRUE(!nearEdge || std::abs(coverage[p] - shape[p]) < 1e-6f);
        }
        if (result[p * 4] > 0.05f && result[p * 4] < 0.95f)
        {
            ++intermediate;
        }
    }
    EXPECT_GE(intermediate, 12);
}

TEST_F(SMAAPipeTest, DiagonalEdgesBlendByTheAreasOfTheirLine)
{
    // Lines at 45 degrees through the middle of their steps, and lines of 4 in 5 and 5 in 4 through the corners
    // where their staircase bends: the line rebuilt from the staircase is the line itself, so each top edge's
    // weights are the areas the line cuts off the pixel and the one above. Both are 8-bit (the table and the
    // weights target, half a step each), so they agree within 0.01.
    const std::uint32_t width = 24;
    const std::uint32_t height = 20;
    const SRig r = rig(width, height);
    const struct
    {
        int run;
        const char* options;
        int checkedWeights;
        // The result against the true coverage, 8-bit as well. Every pixel beside the edge is the pixel of a
        // diagonal step or the one above it and mixes by the areas, falling or rising. The ends of the runs cut by
        // the border are not rebuilt, and in the first and last row the straight searches run on past the border.
        float coverageTolerance;
        std::uint32_t firstColumn, lastColumn;
    } cases[] = {
        {1, "--start 2.5", 17, 0.01f, 0, width}, {1, "--start 2.5 --rising", 17, 0.01f, 0, width},
        {5, "--rise 4", 15, 0.01f, 5, 20},       {5, "--rise 4 --rising", 15, 0.01f, 4, 19},
        {4, "--rise 5", 8, 0.01f, 4, 12},
    };
    std::vector<SCheckCase> checkCases;
    for (const auto& c : cases)
    {
        checkCases.push_back({c.run, c.options});
    }
    const std::vector<SExpected> checks = expected(width, height, checkCases);
    for (std::size_t i = 0; i < checks.size(); ++i)
    {
        const auto& c = cases[i];
        const SExpected& check = checks[i];
        SCOPED_TRACE(std::to_string(c.run) + " " + c.options);
        ASSERT_FALSE(check.shape.empty());
        const std::vector<float> result = show(r.pipe.get(), r.picture->getTexture(), r.screen.get(), check.shape);
        EXPECT_EQ(compareEdgesAndWeights(r.pipe.get(), check, width, 0.01f), c.checkedWeights);
        int intermediate = 0;
        for (std::size_t p = 0; p < width * height; ++p)
        {
            const std::uint32_t x = p % width;
            const std::uint32_t y = p / width;
            if (x >= c.firstColumn && x < c.lastColumn && y > 0 && y + 1 < height)
            {
                EXPECT_NEAR(result[p * 4], check.coverage[p], c.coverageTolerance) << "pixel " << x << "," << y;
            }
            if (result[p * 4] > 0.05f && result[p * 4] < 0.95f)
            {
                ++intermediate;
            }
        }
        EXPECT_GE(intermediate, c.checkedWeights);
    }
}

TEST_F(SMAAPipeTest, FallingAndRisingLinesMatchTheirCoverageToTheBorderRowsAndEachOther)
{
    // Lines falling and rising 1 in 1, 4 in 5, 5 in 4 and 1 in 8, each the mirror image of the other, from the
    // first row to the last. Away from the runs the left and right borders cut (a period of the staircase's
    // columns), every pixel, the first and last rows included, ends within 0.05 of the share of it the white side
    // covers, 0.01 on average. At 4 in 5 and 5 in 4 the top and bottom borders cut a run where it bends, just
    // beyond the image: the cut run bends there as its other end does. The rising line's result is the falling
    // one's mirrored, within the weights' 8 bits and the table's interpolated distances.
    const std::uint32_t width = 40;
    const std::uint32_t height = 24;
    const SRig r = rig(width, height);
    const struct
    {
        int run;
        int rise;
        const char* start;
    } lines[] = {{1, 1, "-3.5"}, {5, 4, "-4"}, {4, 5, "-6"}, {8, 1, "-0.5"}};
    std::vector<SCheckCase> checkCases;
    for (const auto& line : lines)
    {
        for (const char* direction : {"", " --rising"})
        {
            checkCases.push_back({line.run, "--rise " + std::to_string(line.rise) + " --start " + line.start + direction});
        }
    }
    const std::vector<SExpected> checks = expected(width, height, checkCases);
    for (std::size_t i = 0; i < checks.size(); i += 2)
    {
        const auto& line = lines[i / 2];
        SCOPED_TRACE(std::to_string(line.rise) + " in " + std::to_string(line.run));
        ASSERT_FALSE(checks[i].shape.empty() || checks[i + 1].shape.empty());
        const std::vector<float> falling = show(r.pipe.get(), r.picture->getTexture(), r.screen.get(), checks[i].shape);
        const std::vector<float> rising = show(r.pipe.get(), r.picture->getTexture(), r.screen.get(), checks[i + 1].shape);
        const auto columns = static_cast<std::uint32_t>(line.run);
        for (const auto& [result, check, name] :
             {std::tuple{&falling, &checks[i], "falling"}, std::tuple{&rising, &checks[i + 1], "rising"}})
        {
            double sum = 0.0;
            double worst = 0.0;
            std::uint32_t worstX = 0;
            std::uint32_t worstY = 0;
            std::uint32_t count = 0;
            for (std::uint32_t y = 0; y < height; ++y)
            {
                for (std::uint32_t x = columns; x < width - columns; ++x)
                {
                    const std::size_t p = std::size_t{y} * width + x;
                    const double error = std::fabs((*result)[p * 4] - check->coverage[p]);
                    sum += error;
                    ++count;
                    if (error > worst)
                    {
                        worst = error;
                        worstX = x;
                        worstY = y;
                    }
                }
            }
            EXPECT_LE(sum / count, 0.01) << name;
            EXPECT_LE(worst, 0.05) << name << ": pixel " << worstX << "," << worstY;
        }
        float unlike = 0.0f;
        for (std::uint32_t y = 0; y < height; ++y)
        {
            for (std::uint32_t x = 0; x < width; ++x)
            {
                const std::size_t p = std::size_t{y} * width + x;
                const std::size_t q = std::size_t{y} * width + (width - 1 - x);
                unlike = std::max(unlike, std::fabs(falling[p * 4] - rising[q * 4]));
            }
        }
        EXPECT_LE(unlike, 0.02f) << "against the mirror image";
    }
}

TEST_F(SMAAPipeTest, SharpCornersKeepMostOfTheirEdge)
{
    // A shape with a sharp corner whose top edge runs 8 pixels to a one-pixel step: the step's half blends as
    // the staircase line says, the corner's half keeps three quarters of its pixels as they are.
    const std::uint32_t width = 24;
    const std::uint32_t height = 12;
    const SRig r = rig(width, height);
    const SExpected check = expected(width, height, {{8, "--corner"}})[0];
    ASSERT_FALSE(check.shape.empty());
    const std::vector<float> result = show(r.pipe.get(), r.picture->getTexture(), r.screen.get(), check.shape);
    // As for the staircase, the table's distances are interpolated between square roots; without the corner
    // the first pixel would take 0.44.
    EXPECT_EQ(compareEdgesAndWeights(r.pipe.get(), check, width, 0.04f), 8);
    // The corner pixel and its neighbours along both edges stay close to white, the black ones beside them
    // close to black: a quarter of the step's blend at most.
    for (const auto& [x, y] : {std::pair{8, 4}, {9, 4}, {10, 4}, {8, 5}, {8, 6}, {7, 4}, {7, 5}, {8, 3}, {9, 3}})
    {
        const std::size_t p = y * width + x;
        EXPECT_NEAR(result[p * 4], check.shape[p], 0.13f) << "pixel " << x << "," << y;
    }
}

TEST_F(SMAAPipeTest, TemporalFramesJitterAlternateHistoriesAndResolve)
{
    const std::uint32_t width = 16;
    const std::uint32_t height = 8;
    setBackBuffer(width, height);
    CRefPtr<CSMAAPipe> pipe = smaaPipe(true);
    CRefPtr<CRenderTargetView> picture = floatTarget(width, height);
    fill(picture->getTexture(), 1.0f, 0.0f, 0.0f, 1.0f);
    CPicturePipe* child = addPicture(pipe.get(), picture->getTexture());
    CRefPtr<CRenderTargetView> screen = floatTarget(width, height);
    EXPECT_EQ(pipe->getFrameParity(), 0u);

    // The previous frame's history holds blue.
    CRenderTargetView* previous = pipe->getHistoryTarget(0);
    m_renderer->setRenderTargets(1, &previous, nullptr);
    m_renderer->clear(true, false, false, SColorF(0.0f, 0.0f, 1.0f, 0.0f), 1.0f);

    std::vector<float> shown = frame(pipe.get(), screen.get());
    // The children drew with a jitter of at most a quarter pixel; it is gone after the pass.
    EXPECT_LE(std::abs(child->m_jitter.x), 0.5f / width + 1e-7f);
    EXPECT_LE(std::abs(child->m_jitter.y), 0.5f / height + 1e-7f);
    EXPECT_EQ(m_renderer->getProjectionJitter().x, 0.0f);
    EXPECT_EQ(m_renderer->getProjectionJitter().y, 0.0f);
    CShaderTechnique* weights = technique("_orvane_smaa_BlendingWeightsTech");
    const std::int32_t parity0[4] = {1, 1, 1, 0};
    for (std::uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(constantInt(weights, "g_subsampleIndices", i), parity0[i]) << i;
    }
    // History 1 got this frame's red, and the resolve took it as current, history 0 as previous: both
    // still, so half of each.
    EXPECT_NEAR(unorm(pipe->getHistoryTarget(1)->getTexture())[0], 1.0f, 1e-6f);
    EXPECT_NEAR(shown[0], 0.5f, 3e-3f);
    EXPECT_NEAR(shown[2], 0.5f, 3e-3f);
    EXPECT_FLOAT_EQ(constantFloat(pipe->getResolveTechnique(), "SMAA_REPROJECTION_WEIGHT_SCALE"), 30.0f);
    EXPECT_EQ(pipe->getFrameParity(), 1u);

    // A second on-screen pass in the same scene frame does not flip.
    PostPasses::bindTarget(m_renderer.get(), screen.get());
    pipe->render(m_camera.get());
    m_renderer->bindDefaultRenderTargets();
    EXPECT_EQ(pipe->getFrameParity(), 1u);

    // The next scene frame writes green into history 0 and reads it as current, red as previous.
    m_scene->update(1.0f / 60.0f);
    fill(picture->getTexture(), 0.0f, 1.0f, 0.0f, 1.0f);
    shown = frame(pipe.get(), screen.get());
    for (std::uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(constantInt(weights, "g_subsampleIndices", i), 2) << i;
    }
    EXPECT_NEAR(unorm(pipe->getHistoryTarget(0)->getTexture())[1], 1.0f, 1e-6f);
    EXPECT_NEAR(shown[0], 0.5f, 3e-3f);
    EXPECT_NEAR(shown[1], 0.5f, 3e-3f);
    EXPECT_NEAR(shown[2], 0.0f, 3e-3f);
    EXPECT_EQ(pipe->getFrameParity(), 0u);

    // Disabled: the children draw straight into the bound target and the parity still follows the frames.
    pipe->m_enabled = false;
    m_scene->update(1.0f / 60.0f);
    shown = frame(pipe.get(), screen.get());
    EXPECT_NEAR(shown[1], 1.0f, 1e-6f);
    EXPECT_NEAR(shown[0], 0.0f, 1e-6f);
    EXPECT_EQ(pipe->getFrameParity(), 1u);
}

TEST_F(SMAAPipeTest, EveryProgramCompiles)
{
    CShaderManager* shaders = m_renderer->getShaderManager();
    for (const char* name : {"_orvane_vsSMAA_EdgeDetection", "_orvane_vsSMAA_BlendingWeight",
                             "_orvane_vsSMAA_NeighborBlending", "_orvane_vsSMAA_Gamma", "_orvane_vsSMAA_Resolve"})
    {
        EXPECT_TRUE(shaders->findVertexShader(CNameTag(name))) << name << "\n" << log();
    }
    for (const char* name :
         {"_orvane_psSMAA_EdgeDetection", "_orvane_psSMAA_BlendingWeight", "_orvane_psSMAA_NeighborBlending",
          "_orvane_psSMAA_NeighborBlending_reprojection", "_orvane_psSMAA_Gamma", "_orvane_psSMAA_Resolve"})
    {
        EXPECT_TRUE(shaders->findPixelShader(CNameTag(name))) << name << "\n" << log();
    }
}
