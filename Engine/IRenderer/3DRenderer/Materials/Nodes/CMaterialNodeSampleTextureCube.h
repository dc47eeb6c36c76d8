#pragma once

#include "IRenderer/3DRenderer/Materials/CMaterialNode.h"

#include "IKernel/Types/CNameTag.h"

namespace Orvane::Engine
{
    // Samples a named cube texture in the direction on input 0.
    class CMaterialNodeSampleTextureCube : public CMaterialNode
    {
    public:
        CMaterialNodeSampleTextureCube();

        std::uint32_t getOperationID() const override { return 40; }
        TMaterialValueType getOutputType() const override { return TMaterialValueType::Float4; }
        CRefPtr<CMaterialNode> clone() const override;

        // The empty and the unnamed tag are refused.
        virtual void setTexture(const CNameTag& texture);

        CNameTag m_texture;

    protected:
        CMaterialNodeSampleTextureCube(const CMaterialNodeSampleTextureCube& source) = default;
    };
} // namespace Orvane::Engine
