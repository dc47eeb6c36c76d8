/*
 * Two derivative nodes share one base that declares their single input and works out the output
 * type; the derived classes add only the operation id and a clone of their own type.
 */
#pragma once

#include "IRenderer/3DRenderer/Materials/CMaterialNode.h"

namespace Orvane::Engine
{
    // Screen-space derivative of input 0 along x (47) or y (48).
    class CMaterialNodeDerivative : public CMaterialNode
    {
    public:
        TMaterialValueType getOutputType() const override
        {
            // The result has as many components as the linked input, because the type is rebuilt
            // from the input type's component count.
            return getTypeFromComponentCount(getComponentCount(_getInputType(0)));
        }

    protected:
        // Input 0 must exist before getOutputType reads it, so the base declares it for both
        // derived nodes.
        CMaterialNodeDerivative() { _declareInput(TMaterialValueType::SameAsSource); }
        CMaterialNodeDerivative(const CMaterialNodeDerivative& source) = default;
    };

    class CMaterialNodeDDX : public CMaterialNodeDerivative
    {
    public:
        CMaterialNodeDDX() = default;

        std::uint32_t getOperationID() const override { return 47; }
        CRefPtr<CMaterialNode> clone() const override { return CRefPtr<CMaterialNode>::adopt(new CMaterialNodeDDX(*this)); }

    protected:
        CMaterialNodeDDX(const CMaterialNodeDDX& source) = default;
    };

    class CMaterialNodeDDY : public CMaterialNodeDerivative
    {
    public:
        CMaterialNodeDDY() = default;

        std::uint32_t getOperationID() const override { return 48; }
        CRefPtr<CMaterialNode> clone() const override { return CRefPtr<CMaterialNode>::adopt(new CMaterialNodeDDY(*this)); }

    protected:
        CMaterialNodeDDY(const CMaterialNodeDDY& source) = default;
    };
} // namespace Orvane::Engine
