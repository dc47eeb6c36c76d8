/*
 * Checks an image light twice over: against a recording renderer, which stores draws and state
 * changes for the test to read back, and against the real HLSL files put through the platform
 * compiler. The fixture builds by hand the shaders, technique, constants, cube texture and scene
 * that the light works with, and runs each of its tests in two depth modes. The compiler test then
 * confirms that the shader files declare constants of the same names as the hand-made ones. A last
 * test covers a scene that has no renderer.
 */
#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IRenderer/3DRenderer/CShaderManager.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CImageLight.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "OrvaneTestPaths.h"
#include "Platform/D3DCompiler/CShaderReflection.h"
#include "Platform/D3DCompiler/Compiler.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

using namespace Orvane::Engine;

namespace
{
    // A recording renderer of a depth mode with the two sky-box shaders and the probe technique made
    // beforehand, with the constants a compiled technique would reflect.
    class ImageLightTest : public ::testing::TestWithParam<std::int32_t>
    {
    protected:
        // The order matters: the name manager goes in before the first CNameTag is built, and the
        // technique and its constants must exist before a test creates a light, since the light is
        // never handed them directly.
        ImageLightTest()
        {
            CNameManager::install();
            m_renderer = new Testing::CRecordingRenderer(GetParam());
            m_renderer->init();
            m_renderer->makeTextureUnits(4);
            CShaderManager* shaders = m_renderer->getShaderManager();
            m_vertex = shaders->createVertexShaderFromSource(CNameTag("_orvane_vsSkybox"), "vs", TShaderModel::SM50,
                                                             0, nullptr);
            m_pixel = shaders->createPixelShaderFromSource(CNameTag("_orvane_psSkyboxLightProbe"), "ps",
                                                           TShaderModel::SM50, 0, nullptr);
            m_technique = shaders->createTechnique(CNameTag("_orvane_skyboxLightProbe"), m_vertex.get(),
                                                   m_pixel.get(), nullptr);
            m_wvp = std::make_unique<CShaderConstant>("g_matWVP", TShaderConstantType::Float4x4, 1, nullptr, nullptr);
            m_reversed = std::make_unique<CShaderConstant>("g_isReversed", TShaderConstantType::Bool, 1, nullptr,
                                                           nullptr);
            m_color = std::make_unique<CShaderConstant>("g_color", TShaderConstantType::Float4, 1, nullptr, nullptr);
            // The technique is given plain pointers while the fixture keeps ownership, so the
            // constants have to outlive it. They do, because the destructor body drops m_technique
            // before the unique_ptr members are destroyed.
            m_technique->addConstant(m_wvp.get());
            m_technique->addConstant(m_reversed.get());
            m_technique->addConstant(m_color.get());

            STextureDesc desc;
            desc.m_type = TTexType::TexCube;
            desc.m_width = desc.m_height = 64;
            m_environment = m_renderer->createTextureFromImage(CNameTag("Sky"), desc, nullptr);
            // Point is set here so that the draw test can tell whether renderProbe leaves the
            // texture with the filter it had.
            m_environment->setFilter(TTexFilter::Point);
            m_scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), m_renderer, &m_entities));
        }
        // Tears down in dependency order: the scene first, then the resources made by the
        // renderer, then the renderer itself, and the name manager last. A test's own light and
        // camera are gone by then, as locals end before the fixture does.
        ~ImageLightTest() override
        {
            m_scene = nullptr;
            m_environment = nullptr;
            m_technique = nullptr;
            m_vertex = nullptr;
            m_pixel = nullptr;
            m_renderer->release();
            CNameManager::uninstall();
        }

        // Declared ahead of the scene, which holds its address, and therefore destroyed after it.
        CEntityManager m_entities{1};
        // Not a smart pointer: the destructor gives it up with release(), once everything created
        // through it has been dropped.
        Testing::CRecordingRenderer* m_renderer = nullptr;
        CRefPtr<CVertexShader> m_vertex;
        CRefPtr<CPixelShader> m_pixel;
        CRefPtr<CShaderTechnique> m_technique;
        std::unique_ptr<CShaderConstant> m_wvp;
        std::unique_ptr<CShaderConstant> m_reversed;
        std::unique_ptr<CShaderConstant> m_color;
        CRefPtr<CTexture> m_environment;
        CRefPtr<CScene> m_scene;
    };

    // A file that can't be opened gives an empty string, not an error, so a wrong path shows up
    // later as a failed compile.
    std::string readShaderFile(const char* name)
    {
        std::ifstream file(std::string(ORVANE_SOURCE_DIR) + "/Data/Engine/Shaders/HLSL/" + name);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // Compiles a library shader with the platform compiler and answers its reflection (null on failure).
    Orvane::D3DCompiler::CShaderReflection* compileShaderFile(const char* name, const char* entry,
                                                              const char* target, std::string& messages)
    {
        namespace D3D = Orvane::D3DCompiler;
        const std::string source = readShaderFile(name);
        D3D::CBlob* code = nullptr;
        D3D::CBlob* errors = nullptr;
        D3D::compile(source.data(), source.size(), name, nullptr, nullptr, entry, target, 0, 0, &code, &errors);
        // A compiler can return text along with valid code, as with warnings, so this is handled
        // apart from the null check on the code. Without such text, messages keeps what it held
        // before.
        if (errors != nullptr)
        {
            messages = static_cast<const char*>(errors->getBufferPointer());
            errors->release();
        }
        if (code == nullptr)
        {
            return nullptr;
        }
        D3D::CShaderReflection* reflection = nullptr;
        D3D::reflect(code->getBufferPointer(), code->getBufferSize(), &reflection);
        // The bytecode is needed only until reflect has run. The reflection is handed to the
        // caller, who must release it.
        code->release();
        return reflection;
    }
} // namespace

TEST_P(ImageLightTest, KeepsItsColourAndBuildsTheProbeResources)
{
    CRefPtr<CImageLight> light = m_scene->getResourceManager()->createImageLight(CNameTag("Env"), m_environment.get());
    EXPECT_EQ(light->getType(), 0x200000u);
    EXPECT_EQ(light->getLightType(), CLight::TLightType::Image);
    EXPECT_EQ(light->getCreationFlags(), 2u);
    EXPECT_EQ(light->m_sampleCount, 16u);
    EXPECT_EQ(light->m_maxSampleCount, 40u);
    EXPECT_FALSE(light->m_collectForLighting);
    EXPECT_NE(light->getManager(), nullptr);
    EXPECT_EQ(light->getScreenCoverage(), 1.0f);
    // The argument is 4 pi in single precision, the solid angle of a whole sphere, so that much
    // power corresponds to an intensity of 1.
    EXPECT_NEAR(light->powerToIntensity(12.566370964050293), 1.0, 1e-6);

    // None of these setters may have a lasting effect: after the update the intensity must still
    // be 1 and all three colour samples 1, despite the 7, the red and the green passed in.
    light->setIntensity(7.0);
    light->setSpectrum(CRGBSpectrum(1.0f, 0.0f, 0.0f));
    light->setTemperature(1500.0f);
    light->setSpectrumWithEfficacy(CRGBSpectrum(0.0f, 1.0f, 0.0f), 900.0f);
    light->updateNode(0.016f);
    EXPECT_EQ(light->getIntensity(), 1.0);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(light->getColor().getSamples()[i], 1.0f);
    }
    EXPECT_EQ(light->getLocalSphere().m_sphere.radius, 999999999999.0);

    // Mode 3 is the reversed depth mode; the flag constant and the depth comparison below both
    // depend on it.
    const bool reversed = GetParam() == 3;
    EXPECT_EQ(light->getProbeTechnique(), m_technique.get());
    // An assertion that stops the test, because the next line dereferences the binding.
    ASSERT_NE(m_wvp->getBinding(), nullptr);
    EXPECT_EQ(m_wvp->getBinding()->m_kind, TShaderConstantBinding::WorldViewProjection);
    // A shader bool takes four bytes, so it is read as a 32-bit integer and not as a C++ bool.
    EXPECT_EQ(*reinterpret_cast<const std::uint32_t*>(m_reversed->getData()), reversed ? 1u : 0u);
    EXPECT_EQ(reinterpret_cast<const float*>(m_color->getData())[3], 1.0f);
    SDepthStencilStateDesc depth;
    light->getProbeDepthState()->getDescription(depth);
    EXPECT_EQ(depth.m_depthEnabled, 1u);
    EXPECT_EQ(depth.m_depthWrite, 0u);
    EXPECT_EQ(depth.m_stencilEnabled, 0u);
    EXPECT_EQ(depth.m_depthFunction, reversed ? 6u : 3u);
    EXPECT_STREQ(light->getProbeDepthState()->getName().getString().getBuffer(), "_orvane_skybox_dstate");
}

// The camera is moved off the origin so that a view still carrying its position would be noticed.
TEST_P(ImageLightTest, RenderProbeDrawsTheCubeFacingItsCentre)
{
    CRefPtr<CImageLight> light = m_scene->getResourceManager()->createImageLight(CNameTag("Env"), m_environment.get());
    CRefPtr<CPerspectiveCamera> camera = m_scene->getResourceManager()->createPerspectiveCamera(CNameTag("Eye"));
    camera->setPosition(SVec3DD(100.0, 5.0, 3.0));
    // Clears what setup recorded, so the counts below belong to renderProbe alone. The list of
    // unbound techniques is not cleared, so its count of one also requires that nothing was
    // unbound earlier.
    m_renderer->m_uploadedVertices.clear();
    m_renderer->m_draws.clear();

    light->renderProbe(camera.get());

    ASSERT_EQ(m_renderer->m_draws.size(), 1u);
    EXPECT_EQ(m_renderer->m_draws[0].m_type, TPrimitiveType::TriangleList);
    // Six faces of two triangles with three corners each make 36.
    EXPECT_EQ(m_renderer->m_draws[0].m_count, 36u);
    ASSERT_EQ(m_renderer->m_uploadedVertices.size(), 36u);
    ASSERT_EQ(m_renderer->m_unboundTechniques.size(), 1u);
    EXPECT_EQ(m_renderer->m_unboundTechniques[0], m_technique.get());
    EXPECT_EQ(m_renderer->getAttachedTechnique(), nullptr);

    // Every triangle winds the same way as the first face's, seen from the centre, and each face has two.
    int perFace[3][2] = {};
    for (std::size_t t = 0; t < 36; t += 3)
    {
        SVec3DF p[3];
        for (int k = 0; k < 3; ++k)
        {
            const float* v = m_renderer->m_uploadedVertices[t + k].m_position;
            p[k] = SVec3DF(v[0], v[1], v[2]);
        }
        const SVec3DF normal = (p[1] - p[0]).cross(p[2] - p[0]);
        const SVec3DF centroid = (p[0] + p[1] + p[2]) / 3.0f;
        // The cube is centred on the origin, so a positive dot product means the normal points
        // outwards. Corners (-1,1,1), (-1,-1,1), (1,-1,1) give the normal (0,0,4) and the centroid
        // (-1/3,-1/3,1), hence 4; swapping the last two corners would give -4.
        EXPECT_GT(normal.dot(centroid), 0.0f) << "triangle " << t / 3;
        for (int axis = 0; axis < 3; ++axis)
        {
            const float c = axis == 0 ? centroid.x : axis == 1 ? centroid.y : centroid.z;
            // Only the axis a face lies across has a centroid coordinate of 1 or -1; the other two
            // come out at a third either way. Each triangle is thus counted once, under its axis
            // and sign.
            if (std::abs(std::abs(c) - 1.0f) < 1e-6f)
            {
                ++perFace[axis][c > 0 ? 1 : 0];
            }
        }
    }
    for (auto& axis : perFace)
    {
        EXPECT_EQ(axis[0], 2);
        EXPECT_EQ(axis[1], 2);
    }
    const float* first = m_renderer->m_uploadedVertices[0].m_position;
    EXPECT_EQ(first[0], -1.0f);
    EXPECT_EQ(first[1], 1.0f);
    EXPECT_EQ(first[2], 1.0f);

    // A cube halfway between near and far, turned with the view but not moved by it.
    EXPECT_FLOAT_EQ(m_renderer->getWorldMatrix()(0, 0), 500.5f);
    EXPECT_EQ(m_renderer->getViewMatrix()(3, 0), 0.0f);
    ASSERT_FALSE(m_renderer->m_depthStencilStates.empty());
    // Looks at the last state set, so restoring another one after the draw would fail here.
    EXPECT_EQ(m_renderer->m_depthStencilStates.back().first, light->getProbeDepthState());
    EXPECT_EQ(m_renderer->m_depthStencilStates.back().second, 0u);
    EXPECT_EQ(m_renderer->m_blendStates.back().first, light->getProbeBlendState());
    EXPECT_EQ(m_renderer->m_rasterStates.back(), light->getProbeRasterState());

    // The filter must be as the fixture left it, while the clamped addressing stays on the texture
    // and unit 0 ends up empty.
    EXPECT_EQ(m_environment->getFilter(), TTexFilter::Point);
    EXPECT_EQ(m_environment->getAddressModeU(), TTexAddressMode::Clamp);
    EXPECT_EQ(m_environment->getAddressModeW(), TTexAddressMode::Clamp);
    EXPECT_EQ(m_renderer->getTextureUnit(0)->getTexture(), nullptr);
}

// 0 stands for the ordinary depth order and 3 for the reversed one, which the tests recognise by
// that value.
INSTANTIATE_TEST_SUITE_P(DepthModes, ImageLightTest, ::testing::Values(0, 3));

TEST(SkyBoxShaderTest, LibraryShadersCompileWithTheProbeConstants)
{
    namespace D3D = Orvane::D3DCompiler;
    std::string messages;
    D3D::CShaderReflection* vertex = compileShaderFile("skybox.vsh", "VSMain", "vs_5_0", messages);
    ASSERT_NE(vertex, nullptr) << messages;
    D3D::SShaderVariableDesc desc;
    ASSERT_NE(vertex->getVariableByName("g_matWVP"), nullptr);
    vertex->getVariableByName("g_matWVP")->getDesc(&desc);
    // A 4x4 matrix of four-byte floats takes 64 bytes, so the flag checked next must follow it
    // directly, at offset 64.
    EXPECT_EQ(desc.size, 64u);
    ASSERT_NE(vertex->getVariableByName("g_isReversed"), nullptr);
    vertex->getVariableByName("g_isReversed")->getDesc(&desc);
    EXPECT_EQ(desc.startOffset, 64u);
    vertex->release();

    D3D::CShaderReflection* pixel = compileShaderFile("skyboxLightProbe.psh", "PSMain", "ps_5_0", messages);
    ASSERT_NE(pixel, nullptr) << messages;
    ASSERT_NE(pixel->getVariableByName("g_color"), nullptr);
    pixel->getVariableByName("g_color")->getDesc(&desc);
    EXPECT_EQ(desc.size, 16u);
    D3D::SShaderInputBindDesc texture;
    EXPECT_TRUE(Orvane::Platform::succeeded(pixel->getResourceBindingDescByName("g_environment", &texture)));
    // Slot 0 matches the texture unit that the draw test inspects.
    EXPECT_EQ(texture.bindPoint, 0u);
    pixel->release();
}

// With neither renderer nor texture, the light must still be creatable, report no technique and
// let renderProbe return quietly. The entity manager is declared first so that it outlives the
// scene using it.
TEST(ImageLightWithoutRendererTest, HasNoProbeAndDrawsNothing)
{
    CEntityManager entities{1};
    CRefPtr<CScene> scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), nullptr, &entities));
    CRefPtr<CImageLight> light = scene->getResourceManager()->createImageLight(CNameTag("Env"), nullptr);
    CRefPtr<CPerspectiveCamera> camera = scene->getResourceManager()->createPerspectiveCamera(CNameTag("Eye"));
    EXPECT_EQ(light->getProbeTechnique(), nullptr);
    EXPECT_NO_THROW(light->renderProbe(camera.get()));
}
