/*
 * Compiles a fluid material target into ocean shader text and checks the result as strings and by
 * running it through the HLSL compiler. The fixture wires a small material graph in SetUp, and
 * pass() turns a target into one vertex and one pixel text, which the tests then search. Texts,
 * settings and context are members that each pass overwrites, so errors() and at() speak of the
 * latest pass only. The tests cover the order of morph and displacement, the supported subsystems,
 * and the cases that must get no morph code.
 */
#include "IPlanet/Materials/COceanMaterialCompiler.h"
#include "PlanetDrawFixture.h"

#include "IDX11Renderer/TestSupport/HLSLCompile.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/3DRenderer/Materials/SMaterialCompilerContext.h"
#include "IRenderer/TestSupport/CompilerErrors.h"

#include <gtest/gtest.h>

#include <string>

namespace Orvane::Engine::Testing
{
    namespace OceanMaterialCompilerTestDetail
    {
        // Ocean programs of a fluid target on the suite's renderer, as text and through the shader compiler.
        class OceanMaterialCompiler : public PlanetMaterialDraw
        {
        protected:
            void SetUp() override
            {
                PlanetMaterialDraw::SetUp();
                m_compiler = CRefPtr<COceanMaterialCompiler>::adopt(
                    new COceanMaterialCompiler(renderer(), CNameTag("OceanCompiler"), nullptr));
                // EveryForwardPassCompiles asks isSubsystemSupported about this same value, so the
                // passes it picks agree with the settings the context points at.
                m_settings.m_lightingModel = 5;
                m_fluid = CMaterialManager::getCurrent()->createFluidMaterialTarget(5);
                // The displacement reads texture coordinate 0 in the vertex stage, the diffuse colour in the
                // pixel stage.
                m_fluid->setInput(0, makeSwizzleNode(makeTexCoordNode(0), "xyx").get(), TMaterialValueType::Float3);
                // Each swizzle has as many letters as its input type has components: three for
                // Float3 above, four for Float4 here.
                m_fluid->setInput(1, makeSwizzleNode(makeTexCoordNode(0), "xyxy").get(), TMaterialValueType::Float4);
            }

            void TearDown() override
            {
                // Target and compiler are released before the base drops its own material; the
                // renderer they were made on belongs to the suite and outlives them all.
                m_fluid = nullptr;
                m_compiler = nullptr;
                PlanetMaterialDraw::TearDown();
            }

            // Both texts of one forward pass.
            void pass(CMaterialTarget* target, std::uint32_t subsystem)
            {
                // The context is reused from pass to pass, so it is reset before its fields are
                // filled in. It keeps a pointer to m_settings, not a copy.
                m_context.reset();
                m_context.m_shaderModel = 5;
                m_context.m_settings = &m_settings;
                CString vertex;
                CString pixel;
                m_compiler->compileTargetPass(m_context, target, vertex, pixel, 1, subsystem);
                // The texts are copied into members because the local strings end with this
                // function.
                m_vertex = vertex.getBuffer();
                m_pixel = pixel.getBuffer();
            }

            std::string errors() const { return compilerErrors(m_context); }

            // Gives the offset in the vertex text, or npos when the part is missing. Offsets from
            // two calls can be compared to prove the order of statements.
            std::size_t at(const std::string& part) const { return m_vertex.find(part); }

            CRefPtr<COceanMaterialCompiler> m_compiler;
            CRefPtr<CMaterialTarget> m_fluid;
            SMaterialSettings m_settings;
            SMaterialCompilerContext m_context;
            std::string m_vertex;
            std::string m_pixel;
        };
    } // namespace OceanMaterialCompilerTestDetail

    using OceanMaterialCompilerTestDetail::OceanMaterialCompiler;

    TEST_F(OceanMaterialCompiler, VertexStageMorphsBeforeTheFluidDisplacement)
    {
        pass(m_fluid.get(), 2);
        ASSERT_EQ(errors(), "");
        const std::string uv0 = "_orvane_input.uv0";
        // The factor grows with distance. With z = 5 and w = 0.01, a distance of 400 gives 1 - 1 =
        // 0, 450 gives 0.5, and 500 or more gives 1.
        const std::size_t morph = at("float morph  = 1.0 - clamp(_orvane_terrainMorph.z - dist * _orvane_terrainMorph.w, 0.0, 1.0);\n");
        const std::size_t coordinate = at("float4 vertexUV0 = " + uv0 + ";\nvertexUV0.zw = vertexUV0.zw + _orvane_input.uv2.xy * morph;\n");
        const std::size_t displacement = at("_orvane_fluidDisp = ");
        // The morph offset goes into vertexPosTmp first, and the displacement is then added along
        // tangent, normal and bitangent. With morph 0.5 and a uv1 of (0, 2, 0), y rises by 1
        // before the displacement applies.
        const std::size_t position = at(
            "float4 vertexPosTmp = float4(_orvane_input.positionObjectSpace.xyz, 1.0);\n"
            "vertexPosTmp.xyz = vertexPosTmp.xyz + _orvane_input.uv1.xyz * morph;\n"
            "float4 vertexPos = float4(vertexPosTmp.xyz + _orvane_input.tangent.xyz * _orvane_fluidDisp.x + "
            "_orvane_input.normalObjectSpace.xyz * _orvane_fluidDisp.y + _orvane_input.bitangent.xyz * _orvane_fluidDisp.z, 1.0);\n");
        // These must be fatal: npos is the largest size_t, so a missing text on the right of the
        // comparisons below would count as coming last.
        ASSERT_NE(morph, std::string::npos) << m_vertex;
        ASSERT_NE(coordinate, std::string::npos) << m_vertex;
        ASSERT_NE(displacement, std::string::npos) << m_vertex;
        ASSERT_NE(position, std::string::npos) << m_vertex;
        EXPECT_LT(morph, coordinate);
        EXPECT_LT(coordinate, displacement);
        EXPECT_LT(displacement, position);
        // Every vertex-stage read of coordinate 0 after the prologue is the morphed one.
        const std::string displaced = m_vertex.substr(displacement, m_vertex.find(";\n", displacement) - displacement);
        EXPECT_NE(displaced.find("vertexUV0"), std::string::npos) << displaced;
        // The morphed coordinate is the last written to the output.
        EXPECT_EQ(m_vertex.rfind("_orvane_output.uv0 ="), at("_orvane_output.uv0 = vertexUV0;\n")) << m_vertex;
        // Later code has to build on vertexPos, which carries both morph and displacement.
        EXPECT_NE(m_vertex.find("float4(vertexPos.xyz, 1.0)"), std::string::npos) << m_vertex;
        // The rfind comparison above also holds when both searches give npos; the first entry here
        // rules that out.
        for (const char* output : {"_orvane_output.uv0 = vertexUV0;\n", "_orvane_output.uv2.x = morph;\n",
                                   "_orvane_output.uv2.y = _orvane_fluidDisp.y;\n"})
        {
            EXPECT_NE(at(output), std::string::npos) << output << m_vertex;
        }
        // The pixel stage reads the interpolated coordinate, whose zw the vertex stage morphed.
        EXPECT_EQ(m_pixel.find("vertexUV0"), std::string::npos) << m_pixel;
        EXPECT_NE(m_pixel.find("_orvane_input.uv0"), std::string::npos) << m_pixel;
    }

    TEST_F(OceanMaterialCompiler, EveryForwardPassCompiles)
    {
        // Counts the passes really compiled, so that the test cannot succeed by skipping all ten
        // subsystems.
        int compiled = 0;
        for (std::uint32_t subsystem = 0; subsystem < 10; ++subsystem)
        {
            if (!m_compiler->isSubsystemSupported(1, m_settings.m_lightingModel, subsystem))
            {
                continue;
            }
            pass(m_fluid.get(), subsystem);
            ASSERT_EQ(errors(), "") << subsystem;
            // The entry points named here and for the pixel stage must exist in the generated
            // text, and the 5_0 profiles go with the shader model 5 set in pass().
            const SHLSLCompileResult vertex = compileHLSL(m_vertex, "VSMain", "vs_5_0");
            EXPECT_TRUE(vertex.m_compiled) << subsystem << "\n" << vertex.m_errors << "\n" << m_vertex;
            const SHLSLCompileResult pixel = compileHLSL(m_pixel, "PSMain", "ps_5_0");
            EXPECT_TRUE(pixel.m_compiled) << subsystem << "\n" << pixel.m_errors << "\n" << m_pixel;
            ++compiled;
        }
        EXPECT_GT(compiled, 3);
    }

    TEST_F(OceanMaterialCompiler, OtherTargetsGetNoMorphPrologue)
    {
        CRefPtr<CMaterialTarget> standard = CMaterialManager::getCurrent()->createStandardMaterialTarget(5);
        pass(standard.get(), 2);
        EXPECT_EQ(errors(), "Target type isn't supported by material compiler.\n");
        EXPECT_EQ(m_vertex.find("morph"), std::string::npos) << m_vertex;

        // Nor does the fluid target's pixel stage.
        SMaterialCompilerContext context;
        // Calling emitTargetInputs directly limits the search to the text it writes. The separate
        // context keeps the error of the refused pass above out of this check.
        context.reset();
        context.m_target = m_fluid.get();
        context.m_stage = 1;
        context.m_stageMask = 2;
        CStringWriter text;
        m_compiler->emitTargetInputs(context, text, 0, 2);
        EXPECT_EQ(std::string(text.getString()).find("morph"), std::string::npos) << text.getString();
    }
} // namespace Orvane::Engine::Testing
