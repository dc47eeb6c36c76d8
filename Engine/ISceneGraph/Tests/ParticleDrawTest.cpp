// Particle materials on the Direct3D 11 renderer of the stand-in: every generated shader goes through the
// stand-in's compiler, and the particle pipe's draws are read back as pixels of a float target.

#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/3DRenderer/Materials/Types/CParticleMaterial.h"
#include "ISceneGraph/Effects/Particles/CParticleMaterialCompiler.h"
#include "IKernel/Entities/CEntityManager.h"
#include "IRenderer/3DRenderer/CShaderConstant.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitter.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitterInstance.h"
#include "ISceneGraph/Effects/Particles/CParticleSystem.h"
#include "ISceneGraph/Effects/Particles/CParticleSystemInstance.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Nodes/CPointLight.h"
#include "ISceneGraph/Pipes/CRenderLists.h"
#include "ISceneGraph/Pipes/CParticlePipe.h"
#include "ISceneGraph/Pipes/CPipeManager.h"

#include "ParticlePipeScene.h"

#include <cstring>

#include <string>
#include <vector>

using namespace Orvane::Engine;

namespace ParticleDrawTestDetail
{
    // What a particle material is made of: emissive alone is unlit, diffuse lights it.
    struct SParticleLook
    {
        std::uint32_t m_mode = 0;
        bool m_lit = false;
        bool m_spin = false;
        bool m_softDepth = false;
        // Emissive from the particle's colour, else a constant white.
        bool m_particleColor = true;
        // 0: added; 1: blended by its alpha.
        float m_blendType = 0.0f;
        std::uint32_t m_blendMode = 1;
    };

    // A hand-written particle program with an instance array of 64: instance i lights pixel (i % 32,
    // i / 32) of the 32 x 32 target with its particle's colour, plus the user parameters' first
    // components read back from the constant.
    constexpr const char* PixelPerParticleVertexSource = R"(
struct PerInstanceData { float4 _orvane_particlePos; float4 _orvane_particleColor; float4 _orvane_particleUserParam0;
                         float4 _orvane_particleUserParam1; float4 _orvane_particleUserParam2; float4 _orvane_particleUserParam3; };
cbuffer cbPerInstance : register(b4) { PerInstanceData _orvane_instances[64]; };
struct VSOut { float4 position : SV_Position; float4 color : COLOR; };
VSOut VSMain(float3 position : POSITION, uint instance : SV_InstanceID)
{
    float index = _orvane_instances[instance]._orvane_particlePos.x;
    float2 pixel = float2(fmod(index, 32.0), floor(index / 32.0)) + 0.5 + position.xy * 0.25;
    VSOut o;
    o.position = float4(pixel.x / 16.0 - 1.0, 1.0 - pixel.y / 16.0, 0.5, 1.0);
    o.color = _orvane_instances[instance]._orvane_particleColor;
    return o;
}
)";
    constexpr const char* ColorPixelSource = R"(
struct VSOut { float4 position : SV_Position; float4 color : COLOR; };
float4 PSMain(VSOut i) : SV_Target { return i.color; }
)";
    // The same without a particle position.
    constexpr const char* NoPositionVertexSource = R"(
struct PerInstanceData { float4 _orvane_particleColor; };
cbuffer cbPerInstance : register(b4) { PerInstanceData _orvane_instances[64]; };
struct VSOut { float4 position : SV_Position; float4 color : COLOR; };
VSOut VSMain(float3 position : POSITION, uint instance : SV_InstanceID)
{
    VSOut o;
    o.position = float4(position.xy, 0.5, 1.0);
    o.color = _orvane_instances[instance]._orvane_particleColor;
    return o;
}
)";

    class ParticleDrawTest : public Testing::CParticlePipeSceneTest
    {
    protected:
        void TearDown() override
        {
            CSharedDeviceSuiteTest::TearDown();
            m_instances.clear();
            m_systems.clear();
            m_materials.clear();
            releaseScene();
        }

        // A lit particle 10 units ahead, whose emitter lends half its strength to the lights it meets; its
        // material.
        CCompiledMaterial* spawnLitParticle()
        {
            SParticleLook look;
            look.m_lit = true;
            CCompiledMaterial* material = keep(compileLook(look));
            CParticleSystemInstance* instance = effect(material);
            instance->getEmitterInstanceAt(0)->getEmitter()->m_pointLightStrength = 0.5f;
            spawn(instance, SVec3DD(0.0, 0.0, 10.0), SVec3DF(2.0f, 2.0f, 1.0f), SVec4DF(0.0f, 0.0f, 0.0f, 1.0f));
            return material;
        }

        // A point light of range 4000 in the scene.
        CRefPtr<CPointLight> addPointLight(const SVec3DD& position, double intensity)
        {
            CRefPtr<CPointLight> light = m_scene->getResourceManager()->createPointLight();
            light->setRange(4000.0);
            light->setIntensity(intensity);
            light->setPosition(position);
            m_scene->getRootNode()->addChild(light.get());
            return light;
        }

        CCompiledMaterial* keep(CRefPtr<CCompiledMaterial> material)
        {
            EXPECT_TRUE(material) << testLog();
            m_materials.push_back(material);
            return material.get();
        }

        // A compiled particle target whose subsystem 2 is the hand-written program.
        CCompiledMaterial* handWritten(const char* vertexSource)
        {
            C3DRenderer* renderer = sharedRenderer();
            CRefPtr<CVertexShader> vertex =
                renderer->createVertexShader(CNameTag(), CString(vertexSource), TShaderModel::SM50, 0, nullptr);
            CRefPtr<CPixelShader> pixel =
                renderer->createPixelShader(CNameTag(), CString(ColorPixelSource), TShaderModel::SM50, 0, nullptr);
            EXPECT_TRUE(vertex && pixel) << testLog();
            CRefPtr<CShaderTechnique> technique = renderer->createShaderTechnique(CNameTag(), vertex.get(), pixel.get(), nullptr);
            SParticleLook look;
            CCompiledMaterial* material = keep(compileLook(look));
            material->getTarget(5)->setTechnique(ParticleSubsystem, technique.get());
            return material;
        }

        // An instance at the origin of a system of one world-space emitter drawn with the material.
        CParticleSystemInstance* effect(CCompiledMaterial* material, std::uint32_t userParams = 0, bool sorting = false)
        {
            auto system = CRefPtr<CParticleSystem>::adopt(
                new CParticleSystem(m_scene.get(), CNameTag::fromID(CNameTag::UnnamedID), userParams));
            system->m_material = material;
            CRefPtr<CParticleEmitter> emitter = system->createEmitter(CNameTag());
            emitter->m_space = TParticleSpace::World;
            emitter->m_sorting = sorting;
            CRefPtr<CParticleSystemInstance> instance = system->createInstance(CNameTag());
            m_scene->getRootNode()->addChild(instance.get());
            m_systems.push_back(system);
            m_instances.push_back(instance);
            return instance.get();
        }

        static SParticle& spawn(CParticleSystemInstance* instance, const SVec3DD& position, const SVec3DF& size,
                                const SVec4DF& color, const SVec3DF& align = SVec3DF(0.0f, 1.0f, 0.0f))
        {
            const std::uint32_t index = instance->getEmitterInstanceAt(0)->_spawnParticle();
            SParticle& particle = instance->getParticle(index);
            particle.m_position = position;
            particle.m_size = size;
            particle.m_color = color;
            particle.m_alignDir = align;
            return particle;
        }

        // Both passes of the pipe over the effects' current bounds.
        std::vector<float> frame()
        {
            for (const CRefPtr<CParticleSystemInstance>& instance : m_instances)
            {
                instance->updateBounds();
            }
            return drawParticles();
        }

        // The columns and rows holding a pixel of some colour.
        static std::pair<std::uint32_t, std::uint32_t> footprint(const std::vector<float>& texels)
        {
            std::uint32_t columns = 0;
            std::uint32_t rows = 0;
            for (std::uint32_t i = 0; i < C_DRAW_SIZE; ++i)
            {
                bool column = false;
                bool row = false;
                for (std::uint32_t j = 0; j < C_DRAW_SIZE; ++j)
                {
                    column |= texel(texels, i, j).x > 0.0f;
                    row |= texel(texels, j, i).x > 0.0f;
                }
                columns += column ? 1 : 0;
                rows += row ? 1 : 0;
            }
            return {columns, rows};
        }

        std::vector<CRefPtr<CCompiledMaterial>> m_materials;
        std::vector<CRefPtr<CParticleSystem>> m_systems;
        std::vector<CRefPtr<CParticleSystemInstance>> m_instances;
        static constexpr std::uint32_t ParticleSubsystem = CParticlePipe::ParticleSubsystem;

        // A particle material of the look, compiled for shader model 5 by a new particle compiler; empty
        // when a shader failed.
        static CRefPtr<CCompiledMaterial> compileLook(const SParticleLook& look)
        {
            CMaterialManager* manager = CMaterialManager::getCurrent();
            CRefPtr<CParticleMaterial> material = manager->createParticleMaterial(CNameTag());
            material->m_settings.m_alignmentMode = look.m_mode;
            material->m_settings.m_blendMode = look.m_blendMode;
            material->m_settings.m_cullMode = 0;
            material->m_settings.m_softDepthScale = look.m_softDepth ? 4.0f : 0.0f;
            CMaterialTarget* target = material->getOrCreateTarget(5).get();
            if (look.m_particleColor)
            {
                target->setInput(4, makeParticleColorNode().get(), TMaterialValueType::Float4);
            }
            else
            {
                target->setInput(4, makeConstantVectorNode(1.0f, 1.0f, 1.0f, 1.0f).get(), TMaterialValueType::Float4);
            }
            // The particle colour's alpha is its transparency.
            target->setInput(8, makeSwizzleNode(makeParticleColorNode().get(), "w").get(), TMaterialValueType::Float);
            target->setInput(9, makeConstantFloatNode(look.m_blendType).get(), TMaterialValueType::Float);
            if (look.m_lit)
            {
                target->setInput(0, makeConstantVectorNode(0.5f, 0.5f, 0.5f, 1.0f).get(), TMaterialValueType::Float4);
            }
            if (look.m_spin)
            {
                target->setInput(12, makeConstantFloatNode(0.5f).get(), TMaterialValueType::Float);
            }
            CRefPtr<CParticleMaterialCompiler> compiler = createParticleMaterialCompiler(manager);
            return compiler->compile(*material, 5);
        }

    };
} // namespace ParticleDrawTestDetail

using namespace ParticleDrawTestDetail;

// Every alignment mode, lit and unlit, with spin, soft depth or neither: both particle subsystems
// compile through the stand-in's compiler, and no other subsystem is made.
TEST_F(ParticleDrawTest, EveryAlignmentModeCompilesBothParticleSubsystems)
{
    for (std::uint32_t mode = 0; mode <= 8; ++mode)
    {
        for (bool lit : {false, true})
        {
            SParticleLook look;
            look.m_mode = mode;
            look.m_lit = lit;
            look.m_spin = mode % 2 == 0;
            look.m_softDepth = lit;
            CRefPtr<CCompiledMaterial> compiled = compileLook(look);
            ASSERT_TRUE(compiled) << "mode " << mode << (lit ? " lit" : " unlit") << testLog();
            CCompiledMaterialTarget* target = compiled->getTarget(5).get();
            ASSERT_NE(target, nullptr);
            for (std::uint32_t subsystem = 0; subsystem < CCompiledMaterialTarget::SubsystemCount; ++subsystem)
            {
                EXPECT_EQ(target->getTechnique(subsystem) != nullptr, subsystem == 2 || subsystem == 3)
                    << "mode " << mode << " subsystem " << subsystem;
            }
            EXPECT_EQ((compiled->getFlags() & 0x2) != 0, !lit) << mode;
        }
    }
    // An opaque particle material (which the settings alone would make deferred) compiles forward too.
    SParticleLook opaque;
    opaque.m_blendMode = 0;
    CRefPtr<CCompiledMaterial> compiled = compileLook(opaque);
    ASSERT_TRUE(compiled) << testLog();
    EXPECT_EQ(compiled->getRuntime(), 1);
    EXPECT_NE(compiled->getTarget(5)->getTechnique(2), nullptr);
}

// A hundred additive particles of red 0.01 on one spot add up to red 1.
TEST_F(ParticleDrawTest, AdditiveParticlesOnOneSpotAddUp)
{
    SParticleLook look;
    CParticleSystemInstance* instance = effect(keep(compileLook(look)));
    for (int i = 0; i < 100; ++i)
    {
        spawn(instance, SVec3DD(0.0, 0.0, 10.0), SVec3DF(1.0f, 1.0f, 1.0f), SVec4DF(0.01f, 0.0f, 0.0f, 1.0f));
    }
    const std::vector<float> texels = frame();
    EXPECT_EQ(m_draws, 1u);
    const SVec4DF centre = texel(texels, C_DRAW_SIZE / 2, C_DRAW_SIZE / 2);
    EXPECT_NEAR(centre.x, 1.0f, 1e-3f);
    EXPECT_EQ(centre.y, 0.0f);
    EXPECT_EQ(texel(texels, 0, 0).x, 0.0f);
}

// A sorting emitter draws its particles far to near whatever their birth order: half-transparent blue
// in front of half-transparent red reads (0.25, 0, 0.5), the other order (0.5, 0, 0.25).
TEST_F(ParticleDrawTest, SortedBlendedParticlesAreDrawnFarThenNear)
{
    SParticleLook look;
    look.m_blendType = 1.0f;
    CCompiledMaterial* material = keep(compileLook(look));
    CParticleSystemInstance* previous = nullptr;
    for (bool sorting : {true, false})
    {
        if (previous != nullptr)
        {
            previous->setEnabled(false);
        }
        CParticleSystemInstance* instance = effect(material, 0, sorting);
        previous = instance;
        spawn(instance, SVec3DD(0.0, 0.0, 10.0), SVec3DF(2.0f, 2.0f, 1.0f), SVec4DF(0.0f, 0.0f, 1.0f, 0.5f));
        spawn(instance, SVec3DD(0.0, 0.0, 20.0), SVec3DF(4.0f, 4.0f, 1.0f), SVec4DF(1.0f, 0.0f, 0.0f, 0.5f));
        const std::vector<float> texels = frame();
        const SVec4DF centre = texel(texels, C_DRAW_SIZE / 2, C_DRAW_SIZE / 2);
        EXPECT_NEAR(centre.x, sorting ? 0.25f : 0.5f, 1e-5f) << sorting;
        EXPECT_NEAR(centre.z, sorting ? 0.5f : 0.25f, 1e-5f) << sorting;
    }
}

// Mode 0 faces the fixed axes with the sizes on them; mode 8 along an alignment that runs with world x
// falls back to world z for its right axis. Seen square on, both sprites of size (2, 3, 1) over the
// unit quad of the system cover 4 x 6 world units: 6 x 10 pixels at distance 10 in a 90 degree view.
TEST_F(ParticleDrawTest, AlignmentModesPlaceTheSpriteFrame)
{
    SParticleLook fixedAxes;
    CParticleSystemInstance* front = effect(keep(compileLook(fixedAxes)));
    spawn(front, SVec3DD(0.0, 0.0, 10.0), SVec3DF(2.0f, 3.0f, 1.0f), SVec4DF(1.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(footprint(frame()), std::make_pair(6u, 10u));
    front->setEnabled(false);

    SParticleLook alongX;
    alongX.m_mode = 8;
    CParticleSystemInstance* side = effect(keep(compileLook(alongX)));
    spawn(side, SVec3DD(10.0, 0.0, 0.0), SVec3DF(2.0f, 3.0f, 1.0f), SVec4DF(1.0f, 0.0f, 0.0f, 1.0f), SVec3DF(1.0f, 0.0f, 0.0f));
    // The camera turned to look along +x.
    SMatrix44F turn;
    turn(0, 0) = 0.0f;
    turn(0, 2) = -1.0f;
    turn(2, 0) = 1.0f;
    turn(2, 2) = 0.0f;
    m_camera->setRotationMatrix(turn);
    m_camera->updateTransform();
    EXPECT_EQ(footprint(frame()), std::make_pair(6u, 10u));
}

// 200 particles through an instance array of 64: four draws of 64, 64, 64 and 8, each particle once.
TEST_F(ParticleDrawTest, ParticlesAreDrawnInRunsOfTheInstanceArray)
{
    CParticleSystemInstance* instance = effect(handWritten(PixelPerParticleVertexSource));
    for (int i = 0; i < 200; ++i)
    {
        spawn(instance, SVec3DD(i, 0.0, 10.0), SVec3DF(1.0f, 1.0f, 1.0f), SVec4DF(1.0f, 0.0f, 0.0f, 1.0f));
    }
    const std::vector<float> texels = frame();
    EXPECT_EQ(m_draws, 4u);
    std::uint32_t lit = 0;
    for (std::uint32_t at = 0; at < C_DRAW_SIZE * C_DRAW_SIZE; ++at)
    {
        lit += texels[at * 4] == 1.0f ? 1 : 0;
    }
    EXPECT_EQ(lit, 200u);
    EXPECT_EQ(texel(texels, 199 % 32, 199 / 32).x, 1.0f);
    EXPECT_EQ(texel(texels, 200 % 32, 200 / 32).x, 0.0f);
}

// Of a system's user parameters, those the structure has get their stream's value; a member past the
// system's count keeps what it held.
TEST_F(ParticleDrawTest, UserParametersFillTheSystemsMembersOnly)
{
    CCompiledMaterial* material = handWritten(PixelPerParticleVertexSource);
    CParticleSystemInstance* instance = effect(material, 3);
    const SParticle& particle = spawn(instance, SVec3DD(0.0, 0.0, 10.0), SVec3DF(1.0f, 1.0f, 1.0f), SVec4DF(1.0f, 0.0f, 0.0f, 1.0f));
    const std::uint32_t index = static_cast<std::uint32_t>(&particle - &instance->getParticle(0));
    for (std::uint32_t n = 0; n < 3; ++n)
    {
        *instance->getParticleData(n, index) = SVec4DF(static_cast<float>(n + 1), 0.0f, 0.0f, 0.0f);
    }
    CShaderConstant* instances = material->getTarget(5)->getTechnique(ParticleSubsystem)->findConstant(hashString("_orvane_instances"));
    ASSERT_NE(instances, nullptr);
    float* element = reinterpret_cast<float*>(instances->getData());
    // The members lie one float4 apart: position, colour, then user parameters 0 to 3.
    element[20] = 7.0f;
    frame();
    EXPECT_EQ(element[8], 1.0f);
    EXPECT_EQ(element[12], 2.0f);
    EXPECT_EQ(element[16], 3.0f);
    EXPECT_EQ(element[20], 7.0f);
}

// A material whose instance structure has no particle position is left out without a word.
TEST_F(ParticleDrawTest, MaterialWithoutParticlePositionDrawsAndLogsNothing)
{
    CParticleSystemInstance* instance = effect(handWritten(NoPositionVertexSource));
    spawn(instance, SVec3DD(0.0, 0.0, 10.0), SVec3DF(1.0f, 1.0f, 1.0f), SVec4DF(1.0f, 0.0f, 0.0f, 1.0f));
    frame();
    EXPECT_EQ(m_draws, 0u);
    EXPECT_EQ(testLog().find("Error"), std::string::npos) << testLog();
}

// A lit particle gets the point light beside it (type 2, 1 / (radius x 1000) in w, the emitter's
// strength on the colour) and none far away; the lighting reaches its pixels.
TEST_F(ParticleDrawTest, LitParticlesAreLitByTheLightsAroundThem)
{
    CCompiledMaterial* material = spawnLitParticle();
    CRefPtr<CPointLight> near = addPointLight(SVec3DD(0.0, 0.0, 8.0), 2e6);
    CRefPtr<CPointLight> far = addPointLight(SVec3DD(0.0, 0.0, 100.0), 9e6);

    const std::vector<float> texels = frame();
    ASSERT_EQ(m_pipe->getLights().getSize(), 1u);
    EXPECT_EQ(m_pipe->getLights()[0], near.get());
    CShaderTechnique* technique = material->getTarget(5)->getTechnique(ParticleSubsystem);
    auto data = [&](const char* name) {
        CShaderConstant* constant = technique->findConstant(hashString(name));
        EXPECT_NE(constant, nullptr) << name;
        return constant != nullptr ? constant->getData() : nullptr;
    };
    const auto* count = reinterpret_cast<const std::int32_t*>(data("_orvane_lightCount"));
    const auto* type = reinterpret_cast<const std::int32_t*>(data("_orvane_lightType"));
    const auto* properties = reinterpret_cast<const float*>(data("_orvane_lightProperties"));
    ASSERT_TRUE(count != nullptr && type != nullptr && properties != nullptr);
    EXPECT_EQ(count[0], 1);
    EXPECT_EQ(type[0], 2);
    EXPECT_FLOAT_EQ(properties[3], static_cast<float>(1.0 / (near->getInfluenceRadius() * 1000.0)));
    const SVec4DF rgb = CRenderLists::lightColor(near.get());
    EXPECT_FLOAT_EQ(properties[0], 0.5f * rgb.x);
    const SVec4DF lit = texel(texels, C_DRAW_SIZE / 2, C_DRAW_SIZE / 2);
    EXPECT_GT(lit.x, 0.0f);
    EXPECT_GT(lit.z, 0.0f);

    // The pipe's light tint scales each channel of every light: the lit pixel follows.
    m_pipe->m_lightTint = SVec4DF(0.5f, 1.0f, 0.0f, 1.0f);
    const SVec4DF tinted = texel(frame(), C_DRAW_SIZE / 2, C_DRAW_SIZE / 2);
    EXPECT_FLOAT_EQ(properties[0], 0.25f * rgb.x);
    EXPECT_FLOAT_EQ(properties[2], 0.0f);
    EXPECT_NEAR(tinted.x, 0.5f * lit.x, 1e-3f * lit.x);
    EXPECT_NEAR(tinted.y, lit.y, 1e-3f * lit.y);
    EXPECT_EQ(tinted.z, 0.0f);
    m_pipe->m_lightTint = SVec4DF(1.0f, 1.0f, 1.0f, 1.0f);
}

// An emitter whose technique lacks what the pipe writes is logged and left out; the next frame draws.
TEST_F(ParticleDrawTest, IncompleteTechniquesAreLoggedAndTheirEmittersLeftOut)
{
    CCompiledMaterial* noLights = handWritten(PixelPerParticleVertexSource);
    noLights->setFlags(noLights->getFlags() & ~0x2u);
    CParticleSystemInstance* first = effect(noLights);
    spawn(first, SVec3DD(0.0, 0.0, 10.0), SVec3DF(1.0f, 1.0f, 1.0f), SVec4DF(1.0f, 0.0f, 0.0f, 1.0f));
    CCompiledMaterial* noTechnique = handWritten(PixelPerParticleVertexSource);
    noTechnique->getTarget(5)->setTechnique(ParticleSubsystem, nullptr);
    CParticleSystemInstance* second = effect(noTechnique);
    spawn(second, SVec3DD(1.0, 0.0, 10.0), SVec3DF(1.0f, 1.0f, 1.0f), SVec4DF(1.0f, 0.0f, 0.0f, 1.0f));
    frame();
    EXPECT_EQ(m_draws, 0u);
    EXPECT_EQ(count(testLog(), "Error: Could not retrieve lighting shader constants for material"), 1u) << testLog();
    EXPECT_EQ(count(testLog(), "Error: Could not retrieve instances shader constant for material"), 1u) << testLog();

    noLights->setFlags(noLights->getFlags() | 0x2u);
    second->setEnabled(false);
    frame();
    EXPECT_EQ(m_draws, 1u);
}

namespace ParticleDrawTestDetail
{
    // llvmpipe with LLVM's optimisation passes, as the shipped client runs it (the other suites skip them
    // for speed), and no shader cache, so that every draw compiles its shaders here.
    class OptimisedParticleDrawFreshProcess : public ParticleDrawTest
    {
    public:
        static void SetUpTestSuite()
        {
            ::unsetenv("GALLIVM_PERF");
            ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
            ParticleDrawTest::SetUpTestSuite();
        }
    };
} // namespace ParticleDrawTestDetail

// The lit particle's light loop reads the light list's shadow maps by the light's index; optimised, a
// point light lights it, and the optimiser does not stop the process.
TEST_F(OptimisedParticleDrawFreshProcess, LitParticlesCompileOptimisedAndAreLit)
{
    spawnLitParticle();
    CRefPtr<CPointLight> point = addPointLight(SVec3DD(0.0, 0.0, 8.0), 2e6);
    const SVec4DF lit = texel(frame(), C_DRAW_SIZE / 2, C_DRAW_SIZE / 2);
    EXPECT_GT(lit.x, 0.0f);
    EXPECT_GT(lit.z, 0.0f);
}
