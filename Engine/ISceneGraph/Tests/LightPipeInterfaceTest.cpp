/*
 * Tests what a light pipe writes into shader constants and texture parameters: light occluders,
 * the depth buffer for materials that read it, the camera offset and the per-instance matrices. It
 * also covers the state set at construction and the choice of shader model. In the occluder tests
 * data runs from the nodes through a scene update and the visibility pipe's prepare into render
 * lists, from which the light pipe fills a hand-built technique and target. The constants are then
 * read back as raw bytes and compared with values that the tests work out themselves.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/CMersenneTwister.h"
#include "IKernel/Resources/Images/CImageManager.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/Tests/LogCapture.h"
#include "IRenderer/3DRenderer/CShaderConstantBuffer.h"
#include "IRenderer/3DRenderer/CShaderConstantStruct.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialParameterTexture.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialTarget.h"
#include "IRenderer/Samplers/CLowDiscrepancySampler.h"
#include "ISceneGraph/Nodes/CAtmosphereObject.h"
#include "ISceneGraph/Nodes/CLightOccluder.h"
#include "ISceneGraph/Nodes/Octree/COctree.h"
#include "ISceneGraph/Pipes/CLightPipeInterface.h"
#include "ISceneGraph/Pipes/CPipeManager.h"
#include "ISceneGraph/Pipes/CVisibilityPipe.h"
#include "LightingTestSupport.h"
#include "OrvaneTestPaths.h"

#include <cmath>
#include <cstring>
#include <memory>

using namespace Orvane::Engine;

namespace
{
    using Testing::countOf;

    // A rotation about a unit axis.
    SQuaternionF aboutAxis(const SVec3DF& axis, float angle)
    {
        // The quaternion takes half the angle: 0.7 rad about x gives (sin 0.35, 0, 0, cos 0.35).
        // The axis must have unit length, or the result would not be a unit quaternion for a
        // nonzero turn.
        const float s = std::sin(0.5f * angle);
        return SQuaternionF(axis.x * s, axis.y * s, axis.z * s, std::cos(0.5f * angle));
    }

    // Makes single steps of the pipe callable, so that a test can run one of them and look at its
    // result without a whole pass around it.
    class CTestLightPipe : public CLightPipeInterface
    {
    public:
        explicit CTestLightPipe(CScene* scene) : CLightPipeInterface(scene, CNameTag()) {}
        using CLightPipeInterface::_fillInstanceConstants;
        using CLightPipeInterface::_setGlobalParameters;
        using CLightPipeInterface::_setLightOccluders;
        using CLightPipeInterface::_setOccluderParameters;
        using CLightPipeInterface::_updateCameraOffset;
    };

    class LightPipeInterfaceTest : public Testing::CLightingTest
    {
    protected:
        // The steps build on each other: the visibility pipe is created by the scene's pipe
        // manager, which must be set first, and the light pipe looks through the same camera that
        // the tests pass to prepare.
        LightPipeInterfaceTest()
        {
            CFileUtils::setAlias("Engine", CString((std::string(ORVANE_SOURCE_DIR) + "/Data/Engine").c_str()));
            // A manager made with the engine data and an image manager in reach, so it has its white texture.
            m_images = std::make_unique<CImageManager>();
            // The temporary reference is gone after this statement; from then on the scene keeps
            // the manager alive.
            m_scene->setPipeManager(CRefPtr<CPipeManager>::adopt(new CPipeManager(m_scene.get())).get());
            m_renderer->makeTextureUnits(8);
            m_octree = resources()->createOctree(CNameTag("LightPipeTestSpace"), 4,
                                                 SBox3DF(SVec3DF(-600, -600, -600), SVec3DF(600, 600, 600)), 0.001);
            m_scene->getRootNode()->addChild(m_octree.get());
            m_scene->getPipeManager()->createVisibilityPipe(m_visibility, CNameTag(), nullptr);
            m_pipe = CRefPtr<CTestLightPipe>::adopt(new CTestLightPipe(m_scene.get()));
            m_pipe->m_camera = m_camera.get();
        }
        ~LightPipeInterfaceTest() override
        {
            // Techniques were given plain pointers to constants that m_constants owns, so the
            // targets and techniques are dropped before it. The pipes and the octree go before the
            // pipe manager, and the image manager goes after it.
            m_targets.clear();
            m_techniques.clear();
            m_constants.clear();
            m_pipe = nullptr;
            m_visibility = nullptr;
            m_octree = nullptr;
            m_scene->setPipeManager(nullptr);
            m_images.reset();
            CFileUtils::removeAlias("Engine");
        }

        CShaderConstant* constant(const char* name, TShaderConstantType type, std::uint32_t count = 1)
        {
            // The fixture owns the constant. The returned pointer stays valid when the vector
            // grows, because only the unique_ptr moves, and ends with the clear in the destructor.
            m_constants.push_back(std::make_unique<CShaderConstant>(CString(name), type, count, nullptr, nullptr));
            return m_constants.back().get();
        }

        // A technique holding the named constants.
        CShaderTechnique* technique(const std::vector<CShaderConstant*>& constants)
        {
            // There is no pixel shader: these techniques only carry constants, which are added by
            // hand so that each test chooses which ones exist.
            CRefPtr<CShaderTechnique> made = m_renderer->createShaderTechnique(
                CNameTag(), m_renderer->createVertexShader(CNameTag(), "v", TShaderModel::SM50, 0, nullptr).get(),
                nullptr, nullptr);
            for (CShaderConstant* c : constants)
            {
                made->addConstant(c);
            }
            // Kept by the fixture, as the caller gets only a plain pointer.
            m_techniques.push_back(made);
            return made.get();
        }

        // A compiled target with the texture parameters of the light pipes and the technique at subsystem 1.
        CCompiledMaterialTarget* target(CShaderTechnique* pass)
        {
            auto made = CRefPtr<CCompiledMaterialTarget>::adopt(new CCompiledMaterialTarget(m_renderer, 5));
            // These parameters start without a texture, so a test can tell a binding made by the
            // pipe from none at all.
            for (const char* name : {"_orvane_lightoccring_tex", "_orvane_volLight_tex", "_orvane_readdepth_buf"})
            {
                made->_addParameter(std::make_unique<CCompiledMaterialParameterTexture>(made.get(), CString(name), 0,
                                                                                         nullptr, 0, 0, 2),
                                    CCompiledMaterialTarget::TList::Global);
            }
            // The tests pass the same index, 1, to _setOccluderParameters, which has to find this
            // technique there.
            made->setTechnique(1, pass);
            m_targets.push_back(made);
            return made.get();
        }

        // Returns null both when the target lacks the parameter and when the parameter holds no
        // texture. The cast relies on the name belonging to a texture parameter, as the three made
        // by target do.
        static CTexture* boundTexture(CCompiledMaterialTarget* target, const char* name)
        {
            auto* parameter = static_cast<CCompiledMaterialParameterTexture*>(target->findParameter(hashString(name)));
            return parameter != nullptr && parameter->getTextures().getSize() > 0 ? parameter->getTextures()[0].get()
                                                                                 : nullptr;
        }

        // A point in the camera's space from its world axes (independent of the view matrix).
        SVec3DD inView(const SVec3DD& world)
        {
            // Rows 0 to 2 of the world matrix are the camera's axes. Each is divided by its length
            // so that a scale does not leak in, and the dot products then give the coordinates
            // along them: a point one unit along the third axis comes out as (0, 0, 1).
            const SMatrix44D& m = m_camera->getWorldMatrix();
            const SVec3DD d = world - m_camera->getWorldPosition();
            auto axis = [&](int row)
            {
                const SVec3DD a(m.m[4 * row], m.m[4 * row + 1], m.m[4 * row + 2]);
                return a / a.length();
            };
            return SVec3DD(d.dot(axis(0)), d.dot(axis(1)), d.dot(axis(2)));
        }

        // An element takes 16 bytes, so element 2 is read from byte 32. There is no range check;
        // the caller keeps i below the constant's element count.
        static SVec4DF element(CShaderConstant* c, std::uint32_t i)
        {
            SVec4DF v;
            std::memcpy(&v, c->getData() + 16 * i, 16);
            return v;
        }

        // The position goes through view-space arithmetic and is stored as float, hence 1e-3. The
        // w component is a stored radius that is merely copied, so it gets the tighter 1e-5.
        static void expectNear(const SVec4DF& seen, const SVec3DD& xyz, double w)
        {
            EXPECT_NEAR(seen.x, xyz.x, 1e-3);
            EXPECT_NEAR(seen.y, xyz.y, 1e-3);
            EXPECT_NEAR(seen.z, xyz.z, 1e-3);
            EXPECT_NEAR(seen.w, w, 1e-5);
        }

        // The path aliases the engine data is reached through.
        Testing::CAliasScope m_aliases;
        // Held by pointer so that the fixture can create it after the alias is set and destroy it
        // before the alias is removed.
        std::unique_ptr<CImageManager> m_images;
        CRefPtr<COctree> m_octree;
        CRefPtr<CVisibilityPipe> m_visibility;
        CRefPtr<CTestLightPipe> m_pipe;
        std::vector<std::unique_ptr<CShaderConstant>> m_constants;
        std::vector<CRefPtr<CShaderTechnique>> m_techniques;
        std::vector<CRefPtr<CCompiledMaterialTarget>> m_targets;
    };
} // namespace

TEST_F(LightPipeInterfaceTest, OccludersFillTheFirstListEntriesInViewSpaceWithTheCountsOwnTypes)
{
    // More occluders than the constants have room for: five spheres against an array of four, four
    // rings against an array of three. Positions and radii differ from one to the next, so an
    // entry in the wrong slot would not match.
    for (int i = 0; i < 5; ++i)
    {
        lightOccluder(false, SVec3DD(10.0 * i - 20.0, 5.0, 40.0 + i), m_octree.get(), 1.0 + i, SVec3DD(0.5, 0.0, 0.0));
    }
    for (int i = 0; i < 4; ++i)
    {
        lightOccluder(true, SVec3DD(-7.0 * i, -3.0, 60.0 + 2.0 * i), m_octree.get(), 2.0 + i);
    }
    // Five spheres were made before it, so index 5 is the first ring. The tilt of 0.7 rad gives it
    // a normal unlike that of the other rings.
    m_occluders[5]->setOrientation(aboutAxis(SVec3DF(1.0f, 0.0f, 0.0f), 0.7f));
    // Moved and turned, so that view space differs from world space in both origin and axes.
    m_camera->setPosition(SVec3DD(3.0, -2.0, -10.0));
    m_camera->lookAt(SVec3DD(0.0, 4.0, 50.0), SVec3DF(0.0f, 1.0f, 0.0f));
    // The update comes first, so that prepare works with the new positions. It sorts the occluders
    // into two lists, 0 for spheres and 1 for rings, which the casts below depend on.
    m_scene->update(0.016f);
    m_visibility->prepare(m_camera.get());
    const CArray<CRefPtr<CLightOccluder>>& spheres = m_visibility->getRenderLists().getOccluders(0);
    const CArray<CRefPtr<CLightOccluder>>& rings = m_visibility->getRenderLists().getOccluders(1);
    ASSERT_EQ(spheres.getSize(), 5u);
    ASSERT_EQ(rings.getSize(), 4u);

    // One count is Int and the other UInt, so both ways of writing a count are covered; each is
    // read back in its own type.
    CShaderConstant* sphereCount = constant("_orvane_lightoccsph_count", TShaderConstantType::Int);
    CShaderConstant* sphereParams = constant("_orvane_lightoccsph_params", TShaderConstantType::Float4, 4);
    CShaderConstant* ringCount = constant("_orvane_lightoccring_count", TShaderConstantType::UInt);
    CShaderConstant* centers = constant("_orvane_lightoccring_center", TShaderConstantType::Float4, 3);
    CShaderConstant* normals = constant("_orvane_lightoccring_normal", TShaderConstantType::Float4, 3);
    const SVec4DF untouched(-9.0f, -9.0f, -9.0f, -9.0f);
    // Marks the last element of each array with -9, which no radius here can be, so that a write
    // to it would show.
    sphereParams->setVector4Array(&untouched, 3, 1);
    centers->setVector4Array(&untouched, 2, 1);
    CCompiledMaterialTarget* pass =
        target(technique({sphereCount, sphereParams, ringCount, centers, normals}));
    // Any texture but the white one.
    CRefPtr<CTexture> rimTexture(m_scene->getPipeManager()->getDefaultShadowMap());
    ASSERT_TRUE(rimTexture);
    // Only the ring at the front of the list gets a texture, and that is the one expected in the
    // pass.
    static_cast<CRingLightOccluder*>(rings[0].get())->setTexture(rimTexture.get());

    m_pipe->_setOccluderParameters(pass, 1, m_visibility.get());
    std::int32_t signedCount = 0;
    std::memcpy(&signedCount, sphereCount->getData(), 4);
    std::uint32_t unsignedCount = 0;
    std::memcpy(&unsignedCount, ringCount->getData(), 4);
    // Each expected count is one below the array's element count, 3 of 4 and 2 of 3, and the
    // marked last element keeps its -9.
    EXPECT_EQ(signedCount, 3);
    EXPECT_EQ(unsignedCount, 2u);
    for (std::uint32_t i = 0; i < 3; ++i)
    {
        auto* sphere = static_cast<CSphereLightOccluder*>(spheres[i].get());
        // Only a ring is turned in this test, so the sphere's own centre of 0.5 along x is added
        // to the node's position as it stands.
        expectNear(element(sphereParams, i), inView(sphere->getWorldPosition() + SVec3DD(0.5, 0.0, 0.0)),
                   sphere->getSphere().radius);
    }
    EXPECT_EQ(element(sphereParams, 3).w, -9.0f);
    for (std::uint32_t i = 0; i < 2; ++i)
    {
        auto* ring = static_cast<CRingLightOccluder*>(rings[i].get());
        expectNear(element(centers, i), inView(ring->getWorldPosition()), ring->getInnerRadius());
        const SMatrix44D& world = ring->getWorldMatrix();
        // Elements 4 to 6 are row 1 of the matrix, the ring's world y axis.
        const SVec3DD up(world.m[4], world.m[5], world.m[6]);
        // inView subtracts the camera's position, so adding it beforehand leaves a pure direction,
        // turned into the camera's axes.
        const SVec3DD normal = inView(m_camera->getWorldPosition() + up);
        expectNear(element(normals, i), normal, ring->getOuterRadius());
    }
    EXPECT_EQ(element(centers, 2).w, -9.0f);
    EXPECT_EQ(boundTexture(pass, "_orvane_lightoccring_tex"), rimTexture.get());
    // Without a volumetric texture its parameter is left alone.
    EXPECT_EQ(boundTexture(pass, "_orvane_volLight_tex"), nullptr);
}

TEST_F(LightPipeInterfaceTest, WithoutRingsTheRingTextureIsWhiteAndTheCountZero)
{
    lightOccluder(false, SVec3DD(0.0, 0.0, 40.0), m_octree.get(), 2.0);
    m_scene->update(0.016f);
    m_visibility->prepare(m_camera.get());
    CShaderConstant* ringCount = constant("_orvane_lightoccring_count", TShaderConstantType::Int);
    // Starting from 7 tells a zero written by the pipe from a count that was never touched.
    const std::int32_t stale = 7;
    ringCount->setInt(stale);
    // No sphere count: the sphere rows are not looked at, their constants may be missing.
    CCompiledMaterialTarget* pass = target(technique(
        {ringCount, constant("_orvane_lightoccring_center", TShaderConstantType::Float4, 2),
         constant("_orvane_lightoccring_normal", TShaderConstantType::Float4, 2)}));
    // The default shadow map serves only as a texture that differs from the white one.
    CRefPtr<CTexture> volumetric(m_scene->getPipeManager()->getDefaultShadowMap());
    ASSERT_TRUE(volumetric);
    m_pipe->m_volLightTexture = volumetric;
    m_pipe->_setOccluderParameters(pass, 1, m_visibility.get());
    std::int32_t count = -1;
    std::memcpy(&count, ringCount->getData(), 4);
    EXPECT_EQ(count, 0);
    // Checked on its own, because two null pointers would pass the comparison that follows.
    ASSERT_NE(m_scene->getPipeManager()->getDefaultWhiteTexture(), nullptr);
    EXPECT_EQ(boundTexture(pass, "_orvane_lightoccring_tex"), m_scene->getPipeManager()->getDefaultWhiteTexture());
    EXPECT_EQ(boundTexture(pass, "_orvane_volLight_tex"), volumetric.get());
}

TEST_F(LightPipeInterfaceTest, MissingTechniqueOrOccluderConstantsAreErrors)
{
    lightOccluder(false, SVec3DD(0.0, 0.0, 40.0), m_octree.get(), 2.0);
    m_scene->update(0.016f);
    m_visibility->prepare(m_camera.get());
    // Catching by hand lets the test compare the message as well as the type; FAIL stops a call
    // that throws nothing from passing.
    try
    {
        m_pipe->_setLightOccluders(nullptr, m_visibility.get());
        FAIL() << "no exception";
    }
    catch (const CInvalidArgumentException& error)
    {
        EXPECT_STREQ(error.getMessage().getBuffer(), "Invalid shader technique to set light occluders data on\n");
    }
    // Each case has a count but lacks an array that goes with it: the sphere parameters, then the
    // ring normals, then the ring centres. The scene has one sphere and no ring, so the ring
    // arrays are required even when there are no rings to write.
    const struct
    {
        const char* m_count;
        std::vector<const char*> m_others;
    } cases[] = {
        {"_orvane_lightoccsph_count", {}},
        {"_orvane_lightoccring_count", {"_orvane_lightoccring_center"}},
        {"_orvane_lightoccring_count", {"_orvane_lightoccring_normal"}},
    };
    for (const auto& c : cases)
    {
        std::vector<CShaderConstant*> constants{constant(c.m_count, TShaderConstantType::Int)};
        for (const char* other : c.m_others)
        {
            constants.push_back(constant(other, TShaderConstantType::Float4, 2));
        }
        try
        {
            m_pipe->_setLightOccluders(technique(constants), m_visibility.get());
            // ADD_FAILURE records the failure and goes on to the remaining cases, where FAIL would
            // leave the test.
            ADD_FAILURE() << c.m_count << " no exception";
        }
        catch (const CInvalidOperationException& error)
        {
            EXPECT_STREQ(error.getMessage().getBuffer(), "Invalid occluder parameters constant\n");
        }
    }
}

TEST_F(LightPipeInterfaceTest, ConstructionFixesIdsNullShadowMatrixAndSampleSet)
{
    // The capture starts after the fixture has made its own pipe, so only the two pipes below are
    // counted.
    Testing::CLogCapture log;
    auto first = CRefPtr<CTestLightPipe>::adopt(new CTestLightPipe(m_scene.get()));
    const std::string warning = "WARNING: Pixel samples being rounded up to power of 2\n";
    EXPECT_EQ(countOf(log.read(), warning), 1u);
    auto second = CRefPtr<CTestLightPipe>::adopt(new CTestLightPipe(m_scene.get()));
    // The count rises with each pipe, so this warning is not limited to once per run.
    EXPECT_EQ(countOf(log.read(), warning), 2u);

    // The set: 40 scrambled (0,2) points from a generator at the fixed seed, the same in every pipe.
    CMersenneTwister random;
    float expected[80];
    CLowDiscrepancySampler::generateScrambled02Samples(40, 1, expected, random);
    // 40 is not a power of 2, hence the warning above, yet the set keeps exactly 40 points.
    ASSERT_EQ(first->getImageLightSamples().getSize(), 40u);
    ASSERT_EQ(second->getImageLightSamples().getSize(), 40u);
    // 40 points of two floats make 320 bytes. The match is bit for bit, which works because each
    // pipe starts its generator from the same seed.
    EXPECT_EQ(std::memcmp(first->getImageLightSamples().getData(), second->getImageLightSamples().getData(), 320), 0);
    EXPECT_EQ(std::memcmp(first->getImageLightSamples().getData(), expected, 320), 0);
    for (std::uint32_t i = 0; i < 40; ++i)
    {
        const SVec2DF p = first->getImageLightSamples()[i];
        // The range is half open: 0 may occur, 1 may not.
        EXPECT_TRUE(p.x >= 0.0f && p.x < 1.0f && p.y >= 0.0f && p.y < 1.0f) << i;
    }

    const float* m = first->getNullShadowMatrix().m;
    const float diagonal[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, -200001, -200001, -100000, 1};
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(m[i], diagonal[i]) << i;
    }
    // Any point of a sane scene lands far outside the map.
    const SVec3DD p = first->getNullShadowMatrix().transformPoint(SVec3DD(1000.0, -1000.0, 500.0));
    // The translation sits in elements 12 to 14, so x becomes 2 * 1000 - 200001 = -198001 and y
    // becomes 2 * -1000 - 200001 = -202001, both far below -1.
    EXPECT_LT(p.x, -1.0f);
    EXPECT_LT(p.y, -1.0f);

    EXPECT_EQ(first->m_instancesID, hashString("_orvane_instances"));
    EXPECT_EQ(first->m_lightOccRingTexID, hashString("_orvane_lightoccring_tex"));
    EXPECT_EQ(first->m_readDepthBufferID, hashString("_orvane_readdepth_buf"));
    EXPECT_EQ(first->m_camera, nullptr);
    // Zero means that nothing is forced, so getShaderModel returns the device's model.
    EXPECT_EQ(first->m_forcedShaderModel, 0);
}

TEST_F(LightPipeInterfaceTest, ShaderModelFollowsTheDeviceClassUnlessForced)
{
    // Class 4 depends on the flag, giving 4 with it and 3 without, while class 5 gives 5 either
    // way. Classes 2 and 3 give one less than their number, and 1 and 6, just outside that range,
    // give 0.
    const struct
    {
        int m_class;
        bool m_sm4;
        int m_expected;
    } cases[] = {{2, false, 1}, {3, false, 2}, {4, true, 4}, {4, false, 3}, {5, true, 5}, {5, false, 5},
                 {1, true, 0},  {6, true, 0}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(CLightPipeInterface::shaderModelOf(c.m_class, c.m_sm4), c.m_expected) << c.m_class;
    }
    // The fields are set one after another on the same object, so each check also shows which one
    // wins: the shader model 4 flag over a major version of 2, and the DX11 flag over both.
    SDeviceCapabilities caps;
    EXPECT_EQ(CLightPipeInterface::deviceClassOf(caps), 0);
    caps.m_shaderModelMajor = 2;
    EXPECT_EQ(CLightPipeInterface::deviceClassOf(caps), 2);
    caps.m_shaderModel4 = true;
    EXPECT_EQ(CLightPipeInterface::deviceClassOf(caps), 4);
    caps.m_dx11Class = true;
    EXPECT_EQ(CLightPipeInterface::deviceClassOf(caps), 5);

    m_pipe->m_shaderModel = 5;
    EXPECT_EQ(m_pipe->getShaderModel(), 5);
    m_pipe->m_forcedShaderModel = 3;
    EXPECT_EQ(m_pipe->getShaderModel(), 3);
}

TEST_F(LightPipeInterfaceTest, CameraOffsetIsTheMainCameraSeenFromThePassCamera)
{
    // Near 1e9 neighbouring floats are 64 apart, so the offset of 10 tested below survives only if
    // the positions are subtracted in double before being narrowed.
    m_camera->setPosition(SVec3DD(1e9, 2.5, -4.0));
    // With the main camera as the pass camera the difference is exactly zero, whatever its
    // position.
    m_pipe->_updateCameraOffset(m_camera.get());
    EXPECT_EQ(m_pipe->getCameraOffset().x, 0.0f);
    EXPECT_EQ(m_pipe->getCameraOffset().y, 0.0f);
    EXPECT_EQ(m_pipe->getCameraOffset().z, 0.0f);
    EXPECT_EQ(m_pipe->getCameraOffsetW(), 0.0f);

    CRefPtr<CPerspectiveCamera> shadow = resources()->createPerspectiveCamera(CNameTag("LightPipeTestShadowEye"));
    shadow->setPosition(SVec3DD(1e9 + 10.0, 0.5, 6.0));
    m_pipe->_updateCameraOffset(shadow.get());
    // Main camera minus pass camera: 1e9 - (1e9 + 10) = -10, 2.5 - 0.5 = 2 and -4 - 6 = -10.
    EXPECT_EQ(m_pipe->getCameraOffset().x, -10.0f);
    EXPECT_EQ(m_pipe->getCameraOffset().y, 2.0f);
    EXPECT_EQ(m_pipe->getCameraOffset().z, -10.0f);
    EXPECT_EQ(m_pipe->getCameraOffsetW(), 0.0f);
}

TEST_F(LightPipeInterfaceTest, DepthReadingMaterialsBindTheBufferOrWarnOncePerRun)
{
    // Whether the warning was given is not tied to a single pipe, so it is reset first; otherwise
    // a warning from an earlier test in the same run would silence this one.
    CLightPipeInterface::resetReadDepthWarning();
    Testing::CLogCapture log;
    CCompiledMaterialTarget* pass = target(technique({}));
    CCompiledMaterialInstance* plain = material("plain");
    CCompiledMaterialInstance* soft = material("soft", {.m_flags = CLightPipeInterface::ReadsDepthFlag});
    CCompiledMaterialInstance* fog = material("fog", {.m_flags = CLightPipeInterface::ReadsDepthFlag});
    // The plain material lacks the flag and stays silent. Of the three calls with depth readers
    // only the first warns, so the log names soft once and fog not at all.
    m_pipe->_setGlobalParameters(plain->getMaterial(), pass);
    m_pipe->_setGlobalParameters(soft->getMaterial(), pass);
    m_pipe->_setGlobalParameters(fog->getMaterial(), pass);
    m_pipe->_setGlobalParameters(soft->getMaterial(), pass);
    EXPECT_EQ(log.read(), "Warning: CLightPipeInterface::_setGlobalParameters: material 'LightingTest soft' reads "
                          "depth, but has no valid depth buffer attached\n");
    EXPECT_EQ(boundTexture(pass, "_orvane_readdepth_buf"), nullptr);

    // With a buffer, its texture is bound, for depth readers only.
    CRefPtr<CRenderTargetView> depth =
        m_renderer->getTextureManager()->createRenderTarget(CNameTag(), 4, 4, 28, 1, 0, false);
    ASSERT_TRUE(depth);
    m_pipe->m_readDepthBuffer = depth;
    // The plain material gets a target of its own, so that null there shows that nothing was bound
    // for it, whatever fog binds in the other.
    CCompiledMaterialTarget* plainPass = target(technique({}));
    m_pipe->_setGlobalParameters(plain->getMaterial(), plainPass);
    m_pipe->_setGlobalParameters(fog->getMaterial(), pass);
    EXPECT_EQ(boundTexture(plainPass, "_orvane_readdepth_buf"), nullptr);
    EXPECT_EQ(boundTexture(pass, "_orvane_readdepth_buf"), depth->getTexture());
    // Leaves the warning armed again for tests that run later in the same process.
    CLightPipeInterface::resetReadDepthWarning();
}

TEST_F(LightPipeInterfaceTest, InstanceFillWritesRelativeMatricesTransposedAsAskedAndChecksTheRange)
{
    // An element: matW at 0, matPrevW at 64, matInvW at 128, then the two atmosphere matrices.
    std::vector<SShaderConstantMemberInfo*> members;
    const char* names[] = {"_orvane_matW", "_orvane_matPrevW", "_orvane_matInvW", "_orvane_objToPlanetMat",
                           "_orvane_objToSkyMat"};
    // Five 4 x 4 float matrices of 64 bytes lie back to back, at offsets 0, 64, 128, 192 and 256,
    // which makes the stride of 320 used below.
    for (std::uint32_t i = 0; i < 5; ++i)
    {
        auto* member = new SShaderConstantMemberInfo();
        member->m_name = CString(names[i]);
        member->m_type = TShaderConstantType::Float4x4;
        member->m_offset = 64 * i;
        member->m_elementSize = 64;
        members.push_back(member);
    }
    CShaderConstantType* layout = CShaderConstantType::create(CString("PerInstanceData"), members.data(), 5);
    auto instances = std::make_unique<CShaderConstantStruct>(CString("_orvane_instances"), 4, 320, layout, nullptr,
                                                             nullptr);
    SInstanceEntryOffsets offsets;
    offsets.m_matW = layout->findMember(hashString("_orvane_matW"))->m_offset;
    offsets.m_matPrevW = layout->findMember(hashString("_orvane_matPrevW"))->m_offset;
    offsets.m_matInvW = layout->findMember(hashString("_orvane_matInvW"))->m_offset;
    // The same values that findMember would give for the last two members: 3 * 64 and 4 * 64.
    offsets.m_objToPlanetMat = 192;
    offsets.m_objToSkyMat = 256;

    CCompiledMaterialInstance* paint = material("paint");
    CArray<CObject*> objects;
    for (int i = 0; i < 3; ++i)
    {
        CObject* o = objectAt(leaf(paint), SVec3DD(100.0 + i, -50.0, 2e6));
        // Scale and turn differ per object, so swapped elements would show. The uneven scale also
        // keeps the inverse from being a mere transpose of the rotation part.
        o->setScale(SVec3DD(1.0 + i, 2.0, 0.5));
        o->setOrientation(aboutAxis(SVec3DF(0.0f, 0.0f, 1.0f), 0.3f * static_cast<float>(i)));
        objects.add(o);
    }
    // At z near 2e6 floats are 0.125 apart, while the offset of object 0 from the camera is just
    // (10, -10, 20), which fits a float exactly.
    m_camera->setPosition(SVec3DD(90.0, -40.0, 2e6 - 20.0));
    // The planet's transforms of this camera have a translation, so a transposed copy shows.
    CRefPtr<CAtmosphereObject> atmosphere = resources()->createAtmosphereObject();
    atmosphere->setPosition(SVec3DD(0.0, 0.0, 2e6 + 500.0));
    m_scene->update(0.016f);
    // The previous transforms are stored before object 1 is moved and the scene updated again, so
    // its previous and current matrices differ.
    m_scene->storePreviousTransforms(m_camera.get());
    objects[1]->setPosition(SVec3DD(0.0, 0.0, 0.0));
    m_scene->update(0.016f);

    auto matrixAt = [&](std::uint32_t element, std::uint32_t offset)
    {
        SMatrix44F m;
        std::memcpy(m.m, instances->getData() + 320 * element + offset, 64);
        return m;
    };
    // A tolerance of 0 asks for equal values, which suits matrices that are copied or transposed
    // but not recomputed.
    auto expectMatrix = [](const SMatrix44F& seen, const SMatrix44F& expected, float tolerance)
    {
        for (int k = 0; k < 16; ++k)
        {
            EXPECT_NEAR(seen.m[k], expected.m[k], tolerance) << k;
        }
    };
    // The default constructor is relied on to give the identity.
    const SMatrix44F identity;
    for (bool transposed : {false, true})
    {
        instances->setTransposed(transposed);
        // Cleared before each fill, so that the dirty range checked below comes from that fill
        // alone.
        instances->clearDirty();
        // Objects 1 and 2 land in elements 0 and 1: the first index selects from the object list
        // and does not shift the place in the constant.
        m_pipe->_fillInstanceConstants(1, 2, objects, atmosphere.get(), offsets, instances.get());
        SMatrix44F toPlanet;
        SMatrix44F toSky;
        atmosphere->getCameraTransforms(m_camera.get(), &toPlanet, &toSky);
        ASSERT_NE(toPlanet.m[14], 0.0f);
        if (transposed)
        {
            toPlanet.transpose();
            toSky.transpose();
        }
        EXPECT_EQ(instances->getDirtyOffset(), 0u);
        // Two elements of 320 bytes.
        EXPECT_EQ(instances->getDirtyLength(), 640u);
        for (std::uint32_t e = 0; e < 2; ++e)
        {
            CObject* o = objects[1 + e];
            // Relative to the camera: the world matrix with the position difference as translation.
            SMatrix44F world(o->getWorldMatrix());
            // The subtraction is done in double and narrowed afterwards, which keeps small
            // distances exact even far from the origin.
            const SVec3DD offset = o->getWorldPosition() - m_camera->getWorldPosition();
            world.m[12] = static_cast<float>(offset.x);
            world.m[13] = static_cast<float>(offset.y);
            world.m[14] = static_cast<float>(offset.z);
            // Taken from the camera-relative matrix while it is still untransposed; both are then
            // transposed separately.
            SMatrix44F inverse = world.inverse();
            if (transposed)
            {
                world.transpose();
                inverse.transpose();
            }
            expectMatrix(matrixAt(e, 0), world, 1e-4f);
            expectMatrix(matrixAt(e, 128), inverse, 1e-4f);
            // The previous matrix as stored, never transposed.
            expectMatrix(matrixAt(e, 64), o->getPreviousWorldMatrix(), 0.0f);
            expectMatrix(matrixAt(e, 192), toPlanet, 0.0f);
            expectMatrix(matrixAt(e, 256), toSky, 0.0f);
        }
    }

    // Each element's world matrix times its inverse is the identity.
    instances->setTransposed(false);
    // Transposition is off again, so the bytes can be multiplied as they are read. This check uses
    // only what the pipe wrote, not the matrices expected above.
    m_pipe->_fillInstanceConstants(0, 3, objects, nullptr, offsets, instances.get());
    for (std::uint32_t e = 0; e < 3; ++e)
    {
        expectMatrix(matrixAt(e, 0) * matrixAt(e, 128), identity, 1e-4f);
    }

    // Each range ends one past the three objects: 2 + 2, 3 + 1 and 0 + 4 all give 4. The constant
    // has room for four elements, so it is the object list that sets the limit.
    for (auto [first, count] : {std::pair<std::uint32_t, std::uint32_t>{2, 2}, {3, 1}, {0, 4}})
    {
        try
        {
            m_pipe->_fillInstanceConstants(first, count, objects, nullptr, offsets, instances.get());
            ADD_FAILURE() << first << " + " << count << ": no exception";
        }
        catch (const CInvalidArgumentException& error)
        {
            EXPECT_STREQ(error.getMessage().getBuffer(), "Accessing array element outside range\n");
        }
    }
}
