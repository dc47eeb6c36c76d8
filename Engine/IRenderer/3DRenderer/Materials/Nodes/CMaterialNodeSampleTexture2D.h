#pragma once

#include "IRenderer/3DRenderer/Materials/CMaterialNode.h"

#include "IKernel/Types/CNameTag.h"

namespace Orvane::Engine
{
    // The name every texture slot holds until a real texture is given.
    extern const char* const MaterialDummyTextureName;

    // Samples a named 2D texture at the coordinates on input 0.
    class CMaterialNodeSampleTexture2D : public CMaterialNode
    {
    public:
        CMaterialNodeSampleTexture2D();

        std::uint32_t getOperationID() const override { return 5; }
        TMaterialValueType getOutputType() const override { return TMaterialValueType::Float4; }
        CRefPtr<CMaterialNode> clone() const override;

        // The empty and the unnamed tag are refused.
        virtual void setTexture(const CNameTag& texture);

        CNameTag m_texture;

        // Throws for the empty and the unnamed tag; every sampling node refuses them alike.
        static void _checkTextureName(const CNameTag& texture);

    protected:
        CMaterialNodeSampleTexture2D(const CMaterialNodeSampleTexture2D& source) = default;
    };
} // namespace Orvane::Engine
