// One material node compiled on its own into a target that draws the node's value, for tools and debug views.

#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CShaderManager.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/CMaterialCompiler.h"
#include "IRenderer/3DRenderer/Materials/CMaterialCompilerInstructions.h"
#include "IRenderer/3DRenderer/Materials/CMaterialNode.h"
#include "IRenderer/3DRenderer/Materials/CMaterialNodeLink.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeCompiler.h"
#include "IRenderer/3DRenderer/Materials/SMaterialSettings.h"

#include "IKernel/Types/CStringWriter.h"

namespace Orvane::Engine
{
    namespace MaterialCompilerNodeTarget
    {
        // Name of the shader local that receives the node's result as a float4; its declaration
        // and the copy to the render target must agree on it.
        constexpr const char* Value = "_orvane_diffuse";

        // Types without a colour to show: none, matrices and the unresolved "same as source".
        bool hasDrawableOutput(const CMaterialNode* node)
        {
            // A null node counts as not drawable, so the caller takes the same black fallback as
            // for a matrix node.
            if (node == nullptr)
            {
                return false;
            }
            const TMaterialValueType type = node->getOutputType();
            return type != TMaterialValueType::None && type != TMaterialValueType::Float4x4 &&
                   type != TMaterialValueType::SameAsSource;
        }
    } // namespace MaterialCompilerNodeTarget

    // Writes the pixel stage first and the vertex stage second, then compiles both. A missing
    // shader manager, a failed shader or a failed technique gives a null reference, while
    // parameter conflicts raise from bindPassParameters.
    CRefPtr<CCompiledMaterialTarget> CMaterialCompiler::compileNodeTarget(CMaterialNode* node, int shaderModel)
    {
        using namespace MaterialCompilerNodeTarget;
        CMaterialCompilerInstructions& instructions = *m_instructions;
        SMaterialCompilerContext context;
        context.reset();
        // The context keeps a pointer to these default settings, so they have to live as long as
        // the context is used. The compile flags of both shaders come from the same object.
        const SMaterialSettings settings;
        context.m_settings = &settings;
        context.m_runtime = 1;
        context.m_subsystem = 0;
        context.m_shaderModel = shaderModel;
        context.m_hasDiffuse = true;
        // The mask is one bit per stage, 1 << stage: pixel stage 1 gives 2, and vertex stage 0
        // further down gives 1. Change the two fields together.
        context.m_stage = 1;
        context.m_stageMask = 2;
        context.registerInclude("$StdShaderLib/lightingHelpers.$ShaderHeaderExt", 2);
        registerBuiltinParameters(context);

        CStringWriter output;
        instructions.writeStageOutputValue(context, output, TMaterialBuiltinValue::RenderTarget, TMaterialSpaceCoord::Object, 0);
        CStringWriter pixelBody;
        if (hasDrawableOutput(node))
        {
            context.m_inputId = 0;
            CRefPtr<CMaterialNodeLink> link =
                CRefPtr<CMaterialNodeLink>::adopt(new CMaterialNodeLink(node, nullptr, TMaterialValueType::SameAsSource));
            collectLinkTextures(link.get(), context);
            CStringWriter statements;
            CStringWriter declaration;
            m_nodeCompiler->declareFloat4Local(context, declaration, statements, link.get(), Value);
            // The statements go in ahead of the declaration, so that whatever they compute exists
            // before the local is initialised from it.
            pixelBody.write(statements.getString());
            pixelBody.write(declaration.getString());
            pixelBody.printf("%s = %s;\n", output.getString(), Value);
        }
        else
        {
            // Opaque black: a Float4x4 node, for example, gives a pixel body of just this
            // assignment.
            pixelBody.printf("%s = %s(0, 0, 0, 1);\n", output.getString(), instructions.float4TypeName());
        }
        CStringWriter pixelHeader;
        CStringWriter pixelDeclarations;
        // The header step is handed the finished body, so it has to come after the last write to
        // pixelBody.
        emitHeader(context, pixelBody, pixelHeader, pixelDeclarations);
        context.clear();

        context.m_stage = 0;
        context.m_stageMask = 1;
        CStringWriter vertexBody;
        emitVertexBody(context, vertexBody);
        CString pixelText;
        CString vertexText;
        // Both results are CString and the vertex text comes first, so swapping the two would
        // still compile.
        _finishPass(context, pixelHeader, pixelDeclarations, vertexBody, vertexText, pixelText);

        CShaderManager* shaders = m_renderer != nullptr ? m_renderer->getShaderManager() : nullptr;
        if (shaders == nullptr)
        {
            return CRefPtr<CCompiledMaterialTarget>();
        }
        const CNameTag unnamed = CNameTag::fromID(CNameTag::UnnamedID);
        const auto model = static_cast<TShaderModel>(shaderModel);
        CRefPtr<CVertexShader> vertex = shaders->createVertexShaderFromSource(unnamed, vertexText, model, settings.m_shaderCompileFlags, nullptr);
        CRefPtr<CPixelShader> pixel = shaders->createPixelShaderFromSource(unnamed, pixelText, model, settings.m_shaderCompileFlags, nullptr);
        if (!vertex || !pixel)
        {
            return CRefPtr<CCompiledMaterialTarget>();
        }
        CRefPtr<CShaderTechnique> technique = shaders->createTechnique(unnamed, vertex.get(), pixel.get(), nullptr);
        if (!technique)
        {
            return CRefPtr<CCompiledMaterialTarget>();
        }
        CRefPtr<CCompiledMaterialTarget> target = CRefPtr<CCompiledMaterialTarget>::adopt(new CCompiledMaterialTarget(m_renderer, shaderModel));
        target->setManager(getManager());
        // Subsystem 0 matches the m_subsystem set at the top. This call also hands the technique
        // to the target, so the target is not ready to use before it.
        bindPassParameters(context, target.get(), 0, technique.get());
        return target;
    }
} // namespace Orvane::Engine
