/*
 * Assembles material passes as HLSL text, compares parts of it with exact expected lines and
 * compiles the results. A test sets switches on the settings, the target and the compiler, calls
 * assemble() with a runtime and a subsystem, and reads m_pixel and m_vertex. Those switches stay
 * in force between calls within a test while the context is reset, so a second assemble() shows
 * the effect of the switch changed in between. The last two tests go around assemble(): one calls
 * emitHeader directly, the other compiles a handwritten shader against the noise library.
 */
#include "MaterialAssemblyFixture.h"

#include "ID3DShared/TestSupport/CD3DKernelTest.h"
#include "IDX11Renderer/CDX11MaterialCompiler.h"
#include "IDX11Renderer/TestSupport/HLSLCompile.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/TestSupport/CTestMaterialCompiler.h"
#include "OrvaneTestPaths.h"

#include "IKernel/Types/CStringWriter.h"

#include <gtest/gtest.h>

#include <string>

namespace Orvane::Engine::Testing
{
    namespace
    {
        // What the standard inputs declare for the G-buffer.
        constexpr const char* GBufferInputs = "float4 _orvane_diffuse = float4(0.5, 0.5, 0.5, 1);\n"
                                              "float3 _orvane_normal = float3(0, 0, 1);\n"
                                              "float3 _orvane_specular = float3(0.04, 0.04, 0.04);\n"
                                              "float _orvane_specularPower = 0.25;\n"
                                              "float _orvane_ambientOcclusion = 1.0;\n";

        class MaterialPassAssembly : public CMaterialAssemblyFixture<CTestMaterialCompiler>
        {
        protected:
            // Both texts of one subsystem.
            void assemble(int runtime, int subsystem)
            {
                // Parameters, includes and locals of an earlier pass must not leak into this one,
                // so the context is cleared and its settings pointer set anew.
                m_context.reset();
                m_context.m_settings = &m_settings;
                CString vertex;
                CString pixel;
                m_compiler->compileTargetPass(m_context, m_target.get(), vertex, pixel, runtime,
                                              static_cast<std::uint32_t>(subsystem));
                m_vertex = vertex.getBuffer();
                m_pixel = pixel.getBuffer();
            }
        };
    } // namespace

    TEST_F(MaterialPassAssembly, ForwardBasePassWritesTheEmissiveColourOrOpaqueBlack)
    {
        assemble(1, 0);
        // The match runs from the signature to the closing brace, so it also shows that the
        // function does nothing else.
        EXPECT_NE(m_pixel.find("SHADER_STAGE_OUTPUT PSMain(SHADER_STAGE_INPUT _orvane_input)\n{\nSHADER_STAGE_OUTPUT _orvane_output;\n\n\n"
                               "_orvane_output.renderTarget0 = float4(0, 0, 0, 1);\nreturn _orvane_output;\n}"),
                  std::string::npos)
            << m_pixel;
        // Position 1, not 0: a single character comes before the first struct.
        EXPECT_EQ(m_pixel.find("struct SHADER_STAGE_INPUT"), 1u) << "the pixel text opens with its declarations";
        // The two stages order their structs differently: the pixel text has the input first, the
        // vertex text the output.
        EXPECT_LT(m_pixel.find("SHADER_STAGE_INPUT"), m_pixel.find("struct SHADER_STAGE_OUTPUT"));
        EXPECT_LT(m_vertex.find("struct SHADER_STAGE_OUTPUT"), m_vertex.find("struct SHADER_STAGE_INPUT"));
        EXPECT_NE(m_vertex.find("SHADER_STAGE_OUTPUT VSMain(SHADER_STAGE_INPUT _orvane_input)"), std::string::npos);
        expectCompiles(m_pixel, true);
        expectCompiles(m_vertex, false);

        // With an emissive colour the base pass writes that in place of black; alpha stays 1.
        m_compiler->m_emissive = true;
        assemble(1, 0);
        EXPECT_NE(m_pixel.find("float3 _orvane_emissive = float3(1, 0.5, 0.25);\n"
                               "_orvane_output.renderTarget0 = float4(_orvane_emissive, 1);\n"),
                  std::string::npos)
            << m_pixel;
        expectCompiles(m_pixel, true);
    }

    TEST_F(MaterialPassAssembly, LitForwardPassStartsFromBlackAndReadsTheCameraDirection)
    {
        m_target->setInput(0, makeConstantFloatNode(0.5f).get(), TMaterialValueType::Float);
        m_compiler->m_pixelInputs = GBufferInputs;
        // The light loop itself is the light-loop tests' business; here it runs without shadows.
        m_settings.m_receiveShadows = 0;
        assemble(1, 2);
        EXPECT_NE(m_pixel.find("#include \"$StdShaderLib/lightingHelpers.$ShaderHeaderExt\"\n"), std::string::npos);
        // The target starts at zero, alpha included, where the base pass writes alpha 1. Then come
        // the surface locals and the camera direction, declared ahead of the loop so that its body
        // can read them. The match stops at the loop's start and leaves the body open.
        EXPECT_NE(m_pixel.find("_orvane_output.renderTarget0 = float4(0, 0, 0, 0);\n" + std::string(GBufferInputs) +
                               "float3 _orvane_camDir = normalize(_orvane_input.viewSpaceSurfaceToViewDirection.xyz);\n"
                               "for(int _orvane_lightIndex = 0; "),
                  std::string::npos)
            << m_pixel;
        // The pixel stage reads this as an interpolated input, so the vertex stage has to output
        // it under the same name.
        EXPECT_NE(m_vertex.find("float3 viewSpaceSurfaceToViewDirection : TEXTURE"), std::string::npos)
            << "the vertex stage hands the direction on";
        expectCompiles(m_pixel, true);
        expectCompiles(m_vertex, false);
    }

    TEST_F(MaterialPassAssembly, ShadowPassesWriteNoColour)
    {
        for (int runtime : {1, 2})
        {
            for (int subsystem : {8, 9})
            {
                assemble(runtime, subsystem);
                // Searching for the bare word covers the output struct as well as the body, so not
                // even an unused colour target may be declared.
                EXPECT_EQ(m_pixel.find("renderTarget"), std::string::npos) << runtime << " " << subsystem;
                expectCompiles(m_pixel, true);
                expectCompiles(m_vertex, false);
            }
        }
    }

    TEST_F(MaterialPassAssembly, GBufferPassPacksTheSurfaceIntoFiveTargets)
    {
        m_compiler->m_pixelInputs = GBufferInputs;
        m_settings.m_twoSidedMode = 2;
        assemble(2, 0);
        // Target 0 holds diffuse colour and specular power, 1 the packed normal and the depth
        // split over two channels, 2 specular colour and ambient occlusion, 3 the emissive colour
        // and encoded BRDF, 4 the velocity. Velocity is the current minus the previous position,
        // each divided by w and scaled by (0.5, -0.5): with w = 1, moving from (0.3, 0.2) to (0.5,
        // 0.2) gives (0.25, -0.1) - (0.15, -0.1) = (0.1, 0). A previous depth below 0 gives zero
        // velocity instead.
        const std::string body =
            "_orvane_output.renderTarget0.xyz = _orvane_diffuse.xyz;\n"
            "_orvane_output.renderTarget0.w = _orvane_specularPower;\n"
            "_orvane_output.renderTarget1.xy = PackNormal(_orvane_normal);\n"
            "float2 depth = SplitDepthRG16UNORM(_orvane_input.positionProjectionSpace.z / _orvane_input.positionProjectionSpace.w);\n"
            "_orvane_output.renderTarget1.zw = depth;\n"
            "if (_orvane_input.prevPosProjectionSpace.z / _orvane_input.prevPosProjectionSpace.w < 0.0) {\n"
            "_orvane_output.renderTarget4.xy = EncodeVelocity(float2(0.0, 0.0));\n"
            "} else {\n"
            "float2 curPos = ((_orvane_input.positionProjectionSpace.xy * float2(0.5, -0.5)) / _orvane_input.positionProjectionSpace.w);\n"
            "float2 prevPos = ((_orvane_input.prevPosProjectionSpace.xy * float2(0.5, -0.5)) / _orvane_input.prevPosProjectionSpace.w);\n"
            "_orvane_output.renderTarget4.xy = EncodeVelocity(curPos - prevPos);\n"
            "}\n"
            "_orvane_output.renderTarget2.xyz = _orvane_specular;\n"
            "_orvane_output.renderTarget2.w = _orvane_ambientOcclusion;\n"
            "_orvane_output.renderTarget3.xyz = float3(0, 0, 0);\n"
            "_orvane_output.renderTarget3.w = EncodeBRDF(1, _orvane_instances[_orvane_input.instanceID]._orvane_atmoID);\n"
            "return _orvane_output;\n}";
        // The inputs are joined straight to the body, so any line slipped in between them fails
        // the test.
        EXPECT_NE(m_pixel.find(std::string(GBufferInputs) + body), std::string::npos) << m_pixel;
        EXPECT_NE(m_pixel.find("#include \"$StdShaderLib/lightingConstants.$ShaderHeaderExt\"\n"
                               "#include \"$StdShaderLib/Deferred/DeferredPacking.$ShaderHeaderExt\"\n"),
                  std::string::npos);
        EXPECT_EQ(m_vertex.find("#include"), std::string::npos) << "the pixel stage's headers stay there";
        EXPECT_NE(m_pixel.find("renderTarget4 : SV_Target4;"), std::string::npos);
        // Depth and velocity are computed in the pixel stage from these two positions, so each has
        // to appear as an output of the vertex stage and an input of the pixel stage.
        for (const char* member : {"positionProjectionSpace : TEXTURE", "prevPosProjectionSpace : TEXTURE"})
        {
            EXPECT_NE(m_pixel.find(member), std::string::npos) << member;
            EXPECT_NE(m_vertex.find(member), std::string::npos) << "the vertex stage hands on " << member;
        }
        // operator[] on the next line would insert an empty entry for a missing key, so presence
        // is asserted first. The map is keyed by the hash of the name.
        ASSERT_TRUE(m_context.m_parameters.count(CString("_orvane_atmoID").getHash()));
        EXPECT_EQ(m_context.m_parameters[CString("_orvane_atmoID").getHash()].m_scope, TMaterialParameterScope::PerInstance);

        expectCompiles(m_pixel, true);
        expectCompiles(m_vertex, false);

        // A Metallic input needs the lighting helpers instead of the bare constants.
        m_target->setInput(10, makeConstantFloatNode(0.5f).get(), TMaterialValueType::Float);
        assemble(2, 0);
        EXPECT_NE(m_pixel.find("#include \"$StdShaderLib/lightingHelpers.$ShaderHeaderExt\"\n"), std::string::npos);
        // The helpers take the place of the constants; the two aren't included side by side.
        EXPECT_EQ(m_pixel.find("lightingConstants"), std::string::npos);
        expectCompiles(m_pixel, true);
    }

    TEST_F(MaterialPassAssembly, BlendMode3PutsTheTransparencyIntoEveryAlpha)
    {
        m_compiler->m_pixelInputs = GBufferInputs;
        m_compiler->m_transparency = true;
        m_compiler->m_emissive = true;
        m_settings.m_blendMode = 3;
        assemble(2, 0);
        // The first alpha written to target 3 is the encoded BRDF, and the transparency replaces
        // it a few lines later, as it does the specular power, a depth channel and the ambient
        // occlusion in targets 0 to 2. The order decides, since the last write to a component
        // wins. EncodeBRDF gets 0 here, with an emissive colour present, and 1 in the G-buffer
        // test without one.
        EXPECT_NE(m_pixel.find("_orvane_output.renderTarget3.xyz = _orvane_emissive.xyz;\n"
                               "_orvane_output.renderTarget3.w = EncodeBRDF(0, _orvane_instances[_orvane_input.instanceID]._orvane_atmoID);\n"
                               "_orvane_output.renderTarget0.w = _orvane_transparency;\n"
                               "_orvane_output.renderTarget1.w = _orvane_transparency;\n"
                               "_orvane_output.renderTarget2.w = _orvane_transparency;\n"
                               "_orvane_output.renderTarget3.w = _orvane_transparency;\n"
                               "_orvane_output.renderTarget4.w = _orvane_transparency;\n"),
                  std::string::npos)
            << m_pixel;
        expectCompiles(m_pixel, true);

        // Without a Transparency input there is no value to write.
        m_compiler->m_transparency = false;
        // The blend mode is still 3 here, so the missing input alone keeps the transparency out.
        assemble(2, 0);
        EXPECT_EQ(m_pixel.find("_orvane_transparency"), std::string::npos);
    }

    TEST_F(MaterialPassAssembly, HeaderIncludesTheNoiseLibraryFirstAndDeclaresTheScalarTemporary)
    {
        m_context.reset();
        // Stage 1 goes with mask 2, that is 1 << 1. The include registered with mask 1 shares no
        // bit with it (1 & 2 = 0) and is left out of the header.
        m_context.m_stage = 1;
        m_context.m_stageMask = 2;
        m_context.registerInclude("$StdShaderLib/lightingHelpers.$ShaderHeaderExt", 2);
        m_context.registerInclude("$StdShaderLib/vertexOnly.$ShaderHeaderExt", 1);
        // Set after the other includes were registered, yet the noise library has to come out
        // first.
        m_context.m_usesNoise = true;
        m_context.m_usesScalarTemp = true;
        // Type 7 comes out as "float" in the declarations.
        m_compiler->declareLocalVariable(nullptr, "_orvane_NDotL", m_context, 7, nullptr);
        CStringWriter body;
        body.write("body;\n");
        CStringWriter header;
        CStringWriter declarations;
        m_compiler->emitHeader(m_context, body, header, declarations);
        EXPECT_STREQ(header.getString(), "#include \"$StdShaderLib/Noise/O-Noise_lib.$ShaderExt\"\n"
                                         "#include \"$StdShaderLib/lightingHelpers.$ShaderHeaderExt\"\n");
        EXPECT_STREQ(declarations.getString(), "float _orvane_scalarTemp;\nfloat _orvane_NDotL;\n\nbody;\n")
            << "the locals after the scalar temporary";
    }

    // Every function the generated text calls in the noise library and the noise helpers compiles with the
    // argument types the node compiler writes.
    TEST_F(MaterialPassAssembly, NoiseLibraryProvidesWhatNoiseNodesCall)
    {
        // The generated text declares the library's lookup textures before including it.
        const std::string text = "Texture2D g_noisePermLUT : register(t1);\n"
                                 "Texture2D g_randomNoiseTex : register(t3);\n"
                                 "#include \"$StdShaderLib/Noise/O-Noise_lib.$ShaderExt\"\n"
                                 "#include \"$StdShaderLib/noiseHelpers.$ShaderHeaderExt\"\n"
                                 "float4 PSMain(float4 p : SV_Position, float3 uv : TEXTURE0) : SV_Target0\n{\n"
                                 "float a = gpuNoise3DF(uv);\n"
                                 "float b = gpuFBM3DF(4, uv + float3(0.5, 0, 0), 0.5, 2.0);\n"
                                 "float c = gpuMultiFractal3DF(int(uv.x * 8.0), uv, 0.8, 2.0, 0.05);\n"
                                 "float d = gpuRidgedMultiFractal3DF(5, uv, 0.95, 1.7, 1.8, 0.6, 2.0);\n"
                                 "float e = gpuRidgedFBM3DF(3, uv, 0.5, 2.0, 2.0);\n"
                                 "float f = gpuCellNoise3DF_F2(uv);\n"
                                 "float g = gpuCellCrater3DF(uv, 0.3, float4(0.4, 0.1, 0.2, 1.0));\n"
                                 "float h = computeFastNoise3D(uv);\n"
                                 "return float4(a + b, c + d, e + f, g + h);\n}\n";
        // All eight results go into the returned colour, so no call is dead code. A function
        // missing from the library, or one that can't take these argument types, shows up as a
        // compile error.
        const SHLSLCompileResult result = compileHLSL(text, "PSMain", "ps_5_0");
        EXPECT_TRUE(result.m_compiled) << result.m_errors;
    }
} // namespace Orvane::Engine::Testing
