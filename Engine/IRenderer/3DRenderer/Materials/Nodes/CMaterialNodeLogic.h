#pragma once

#include "IRenderer/3DRenderer/Materials/CMaterialNode.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeConstants.h"

namespace Orvane::Engine
{
    // A colour constant given in sRGB; the compiler writes its colour channels linear.
    class CMaterialNodeConstantColor : public CMaterialNodeConstantVector4DF
    {
    public:
        CMaterialNodeConstantColor() = default;

        std::uint32_t getOperationID() const override { return 15; }
        CRefPtr<CMaterialNode> clone() const override
        {
            return CRefPtr<CMaterialNode>::adopt(new CMaterialNodeConstantColor(*this));
        }

    protected:
        CMaterialNodeConstantColor(const CMaterialNodeConstantColor& source) = default;
    };

    // Compares two scalars (inputs 0 and 1) and takes input 2 when the comparison holds, else input 3.
    class CMaterialNodeIfElse : public CMaterialNode
    {
    public:
        enum class TComparison : std::uint32_t
        {
            Equal = 0,
            NotEqual = 1,
            Less = 2,
            LessOrEqual = 3,
            Greater = 4,
            GreaterOrEqual = 5,
        };

        CMaterialNodeIfElse();

        std::uint32_t getOperationID() const override { return 46; }
        // The type of the value taken when the comparison holds.
        TMaterialValueType getOutputType() const override { return _getInputType(2); }
        CRefPtr<CMaterialNode> clone() const override { return CRefPtr<CMaterialNode>::adopt(new CMaterialNodeIfElse(*this)); }

        TComparison m_comparison = TComparison::Equal;

    protected:
        CMaterialNodeIfElse(const CMaterialNodeIfElse& source) = default;
    };

    // Picks one of the candidates on inputs 1 to 8 by the selector on input 0: below 1 the first
    // linked candidate, below 2 the next, and so on.
    class CMaterialNodeSelect : public CMaterialNode
    {
    public:
        static constexpr std::uint32_t CandidateCount = 8;

        CMaterialNodeSelect();

        std::uint32_t getOperationID() const override { return 59; }
        // The type of the first linked candidate.
        TMaterialValueType getOutputType() const override;
        CRefPtr<CMaterialNode> clone() const override { return CRefPtr<CMaterialNode>::adopt(new CMaterialNodeSelect(*this)); }

    protected:
        CMaterialNodeSelect(const CMaterialNodeSelect& source) = default;
    };
} // namespace Orvane::Engine
