/*
 * Puts complete vertex shaders together from the pieces the material compiler emits and runs them
 * through the HLSL compiler, to show that bodies, constant buffers and stage wrappers fit each
 * other. A test marks in the shared context what a pass needs, registers parameters, and calls
 * vertexShader(), which joins the pieces in source order. One test then reads the registers of the
 * constant buffers from the compiled result, and the other walks a table of passes and asks just
 * that each one compiles.
 */
#include "ID3DShared/TestSupport/CD3DKernelTest.h"
#include "IDX11Renderer/CDX11MaterialCompiler.h"
#include "IDX11Renderer/TestSupport/HLSLCompile.h"
#include "IRenderer/3DRenderer/Materials/CMaterialCompiler.h"
#include "IRenderer/3DRenderer/Materials/SMaterialCodeBlock.h"
#include "IRenderer/TestSupport/CTestMaterialCompiler.h"

#include "IKernel/Types/CStringWriter.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace Orvane::Engine::Testing
{
    namespace MaterialVertexShaderTestDetail
    {
        // Vertex shaders written by the compiler's vertex bodies and constant buffers on the HLSL back end,
        // put together as the text assembly does, through the platform's shader compiler.
        class MaterialVertexShader : public CD3DKernelTest
        {
        protected:
            void SetUp() override
            {
                CD3DKernelTest::SetUp();
                // The two objects point at each other, so the back end is first made without a
                // compiler, the compiler is made on top of it, and setCompiler closes the loop
                // afterwards.
                m_hlsl = CRefPtr<CDX11MaterialCompiler>::adopt(new CDX11MaterialCompiler(nullptr));
                m_compiler = CRefPtr<CTestMaterialCompiler>::adopt(new CTestMaterialCompiler(m_hlsl.get()));
                m_hlsl->setCompiler(m_compiler.get());
                m_context.reset();
                m_context.m_settings = &m_settings;
                m_context.m_stage = 0;
                m_context.m_stageMask = 1;
            }

            void TearDown() override
            {
                // The compiler was built on a bare pointer to the back end, so it is let go first,
                // and both go before the base fixture is torn down.
                m_compiler = nullptr;
                m_hlsl = nullptr;
                CD3DKernelTest::TearDown();
            }

            // The vertex shader of the context's pass, with extra statements after the body.
            std::string vertexShader(bool forward, const char* extra = "")
            {
                // The body is written before the buffers although it stands after them in the
                // shader, so whatever it records in the context is known by the time the buffers
                // and the stage are declared.
                CStringWriter body;
                if (forward)
                {
                    m_compiler->emitVertexBody(m_context, body);
                }
                else
                {
                    m_compiler->emitDeferredVertexBody(m_context, body);
                }
                // The extra statements land inside main, between the body and its end, so they can
                // still change _orvane_output.
                body.write(extra);
                SMaterialCodeBlock block(m_context, *m_compiler);
                m_compiler->emitConstantBuffers(m_context, block);
                CStringWriter text;
                m_hlsl->declareVertexStage(text, m_context);
                // Of the texts the block gathers, just the one for the vertex stage belongs in
                // this shader.
                text.write(block.m_texts[SMaterialCodeBlock::Vertex].getString());
                m_hlsl->beginVertexMain(m_context, text);
                text.write(body.getString());
                m_hlsl->endVertexMain(m_context, text);
                return text.getString();
            }

            static std::map<std::string, std::uint32_t> constantBuffers(const SHLSLCompileResult& result)
            {
                // A map sorted by name makes the comparison independent of the order in which the
                // bindings are reported. Bindings of a type other than 0 are left out.
                std::map<std::string, std::uint32_t> buffers;
                for (const SHLSLBinding& binding : result.m_bindings)
                {
                    if (binding.m_type == 0)
                    {
                        buffers[binding.m_name] = binding.m_register;
                    }
                }
                return buffers;
            }

            CRefPtr<CDX11MaterialCompiler> m_hlsl;
            CRefPtr<CTestMaterialCompiler> m_compiler;
            SMaterialSettings m_settings;
            SMaterialCompilerContext m_context;
        };
    } // namespace MaterialVertexShaderTestDetail

    using MaterialVertexShaderTestDetail::MaterialVertexShader;

    TEST_F(MaterialVertexShader, ALitForwardPassReadsEveryBufferAtItsRegister)
    {
        m_settings.m_depthBias = 0.001f;
        m_context.m_runtime = 1;
        m_context.m_subsystem = 2;
        m_context.m_hasDiffuse = true;
        m_context.m_hasNormal = true;
        m_context.m_needsViewDirection = true;
        m_context.m_needsVertexColor = true;
        m_context.m_needsPosition[1] = true;
        m_context.m_needsNormal[1] = true;
        m_context.m_uvMapper.addUV(1, 2, 3);
        m_context.m_uvMapper.addUV(2, 4, 1);
        m_compiler->addGlobalParameter(m_context, "_orvane_screenSize", 2, 1, 14, 1, 0);
        m_compiler->addPerObjectParameter(m_context, "_orvane_objectTint", 2, 1, 0, 1, 0);
        m_compiler->addUserParameter(m_context, "u_wave", 7, 1, 0, 1, 0);
        m_compiler->addLightParameter(m_context, "_orvane_lightProperties", 2, 1, 0, 5, 0);
        // The shader compiler drops constant buffers that no instruction reads, so one constant
        // from each of the four buffers filled above is added to the position. The camera and
        // instance buffers are not touched here and have to be read by the body itself.
        const std::string source = vertexShader(
            true, "_orvane_output.svPositionProj.x += _orvane_screenSize.x + _orvane_objectTint.x + u_wave + "
                  "_orvane_lightProperties[1].x;\n");
        const SHLSLCompileResult result = compileHLSL(source, "VSMain", "vs_5_0");
        // A failed compile must stop the test here, since its bindings would say nothing.
        ASSERT_TRUE(result.m_compiled) << result.m_errors;
        // The whole map is compared, so a surplus buffer fails the test just like a missing or
        // shifted one.
        EXPECT_EQ(constantBuffers(result), (std::map<std::string, std::uint32_t>{{"cbGlobal", 0},
                                                                                 {"cbPerObject", 1},
                                                                                 {"cbUserVars", 2},
                                                                                 {"cbPerCamera", 3},
                                                                                 {"cbPerInstance", 4},
                                                                                 {"cbLightInfo", 5}}));
        // The bias is written as a literal with six decimals, 0.001 becoming 0.001000, behind a
        // depth scale that the untouched settings leave at 1.
        EXPECT_NE(source.find("* 1.000000 + 0.001000;\n"), std::string::npos);
    }

    TEST_F(MaterialVertexShader, DeferredAndShadowPassesCompile)
    {
        // The first two rows take the deferred body and run with runtime 2; the other three take
        // the forward body with runtime 1. Subsystem 8 occurs with both bodies.
        const struct
        {
            bool forward;
            int runtime;
            int subsystem;
        } cases[] = {{false, 2, 0}, {false, 2, 8}, {true, 1, 8}, {true, 1, 9}, {true, 1, 0}};
        for (const auto& c : cases)
        {
            // The context is shared by the rows, so it is reset to keep one pass's needs and light
            // parameter out of the next. That also undoes what SetUp stored, which is why settings
            // and stage are assigned again.
            m_context.reset();
            m_context.m_settings = &m_settings;
            m_context.m_stage = 0;
            m_context.m_stageMask = 1;
            m_context.m_runtime = c.runtime;
            m_context.m_subsystem = c.subsystem;
            // Previous positions and the view direction are requested for the deferred rows alone.
            m_context.m_needsPreviousPosition = c.runtime == 2;
            m_context.m_needsViewDirection = c.runtime == 2;
            m_context.m_needsPosition[4] = true;
            m_context.m_needsPosition[0] = true;
            if (c.subsystem == 8)
            {
                m_compiler->addLightParameter(m_context, "_orvane_lightProperties", 2, 1, 0, 1, 0);
            }
            const std::string source = vertexShader(c.forward);
            const SHLSLCompileResult result = compileHLSL(source, "VSMain", "vs_5_0");
            // An expectation and not an assert, so one failing pass does not hide the others; the
            // message names the pair that failed.
            EXPECT_TRUE(result.m_compiled) << c.runtime << " " << c.subsystem << "\n" << result.m_errors;
        }
    }
} // namespace Orvane::Engine::Testing
