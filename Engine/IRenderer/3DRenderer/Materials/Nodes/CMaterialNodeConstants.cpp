/*
 * Holds the out-of-line clone and output-type bodies of the constant nodes and of
 * CMaterialNodeTexCoord, where each clone copy-constructs its own concrete class and hands it back
 * as a CMaterialNode reference.
 */
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeConstants.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeTexCoord.h"

namespace Orvane::Engine
{
    CRefPtr<CMaterialNode> CMaterialNodeConstantFloat::clone() const
    {
        return CRefPtr<CMaterialNode>::adopt(new CMaterialNodeConstantFloat(*this));
    }

    CRefPtr<CMaterialNode> CMaterialNodeConstantVector4DF::clone() const
    {
        return CRefPtr<CMaterialNode>::adopt(new CMaterialNodeConstantVector4DF(*this));
    }

    CRefPtr<CMaterialNode> CMaterialNodeConstantParameter::clone() const
    {
        return CRefPtr<CMaterialNode>::adopt(new CMaterialNodeConstantParameter(*this));
    }

    TMaterialValueType CMaterialNodeTexCoord::getOutputType() const
    {
        // The range check comes first, so getTypeFromComponentCount sees only 1 to 4; a count of 0
        // or 5 gives None.
        return (m_componentCount >= 1 && m_componentCount <= 4) ? getTypeFromComponentCount(m_componentCount)
                                                                : TMaterialValueType::None;
    }

    CRefPtr<CMaterialNode> CMaterialNodeTexCoord::clone() const
    {
        return CRefPtr<CMaterialNode>::adopt(new CMaterialNodeTexCoord(*this));
    }
} // namespace Orvane::Engine
