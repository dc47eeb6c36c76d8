/*
 * Pins down the exact HLSL text that the DX11 back end writes for stage structures, textures and
 * small expressions, then compiles a vertex and pixel shader made from those pieces. Tests set
 * fields of a shared context, pick a stage and compare the captured text with literal strings, so
 * a change of spacing or order in the back end fails here. Many tests change the context step by
 * step, and later expectations depend on the fields set earlier in the same test. The last test
 * asks the platform compiler for the signatures and checks that the two stages agree.
 */
#include "ID3DShared/TestSupport/CD3DKernelTest.h"
#include "IDX11Renderer/CDX11MaterialCompiler.h"
#include "IDX11Renderer/TestSupport/HLSLCompile.h"
#include "IRenderer/3DRenderer/Materials/SMaterialCompilerContext.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"

#include "IKernel/Types/CStringWriter.h"

#include <gtest/gtest.h>

#include <string>

namespace Orvane::Engine::Testing
{
    namespace
    {
        // Holds one back end and one context per test. No material compiler is attached, so these
        // tests call the back end directly.
        class HLSLBackEnd : public CD3DKernelTest
        {
        protected:
            void SetUp() override
            {
                CD3DKernelTest::SetUp();
                m_hlsl = CRefPtr<CDX11MaterialCompiler>::adopt(new CDX11MaterialCompiler(nullptr));
                m_context.reset();
                // The context points at the fixture's settings, so a later change to m_settings
                // takes effect in the next call without assigning the pointer again.
                m_context.m_settings = &m_settings;
            }

            void TearDown() override
            {
                m_hlsl = nullptr;
                CD3DKernelTest::TearDown();
            }

            void stage(int stageMask)
            {
                // Mask 2 selects stage 1, the pixel stage; any other mask gives stage 0, so
                // passing 3 would not select both stages.
                m_context.m_stage = stageMask == 2 ? 1 : 0;
                m_context.m_stageMask = stageMask;
            }

            // Runs the callback on a fresh writer and returns what it wrote, so text from one
            // expectation cannot leak into the next.
            template <typename TWrite> std::string text(TWrite write)
            {
                CStringWriter writer;
                write(writer);
                return writer.getString();
            }

            std::string output(std::uint32_t flags = 0)
            {
                return text([&](CStringWriter& w) { m_hlsl->declareStageOutput(m_context, w, flags); });
            }
            std::string input()
            {
                return text([&](CStringWriter& w) { m_hlsl->declareStageInput(m_context, w); });
            }

            CRefPtr<CDX11MaterialCompiler> m_hlsl;
            SMaterialSettings m_settings;
            SMaterialCompilerContext m_context;
        };
    } // namespace

    TEST_F(HLSLBackEnd, PixelOutputsDeclareOneTargetEachExceptInShadowPasses)
    {
        stage(2);
        m_context.m_runtime = 1;
        m_context.m_renderTargetCount = 3;
        m_context.m_subsystem = 0;
        EXPECT_EQ(output(), "struct SHADER_STAGE_OUTPUT\n{\n"
                            "\tfloat4 renderTarget0 : SV_Target0;\n"
                            "\tfloat4 renderTarget1 : SV_Target1;\n"
                            "\tfloat4 renderTarget2 : SV_Target2;\n"
                            "};\n\n");
        // The target count stays at 3 from above, yet subsystems 8 and 9 are expected to declare
        // no colour target, just the depth that this flag asks for.
        m_context.m_writesDepth = true;
        for (int subsystem : {8, 9})
        {
            m_context.m_subsystem = subsystem;
            EXPECT_EQ(output(), "struct SHADER_STAGE_OUTPUT\n{\n\tfloat depth : SV_Depth;\n};\n\n") << subsystem;
            EXPECT_EQ(output(1), "struct SHADER_STAGE_OUTPUT\n{\n};\n\n") << "flag bit 0 drops the depth output";
        }
        // The loop leaves the subsystem at 9, so the unsupported runtime is expected to be
        // rejected in a shadow pass too.
        m_context.m_runtime = 3;
        EXPECT_EQ(messageOf([&] { output(); }), "Unsupported material runtime!\n");
    }

    TEST_F(HLSLBackEnd, VertexInputNumbersTexCoordsAfterTheTangentFrame)
    {
        stage(1);
        // The arguments are a one-based UV set, its component count and a stage mask. Set 1 with 2
        // components becomes float2 uv0 and set 2 with 4 becomes float4 uv1. The first is needed
        // by the pixel stage alone, but still has to enter through the vertex input to be handed
        // on.
        m_context.m_uvMapper.addUV(1, 2, 2);
        m_context.m_uvMapper.addUV(2, 4, 1);
        m_context.m_needsTangentFrame = true;
        m_context.m_needsVertexColor = true;
        EXPECT_EQ(input(), "struct SHADER_STAGE_INPUT\n{\n"
                           "float3 positionObjectSpace : POSITION;\n"
                           "float3 normalObjectSpace : NORMAL;\n"
                           "float3 tangent : TEXTURE0;\n"
                           "float3 bitangent : TEXTURE1;\n"
                           "float4 color : COLOR;\n"
                           "float2 uv0 : TEXTURE2;\n"
                           "float4 uv1 : TEXTURE3;\n"
                           "uint instanceID : SV_InstanceID;\n"
                           "};\n\n");

        // Lighting model 2 takes no tangent frame; a named channel cannot come from a vertex buffer.
        m_settings.m_lightingModel = 2;
        // Searching for "tangent" covers "bitangent" as well, so one check rules out both vectors.
        // The tangent frame is still requested in the context; the lighting model overrides it.
        EXPECT_EQ(input().find("tangent"), std::string::npos);
        EXPECT_EQ(input().find("NORMAL"), std::string::npos);
        m_context.m_needsNormal[1] = true;
        EXPECT_NE(input().find("normalObjectSpace : NORMAL"), std::string::npos) << "a requested normal always comes in";
        // Set 0 with a name is the arbitrary channel, which has no numbered vertex attribute to
        // read from.
        m_context.m_uvMapper.addUV(0, 2, 2, "spin");
        EXPECT_EQ(messageOf([&] { input(); }), "Vertex shader cannot have an arbitrary UV input!\n");
    }

    TEST_F(HLSLBackEnd, InterpolantsOfALitForwardPass)
    {
        m_context.m_runtime = 1;
        m_context.m_subsystem = 2;
        m_context.m_hasDiffuse = true;
        m_context.m_uvMapper.addUV(1, 2, 2);
        m_context.m_uvMapper.addUV(2, 2, 1);
        stage(2);
        EXPECT_EQ(input(), "struct SHADER_STAGE_INPUT\n{\n"
                           "float4 svPositionProj : SV_Position;\n"
                           "float3 normalViewSpace : TEXTURE0;\n"
                           "float3 viewSpaceLightDirection : TEXTURE1;\n"
                           "float2 uv0 : TEXTURE2;\n"
                           "uint instanceID : TEXTURE3;\n"
                           "};\n\n")
            << "the vertex-only set stays in the vertex stage";
        stage(1);
        // Apart from the struct name this is the same text as the pixel input above. Both sides
        // must number their semantics alike, or the stages would not link.
        EXPECT_EQ(output(), "struct SHADER_STAGE_OUTPUT\n{\n"
                            "float4 svPositionProj : SV_Position;\n"
                            "float3 normalViewSpace : TEXTURE0;\n"
                            "float3 viewSpaceLightDirection : TEXTURE1;\n"
                            "float2 uv0 : TEXTURE2;\n"
                            "uint instanceID : TEXTURE3;\n"
                            "};\n\n");

        // Tangent-space normals hand on a 3x3 matrix, three registers wide; the rest follow in table order.
        m_context.m_hasNormal = true;
        m_context.m_needsViewDirection = true;
        m_context.m_needsPosition[4] = true;
        m_context.m_needsNormal[3] = true;
        m_context.m_needsDepth = true;
        m_context.m_needsPreviousPosition = true;
        stage(2);
        // The matrix takes TEXTURE0 to TEXTURE2, so the light direction moves from 1 to 3 and uv0
        // from 2 to 5. The view normal no longer comes as part of the lighting values; it appears
        // at TEXTURE7 because m_needsNormal[3] asks for it.
        EXPECT_EQ(input(), "struct SHADER_STAGE_INPUT\n{\n"
                           "float4 svPositionProj : SV_Position;\n"
                           "float3x3 matTangentToView : TEXTURE0;\n"
                           "float3 viewSpaceLightDirection : TEXTURE3;\n"
                           "float3 viewSpaceSurfaceToViewDirection : TEXTURE4;\n"
                           "float2 uv0 : TEXTURE5;\n"
                           "float4 positionProjectionSpace : TEXTURE6;\n"
                           "float3 normalViewSpace : TEXTURE7;\n"
                           "float depth : TEXTURE8;\n"
                           "float4 prevPosProjectionSpace : TEXTURE9;\n"
                           "uint instanceID : TEXTURE10;\n"
                           "};\n\n");

        // The light probe has no light direction; unlit passes and lighting model 2 no lighting values.
        m_context.m_subsystem = 4;
        EXPECT_EQ(input().find("viewSpaceLightDirection"), std::string::npos);
        m_context.m_subsystem = 1;
        EXPECT_EQ(input().find("matTangentToView"), std::string::npos);
        // Goes back to the lit subsystem, so that the lighting model is the one reason left for
        // the matrix to disappear.
        m_context.m_subsystem = 2;
        m_settings.m_lightingModel = 2;
        EXPECT_EQ(input().find("matTangentToView"), std::string::npos);
    }

    TEST_F(HLSLBackEnd, DeferredGBufferPassAlwaysCarriesTheViewNormal)
    {
        m_context.m_runtime = 2;
        m_context.m_subsystem = 0;
        stage(2);
        // Nothing in the context requests a normal here, so the deferred runtime itself brings it
        // in. Subsystem 8, a shadow pass, drops it again.
        EXPECT_NE(input().find("float3 normalViewSpace : TEXTURE0;\n"), std::string::npos);
        m_context.m_subsystem = 8;
        EXPECT_EQ(input().find("normalViewSpace"), std::string::npos);
    }

    TEST_F(HLSLBackEnd, TextureDeclarationsByKind)
    {
        struct SCase
        {
            int m_type;
            const char* m_text;
        };
        // The register number comes from m_unit, used for both texture and sampler. The count of 4
        // is set for each case but shows up as an array size only in types 4, 5 and 7. Type 0
        // declares nothing, and type 8 yields a marker text instead of an exception.
        const SCase cases[] = {
            {0, ""},
            {1, "Texture2D tex : register(t8);\nSamplerState tex_sampler : register(s8);\n"},
            {2, "Texture3D tex : register(t8);\nSamplerState tex_sampler : register(s8);\n"},
            {3, "TextureCube tex : register(t8);\nSamplerState tex_sampler : register(s8);\n"},
            {4, "Texture2D tex[4] : register(t8);\nSamplerState tex_sampler[4] : register(s8);\n"},
            {5, "TextureCube tex[4] : register(t8);\nSamplerState tex_sampler[4] : register(s8);\n"},
            {6, "Texture2DArray tex : register(t8);\nSamplerState tex_sampler : register(s8);\n"},
            {7, "Texture2D tex[4] : register(t8);\nSamplerComparisonState tex_sampler[4] : register(s8);\n"},
            {8, "UNKNOWN_TEX_TYPE\n"},
        };
        for (const SCase& c : cases)
        {
            // Each case overwrites the same slot, so exactly one texture is in use at a time.
            SMaterialTextureParam& texture = m_context.m_textures[1];
            texture.m_name = "tex";
            texture.m_type = c.m_type;
            texture.m_unit = 8;
            texture.m_count = 4;
            texture.m_stageMask = 2;
            EXPECT_EQ(text([&](CStringWriter& w) { CDX11MaterialCompiler::writeTextureDeclarations(m_context, w, 2); }),
                      c.m_text)
                << c.m_type;
            EXPECT_EQ(text([&](CStringWriter& w) { CDX11MaterialCompiler::writeTextureDeclarations(m_context, w, 1); }), "")
                << "a pixel texture is not declared in the vertex stage";
        }
        // The nameless slot belongs to the vertex stage while declarations are requested for the
        // pixel stage, so a name is demanded of a used slot even when the stage would filter it
        // out.
        m_context.m_textures[2].m_stageMask = 1;
        EXPECT_EQ(messageOf([&] { text([&](CStringWriter& w) { CDX11MaterialCompiler::writeTextureDeclarations(m_context, w, 2); }); }),
                  "Cannot generate a texture without a name!\n");
    }

    TEST_F(HLSLBackEnd, SmallOperations)
    {
        EXPECT_STREQ(m_hlsl->typeName(9), "float3x3");
        EXPECT_STREQ(m_hlsl->typeName(5), "unknown_type");
        // The operands come out swapped: the second argument becomes the left factor of mul.
        EXPECT_EQ(text([&](CStringWriter& w) { m_hlsl->multiply(w, "x", "y"); }), "mul(y, x)");
        EXPECT_EQ(text([&](CStringWriter& w) { m_hlsl->writeMatrixElement(w, 3, 0); }), "[3][0]");
        // Rows and columns run from 0 to 3, and 4 is rejected in either position.
        EXPECT_EQ(messageOf([&] { text([&](CStringWriter& w) { m_hlsl->writeMatrixElement(w, 4, 0); }); }), "Invalid index!\n");
        EXPECT_EQ(messageOf([&] { text([&](CStringWriter& w) { m_hlsl->writeMatrixElement(w, 0, 4); }); }), "Invalid index!\n");
        // The index suffix is applied to the texture and to its sampler, so element 2 is sampled
        // with sampler 2.
        EXPECT_EQ(text([&](CStringWriter& w) { m_hlsl->sampleTexture(w, "t", "uv", "[2]"); }), "t[2].Sample(t_sampler[2], uv)");
        // The gradients come before the coordinates in the call but after them in the HLSL, as
        // SampleGrad expects.
        EXPECT_EQ(text([&](CStringWriter& w) { m_hlsl->sampleTextureGrad(w, "t", "dx", "dy", "uv"); }),
                  "t.SampleGrad(t_sampler, uv, dx, dy)");
        EXPECT_EQ(text([&](CStringWriter& w) { m_hlsl->writeTextureArguments(w, "t", "[1]"); }), "t[1], t_sampler[1]");
        // The cast to float3x3 drops the translation, which must not affect a direction.
        EXPECT_EQ(text([&](CStringWriter& w) { m_hlsl->transformDirection(w, "v", "m"); }), "mul((float3x3)m, v.xyz)");
        EXPECT_STREQ(m_hlsl->previousViewProjectionMatrixName(), "_orvane_matPrevVP");
        CStringWriter unused;
        EXPECT_EQ(m_hlsl->parameterQualifier(m_context, unused, SMaterialParameter()), nullptr);
    }

    TEST_F(HLSLBackEnd, ClipPositionChainsTheProjectedPositionWhenRequested)
    {
        stage(1);
        EXPECT_EQ(text([&](CStringWriter& w) { m_hlsl->writeClipPosition(m_context, w, "_orvane_matVP", "p.xyz"); }),
                  "_orvane_output.svPositionProj = mul(_orvane_matVP, float4(p.xyz, 1.0));\n");
        m_context.m_needsPosition[4] = true;
        std::string answer;
        // A null position falls back to the object-space vertex input. The text and the return
        // value are checked separately, the latter through the captured string, and the returned
        // name stays svPositionProj even when the assignment is chained.
        EXPECT_EQ(text([&](CStringWriter& w) { answer = m_hlsl->writeClipPosition(m_context, w, "m", nullptr); }),
                  "_orvane_output.svPositionProj = _orvane_output.positionProjectionSpace = "
                  "mul(m, float4(_orvane_input.positionObjectSpace.xyz, 1.0));\n");
        EXPECT_EQ(answer, "_orvane_output.svPositionProj");
        m_context.m_needsDepth = true;
        // The depth is copied from the clip position while closing main, so writeClipPosition has
        // to be called before endVertexMain.
        EXPECT_EQ(text([&](CStringWriter& w) { m_hlsl->endVertexMain(m_context, w); }),
                  "_orvane_output.depth = _orvane_output.svPositionProj.z;\nreturn _orvane_output;\n}");
    }

    // A pair of stages built from the back end's pieces compiles, and the signatures match between the stages.
    TEST_F(HLSLBackEnd, StagesBuiltFromThePiecesCompileAndLinkUp)
    {
        m_context.m_runtime = 1;
        m_context.m_subsystem = 2;
        m_context.m_hasDiffuse = true;
        m_context.m_hasNormal = true;
        m_context.m_needsTangentFrame = true;
        m_context.m_needsViewDirection = true;
        m_context.m_needsPosition[4] = true;
        m_context.m_needsDepth = true;
        m_context.m_writesDepth = true;
        m_context.m_needsPreviousPosition = true;
        // Set 1 has mask 3, both stages, while set 3 is for the pixel stage alone. Leaving out set
        // 2 tests that numbering follows the set and not the order of adding.
        m_context.m_uvMapper.addUV(1, 2, 3);
        m_context.m_uvMapper.addUV(3, 3, 2);
        SMaterialTextureParam& texture = m_context.m_textures[7];
        texture.m_name = "_orvane_tex";
        texture.m_type = 1;
        texture.m_unit = 0;
        texture.m_stageMask = 3;

        stage(1);
        CStringWriter vertex;
        m_hlsl->declareVertexStage(vertex, m_context);
        m_hlsl->beginVertexMain(m_context, vertex);
        // HLSL rejects a vertex output that is not fully written, and this test assigns only some
        // of the interpolants. The zeroing must come first, or it would wipe the values written
        // below.
        vertex.write("_orvane_output = (SHADER_STAGE_OUTPUT)0;\n");
        m_hlsl->writeClipPosition(m_context, vertex, "float4x4(1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1)", nullptr);
        m_hlsl->writeClipDepthTimesW(vertex);
        vertex.write("_orvane_output.matTangentToView = ");
        m_hlsl->writeTangentFrame(m_context, vertex);
        vertex.write(";\n_orvane_output.uv0 = ");
        // The vertex stage has no screen-space derivatives to choose a mip level from, so the
        // level is given explicitly; the pixel stage below can use plain Sample.
        m_hlsl->sampleTextureLevel(vertex, "_orvane_tex", "_orvane_input.uv0", "0");
        vertex.write(".xy;\n");
        m_hlsl->endVertexMain(m_context, vertex);

        // Only the stage changes here. Both shaders are declared from the same context, which is
        // what keeps their interpolants in step.
        stage(2);
        CStringWriter pixel;
        m_hlsl->declarePixelStage(pixel, m_context);
        m_hlsl->beginPixelMain(pixel);
        pixel.write("_orvane_output.renderTarget0 = ");
        m_hlsl->sampleTexture(pixel, "_orvane_tex", "_orvane_input.uv0", nullptr);
        pixel.write(" * _orvane_input.uv2.x;\nif (_orvane_input.depth < 0.0)\n{\n");
        m_hlsl->discardStatement(pixel);
        // The two depth members are unrelated: the input is an interpolant from the vertex stage,
        // and the output is the SV_Depth value enabled by m_writesDepth.
        pixel.write(";\n}\n_orvane_output.depth = _orvane_input.depth;\n");
        m_hlsl->endPixelMain(pixel);

        const SHLSLCompileResult vs = compileHLSL(vertex.getString(), "VSMain", "vs_5_0");
        // Compilation is asserted, not just expected, because the signature checks below mean
        // nothing for a shader that failed.
        ASSERT_TRUE(vs.m_compiled) << vs.m_errors;
        const SHLSLCompileResult ps = compileHLSL(pixel.getString(), "PSMain", "ps_5_0");
        ASSERT_TRUE(ps.m_compiled) << ps.m_errors;
        // Flattens a signature to names with indices in order, for example "POSITION0 NORMAL0 ",
        // so one string comparison covers count, order and numbering.
        auto semantics = [](const std::vector<SHLSLSignatureEntry>& entries) {
            std::string list;
            for (const SHLSLSignatureEntry& entry : entries)
            {
                list += entry.m_semantic + std::to_string(entry.m_index) + " ";
            }
            return list;
        };
        // TEXTURE0 and TEXTURE1 are the tangent and bitangent. UV set 1 follows at 2 and set 3 at
        // 4, with 3 left free for the absent set 2.
        EXPECT_EQ(semantics(vs.m_inputs), "POSITION0 NORMAL0 TEXTURE0 TEXTURE1 TEXTURE2 TEXTURE4 SV_INSTANCEID0 ");
        EXPECT_EQ(semantics(vs.m_outputs), semantics(ps.m_inputs));
        // The test never sets a target count, and a single colour target is expected beside the
        // depth output.
        EXPECT_EQ(semantics(ps.m_outputs), "SV_TARGET0 SV_DEPTH0 ");
    }
} // namespace Orvane::Engine::Testing
