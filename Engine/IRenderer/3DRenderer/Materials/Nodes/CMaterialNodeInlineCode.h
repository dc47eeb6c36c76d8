/*
 * A node without declared inputs that carries a piece of shader text together with the type the
 * text is said to have.
 */
#pragma once

#include "IRenderer/3DRenderer/Materials/CMaterialNode.h"

namespace Orvane::Engine
{
    // Shader code written into the shader unchanged.
    class CMaterialNodeInlineCode : public CMaterialNode
    {
    public:
        CMaterialNodeInlineCode() = default;

        std::uint32_t getOperationID() const override { return 51; }
        TMaterialValueType getOutputType() const override { return m_outputType; }
        CRefPtr<CMaterialNode> clone() const override
        {
            return CRefPtr<CMaterialNode>::adopt(new CMaterialNodeInlineCode(*this));
        }

        CString m_code{"float4(1, 1, 1, 1)"};
        // Not derived from m_code, so set both together; the defaults agree, as four components
        // make a Float4.
        TMaterialValueType m_outputType = TMaterialValueType::Float4;

    protected:
        CMaterialNodeInlineCode(const CMaterialNodeInlineCode& source) = default;
    };
} // namespace Orvane::Engine
