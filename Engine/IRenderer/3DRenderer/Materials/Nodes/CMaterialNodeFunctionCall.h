#pragma once

#include "IRenderer/3DRenderer/Materials/CMaterialNode.h"

#include "IKernel/Types/CNameTag.h"

namespace Orvane::Engine
{
    // One texture argument of a function call.
    struct TMaterialNodeFuncCallTexArg
    {
        // Empty when added through addTextureArgument.
        CNameTag texture;
        // The shader variable of the texture.
        CString name;
        // Texture kind (1 a 2D texture, 6 a 2D texture array ...).
        std::uint32_t type = 0;
        // Parameter scope bits (1 global, 2 per object ...).
        std::uint32_t scope = 0;
    };

    // Calls a function of a shader library with one input per argument.
    class CMaterialNodeFunctionCall : public CMaterialNode
    {
    public:
        CMaterialNodeFunctionCall() = default;

        std::uint32_t getOperationID() const override { return 44; }
        TMaterialValueType getOutputType() const override { return m_returnType; }
        CRefPtr<CMaterialNode> clone() const override
        {
            return CRefPtr<CMaterialNode>::adopt(new CMaterialNodeFunctionCall(*this));
        }

        // Appends an input of that type; None and SameAsSource are refused.
        std::uint32_t addArgument(TMaterialValueType type);
        void addTextureArgument(const CString& name, std::uint32_t type, std::uint32_t scope);

        CString m_include;
        CString m_function;
        TMaterialValueType m_returnType = TMaterialValueType::Float4;
        CArray<TMaterialNodeFuncCallTexArg> m_textureArguments;

    protected:
        CMaterialNodeFunctionCall(const CMaterialNodeFunctionCall& source) = default;
    };
} // namespace Orvane::Engine
