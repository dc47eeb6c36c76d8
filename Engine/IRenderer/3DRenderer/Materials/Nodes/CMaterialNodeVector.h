#pragma once

#include "IRenderer/3DRenderer/Materials/CMaterialNode.h"

namespace Orvane::Engine
{
    // Builds a float2 (37), float3 (38) or float4 (39) from an optional leading vector on input 0 and
    // one float input per component; the leading vector supplies as many components as it has.
    class CMaterialNodeVector : public CMaterialNode
    {
    public:
        explicit CMaterialNodeVector(std::uint32_t operation);

        std::uint32_t getOperationID() const override { return m_operation; }
        TMaterialValueType getOutputType() const override;
        CRefPtr<CMaterialNode> clone() const override;

        std::uint32_t m_operation;

    protected:
        CMaterialNodeVector(const CMaterialNodeVector& source) = default;
    };
} // namespace Orvane::Engine
