#pragma once

#include "IRenderer/3DRenderer/Materials/CMaterialNode.h"
#include "IRenderer/3DRenderer/Materials/CRenderMaterial.h"

namespace Orvane::Engine
{
    // Another material's surface, inlined where the node is read: its lit colour in the light passes,
    // its emissive value in the others.
    class CMaterialNodeMaterialCall : public CMaterialNode
    {
    public:
        CMaterialNodeMaterialCall() = default;

        std::uint32_t getOperationID() const override { return 49; }
        TMaterialValueType getOutputType() const override { return TMaterialValueType::Float3; }
        CRefPtr<CMaterialNode> clone() const override
        {
            return CRefPtr<CMaterialNode>::adopt(new CMaterialNodeMaterialCall(*this));
        }

        // The called material; a copy calls the same one.
        CRefPtr<CRenderMaterial> m_material;

    protected:
        CMaterialNodeMaterialCall(const CMaterialNodeMaterialCall& source) = default;
    };
} // namespace Orvane::Engine
