/*
 * Checks the shader text and errors of the fluid, ambient and standard material compilers, each
 * joined to its own HLSL back end, with no renderer. A test builds a target from the inherited
 * manager, links constant nodes to numbered inputs, adjusts m_settings and calls pass(), which
 * compiles one runtime and subsystem pair. The vertex text, pixel text and errors stay in the
 * fixture until the next pass, so a test that compares two passes must copy the first result.
 * Expected strings are matched exactly, spacing included.
 */
#include "MaterialTestSupport.h"
#include "RendererTestHelpers.h"

#include "IDX11Renderer/CDX11MaterialCompiler.h"
#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/3DRenderer/Materials/Types/CAmbientMaterialCompiler.h"
#include "IRenderer/3DRenderer/Materials/Types/CFluidMaterialCompiler.h"
#include "IRenderer/TestSupport/CompilerErrors.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Tests/LogCapture.h"
#include "IKernel/Types/CStringWriter.h"

#include <gtest/gtest.h>

#include <string>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace MaterialKindCompilersTest
{
    using Testing::countOf;

    // The fluid, ambient and standard compilers on the HLSL back end, without a renderer.
    class MaterialKindCompilers : public MaterialTest
    {
    protected:
        // Each front end gets its own back end, because setCompiler ties a back end to one
        // compiler.
        MaterialKindCompilers()
        {
            m_fluid = make<CFluidMaterialCompiler>(m_fluidHlsl);
            m_ambient = make<CAmbientMaterialCompiler>(m_ambientHlsl);
            m_standard = make<CStandardMaterialCompiler>(m_standardHlsl);
        }

        // The two objects refer to each other, so the order is fixed: the back end is created
        // first because the compiler's constructor takes it, then setCompiler closes the loop. The
        // back end is handed out through the reference parameter so that the fixture holds it next
        // to the compiler.
        template <typename TCompiler> CRefPtr<TCompiler> make(CRefPtr<CDX11MaterialCompiler>& hlsl)
        {
            hlsl = CRefPtr<CDX11MaterialCompiler>::adopt(new CDX11MaterialCompiler(nullptr));
            CRefPtr<TCompiler> compiler =
                CRefPtr<TCompiler>::adopt(new TCompiler(nullptr, CNameTag::fromID(CNameTag::UnnamedID), hlsl.get()));
            hlsl->setCompiler(compiler.get());
            return compiler;
        }

        // Both texts of one pass into m_vertex and m_pixel.
        void pass(CMaterialCompiler& compiler, CMaterialTarget* target, int runtime, std::uint32_t subsystem)
        {
            // The reset drops the errors of the previous pass, so errors() reports this pass
            // alone. Shader model and settings are filled in after it. The context holds a pointer
            // to m_settings, so a test changes the settings before calling pass().
            m_context.reset();
            m_context.m_shaderModel = 5;
            m_context.m_settings = &m_settings;
            CString vertex;
            CString pixel;
            compiler.compileTargetPass(m_context, target, vertex, pixel, runtime, subsystem);
            // The texts are copied only once compileTargetPass has returned. If it throws,
            // m_vertex and m_pixel still hold the result of the pass before.
            m_vertex = vertex.getBuffer();
            m_pixel = pixel.getBuffer();
        }

        std::string errors() const { return compilerErrors(m_context); }

        CRefPtr<CDX11MaterialCompiler> m_fluidHlsl;
        CRefPtr<CDX11MaterialCompiler> m_ambientHlsl;
        CRefPtr<CDX11MaterialCompiler> m_standardHlsl;
        CRefPtr<CFluidMaterialCompiler> m_fluid;
        CRefPtr<CAmbientMaterialCompiler> m_ambient;
        CRefPtr<CStandardMaterialCompiler> m_standard;
        SMaterialSettings m_settings;
        SMaterialCompilerContext m_context;
        std::string m_vertex;
        std::string m_pixel;
    };

    TEST_F(MaterialKindCompilers, FluidTargetsCompileOnlyForTheForwardRuntime)
    {
        CRefPtr<CMaterialTarget> fluid = m_manager->createFluidMaterialTarget(5);
        // With subsystem 2 the wrong runtime ends in an exception, whereas the subsystems below
        // record an error in the context and return normally.
        EXPECT_EQ(thrownMessage<CInvalidOperationException>([&] { pass(*m_fluid, fluid.get(), 2, 2); }), "Invalid material runtime\n");

        // Subsystems 6 and 7 prepare nothing, so the runtime is refused by the pass itself.
        for (std::uint32_t subsystem : {6u, 7u})
        {
            pass(*m_fluid, fluid.get(), 2, subsystem);
            EXPECT_EQ(errors(), "Material runtime isn't supported by material compiler.\n");
            // An input id of -1 means that the error belongs to no particular input of the target.
            EXPECT_EQ(m_context.m_errors[0].m_inputId, -1);
            EXPECT_TRUE(m_vertex.empty() && m_pixel.empty());
        }

        CRefPtr<CMaterialTarget> standard = m_manager->createStandardMaterialTarget(5);
        // Runtime 1 is one the fluid compiler accepts, so the target type is the only thing left
        // to refuse.
        pass(*m_fluid, standard.get(), 1, 2);
        EXPECT_EQ(errors(), "Target type isn't supported by material compiler.\n");
        EXPECT_TRUE(m_vertex.empty() && m_pixel.empty());
    }

    TEST_F(MaterialKindCompilers, FluidStagesDisplaceAlongTheFrameAndDefaultTheirInputs)
    {
        m_settings.m_lightingModel = 5;
        CRefPtr<CMaterialTarget> fluid = m_manager->createFluidMaterialTarget(5);
        // Displacement x moves the vertex along the tangent, y along the normal and z along the
        // bitangent. A displacement of (0, 2, 0) therefore shifts it by twice the normal.
        const std::string displaced =
            "float4 vertexPos = float4(_orvane_input.positionObjectSpace.xyz + _orvane_input.tangent.xyz * _orvane_fluidDisp.x + "
            "_orvane_input.normalObjectSpace.xyz * _orvane_fluidDisp.y + _orvane_input.bitangent.xyz * _orvane_fluidDisp.z, 1.0);\n";

        pass(*m_fluid, fluid.get(), 1, 2);
        EXPECT_EQ(errors(), "");
        // Both pieces are searched as one string, so the zero default has to stand directly before
        // the line that uses it.
        EXPECT_NE(m_vertex.find("float3 _orvane_fluidDisp = float3(0.0, 0.0, 0.0);\n" + displaced), std::string::npos) << m_vertex;
        EXPECT_NE(m_vertex.find("float3 normalObjectSpace : NORMAL;"), std::string::npos) << m_vertex;
        EXPECT_NE(m_vertex.find("float4(vertexPos.xyz, 1.0)"), std::string::npos) << m_vertex;
        // These are the values of unlinked inputs: foam and reflection fall back to zero,
        // refraction to one, and the normal to the normalized view-space normal of the stage
        // input.
        for (const char* line : {"float3 _orvane_foam = float3(0.0, 0.0, 0.0);\n",
                                 "float3 _orvane_normal = normalize(_orvane_input.normalViewSpace.xyz);\n",
                                 "float3 _orvane_reflection = float3(0.0, 0.0, 0.0);\n",
                                 "float3 _orvane_refraction = float3(1.0, 1.0, 1.0);\n"})
        {
            EXPECT_NE(m_pixel.find(line), std::string::npos) << line << m_pixel;
        }
        EXPECT_EQ(m_pixel.find("_orvane_diffuse ="), std::string::npos) << "an unlinked diffuse is not declared";

        // Input 0 is the displacement. Once it is linked, the line that applies it stays the same
        // and only the zero default has to disappear.
        fluid->setInput(0, makeConstantVectorNode(0.0f, 2.0f, 0.0f, 0.0f).get(), TMaterialValueType::Float3);
        pass(*m_fluid, fluid.get(), 1, 0);
        EXPECT_NE(m_vertex.find(displaced), std::string::npos) << m_vertex;
        EXPECT_EQ(m_vertex.find("_orvane_fluidDisp = float3(0.0, 0.0, 0.0)"), std::string::npos) << "the linked displacement is compiled";
    }

    TEST_F(MaterialKindCompilers, FluidTransparencyHasAFixedBlendTypeInBlendModes1And3)
    {
        CRefPtr<CMaterialTarget> fluid = m_manager->createFluidMaterialTarget(5);
        // Input 8 is the transparency; it is linked so that every pass below has a transparency to
        // declare.
        fluid->setInput(8, makeConstantFloatNode(0.5f).get(), TMaterialValueType::Float);
        for (std::uint32_t blendMode = 0; blendMode < 4; ++blendMode)
        {
            m_settings.m_blendMode = blendMode;
            pass(*m_fluid, fluid.get(), 1, 0);
            EXPECT_NE(m_pixel.find("float _orvane_transparency = "), std::string::npos) << blendMode;
            // The count demands exactly one declaration in modes 1 and 3 and none in modes 0 and
            // 2; a plain find would let a duplicate through.
            EXPECT_EQ(countOf(m_pixel, "float _orvane_blendType = 1.0;\n"), blendMode == 1 || blendMode == 3 ? 1u : 0u) << blendMode;
        }
        CRefPtr<CMaterialTarget> standard = m_manager->createStandardMaterialTarget(5);
        // The emitter is called directly, without pass(), so the context is prepared by hand. Its
        // target is a standard one, which the fluid compiler refuses with an error instead of an
        // exception.
        m_context.reset();
        m_context.m_target = standard.get();
        CStringWriter text;
        m_fluid->emitTargetTransparency(m_context, text, "_orvane_transparency");
        EXPECT_EQ(errors(), "This operation isn't supported by this target.\n");
    }

    TEST_F(MaterialKindCompilers, FluidMaterialsCannotCallOtherMaterials)
    {
        CRefPtr<CMaterialNode> node = makeConstantFloatNode(1.0f);
        m_context.reset();
        m_fluid->gatherCalledMaterial(node.get(), m_context);
        // This check is an ASSERT because the next line reads the first error, which has to exist.
        ASSERT_EQ(errors(), "Target type isn't supported by material compiler.\n");
        EXPECT_EQ(m_context.m_errors[0].m_nodeId, node->getManagedID());
    }

    TEST_F(MaterialKindCompilers, StandardBlendTypeIsCompiledInBlendModes1And3)
    {
        CRefPtr<CMaterialTarget> standard = m_manager->createStandardMaterialTarget(5);
        standard->setInput(8, makeConstantFloatNode(0.5f).get(), TMaterialValueType::Float);
        for (std::uint32_t blendMode = 0; blendMode < 4; ++blendMode)
        {
            m_settings.m_blendMode = blendMode;
            pass(*m_standard, standard.get(), 1, 0);
            // The standard compiler writes the constant as 1, while the fluid compiler writes 1.0,
            // so the two tests need different strings.
            EXPECT_EQ(countOf(m_pixel, "float _orvane_blendType = 1;\n"), blendMode == 1 || blendMode == 3 ? 1u : 0u) << blendMode;
        }
    }

    TEST_F(MaterialKindCompilers, AmbientLightsAddOneTermPerDirectionalLightInTheLightListPasses)
    {
        // The term adds the light's colour times the ambient value, once for the light at the
        // current index.
        const std::string term = "_orvane_output.renderTarget0.xyz += _orvane_lightProperties[_orvane_lightIndex].xyz * _orvane_ambient;\n";
        CRefPtr<CMaterialTarget> ambient = m_manager->createAmbientMaterialTarget(5);
        CRefPtr<CMaterialTarget> standard = m_manager->createStandardMaterialTarget(5);
        for (CMaterialTarget* target : {ambient.get(), standard.get()})
        {
            // Both targets get the same input 0, so any difference in the texts below would come
            // from the compiler and not from the material.
            target->setInput(0, makeConstantVectorNode(0.5f, 0.5f, 0.5f, 1.0f).get(), TMaterialValueType::Float4);
        }

        // Unlinked, the ambient kind writes what the standard kind writes.
        for (std::uint32_t subsystem : {0u, 2u, 3u, 4u, 5u})
        {
            pass(*m_standard, standard.get(), 1, subsystem);
            // The standard texts are copied because the ambient pass overwrites m_vertex and
            // m_pixel.
            const std::string vertex = m_vertex;
            const std::string pixel = m_pixel;
            pass(*m_ambient, ambient.get(), 1, subsystem);
            EXPECT_EQ(m_pixel, pixel) << subsystem;
            EXPECT_EQ(m_vertex, vertex) << subsystem;
        }

        // Input 10 is the ambient value. Linking it is what makes the term appear, and then only
        // in subsystems 2 and 3.
        ambient->setInput(10, makeConstantVectorNode(0.1f, 0.2f, 0.3f, 1.0f).get(), TMaterialValueType::Float3);
        for (std::uint32_t subsystem : {0u, 1u, 2u, 3u, 4u, 5u, 8u})
        {
            pass(*m_ambient, ambient.get(), 1, subsystem);
            EXPECT_EQ(errors(), "") << subsystem;
            EXPECT_EQ(countOf(m_pixel, term), subsystem == 2 || subsystem == 3 ? 1u : 0u) << subsystem << m_pixel;
        }
        // The loop ended with subsystem 8, whose text has no term, so subsystem 2 is compiled
        // again before positions are compared.
        pass(*m_ambient, ambient.get(), 1, 2);
        EXPECT_NE(m_pixel.find("float3 _orvane_ambient = "), std::string::npos);
        // The term has to lie after the label of case 0 and before that of case 1.
        EXPECT_LT(m_pixel.find("case 0:"), m_pixel.find(term)) << "the term belongs to the directional case";
        EXPECT_GT(m_pixel.find("case 1:"), m_pixel.find(term));

        // The directional light of subsystem 7 is not a light list.
        m_settings.m_lightingModel = 2;
        pass(*m_ambient, ambient.get(), 1, 7);
        EXPECT_EQ(countOf(m_pixel, term), 0u);
        // Nor is the deferred runtime.
        m_settings.m_lightingModel = 0;
        // Runtime 2 is accepted here, unlike in the fluid compiler, but its text carries no
        // ambient term.
        pass(*m_ambient, ambient.get(), 2, 0);
        EXPECT_EQ(countOf(m_pixel, term), 0u);
    }
} // namespace MaterialKindCompilersTest
