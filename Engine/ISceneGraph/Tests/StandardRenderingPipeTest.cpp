// The standard pipeline on the stand-in: its configuration file, the tree it assembles, the volumetric-light
// wiring and the previous-frame save. One device for the suite.

#include "IKernel/Maths/3D/SMatrix44D.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/Tests/TempFolder.h"
#include "IRenderer/3DRenderer/Device/CDeviceCaps.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Pipes/CPipeManager.h"
#include "ISceneGraph/Pipes/CStandardRenderingPipe.h"
#include "SharedDeviceSceneTest.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    class StandardRenderingPipeTest : public Testing::CSharedDeviceSceneTest
    {
    protected:
        void SetUp() override
        {
            CSharedDeviceSceneTest::SetUp();
            setBackBuffer(32, 24);
            m_camera = m_scene->getResourceManager()->createPerspectiveCamera(CNameTag("StandardPipeEye"));
            m_camera->setAspectRatio(32.0f / 24.0f);
            m_scene->setCamera(m_camera.get());
            m_engine = CFileUtils::getAlias("Engine");
        }

        void TearDown() override
        {
            CFileUtils::setAlias("Engine", m_engine);
            m_pipe = nullptr;
            m_camera = nullptr;
            CSharedDeviceSceneTest::TearDown();
        }

        std::string file(const std::string& name, const std::string& text)
        {
            const std::string path = m_folder.path() + "/" + name;
            std::ofstream(path) << text;
            return path;
        }

        // The pipeline of the file's settings.
        CStandardRenderingPipe* pipeline(const std::string& configPath)
        {
            m_pipe = nullptr;
            m_scene->getPipeManager()->createStandardRenderingPipe(m_pipe, CNameTag("ForwardRendering"),
                                                                   CString(configPath.c_str()));
            return m_pipe.get();
        }

        Testing::CTempFolder m_folder;
        CString m_engine;
        CRefPtr<CPerspectiveCamera> m_camera;
        CRefPtr<CStandardRenderingPipe> m_pipe;
    };

    // Writes into a renderer's record of its device.
    class CCapsAccess : public CDeviceCaps
    {
    public:
        static SDeviceCapabilities& of(CDeviceCaps& caps) { return caps.*(&CCapsAccess::m_caps); }
    };

    bool sameMatrix(const SMatrix44D& a, const SMatrix44D& b)
    {
        for (int i = 0; i < 16; ++i)
        {
            if (a.m[i] != b.m[i])
            {
                return false;
            }
        }
        return true;
    }

    std::vector<CRenderPipe*> children(CRenderPipe* pipe)
    {
        std::vector<CRenderPipe*> found;
        for (std::uint64_t i = 0; i < pipe->getChildren().getSize(); ++i)
        {
            found.push_back(pipe->getChildren()[i]);
        }
        return found;
    }
} // namespace

TEST_F(StandardRenderingPipeTest, WithoutAnyFileTheDefaultsBuildTheDefaultTree)
{
    // Nothing at "$Exe/" (the test program's folder) nor at "$Engine/".
    CFileUtils::setAlias("Engine", CString(m_folder.path().c_str()));
    CStandardRenderingPipe* pipe = pipeline("");
    ASSERT_NE(pipe, nullptr);
    EXPECT_NE(testLog().find("Warning: could not locate render pipeline config '', using engine's code defaults\n"),
              std::string::npos)
        << testLog();
    const SRenderPipelineConfig& config = pipe->getConfig();
    EXPECT_FALSE(config.volumetricScattering);
    EXPECT_FALSE(config.occulusVR);
    EXPECT_EQ(config.tonemapper, 0);
    EXPECT_TRUE(config.lensFlares);
    EXPECT_TRUE(config.motionBlur);
    EXPECT_FALSE(config.temporalReprojection);
    EXPECT_EQ(pipe->getVR(), nullptr);
    EXPECT_EQ(pipe->getVolumetricLighting(), nullptr);
    ASSERT_NE(pipe->getSMAA(), nullptr);

    // Root node > atmosphere table, shadow, fluid, cube map, visibility, anchored visibility, SMAA.
    EXPECT_EQ(children(pipe), (std::vector<CRenderPipe*>{pipe->getRootNode()}));
    EXPECT_EQ(children(pipe->getRootNode()),
              (std::vector<CRenderPipe*>{pipe->getAtmosphereTable(), pipe->getShadow(), pipe->getFluid(),
                                         pipe->getCubeMap(), pipe->getVisibility(), pipe->getAnchorVisibility(),
                                         pipe->getSMAA()}));
    EXPECT_EQ(children(pipe->getSMAA()), (std::vector<CRenderPipe*>{pipe->getHDR(), pipe->getDebug()}));
    EXPECT_EQ(pipe->getSMAA()->m_velocityTexture, pipe->getVelocityTarget()->getTexture());
    EXPECT_EQ(pipe->getAnchorVisibility()->getSource(), pipe->getCameraAnchor());
    EXPECT_EQ(pipe->getForwardLight()->m_readDepthBuffer.get(), pipe->getDeferredLight()->getGBuffer(1));
    EXPECT_EQ(pipe->getDeferredLight()->m_depthTarget.get(), pipe->getDepthTarget());
    EXPECT_EQ(pipe->getDeferredLight()->m_velocityTarget.get(), pipe->getVelocityTarget());
    EXPECT_NE(pipe->getHDR()->getMotionBlurPipe(), nullptr);
    EXPECT_FALSE(pipe->getDebug()->m_enabled);

    // The shared targets are the window's size and follow it.
    for (CRenderTargetView* target : {pipe->getDepthTarget(), pipe->getVelocityTarget()})
    {
        EXPECT_EQ(target->getTexture()->getWidth(), 32u);
        EXPECT_EQ(target->getTexture()->getHeight(), 24u);
        EXPECT_EQ(target->getResizeCallback(), &backBufferResizeCallback);
    }
    EXPECT_EQ(pipe->getDepthTarget()->getTexture()->getFormat(), 40u);
    EXPECT_EQ(pipe->getVelocityTarget()->getTexture()->getFormat(), 34u);
    EXPECT_EQ(pipe->getDepthTarget()->getTexture()->getFilter(), TTexFilter::Trilinear);
    EXPECT_EQ(pipe->getVelocityTarget()->getTexture()->getFilter(), TTexFilter::Point);

    // The camera takes the configured tone mapper.
    m_camera->m_toneMapperId = 2;
    EXPECT_EQ(pipe->getTonemapper(m_camera.get()), 0);
    EXPECT_EQ(m_camera->m_toneMapperId, 0u);
}

TEST_F(StandardRenderingPipeTest, ConfigurationValuesAreReadAsTheFileGivesThem)
{
    // The engine's own file, found at "$Engine/", holds the defaults.
    CStandardRenderingPipe* pipe = pipeline("");
    ASSERT_NE(pipe, nullptr);
    EXPECT_EQ(testLog().find("could not locate render pipeline config"), std::string::npos) << testLog();
    EXPECT_EQ(pipe->getConfig().tonemapper, 0);
    EXPECT_TRUE(pipe->getConfig().lensFlares);
    struct SCase
    {
        const char* text;
        SRenderPipelineConfig expected;
    };
    const auto with = [](auto change)
    {
        SRenderPipelineConfig config;
        change(config);
        return config;
    };
    const SCase cases[] = {
        {"<Config><HDR Tonemapper=\"Linear\"/></Config>", with([](auto& c) { c.tonemapper = 1; })},
        {"<Config><HDR Tonemapper=\"GAMMA\"/></Config>", with([](auto& c) { c.tonemapper = 2; })},
        {"<Config><HDR Tonemapper=\"aces\"/></Config>", with([](auto&) {})},
        {"<Config><VolumetricScattering State=\"1\"/><OcculusVR State=\"TRUE\"/></Config>",
         with([](auto& c) { c.volumetricScattering = c.occulusVR = true; })},
        {"<Config><VolumetricScattering State=\"\"/><HDR LensFlares=\"\" MotionBlur=\"\"/></Config>",
         with([](auto&) {})},
        {"<Config><HDR LensFlares=\"false\" MotionBlur=\"0\"/><SMAA TemporalReprojection=\"true\"/></Config>",
         with([](auto& c) { c.lensFlares = c.motionBlur = false, c.temporalReprojection = true; })},
        // Any root name; names without regard to case.
        {"<Other><smaa temporalreprojection=\"TRUE\"/></Other>", with([](auto& c) { c.temporalReprojection = true; })},
        // Only the root's own children count.
        {"<Config><Group><HDR Tonemapper=\"linear\"/><OcculusVR State=\"true\"/></Group></Config>",
         with([](auto&) {})},
    };
    int index = 0;
    for (const SCase& test : cases)
    {
        pipe->readConfig(CString(file("config" + std::to_string(index++) + ".xml", test.text).c_str()));
        const SRenderPipelineConfig& read = pipe->getConfig();
        EXPECT_EQ(read.volumetricScattering, test.expected.volumetricScattering) << test.text;
        EXPECT_EQ(read.occulusVR, test.expected.occulusVR) << test.text;
        EXPECT_EQ(read.tonemapper, test.expected.tonemapper) << test.text;
        EXPECT_EQ(read.lensFlares, test.expected.lensFlares) << test.text;
        EXPECT_EQ(read.motionBlur, test.expected.motionBlur) << test.text;
        EXPECT_EQ(read.temporalReprojection, test.expected.temporalReprojection) << test.text;
    }

    // A missing given file falls back to the search; none there: the warning names the given path.
    CFileUtils::setAlias("Engine", CString(m_folder.path().c_str()));
    const std::string missing = m_folder.path() + "/absent.xml";
    pipe->readConfig(CString(missing.c_str()));
    EXPECT_NE(testLog().find("Warning: could not locate render pipeline config '" + missing + "'"), std::string::npos)
        << testLog();
    EXPECT_EQ(pipe->getConfig().tonemapper, 0);

    // A file that does not parse stops the construction.
    m_pipe = nullptr;
    EXPECT_ANY_THROW(m_scene->getPipeManager()->createStandardRenderingPipe(
        m_pipe, CNameTag(), CString(file("broken.xml", "<Config><HDR").c_str())));
    EXPECT_EQ(m_pipe, nullptr);
}

TEST_F(StandardRenderingPipeTest, EveryOptionOnBuildsTheFullTreeAndWiresTheVolumetricLight)
{
    CStandardRenderingPipe* pipe = pipeline(
        file("all.xml", "<RenderPipeline><VolumetricScattering State=\"true\"/><OcculusVR State=\"true\"/>"
                        "<HDR Tonemapper=\"gamma\"/><SMAA TemporalReprojection=\"true\"/></RenderPipeline>"));
    ASSERT_NE(pipe, nullptr);
    ASSERT_NE(pipe->getVR(), nullptr);
    ASSERT_NE(pipe->getVolumetricLighting(), nullptr);
    EXPECT_FALSE(pipe->getVR()->m_enabled);

    // The dump walks the tree: every pipe is unnamed, so each line is its depth.
    const std::size_t start = testLog().size();
    pipe->dump(0);
    const std::string dumped = testLog().substr(start);
    std::vector<int> depths;
    std::istringstream lines(dumped);
    for (std::string line; std::getline(lines, line);)
    {
        const std::size_t at = line.find_last_of(']');
        const std::string text = line.substr(at == std::string::npos ? 0 : at + 2);
        if (!text.empty() && text.back() == ':')
        {
            depths.push_back(static_cast<int>(text.find_first_not_of('-')));
        }
    }
    // standard > root > atmosphere table, shadow, fluid, cube map (> IBL visibility, cube-map forward light),
    // visibility, anchored visibility, VR (> SMAA (> HDR (> scene node (> background velocity, deferred,
    // forward, anchored forward)), debug)), volumetric.
    EXPECT_EQ(depths, (std::vector<int>{0, 1, 2, 2, 2, 2, 3, 3, 2, 2, 2, 3, 4, 5, 6, 6, 6, 6, 4, 2})) << dumped;
    EXPECT_EQ(children(pipe->getRootNode()).back(), pipe->getVolumetricLighting());
    EXPECT_EQ(children(pipe->getVR()), (std::vector<CRenderPipe*>{pipe->getSMAA()}));
    EXPECT_EQ(children(pipe->getSMAA()), (std::vector<CRenderPipe*>{pipe->getHDR(), pipe->getDebug()}));
    EXPECT_EQ(children(pipe->getHDR()), (std::vector<CRenderPipe*>{pipe->getSceneNode()}));
    EXPECT_EQ(children(pipe->getSceneNode()),
              (std::vector<CRenderPipe*>{pipe->getBackgroundVelocity(), pipe->getDeferredLight(),
                                         pipe->getForwardLight(), pipe->getAnchorForwardLight()}));
    EXPECT_EQ(children(pipe->getCubeMap()),
              (std::vector<CRenderPipe*>{pipe->getIBLVisibility(), pipe->getCubeMapForwardLight()}));
    EXPECT_EQ(pipe->getVolumetricLighting()->m_depthTexture.get(), pipe->getDepthTarget());
    EXPECT_EQ(pipe->getTonemapper(m_camera.get()), 2);

    // The factory's first update gave the lighting pipes the volumetric output; a disabled volumetric pipe
    // gives them white from the next update on.
    CTexture* scattering = pipe->getVolumetricLighting()->m_scatteringTarget->getTexture();
    CTexture* white = m_scene->getPipeManager()->getDefaultWhiteTexture();
    ASSERT_NE(white, nullptr);
    EXPECT_EQ(pipe->getForwardLight()->m_volLightTexture.get(), scattering);
    EXPECT_EQ(pipe->getDeferredLight()->m_volLightTexture.get(), scattering);
    pipe->getVolumetricLighting()->m_enabled = false;
    EXPECT_EQ(pipe->getForwardLight()->m_volLightTexture.get(), scattering);
    pipe->update(0.0f);
    EXPECT_EQ(pipe->getForwardLight()->m_volLightTexture.get(), white);
    EXPECT_EQ(pipe->getDeferredLight()->m_volLightTexture.get(), white);
    pipe->getVolumetricLighting()->m_enabled = true;
    pipe->update(0.0f);
    EXPECT_EQ(pipe->getDeferredLight()->m_volLightTexture.get(), scattering);
}

TEST_F(StandardRenderingPipeTest, PreviousTransformsAreSavedOncePerSceneFrame)
{
    CStandardRenderingPipe* pipe = pipeline("");
    ASSERT_NE(pipe, nullptr);
    // Without volumetric scattering the lighting pipes get white.
    EXPECT_EQ(pipe->getForwardLight()->m_volLightTexture.get(), m_scene->getPipeManager()->getDefaultWhiteTexture());
    EXPECT_EQ(pipe->getLastFrame(), static_cast<std::int32_t>(m_scene->getFrameCounter()) - 1);

    const auto frame = [&]
    {
        pipe->prepare(m_camera.get());
        m_renderer->bindDefaultRenderTargets();
        pipe->render(m_camera.get());
    };
    m_camera->setPosition(SVec3DD(1.0, 2.0, 3.0));
    const SMatrix44D first = m_camera->getViewMatrix();
    frame();
    EXPECT_TRUE(sameMatrix(m_camera->getPreviousViewMatrix(), first));
    EXPECT_EQ(pipe->getLastFrame(), static_cast<std::int32_t>(m_scene->getFrameCounter()));

    // A second pass in the same scene frame keeps what the first saved.
    m_camera->setPosition(SVec3DD(4.0, 5.0, 6.0));
    frame();
    EXPECT_TRUE(sameMatrix(m_camera->getPreviousViewMatrix(), first));

    // Without a camera nothing is saved.
    m_scene->update(1.0f / 60.0f);
    pipe->render(nullptr);
    EXPECT_TRUE(sameMatrix(m_camera->getPreviousViewMatrix(), first));
    frame();
    EXPECT_TRUE(sameMatrix(m_camera->getPreviousViewMatrix(), m_camera->getViewMatrix()));
    EXPECT_FALSE(sameMatrix(m_camera->getPreviousViewMatrix(), first));
}

TEST_F(StandardRenderingPipeTest, WithoutFormatCopiesTheDebugPipeFollowsTheHDRPipe)
{
    // This test's renderer answers that its device copies no resource into another format: no SMAA pipe.
    CCapsAccess::of(*m_renderer->getDeviceCaps()).m_formatCopy = false;
    for (const char* vr : {"false", "true"})
    {
        CStandardRenderingPipe* pipe = pipeline(
            file(std::string("vr-") + vr + ".xml", std::string("<Config><OcculusVR State=\"") + vr + "\"/></Config>"));
        ASSERT_NE(pipe, nullptr);
        EXPECT_EQ(pipe->getSMAA(), nullptr);
        // After the HDR pipe under the same parent, so it still draws over the finished image.
        CRenderPipe* parent = pipe->getVR() != nullptr ? static_cast<CRenderPipe*>(pipe->getVR())
                                                       : static_cast<CRenderPipe*>(pipe->getRootNode());
        const std::vector<CRenderPipe*> below = children(parent);
        ASSERT_GE(below.size(), 2u) << vr;
        EXPECT_EQ(below[below.size() - 2], pipe->getHDR()) << vr;
        EXPECT_EQ(below.back(), pipe->getDebug()) << vr;
    }
}
