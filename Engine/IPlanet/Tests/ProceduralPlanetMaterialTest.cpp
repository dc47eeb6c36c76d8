/*
 * Compiles procedural planet materials from small node graphs and checks the textures, techniques
 * and shader models that result, then draws the passes and reads their texels back. A test sets up
 * a material, links nodes to its numbered inputs and compiles it; the compiled material holds an
 * entry of size, format and technique for an input slot. For the binding test a planet surface is
 * made from the compiled material, and its face roots then own the textures the passes read and
 * write. Some tests replace an entry's technique with a hand-written shader, so the expected
 * texels are known exactly. Materials, scene and surfaces stay owned by the fixture until it is
 * torn down, which lets the helpers return plain references and pointers.
 */
#include "IPlanet/Materials/CCompiledPlanetProceduralMaterial.h"
#include "IPlanet/Materials/CPlanetMaterialCompiler.h"
#include "IPlanet/Materials/CPlanetMaterialManager.h"
#include "IPlanet/Materials/CPlanetProceduralMaterial.h"
#include "IPlanet/Planets/CPlanetManager.h"
#include "IPlanet/Planets/CPlanetSurface.h"
#include "IPlanet/Terrain/CTerrainNode.h"
#include "IPlanet/Terrain/CTerrainSurface.h"
#include "PlanetDrawFixture.h"

#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Materials/CMaterialNodeLink.h"
#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeParameters.h"
#include "IRenderer/3DRenderer/Materials/SMaterialCompilerContext.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"

#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/TestSupport/CPattern.h"
#include "ISceneGraph/CScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace Orvane::Engine::Testing
{
    namespace ProceduralPlanetMaterialTestDetail
    {
        // Float texels keep a coordinate exact enough for the 1e-5 comparison in the rendering
        // test; an eight-bit channel moves in steps of about 0.004.
        constexpr std::int32_t kFormatRGBA32F = 2;

        // Constant texels, and the texel a named texture holds at the origin.
        constexpr const char* kConstantPixel = R"(
#include "postProcess.fxh"
float4 PSMain(PostProcessPSInput input) : SV_Target { return float4(0.25, 0.5, 0.75, 1.0); }
)";
        // Fills the whole target with texel (0, 0) of the bound texture, so the output shows what
        // an earlier pass wrote. The variable name has to match a binding name of the surface
        // description.
        constexpr const char* kBandPixel = R"(
#include "postProcess.fxh"
Texture2D bandTex : register(t0);
float4 PSMain(PostProcessPSInput input) : SV_Target { return bandTex.Load(int3(0, 0, 0)); }
)";
        // Reads a second texture as well, under the name that the binding test marks as made by
        // another surface.
        constexpr const char* kDependentPixel = R"(
#include "postProcess.fxh"
Texture2D bandTex : register(t0);
Texture2D otherSurface : register(t1);
float4 PSMain(PostProcessPSInput input) : SV_Target
{
    return bandTex.Load(int3(0, 0, 0)) + otherSurface.Load(int3(0, 0, 0));
}
)";

        // Builds materials, compiles them and, when a test asks for it, puts them on a planet
        // surface.
        class ProceduralPlanetMaterial : public PlanetCompilerDraw
        {
        protected:
            void TearDown() override
            {
                // Released from the dependent objects down: the surfaces came from the planet
                // manager, and the manager was built on the scene. The base class goes last
                // because the scene and the materials were created with its renderer.
                m_surfaces.clear();
                m_planets = nullptr;
                m_sky = nullptr;
                m_scene = nullptr;
                m_materials.clear();
                PlanetCompilerDraw::TearDown();
            }

            CMaterialNode* planetX()
            {
                // The new node's temporary reference ends with this statement, so keep() has to
                // hold the node for the pointer to remain usable. The cast is valid because the
                // object is created with that very type here.
                auto* position = static_cast<CMaterialNodeVariableVectorParameter*>(
                    keep(CRefPtr<CMaterialNode>::adopt(new CMaterialNodeVariableVectorParameter())));
                // The compiler is told by this name which value to read; in the rendering test
                // below it turns out to be the normalised patch point.
                position->m_name = "planetPosWorld";
                return keep(makeSwizzleNode(CMaterialNodeRef(position), "x"));
            }

            // A material named unless asked not to (shaders are shared by name); with `targetModel` 0 it has
            // no target, otherwise one of that model whose emissive input is linked when `linked`.
            CPlanetProceduralMaterial& material(bool named, std::uint32_t targetModel = 5, bool linked = true,
                                                std::int32_t precision = 0)
            {
                // Static, so the number goes on rising across the tests of the process. A name
                // used twice could give a later test the shaders of an earlier one.
                static int counter = 0;
                const CNameTag name = named ? CNameTag(("_test_procedural" + std::to_string(++counter)).c_str()) : CNameTag();
                // The vector owns the material and the caller gets a reference to it. Later calls
                // may move the smart pointers when the vector grows, but not the materials, so
                // earlier references stay valid until TearDown().
                m_materials.push_back(CRefPtr<CPlanetProceduralMaterial>::adopt(new CPlanetProceduralMaterial(name, renderer())));
                CPlanetProceduralMaterial& result = *m_materials.back();
                result.m_planetSettings.m_noisePrecision = precision;
                if (targetModel != 0)
                {
                    CRefPtr<CMaterialTarget> target = CMaterialManager::getCurrent()->createStandardMaterialTarget(targetModel);
                    if (linked)
                    {
                        // Input 4 is the emissive one. Without this link the target exists but has
                        // nothing connected, which is a case of its own in the tests below.
                        target->setInput(4, keep(makeConstantVectorNode(1.0f, 0.5f, 0.25f, 1.0f)),
                                         TMaterialValueType::SameAsSource);
                    }
                    result.setTarget(target.get());
                }
                return result;
            }

            CRefPtr<CCompiledPlanetProceduralMaterial> compile(CPlanetProceduralMaterial& procedural)
            {
                CRefPtr<CCompiledPlanetProceduralMaterial> compiled;
                // An exception becomes a readable failure with the shader log, and the result
                // stays null. A null can also be the compiler's regular answer, so callers have to
                // test the pointer before using it. EXPECT is needed here because ASSERT can't be
                // used in a function that returns a value.
                EXPECT_EQ(messageOf([&] { compiled = m_compiler->compileProceduralMaterial(procedural); }), "no exception")
                    << s_shared->log();
                return compiled;
            }

            // A planet surface drawn with the material, on a scene of the suite's renderer.
            CPlanetSurface* surface(CCompiledMaterial* drawn, const SPlanetSurfaceDesc& base)
            {
                // Scene, sky and planet manager are made on the first call and shared by later
                // ones, so tests that need no surface skip this cost.
                if (!m_scene)
                {
                    m_scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), renderer(), &m_entities));
                    // The planet sky is not drawn here: a stand-in of its name spares its compilation.
                    m_sky = CRefPtr<CCompiledMaterial>::adopt(
                        new CCompiledMaterial(CNameTag(CPlanetMaterialManager::SkyMaterialName), renderer()));
                    m_planets = CRefPtr<CPlanetManager>::adopt(new CPlanetManager(m_scene.get(), nullptr, false));
                }
                // Works on a copy. The material, sizes and radius are overwritten, so whatever the
                // caller put there is lost, while other fields such as the texture bindings come
                // through.
                SPlanetSurfaceDesc desc = base;
                desc.m_material = drawn;
                desc.m_patchSize = 9;
                desc.m_heightmapSize = 16;
                desc.m_radius = 10.0f;
                // The fixture holds the reference; the returned pointer is valid until TearDown().
                m_surfaces.push_back(m_planets->createSurface(CNameTag(), desc));
                return m_surfaces.back().get();
            }

            // Four floats make one texel, so index 5 reads floats 20 to 23. The index is not
            // checked against the size.
            static SVec4DF texel(const std::vector<float>& texels, std::size_t index)
            {
                return SVec4DF(texels[index * 4], texels[index * 4 + 1], texels[index * 4 + 2], texels[index * 4 + 3]);
            }

            std::vector<CRefPtr<CPlanetProceduralMaterial>> m_materials;
            // The scene gets this object's address. Being declared before the scene, it is
            // destroyed after it.
            CEntityManager m_entities{1};
            CRefPtr<CScene> m_scene;
            CRefPtr<CCompiledMaterial> m_sky;
            CRefPtr<CPlanetManager> m_planets;
            std::vector<CRefPtr<CPlanetSurface>> m_surfaces;
        };

        // Compares exactly, without a tolerance. That works for values such as 0.25, 0.5 and 0.75,
        // which a binary float holds without rounding.
        void expectTexel(const SVec4DF& actual, const SVec4DF& expected, const char* what)
        {
            EXPECT_EQ(actual.x, expected.x) << what;
            EXPECT_EQ(actual.y, expected.y) << what;
            EXPECT_EQ(actual.z, expected.z) << what;
            EXPECT_EQ(actual.w, expected.w) << what;
        }
    } // namespace ProceduralPlanetMaterialTestDetail

    using namespace ProceduralPlanetMaterialTestDetail;

    TEST_F(ProceduralPlanetMaterial, UnnamedMaterialOfAModelThreeTargetCompilesItsLinkedInputs)
    {
        CPlanetProceduralMaterial& procedural = material(false, 3);
        procedural.setProceduralInput(0, 32, kFormatRGBA32F, planetX(), TMaterialValueType::SameAsSource);
        // A size and a format without a node: the table below expects this slot to come out as
        // empty as slot 3, which is not set at all.
        procedural.setProceduralInput(1, 64, 28, nullptr, TMaterialValueType::SameAsSource);
        procedural.setProceduralInput(2, 16, 28, keep(makeConstantFloatNode(0.5f)), TMaterialValueType::SameAsSource);

        CRefPtr<CCompiledPlanetProceduralMaterial> compiled = compile(procedural);
        ASSERT_TRUE(compiled) << s_shared->log();
        const std::string name = compiled->getName().getString().getBuffer();
        // A material without a name gets a generated one, "Material_" followed by lowercase
        // hexadecimal digits. It is read back here because the technique names below are built
        // from it.
        EXPECT_TRUE(CPattern("Material_[0-9a-f]+").matches(name)) << name;
        // The model-3 target is compiled as the target of model 5.
        ASSERT_TRUE(compiled->getTarget(5));
        EXPECT_EQ(compiled->getTarget(5)->getShaderModel(), 5);
        EXPECT_EQ(compiled->getRuntime(), 2);
        // The mask tests two bits, 1 and 4, and ignores the others.
        EXPECT_EQ(compiled->getFlags() & 0x5u, 0x5u) << "emissive, without tangent frame or view direction";

        const struct
        {
            std::uint32_t entry;
            std::int32_t size;
            std::int32_t format;
            bool technique;
        } entries[] = {{0, 32, kFormatRGBA32F, true}, {1, 0, 0, false}, {2, 16, 28, true}, {3, 0, 0, false}};
        for (const auto& expected : entries)
        {
            const SProceduralTextureEntry& entry = compiled->getEntry(expected.entry);
            EXPECT_EQ(entry.m_textureSize, expected.size) << expected.entry;
            EXPECT_EQ(entry.m_pixelFormat, expected.format) << expected.entry;
            // Must stop the test on a mismatch, since the lines below follow the technique
            // pointer.
            ASSERT_EQ(entry.m_technique != nullptr, expected.technique) << expected.entry << "\n" << s_shared->log();
            if (expected.technique)
            {
                // The slot number is part of the name, so slot 2 gives a technique ending in
                // "_ProcTexTech2" and shaders that add "_vsProcTexGen" and "_psProcTexGen" to
                // that.
                const std::string technique = name + "_ProcTexTech" + std::to_string(expected.entry);
                EXPECT_EQ(entry.m_technique->getName().getString(), CString(technique.c_str()));
                EXPECT_EQ(entry.m_technique->getVertexShader()->getName().getString(), CString((technique + "_vsProcTexGen").c_str()));
                EXPECT_EQ(entry.m_technique->getPixelShader()->getName().getString(), CString((technique + "_psProcTexGen").c_str()));
            }
        }
    }

    TEST_F(ProceduralPlanetMaterial, LitAndUnlitSurfacesCompileForTheirRuntime)
    {
        const struct
        {
            std::uint32_t lightingModel;
            int runtime;
        } cases[] = {{0, 2}, {1, 1}};
        for (const auto& c : cases)
        {
            // A fresh name in each round keeps the second case from picking up the shaders of the
            // first.
            CPlanetProceduralMaterial& procedural = material(true);
            procedural.m_settings.m_lightingModel = c.lightingModel;
            // The lighting model is stored in two places, the general settings and the planet's
            // own; the test gives both the same value.
            procedural.m_planetSettings.m_materialSettings.m_lightingModel = c.lightingModel;
            procedural.setProceduralInput(0, 8, kFormatRGBA32F, planetX(), TMaterialValueType::SameAsSource);
            CRefPtr<CCompiledPlanetProceduralMaterial> compiled = compile(procedural);
            // The target exists only when every program of its passes was made on the device.
            ASSERT_TRUE(compiled && compiled->getTarget(5)) << c.lightingModel << "\n" << s_shared->log();
            EXPECT_EQ(compiled->getRuntime(), c.runtime);
            EXPECT_EQ(compiled->getLightingModel(), static_cast<int>(c.lightingModel));
        }
    }

    TEST_F(ProceduralPlanetMaterial, WithoutAUsableTargetTheResultIsNull)
    {
        for (const bool linked : {false, true})
        {
            // The flag picks the case. False gives a model 5 target with no input linked. True
            // gives no target at all, and the last argument then has no effect because it is read
            // only when a target is made.
            CPlanetProceduralMaterial& procedural = material(true, linked ? 0 : 5, false);
            // The procedural input is a valid one in both cases, so the null result comes from the
            // target alone.
            procedural.setProceduralInput(0, 32, kFormatRGBA32F, planetX(), TMaterialValueType::SameAsSource);
            // compile() also expects that nothing was thrown: a material without a usable target
            // is reported by a null result, not by an exception.
            EXPECT_FALSE(compile(procedural)) << (linked ? "no target" : "a target without a linked input");
        }
    }

    // The target is of model 5 in all three cases, so the shader model seen on the passes follows
    // from the precision alone. Precision 2 needs model 5, as doubles in HLSL do, while 0 and 1
    // stay at model 4. Vertex and pixel shader have to agree.
    TEST_F(ProceduralPlanetMaterial, DoublePrecisionCompilesThePassesForModelFive)
    {
        const struct
        {
            std::int32_t precision;
            TShaderModel model;
        } cases[] = {{0, TShaderModel::SM40}, {1, TShaderModel::SM40}, {2, TShaderModel::SM50}};
        for (const auto& c : cases)
        {
            CPlanetProceduralMaterial& procedural = material(true, 5, true, c.precision);
            procedural.setProceduralInput(0, 8, kFormatRGBA32F, keep(makeConstantFloatNode(0.5f)),
                                          TMaterialValueType::SameAsSource);
            CRefPtr<CCompiledPlanetProceduralMaterial> compiled = compile(procedural);
            ASSERT_TRUE(compiled && compiled->getEntry(0).m_technique) << c.precision << "\n" << s_shared->log();
            CShaderTechnique* technique = compiled->getEntry(0).m_technique.get();
            EXPECT_EQ(technique->getVertexShader()->getShaderModel(), c.model) << c.precision;
            EXPECT_EQ(technique->getPixelShader()->getShaderModel(), c.model) << c.precision;
        }
    }

    TEST_F(ProceduralPlanetMaterial, PassesRenderTheInputValueOverTheNodesFrame)
    {
        CPlanetProceduralMaterial& procedural = material(true);
        SMaterialCompilerContext context;
        // Called directly because this message can't be reached through compile(): an input
        // without a node simply leaves its slot empty there.
        EXPECT_EQ(messageOf([&] { m_compiler->_buildProceduralTextureTechnique(context, procedural, nullptr, CNameTag()); }),
                  "Invalid node input for procedural texture technique\n");


        // The x of the normalised patch point of every texel.
        procedural.setProceduralInput(3, 8, kFormatRGBA32F, planetX(), TMaterialValueType::SameAsSource);
        CRefPtr<CCompiledPlanetProceduralMaterial> compiled = compile(procedural);
        ASSERT_TRUE(compiled && compiled->getEntry(3).m_technique) << s_shared->log();
        // The frame is one corner and two full edges. Together they span the square from -1 to 1
        // in x and y at z = 1.
        const SVec3DD origin(-1.0, -1.0, 1.0);
        const SVec3DD right(2.0, 0.0, 0.0);
        const SVec3DD forward(0.0, 2.0, 0.0);
        CRefPtr<CRenderTargetView> out = target("_test_procPlanetX", 8, 8);
        compiled->renderTexture(nullptr, out.get(), 3, SVec3DD(), SVec3DD(), SVec3DD(), origin, right, forward, SVec4DF());
        const std::vector<float> texels = readBack(out.get());
        ASSERT_EQ(texels.size(), 8u * 8u * 4u);
        for (std::uint32_t i = 0; i < 8; ++i)
        {
            for (std::uint32_t j = 0; j < 8; ++j)
            {
                // Samples lie at texel centres, columns along right and rows along forward. For i
                // = 0 and j = 0 the point is (-0.875, -0.875, 1), its length about 1.591, so the
                // expected x is about -0.55.
                const SVec3DD point = (origin + ((j + 0.5) / 8.0) * right + ((i + 0.5) / 8.0) * forward).normalized();
                ASSERT_NEAR(texels[(i * 8 + j) * 4], point.x, 1e-5) << i << " " << j;
            }
        }
        // The pass must not leave a texture bound for the next draw.
        EXPECT_EQ(renderer()->getTextureUnit(0)->getTexture(), nullptr);
    }

    TEST_F(ProceduralPlanetMaterial, RenderingRefusesABadSlotOrDestinationBeforeDrawing)
    {
        // Made by hand instead of compiled, since the arguments are refused before any shader
        // matters.
        CRefPtr<CCompiledPlanetProceduralMaterial> compiled =
            CRefPtr<CCompiledPlanetProceduralMaterial>::adopt(new CCompiledPlanetProceduralMaterial(CNameTag(), renderer()));
        // Slot 0 gets a working technique so that the refusal of the null destination can't be
        // caused by an empty slot.
        compiled->getEntry(0).m_technique = technique("_test_procConstant", kConstantPixel);
        CRefPtr<CRenderTargetView> out = target("_test_procRefused", 4, 4);
        const std::uint32_t draws = renderer()->getDrawCallCount();
        const SVec3DD zero;
        // Each case breaks one argument and keeps the other valid: slot 8 with a good destination,
        // then slot 0 with none.
        const struct
        {
            CRenderTargetView* destination;
            std::uint32_t index;
            const char* message;
        } cases[] = {{out.get(), 8, "Invalid source slot ID for procedural texture\n"},
                     {nullptr, 0, "Invalid destination procedural texture\n"}};
        for (const auto& c : cases)
        {
            EXPECT_EQ(messageOf([&] {
                          compiled->renderTexture(nullptr, c.destination, c.index, zero, zero, zero, zero, zero, zero, SVec4DF());
                      }),
                      c.message);
        }
        // An unchanged draw count shows that both refusals came before anything was drawn.
        EXPECT_EQ(renderer()->getDrawCallCount(), draws);
    }

    TEST_F(ProceduralPlanetMaterial, SurfaceBindingsGiveThePassTheNodesTextures)
    {
        CPlanetProceduralMaterial& procedural = material(true);
        // Compiling these two inputs gives slots 0 and 1 their size and format, from which the
        // nodes' textures are made. The techniques are then replaced, so the planet position
        // itself is not drawn here.
        procedural.setProceduralInput(0, 4, kFormatRGBA32F, planetX(), TMaterialValueType::SameAsSource);
        procedural.setProceduralInput(1, 4, kFormatRGBA32F, planetX(), TMaterialValueType::SameAsSource);
        CRefPtr<CCompiledPlanetProceduralMaterial> compiled = compile(procedural);
        ASSERT_TRUE(compiled) << s_shared->log();
        compiled->getEntry(1).m_technique = technique("_test_procBandSource", kConstantPixel);
        // Slot 0 copies whatever its binding supplies, while slot 1 writes the constant colour.
        compiled->getEntry(0).m_technique = technique("_test_procBandReader", kBandPixel);

        // "otherSurface" is skipped (another surface makes it) and the passes of this test do not all read it.
        SPlanetSurfaceDesc desc;
        // The first binding gives "bandTex" the node's own texture 1. The second has source -1 and
        // is marked as skipped, so no texture of this node stands behind its name.
        desc.m_textureBindingCount = 2;
        desc.m_textureBindingNames[0] = CString("bandTex");
        desc.m_textureBindingSources[0] = 1;
        desc.m_textureBindingNames[1] = CString("otherSurface");
        desc.m_textureBindingSources[1] = -1;
        desc.m_textureBindingSkip[1] = true;
        CTerrainNode* root = surface(compiled.get(), desc)->getFace(2)->getRoot();
        ASSERT_NE(root->getProceduralTexture(0), nullptr);
        ASSERT_NE(root->getProceduralTexture(1), nullptr);
        // A node has textures only for slots with a compiled input, so from slot 2 on there are
        // none.
        for (std::uint32_t k = 2; k < CTerrainNode::ProceduralTextureCount; ++k)
        {
            EXPECT_EQ(root->getProceduralTexture(k), nullptr) << k;
        }
        EXPECT_EQ(root->getProceduralTextureOf(0)->getWidth(), 4u);

        const SVec3DD zero;
        // Texture 1 has to be filled first, because the pass for texture 0 reads it through the
        // binding.
        compiled->renderTexture(root, root->getProceduralTexture(1), 1, zero, zero, zero, zero, zero, zero, SVec4DF());
        compiled->renderTexture(root, root->getProceduralTexture(0), 0, zero, zero, zero, zero, zero, zero, SVec4DF());
        // Texel 5 of a 4 x 4 texture is row 1, column 1. Which one is read makes no difference,
        // since the copying pass writes the same value everywhere.
        expectTexel(texel(readBack(root->getProceduralTexture(0)), 5), SVec4DF(0.25f, 0.5f, 0.75f, 1.0f),
                    "texture 0 holds what texture 1 holds");

        // A pass that reads a binding another surface makes is refused, and leaves nothing bound.
        compiled->getEntry(0).m_technique = technique("_test_procDependent", kDependentPixel);
        EXPECT_EQ(messageOf([&] {
                      compiled->renderTexture(root, root->getProceduralTexture(0), 0, zero, zero, zero, zero, zero, zero,
                                              SVec4DF());
                  }),
                  "No support for texture dependency to another surface\n");
        // Units 0 and 1 match the registers t0 and t1 of the refused shader. This includes
        // "bandTex", whose binding by itself is valid.
        for (std::uint32_t unit = 0; unit < 2; ++unit)
        {
            EXPECT_EQ(renderer()->getTextureUnit(unit)->getTexture(), nullptr) << unit;
        }
    }
} // namespace Orvane::Engine::Testing
