/*
 * Leaf nodes of a material graph that declare no inputs and yield a value held in the node or
 * named by an id. The operation id and the output type describe a node to its reader, and clone
 * duplicates it through the protected copy constructor.
 */
#pragma once

#include "IRenderer/3DRenderer/Materials/CMaterialNode.h"

#include "IKernel/Maths/3D/SVec4DF.h"

namespace Orvane::Engine
{
    class CMaterialNodeConstantFloat : public CMaterialNode
    {
    public:
        CMaterialNodeConstantFloat() = default;

        std::uint32_t getOperationID() const override { return 13; }
        TMaterialValueType getOutputType() const override { return TMaterialValueType::Float; }
        CRefPtr<CMaterialNode> clone() const override;

        float m_value = 1.0f;

    protected:
        CMaterialNodeConstantFloat(const CMaterialNodeConstantFloat& source) = default;
    };

    class CMaterialNodeConstantVector4DF : public CMaterialNode
    {
    public:
        CMaterialNodeConstantVector4DF() = default;

        std::uint32_t getOperationID() const override { return 14; }
        TMaterialValueType getOutputType() const override { return TMaterialValueType::Float4; }
        CRefPtr<CMaterialNode> clone() const override;

        SVec4DF m_value{1.0f, 1.0f, 1.0f, 1.0f};

    protected:
        // Protected rather than private, so that a derived class such as
        // CMaterialNodeConstantColor can default its own copy constructor while outside code has
        // to go through clone.
        CMaterialNodeConstantVector4DF(const CMaterialNodeConstantVector4DF& source) = default;
    };

    // A value the compiler provides by id; 64 is the light-occluder factor.
    class CMaterialNodeConstantParameter : public CMaterialNode
    {
    public:
        static constexpr std::uint32_t LightOcclusionFactor = 64;

        explicit CMaterialNodeConstantParameter(std::uint32_t operation = LightOcclusionFactor) : m_operation(operation) {}

        std::uint32_t getOperationID() const override { return m_operation; }
        TMaterialValueType getOutputType() const override
        {
            // Only id 64 has a known type here; a node built with 65, say, reports None, so a new
            // id needs its own case.
            return m_operation == LightOcclusionFactor ? TMaterialValueType::Float : TMaterialValueType::None;
        }
        CRefPtr<CMaterialNode> clone() const override;

        // Both the operation id and the output type follow this field, so changing it later
        // changes both.
        std::uint32_t m_operation;

    protected:
        CMaterialNodeConstantParameter(const CMaterialNodeConstantParameter& source) = default;
    };
} // namespace Orvane::Engine
