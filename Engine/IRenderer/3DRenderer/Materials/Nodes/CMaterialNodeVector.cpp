/*
 * Builds the vector node for operations 37 to 39; the operation number sets both the count of
 * float inputs and the output type.
 */
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeVector.h"

#include "IKernel/Debugging/CException.h"

namespace Orvane::Engine
{
    CMaterialNodeVector::CMaterialNodeVector(std::uint32_t operation) : m_operation(operation)
    {
        if (operation < 37 || operation > 39)
        {
            ORVANE_RAISE(CInternalErrorException, "Invalid id for a vector operation!\n");
        }
        _declareInput(TMaterialValueType::SameAsSource);
        // Operation 37 declares 2 floats, 38 declares 3 and 39 declares 4, so with the leading
        // vector the node has 3, 4 or 5 inputs.
        for (std::uint32_t i = 0; i < operation - 35; ++i)
        {
            _declareInput(TMaterialValueType::Float);
        }
    }

    TMaterialValueType CMaterialNodeVector::getOutputType() const
    {
        switch (m_operation)
        {
        case 37:
            return TMaterialValueType::Float2;
        case 38:
            return TMaterialValueType::Float3;
        // Stands for 39, as the constructor refuses other numbers.
        default:
            return TMaterialValueType::Float4;
        }
    }

    CRefPtr<CMaterialNode> CMaterialNodeVector::clone() const
    {
        return CRefPtr<CMaterialNode>::adopt(new CMaterialNodeVector(*this));
    }
} // namespace Orvane::Engine
