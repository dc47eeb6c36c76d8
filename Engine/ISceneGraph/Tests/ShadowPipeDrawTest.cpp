// The shadow pipe on the stand-in: casters drawn with materials of the standard compiler into cascade, spot
// and cube maps, the maps read back.

#include "IKernel/Debugging/CException.h"
#include "IRenderer/3DRenderer/CBuffer.h"
#include "IRenderer/3DRenderer/CRenderMesh.h"
#include "IRenderer/3DRenderer/CRenderMeshInstance.h"
#include "IRenderer/3DRenderer/CShaderConstant.h"
#include "IRenderer/3DRenderer/CVertexFormat.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/3DRenderer/Materials/Types/CStandardMaterial.h"
#include "IRenderer/3DRenderer/Materials/Types/CStandardMaterialCompiler.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/Nodes/CInfiniteLight.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Nodes/CPointLight.h"
#include "ISceneGraph/Pipes/CPipeManager.h"
#include "ISceneGraph/Pipes/CShadowPipe.h"
#include "ISceneGraph/Pipes/PostPasses.h"
#include "DeferredLightTestSupport.h"
#include "SharedDeviceSceneTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using Orvane::Engine::Testing::SGBufferSurface;

namespace
{
    // Keeps the instance count of every instanced draw.
    class CCountingMeshInstance : public CRenderMeshInstance
    {
    public:
        CCountingMeshInstance(C3DRenderer* renderer, CRenderMesh* mesh) : CRenderMeshInstance(CNameTag(), renderer, mesh) {}
        void renderInstanced(std::uint32_t instanceCount) override
        {
            m_batches.push_back(instanceCount);
            CRenderMeshInstance::renderInstanced(instanceCount);
        }
        std::vector<std::uint32_t> m_batches;
    };

    // A depth-only program drawing objects into shadow maps, instanced by an array of the length; the name is
    // unique to the caller.
    CRefPtr<CShaderTechnique> depthOnlyTechnique(C3DRenderer* renderer, const std::string& name,
                                                 std::uint32_t instances)
    {
        const std::string vertexSource =
            "struct PerInstanceData { float4x4 _orvane_matW; };\n"
            "cbuffer PerInstance { PerInstanceData _orvane_instances[" +
            std::to_string(instances) +
            "]; };\n"
            "cbuffer Camera { float4x4 g_matVP; };\n"
            "float4 VSMain(float3 position : POSITION, uint instance : SV_InstanceID) : SV_Position\n"
            "{\n    return mul(g_matVP, mul(_orvane_instances[instance]._orvane_matW, float4(position, 1.0)));\n}\n";
        CRefPtr<CVertexShader> vertex = renderer->createVertexShader(CNameTag((name + " vs").c_str()),
                                                                     CString(vertexSource.c_str()), TShaderModel::SM50,
                                                                     0, nullptr);
        CRefPtr<CPixelShader> pixel = renderer->createPixelShader(
            CNameTag((name + " ps").c_str()), CString("void PSMain() {}\n"), TShaderModel::SM50, 0, nullptr);
        if (!vertex || !pixel)
        {
            return nullptr;
        }
        CRefPtr<CShaderTechnique> technique =
            renderer->createShaderTechnique(CNameTag(name.c_str()), vertex.get(), pixel.get(), nullptr);
        technique->setConstantBinding(hashString("g_matVP"), TShaderConstantBinding::ViewProjection);
        return technique;
    }

    class ShadowPipeDrawTest : public Testing::CSharedDeviceSceneTest
    {
    protected:
        void SetUp() override
        {
            CSharedDeviceSceneTest::SetUp();
            _startScene();
        }

        void _startScene()
        {
            setBackBuffer(32, 32);
            m_camera = m_scene->getResourceManager()->createPerspectiveCamera(CNameTag("ShadowDrawEye"));
            m_camera->setNearPlane(0.001f);
            m_camera->setFarPlane(10.0f);
            m_scene->setCamera(m_camera.get());
            m_scene->getPipeManager()->createShadowPipe(m_pipe, CNameTag());
        }

        // The scene again on a renderer of the depth mode.
        void restart(std::int32_t depthMode)
        {
            _clear();
            startRenderer(depthMode);
            _startScene();
        }

        void _clear()
        {
            m_objects.clear();
            m_lights.clear();
            m_meshes.clear();
            m_renderMeshes.clear();
            m_materialInstances.clear();
            m_materials.clear();
            m_pipe = nullptr;
            m_camera = nullptr;
        }

        void TearDown() override
        {
            _clear();
            CSharedDeviceSceneTest::TearDown();
        }

        // A white Lambert material of the standard compiler, both faces drawn.
        CCompiledMaterial* material(const char* name)
        {
            CMaterialManager* manager = CMaterialManager::getCurrent();
            CRefPtr<CStandardMaterialCompiler> compiler = manager->createStandardMaterialCompiler();
            CRefPtr<CStandardMaterial> made = manager->createStandardMaterial();
            made->m_compiledName = CNameTag((std::string("ShadowDraw ") + name).c_str());
            made->m_settings.m_lightingModel = 6;
            made->m_settings.m_cullMode = 0;
            made->getOrCreateTarget(5)->setInput(0, makeConstantVectorNode(1.0f, 1.0f, 1.0f, 1.0f).get(),
                                                 TMaterialValueType::Float4);
            CRefPtr<CCompiledMaterial> compiled = compiler->compile(*made, 5);
            EXPECT_TRUE(compiled) << testLog();
            m_materials.push_back(compiled);
            return compiled.get();
        }

        // A material that only casts shadows, through a depth-only program with an instance array of the
        // length; without the program it has no shadow technique.
        CCompiledMaterial* shadowOnly(const char* name, std::uint32_t instances, bool withTechnique)
        {
            const std::string tag = std::string("ShadowDraw ") + name;
            auto compiled = CRefPtr<CCompiledMaterial>::adopt(new CCompiledMaterial(CNameTag(tag.c_str()), m_renderer.get()));
            auto target = CRefPtr<CCompiledMaterialTarget>::adopt(new CCompiledMaterialTarget(m_renderer.get(), 5));
            if (withTechnique)
            {
                CRefPtr<CShaderTechnique> technique = depthOnlyTechnique(m_renderer.get(), tag, instances);
                EXPECT_TRUE(technique) << testLog();
                target->setTechnique(CShadowPipe::MapSubsystem, technique.get());
            }
            compiled->setTarget(5, target.get());
            compiled->setRuntime(1);
            m_materials.push_back(compiled);
            return compiled.get();
        }

        // A square of the half size in the xz plane, its normal up: counter-clockwise seen from above.
        CRenderMesh* flatSquare(float half)
        {
            const float vertices[6][6] = {{-half, 0, -half, 0, 1, 0}, {half, 0, -half, 0, 1, 0}, {-half, 0, half, 0, 1, 0},
                                          {half, 0, -half, 0, 1, 0},  {half, 0, half, 0, 1, 0},  {-half, 0, half, 0, 1, 0}};
            CRefPtr<CVertexFormat> format = m_renderer->createVertexFormat();
            format->addComponentOfType(static_cast<std::int32_t>(TVertexComponent::Position), TVertexComponentType::Float3);
            format->addComponentOfType(static_cast<std::int32_t>(TVertexComponent::Normal), TVertexComponentType::Float3);
            format->commit();
            CRefPtr<CVertexBuffer> buffer =
                m_renderer->createVertexBuffer(format.get(), TBufferUsage::Static, vertices, 6, 0);
            CRefPtr<CVertexBufferGroup> group = m_renderer->createVertexBufferGroup(&buffer, 1, nullptr);
            auto mesh = CRefPtr<CRenderMesh>::adopt(new CRenderMesh(
                CNameTag(), m_renderer.get(), group.get(), SBox3DD(SVec3DD(-half, -1e-4, -half), SVec3DD(half, 1e-4, half)),
                SSphere3DD(SVec3DD(0.0, 0.0, 0.0), half * 1.5), 6, 0));
            m_renderMeshes.push_back(mesh);
            return mesh.get();
        }

        CCountingMeshInstance* instance(CRenderMesh* mesh, CCompiledMaterial* compiled)
        {
            auto made = CRefPtr<CCountingMeshInstance>::adopt(new CCountingMeshInstance(m_renderer.get(), mesh));
            CRefPtr<CCompiledMaterialInstance> materialInstance = compiled->getDefaultInstance();
            if (!materialInstance)
            {
                materialInstance = CRefPtr<CCompiledMaterialInstance>::adopt(new CCompiledMaterialInstance(CNameTag(), compiled));
                m_materialInstances.push_back(materialInstance);
            }
            made->setMaterialInstance(materialInstance.get());
            m_meshes.emplace_back(made.get());
            return made.get();
        }

        CObject* object(CRenderObject* mesh, const SVec3DD& position)
        {
            CRefPtr<CObject> made = m_scene->getResourceManager()->createObject(mesh, CNameTag());
            made->setPosition(position);
            // Queries skip nodes without a managed id.
            if (made->getManagedID() == CManaged::NoID)
            {
                made->setManager(&m_entities);
            }
            m_scene->getRootNode()->addChild(made.get());
            m_objects.push_back(made);
            return made.get();
        }

        template <typename T> T* keep(CRefPtr<T> light)
        {
            if (light->getManagedID() == CManaged::NoID)
            {
                light->setManager(&m_entities);
            }
            m_scene->getRootNode()->addChild(light.get());
            m_lights.emplace_back(light.get());
            return light.get();
        }

        // A shadowing sun shining straight down with one cascade over the first 50 units of the view.
        CInfiniteLight* sun(std::uint32_t resolution)
        {
            auto light = CRefPtr<CInfiniteLight>::adopt(
                new CInfiniteLight(CNameTag(), m_scene.get(), SVec3DF(0.0f, 1.0f, 0.0f), 2));
            light->setCutoffIntensity(1e-9);
            light->setIntensity(10.0);
            // The position is the direction the light travels.
            light->setPosition(SVec3DD(0.0, -1.0, 0.0));
            light->setShadowMode(1);
            light->setCascadeCount(1);
            light->setShadowMapResolution(resolution);
            const float distance = 0.05f;
            light->setCascadeDistances(&distance);
            return keep(light);
        }

        // Fills a shadow map with a depth no caster writes, to tell which texels a frame clears.
        void mark(CTexture* map, float depth)
        {
            CRefPtr<CRenderTargetView> view =
                m_renderer->getTextureManager()->createDefaultRenderTargetView(CNameTag(), map);
            m_renderer->setRenderTargets(0, nullptr, view.get());
            m_renderer->resetDepthStencilState();
            m_renderer->clear(false, true, false, SColorF(0.0f, 0.0f, 0.0f, 0.0f), depth);
            m_renderer->bindDefaultRenderTargets();
        }

        void frame()
        {
            m_scene->m_updateEverythingNow = 1;
            m_pipe->update(0.016f);
            m_pipe->prepare(m_camera.get());
        }

        CRefPtr<CPerspectiveCamera> m_camera;
        CRefPtr<CShadowPipe> m_pipe;
        std::vector<CRefPtr<CCompiledMaterial>> m_materials;
        std::vector<CRefPtr<CCompiledMaterialInstance>> m_materialInstances;
        std::vector<CRefPtr<CRenderMesh>> m_renderMeshes;
        std::vector<CRefPtr<CRenderObject>> m_meshes;
        std::vector<CRefPtr<CObject>> m_objects;
        std::vector<CRefPtr<CLight>> m_lights;
    };
} // namespace

// A square between the sun and the view: the cascade map holds its depth inside its footprint and 1 elsewhere,
// whatever depth mode the view renders in.
TEST_F(ShadowPipeDrawTest, TheCascadeMapHoldsTheCastersDepthInItsFootprint)
{
    for (std::int32_t depthMode : {0, 3})
    {
        SCOPED_TRACE(depthMode);
        restart(depthMode);
        CCompiledMaterial* white = material("white");
        ASSERT_NE(white, nullptr);
        ASSERT_NE(white->getTarget(5)->getTechnique(CShadowPipe::MapSubsystem), nullptr);
        const SVec3DD centre(0.0, 0.0, 0.02);
        const double half = 0.004;
        object(instance(flatSquare(static_cast<float>(half)), white), centre);
        CInfiniteLight* light = sun(64);
        frame();
        ASSERT_EQ(m_pipe->getCasters().getSize(), 1u) << testLog();
        CTexture* map = light->m_cascadeShadowMaps[0].get();
        ASSERT_NE(map, nullptr);
        const std::vector<float> depths = floats(map);
        ASSERT_EQ(depths.size(), 64u * 64u);

        // Where the square's corners and centre land in the map, relative to the view camera.
        const SMatrix44F& toMap = light->m_cascadeMatrices[0];
        const SVec3DD eye = m_camera->getWorldPosition();
        auto mapped = [&](const SVec3DD& world) { return toMap.transformPoint(world - eye); };
        const SVec3DD low = mapped(centre - SVec3DD(half, 0.0, half));
        const SVec3DD high = mapped(centre + SVec3DD(half, 0.0, half));
        const double u0 = std::min(low.x, high.x) * 64.0, u1 = std::max(low.x, high.x) * 64.0;
        const double v0 = std::min(low.y, high.y) * 64.0, v1 = std::max(low.y, high.y) * 64.0;
        ASSERT_GT(u1 - u0, 4.0);
        ASSERT_GT(v1 - v0, 4.0);
        const double casterDepth = mapped(centre).z;
        int inside = 0;
        for (std::uint32_t y = 0; y < 64; ++y)
        {
            for (std::uint32_t x = 0; x < 64; ++x)
            {
                const double u = x + 0.5, v = y + 0.5;
                const float stored = depths[y * 64 + x];
                if (u > u0 + 1 && u < u1 - 1 && v > v0 + 1 && v < v1 - 1)
                {
                    // The slope bias of a face turned to the light is the cascade's first offset.
                    EXPECT_NEAR(stored, casterDepth + light->m_cascadeOffsets[0].x, 1e-4) << x << ", " << y;
                    ++inside;
                }
                else if (u < u0 - 1 || u > u1 + 1 || v < v0 - 1 || v > v1 + 1)
                {
                    EXPECT_EQ(stored, 1.0f) << x << ", " << y;
                }
            }
        }
        EXPECT_GT(inside, 8);
    }
}

// A cascade map is cleared when its caster leaves; once empty it is not cleared again while nothing is drawn
// into it (a marker written into it stays), and the caster's return draws into a map cleared first.
TEST_F(ShadowPipeDrawTest, AnEmptyCascadeMapIsClearedOnceAndRedrawnWhenACasterReturns)
{
    CCompiledMaterial* white = material("white");
    ASSERT_NE(white, nullptr);
    const SVec3DD centre(0.0, 0.0, 0.02);
    CObject* caster = object(instance(flatSquare(0.004f), white), centre);
    CInfiniteLight* light = sun(64);
    frame();
    CTexture* map = light->m_cascadeShadowMaps[0].get();
    ASSERT_NE(map, nullptr);
    const auto count = [&](float value) {
        const std::vector<float> depths = floats(map);
        return std::count(depths.begin(), depths.end(), value);
    };
    const auto everywhere = static_cast<std::ptrdiff_t>(64 * 64);
    const std::ptrdiff_t farWithCaster = count(1.0f);
    ASSERT_GT(farWithCaster, 0);
    ASSERT_LT(farWithCaster, everywhere);

    caster->setEnabled(false);
    frame();
    EXPECT_EQ(count(1.0f), everywhere);

    mark(map, 0.25f);
    frame();
    EXPECT_EQ(count(0.25f), everywhere);

    caster->setEnabled(true);
    frame();
    EXPECT_EQ(count(0.25f), 0);
    EXPECT_EQ(count(1.0f), farWithCaster);
}

// A map with casters drawn is cleared over their footprint only: a caster that moves leaves nothing at its old
// place, and texels outside the footprint keep what they hold (a marker written into the map stays there).
TEST_F(ShadowPipeDrawTest, ACascadeMapIsClearedOverTheFootprintOfWhatWasDrawn)
{
    CCompiledMaterial* white = material("white");
    ASSERT_NE(white, nullptr);
    const SVec3DD centre(0.0, 0.0, 0.02);
    CObject* caster = object(instance(flatSquare(0.004f), white), centre);
    CInfiniteLight* light = sun(64);
    frame();
    CTexture* map = light->m_cascadeShadowMaps[0].get();
    ASSERT_NE(map, nullptr);
    // The texels holding something other than the far depth and the marker.
    const auto drawn = [&] {
        const std::vector<float> depths = floats(map);
        std::vector<std::size_t> at;
        for (std::size_t i = 0; i < depths.size(); ++i)
        {
            if (depths[i] != 1.0f && depths[i] != 0.25f)
            {
                at.push_back(i);
            }
        }
        return at;
    };
    const std::vector<std::size_t> first = drawn();
    ASSERT_GT(first.size(), 8u);

    const SVec3DD there = centre + SVec3DD(0.012, 0.0, 0.01);
    caster->setPosition(there);
    frame();
    const std::vector<std::size_t> moved = drawn();
    // Every texel drawn lies at the square's new place (within a texel of its edges), none at its old one.
    const SMatrix44F& toMap = light->m_cascadeMatrices[0];
    const SVec3DD eye = m_camera->getWorldPosition();
    const SVec3DD low = toMap.transformPoint(there - SVec3DD(0.004, 0.0, 0.004) - eye);
    const SVec3DD high = toMap.transformPoint(there + SVec3DD(0.004, 0.0, 0.004) - eye);
    const double u0 = std::min(low.x, high.x) * 64.0, u1 = std::max(low.x, high.x) * 64.0;
    const double v0 = std::min(low.y, high.y) * 64.0, v1 = std::max(low.y, high.y) * 64.0;
    ASSERT_GT(moved.size(), 8u);
    for (const std::size_t i : moved)
    {
        const double u = i % 64 + 0.5, v = i / 64 + 0.5;
        EXPECT_TRUE(u > u0 - 1 && u < u1 + 1 && v > v0 - 1 && v < v1 + 1) << u << ", " << v;
    }
    std::vector<std::size_t> both;
    std::set_intersection(first.begin(), first.end(), moved.begin(), moved.end(), std::back_inserter(both));
    EXPECT_TRUE(both.empty()) << both.size() << " texels of the old place still hold a depth";

    mark(map, 0.25f);
    frame();
    EXPECT_EQ(drawn(), moved);
    const std::vector<float> depths = floats(map);
    const auto marked = std::count(depths.begin(), depths.end(), 0.25f);
    EXPECT_GT(marked, static_cast<std::ptrdiff_t>(depths.size() / 2));
    EXPECT_LT(marked, static_cast<std::ptrdiff_t>(depths.size() - moved.size()));
}

// 150 casters of one mesh under a program whose instance array holds 64: three instanced draws of 64, 64 and 22.
// A material without a shadow technique is logged and its casters left out; the rest of the map is drawn.
TEST_F(ShadowPipeDrawTest, CastersOfOneMeshDrawInBatchesOfTheArrayLength)
{
    CCountingMeshInstance* shared = instance(flatSquare(0.002f), shadowOnly("batched", 64, true));
    for (int i = 0; i < 150; ++i)
    {
        object(shared, SVec3DD(-0.028 + 0.004 * (i % 15), 0.0, 0.008 + 0.004 * (i / 15)));
    }
    CCountingMeshInstance* lacking = instance(flatSquare(0.002f), shadowOnly("no technique", 64, false));
    object(lacking, SVec3DD(0.0, 0.0, 0.004));
    CInfiniteLight* light = sun(64);
    frame();
    ASSERT_EQ(m_pipe->getCasters().getSize(), 151u) << testLog();
    EXPECT_EQ(shared->m_batches, (std::vector<std::uint32_t>{64, 64, 22}));
    EXPECT_TRUE(lacking->m_batches.empty());
    EXPECT_EQ(count(testLog(), "Error: Could not render shadows due to missing shader!"), 1u);
    const std::vector<float> depths = floats(light->m_cascadeShadowMaps[0].get());
    EXPECT_GT(std::count_if(depths.begin(), depths.end(), [](float d) { return d < 1.0f; }), 64);
}

// A point light's six faces are drawn with the cube technique of the material, which gets the light's
// reciprocal reach and an identity view; the caster ahead lands in the +z face only.
TEST_F(ShadowPipeDrawTest, PointLightFacesUseTheCubeTechniqueAndItsConstants)
{
    CCompiledMaterial* white = material("cube white");
    ASSERT_NE(white, nullptr);
    CShaderTechnique* cube = white->getTarget(5)->getTechnique(CShadowPipe::CubeSubsystem);
    ASSERT_NE(cube, nullptr);
    object(instance(flatSquare(0.01f), white), SVec3DD(0.0, 0.0, 0.05));
    CRefPtr<CPointLight> made = m_scene->getResourceManager()->createPointLight();
    made->setRange(100.0);
    made->setIntensity(1e9);
    made->setPosition(SVec3DD(0.0, 0.005, 0.02));
    made->getShadowMap().m_castShadows = true;
    made->setShadowUpdateRates(0.0f, 0.0f);
    made->setShadowMapResolution(32);
    CPointLight* light = keep(made);
    m_camera->setPosition(SVec3DD(0.0, 0.0, -0.2));
    frame();
    ASSERT_TRUE(light->getShadowMap().m_cubeTarget) << testLog();

    float props[4];
    std::memcpy(props, PostPasses::findConstant(cube, "_orvane_lightShadowCubeProps")->getData(), sizeof(props));
    EXPECT_EQ(props[0], 0.0f);
    EXPECT_EQ(props[1], 0.0f);
    EXPECT_EQ(props[2], 0.0f);
    EXPECT_FLOAT_EQ(props[3], static_cast<float>(1.0 / light->getInfluenceRadius()));
    float view[16];
    std::memcpy(view, PostPasses::findConstant(cube, "_orvane_lightShadowCubeView")->getData(), sizeof(view));
    const SMatrix44F identity;
    EXPECT_TRUE(std::equal(view, view + 16, identity.m));

    // The square hangs 0.005 below the light and 0.03 ahead: only the +z face (4) sees it.
    CTexture* texture = light->getShadowMap().m_cubeTarget->getTexture();
    auto drawn = [&](std::uint32_t face) {
        const std::vector<float> depths = floats(texture, face);
        return std::count_if(depths.begin(), depths.end(), [](float d) { return d < 1.0f; });
    };
    EXPECT_GT(drawn(4), 0);
    EXPECT_EQ(drawn(5), 0);
}

// A cube face is drawn into the slice that a sample along its direction reads (slices +X, -X, +Y, -Y, +Z, -Z),
// unmirrored: a caster ahead along +X and towards +z lies in the left half of the +X slice.
TEST_F(ShadowPipeDrawTest, PointLightFacesLandInTheSlicesTheirDirectionsRead)
{
    CCompiledMaterial* white = material("slice white");
    ASSERT_NE(white, nullptr);
    CObject* caster = object(instance(flatSquare(0.005f), white), SVec3DD());
    CRefPtr<CPointLight> made = m_scene->getResourceManager()->createPointLight();
    made->setRange(100.0);
    made->setIntensity(1e9);
    const SVec3DD at(0.0, 0.0, 0.1);
    made->setPosition(at);
    made->getShadowMap().m_castShadows = true;
    made->setShadowUpdateRates(0.0f, 0.0f);
    made->setShadowMapResolution(64);
    CPointLight* light = keep(made);
    const struct
    {
        SVec3DD m_offset;
        std::uint32_t m_slice;
    } cases[] = {{SVec3DD(0.03, -0.005, 0.01), 0}, {SVec3DD(-0.03, -0.005, 0.0), 1}, {SVec3DD(0.0, 0.03, 0.0), 2},
                 {SVec3DD(0.0, -0.03, 0.0), 3},     {SVec3DD(0.0, -0.005, 0.03), 4}, {SVec3DD(0.0, -0.005, -0.03), 5}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_slice);
        caster->setPosition(at + c.m_offset);
        frame();
        ASSERT_TRUE(light->getShadowMap().m_cubeTarget) << testLog();
        CTexture* texture = light->getShadowMap().m_cubeTarget->getTexture();
        const std::uint32_t size = texture->getWidth();
        for (std::uint32_t slice = 0; slice < 6; ++slice)
        {
            const std::vector<float> depths = floats(texture, slice);
            std::size_t drawn = 0;
            std::size_t right = 0;
            for (std::size_t i = 0; i < depths.size(); ++i)
            {
                drawn += depths[i] < 1.0f ? 1 : 0;
                right += depths[i] < 1.0f && i % size >= size / 2 ? 1 : 0;
            }
            EXPECT_EQ(drawn > 0, slice == c.m_slice) << slice;
            if (slice == 0 && c.m_slice == 0)
            {
                EXPECT_EQ(right, 0u);
            }
        }
    }
}

namespace
{
    // The deferred infinite light over a G-buffer filled by hand-made materials, behind the shadow pipe.
    class ShadowedDeferredLightTest : public Testing::CDeferredLightTest
    {
    protected:
        // A depth-only program drawing the material's objects into shadow maps, instanced.
        void castsShadows(CCompiledMaterialInstance* instance)
        {
            CRefPtr<CShaderTechnique> technique = depthOnlyTechnique(m_renderer.get(), "ShadowedDeferred caster", 16);
            ASSERT_TRUE(technique) << log();
            instance->getMaterial()->getTarget(5)->setTechnique(CShadowPipe::MapSubsystem, technique.get());
        }
    };
} // namespace

// A box above the view between the sun and a ground plane: through the deferred infinite light exactly the
// plane's pixels under the box are darker.
TEST_F(ShadowedDeferredLightTest, TheInfiniteLightDarkensExactlyTheShadowedPixels)
{
    SGBufferSurface ground;
    ground.m_normal[0] = 0.0f;
    ground.m_normal[1] = 1.0f;
    ground.m_normal[2] = 0.0f;
    CObject* plane = object(mesh(material("ground", ground)), SVec3DD(0.0, -3.0, 10.0), 1.0);
    plane->setScale(SVec3DD(10.0, 0.001, 10.0));
    plane->m_castShadows = false;
    CCompiledMaterialInstance* boxMaterial = material("box", SGBufferSurface());
    castsShadows(boxMaterial);
    // Above the view's top plane (y = z), so the G-buffer never shows it.
    CObject* box = object(mesh(boxMaterial), SVec3DD(0.0, 16.0, 10.0), 2.0);

    auto sun = CRefPtr<CInfiniteLight>::adopt(new CInfiniteLight(CNameTag(), m_scene.get(), SVec3DF(0.0f, 1.0f, 0.0f), 2));
    sun->setManager(&m_entities);
    sun->setCutoffIntensity(1e-9);
    sun->setIntensity(1.0e4);
    sun->setPosition(SVec3DD(0.0, -1.0, 0.0));
    sun->setShadowMode(1);
    sun->setCascadeCount(1);
    sun->setShadowMapResolution(512);
    const float distance = 30.0f;
    sun->setCascadeDistances(&distance);
    keep(sun);
    CRefPtr<CShadowPipe> shadows;
    m_scene->getPipeManager()->createShadowPipe(shadows, CNameTag());
    m_scene->m_updateEverythingNow = 1;

    auto render = [&]() {
        shadows->prepare(m_camera.get());
        offscreen();
        onScreen();
        return floats(m_light->getTexture());
    };
    const std::vector<float> shadowed = render();
    ASSERT_EQ(shadows->getCasters().getSize(), 1u);
    box->m_castShadows = false;
    const std::vector<float> lit = render();

    int inside = 0;
    int outside = 0;
    for (std::uint32_t y = Height / 2; y < Height; ++y)
    {
        for (std::uint32_t x = 0; x < Width; ++x)
        {
            // Where the pixel's ray meets the plane's top; the box's footprint is straight below it.
            const double nx = ((x + 0.5) / Width * 2.0 - 1.0) * Width / Height;
            const double ny = 1.0 - (y + 0.5) / Height * 2.0;
            const double t = -2.999 / ny;
            const double px = nx * t;
            if (t > 19.0 || std::abs(px) > 9.0)
            {
                continue;
            }
            const double edge = std::max(std::abs(px), std::abs(t - 10.0));
            const std::size_t at = (std::size_t{y} * Width + x) * 4;
            ASSERT_GT(lit[at], 1e-3f) << x << ", " << y;
            if (edge < 1.5)
            {
                EXPECT_LT(shadowed[at], 0.05f * lit[at]) << x << ", " << y;
                ++inside;
            }
            else if (edge > 2.5)
            {
                EXPECT_FLOAT_EQ(shadowed[at], lit[at]) << x << ", " << y;
                ++outside;
            }
        }
    }
    EXPECT_GT(inside, 4);
    EXPECT_GT(outside, 100);
    shadows = nullptr;
}
