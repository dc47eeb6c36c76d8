/*
 * Generates a complete pixel shader around the code that each lighting model emits and checks that
 * the platform compiler accepts it. The test walks through the models, four subsystems and targets
 * with and without a diffuse input, and pixelShader builds one source text per combination. The
 * emitters write into a separate body first; the includes, declarations and main function are then
 * written around that body from the same context. Only compilation is checked: no shader is run
 * and no lighting value is compared.
 */
#include "ID3DShared/TestSupport/CD3DKernelTest.h"
#include "IDX11Renderer/CDX11MaterialCompiler.h"
#include "IDX11Renderer/TestSupport/HLSLCompile.h"
#include "IRenderer/3DRenderer/Materials/BRDFs/CMaterialGenericBRDF.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/3DRenderer/Materials/SMaterialCompilerContext.h"
#include "IRenderer/TestSupport/CTestMaterialCompiler.h"

#include "IKernel/Types/CStringWriter.h"

#include "OrvaneTestPaths.h"

#include <gtest/gtest.h>

#include <string>

namespace Orvane::Engine::Testing
{
    namespace
    {
        // Lights one surface with every lighting model as the light loop and the image-based lighting
        // call the emitters, and compiles the pixel shaders with the platform compiler.
        class BRDFShaders : public CD3DKernelTest
        {
        protected:
            void SetUp() override
            {
                CD3DKernelTest::SetUp();
                useSourceShaderLibrary(ORVANE_SOURCE_DIR);
                m_manager = CRefPtr<CMaterialManager>::adopt(new CMaterialManager(CNameTag::fromID(CNameTag::UnnamedID), nullptr));
                m_hlsl = CRefPtr<CDX11MaterialCompiler>::adopt(new CDX11MaterialCompiler(nullptr));
                m_compiler = CRefPtr<CMaterialCompiler>::adopt(new CTestMaterialCompiler(m_hlsl.get()));
                // The compiler was built with a pointer to the back end, and this call closes the
                // loop in the other direction, so it has to come after both are created.
                m_hlsl->setCompiler(m_compiler.get());
            }

            void TearDown() override
            {
                m_compiler = nullptr;
                m_hlsl = nullptr;
                m_manager = nullptr;
                CD3DKernelTest::TearDown();
            }

            std::string pixelShader(std::uint32_t model, int subsystem, CMaterialTarget* target)
            {
                SMaterialCompilerContext context;
                context.reset();
                context.m_target = target;
                context.m_subsystem = subsystem;
                // Stage and mask describe the same pixel stage: the mask is one bit shifted by the
                // stage, so stage 1 gives 1 << 1 = 2.
                context.m_stage = 1;
                context.m_stageMask = 2;
                CMaterialGenericBRDF& brdf = *m_compiler->getBRDF(model);
                const bool probe = subsystem == 4 || subsystem == 5;

                CStringWriter body;
                brdf.prepareSurface(context, body, target);
                // Probe subsystems emit the importance sample between the surface and light
                // preparation. The matrix is passed by name, and the string must match the
                // _orvane_lclTBN local that the main function below declares.
                if (probe)
                {
                    brdf.emitImportanceSample(context, body, "_orvane_lclTBN");
                }
                brdf.prepareLight(context, body, target);
                // The light's contribution needs N.L whatever the model.
                m_compiler->emitNDotL(context, body, false);
                // Starting from zero keeps the returned value defined for a model that reports no
                // diffuse, specular or ambient term.
                body.write("float3 _test_result = float3(0, 0, 0);\n");
                if (brdf.hasDiffuse(context, target))
                {
                    body.write("_test_result += ");
                    // The emitter must write a bare expression, since the text around it supplies
                    // the assignment and the semicolon. The specular, ambient and density emitters
                    // are used in the same way.
                    brdf.emitDiffuse(context, body, target, false, false);
                    body.write(";\n");
                }
                if (brdf.hasSpecular(context, target))
                {
                    body.write("_test_result += ");
                    brdf.emitSpecular(context, body, target, false, false);
                    body.write(";\n");
                }
                if (brdf.hasAmbient(context, target))
                {
                    body.write("_test_result += ");
                    brdf.emitAmbient(context, body, target);
                    body.write(";\n");
                }
                // This scales the whole sum built so far, so it has to follow the three terms.
                // With a diffuse term present the density is not emitted at all.
                if (subsystem == 3 && !brdf.hasDiffuse(context, target))
                {
                    // The reflected-sky path weighs its samples by the density.
                    body.write("float _test_pdf = ");
                    brdf.emitPDF(context, body);
                    body.write(";\n_test_result *= _test_pdf;\n");
                }

                // The final text is started after the body is complete, so emitIncludes and
                // declareLocals receive the context as the emitters left it. Moving them ahead of
                // the emitters would hide from them whatever the body recorded there.
                CStringWriter text;
                text.write("#include \"$StdShaderLib/lightingHelpers.$ShaderHeaderExt\"\n");
                m_compiler->emitIncludes(context, text);
                // The locals carry the names that emitted code refers to, and the material values
                // derive from a constant buffer so the compiler cannot fold them away. The matrix
                // holds tangent, bitangent and normal as columns: for normal (0,0,1) and tangent
                // (1,0,0), the first cross product gives bitangent (0,1,0) and the second gives
                // back (1,0,0). Rebuilding the tangent this way makes it perpendicular to the
                // normal even when the interpolated one is not.
                text.write("struct SInstance\n{\n\tfloat4x4 _orvane_objToSkyMat;\n\tfloat4x4 _orvane_matInvW;\n};\n"
                           "cbuffer PerInstance : register(b4)\n{\n\tSInstance _orvane_instances[4];\n};\n"
                           "cbuffer Test : register(b0)\n{\n\tfloat4x4 _orvane_matInvV;\n\tfloat4 _test_surface;\n};\n"
                           "Texture2D _orvane_atmoTable_skyRad : register(t0);\n"
                           "SamplerState _orvane_atmoTable_skyRad_sampler : register(s0);\n"
                           "struct SHADER_STAGE_INPUT\n{\n\tfloat4 position : SV_Position;\n\tfloat3 normal : TEXCOORD0;\n"
                           "\tfloat3 lightDir : TEXCOORD1;\n\tfloat3 camDir : TEXCOORD2;\n\tfloat2 sample : TEXCOORD3;\n"
                           "\tfloat3 tangent : TEXCOORD4;\n\tnointerpolation uint instanceID : TEXCOORD5;\n};\n"
                           "float4 PSMain(SHADER_STAGE_INPUT _orvane_input) : SV_Target0\n{\n"
                           "float4 _orvane_diffuse = _test_surface;\n"
                           "float3 _orvane_specular = _test_surface.xyz * 0.5;\n"
                           "float _orvane_specularPower = _test_surface.w * 100.0;\n"
                           "float3 _orvane_refraction = float3(1.5, 1.5, 1.5);\n"
                           "float3 _orvane_absorption = _test_surface.zyx;\n"
                           "float4 _orvane_foam = _test_surface.wzyx;\n"
                           "float3 _orvane_light = _test_surface.xyz;\n"
                           "float3 _orvane_normal = normalize(_orvane_input.normal);\n"
                           "float3 _orvane_lightDir = normalize(_orvane_input.lightDir);\n"
                           "float3 _orvane_camDir = normalize(_orvane_input.camDir);\n"
                           "float2 _orvane_sample = _orvane_input.sample;\n"
                           "float3 _test_bitangent = normalize(cross(_orvane_normal, _orvane_input.tangent));\n"
                           "float3x3 _orvane_lclTBN = transpose(float3x3(cross(_test_bitangent, _orvane_normal), _test_bitangent, "
                           "_orvane_normal));\n");
                // Locals go inside main, after the fixed inputs and ahead of the body that uses
                // them.
                m_compiler->declareLocals(context, text);
                text.write(body.getString());
                text.write("return float4(_test_result, 1.0);\n}\n");
                // The message is streamed only when the expectation fails, so element 0 is read
                // only when there is at least one error.
                EXPECT_TRUE(context.m_errors.getSize() == 0) << context.m_errors[0].m_message.getBuffer();
                return text.getString();
            }

            CRefPtr<CMaterialManager> m_manager;
            CRefPtr<CDX11MaterialCompiler> m_hlsl;
            CRefPtr<CMaterialCompiler> m_compiler;
        };
    } // namespace

    TEST_F(BRDFShaders, EveryLightingModelCompilesWithAndWithoutDiffuse)
    {
        for (bool diffuse : {false, true})
        {
            // Each pass gets its own target. Input 12 is declared in both, but in the first pass
            // neither it nor input 0 is connected, which covers the models' paths without a
            // diffuse input.
            CRefPtr<CMaterialTarget> target = m_manager->createStandardMaterialTarget(5);
            target->declareInput(12, "Foam", TMaterialValueType::Float4, "_orvane_foam");
            if (diffuse)
            {
                target->setInput(0, makeConstantVectorNode(1, 1, 1, 1).get(), TMaterialValueType::Float4);
                target->setInput(12, makeConstantVectorNode(1, 1, 1, 1).get(), TMaterialValueType::Float4);
            }
            for (std::uint32_t model = 0; model < CMaterialCompiler::BRDFCount; ++model)
            {
                // 2: a lit forward pass, 3: with the reflected sky, 4 and 5: importance-sampled light probes.
                for (int subsystem : {2, 3, 4, 5})
                {
                    const std::string source = pixelShader(model, subsystem, target.get());
                    const SHLSLCompileResult result = compileHLSL(source, "PSMain", "ps_5_0");
                    // A failed expectation does not stop the loops, so one run reports every
                    // combination that fails, with the numbers needed to find it.
                    EXPECT_TRUE(result.m_compiled) << "model " << model << ", subsystem " << subsystem << ", diffuse "
                                                   << diffuse << "\n" << result.m_errors;
                }
            }
        }
    }
} // namespace Orvane::Engine::Testing
