/*
 * Compiles a single material node into a target on a recording renderer and checks the shader text
 * that comes out. The fixture's compile() fetches the technique of subsystem 0 and copies both
 * texts into m_pixel and m_vertex, which the tests search and hand to the HLSL compiler. A node
 * with a usable colour ends up in render target 0, a node without one gives opaque black, and a
 * compiler built without a renderer gives no target at all.
 */
#include "IDX11Renderer/TestSupport/HLSLCompile.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialParameterTexture.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeInlineCode.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeSampleTexture2D.h"
#include "IRenderer/TestSupport/CTestMaterialCompiler.h"
#include "MaterialRecordingFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace Orvane::Engine::Testing
{
    namespace MaterialNodeTargetTestDetail
    {
        // Single nodes compiled into targets on a recording renderer, whose shaders keep their text.
        class MaterialNodeTarget : public CMaterialRecordingFixture<CTestMaterialCompiler, CCompiledMaterialTarget>
        {
        protected:
            void SetUp() override
            {
                // The base creates m_renderer, m_manager and m_hlsl, which the next lines use, so
                // it has to run first.
                CMaterialRecordingFixture::SetUp();
                m_compiler = CRefPtr<CTestMaterialCompiler>::adopt(new CTestMaterialCompiler(m_hlsl.get(), m_renderer));
                m_hlsl->setCompiler(m_compiler.get());
                m_compiler->setManager(m_manager);
            }

            // Compiles the node and keeps the texts of its subsystem-0 shaders.
            void compile(CMaterialNode* node)
            {
                m_target = m_compiler->compileNodeTarget(node, 5);
                ASSERT_TRUE(m_target);
                CShaderTechnique* technique = m_target->getTechnique(0);
                ASSERT_NE(technique, nullptr);
                // A node target fills subsystem 0 alone; the remaining slots up to SubsystemCount
                // have to stay null.
                for (std::uint32_t subsystem = 1; subsystem < CCompiledMaterialTarget::SubsystemCount; ++subsystem)
                {
                    EXPECT_EQ(m_target->getTechnique(subsystem), nullptr) << subsystem;
                }
                // The downcast holds because the shaders were made by the recording renderer,
                // whose shader class keeps the source in m_code.
                const auto& pixel = static_cast<CRecordingShader<CPixelShader>*>(technique->getPixelShader())->m_code;
                const auto& vertex = static_cast<CRecordingShader<CVertexShader>*>(technique->getVertexShader())->m_code;
                m_pixel.assign(pixel.begin(), pixel.end());
                m_vertex.assign(vertex.begin(), vertex.end());
            }

            SHLSLCompileResult compilePixel() const { return compileHLSL(m_pixel, "PSMain", "ps_5_0"); }

            void expectBothCompile() const
            {
                const SHLSLCompileResult pixel = compilePixel();
                EXPECT_TRUE(pixel.m_compiled) << pixel.m_errors;
                const SHLSLCompileResult vertex = compileHLSL(m_vertex, "VSMain", "vs_5_0");
                EXPECT_TRUE(vertex.m_compiled) << vertex.m_errors;
            }

            std::string m_pixel;
            std::string m_vertex;
        };
    } // namespace MaterialNodeTargetTestDetail

    using MaterialNodeTargetTestDetail::MaterialNodeTarget;

    TEST_F(MaterialNodeTarget, NodesWithoutAColourDrawOpaqueBlack)
    {
        // Three ways to have no colour: no node at all, a 4x4 matrix that doesn't fit a float4,
        // and a node whose output type is None.
        CRefPtr<CMaterialNodeInlineCode> matrix = m_manager->createInlineCodeNode();
        matrix->m_code = "float4x4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)";
        matrix->m_outputType = TMaterialValueType::Float4x4;
        CRefPtr<CMaterialNodeInlineCode> untyped = m_manager->createInlineCodeNode();
        untyped->m_outputType = TMaterialValueType::None;
        for (CMaterialNode* node : {static_cast<CMaterialNode*>(nullptr), static_cast<CMaterialNode*>(matrix.get()),
                                    static_cast<CMaterialNode*>(untyped.get())})
        {
            compile(node);
            EXPECT_NE(m_pixel.find("#include \"$StdShaderLib/lightingHelpers.$ShaderHeaderExt\"\n"), std::string::npos);
            // The two blank lines are part of the match: nothing may stand between the output's
            // declaration and the black colour.
            EXPECT_NE(m_pixel.find("{\nSHADER_STAGE_OUTPUT _orvane_output;\n\n\n_orvane_output.renderTarget0 = float4(0, 0, 0, 1);\n"
                                   "return _orvane_output;\n}"),
                      std::string::npos)
                << m_pixel;
            EXPECT_EQ(m_pixel.find("_orvane_diffuse"), std::string::npos) << "the node is not compiled";
            expectBothCompile();
        }
    }

    TEST_F(MaterialNodeTarget, TheNodeValueBecomesTheColourOfRenderTarget0)
    {
        CRefPtr<CMaterialNode> colour = makeMulNode(makeConstantVectorNode(1, 0.5f, 0.25f, 1), makeConstantFloatNode(0.5f),
                                                    TMaterialValueType::SameAsSource);
        compile(colour.get());
        // The value takes a detour through a local, so the declaration and the copy into the
        // target are looked for separately and the expression between them stays open.
        EXPECT_NE(m_pixel.find("float4 _orvane_diffuse = "), std::string::npos) << m_pixel;
        EXPECT_NE(m_pixel.find("_orvane_output.renderTarget0 = _orvane_diffuse;\n"), std::string::npos) << m_pixel;
        expectBothCompile();
    }

    TEST_F(MaterialNodeTarget, ASampledTextureTakesUnit0OfSubsystem0)
    {
        CRefPtr<CMaterialNodeSampleTexture2D> sample = m_manager->createSampleTexture2DNode();
        sample->setTexture(CNameTag("hull_plates"));
        sample->setInput(0, makeTexCoordNode(0).get(), TMaterialValueType::Float2);
        compile(sample.get());

        CString variable;
        // The variable is named after the tag's ID in hexadecimal: an ID of 418 would give
        // _orvane_tex2d_1a2. The parameter is then looked up by the hash of that name.
        variable.format("_orvane_tex2d_%x", CNameTag("hull_plates").getID());
        // The cast also gives null for a parameter of another class, so the assertion below checks
        // presence and type together.
        const auto* parameter = dynamic_cast<CCompiledMaterialParameterTexture*>(m_target->findParameter(variable.getHash()));
        ASSERT_NE(parameter, nullptr) << m_pixel;
        EXPECT_EQ(parameter->getUnitCount(0), 1);

        const SHLSLCompileResult pixel = compilePixel();
        ASSERT_TRUE(pixel.m_compiled) << pixel.m_errors;
        // Name and register have to match in one and the same binding; a different resource at
        // register 0 doesn't count.
        bool atUnit0 = false;
        for (const SHLSLBinding& binding : pixel.m_bindings)
        {
            atUnit0 |= binding.m_name == variable.getBuffer() && binding.m_register == 0;
        }
        EXPECT_TRUE(atUnit0) << m_pixel;
        const SHLSLCompileResult vertex = compileHLSL(m_vertex, "VSMain", "vs_5_0");
        EXPECT_TRUE(vertex.m_compiled) << vertex.m_errors;
    }

    TEST_F(MaterialNodeTarget, NoShaderManagerGivesNoTarget)
    {
        // Built without the renderer argument, unlike the fixture's compiler.
        CRefPtr<CTestMaterialCompiler> detached = CRefPtr<CTestMaterialCompiler>::adopt(new CTestMaterialCompiler(m_hlsl.get()));
        m_hlsl->setCompiler(detached.get());
        EXPECT_FALSE(detached->compileNodeTarget(makeConstantFloatNode(1).get(), 5));
        // The local compiler goes away at the end of the test, so m_hlsl is pointed back at the
        // fixture's one first.
        m_hlsl->setCompiler(m_compiler.get());
    }
} // namespace Orvane::Engine::Testing
