/*
 * Adds value arguments as typed inputs of the call node, and texture arguments to a separate list
 * that takes up no input.
 */
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeFunctionCall.h"

#include "IKernel/Debugging/CException.h"

namespace Orvane::Engine
{
    std::uint32_t CMaterialNodeFunctionCall::addArgument(TMaterialValueType type)
    {
        // Checked before _declareInput, so a refused type adds no input; SameAsSource would leave
        // the argument's type open.
        if (type == TMaterialValueType::None || type == TMaterialValueType::SameAsSource)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Function call material node needs explicit link type\n");
        }
        return _declareInput(type);
    }

    void CMaterialNodeFunctionCall::addTextureArgument(const CString& name, std::uint32_t type, std::uint32_t scope)
    {
        TMaterialNodeFuncCallTexArg argument;
        argument.name = name;
        argument.type = type;
        argument.scope = scope;
        m_textureArguments.add(std::move(argument));
    }
} // namespace Orvane::Engine
