#pragma once

#include "IRenderer/3DRenderer/Materials/CMaterialNode.h"

#include "IKernel/Types/CNameTag.h"

namespace Orvane::Engine
{
    // Samples a slice (input 1) of a named 2D texture array at the coordinates on input 0.
    class CMaterialNodeSampleTextureArray2D : public CMaterialNode
    {
    public:
        CMaterialNodeSampleTextureArray2D();

        std::uint32_t getOperationID() const override { return 52; }
        TMaterialValueType getOutputType() const override { return TMaterialValueType::Float4; }
        CRefPtr<CMaterialNode> clone() const override;

        // The empty and the unnamed tag are refused.
        virtual void setTexture(const CNameTag& texture);

        CNameTag m_texture;

    protected:
        CMaterialNodeSampleTextureArray2D(const CMaterialNodeSampleTextureArray2D& source) = default;
    };
} // namespace Orvane::Engine
