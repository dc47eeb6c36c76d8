/*
 * A leaf node without inputs, whose two settings choose the vertex's coordinate set and how many
 * of its components are used; by default two components of set 0.
 */
#pragma once

#include "IRenderer/3DRenderer/Materials/CMaterialNode.h"

namespace Orvane::Engine
{
    // A texture-coordinate set of the vertex, with 1 to 4 components.
    class CMaterialNodeTexCoord : public CMaterialNode
    {
    public:
        CMaterialNodeTexCoord() = default;

        std::uint32_t getOperationID() const override { return 9; }
        TMaterialValueType getOutputType() const override;
        CRefPtr<CMaterialNode> clone() const override;

        // Has to stay within 1 to 4.
        std::uint32_t m_componentCount = 2;
        // 0 to 15.
        std::uint32_t m_uvSet = 0;

    protected:
        CMaterialNodeTexCoord(const CMaterialNodeTexCoord& source) = default;
    };
} // namespace Orvane::Engine
