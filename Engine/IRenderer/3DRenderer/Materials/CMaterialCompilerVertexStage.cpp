// The vertex stage of the generated shaders and the pieces of stage code other emitters share: target
// inputs as typed locals, the displaced position and texture-coordinate access.

#include "IRenderer/3DRenderer/Materials/CMaterialCompiler.h"
#include "IRenderer/3DRenderer/Materials/CMaterialCompilerInstructions.h"
#include "IRenderer/3DRenderer/Materials/CMaterialNode.h"
#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeCompiler.h"

#include "IKernel/Types/CStringWriter.h"

namespace Orvane::Engine
{
    namespace MaterialCompilerVertexStage
    {
        constexpr int ChannelFloat4 = 1;
        constexpr int ChannelFloat3 = 2;
        constexpr int ChannelFloat = 8;
        constexpr std::uint32_t NoNode = 0xFFFFFFFFu;
    } // namespace MaterialCompilerVertexStage

    void CMaterialCompiler::compileInput(SMaterialCompilerContext& context, CStringWriter& text, int nodeId,
                                         CMaterialNodeLink* link, const char* variable, int channelType, int flags,
                                         const char* defaultValue)
    {
        using namespace MaterialCompilerVertexStage;
        context.m_inputId = nodeId;
        const bool linked = link != nullptr && link->getSource() != nullptr;
        if (linked)
        {
            CStringWriter statements;
            CStringWriter declaration;
            switch (channelType)
            {
            case ChannelFloat4:
                m_nodeCompiler->declareFloat4Local(context, declaration, statements, link, variable);
                break;
            case ChannelFloat3:
                m_nodeCompiler->declareFloat3Local(context, declaration, statements, link, variable);
                break;
            case ChannelFloat:
                declaration.printf("float %s = ", variable);
                m_nodeCompiler->writeFloatValue(context, declaration, statements, link);
                declaration.write(";\n");
                break;
            default:
                addError(context, context.m_inputId, link->getSource()->getManagedID(), "Invalid channel type");
                break;
            }
            text.write(statements.getString());
            text.write(declaration.getString());
        }
        else if (defaultValue != nullptr)
        {
            switch (channelType)
            {
            case ChannelFloat4:
                text.printf("%s %s = %s(%s);\n", m_instructions->float4TypeName(), variable, m_instructions->float4TypeName(),
                            defaultValue);
                break;
            case ChannelFloat3:
                text.printf("%s %s = %s(%s);\n", m_instructions->float3TypeName(), variable, m_instructions->float3TypeName(),
                            defaultValue);
                break;
            case ChannelFloat:
                text.printf("float %s = %s;\n", variable, defaultValue);
                break;
            default:
                addError(context, context.m_inputId, NoNode, "Invalid channel type");
                break;
            }
        }
        if ((linked || defaultValue != nullptr) && (flags & 1) != 0)
        {
            text.printf("%s.xyz *= %s.w; // pre-multiply alpha\n", variable, variable);
        }
        onInputCompiled(context, text, nodeId, link, variable, channelType, flags, defaultValue);
    }

    void CMaterialCompiler::onInputCompiled(SMaterialCompilerContext&, CStringWriter&, int, CMaterialNodeLink*, const char*, int, int,
                                            const char*)
    {
    }

    const char* CMaterialCompiler::emitVertexDisplacement(SMaterialCompilerContext& context, CStringWriter& text)
    {
        if (!context.m_hasDisplacement)
        {
            return nullptr;
        }
        static const CNameTag displacement("Displacement");
        const CNameTag variable = context.m_target != nullptr ? context.m_target->getVariableName(displacement) : CNameTag();
        text.printf("%s _orvane_vertexDispObj = ", m_instructions->float3TypeName());
        m_instructions->writeStageInputValue(context, text, TMaterialBuiltinValue::Position, TMaterialSpaceCoord::Object, 0);
        text.printf(" + %s;\n", variable.isEmptyOrUnnamed() ? "" : variable.getString().getBuffer());
        return "_orvane_vertexDispObj";
    }

    void CMaterialCompiler::emitTexCoord(SMaterialCompilerContext& context, CStringWriter& text, int index, int componentCount)
    {
        if (componentCount != 0)
        {
            context.addTexCoordSlot(index + 1, CString(), static_cast<std::uint32_t>(componentCount),
                                    static_cast<std::uint32_t>(context.m_stageMask));
        }
        m_instructions->writeStageInputValue(context, text, TMaterialBuiltinValue::TexCoord, TMaterialSpaceCoord::Object,
                                             static_cast<std::uint32_t>(index));
    }
} // namespace Orvane::Engine
