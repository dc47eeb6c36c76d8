/*
 * Renders flat surfaces of known values through the deferred light pipe so that tests can compare
 * single texels. A test goes from material to mesh to object or wall, calls offscreen to sort the
 * scene and fill the G-buffer, then onScreen to light it into a float target, and reads back with
 * texel, unorm or atmosphereAt. The order matters, because onScreen works on the G-buffer and
 * depth that offscreen leaves. The fixture holds references to the things it makes and hands out
 * raw pointers, which TearDown ends.
 */
#pragma once
// The deferred light pipe on the stand-in: a camera at the origin looking down +z, a visibility pipe over the
// scene, a D32 depth target, and G-buffer materials made by hand as the material compiler's deferred output
// makes them (instances with the world matrix and atmosphere number, the five targets packed with the
// deferred packing header), each writing one flat surface.

#include "IRenderer/3DRenderer/CGeometryManager.h"
#include "IRenderer/3DRenderer/CRenderMeshInstance.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialTarget.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Pipes/CPipeManager.h"
#include "ISceneGraph/Pipes/CVisibilityPipe.h"
#include "ISceneGraph/Pipes/Standard/CDeferredLightPipe.h"
#include "PostProcessTestSupport.h"

#include <string>
#include <vector>

namespace Orvane::Engine::Testing
{
    // Opens the pipe's passes to the tests.
    class CDeferredLightPipeAccess : public CDeferredLightPipe
    {
    public:
        using CDeferredLightPipe::_renderOffscreen;
        using CDeferredLightPipe::_renderOnScreen;
        using CDeferredLightPipe::_renderSpotVolume;
        using CDeferredLightPipe::CDeferredLightPipe;
        using CDeferredLightPipe::m_blendAdd;
        using CDeferredLightPipe::m_boxMesh;
        using CDeferredLightPipe::m_camInvProjID;
        using CDeferredLightPipe::m_copyDepthTechnique;
        using CDeferredLightPipe::m_depthCopy;
        using CDeferredLightPipe::m_depthOff;
        using CDeferredLightPipe::m_depthTest;
        using CDeferredLightPipe::m_rasterCullBack;
        using CDeferredLightPipe::m_rasterCullFront;
        using CDeferredLightPipe::m_sphereMesh;
    };

    // What one test surface writes into the G-buffer. The values are pasted into HLSL source as
    // text with six decimals, so 0.0000001 would arrive as 0.000000, and a different surface needs
    // a different shader.
    struct SGBufferSurface
    {
        float m_diffuse[3] = {0.5f, 0.5f, 0.5f};
        float m_emissive[3] = {0.0f, 0.0f, 0.0f};
        // HLSL of the emission in place of m_emissive when set (a value no literal writes, such as a NaN).
        std::string m_emissiveSource;
        // View space; towards the camera by default.
        float m_normal[3] = {0.0f, 0.0f, -1.0f};
        // Written to the red, green and blue channels of the third target alike.
        float m_specular = 0.0f;
        std::uint32_t m_flags = 0;
        int m_sortOrder = 0;
        // The target asks for the inverse world matrix; the structure carries it or not.
        bool m_needsInverse = false;
        bool m_hasInverse = false;
        // Length of the instance array in the constant buffer. An element takes 144 bytes, or 208
        // with the inverse matrix, and Direct3D 11 lets a shader see 65536 bytes of one buffer, so
        // the most that fits is 455 elements, or 315 with the inverse. The default of 128 takes at
        // most 26624 bytes.
        std::uint32_t m_instances = 128;
    };

    class CDeferredLightTest : public CSharedPostProcessTest
    {
    protected:
        static constexpr std::uint32_t Width = 80;
        static constexpr std::uint32_t Height = 60;

        void SetUp() override
        {
            CPostProcessTest::SetUp();
            setBackBuffer(Width, Height);
            CResourceManager* resources = m_scene->getResourceManager();
            m_camera = resources->createPerspectiveCamera(CNameTag("DeferredTestEye"));
            // The cast comes before the division; in integers 80 / 60 would give 1 instead of
            // 1.333.
            m_camera->setAspectRatio(static_cast<float>(Width) / Height);
            m_camera->setFarPlane(1000.0f);
            m_scene->setCamera(m_camera.get());
            // Made before the light pipe, whose constructor takes it.
            m_scene->getPipeManager()->createVisibilityPipe(m_visibility, CNameTag(), nullptr);
            // Built with new because the pipe manager makes the plain class, which keeps the
            // passes and members the tests need protected.
            m_pipe = CRefPtr<CDeferredLightPipeAccess>::adopt(
                new CDeferredLightPipeAccess(m_scene.get(), CNameTag(), m_visibility.get()));
            m_depth = PostPasses::createTarget(m_renderer.get(), Width, Height, 40);
            // The pipe and the fixture share one depth target: offscreen clears it, the G-buffer
            // fill draws against it and onScreen binds it again for the lights.
            m_pipe->m_depthTarget = m_depth;
            m_light = floatTarget(Width, Height);
        }

        // Members of the fixture would otherwise live until its destructor, which GoogleTest runs
        // after TearDown. They are released here so that scene objects, meshes, materials and
        // targets are let go before the base class takes down what they were made from. Users go
        // before what they use: objects before meshes, meshes before materials, the light pipe
        // before the visibility pipe.
        void TearDown() override
        {
            m_objects.clear();
            m_nodes.clear();
            m_meshes.clear();
            m_materials.clear();
            m_light = nullptr;
            m_depth = nullptr;
            m_pipe = nullptr;
            m_visibility = nullptr;
            m_camera = nullptr;
            CPostProcessTest::TearDown();
        }

        // A deferred material whose G-buffer program writes the surface; the name is unique to the caller.
        CCompiledMaterialInstance* material(const std::string& name, const SGBufferSurface& surface)
        {
            // Writes three floats as an HLSL float3 literal. A NaN would come out as the word nan,
            // which HLSL does not read as a number; such values go through m_emissiveSource.
            auto vec = [](const float* v) {
                return "float3(" + std::to_string(v[0]) + ", " + std::to_string(v[1]) + ", " + std::to_string(v[2]) +
                       ")";
            };
            // Both stages share these declarations, so the instance layout and the interpolators
            // cannot drift apart. The inverse matrix sits before the atmosphere number and moves
            // it from byte 128 to byte 192 of an element. The number is an integer, which HLSL
            // cannot interpolate, hence nointerpolation.
            const std::string common =
                "struct PerInstanceData { float4x4 _orvane_matW; float4x4 _orvane_matPrevW; " +
                std::string(surface.m_hasInverse ? "float4x4 _orvane_matInvW; " : "") +
                "uint _orvane_atmoID; };\n"
                "cbuffer PerInstance { PerInstanceData _orvane_instances[" +
                std::to_string(surface.m_instances) +
                "]; };\n"
                "cbuffer Camera { float4x4 g_matVP; };\n"
                "struct VSOut { float4 position : SV_Position; nointerpolation uint atmosphere : TEXCOORD0; "
                "float4 clip : TEXCOORD1; };\n";
            const std::string vertexSource =
                common + "VSOut VSMain(float3 position : POSITION, uint instance : SV_InstanceID)\n{\n"
                         "    VSOut o;\n"
                         "    float4 world = mul(_orvane_instances[instance]._orvane_matW, float4(position, 1.0));\n"
                         "    o.position = mul(g_matVP, world);\n"
                         "    o.clip = o.position;\n"
                         "    o.atmosphere = _orvane_instances[instance]._orvane_atmoID;\n"
                         "    return o;\n}\n";
            // Depth is stored as z / w, split over the last two channels of the second target, and
            // the atmosphere number goes into the alpha of the fourth, where atmosphereAt looks
            // for it.
            const std::string pixelSource =
                "#include \"Deferred/DeferredPacking.fxh\"\n" + common +
                "struct PSOut { float4 t0 : SV_Target0; float4 t1 : SV_Target1; float4 t2 : SV_Target2; "
                "float4 t3 : SV_Target3; float4 t4 : SV_Target4; };\n"
                "PSOut PSMain(VSOut i)\n{\n    PSOut o;\n"
                "    o.t0 = float4(" +
                vec(surface.m_diffuse) +
                ", 0.0);\n"
                "    o.t1 = float4(PackNormal(normalize(" +
                vec(surface.m_normal) +
                ")), SplitDepthRG16UNORM(i.clip.z / i.clip.w));\n"
                "    o.t2 = float4(" +
                std::to_string(surface.m_specular) +
                ".xxx, 1.0);\n"
                "    o.t3 = float4(" +
                (surface.m_emissiveSource.empty() ? vec(surface.m_emissive) : surface.m_emissiveSource) +
                ", EncodeBRDF(0, i.atmosphere));\n"
                "    o.t4 = float4(0.0, 0.0, 0.0, 0.0);\n"
                "    return o;\n}\n";
            // The tag also names the compiled material, and the deferred sorter files its entries
            // under the ID of that name, so two materials with one name would fall into one entry.
            const std::string tag = "DeferredTest " + name;
            CRefPtr<CVertexShader> vertex = m_renderer->createVertexShader(
                CNameTag((tag + " vs").c_str()), CString(vertexSource.c_str()), TShaderModel::SM50, 0, nullptr);
            CRefPtr<CPixelShader> pixel = m_renderer->createPixelShader(
                CNameTag((tag + " ps").c_str()), CString(pixelSource.c_str()), TShaderModel::SM50, 0, nullptr);
            // A fatal assertion needs a function that returns void, so this is an EXPECT; the log
            // shows the compiler's messages.
            EXPECT_TRUE(vertex && pixel) << log();
            CRefPtr<CShaderTechnique> technique =
                m_renderer->createShaderTechnique(CNameTag(tag.c_str()), vertex.get(), pixel.get(), nullptr);
            // Ties the shader's g_matVP to the view-projection matrix by the hash of its name; the
            // string must match the name in the constant buffer above.
            technique->setConstantBinding(hashString("g_matVP"), TShaderConstantBinding::ViewProjection);
            auto compiled =
                CRefPtr<CCompiledMaterial>::adopt(new CCompiledMaterial(CNameTag(tag.c_str()), m_renderer.get()));
            auto target = CRefPtr<CCompiledMaterialTarget>::adopt(new CCompiledMaterialTarget(m_renderer.get(), 5));
            target->setTechnique(0, technique.get());
            // Only tells the target that the inverse is wanted. Whether the structure has room for
            // it is set apart by m_hasInverse, so a test can make the two disagree.
            target->setInstanceDataFlags(0, surface.m_needsInverse ? 1u : 0u);
            compiled->setTarget(5, target.get());
            compiled->setRuntime(2);
            compiled->setFlags(surface.m_flags);
            compiled->setSortOrder(surface.m_sortOrder);
            // The list keeps the instance alive for the raw pointer returned. A growing list moves
            // the references, not the instances, so earlier pointers stay good until TearDown.
            m_materials.push_back(
                CRefPtr<CCompiledMaterialInstance>::adopt(new CCompiledMaterialInstance(CNameTag(), compiled.get())));
            return m_materials.back().get();
        }

        // A mesh drawn with the material: the unit cube (12 triangles) scaled by the objects.
        CRenderObject* mesh(CCompiledMaterialInstance* instance)
        {
            CRefPtr<CRenderMesh> cube = m_renderer->getGeometryManager()->createCube();
            auto made =
                CRefPtr<CRenderMeshInstance>::adopt(new CRenderMeshInstance(CNameTag(), m_renderer.get(), cube.get()));
            // The material is set on the instance, not on the cube, so meshes with different
            // materials can be made the same way.
            made->setMaterialInstance(instance);
            m_meshes.emplace_back(made.get());
            return made.get();
        }

        // Adds the object to the scene root and keeps a reference, so the pointer returned stays
        // good until TearDown. The half size is used directly as the scale on all three axes.
        CObject* object(CRenderObject* renderObject, const SVec3DD& position, double halfSize)
        {
            CRefPtr<CObject> made = m_scene->getResourceManager()->createObject(renderObject, CNameTag());
            made->setPosition(position);
            made->setScale(SVec3DD(halfSize, halfSize, halfSize));
            m_scene->getRootNode()->addChild(made.get());
            m_objects.push_back(made);
            return made.get();
        }

        // A wall facing the camera at the depth, wide enough to fill the view.
        CObject* wall(CRenderObject* renderObject, double depth)
        {
            // The centre lies at twice the depth and the scale along z equals the depth, so the
            // near face lands on the depth asked for: for 10 the centre is at 20 and the wall runs
            // from 10 to 30. Across, it reaches 40 to each side at distance 10, about 76 degrees
            // off the axis.
            CObject* made = object(renderObject, SVec3DD(0.0, 0.0, depth + depth), depth);
            made->setScale(SVec3DD(4.0 * depth, 4.0 * depth, depth));
            return made;
        }

        // Adds a node such as a light to the scene and returns it with its own type, so that the
        // test can go on setting it up. The node list holds it as a plain scene node until
        // TearDown.
        template <typename T> T* keep(CRefPtr<T> node)
        {
            m_scene->getRootNode()->addChild(node.get());
            m_nodes.emplace_back(node.get());
            return node.get();
        }

        // The visibility pass and the G-buffer fill, as the offscreen walk runs them, over a depth buffer
        // cleared to the value as a frame begins.
        void offscreen(float depth = 1.0f)
        {
            clearDepth(depth);
            // Prepare sorts the visible objects into the lists the G-buffer fill draws from, so it
            // has to come first.
            m_visibility->prepare(m_camera.get());
            m_pipe->_renderOffscreen(m_camera.get());
        }

        // The light passes into the light buffer, cleared first, with the G-buffer's depth bound.
        void onScreen(const SColorF& clear = SColorF(0.0f, 0.0f, 0.0f, 0.0f))
        {
            CRenderTargetView* target = m_light.get();
            m_renderer->setRenderTargets(1, &target, m_depth.get());
            // Clears colour only. The depth from offscreen must survive, since the light passes
            // work against it.
            m_renderer->clear(true, false, false, clear, 1.0f);
            m_pipe->_renderOnScreen(m_camera.get());
        }

        void clearDepth(float value)
        {
            // A clear acts on the bound targets, so the depth target is bound first. The light
            // buffer is bound with it but keeps its contents, as the colour flag is false.
            CRenderTargetView* target = m_light.get();
            m_renderer->setRenderTargets(1, &target, m_depth.get());
            m_renderer->clear(false, true, false, SColorF(), value);
        }

        // RGBA of a texel of a float target (16-bit ones widened).
        std::vector<float> texel(CRenderTargetView* view, std::uint32_t x, std::uint32_t y)
        {
            // Reads the whole texture back for one texel, so a test that looks at many is better
            // served by floats. The coordinates must lie inside the texture. In a target 80 wide,
            // texel (3, 2) starts at float (2 * 80 + 3) * 4 = 652.
            const std::vector<float> all = floats(view->getTexture());
            const std::size_t at = (std::size_t{y} * view->getTexture()->getWidth() + x) * 4;
            return {all[at], all[at + 1], all[at + 2], all[at + 3]};
        }

        // The G-buffer's R16G16B16A16_UNORM target as floats.
        std::vector<float> unorm(CTexture* texture)
        {
            const std::vector<std::uint8_t> bytes =
                readSubresource(*m_device, static_cast<CDX11Texture*>(texture)->getResource(), 0);
            std::vector<float> values;
            // Two bytes make one channel, low byte first: 0x34 then 0x12 is 0x1234 = 4660, or
            // about 0.071. Testing i + 1 keeps the loop inside the data for an empty or odd
            // length.
            for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            {
                values.push_back(static_cast<float>(bytes[i] | bytes[i + 1] << 8) / 65535.0f);
            }
            return values;
        }

        // The atmosphere number the G-buffer holds at a pixel.
        std::uint32_t atmosphereAt(std::uint32_t x, std::uint32_t y)
        {
            // The alpha holds a byte with the number in its upper seven bits. Adding 0.5 rounds to
            // the nearest byte before the cast cuts it off: number 5 with the low bit set is byte
            // 11, read as 0.0431, which gives 11.5, then 11, and shifted right 5.
            const float encoded = texel(m_pipe->getGBuffer(3), x, y)[3];
            return static_cast<std::uint32_t>(encoded * 255.0f + 0.5f) >> 1;
        }

        CRefPtr<CPerspectiveCamera> m_camera;
        CRefPtr<CVisibilityPipe> m_visibility;
        CRefPtr<CDeferredLightPipeAccess> m_pipe;
        CRefPtr<CRenderTargetView> m_depth;
        CRefPtr<CRenderTargetView> m_light;
        std::vector<CRefPtr<CCompiledMaterialInstance>> m_materials;
        std::vector<CRefPtr<CRenderObject>> m_meshes;
        std::vector<CRefPtr<CObject>> m_objects;
        std::vector<CRefPtr<CSceneNode>> m_nodes;
    };
} // namespace Orvane::Engine::Testing
