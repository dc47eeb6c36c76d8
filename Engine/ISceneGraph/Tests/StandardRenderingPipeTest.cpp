// The standard pipeline on the stand-in: its configuration file, the tree it assembles, the volumetric-light
// wiring and the previous-frame save. One device for the suite.

#include "IKernel/Maths/3D/SMatrix44D.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/Tests/TempFolder.h"
#include "IRenderer/3DRenderer/CBuffer.h"
#include "IRenderer/3DRenderer/CRenderMesh.h"
#include "IRenderer/3DRenderer/CRenderMeshInstance.h"
#include "IRenderer/3DRenderer/CVertexFormat.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/3DRenderer/Materials/Types/CStandardMaterial.h"
#include "IRenderer/3DRenderer/Materials/Types/CStandardMaterialCompiler.h"
#include "IRenderer/3DRenderer/Materials/Types/CParticleMaterial.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitter.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitterInstance.h"
#include "ISceneGraph/Effects/Particles/CParticleMaterialCompiler.h"
#include "ISceneGraph/Effects/Particles/CParticleSystem.h"
#include "ISceneGraph/Effects/Particles/CParticleSystemInstance.h"
#include "ISceneGraph/Nodes/CInfiniteLight.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISceneGraph/Pipes/PostPasses.h"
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

    // The shared targets are the scene's size, the window's unless the scene is drawn smaller, and follow it.
    for (CRenderTargetView* target : {pipe->getDepthTarget(), pipe->getVelocityTarget()})
    {
        EXPECT_EQ(target->getTexture()->getWidth(), 32u);
        EXPECT_EQ(target->getTexture()->getHeight(), 24u);
        EXPECT_EQ(target->getResizeCallback(), &sceneResizeCallback);
        m_renderer->setSceneScale(0.5f);
        target->applyResizeCallback();
        EXPECT_EQ(target->getTexture()->getWidth(), 16u);
        EXPECT_EQ(target->getTexture()->getHeight(), 12u);
        m_renderer->setSceneScale(1.0f);
        target->applyResizeCallback();
        EXPECT_EQ(target->getTexture()->getWidth(), 32u);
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
    // forward, particles, anchored forward)), debug)), volumetric.
    EXPECT_EQ(depths, (std::vector<int>{0, 1, 2, 2, 2, 2, 3, 3, 2, 2, 2, 3, 4, 5, 6, 6, 6, 6, 6, 4, 2})) << dumped;
    EXPECT_EQ(children(pipe->getRootNode()).back(), pipe->getVolumetricLighting());
    EXPECT_EQ(children(pipe->getVR()), (std::vector<CRenderPipe*>{pipe->getSMAA()}));
    EXPECT_EQ(children(pipe->getSMAA()), (std::vector<CRenderPipe*>{pipe->getHDR(), pipe->getDebug()}));
    EXPECT_EQ(children(pipe->getHDR()), (std::vector<CRenderPipe*>{pipe->getSceneNode()}));
    EXPECT_EQ(children(pipe->getSceneNode()),
              (std::vector<CRenderPipe*>{pipe->getBackgroundVelocity(), pipe->getDeferredLight(),
                                         pipe->getForwardLight(), pipe->getParticles(),
                                         pipe->getAnchorForwardLight()}));
    EXPECT_EQ(pipe->getParticles()->m_lightBuffer, pipe->getHDR()->m_lightBuffer);
    EXPECT_EQ(pipe->getParticles()->m_readDepthBuffer.get(), pipe->getDeferredLight()->getGBuffer(1));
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
    EXPECT_EQ(pipe->getParticles()->m_volLightTexture.get(), scattering);
    pipe->getVolumetricLighting()->m_enabled = false;
    EXPECT_EQ(pipe->getForwardLight()->m_volLightTexture.get(), scattering);
    pipe->update(0.0f);
    EXPECT_EQ(pipe->getForwardLight()->m_volLightTexture.get(), white);
    EXPECT_EQ(pipe->getDeferredLight()->m_volLightTexture.get(), white);
    EXPECT_EQ(pipe->getParticles()->m_volLightTexture.get(), white);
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

// One frame at 640 x 360 with every option but the head-mounted display: a deferred square left of the view's
// centre, a forward square right of it, blue particles below them, an infinite light with cascaded shadows. Every pass leaves its mark and
// both squares reach the screen. (The checks read a few texels well inside each object: a larger frame only
// draws more of the same.)
TEST_F(StandardRenderingPipeTest, AFullFrameDrawsEveryPassAndEveryObject)
{
    constexpr std::uint32_t Width = 640;
    constexpr std::uint32_t Height = 360;
    setBackBuffer(Width, Height);
    m_camera->setAspectRatio(static_cast<float>(Width) / Height);
    m_camera->setNearPlane(0.1f);
    m_camera->setFarPlane(1000.0f);
    // A fixed exposure: one frame is too few for the adaptation to settle.
    m_camera->m_useAutoExposure = false;
    m_camera->m_apertureSize = -2.0f;
    CStandardRenderingPipe* pipe =
        pipeline(file("frame.xml", "<Config><VolumetricScattering State=\"true\"/></Config>"));
    ASSERT_NE(pipe, nullptr);

    // Lambert-lit (forward) or unlit-model (deferred) standard materials of one diffuse colour.
    std::vector<CRefPtr<CCompiledMaterial>> materials;
    const auto material = [&](const char* name, std::uint32_t lightingModel, float r, float g, float b)
    {
        CMaterialManager* manager = CMaterialManager::getCurrent();
        CRefPtr<CStandardMaterialCompiler> compiler = manager->createStandardMaterialCompiler();
        CRefPtr<CStandardMaterial> made = manager->createStandardMaterial();
        made->m_compiledName = CNameTag(name);
        made->m_settings.m_lightingModel = lightingModel;
        made->m_settings.m_cullMode = 0;
        made->getOrCreateTarget(5)->setInput(0, makeConstantVectorNode(r, g, b, 1.0f).get(), TMaterialValueType::Float4);
        CRefPtr<CCompiledMaterial> compiled = compiler->compile(*made, 5);
        EXPECT_TRUE(compiled) << name << testLog();
        materials.push_back(compiled);
        return compiled.get();
    };
    CCompiledMaterial* deferred = material("FullFrame deferred", 0, 0.8f, 0.2f, 0.2f);
    CCompiledMaterial* forward = material("FullFrame forward", 6, 0.2f, 0.8f, 0.2f);
    ASSERT_TRUE(deferred != nullptr && forward != nullptr);
    EXPECT_EQ(deferred->getRuntime(), 2);
    EXPECT_EQ(forward->getRuntime(), 1);

    // Squares of half size 2 facing the camera 10 m ahead, at x -3 and 3.
    std::vector<CRefPtr<CRenderMeshInstance>> meshes;
    std::vector<CRefPtr<CObject>> objects;
    const auto square = [&](CCompiledMaterial* with, double x)
    {
        const float h = 2.0f;
        const float vertices[6][6] = {{-h, -h, 0, 0, 0, -1}, {h, -h, 0, 0, 0, -1}, {-h, h, 0, 0, 0, -1},
                                      {h, -h, 0, 0, 0, -1},  {h, h, 0, 0, 0, -1},  {-h, h, 0, 0, 0, -1}};
        CRefPtr<CVertexFormat> format = m_renderer->createVertexFormat();
        format->addComponentOfType(static_cast<std::int32_t>(TVertexComponent::Position), TVertexComponentType::Float3);
        format->addComponentOfType(static_cast<std::int32_t>(TVertexComponent::Normal), TVertexComponentType::Float3);
        format->commit();
        CRefPtr<CVertexBuffer> buffer =
            m_renderer->createVertexBuffer(format.get(), TBufferUsage::Static, vertices, 6, 0);
        CRefPtr<CVertexBufferGroup> group = m_renderer->createVertexBufferGroup(&buffer, 1, nullptr);
        auto mesh = CRefPtr<CRenderMesh>::adopt(new CRenderMesh(
            CNameTag(), m_renderer.get(), group.get(), SBox3DD(SVec3DD(-h, -h, -0.01), SVec3DD(h, h, 0.01)),
            SSphere3DD(SVec3DD(0.0, 0.0, 0.0), h * 1.5), 6, 0));
        meshes.push_back(mesh->createInstance(CNameTag(), with->getDefaultInstance().get()));
        CRefPtr<CObject> object = m_scene->getResourceManager()->createObject(meshes.back().get(), CNameTag());
        object->setPosition(SVec3DD(x, 0.0, 10.0));
        m_scene->getRootNode()->addChild(object.get());
        objects.push_back(object);
    };
    square(deferred, -3.0);
    square(forward, 3.0);

    // A cluster of blue additive particles 5 m below the view's centre.
    CMaterialManager* manager = CMaterialManager::getCurrent();
    CRefPtr<CParticleMaterial> glow = manager->createParticleMaterial(CNameTag());
    glow->m_settings.m_blendMode = 1;
    glow->m_settings.m_cullMode = 0;
    CMaterialTarget* glowTarget = glow->getOrCreateTarget(5).get();
    glowTarget->setInput(4, makeParticleColorNode().get(), TMaterialValueType::Float4);
    glowTarget->setInput(8, makeSwizzleNode(makeParticleColorNode().get(), "w").get(), TMaterialValueType::Float);
    glowTarget->setInput(9, makeConstantFloatNode(0.0f).get(), TMaterialValueType::Float);
    CRefPtr<CCompiledMaterial> glowCompiled = createParticleMaterialCompiler(manager)->compile(*glow, 5);
    ASSERT_TRUE(glowCompiled) << testLog();
    auto system = CRefPtr<CParticleSystem>::adopt(
        new CParticleSystem(m_scene.get(), CNameTag::fromID(CNameTag::UnnamedID), 0));
    system->m_material = glowCompiled.get();
    system->createEmitter(CNameTag())->m_space = TParticleSpace::World;
    CRefPtr<CParticleSystemInstance> effect = system->createInstance(CNameTag());
    m_scene->getRootNode()->addChild(effect.get());
    for (int i = 0; i < 8; ++i)
    {
        SParticle& particle = effect->getParticle(effect->getEmitterInstanceAt(0)->_spawnParticle());
        particle.m_position = SVec3DD(0.0, -5.0, 10.0);
        particle.m_size = SVec3DF(1.0f, 1.0f, 1.0f);
        particle.m_color = SVec4DF(0.0f, 0.0f, 0.25f, 1.0f);
        particle.m_alignDir = SVec3DF(0.0f, 1.0f, 0.0f);
    }

    // Sunlight falling away from the camera, down and to the left, casting cascaded shadows.
    const SVec3DF sunDirection = SVec3DF(-0.3f, -0.5f, 1.0f).normalized();
    auto sun = CRefPtr<CInfiniteLight>::adopt(new CInfiniteLight(CNameTag(), m_scene.get(), sunDirection, 2));
    sun->setManager(&m_entities);
    sun->setCutoffIntensity(1e-9);
    sun->setIntensity(10.0);
    sun->setShadowMode(1);
    // Its plane moves with it: placed far out along the direction, it lights the squares.
    sun->setPosition(SVec3DD(sunDirection).scaled(1000.0));
    m_scene->getRootNode()->addChild(sun.get());

    CRefPtr<CRenderTargetView> screen =
        PostPasses::createTarget(m_renderer.get(), Width, Height, PostPasses::FormatRGBA32F);
    const auto frame = [&]
    {
        m_scene->update(1.0f / 60.0f);
        pipe->update(1.0f / 60.0f);
        effect->updateBounds();
        pipe->prepare(m_camera.get());
        PostPasses::bindTarget(m_renderer.get(), screen.get());
        m_renderer->clear(true, false, false, SColorF(0.0f, 0.0f, 0.15f, 1.0f), 1.0f);
        pipe->render(m_camera.get());
        m_renderer->bindDefaultRenderTargets();
    };
    // One frame gives the same checked texels as two: a still camera and still squares move nothing.
    frame();

    // Pixel centres of the two squares and of the empty background above them.
    const std::uint32_t deferredAt = (Height / 2) * Width + 266;
    const std::uint32_t forwardAt = (Height / 2) * Width + 374;
    const std::uint32_t backgroundAt = 20 * Width + Width / 2;
    const std::uint32_t particlesAt = 270 * Width + Width / 2;

    // Visibility: both squares were collected; shadows: the sun's nearest cascade was drawn.
    EXPECT_GT(pipe->getVisibility()->getRenderLists().getDeferredSorter().getActiveList().getSize(), 0u);
    EXPECT_NE(sun->m_cascadeShadowMaps[0].get(), nullptr);
    // Background velocity and the deferred pass: a still camera and still squares give zero motion everywhere
    // (an unwritten texel would hold 0).
    const std::vector<float> velocity = floats(pipe->getVelocityTarget()->getTexture());
    ASSERT_EQ(velocity.size(), Width * Height * 2);
    for (std::size_t i = 0; i < velocity.size(); ++i)
    {
        ASSERT_EQ(velocity[i], 0.5f) << "texel " << i / 2;
    }
    // The light buffer holds both squares, lit.
    const std::vector<float> light = floats(pipe->getHDR()->m_lightBuffer->getTexture());
    EXPECT_GT(light[deferredAt * 4], light[deferredAt * 4 + 1]) << "red deferred square";
    EXPECT_GT(light[forwardAt * 4 + 1], light[forwardAt * 4]) << "green forward square";
    EXPECT_EQ(pipe->getParticles()->getVisibleInstances().getSize(), 1u);
    EXPECT_GT(light[particlesAt * 4 + 2], light[particlesAt * 4] + 0.5f) << "blue particles";
    // The volumetric pipe, last of the tree, cleared its target to "nothing scatters" (there is no atmosphere)
    // and the lighting pipes read it.
    CTexture* scattering = pipe->getVolumetricLighting()->m_scatteringTarget->getTexture();
    EXPECT_EQ(pipe->getForwardLight()->m_volLightTexture.get(), scattering);
    const std::vector<float> scattered = floats(scattering);
    EXPECT_EQ(scattered[0], 0.0f);
    EXPECT_EQ(scattered[1], 1.0f);

    // On screen, through tone mapping and SMAA: both squares stand out of the clear colour and the background.
    const std::vector<float> shown = floats(screen->getTexture());
    const auto pixel = [&](std::uint32_t at) { return std::array<float, 3>{shown[at * 4], shown[at * 4 + 1], shown[at * 4 + 2]}; };
    EXPECT_NE(pixel(backgroundAt), (std::array<float, 3>{0.0f, 0.0f, 0.15f})) << "the composite covers the clear";
    EXPECT_GT(pixel(deferredAt)[0], pixel(backgroundAt)[0] + 0.1f);
    EXPECT_GT(pixel(deferredAt)[0], pixel(deferredAt)[1]);
    EXPECT_GT(pixel(forwardAt)[1], pixel(backgroundAt)[1] + 0.1f);
    EXPECT_GT(pixel(forwardAt)[1], pixel(forwardAt)[0]);
    EXPECT_GT(pixel(particlesAt)[2], pixel(backgroundAt)[2] + 0.1f);
    EXPECT_GT(pixel(particlesAt)[2], pixel(particlesAt)[0]);

    m_scene->getRootNode()->removeChild(sun.get());
    m_scene->getRootNode()->removeChild(effect.get());
    for (const CRefPtr<CObject>& object : objects)
    {
        m_scene->getRootNode()->removeChild(object.get());
    }
}
