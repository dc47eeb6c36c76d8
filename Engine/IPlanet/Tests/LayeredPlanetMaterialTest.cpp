#include "IPlanet/Materials/CCompiledPlanetLayeredMaterial.h"
#include "IPlanet/Materials/CPlanetLayeredMaterial.h"
#include "IPlanet/Materials/CPlanetMaterialCompiler.h"
#include "PlanetDrawFixture.h"

#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/CRenderMaterial.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/3DRenderer/Materials/SMaterialCompilerContext.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

namespace Orvane::Engine::Testing
{
    namespace LayeredPlanetMaterialTestDetail
    {
        struct SColour
        {
            float r, g, b;
        };

        std::size_t countOf(const std::string& text, const std::string& part)
        {
            std::size_t count = 0;
            for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            {
                ++count;
            }
            return count;
        }

        // Layered materials of standard layers, compiled on the suite's renderer.
        class LayeredPlanetMaterial : public PlanetMaterialDraw
        {
        protected:
            void SetUp() override
            {
                PlanetMaterialDraw::SetUp();
                m_compiler = CRefPtr<CPlanetMaterialCompiler>::adopt(
                    new CPlanetMaterialCompiler(renderer(), CNameTag::fromID(CNameTag::UnnamedID), nullptr));
            }

            void TearDown() override
            {
                for (CRefPtr<CPlanetLayeredMaterial>& material : m_materials)
                {
                    material->setHeightNode(nullptr);
                    material->setBiomeNode(nullptr);
                }
                for (CRefPtr<CMaterialNode>& node : m_nodes)
                {
                    node->disconnect();
                }
                m_materials.clear();
                m_layers.clear();
                m_nodes.clear();
                m_compiler = nullptr;
                PlanetMaterialDraw::TearDown();
            }

            CMaterialNode* keep(CRefPtr<CMaterialNode> node)
            {
                m_nodes.push_back(node);
                return node.get();
            }

            CMaterialNode* colour(const SColour& c) { return keep(makeConstantVectorNode(c.r, c.g, c.b, 1.0f)); }

            // A standard layer with a shader-model-5 target: the diffuse colour and, when given, an emissive one.
            CRenderMaterial* layer(std::uint32_t lightingModel, const SColour* diffuse, const SColour* emissive = nullptr,
                                   bool withTarget = true)
            {
                CMaterialManager* manager = CMaterialManager::getCurrent();
                CRefPtr<CRenderMaterial> material(manager->createStandardMaterial().get());
                material->m_settings.m_lightingModel = lightingModel;
                if (withTarget)
                {
                    CRefPtr<CMaterialTarget> target = manager->createStandardMaterialTarget(5);
                    if (diffuse != nullptr)
                    {
                        target->setInput(0, colour(*diffuse), TMaterialValueType::SameAsSource);
                    }
                    if (emissive != nullptr)
                    {
                        target->setInput(4, colour(*emissive), TMaterialValueType::SameAsSource);
                    }
                    material->setTarget(target.get());
                }
                m_layers.push_back(material);
                return material.get();
            }

            // Shaders are shared by name: every material gets a name of its own unless asked not to.
            CPlanetLayeredMaterial& layered(const std::vector<CRenderMaterial*>& layers, bool named = true, bool cpuOnly = false)
            {
                static int counter = 0;
                m_materials.push_back(CRefPtr<CPlanetLayeredMaterial>::adopt(new CPlanetLayeredMaterial(cpuOnly)));
                CPlanetLayeredMaterial& material = *m_materials.back();
                if (named)
                {
                    material.m_materialName = CNameTag(("_test_layered" + std::to_string(++counter)).c_str());
                }
                for (CRenderMaterial* layer : layers)
                {
                    material.getLayerTable().addLayer(-1, layer);
                }
                return material;
            }

            // The vertex and pixel programs of one subsystem.
            std::pair<std::string, std::string> texts(CPlanetLayeredMaterial& material, int runtime, std::uint32_t subsystem)
            {
                SMaterialCompilerContext context;
                context.reset();
                context.m_shaderModel = 5;
                context.m_settings = &material.m_settings.m_materialSettings;
                m_compiler->selectNoiseFunctions(5);
                CString vertex;
                CString pixel;
                m_compiler->emitLayeredSubsystem(context, material, vertex, pixel, runtime, subsystem);
                EXPECT_TRUE(context.m_errors.isEmpty()) << context.m_errors[0].m_message.getBuffer();
                return {vertex.getBuffer(), pixel.getBuffer()};
            }

            // Both programs through the stand-in's shader compiler.
            static void expectCompiles(const std::pair<std::string, std::string>& programs, const std::string& what)
            {
                const SHLSLCompileResult vertex = compileHLSL(programs.first, "VSMain", "vs_5_0");
                EXPECT_TRUE(vertex.m_compiled) << what << "\n" << vertex.m_errors;
                const SHLSLCompileResult pixel = compileHLSL(programs.second, "PSMain", "ps_5_0");
                EXPECT_TRUE(pixel.m_compiled) << what << "\n" << pixel.m_errors;
            }

            CRefPtr<CCompiledPlanetLayeredMaterial> compile(CPlanetLayeredMaterial& material)
            {
                CRefPtr<CCompiledPlanetLayeredMaterial> compiled;
                EXPECT_EQ(messageOf([&] { compiled = m_compiler->compileLayeredMaterial(material); }), "no exception");
                return compiled;
            }

            CRefPtr<CPlanetMaterialCompiler> m_compiler;
            std::vector<CRefPtr<CMaterialNode>> m_nodes;
            std::vector<CRefPtr<CRenderMaterial>> m_layers;
            std::vector<CRefPtr<CPlanetLayeredMaterial>> m_materials;
        };

        const SColour kGrey{0.5f, 0.5f, 0.5f};
    } // namespace LayeredPlanetMaterialTestDetail

    using namespace LayeredPlanetMaterialTestDetail;

    TEST_F(LayeredPlanetMaterial, MorphAndPrologueTextsCompile)
    {
        std::vector<CRenderMaterial*> five;
        for (int i = 0; i < 5; ++i)
        {
            five.push_back(layer(0, &kGrey));
        }
        CPlanetLayeredMaterial& material = layered(five);
        for (const bool fractal : {true, false})
        {
            material.m_settings.m_fractalDetail = fractal;
            const auto programs = texts(material, 2, 0);
            const std::string& vertex = programs.first;
            const std::string& pixel = programs.second;
            EXPECT_NE(vertex.find("float morph  = 1.0 - clamp(_orvane_terrainMorph.z - dist * _orvane_terrainMorph.w, 0.0, 1.0);\n"),
                      std::string::npos)
                << vertex;
            EXPECT_NE(vertex.find("vertexPos = vertexPos + _orvane_input.uv1.xyz * morph;\n"), std::string::npos);
            EXPECT_NE(vertex.find("vertexUV = vertexUV + _orvane_input.uv2.xy * morph;\n"), std::string::npos);
            EXPECT_NE(vertex.find("_orvane_output.uv0.zw = vertexUV;\n"), std::string::npos);
            EXPECT_NE(vertex.find("_orvane_output.uv2.x = morph;\n"), std::string::npos);
            EXPECT_NE(pixel.find("float2(_orvane_slope * 0.123047 + 0.000977 + 0.0, _orvane_altitude * 0.249023 + _orvane_biome.x)"),
                      std::string::npos)
                << pixel;
            EXPECT_NE(pixel.find("float2(_orvane_slope * 0.123047 + 0.000977 + 0.625, _orvane_altitude * 0.249023 + _orvane_biome.x)"),
                      std::string::npos);
            EXPECT_NE(pixel.find("float _orvane_slope = pow(max(_orvane_patchNormal.z, 0.0), 16.000000);\n"), std::string::npos);
            EXPECT_NE(pixel.find("float4 _orvane_biome = float4(0, 0, 0, 1);\n"), std::string::npos);
            EXPECT_NE(pixel.find("float4 _orvane_weights1 = lerp("), std::string::npos);
            EXPECT_EQ(pixel.find("_orvane_weights2"), std::string::npos);
            if (fractal)
            {
                // Twelve octaves at 1 ... 2048, scaled by 2 / 12.
                for (int octave = 0; octave < 12; ++octave)
                {
                    const std::string sample = "_orvane_fractaluvs * " + std::to_string(1 << octave) + ".000000)";
                    EXPECT_EQ(countOf(pixel, sample), 1u) << sample;
                }
                EXPECT_EQ(countOf(pixel, ".x +\n"), 11u);
                EXPECT_NE(pixel.find(".x) * 0.166667 - 1.0;\n"), std::string::npos);
            }
            else
            {
                EXPECT_NE(pixel.find("float2 _orvane_fractaluvs = _orvane_input.uv0.zw;\n"), std::string::npos) << pixel;
                EXPECT_EQ(pixel.find("_orvane_noise"), std::string::npos);
            }
            EXPECT_NE(pixel.find("float lerpFactor = ("), std::string::npos);
            expectCompiles(programs, fractal ? "fractal detail" : "no fractal detail");
        }

        // The shadow passes morph the position only.
        for (const std::uint32_t subsystem : {8u, 9u})
        {
            const auto programs = texts(material, 2, subsystem);
            EXPECT_NE(programs.first.find("vertexPos = vertexPos + "), std::string::npos) << subsystem;
            EXPECT_EQ(programs.first.find("vertexUV"), std::string::npos) << subsystem;
            EXPECT_EQ(programs.second.find("_orvane_heightMap"), std::string::npos) << subsystem;
            expectCompiles(programs, "shadow subsystem " + std::to_string(subsystem));
        }
    }

    TEST_F(LayeredPlanetMaterial, WeightsAreDeclaredForTheLayersThereAre)
    {
        const struct
        {
            int layers;
            int groups;
        } cases[] = {{1, 1}, {4, 1}, {5, 2}, {9, 3}, {13, 4}};
        for (const auto& c : cases)
        {
            std::vector<CRenderMaterial*> layers;
            for (int i = 0; i < c.layers; ++i)
            {
                layers.push_back(layer(0, &kGrey));
            }
            const std::string pixel = texts(layered(layers), 2, 0).second;
            for (int group = 0; group < 4; ++group)
            {
                const std::string declaration = "float4 _orvane_weights" + std::to_string(group) + " = lerp(";
                EXPECT_EQ(countOf(pixel, declaration), group < c.groups ? 1u : 0u) << c.layers << " layers, group " << group;
            }
            // Both halves of the table are read for every group.
            EXPECT_EQ(countOf(pixel, "_orvane_layerTable.SampleLevel(_orvane_layerTable_sampler, "), 2u * c.groups);
        }
        const std::pair<int, const char*> names[] = {{0, "_orvane_weights0.x"}, {5, "_orvane_weights1.y"}, {12, "_orvane_weights3.x"},
                                                     {15, "_orvane_weights3.w"}, {16, ""},                  {-1, ""}};
        for (const auto& [index, name] : names)
        {
            EXPECT_STREQ(CPlanetMaterialCompiler::layerWeightName(index), name) << index;
        }
    }

    TEST_F(LayeredPlanetMaterial, RuntimeSubsystemsStatesAndNames)
    {
        // All lighting models 0: deferred, subsystems 0, 8 and 9; the unnamed material draws its name.
        CPlanetLayeredMaterial& deferred = layered({layer(0, &kGrey), layer(0, &kGrey)}, false);
        CRefPtr<CCompiledPlanetLayeredMaterial> compiled = compile(deferred);
        ASSERT_TRUE(compiled);
        EXPECT_EQ(compiled->getRuntime(), 2);
        const std::string name = compiled->getName().getString().getBuffer();
        EXPECT_TRUE(std::regex_match(name, std::regex("PlanetMaterial_[0-9a-f]+"))) << name;
        const CRefPtr<CCompiledMaterialTarget>& target = compiled->getTargetExact(5);
        ASSERT_TRUE(target);
        const std::set<std::uint32_t> deferredSet{0, 8, 9};
        for (std::uint32_t subsystem = 0; subsystem < 10; ++subsystem)
        {
            const bool enabled = deferredSet.count(subsystem) != 0;
            EXPECT_EQ(target->getTechnique(subsystem) != nullptr, enabled) << subsystem << s_shared->log();
            EXPECT_EQ(compiled->getBlendState(subsystem) != nullptr, enabled) << subsystem;
            EXPECT_EQ(compiled->getRasterState(subsystem) != nullptr, enabled) << subsystem;
        }
        ASSERT_NE(target->getTechnique(0), nullptr);
        EXPECT_STREQ(target->getTechnique(0)->getVertexShader()->getName().getString().getBuffer(), (name + "_vs_0_SM5.0").c_str());
        EXPECT_STREQ(target->getTechnique(0)->getName().getString().getBuffer(), (name + "_technique_0_SM5.0").c_str());
        ASSERT_TRUE(compiled->m_layerTableTexture);
        EXPECT_EQ(compiled->m_layerTableTexture->getWidth(), 512u);
        EXPECT_EQ(compiled->m_layerTableTexture->getHeight(), 1024u);
        EXPECT_EQ(compiled->m_layerTableTexture->getFormat(), 10u);
        EXPECT_FALSE(compiled->m_heightTechnique);
        EXPECT_FALSE(compiled->m_heightGenerator);
        EXPECT_EQ(compiled->getFlags(), 0u);

        // One layer of lighting model 1: forward, subsystems 0 to 3, 8 and 9 (4 and 5 never).
        CPlanetLayeredMaterial& forward = layered({layer(0, &kGrey), layer(1, &kGrey)});
        compiled = compile(forward);
        ASSERT_TRUE(compiled);
        EXPECT_EQ(compiled->getRuntime(), 1);
        const std::set<std::uint32_t> forwardSet{0, 1, 2, 3, 8, 9};
        for (std::uint32_t subsystem = 0; subsystem < 10; ++subsystem)
        {
            const bool enabled = forwardSet.count(subsystem) != 0;
            EXPECT_EQ(compiled->getBlendState(subsystem) != nullptr, enabled) << subsystem;
            if (enabled)
            {
                expectCompiles(texts(forward, 1, subsystem), "forward subsystem " + std::to_string(subsystem));
            }
        }
        const CRefPtr<CCompiledMaterialTarget>& forwardTarget = compiled->getTargetExact(5);
        ASSERT_TRUE(forwardTarget);
        for (const std::uint32_t subsystem : {0u, 1u, 8u, 9u})
        {
            EXPECT_NE(forwardTarget->getTechnique(subsystem), nullptr) << subsystem << s_shared->log();
        }
        for (const std::uint32_t subsystem : {4u, 5u, 6u, 7u})
        {
            EXPECT_EQ(forwardTarget->getTechnique(subsystem), nullptr) << subsystem;
        }
    }

    TEST_F(LayeredPlanetMaterial, EachLightingModelIsPreparedOnceForItsFirstLayer)
    {
        // The ocean model prepares the surface with text of its own; two layers of it prepare once.
        CPlanetLayeredMaterial& material = layered({layer(5, nullptr), layer(0, &kGrey), layer(5, nullptr)});
        for (const std::uint32_t subsystem : {2u, 3u})
        {
            const auto programs = texts(material, 1, subsystem);
            EXPECT_EQ(countOf(programs.second, " _viewDirObjSpace = "), 1u) << programs.second;
            EXPECT_EQ(countOf(programs.second, "if(_orvane_weights0.z > 0)"), 2u) << "normal and light of layer 2";
            expectCompiles(programs, "subsystem " + std::to_string(subsystem));
        }
    }

    TEST_F(LayeredPlanetMaterial, WhatIsBuiltWithoutRendererLayersOrTargets)
    {
        auto withHeight = [&](CPlanetLayeredMaterial& material) -> CPlanetLayeredMaterial& {
            material.setHeightNode(keep(makeConstantFloatNode(0.25f)));
            return material;
        };
        // The CPU-only flag or no renderer: the CPU program alone.
        CRefPtr<CCompiledPlanetLayeredMaterial> compiled = compile(withHeight(layered({layer(0, &kGrey)}, true, true)));
        ASSERT_TRUE(compiled);
        EXPECT_TRUE(compiled->m_hasHeight);
        EXPECT_TRUE(compiled->m_heightGenerator);
        EXPECT_FLOAT_EQ(compiled->getHeight(SVec3DD(0.0, 0.0, 1.0)), 0.25f);
        EXPECT_FALSE(compiled->m_heightTechnique);
        EXPECT_FALSE(compiled->getTargetExact(5));
        EXPECT_FALSE(compiled->m_layerTableTexture);

        CRefPtr<CPlanetMaterialCompiler> detached = CRefPtr<CPlanetMaterialCompiler>::adopt(
            new CPlanetMaterialCompiler(nullptr, CNameTag::fromID(CNameTag::UnnamedID), nullptr));
        for (const bool height : {true, false})
        {
            CPlanetLayeredMaterial& material = layered({layer(0, &kGrey)});
            compiled = detached->compileLayeredMaterial(height ? withHeight(material) : material);
            ASSERT_TRUE(compiled);
            EXPECT_EQ(bool(compiled->m_heightGenerator), height);
            EXPECT_FALSE(compiled->getTargetExact(5));
            EXPECT_FALSE(compiled->getBlendState(0));
            EXPECT_FALSE(compiled->m_layerTableTexture);
        }

        // No layers: the generation techniques, nothing else.
        compiled = compile(withHeight(layered({})));
        ASSERT_TRUE(compiled);
        EXPECT_TRUE(compiled->m_heightTechnique) << s_shared->log();
        EXPECT_TRUE(compiled->m_normalTechnique);
        EXPECT_FALSE(compiled->getTargetExact(5));
        EXPECT_FALSE(compiled->getBlendState(0));
        EXPECT_FALSE(compiled->m_layerTableTexture);

        // The CPU-only flag without a height link changes nothing.
        compiled = compile(layered({layer(0, &kGrey)}, true, true));
        ASSERT_TRUE(compiled);
        EXPECT_TRUE(compiled->getTargetExact(5));
        EXPECT_FALSE(compiled->m_hasHeight);

        // A layer without a target where the programs need one.
        CPlanetLayeredMaterial& missing = layered({layer(0, &kGrey), layer(0, &kGrey, nullptr, false)});
        EXPECT_EQ(messageOf([&] { m_compiler->compileLayeredMaterial(missing); }), "Invalid layer material target\n");
    }
} // namespace Orvane::Engine::Testing
