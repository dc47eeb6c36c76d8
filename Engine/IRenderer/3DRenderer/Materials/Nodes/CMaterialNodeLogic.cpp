/*
 * Declares the inputs of the two choosing nodes and finds the output type of the select node from
 * its links.
 */
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeLogic.h"

namespace Orvane::Engine
{
    CMaterialNodeIfElse::CMaterialNodeIfElse()
    {
        // The order fixes the indices: scalars at 0 and 1, then the values at 2 and 3.
        _declareInput(TMaterialValueType::Float);
        _declareInput(TMaterialValueType::Float);
        _declareInput(TMaterialValueType::SameAsSource);
        _declareInput(TMaterialValueType::SameAsSource);
    }

    CMaterialNodeSelect::CMaterialNodeSelect()
    {
        _declareInput(TMaterialValueType::Float);
        for (std::uint32_t i = 0; i < CandidateCount; ++i)
        {
            _declareInput(TMaterialValueType::SameAsSource);
        }
    }

    TMaterialValueType CMaterialNodeSelect::getOutputType() const
    {
        // Starts at 1 to skip the selector; with only inputs 3 and 5 linked, input 3 decides the
        // type.
        for (std::uint32_t i = 1; i <= CandidateCount; ++i)
        {
            if (getInputSource(i) != nullptr)
            {
                return _getInputType(i);
            }
        }
        return TMaterialValueType::None;
    }
} // namespace Orvane::Engine
