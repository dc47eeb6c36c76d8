/*
 * Checks which shader model a light pipe takes from the device, and draws with the per-instance
 * constants that the pipe fills. The drawing test follows the data all the way: objects far from
 * the origin, matrices written relative to the camera into the technique's instance constant, one
 * instanced draw into a 32 x 32 target, and the pixels read back. Each pixel is compared with a
 * coverage worked out on the CPU from the same offsets and scales, so an error in layout,
 * transposition or instance order shows up as a misplaced quad.
 */
#include "IRenderer/3DRenderer/CBuffer.h"
#include "IRenderer/3DRenderer/CShaderConstantBuffer.h"
#include "IRenderer/3DRenderer/CShaderConstantStruct.h"
#include "IRenderer/3DRenderer/CVertexFormat.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Pipes/CLightPipeInterface.h"
#include "PostProcessTestSupport.h"

using namespace Orvane::Engine;

namespace
{
    // The using declaration makes the instance fill callable from a test without running a whole
    // pass.
    class CDrawingLightPipe : public CLightPipeInterface
    {
    public:
        explicit CDrawingLightPipe(CScene* scene) : CLightPipeInterface(scene, CNameTag()) {}
        using CLightPipeInterface::_fillInstanceConstants;
    };

    class LightPipeDrawTest : public Testing::CPostProcessTest
    {
    };

    // Each instance's world matrix relative to the camera places a unit quad; x and y scaled by a quarter
    // are the clip position. The matrices are laid out as the engine's generated shaders read them.
    constexpr const char* InstancedVertexSource = R"(
struct PerInstanceData { float4 _orvane_color; float4x4 _orvane_matW; };
cbuffer PerInstance : register(b0) { PerInstanceData _orvane_instances[4]; };
struct VSOut { float4 position : SV_Position; float4 color : COLOR; };
VSOut VSMain(float3 position : POSITION, uint instance : SV_InstanceID)
{
    VSOut o;
    float4 world = mul(_orvane_instances[instance]._orvane_matW, float4(position, 1.0));
    o.position = float4(world.xy * 0.25, 0.5, 1.0);
    o.color = float4(1.0, 1.0, 1.0, 1.0);
    return o;
}
)";
    constexpr const char* InstancedPixelSource = R"(
struct VSOut { float4 position : SV_Position; float4 color : COLOR; };
float4 PSMain(VSOut i) : SV_Target { return i.color; }
)";
} // namespace

TEST_F(LightPipeDrawTest, ShaderModelComesFromTheDeviceFeatureLevel)
{
    // The model is already known when the constructor returns, so a pipe made before a device
    // change has to be made anew to see the change.
    auto full = CRefPtr<CDrawingLightPipe>::adopt(new CDrawingLightPipe(m_scene.get()));
    EXPECT_EQ(full->m_shaderModel, 5);
    full = nullptr;

    // The cap is set before the restart so that the new device is created under it.
    Orvane::D3D11::runtimeOptions().m_maxFeatureLevel = Orvane::D3D11::TFeatureLevel::Level10_0;
    restartRenderer();
    auto limited = CRefPtr<CDrawingLightPipe>::adopt(new CDrawingLightPipe(m_scene.get()));
    EXPECT_EQ(limited->m_shaderModel, 4);
    EXPECT_EQ(limited->getShaderModel(), 4);
    // A forced model wins over the device's: m_shaderModel stays 4 while getShaderModel gives 3.
    limited->m_forcedShaderModel = 3;
    EXPECT_EQ(limited->getShaderModel(), 3);
}

TEST_F(LightPipeDrawTest, OneInstancedDrawPlacesEachObjectAtItsCameraRelativePosition)
{
    CResourceManager* resources = m_scene->getResourceManager();
    CRefPtr<CPerspectiveCamera> camera = resources->createPerspectiveCamera(CNameTag("LightPipeDrawEye"));
    // Far from the origin: only camera-relative matrices keep the quads where they belong.
    const SVec3DD eye(3.0e6, -2.0e6, 5.0e5);
    // Near 3.0e6 neighbouring floats are 0.25 apart, a coarse step against quads of half-size 1
    // and 0.5.
    camera->setPosition(eye);
    m_scene->setCamera(camera.get());
    // The z offsets must not show in the picture, since the vertex shader uses only x and y and
    // writes a constant depth of 0.5.
    const SVec3DD offsets[3] = {SVec3DD(-2.5, -2.5, 0.0), SVec3DD(0.0, 0.0, 7.0), SVec3DD(2.5, 2.5, -3.0)};
    const double scales[3] = {1.0, 1.0, 0.5};
    // This vector owns the objects; the array handed to the pipe holds plain pointers, so the
    // owner has to outlive the fill.
    std::vector<CRefPtr<CObject>> kept;
    CArray<CObject*> objects;
    for (int i = 0; i < 3; ++i)
    {
        kept.push_back(resources->createObject(nullptr, CNameTag()));
        kept.back()->setPosition(eye + offsets[i]);
        kept.back()->setScale(SVec3DD(scales[i], scales[i], scales[i]));
        objects.add(kept.back().get());
    }

    CRefPtr<CVertexShader> vertex = m_renderer->createVertexShader(
        CNameTag("light_pipe_instances_vs"), CString(InstancedVertexSource), TShaderModel::SM50, 0, nullptr);
    CRefPtr<CPixelShader> pixel = m_renderer->createPixelShader(
        CNameTag("light_pipe_instances_ps"), CString(InstancedPixelSource), TShaderModel::SM50, 0, nullptr);
    ASSERT_TRUE(vertex && pixel) << log();
    CRefPtr<CShaderTechnique> technique =
        m_renderer->createShaderTechnique(CNameTag("light_pipe_instances"), vertex.get(), pixel.get(), nullptr);
    ASSERT_TRUE(technique);
    auto pipe = CRefPtr<CDrawingLightPipe>::adopt(new CDrawingLightPipe(m_scene.get()));
    // Looked up through the pipe's own ID, so the array in the shader source has to keep the name
    // _orvane_instances.
    CShaderConstant* instances = technique->findConstant(pipe->m_instancesID);
    ASSERT_NE(instances, nullptr);
    ASSERT_TRUE(instances->isStruct());
    const CShaderConstantType* layout = static_cast<CShaderConstantStruct*>(instances)->getStructType();
    const SShaderConstantMemberInfo* world = layout->findMember(pipe->m_matWID);
    ASSERT_NE(world, nullptr);
    // The float4 colour takes bytes 0 to 15, so the matrix starts at 16, and 16 + 64 gives the
    // stride of 80.
    EXPECT_EQ(world->m_offset, 16u);
    EXPECT_EQ(instances->getStride(), 80u);

    // Only the world matrix gets an offset; the shader's element has no members for the other
    // matrices.
    SInstanceEntryOffsets entries;
    entries.m_matW = world->m_offset;
    // Needed before the fill, which writes the matrices relative to this camera.
    pipe->m_camera = camera.get();
    pipe->_fillInstanceConstants(0, 3, objects, nullptr, entries, instances);

    // A unit quad wound as the renderer's default states face it.
    const float corners[6][3] = {{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    CRefPtr<CVertexFormat> format = m_renderer->createVertexFormat();
    format->addComponentOfType(1, TVertexComponentType::Float3);
    format->commit();
    CRefPtr<CVertexBuffer> vertices = m_renderer->createVertexBuffer(format.get(), TBufferUsage::Static, corners, 6, 0);
    m_renderer->endFrame();
    const float clear[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    bindTarget(32, 32, clear);
    m_renderer->beginFrame();
    m_renderer->setVertexBuffer(vertices.get());
    m_renderer->attachTechnique(technique.get());
    // Six vertices for each of three instances: SV_InstanceID runs from 0 to 2 and picks the
    // element written for that object.
    m_renderer->renderVerticesInstanced(TPrimitiveType::TriangleList, 0, 6, 3);
    m_renderer->detachTechnique();
    EXPECT_EQ(m_renderer->getDrawCallCount(), 1u);
    m_renderer->endFrame();

    // Quads of half-size 0.25 in clip space (0.125 for the scaled one) around the scaled offsets.
    const std::vector<std::uint8_t> pixels = readTarget();
    std::uint32_t lit = 0;
    for (std::uint32_t y = 0; y < 32; ++y)
    {
        for (std::uint32_t x = 0; x < 32; ++x)
        {
            // Pixel centres in clip space: 32 pixels span 2 units, so x = 0 gives 0.5 / 16 - 1 =
            // -0.96875. The y axis is flipped because row 0 is the top of the target.
            const double cx = (x + 0.5) / 16.0 - 1.0;
            const double cy = 1.0 - (y + 0.5) / 16.0;
            bool inside = false;
            for (int i = 0; i < 3; ++i)
            {
                // The edges fall between pixels, so no centre lies on one. The first quad spans
                // -0.875 to -0.375, which is columns 2 to 9; the half-scale one spans 0.5 to 0.75,
                // columns 24 to 27.
                const double half = 0.25 * scales[i];
                inside = inside || (std::abs(cx - 0.25 * offsets[i].x) < half && std::abs(cy - 0.25 * offsets[i].y) < half);
            }
            // The target is cleared to red 0 and the quads are drawn with red 1, so the red byte
            // alone tells them apart.
            const bool seen = pixelAt(pixels, x, y)[0] == 255;
            EXPECT_EQ(seen, inside) << x << ", " << y;
            lit += seen ? 1 : 0;
        }
    }
    // The quads do not overlap, so their areas add up: 8 x 8 twice and 4 x 4 for the half-scale
    // one.
    EXPECT_EQ(lit, 64u + 64u + 16u) << log();
}
