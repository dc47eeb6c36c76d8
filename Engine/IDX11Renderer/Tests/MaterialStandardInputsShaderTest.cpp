/*
 * Assembles whole material passes and compiles their pixel shaders to show that the standard
 * inputs give valid HLSL, whether they are linked to graph nodes or left at their defaults. A
 * compiler subclass feeds the standard inputs into the pixel stage, and the fixture's helper runs
 * one pass and returns its text for further searches. The tests steer the passes through the
 * shared m_settings and m_target, whose changes carry over from one pass to the next within a
 * test.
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

#include <gtest/gtest.h>

#include <string>

namespace Orvane::Engine::Testing
{
    namespace MaterialStandardInputsShaderTest
    {
        // Assembles passes whose pixel inputs are the standard inputs, which the G-buffer pass and the forward
        // light passes ask for.
        class CStandardInputsCompiler : public CTestMaterialCompiler
        {
        public:
            using CTestMaterialCompiler::CTestMaterialCompiler;

            // Replaces the base behaviour completely: stage 2 gets the standard inputs and other
            // stages get no text from here.
            void emitTargetInputs(SMaterialCompilerContext& context, CStringWriter& text, int, int stage) override
            {
                if (stage == 2)
                {
                    compileStandardInputs(context, text, nullptr);
                }
            }
        };

        class StandardInputShaders : public CMaterialAssemblyFixture<CStandardInputsCompiler>
        {
        protected:
            // The pixel text of one pass, compiled.
            std::string compilePixelStage(int runtime, int subsystem, const char* what)
            {
                SMaterialCompilerContext context;
                context.reset();
                context.m_settings = &m_settings;
                // A target compiles when some input is linked; its lit passes hand the light interpolants on.
                context.m_hasDiffuse = true;
                CString vertex;
                CString pixel;
                m_compiler->compileTargetPass(context, m_target.get(), vertex, pixel, runtime, static_cast<std::uint32_t>(subsystem));
                EXPECT_EQ(context.m_errors.getSize(), 0u) << what;
                // Guards against an empty success: a shader without the standard inputs might
                // compile too, but would lack this assignment.
                EXPECT_NE(std::string(pixel.getBuffer()).find("_orvane_specularPower = "), std::string::npos) << what;
                const SHLSLCompileResult result = compileHLSL(pixel.getBuffer(), "PSMain", "ps_5_0");
                EXPECT_TRUE(result.m_compiled) << what << "\n" << result.m_errors;
                return pixel.getBuffer();
            }
        };

        TEST_F(StandardInputShaders, EveryLightingModelsInputsCompileLinkedOrDefaulted)
        {
            // The unlinked round has to come first, because links made on m_target stay in place
            // for the rest of the test.
            for (bool linked : {false, true})
            {
                if (linked)
                {
                    m_target->setInput(0, makeConstantVectorNode(0.5f, 0.5f, 0.5f, 1).get(), TMaterialValueType::Float4);
                    m_target->setInput(2, makeConstantVectorNode(0.2f, 0.2f, 0.2f, 1).get(), TMaterialValueType::Float3);
                    m_target->setInput(3, makeConstantFloatNode(40.0f).get(), TMaterialValueType::Float);
                    m_target->setInput(5, makeConstantVectorNode(1.3f, 1.3f, 1.3f, 1).get(), TMaterialValueType::Float3);
                    m_target->setInput(6, makeConstantVectorNode(0.1f, 0.2f, 0.3f, 1).get(), TMaterialValueType::Float3);
                    m_target->setInput(7, makeConstantFloatNode(0.8f).get(), TMaterialValueType::Float);
                }
                // Unlinked, models 0 to 4 are tried; linked, model 6 joins them. Model 5 is
                // skipped in both rounds.
                for (std::uint32_t model = 0; model <= 6; ++model)
                {
                    // The ocean's surface comes from the ocean compiler's inputs; Lambert without a Diffuse
                    // input has no term and its light passes stay unlit.
                    if (model == 5 || (model == 6 && !linked))
                    {
                        continue;
                    }
                    m_settings.m_lightingModel = model;
                    m_settings.m_diffuseScale = 0.5f;
                    for (int subsystem : {2, 3})
                    {
                        // Pairs that the compiler does not support are passed over silently, so
                        // the set of compiled passes depends on its answer.
                        if (!m_compiler->isSubsystemSupported(1, model, static_cast<std::uint32_t>(subsystem)))
                        {
                            continue;
                        }
                        const std::string what = "model " + std::to_string(model) + " subsystem " + std::to_string(subsystem) +
                                                 (linked ? " linked" : " defaults");
                        compilePixelStage(1, subsystem, what.c_str());
                    }
                }
            }
            // The G-buffer pass of the deferred runtime declares every input.
            m_settings.m_lightingModel = 0;
            compilePixelStage(2, 0, "deferred");
        }

        // Covers the metallic blend with and without a linked input 0, on a material set up so
        // that the normal is flipped.
        TEST_F(StandardInputShaders, MetallicBlendAndBackFaceFlipCompile)
        {
            m_settings.m_cullMode = 0;
            m_settings.m_twoSidedMode = 1;
            // Input 10 is linked alone at first, so the blend has to work with the default diffuse
            // value.
            m_target->setInput(10, makeConstantFloatNode(0.9f).get(), TMaterialValueType::Float);
            const std::string forward = compilePixelStage(1, 2, "metallic without diffuse");
            EXPECT_NE(forward.find("CalculateDiffuseSpecBlendProps(_orvane_diffuse, _orvane_specular, "), std::string::npos) << forward;
            EXPECT_NE(forward.find("_orvane_normal = -_orvane_normal;"), std::string::npos) << forward;
            // Adding input 0 to the same target keeps input 10 linked. This second pass uses
            // subsystem 3 and relies on the helper's checks alone.
            m_target->setInput(0, makeConstantVectorNode(0.5f, 0.5f, 0.5f, 1).get(), TMaterialValueType::Float4);
            compilePixelStage(1, 3, "metallic with diffuse");
        }
    } // namespace MaterialStandardInputsShaderTest
} // namespace Orvane::Engine::Testing
