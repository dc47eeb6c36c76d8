/*
 * Declares the normal and the three projected values as inputs, and works out the output type from
 * the mode and, when blending by weights, from what is linked.
 */
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeTriPlanar.h"

namespace Orvane::Engine
{
    CMaterialNodeTriPlanar::CMaterialNodeTriPlanar()
    {
        _declareInput(TMaterialValueType::Float3);
        _declareInput(TMaterialValueType::SameAsSource);
        _declareInput(TMaterialValueType::SameAsSource);
        _declareInput(TMaterialValueType::SameAsSource);
    }

    TMaterialValueType CMaterialNodeTriPlanar::getOutputType() const
    {
        // Any mode other than Weights gives a normal, whatever is linked.
        if (m_mode != Weights)
        {
            return TMaterialValueType::Float3;
        }
        std::uint32_t widest = 0;
        // Starts at 1 because the normal does not affect the width; Float, Float3 and an unlinked
        // input give three components.
        for (std::uint32_t i = 1; i <= 3 && i < getInputCount(); ++i)
        {
            const TMaterialValueType type = _getInputType(i);
            if (type != TMaterialValueType::None)
            {
                const std::uint32_t count = getComponentCount(type);
                if (count > 4)
                {
                    return TMaterialValueType::None;
                }
                widest = count > widest ? count : widest;
            }
        }
        return getTypeFromComponentCount(widest);
    }
} // namespace Orvane::Engine
