/*
 * One leaf node class serves three vertex values, with the operation passed to the constructor
 * choosing among them. That number is returned as the operation id and also decides the output
 * type, while the space is only stored here. Clones copy both.
 */
#pragma once

#include "IRenderer/3DRenderer/Materials/CMaterialCompilerInstructions.h"
#include "IRenderer/3DRenderer/Materials/CMaterialNode.h"

namespace Orvane::Engine
{
    // A value of the vertex: its colour (6), its position (33) or its normal (34) in a coordinate space.
    class CMaterialNodeVertexInput : public CMaterialNode
    {
    public:
        static constexpr std::uint32_t Color = 6;
        static constexpr std::uint32_t Position = 33;
        static constexpr std::uint32_t Normal = 34;

        // The operation is stored as given, so callers should pass one of the three constants
        // above.
        CMaterialNodeVertexInput(std::uint32_t operation, TMaterialSpaceCoord space) : m_operation(operation), m_space(space) {}

        std::uint32_t getOperationID() const override { return m_operation; }
        TMaterialValueType getOutputType() const override
        {
            // Colour and position both take the Float4 branch.
            return m_operation == Normal ? TMaterialValueType::Float3 : TMaterialValueType::Float4;
        }
        CRefPtr<CMaterialNode> clone() const override
        {
            return CRefPtr<CMaterialNode>::adopt(new CMaterialNodeVertexInput(*this));
        }

        std::uint32_t m_operation;
        TMaterialSpaceCoord m_space;

    protected:
        CMaterialNodeVertexInput(const CMaterialNodeVertexInput& source) = default;
    };
} // namespace Orvane::Engine
