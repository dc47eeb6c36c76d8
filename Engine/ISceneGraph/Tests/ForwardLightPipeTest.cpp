// The forward light pipe over the Direct3D 11 renderer on the stand-in: materials compiled by the standard
// compiler, objects collected by a visibility pipe, pixels of a float target read back.

#include "IRenderer/3DRenderer/CBuffer.h"
#include "IRenderer/3DRenderer/CVertexFormat.h"
#include "IRenderer/3DRenderer/CRenderMesh.h"
#include "IRenderer/3DRenderer/CRenderMeshInstance.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/3DRenderer/Materials/Types/CStandardMaterial.h"
#include "IRenderer/3DRenderer/Materials/Types/CStandardMaterialCompiler.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Nodes/CPointLight.h"
#include "ISceneGraph/Nodes/CSpotLight.h"
#include "ISceneGraph/Nodes/CInfiniteLight.h"
#include "ISceneGraph/Nodes/CImageLight.h"
#include "ISceneGraph/Nodes/CAtmosphereObject.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialParameterTexture.h"
#include "IKernel/IKernel.h"
#include "IKernel/Debugging/CException.h"
#include "IRenderer/IRenderer.h"
#include "ISceneGraph/ISceneGraph.h"
#include "Platform/Win32/CWindowsVersion.h"
#include "ISceneGraph/Pipes/CPipeManager.h"
#include "ISceneGraph/Pipes/CShadowPipe.h"
#include "ISceneGraph/Pipes/CShadowProjection.h"
#include "ISceneGraph/Pipes/CVisibilityPipe.h"
#include "ISceneGraph/Pipes/Standard/CForwardLightPipe.h"
#include "SharedDeviceSuite.h"
#include "SphereMeshTestSupport.h"
#include "IKernel/Entities/CEntityManager.h"
#include "ISceneGraph/CScene.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

using namespace Orvane::Engine;

namespace ForwardLightPipeTestDetail
{
    namespace D3D11 = Orvane::D3D11;
    namespace Platform = Orvane::Platform;

    constexpr std::uint32_t TargetSize = 32;
    // Squares stand 50 m in front of the camera, whose 90 degree view is 100 m wide there.
    constexpr double Depth = 0.05;

    // A plain program with an instance array of 16 world matrices: each instance's square where the
    // camera, at the origin and unturned, sees it, in white.
    constexpr const char* SixteenInstancesVertexSource = R"(
struct PerInstanceData { float4x4 _orvane_matW; };
cbuffer cbPerInstance : register(b4) { PerInstanceData _orvane_instances[16]; };
float4 VSMain(float3 position : POSITION, float3 normal : NORMAL, uint instance : SV_InstanceID) : SV_Position
{
    float4 world = mul(_orvane_instances[instance]._orvane_matW, float4(position, 1.0));
    return float4(world.xy / world.z, 0.5, 1.0);
}
)";
    constexpr const char* WhitePixelSource = "float4 PSMain() : SV_Target { return float4(1, 1, 1, 1); }";

    // Counts its on-screen passes.
    class CRenderCountingPipe : public CRenderPipe
    {
    public:
        explicit CRenderCountingPipe(CScene* scene) : CRenderPipe(scene, CNameTag()) {}
        void render(CCamera* camera) override
        {
            ++m_renders;
            CRenderPipe::render(camera);
        }
        int m_renders = 0;
    };

    class ForwardLightPipeTest : public Testing::CSharedDeviceSuiteTest
    {
    public:
        // The compiled material most tests draw with is made once too.
        static void SetUpTestSuite()
        {
            CSharedDeviceSuiteTest::SetUpTestSuite();
            if (sharedRenderer() != nullptr)
            {
                s_lambert = new CRefPtr<CCompiledMaterial>(compileMaterial("lambert", {}));
            }
        }

        static void TearDownTestSuite()
        {
            delete s_lambert;
            s_lambert = nullptr;
            CSharedDeviceSuiteTest::TearDownTestSuite();
        }

    protected:
        void SetUp() override
        {
            CSharedDeviceSuiteTest::SetUp();
            ASSERT_TRUE(s_lambert != nullptr && *s_lambert) << sharedLog();
            m_renderer = sharedRenderer();
            m_scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), m_renderer, &m_entities));
            m_camera = resources()->createPerspectiveCamera(CNameTag("ForwardPipeEye"));
            m_camera->setNearPlane(0.01f);
            m_camera->setFarPlane(10.0f);
            m_scene->setCamera(m_camera.get());
            m_scene->getPipeManager()->createVisibilityPipe(m_visibility, CNameTag(), nullptr);
            m_scene->getPipeManager()->createForwardLightPipe(m_pipe, CNameTag(), m_visibility.get());
        }

        void TearDown() override
        {
            CSharedDeviceSuiteTest::TearDown();
            m_pipe = nullptr;
            m_visibility = nullptr;
            m_objects.clear();
            m_lights.clear();
            m_meshes.clear();
            m_materials.clear();
            m_camera = nullptr;
            m_scene = nullptr;
        }

        CResourceManager* resources() const { return m_scene->getResourceManager(); }

        struct SMaterialMaking
        {
            std::uint32_t m_blendMode = 0;
            SVec3DF m_diffuse{0.5f, 0.5f, 0.5f};
            // Blended materials: their emissive colour and transparency.
            SVec3DF m_emissive{0.0f, 0.0f, 0.0f};
            float m_transparency = 1.0f;
            // Blended materials: lit by their diffuse colour too.
            bool m_litBlend = false;
        };

        // A standard material lit by the Lambert model (or blended and unlit), compiled for shader model
        // 5 on the device, faces of both windings drawn.
        static CRefPtr<CCompiledMaterial> compileMaterial(const char* name, const SMaterialMaking& making)
        {
            CMaterialManager* manager = CMaterialManager::getCurrent();
            CRefPtr<CStandardMaterialCompiler> compiler = manager->createStandardMaterialCompiler();
            CRefPtr<CStandardMaterial> material = manager->createStandardMaterial();
            material->m_compiledName = CNameTag((std::string("ForwardPipe ") + name).c_str());
            material->m_settings.m_lightingModel = making.m_blendMode == 1 ? 0 : 6;
            material->m_settings.m_blendMode = making.m_blendMode;
            material->m_settings.m_cullMode = 0;
            CRefPtr<CMaterialTarget>& target = material->getOrCreateTarget(5);
            if (making.m_blendMode == 1)
            {
                const SVec3DF& e = making.m_emissive;
                target->setInput(4, makeConstantVectorNode(e.x, e.y, e.z, 1.0f).get(), TMaterialValueType::Float4);
                target->setInput(8, makeConstantFloatNode(making.m_transparency).get(), TMaterialValueType::Float);
            }
            if (making.m_blendMode != 1 || making.m_litBlend)
            {
                const SVec3DF& d = making.m_diffuse;
                target->setInput(0, makeConstantVectorNode(d.x, d.y, d.z, 1.0f).get(), TMaterialValueType::Float4);
            }
            return compiler->compile(*material, 5);
        }

        CCompiledMaterial* compile(const char* name, const SMaterialMaking& making)
        {
            CRefPtr<CCompiledMaterial> compiled = compileMaterial(name, making);
            EXPECT_TRUE(compiled) << name;
            m_materials.push_back(compiled);
            return compiled.get();
        }

        CCompiledMaterial* lambert() const { return s_lambert->get(); }

        // A square of the half size in the xy plane facing the camera (normal -z), drawn with the material.
        CRenderObject* square(CCompiledMaterial* material, float half)
        {
            const float vertices[6][6] = {{-half, -half, 0, 0, 0, -1}, {half, -half, 0, 0, 0, -1}, {-half, half, 0, 0, 0, -1},
                                          {half, -half, 0, 0, 0, -1},  {half, half, 0, 0, 0, -1},  {-half, half, 0, 0, 0, -1}};
            CRefPtr<CVertexFormat> format = m_renderer->createVertexFormat();
            format->addComponentOfType(static_cast<std::int32_t>(TVertexComponent::Position), TVertexComponentType::Float3);
            format->addComponentOfType(static_cast<std::int32_t>(TVertexComponent::Normal), TVertexComponentType::Float3);
            format->commit();
            CRefPtr<CVertexBuffer> buffer = m_renderer->createVertexBuffer(format.get(), TBufferUsage::Static, vertices, 6, 0);
            CRefPtr<CVertexBufferGroup> group = m_renderer->createVertexBufferGroup(&buffer, 1, nullptr);
            auto mesh = CRefPtr<CRenderMesh>::adopt(new CRenderMesh(
                CNameTag(), m_renderer, group.get(), SBox3DD(SVec3DD(-half, -half, -0.0001), SVec3DD(half, half, 0.0001)),
                SSphere3DD(SVec3DD(0.0, 0.0, 0.0), half * 1.5), 6, 0));
            CRefPtr<CRenderMeshInstance> instance = mesh->createInstance(CNameTag(), material->getDefaultInstance().get());
            m_meshes.emplace_back(instance.get());
            return instance.get();
        }

        // A UV sphere of the radius about the origin drawn with the material; its vertices are kept for references.
        CRenderObject* sphere(CCompiledMaterial* material, float radius, std::vector<float>& vertices)
        {
            vertices = Testing::uvSphereVertices(radius);
            CRefPtr<CRenderMesh> mesh = Testing::uvSphereMesh(m_renderer, vertices, radius);
            CRefPtr<CRenderMeshInstance> instance = mesh->createInstance(CNameTag(), material->getDefaultInstance().get());
            m_meshes.emplace_back(instance.get());
            return instance.get();
        }

        CObject* object(CRenderObject* mesh, const SVec3DD& position)
        {
            CRefPtr<CObject> made = resources()->createObject(mesh, CNameTag());
            made->setPosition(position);
            m_scene->getRootNode()->addChild(made.get());
            m_objects.push_back(made);
            return made.get();
        }

        // Where the centre of pixel (x, y) meets the plane of the squares.
        static SVec3DD onPlane(double x, double y)
        {
            const double ndcX = (x + 0.5) / (TargetSize / 2.0) - 1.0;
            const double ndcY = 1.0 - (y + 0.5) / (TargetSize / 2.0);
            return SVec3DD(ndcX * Depth, ndcY * Depth, Depth);
        }

        template <typename TLight> TLight* keep(CRefPtr<TLight> light, const SVec3DD& position, double radius,
                                                 double intensity)
        {
            light->setRange(radius * 1000.0);
            light->setIntensity(intensity);
            light->setPosition(position);
            m_scene->getRootNode()->addChild(light.get());
            m_lights.emplace_back(light.get());
            return light.get();
        }

        // A light of the intensity reaching radius world units.
        CPointLight* pointLight(const SVec3DD& position, double radius, double intensity = 1000.0)
        {
            return keep(resources()->createPointLight(), position, radius, intensity);
        }

        CSpotLight* spotLight(const SVec3DD& position, double radius, double intensity = 1000.0)
        {
            auto light = CRefPtr<CSpotLight>::adopt(new CSpotLight(m_scene.get()));
            light->setManager(&m_entities);
            return keep(light, position, radius, intensity);
        }

        // An infinite light of the direction and intensity.
        CInfiniteLight* infiniteLight(const SVec3DF& direction, double intensity)
        {
            auto light = CRefPtr<CInfiniteLight>::adopt(new CInfiniteLight(CNameTag(), m_scene.get(), direction, 2));
            light->setManager(&m_entities);
            light->setCutoffIntensity(1e-9);
            light->setIntensity(intensity);
            // Its plane moves with it: placed far out along the direction, it lights the squares.
            light->setPosition(SVec3DD(direction).scaled(1000.0));
            m_scene->getRootNode()->addChild(light.get());
            m_lights.emplace_back(light.get());
            return light.get();
        }

        // The technique of the sixteen-instance program.
        CRefPtr<CShaderTechnique> sixteenInstances()
        {
            CRefPtr<CVertexShader> vertex = m_renderer->createVertexShader(
                CNameTag("forward_pipe_sixteen_vs"), CString(SixteenInstancesVertexSource), TShaderModel::SM50, 0, nullptr);
            CRefPtr<CPixelShader> pixel = m_renderer->createPixelShader(
                CNameTag("forward_pipe_white_ps"), CString(WhitePixelSource), TShaderModel::SM50, 0, nullptr);
            EXPECT_TRUE(vertex && pixel);
            return vertex && pixel ? m_renderer->createShaderTechnique(CNameTag("forward_pipe_sixteen"), vertex.get(),
                                                                      pixel.get(), nullptr)
                                   : CRefPtr<CShaderTechnique>();
        }

        // A small renderable texture standing in for a shadow map.
        CRefPtr<CTexture> shadowMapTexture()
        {
            STextureDesc desc;
            desc.m_type = TTexType::Tex2D;
            desc.m_width = desc.m_height = 4;
            desc.m_mipCount = 1;
            desc.m_format = 28;
            desc.m_renderable = true;
            desc.m_usage = TTextureUsage::Default;
            CRefPtr<CTexture> made = m_renderer->getTextureManager()->createTexture(CNameTag(), desc, nullptr);
            EXPECT_TRUE(made);
            return made;
        }

        CImageLight* imageLight(std::uint32_t size)
        {
            CRefPtr<CTexture> environment;
            if (size > 0)
            {
                STextureDesc desc;
                desc.m_type = TTexType::TexCube;
                desc.m_width = desc.m_height = size;
                desc.m_mipCount = 1;
                desc.m_arraySize = 1;
                desc.m_format = 28;
                desc.m_renderable = true;
                desc.m_usage = TTextureUsage::Default;
                environment = m_renderer->getTextureManager()->createTexture(CNameTag(), desc, nullptr);
                EXPECT_TRUE(environment);
            }
            CRefPtr<CImageLight> light = resources()->createImageLight(CNameTag(), environment.get());
            m_scene->getRootNode()->addChild(light.get());
            m_lights.emplace_back(light.get());
            return light.get();
        }

        // The visibility pipe's offscreen pass of a new frame.
        void collect() { m_visibility->prepare(m_camera.get()); }

        // The forward pipe's on-screen pass into freshly cleared targets, after collect (and whatever the
        // test changed in the lists); the colour texels (RGBA floats) read back and the draws counted.
        std::vector<float> draw()
        {
            static const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            if (m_renderer->getFrameStatus() == 1)
            {
                m_renderer->endFrame();
            }
            bindFloatTargets(TargetSize, black);
            m_renderer->beginFrame();
            m_pipe->render(m_camera.get());
            m_draws = m_renderer->getDrawCallCount();
            m_renderer->endFrame();
            return readFloatTarget();
        }

        std::vector<float> frame()
        {
            collect();
            return draw();
        }

        // The message of the operation exception the on-screen pass throws; empty when none.
        std::string drawFailure()
        {
            try
            {
                draw();
            }
            catch (const CInvalidOperationException& error)
            {
                return error.getMessage().getBuffer();
            }
            return std::string();
        }

        static SVec4DF texel(const std::vector<float>& texels, std::uint32_t x, std::uint32_t y)
        {
            const float* at = texels.data() + (std::size_t{y} * TargetSize + x) * 4;
            return SVec4DF(at[0], at[1], at[2], at[3]);
        }

        // The CPU data of a constant of the material's technique for a subsystem.
        template <typename T> static const T* constantData(CCompiledMaterial* material, std::uint32_t subsystem,
                                                            const char* name)
        {
            CShaderTechnique* technique = material->getTarget(5)->getTechnique(subsystem);
            CShaderConstant* constant = technique != nullptr ? technique->findConstant(hashString(name)) : nullptr;
            EXPECT_NE(constant, nullptr) << name;
            return constant != nullptr ? reinterpret_cast<const T*>(constant->getData()) : nullptr;
        }

        // The material entry of the pipe's sorter for the compiled material.
        SLightSorterMaterialEntry& materialEntry(CCompiledMaterial* material)
        {
            return *m_visibility->getRenderLists().getForwardSorter().getMaterials().at(material->getName().getID());
        }

        static inline CRefPtr<CCompiledMaterial>* s_lambert = nullptr;
        CEntityManager m_entities{1};
        C3DRenderer* m_renderer = nullptr;
        CRefPtr<CScene> m_scene;
        CRefPtr<CPerspectiveCamera> m_camera;
        CRefPtr<CVisibilityPipe> m_visibility;
        CRefPtr<CForwardLightPipe> m_pipe;
        std::vector<CRefPtr<CCompiledMaterial>> m_materials;
        std::vector<CRefPtr<CRenderObject>> m_meshes;
        std::vector<CRefPtr<CObject>> m_objects;
        std::vector<CRefPtr<CLight>> m_lights;
        std::uint32_t m_draws = 0;
    };

    // The point light's contribution to a Lambert surface facing it, as the generated shader computes
    // it: colour / (d^2 + 1) with d in metres, the range window (1 - (d^2 / range^2)^2)^2, N.L and
    // albedo / pi.
    double lambertPointLight(const SVec3DD& surface, const SVec3DD& light, double colour, double rangeMetres,
                             double albedo)
    {
        const SVec3DD towards = light - surface;
        const double length = towards.length();
        const double nDotL = std::clamp(-towards.z / length, 0.0, 1.0);
        const double metres = length * 1000.0;
        const double squared = metres * metres;
        const double window = std::max(0.0, 1.0 - std::pow(squared / (rangeMetres * rangeMetres), 2.0));
        return albedo / 3.14159265358979 * colour / (squared + 1.0) * window * window * nDotL;
    }

} // namespace ForwardLightPipeTestDetail

using namespace ForwardLightPipeTestDetail;

// A square filling the view, lit by a point light 5 m in front of it above pixel (20, 12): every pixel is
// the shader's attenuation and N.L computed here, and the foot of the light is the brightest pixel.
TEST_F(ForwardLightPipeTest, LitSquareFollowsThePointLightsAttenuationAndPeaksAtItsFoot)
{
    object(square(lambert(), static_cast<float>(Depth)), SVec3DD(0.0, 0.0, Depth));
    const SVec3DD foot = onPlane(20, 12);
    const SVec3DD position(foot.x, foot.y, Depth - 0.005);
    pointLight(position, 0.5);
    collect();
    const CArray<SRenderPointLight>& records = m_visibility->getRenderLists().getPointLights();
    ASSERT_EQ(records.getSize(), 1u);
    const double colour = records[0].m_color.x;
    const std::vector<float> texels = draw();

    float brightest = 0.0f;
    std::uint32_t brightestAt = 0;
    for (std::uint32_t y = 0; y < TargetSize; ++y)
    {
        for (std::uint32_t x = 0; x < TargetSize; ++x)
        {
            const double expected = lambertPointLight(onPlane(x, y), position, colour, 500.0, 0.5);
            const SVec4DF seen = texel(texels, x, y);
            EXPECT_NEAR(seen.x, expected, 1e-3 * expected + 1e-6) << x << ", " << y;
            if (seen.x > brightest)
            {
                brightest = seen.x;
                brightestAt = y * TargetSize + x;
            }
        }
    }
    EXPECT_EQ(brightestAt, 12u * TargetSize + 20u);
    // The depth pre-pass and one lighting draw.
    EXPECT_EQ(m_draws, 2u);
}

// Two half-transparent squares over each other: the farther one is blended first, so the overlap is
// near + far / 2 over the black target whichever square the scene holds first.
TEST_F(ForwardLightPipeTest, OverlappingBlendedSquaresBlendFarThenNearWhateverTheirAddOrder)
{
    CCompiledMaterial* red = compile("blended red", {.m_blendMode = 1, .m_emissive = {1.0f, 0.0f, 0.0f}, .m_transparency = 0.5f});
    CCompiledMaterial* blue = compile("blended blue", {.m_blendMode = 1, .m_emissive = {0.0f, 0.0f, 1.0f}, .m_transparency = 0.5f});
    ASSERT_TRUE(red && blue);
    CRenderObject* nearSquare = square(red, 0.02f);
    CRenderObject* farSquare = square(blue, 0.1f);
    for (const bool nearFirst : {true, false})
    {
        std::vector<CObject*> made;
        made.push_back(object(nearFirst ? nearSquare : farSquare, SVec3DD(0.0, 0.0, nearFirst ? Depth : 2.0 * Depth)));
        made.push_back(object(nearFirst ? farSquare : nearSquare, SVec3DD(0.0, 0.0, nearFirst ? 2.0 * Depth : Depth)));
        const std::vector<float> texels = frame();
        const SVec4DF overlap = texel(texels, 16, 16);
        EXPECT_NEAR(overlap.x, 0.5f, 1e-5f) << nearFirst;
        EXPECT_NEAR(overlap.y, 0.0f, 1e-5f) << nearFirst;
        EXPECT_NEAR(overlap.z, 0.25f, 1e-5f) << nearFirst;
        const SVec4DF farOnly = texel(texels, 1, 1);
        EXPECT_NEAR(farOnly.x, 0.0f, 1e-5f) << nearFirst;
        EXPECT_NEAR(farOnly.z, 0.5f, 1e-5f) << nearFirst;
        EXPECT_EQ(m_draws, 2u) << nearFirst;
        for (CObject* gone : made)
        {
            m_scene->getRootNode()->removeChild(gone);
        }
    }
}

// Forty objects sharing a render object in one depth pre-pass group, with a pre-pass program whose
// instance array holds 16: draws of 16, 16 and 8, and every object lands on its own pixel.
TEST_F(ForwardLightPipeTest, ZFillGroupIsDrawnInRunsOfTheInstanceCapacity)
{
    CCompiledMaterial* material = compile("sixteen", {});
    ASSERT_NE(material, nullptr);
    CRefPtr<CShaderTechnique> technique = sixteenInstances();
    ASSERT_TRUE(technique);
    material->getTarget(5)->setTechnique(0, technique.get());

    // Each square fits inside the pixel whose centre it sits on.
    CRenderObject* mesh = square(material, 0.0008f);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pixels;
    for (std::uint32_t i = 0; i < 40; ++i)
    {
        pixels.emplace_back(4 + (i % 8) * 3, 4 + (i / 8) * 5);
        object(mesh, onPlane(pixels.back().first, pixels.back().second));
    }
    const std::vector<float> texels = frame();
    EXPECT_EQ(m_draws, 3u);
    std::uint32_t white = 0;
    for (std::uint32_t at = 0; at < TargetSize * TargetSize; ++at)
    {
        white += texels[at * 4] == 1.0f ? 1 : 0;
    }
    EXPECT_EQ(white, 40u);
    for (const auto& [x, y] : pixels)
    {
        EXPECT_EQ(texel(texels, x, y).x, 1.0f) << x << ", " << y;
    }
}

// Objects added lit by light sets A, A, B, A: the sorter makes the A entries adjacent, and the lighting
// pass draws two runs, each with its first entry's light, so that every object shows its own light.
TEST_F(ForwardLightPipeTest, RunsOfEqualLightKeysAreDrawnOnceWithTheirFirstEntrysLights)
{
    CRenderObject* mesh = square(lambert(), 0.004f);
    const double xs[4] = {-0.03, -0.02, 0.03, -0.01};
    for (const double x : xs)
    {
        object(mesh, SVec3DD(x, 0.0, Depth));
    }
    const SVec3DD lightA(-0.02, 0.0, Depth - 0.005);
    const SVec3DD lightB(0.03, 0.0, Depth - 0.005);
    pointLight(lightA, 0.02);
    pointLight(lightB, 0.02);
    collect();
    const auto& group = *materialEntry(lambert()).m_lighting[1].begin()->second;
    ASSERT_EQ(group.m_objects.getSize(), 4u);
    const double colour = m_visibility->getRenderLists().getPointLights()[0].m_color.x;
    const std::vector<float> texels = draw();
    // One pre-pass draw of all four, two lighting draws.
    EXPECT_EQ(m_draws, 3u);
    for (const double x : xs)
    {
        const auto px = static_cast<std::uint32_t>((x / Depth + 1.0) * (TargetSize / 2.0));
        const SVec3DD& light = x > 0.0 ? lightB : lightA;
        const double expected = lambertPointLight(onPlane(px, 16), light, colour, 20.0, 0.5);
        EXPECT_GT(expected, 1e-3);
        EXPECT_NEAR(texel(texels, px, 16).x, expected, 2e-3 * expected) << x;
    }
}

// A spot light without a shadow map yet and a point light, both casting shadows, on one object: null
// shadow matrices and the default map in every slot, type codes of each kind, two lights; once the spot
// has its map, its slot takes the map and the spot's shadow matrix.
TEST_F(ForwardLightPipeTest, LightConstantsAndShadowSlotsFollowEachLightsType)
{
    object(square(lambert(), 0.01f), SVec3DD(0.0, 0.0, Depth));
    CSpotLight* spot = spotLight(SVec3DD(0.0, 0.0, Depth - 0.01), 0.05);
    CPointLight* point = pointLight(SVec3DD(0.005, 0.0, Depth - 0.012), 0.05);
    spot->getShadowMap().m_castShadows = true;
    point->getShadowMap().m_castShadows = true;
    CTexture* defaultMap = m_scene->getPipeManager()->getDefaultShadowMap();
    auto* maps = dynamic_cast<CCompiledMaterialParameterTexture*>(
        lambert()->getTarget(5)->findParameter(hashString("_orvane_lightShadowMap")));
    ASSERT_NE(maps, nullptr);
    const SMatrix44F& null = m_pipe->getNullShadowMatrix();

    frame();
    ASSERT_EQ(m_draws, 2u);
    EXPECT_EQ(*constantData<std::int32_t>(lambert(), 2, "_orvane_lightCount"), 2);
    const std::int32_t* types = constantData<std::int32_t>(lambert(), 2, "_orvane_lightType");
    // The nearer point light is the more important one.
    const std::int32_t expectedTypes[8] = {2, 866, 867, 868, 1, 766, 767, 768};
    EXPECT_TRUE(std::equal(expectedTypes, expectedTypes + 8, types));
    const SMatrix44F* views = constantData<SMatrix44F>(lambert(), 2, "_orvane_lightShadowView");
    for (int slot = 0; slot < 2; ++slot)
    {
        EXPECT_TRUE(std::equal(null.m, null.m + 16, views[slot].m)) << slot;
    }
    ASSERT_EQ(maps->getTextures().getSize(), 5u);
    for (std::uint32_t slot = 0; slot < 5; ++slot)
    {
        EXPECT_EQ(maps->getTextures()[slot].get(), defaultMap) << slot;
    }
    const SRenderSpotLight& spotRecord = m_visibility->getRenderLists().getSpotLights()[0];
    const SRenderPointLight& pointRecord = m_visibility->getRenderLists().getPointLights()[0];
    const SVec4DF* positions = constantData<SVec4DF>(lambert(), 2, "_orvane_viewSpaceLightDirection");
    const SVec4DF* properties = constantData<SVec4DF>(lambert(), 2, "_orvane_lightProperties");
    const SVec4DF* axes = constantData<SVec4DF>(lambert(), 2, "_orvane_spotLightDirection");
    // The camera sits at the origin unturned: view space is world space.
    EXPECT_NEAR(positions[0].x, 0.005f, 1e-7f);
    EXPECT_NEAR(positions[0].z, Depth - 0.012, 1e-7);
    EXPECT_EQ(positions[0].w, 0.0f);
    EXPECT_FLOAT_EQ(properties[0].w, 1.0f / pointRecord.m_radius);
    EXPECT_NEAR(positions[1].z, Depth - 0.01, 1e-7);
    EXPECT_FLOAT_EQ(properties[1].w, spotRecord.m_cone.x);
    EXPECT_NEAR(axes[1].z, 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(axes[1].w, spotRecord.m_cone.y);

    CRefPtr<CTexture> spotMap = shadowMapTexture();
    ASSERT_TRUE(spotMap);
    SMatrix44F spotMatrix;
    spotMatrix.m[0] = 0.5f;
    spotMatrix.m[13] = 0.25f;
    spot->getShadowMap().m_map = spotMap;
    spot->getShadowMap().m_matrices[SLightShadowMap::ShadowMatrix] = spotMatrix;
    frame();
    EXPECT_TRUE(std::equal(spotMatrix.m, spotMatrix.m + 16, views[1].m));
    EXPECT_TRUE(std::equal(null.m, null.m + 16, views[0].m));
    EXPECT_EQ(maps->getTextures()[1].get(), spotMap.get());
    EXPECT_EQ(maps->getTextures()[0].get(), defaultMap);
    spot->getShadowMap().m_map = nullptr;
}

// Image lights: one draw per image light with a texture, the mip bias from texels per sample, at most 40
// samples, the sample points in the technique; none for a material whose target lacks the image-light
// technique or whose flags turn image lights off; backgrounds drawn for image lights collected for them.
TEST_F(ForwardLightPipeTest, ImageLightPassesTakeTheirWeightSamplesAndTexture)
{
    CCompiledMaterial* material = compile("image lit", {});
    ASSERT_NE(material, nullptr);
    object(square(material, 0.01f), SVec3DD(0.0, 0.0, Depth));
    CImageLight* light = imageLight(256);
    imageLight(0);

    frame();
    // The pre-pass and one image-light draw: the light without a texture draws nothing.
    EXPECT_EQ(m_draws, 2u);
    EXPECT_FLOAT_EQ(*constantData<float>(material, 4, "_orvane_iblWeight"), 6.0f);
    EXPECT_EQ(*constantData<std::int32_t>(material, 4, "_orvane_numSamples"), 16);
    // A float2 array takes a register per element.
    const SVec4DF* samples = constantData<SVec4DF>(material, 4, "_orvane_iblRandomNumbers");
    const CArray<SVec2DF>& expected = m_pipe->getImageLightSamples();
    for (std::uint32_t i = 0; i < expected.getSize(); ++i)
    {
        EXPECT_EQ(samples[i].x, expected[i].x) << i;
        EXPECT_EQ(samples[i].y, expected[i].y) << i;
    }

    light->m_sampleCount = 64;
    frame();
    EXPECT_EQ(*constantData<std::int32_t>(material, 4, "_orvane_numSamples"), 40);
    EXPECT_FLOAT_EQ(*constantData<float>(material, 4, "_orvane_iblWeight"), 0.5f * std::log2(65536.0f / 40.0f));

    light->m_collectForLighting = true;
    frame();
    EXPECT_EQ(m_draws, 3u);
    light->m_collectForLighting = false;

    const std::uint32_t flags = material->getFlags();
    material->setFlags(flags | CForwardLightPipe::NoImageLightFlag);
    frame();
    EXPECT_EQ(m_draws, 1u);
    material->setFlags(flags);
    material->getTarget(5)->setTechnique(4, nullptr);
    frame();
    EXPECT_EQ(m_draws, 1u);
}

// Light data the routines cannot use stops the frame with the error, and the next frame draws again.
TEST_F(ForwardLightPipeTest, InconsistentLightDataThrowsAndLeavesTheRendererUsable)
{
    object(square(lambert(), 0.01f), SVec3DD(0.0, 0.0, Depth));
    pointLight(SVec3DD(0.0, 0.0, Depth - 0.005), 0.05);
    const struct
    {
        std::int32_t m_renderIndex;
        const char* m_message;
    } cases[] = {
        {-1, "Invalid light render data index\n"},
        {CRenderLists::ImageCode, "Image lights must be batched separately from other light types\n"},
        {5 * 16 + CRenderLists::PointCode, "Invalid light render data index\n"},
    };
    for (const auto& c : cases)
    {
        collect();
        materialEntry(lambert()).m_lighting[1].begin()->second->m_objects[0]->m_renderIndices[0] = c.m_renderIndex;
        EXPECT_EQ(drawFailure(), c.m_message);
        EXPECT_EQ(m_renderer->getAttachedTechnique(), nullptr);
    }
    frame();
    EXPECT_EQ(m_draws, 2u);
}

// A material entry whose stored atmosphere is not in table mode: its atmosphere passes (depth pre-pass,
// analytic and image lights) find no planet transform, log the instances error and draw nothing.
TEST_F(ForwardLightPipeTest, AtmospherePassesOutsideTableModeLogTheInstancesErrorAndDrawNothing)
{
    CCompiledMaterial* material = compile("in atmosphere", {});
    ASSERT_NE(material, nullptr);
    // The depth pre-pass of objects inside a scattering atmosphere is its own.
    material->setFlags(material->getFlags() | 0x1);
    CObject* inside = object(square(material, 0.01f), SVec3DD(0.0, 0.0, Depth));
    CRefPtr<CAtmosphereObject> scattering = resources()->createAtmosphereObject();
    inside->m_trackAtmosphere = false;
    inside->setAtmosphere(scattering);
    pointLight(SVec3DD(0.0, 0.0, Depth - 0.005), 0.05);
    imageLight(16);
    collect();
    SLightSorterMaterialEntry& entry = materialEntry(material);
    ASSERT_EQ(entry.m_zFill[1].size(), 1u);
    ASSERT_EQ(entry.m_lighting[4].size(), 1u);
    ASSERT_EQ(entry.m_lighting[5].size(), 1u);
    auto fog = CRefPtr<CAtmosphereObject>::adopt(
        new CAtmosphereObject(m_scene.get(), CAtmosphereObject::TAtmosphereType::FogLinear));
    entry.m_atmosphere = fog.get();
    draw();
    EXPECT_EQ(m_draws, 0u);
    EXPECT_EQ(count(testLog(), "Error: Could not retrieve instances shader constant for material"), 3u);
}

// A disabled pipe draws nothing of its own and still runs its children; a pipe made without a
// visibility pipe draws nothing; letting go of the dependencies drops the visibility pipe.
TEST_F(ForwardLightPipeTest, DisabledOrUnfedPipesDrawNothingAndStillRunTheirChildren)
{
    object(square(lambert(), 0.01f), SVec3DD(0.0, 0.0, Depth));
    pointLight(SVec3DD(0.0, 0.0, Depth - 0.005), 0.05);
    auto child = CRefPtr<CRenderCountingPipe>::adopt(new CRenderCountingPipe(m_scene.get()));
    m_pipe->addChild(child.get());
    EXPECT_EQ(m_pipe->getManager(), m_scene->getPipeManager());

    m_pipe->m_enabled = false;
    frame();
    EXPECT_EQ(m_draws, 0u);
    EXPECT_EQ(child->m_renders, 1);
    m_pipe->m_enabled = true;
    frame();
    EXPECT_EQ(m_draws, 2u);
    EXPECT_EQ(child->m_renders, 2);

    CRefPtr<CForwardLightPipe> unfed;
    m_scene->getPipeManager()->createForwardLightPipe(unfed, CNameTag(), nullptr);
    m_pipe->m_visibilityPipe = nullptr;
    frame();
    EXPECT_EQ(m_draws, 0u);
    EXPECT_EQ(child->m_renders, 3);
    m_renderer->beginFrame();
    unfed->render(m_camera.get());
    EXPECT_EQ(m_renderer->getDrawCallCount(), 0u);
    m_renderer->endFrame();

    m_pipe->m_visibilityPipe = m_visibility;
    m_pipe->removeAllDependencies();
    EXPECT_EQ(m_pipe->m_visibilityPipe, nullptr);
    EXPECT_EQ(m_pipe->getChildCount(), 0u);
}

// An infinite light: its type code, its direction turned into view space and its intensity; without
// cascaded shadows the null matrix and default map, with them the chosen cascade's matrix, map and
// properties.
TEST_F(ForwardLightPipeTest, InfiniteLightSlotsTakeTheChosenCascade)
{
    object(square(lambert(), 0.01f), SVec3DD(0.0, 0.0, Depth));
    // Rolled half a turn about its view axis: view x and y are world -x and -y.
    m_camera->setOrientation(SQuaternionF(0.0f, 0.0f, 1.0f, 0.0f));
    CInfiniteLight* sun = infiniteLight(SVec3DF(0.6f, 0.0f, 0.8f), 2.0);
    collect();
    ASSERT_EQ(materialEntry(lambert()).m_lighting[1].size(), 1u);
    const SRenderInfiniteLight& record = m_visibility->getRenderLists().getInfiniteLights()[0];
    const SVec3DF direction = record.m_direction;
    const SVec4DF colour = record.m_color;
    draw();
    const std::int32_t* types = constantData<std::int32_t>(lambert(), 2, "_orvane_lightType");
    const std::int32_t expectedType[4] = {0, 666, 667, 668};
    EXPECT_TRUE(std::equal(expectedType, expectedType + 4, types));
    ASSERT_GT(std::abs(direction.x), 0.1f);
    const SVec4DF* directions = constantData<SVec4DF>(lambert(), 2, "_orvane_viewSpaceLightDirection");
    EXPECT_NEAR(directions[0].x, -direction.x, 1e-6f);
    EXPECT_NEAR(directions[0].y, -direction.y, 1e-6f);
    EXPECT_NEAR(directions[0].z, direction.z, 1e-6f);
    EXPECT_EQ(directions[0].w, 0.0f);
    const SVec4DF* properties = constantData<SVec4DF>(lambert(), 2, "_orvane_lightProperties");
    EXPECT_EQ(properties[0].x, colour.x);
    EXPECT_FLOAT_EQ(properties[0].w, 2.0f);
    const SMatrix44F* views = constantData<SMatrix44F>(lambert(), 2, "_orvane_lightShadowView");
    const SMatrix44F& null = m_pipe->getNullShadowMatrix();
    EXPECT_TRUE(std::equal(null.m, null.m + 16, views[0].m));

    sun->setShadowMode(1);
    CRefPtr<CTexture> near = shadowMapTexture();
    CRefPtr<CTexture> far = shadowMapTexture();
    SMatrix44F nearMatrix;
    nearMatrix.m[0] = 0.25f;
    SMatrix44F farMatrix;
    farMatrix.m[0] = 0.75f;
    // The object, 50 m away, lies beyond the first cascade's 10 m and inside the second's 100 km.
    sun->m_cascadeRanges[0] = SVec2DF(0.0f, 0.01f);
    sun->m_cascadeRanges[1] = SVec2DF(0.0f, 100.0f);
    sun->m_cascadeShadowMaps[0] = near;
    sun->m_cascadeShadowMaps[1] = far;
    sun->m_cascadeMatrices[0] = nearMatrix;
    sun->m_cascadeMatrices[1] = farMatrix;
    sun->m_cascadeParameters[1] = SVec4DF(100.0f, 4.0f, 0.25f, 250.0f);
    frame();
    EXPECT_TRUE(std::equal(farMatrix.m, farMatrix.m + 16, views[0].m));
    auto* maps = dynamic_cast<CCompiledMaterialParameterTexture*>(
        lambert()->getTarget(5)->findParameter(hashString("_orvane_lightShadowMap")));
    ASSERT_NE(maps, nullptr);
    EXPECT_EQ(maps->getTextures()[0].get(), far.get());
    const SVec4DF* shadowProperties = constantData<SVec4DF>(lambert(), 2, "_orvane_lightShadowProps");
    EXPECT_EQ(shadowProperties[0].y, 4.0f);
    EXPECT_EQ(shadowProperties[0].w, 250.0f);
}

// A blended object under a point light: its base pass, then its light added over it.
TEST_F(ForwardLightPipeTest, BlendedObjectIsLitAfterItsBasePass)
{
    CCompiledMaterial* glass = compile("lit glass", {.m_blendMode = 1, .m_emissive = {0.0f, 0.5f, 0.0f}, .m_transparency = 0.5f, .m_litBlend = true});
    ASSERT_NE(glass, nullptr);
    object(square(glass, static_cast<float>(Depth)), SVec3DD(0.0, 0.0, Depth));
    const std::vector<float> unlit = frame();
    EXPECT_EQ(m_draws, 1u);
    pointLight(SVec3DD(0.0, 0.0, Depth - 0.005), 0.5);
    const std::vector<float> lit = frame();
    EXPECT_EQ(m_draws, 2u);
    EXPECT_GT(texel(lit, 16, 16).x, texel(unlit, 16, 16).x + 1e-3f);
    EXPECT_NEAR(texel(lit, 16, 16).y, texel(unlit, 16, 16).y, 0.5f);
}

// A blended material lit by infinite lights only: inside a scattering atmosphere its base pass and its
// infinite-light pass each draw the object once; outside one both log the instances error.
TEST_F(ForwardLightPipeTest, InfiniteOnlyBlendedObjectsNeedAScatteringAtmosphere)
{
    CMaterialManager* manager = CMaterialManager::getCurrent();
    CRefPtr<CStandardMaterialCompiler> compiler = manager->createStandardMaterialCompiler();
    CRefPtr<CStandardMaterial> sky = manager->createStandardMaterial();
    sky->m_compiledName = CNameTag("ForwardPipe sky");
    sky->m_settings.m_lightingModel = 2;
    sky->m_settings.m_blendMode = 1;
    sky->m_settings.m_cullMode = 0;
    sky->getOrCreateTarget(5);
    CRefPtr<CCompiledMaterial> compiled = compiler->compile(*sky, 5);
    ASSERT_TRUE(compiled) << testLog();
    m_materials.push_back(compiled);
    CObject* shell = object(square(compiled.get(), 0.01f), SVec3DD(0.0, 0.0, Depth));
    shell->m_trackAtmosphere = false;
    infiniteLight(SVec3DF(0.0f, 0.0f, 1.0f), 2.0);

    frame();
    EXPECT_EQ(m_draws, 0u);
    EXPECT_EQ(count(testLog(), "Error: Could not retrieve instances shader constant for material"), 2u);

    shell->setAtmosphere(resources()->createAtmosphereObject());
    frame();
    EXPECT_EQ(m_draws, 2u);
}

// Pieces a pass's technique lacks are logged and the group is left out, the rest of the frame drawn: an
// inverse world matrix the target asks for, and the light constants of a lighting technique.
TEST_F(ForwardLightPipeTest, MissingTechniquePiecesAreLoggedAndTheirGroupsLeftOut)
{
    CCompiledMaterial* material = compile("incomplete", {});
    ASSERT_NE(material, nullptr);
    object(square(material, 0.01f), SVec3DD(0.0, 0.0, Depth));
    pointLight(SVec3DD(0.0, 0.0, Depth - 0.005), 0.05);
    CCompiledMaterialTarget* target = material->getTarget(5).get();
    const std::string name = material->getDefaultInstance()->getName().getString().getBuffer();

    target->setInstanceDataFlags(0, target->getInstanceDataFlags(0) | CForwardLightPipe::InverseWorldFlag);
    frame();
    EXPECT_EQ(m_draws, 1u);
    std::string logged = testLog();
    EXPECT_EQ(count(logged, "Error: Instances shader constant for material does not contain valid inverse world matrix entry!\n"), 1u);
    EXPECT_EQ(count(logged, "Error: Could not retrieve instances shader constant for material '" + name + "'!\n"), 1u);
    target->setInstanceDataFlags(0, target->getInstanceDataFlags(0) & ~CForwardLightPipe::InverseWorldFlag);

    CRefPtr<CShaderTechnique> unlit = sixteenInstances();
    ASSERT_TRUE(unlit);
    target->setTechnique(2, unlit.get());
    frame();
    EXPECT_EQ(m_draws, 1u);
    logged = testLog();
    EXPECT_EQ(count(logged, "Error: Could not retrieve lighting shader constants for material '" + name + "'!\n"), 1u);
}

// A sphere lit from the side by an infinite light through the forward Lambert model: every pixel is albedo / pi
// times the light's colour times N.L of the normal the mesh shows there, falling off towards the terminator.
TEST_F(ForwardLightPipeTest, LitSphereFallsOffWithTheAngleToTheLight)
{
    std::vector<float> vertices;
    const SVec3DD centre(0.0, 0.0, Depth);
    object(sphere(lambert(), 0.03f, vertices), centre);
    // From the upper right, slightly towards the camera: the light is placed along the way its light travels.
    const SVec3DD towards = SVec3DD(0.8, 0.3, -0.5).normalized();
    infiniteLight(SVec3DF(towards.scaled(-1.0)), 2.0);
    collect();
    ASSERT_EQ(m_visibility->getRenderLists().getInfiniteLights().getSize(), 1u);
    const double colour = m_visibility->getRenderLists().getInfiniteLights()[0].m_color.x;
    const SVec3DD recorded = SVec3DD(m_visibility->getRenderLists().getInfiniteLights()[0].m_direction).normalized();
    ASSERT_NEAR(recorded.dot(towards), 1.0, 1e-6);
    const std::vector<float> texels = draw();

    std::uint32_t compared = 0;
    std::uint32_t shaded = 0;
    for (std::uint32_t y = 0; y < TargetSize; ++y)
    {
        for (std::uint32_t x = 0; x < TargetSize; ++x)
        {
            const SVec3DD ray = onPlane(x, y).normalized();
            // Pixels on the outline are left out: their coverage is the rasteriser's call.
            const double offAxis = (centre - ray.scaled(centre.dot(ray))).length();
            SVec3DD normal;
            if (offAxis > 0.028 || !Testing::normalAlongRay(vertices, centre, ray, normal))
            {
                continue;
            }
            const double nDotL = std::clamp(normal.dot(towards), 0.0, 1.0);
            const double expected = 0.5 / std::numbers::pi * colour * nDotL;
            EXPECT_NEAR(texel(texels, x, y).x, expected, 1e-3 * expected + 1e-6) << x << ", " << y;
            ++compared;
            shaded += nDotL > 0.05 && nDotL < 0.95 ? 1 : 0;
        }
    }
    EXPECT_GT(compared, 300u);
    EXPECT_GT(shaded, 100u);
}

// A point light casting shadows, looked at from behind along each of its cube's six directions: a square between
// it and a wall shadows the wall's middle, where the wall is black, and the wall beyond the shadow gets the
// light's full Lambert term.
TEST_F(ForwardLightPipeTest, PointLightShadowsDarkenTheOccludedWallOnEveryCubeFace)
{
    CRefPtr<CShadowPipe> shadows;
    m_scene->getPipeManager()->createShadowPipe(shadows, CNameTag());
    CObject* wall = object(square(lambert(), 0.04f), SVec3DD());
    CObject* blocker = object(square(lambert(), 0.002f), SVec3DD());
    CPointLight* light = pointLight(SVec3DD(), 0.1);
    light->getShadowMap().m_castShadows = true;
    light->setShadowUpdateRates(0.0f, 0.0f);
    light->setShadowMapResolution(128);
    const SVec3DD axes[6] = {SVec3DD(-1, 0, 0), SVec3DD(1, 0, 0), SVec3DD(0, -1, 0),
                             SVec3DD(0, 1, 0),  SVec3DD(0, 0, 1), SVec3DD(0, 0, -1)};
    for (std::uint32_t face = 0; face < 6; ++face)
    {
        SCOPED_TRACE(face);
        const SVec3DD& axis = axes[face];
        // The wall a little farther each time: the maps' change check sums the words of the casters' places,
        // in which two casters mirrored together look unmoved.
        const double distance = 0.02 + 0.002 * face;
        // The squares and the camera turned so that their +z runs along the axis: the squares face the light.
        SMatrix44F rotation = cubeFaceViewMatrix(face);
        rotation.transpose();
        wall->setRotationMatrix(rotation);
        wall->setPosition(axis.scaled(distance));
        blocker->setRotationMatrix(rotation);
        blocker->setPosition(axis.scaled(0.004));
        m_camera->setRotationMatrix(rotation);
        m_camera->setPosition(axis.scaled(-0.01));
        // A frame as the application runs it: the scene's transforms first, then the shadow maps.
        m_scene->m_updateEverythingNow = 1;
        m_scene->update(0.016f);
        shadows->prepare(m_camera.get());
        collect();
        const CArray<SRenderPointLight>& records = m_visibility->getRenderLists().getPointLights();
        ASSERT_EQ(records.getSize(), 1u);
        ASSERT_TRUE(light->getShadowMap().m_cubeTarget) << testLog();
        const double colour = records[0].m_color.x;
        const std::vector<float> texels = draw();

        // The light's Lambert term on the wall where pixel (x, 16) looks, 0.01 + distance ahead of the camera.
        auto litThere = [&](std::uint32_t x) {
            const double across = ((x + 0.5) / (TargetSize / 2.0) - 1.0) * (0.01 + distance);
            const double up = (1.0 - 16.5 / (TargetSize / 2.0)) * (0.01 + distance);
            const double reach = std::sqrt(across * across + up * up + distance * distance);
            const double metres = reach * 1000.0;
            const double window = std::max(0.0, 1.0 - std::pow(metres * metres / (100.0 * 100.0), 2.0));
            return 0.5 / std::numbers::pi * colour / (metres * metres + 1.0) * window * window * (distance / reach);
        };
        // Shadowed: 0.28 of the half view off the axis on the wall, inside the blocker's shadow (half the
        // wall's distance across) and outside the blocker itself, seen nearer.
        EXPECT_LT(texel(texels, 20, 16).x, 0.05 * litThere(20));
        EXPECT_GT(litThere(20), 1e-3);
        // Beyond the shadow.
        EXPECT_NEAR(texel(texels, 25, 16).x, litThere(25), 1e-3 * litThere(25));
        EXPECT_NEAR(texel(texels, 6, 16).x, litThere(6), 1e-3 * litThere(6));
    }
    shadows = nullptr;
}
