/*
 * Builds the scene, rendering pipeline and planet engine of an application from small XML sections
 * and checks the objects that result. The tests share one renderer, started once for the suite,
 * while each of them gets a new application with that renderer put in by hand. The steps depend on
 * each other: pipeline and planet engine both refuse to start without a scene, and the galaxy's
 * pipes are made only if a pipeline exists. Failures come back from the helpers as message text,
 * with an empty string for success.
 */
#include "IEngine/CApplication.h"
#include "IEngine/TestSupport/SetupGame.h"

#include "IDX11Renderer/TestSupport/SharedRendererSuite.h"
#include "IKernel/Debugging/CException.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "IKernel/System/CFileUtils.h"
#include "IPlanet/Planets/CPlanet.h"
#include "IPlanet/Planets/CPlanetManager.h"
#include "ISceneGraph/CScene.h"
#include "ISpace/CSpaceManager.h"
#include "ISpace/Galaxy/CGalaxy.h"
#include "ISpace/Galaxy/CGalaxyNode.h"
#include "ISpace/Galaxy/CGalaxyPipe.h"
#include "ISpace/Galaxy/CGalaxyStarfieldPipe.h"
#include "ISpace/ISpace.h"
#include "ISceneGraph/ISceneGraph.h"
#include "ISceneGraph/Nodes/CInfiniteLight.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Nodes/Octree/COctree.h"
#include "ISceneGraph/Pipes/CHDRPipe.h"
#include "ISceneGraph/Pipes/CMotionBlurPipe.h"
#include "ISceneGraph/Pipes/CPostFilter.h"
#include "ISceneGraph/Pipes/CSMAAPipe.h"
#include "ISceneGraph/Pipes/CStandardRenderingPipe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // Fixture that calls the application's setup steps one at a time instead of running the whole
    // engine. What the suite shares sits in the static pointer, and what a test changes sits in
    // the application, which is shut down and dropped after each test.
    class SceneSetupTest : public CSharedRendererSuite
    {
    protected:
        static void SetUpTestSuite()
        {
            s_suite = startSharedRenderer("SceneSetupTests");
            // The modules are installed after the renderer has started and are taken down before
            // it ends. The Engine alias points at the data in the source tree and is shared by all
            // tests of the suite.
            installISceneGraph();
            installISpace();
            CFileUtils::setAlias("Engine", CString((std::string(ORVANE_SOURCE_DIR) + "/Data/Engine").c_str()));
        }

        static void TearDownTestSuite()
        {
            // Undoes the set-up in reverse order, with the shared renderer last.
            CFileUtils::removeAlias("Engine");
            uninstallISpace();
            uninstallISceneGraph();
            endSharedRenderer(s_suite);
        }

        void SetUp() override
        {
            ASSERT_TRUE(s_suite->m_renderer);
            // The application gets the address of the fixture's game, so it has to be released
            // before that member goes. TearDown drops it, and the order of the members would do
            // the same.
            m_application = CRefPtr<CApplication>::adopt(new CApplication(&m_game));
            m_application->m_isMainApplication = false;
            // Stands in for the window and renderer steps, which these tests do not run.
            m_application->m_renderer = s_suite->m_renderer;
        }

        void TearDown() override
        {
            // Shut down explicitly before the last reference is dropped, while the suite's
            // renderer and modules are still up.
            m_application->shutdown();
            m_application = nullptr;
        }

        void createScene(const std::string& text)
        {
            CConfigSection section(text, "Scene");
            m_application->createScene(section.get());
        }

        // Returns an empty string on success and otherwise the message of the engine exception, so
        // a test can check both with one comparison. Exceptions of other types are not caught.
        std::string createPipeline(const std::string& text)
        {
            CConfigSection section(text, "Pipeline");
            try
            {
                m_application->createPipeline(section.get());
            }
            catch (const CException& error)
            {
                return error.getMessage().getBuffer();
            }
            return "";
        }

        // Same contract as createPipeline: empty text for success, otherwise the message.
        std::string createPlanetEngine(const std::string& text)
        {
            CConfigSection section(text, "PlanetEngine");
            try
            {
                m_application->createPlanetEngine(section.get());
            }
            catch (const CException& error)
            {
                return error.getMessage().getBuffer();
            }
            return "";
        }

        static std::string densityFile() { return std::string(ORVANE_SOURCE_DIR) + "/Engine/ISpace/Tests/Data/galaxyBlack.png"; }

        // Null both when there is no pipeline and when it is not the standard one, because the
        // cast of a null pointer gives null as well. The pointer belongs to the current pipeline,
        // so it has to be fetched again after each createPipeline.
        CHDRPipe* hdr() const
        {
            auto* standard = dynamic_cast<CStandardRenderingPipe*>(m_application->m_renderPipe.get());
            return standard != nullptr ? standard->getHDR() : nullptr;
        }

        static SSharedRenderer* s_suite;
        CSetupGame m_game;
        CRefPtr<CApplication> m_application;
    };

    CSharedRendererSuite::SSharedRenderer* SceneSetupTest::s_suite = nullptr;

    TEST_F(SceneSetupTest, SwitchedOffSceneLeavesNothingAndThePipelineRefuses)
    {
        // Three ways to be switched off: no State at all, State set to false, and State written as
        // a child element, which does not count because only the attribute is read. The child node
        // of the second form must not be built either.
        for (const char* text : {"<Scene/>", "<Scene State=\"false\"><Node/></Scene>", "<Scene><State>true</State></Scene>"})
        {
            createScene(text);
            EXPECT_EQ(m_application->m_scene, nullptr) << text;
            EXPECT_EQ(m_application->m_actorLoader, nullptr);
            EXPECT_EQ(m_application->m_sceneRoot, nullptr);
        }
        // The refusal must also leave no half-made pipeline behind.
        EXPECT_EQ(createPipeline("<Pipeline State=\"true\"/>"), "Pipeline requires a scene to be created\n");
        EXPECT_EQ(m_application->m_renderPipe, nullptr);

        // A scene without nodes is valid: scene and actor loader exist, but there is no configured
        // root and nothing hangs below the scene's own root node.
        createScene("<Scene State=\"true\"/>");
        ASSERT_NE(m_application->m_scene, nullptr);
        EXPECT_NE(m_application->m_actorLoader, nullptr);
        EXPECT_EQ(m_application->m_sceneRoot, nullptr);
        EXPECT_EQ(m_application->m_scene->getRootNode()->getChildSlotCount(), 0u);
    }

    TEST_F(SceneSetupTest, NodeTreeWithOctreeLightAndCameras)
    {
        // One tree for several rules: the octree is the configured root, "camera" and "CAMERA"
        // both make a camera, a node without a type is a plain one, and nodes nest to any depth
        // shown here. Some of the second camera's values are out of range on purpose.
        createScene("<Scene State=\"true\"><Node Type=\"Octree\" Name=\"World\"><SplitLimit>4</SplitLimit>"
                    "  <Node Type=\"inflight\" Name=\"Sun\"><Intensity>50</Intensity></Node>"
                    "  <Node Type=\"camera\" Name=\"First\"/>"
                    "  <Node Name=\"A\"><Position X=\"1\" Y=\"2\" Z=\"3\"/><Node Name=\"B\"><Node Name=\"C\"/></Node></Node>"
                    "  <Node Type=\"CAMERA\" Name=\"Eye\"><FOV>90</FOV><AspectRatio>2.5</AspectRatio>"
                    "    <Direction X=\"0\" Y=\"0\" Z=\"-1\"/><HistogramLowPercent>1.5</HistogramLowPercent>"
                    "    <HistogramHighPercent>-2</HistogramHighPercent><ToneMapperID>2</ToneMapperID>"
                    "    <Saturation>0.5</Saturation></Node>"
                    "</Node></Scene>");
        CSceneNode* root = m_application->m_sceneRoot.get();
        ASSERT_NE(dynamic_cast<COctree*>(root), nullptr);
        // The configured root is not the scene's root node but a child of it.
        EXPECT_EQ(root->getParent(), m_application->m_scene->getRootNode());
        // Four direct children in document order: Sun, First, A and Eye. B and C are nested below
        // A and do not count here.
        ASSERT_EQ(root->getChildSlotCount(), 4u);
        EXPECT_NE(dynamic_cast<CInfiniteLight*>(root->getChild(0)), nullptr);
        auto* first = dynamic_cast<CPerspectiveCamera*>(root->getChild(1));
        ASSERT_NE(first, nullptr);
        CSceneNode* a = root->getChild(2);
        ASSERT_EQ(a->getChildSlotCount(), 1u);
        ASSERT_EQ(a->getChild(0)->getChildSlotCount(), 1u);
        EXPECT_EQ(a->getChild(0)->getChild(0)->getName(), CNameTag("C"));

        // The second camera is the application's and the scene's; the first stays in the tree.
        auto* eye = dynamic_cast<CPerspectiveCamera*>(root->getChild(3));
        ASSERT_NE(eye, nullptr);
        EXPECT_EQ(m_application->m_camera.get(), eye);
        EXPECT_EQ(m_application->m_scene->getCamera(), eye);
        // The configuration gives degrees and the camera keeps radians: 90 * pi / 180 = 1.5707963.
        EXPECT_NEAR(eye->getFov(), 1.5707963f, 1e-6f);
        EXPECT_FLOAT_EQ(eye->getAspectRatio(), 2.5f);
        // Both percentages are limited to the range 0 to 1: 1.5 becomes 1 and -2 becomes 0.
        EXPECT_FLOAT_EQ(eye->m_histogramLowPercent, 1.0f);
        EXPECT_FLOAT_EQ(eye->m_histogramHighPercent, 0.0f);
        EXPECT_EQ(eye->m_toneMapperId, 2u);
        EXPECT_FLOAT_EQ(eye->m_toneCurve.x, 0.35f);
        EXPECT_FLOAT_EQ(eye->m_toneCurve.y, 0.5f);
        // Row 1 is the up axis and row 2 the viewing direction. Facing (0, 0, -1) comes out as a
        // half turn about x, so y is flipped along with z and up is (0, -1, 0). The cast picks the
        // transform node's own getRotation.
        const SMatrix44F rotation = static_cast<CTransformNode*>(eye)->getRotation().toMatrix();
        const SVec3DF up = rotation.getRowXYZ(1);
        EXPECT_NEAR(up.x, 0.0f, 1e-6f);
        EXPECT_NEAR(up.y, -1.0f, 1e-6f);
        EXPECT_NEAR(up.z, 0.0f, 1e-6f);
        EXPECT_NEAR(rotation.getRowXYZ(2).z, -1.0f, 1e-6f);
        // This camera gives no FOV and so has the default of 60 degrees, again in radians.
        EXPECT_NEAR(first->getFov(), 60.0f * 3.14159265f / 180.0f, 1e-6f);
    }

    TEST_F(SceneSetupTest, PipelineCarriesTheFlareAndMotionBlurSettings)
    {
        createScene("<Scene State=\"true\"><Node Type=\"camera\"><ToneMapperID>2</ToneMapperID></Node></Scene>");
        // Separates what is stored from what is used: storedCount and fps are the values the
        // parameters keep, passes and filterFps the ones the filters work with.
        struct SCase
        {
            std::string settings;
            std::int32_t storedCount;
            std::uint32_t passes;
            std::uint32_t fps;
            std::uint32_t filterFps;
        };
        // A streak count of 1 is stored as 1 but runs 2 passes, and 9 is stored as 9 but runs 4.
        // Without a MotionBlur element the rate is 120 in both places, while a configured 0 is
        // stored as 0 and reaches the filter as 1.
        const std::vector<SCase> cases = {
            {"<FlareParams><StreakCount>1</StreakCount></FlareParams>", 1, 2, 120, 120},
            {"<FlareParams><StreakCount>9</StreakCount></FlareParams><MotionBlur><TargetFPS>0</TargetFPS></MotionBlur>",
             9, 4, 0, 1},
        };
        // Each round builds a new pipeline over the last one, so the HDR pipe is asked for again
        // in each check and not kept.
        for (const SCase& test : cases)
        {
            ASSERT_EQ(createPipeline("<Pipeline State=\"true\"><Settings>" + test.settings + "</Settings></Pipeline>"),
                      "");
            ASSERT_NE(hdr(), nullptr);
            EXPECT_EQ(hdr()->getParameters().streakCount, test.storedCount);
            EXPECT_EQ(hdr()->getParameters().targetFPS, test.fps);
            EXPECT_EQ(hdr()->getStreakFilter()->m_passCount, test.passes);
            ASSERT_NE(hdr()->getMotionBlurPipe(), nullptr);
            ASSERT_NE(hdr()->getMotionBlurPipe()->getFilter(), nullptr);
            EXPECT_EQ(hdr()->getMotionBlurPipe()->getFilter()->m_targetFPS, test.filterFps);
            // The log shows the configured rate, so the second case prints 0 and not the filter's
            // 1.
            EXPECT_NE(s_suite->log().find("Motion blur FPS: " + std::to_string(test.fps) + "\n"), std::string::npos);
        }
        // Values not given keep the pipe's; a half-given vector keeps its other component.
        ASSERT_EQ(createPipeline("<Pipeline State=\"true\"><Settings><FlareParams><StreakDirection Y=\"0.5\"/>"
                                 "<GhostScale>0.9</GhostScale><SofterStreaks>true</SofterStreaks></FlareParams>"
                                 "</Settings></Pipeline>"),
                  "");
        // A reference into the current pipeline, good only until the next createPipeline below.
        const SHDRParameters& parameters = hdr()->getParameters();
        // Only Y was given, so x keeps its 1.0.
        EXPECT_FLOAT_EQ(parameters.streakDirection.x, 1.0f);
        EXPECT_FLOAT_EQ(parameters.streakDirection.y, 0.5f);
        EXPECT_FLOAT_EQ(parameters.ghostScale, 0.9f);
        EXPECT_TRUE(parameters.softerStreaks);
        EXPECT_FLOAT_EQ(parameters.streakSpread, 1.2f);
        // Back at 4, although the previous pipeline had 9: settings do not carry over from one
        // pipeline to the next.
        EXPECT_EQ(parameters.streakCount, 4);
        // The pipeline's tone mapper replaces the camera's.
        auto* standard = static_cast<CStandardRenderingPipe*>(m_application->m_renderPipe.get());
        // The scene gave the camera tone mapper 2, but creating the pipeline writes the pipeline's
        // own choice over it.
        EXPECT_EQ(m_application->m_camera->m_toneMapperId,
                  static_cast<std::uint32_t>(standard->getTonemapper(nullptr)));

        // A section without State switches the pipeline off: no error, and the existing one is
        // released.
        EXPECT_EQ(createPipeline("<Pipeline/>"), "");
        EXPECT_EQ(m_application->m_renderPipe, nullptr);
    }

    TEST_F(SceneSetupTest, AppliedSettingsSwitchTheAntiAliasingPassAndTheTerrainDetail)
    {
        createScene("<Scene State=\"true\"><Node Type=\"camera\"/></Scene>");
        ASSERT_EQ(createPipeline("<Pipeline State=\"true\"/>"), "");
        ASSERT_EQ(createPlanetEngine("<PlanetEngine State=\"true\"><Planets State=\"true\"/></PlanetEngine>"), "");
        // Two planets, so that a setting which reached just the first or the last would be
        // noticed.
        CRefPtr<CPlanet> near = m_application->m_planetManager->createPlanet(CNameTag("SettingsNearPlanet"));
        CRefPtr<CPlanet> far = m_application->m_planetManager->createPlanet(CNameTag("SettingsFarPlanet"));
        auto* standard = static_cast<CStandardRenderingPipe*>(m_application->m_renderPipe.get());
        CSMAAPipe* smaa = standard->getSMAA();
        ASSERT_NE(smaa, nullptr);
        // The pass starts switched on, so the change to false below really comes from
        // applySettings.
        ASSERT_TRUE(smaa->m_enabled);

        // Below 2 the pass goes off and gives back its two intermediate targets.
        m_application->m_antiAliasingQuality = 1;
        m_application->m_terrainQuality = 0;
        m_application->applySettings();
        EXPECT_FALSE(smaa->m_enabled);
        EXPECT_EQ(smaa->getEdgesTarget(), nullptr);
        EXPECT_EQ(smaa->getBlendWeightsTarget(), nullptr);
        // The terrain quality picks the detail factor: 0 gives 2.0 here, and further down 3 gives
        // 6.0 and 2 gives 3.5.
        EXPECT_FLOAT_EQ(near->m_terrainDetailFactor, 2.0f);
        EXPECT_FLOAT_EQ(far->m_terrainDetailFactor, 2.0f);

        // 1 to 2 switches it on once; 3 afterwards keeps the same targets and techniques.
        m_application->m_antiAliasingQuality = 2;
        m_application->m_terrainQuality = 3;
        m_application->applySettings();
        EXPECT_TRUE(smaa->m_enabled);
        // Kept for comparison after the next applySettings. The pass is already on by then, so the
        // same pointers have to come back.
        CRenderTargetView* edges = smaa->getEdgesTarget();
        CShaderTechnique* neighborhood = smaa->getNeighborhoodTechnique();
        ASSERT_NE(edges, nullptr);
        EXPECT_NE(smaa->getBlendWeightsTarget(), nullptr);
        EXPECT_FLOAT_EQ(near->m_terrainDetailFactor, 6.0f);
        m_application->m_antiAliasingQuality = 3;
        m_application->m_terrainQuality = 2;
        m_application->applySettings();
        EXPECT_EQ(smaa->getEdgesTarget(), edges);
        EXPECT_EQ(smaa->getNeighborhoodTechnique(), neighborhood);
        // Going down from 3 to 2 takes effect as well, so the factor follows each call and not
        // just the first.
        EXPECT_FLOAT_EQ(far->m_terrainDetailFactor, 3.5f);
    }

    TEST_F(SceneSetupTest, PipelineWithoutCameraNode)
    {
        createScene("<Scene State=\"true\"><Node Name=\"Plain\"/></Scene>");
        EXPECT_EQ(m_application->m_camera, nullptr);
        // Creating a pipeline normally hands its tone mapper to the camera, so this step has to
        // cope with there being none.
        ASSERT_EQ(createPipeline("<Pipeline State=\"true\"/>"), "");
        EXPECT_NE(m_application->m_renderPipe, nullptr);
    }

    TEST_F(SceneSetupTest, CameraAspectFollowsTheBackBuffer)
    {
        // Only the back buffer's size matters here: a recording renderer with a 1920 x 1080 swap chain.
        auto* recording = new CRecordingRenderer();
        recording->init();
        CRefPtr<CRecordingSwapChain> swapChain = CRefPtr<CRecordingSwapChain>::adopt(new CRecordingSwapChain(1920, 1080));
        recording->setSwapChain(swapChain.get());
        // The application takes over the reference from new, so nothing here deletes the recording
        // renderer. It replaces the shared one for this test alone, as SetUp puts the shared one
        // into the next application.
        m_application->m_renderer = CRefPtr<C3DRenderer>::adopt(recording);
        createScene("<Scene State=\"true\"><Node Type=\"camera\"><AspectRatio>1.25</AspectRatio></Node></Scene>");
        auto* camera = dynamic_cast<CPerspectiveCamera*>(m_application->m_camera.get());
        ASSERT_NE(camera, nullptr);
        // 1920 / 1080 = 1.7777778: the back buffer's ratio replaces the configured 1.25.
        EXPECT_NEAR(camera->getAspectRatio(), 1.7777778f, 1e-6f);
    }

    TEST_F(SceneSetupTest, PlanetEngineParts)
    {
        // Has to come before createScene, since it checks the refusal when there is no scene.
        EXPECT_EQ(createPlanetEngine("<PlanetEngine State=\"true\"/>"), "Planet engine requires a valid scene\n");
        createScene("<Scene State=\"true\"/>");

        // Planets without space: a planet manager alone, its texture size from the texture quality.
        m_application->m_textureQuality = 3;
        ASSERT_EQ(createPlanetEngine("<PlanetEngine State=\"true\"><Planets State=\"true\">"
                                     "<UseCPUGeneration>true</UseCPUGeneration></Planets></PlanetEngine>"),
                  "");
        ASSERT_NE(m_application->m_planetManager, nullptr);
        EXPECT_TRUE(m_application->m_planetManager->usesCPUGeneration());
        // Texture quality 3 gives a size of 2048. The quality is read when the planet manager is
        // made, so it has to be set before the call.
        EXPECT_EQ(m_application->m_planetManager->m_textureSize, 2048u);
        EXPECT_EQ(m_application->m_spaceManager, nullptr);
        EXPECT_EQ(m_application->m_galaxy, nullptr);
        // Dropped by hand, so that the null check after the next call shows that a section without
        // Planets makes no manager.
        m_application->m_planetManager = nullptr;

        // A galaxy without a pipeline is made and refined around the position, without pipes. The position is in
        // the sparse halo: refined at the dense core, the galaxy's stars took half of the test's time.
        ASSERT_EQ(createPlanetEngine("<PlanetEngine State=\"true\"><Space State=\"true\"><Galaxy State=\"true\">"
                                     "<DensityFile>" + densityFile() + "</DensityFile><Seed>7</Seed>"
                                     "<Position X=\"10\" Y=\"0\" Z=\"40000\"/></Galaxy></Space></PlanetEngine>"),
                  "");
        ASSERT_NE(m_application->m_spaceManager, nullptr);
        ASSERT_NE(m_application->m_galaxy, nullptr);
        EXPECT_EQ(m_application->m_galaxy->getSeed(), 7u);
        // No element sets the budget, so this is the default: 0x1f400000 is 500 * 0x100000.
        EXPECT_EQ(m_application->m_galaxy->getNodeMemoryBudget(), 0x1f400000u);
        EXPECT_EQ(m_application->m_galaxy->getStamp(), 1u);
        EXPECT_FLOAT_EQ(m_application->m_galaxyPosition.z, 40000.0f);
        // The pipes need a pipeline to hang in, and this test never makes one. The galaxy itself
        // does not depend on it.
        EXPECT_EQ(m_application->m_galaxyPipe, nullptr);
        EXPECT_EQ(m_application->m_starfieldPipe, nullptr);
        EXPECT_EQ(m_application->m_planetManager, nullptr);

        // Switched off, only the space manager goes.
        ASSERT_EQ(createPlanetEngine("<PlanetEngine/>"), "");
        // An absent State switches off without an error. The galaxy stays with the application, so
        // a missing space manager does not mean that there is no galaxy.
        EXPECT_EQ(m_application->m_spaceManager, nullptr);
        EXPECT_NE(m_application->m_galaxy, nullptr);
    }

    TEST_F(SceneSetupTest, GalaxyPipesGoFirstInTheSceneAndCubeMapPasses)
    {
        createScene("<Scene State=\"true\"><Node Type=\"camera\"/></Scene>");
        ASSERT_EQ(createPipeline("<Pipeline State=\"true\"/>"), "");
        auto* standard = static_cast<CStandardRenderingPipe*>(m_application->m_renderPipe.get());
        // Remembered before the planet engine is made, to show later that the new pipes were put
        // in front of it and did not replace it.
        CRenderPipe* sceneFirst = standard->getSceneNode()->getChildren()[0];
        // The rotation is an axis with an angle in radians in W. The axis has length 2 on purpose,
        // to show that it is normalised first. The pipeline has to exist before this call for the
        // pipes to be made.
        ASSERT_EQ(createPlanetEngine("<PlanetEngine State=\"true\"><Space State=\"true\"><Galaxy State=\"true\">"
                                     "<DensityFile>" + densityFile() + "</DensityFile>"
                                     "<Rotation X=\"0\" Y=\"2\" Z=\"0\" W=\"1.5707963\"/></Galaxy></Space></PlanetEngine>"),
                  "");
        CGalaxyPipe* galaxy = m_application->m_galaxyPipe.get();
        CGalaxyStarfieldPipe* stars = m_application->m_starfieldPipe.get();
        ASSERT_NE(galaxy, nullptr);
        ASSERT_NE(stars, nullptr);
        // Both parents need the same two children in the same order, the galaxy before its stars.
        // The casts give the list one element type.
        for (CRenderPipe* parent : {static_cast<CRenderPipe*>(standard->getSceneNode()),
                                    static_cast<CRenderPipe*>(standard->getCubeMap())})
        {
            EXPECT_EQ(parent->getChildren()[0], galaxy);
            EXPECT_EQ(parent->getChildren()[1], stars);
        }
        // Index 2 means that exactly two pipes went in ahead of the former first child.
        EXPECT_EQ(standard->getSceneNode()->getChildren()[2], sceneFirst);
        EXPECT_TRUE(galaxy->m_skyCubeMap);
        // The section has no Position, so these are the default observer coordinates.
        EXPECT_FLOAT_EQ(galaxy->getObserverPosition().x, -9840.79f);
        EXPECT_FLOAT_EQ(galaxy->getObserverPosition().z, -28648.67f);
        // A quarter turn about y: x goes to -z.
        EXPECT_NEAR(galaxy->m_orientation(0, 2), -1.0f, 1e-6f);
        EXPECT_NEAR(galaxy->m_orientation(2, 0), 1.0f, 1e-6f);
        // The turn axis itself stays put. A 1 here, and not a larger value, shows that the axis
        // length of 2 did not scale the matrix.
        EXPECT_NEAR(galaxy->m_orientation(1, 1), 1.0f, 1e-6f);
    }
} // namespace
