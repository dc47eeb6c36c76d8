#pragma once

#include "IRenderer/3DRenderer/Materials/CMaterialNode.h"

namespace Orvane::Engine
{
    // One-operand maths; the operation id selects the function (negate, sine, normalize ...).
    class CMaterialNodeUnaryBasicMath : public CMaterialNodeUnaryOp
    {
    public:
        explicit CMaterialNodeUnaryBasicMath(std::uint32_t operation = 0) : m_operation(operation) {}

        std::uint32_t getOperationID() const override { return m_operation; }
        TMaterialValueType getOutputType() const override;
        CRefPtr<CMaterialNode> clone() const override;

        std::uint32_t m_operation;

    protected:
        CMaterialNodeUnaryBasicMath(const CMaterialNodeUnaryBasicMath& source) = default;
    };

    // Two-operand maths; the operation id selects add, multiply, min, pow ...
    class CMaterialNodeBinaryBasicMath : public CMaterialNodeBinaryOp
    {
    public:
        explicit CMaterialNodeBinaryBasicMath(std::uint32_t operation = 0) : m_operation(operation) {}

        std::uint32_t getOperationID() const override { return m_operation; }
        TMaterialValueType getOutputType() const override;
        CRefPtr<CMaterialNode> clone() const override;

        std::uint32_t m_operation;

    protected:
        CMaterialNodeBinaryBasicMath(const CMaterialNodeBinaryBasicMath& source) = default;
    };

    // Linear interpolation between inputs 0 and 1 by the factor on input 2.
    class CMaterialNodeInterpolate : public CMaterialNode
    {
    public:
        CMaterialNodeInterpolate();

        std::uint32_t getOperationID() const override { return 16; }
        TMaterialValueType getOutputType() const override;
        CRefPtr<CMaterialNode> clone() const override;

    protected:
        CMaterialNodeInterpolate(const CMaterialNodeInterpolate& source) = default;
    };
} // namespace Orvane::Engine
