#pragma once

#include "IRenderer/3DRenderer/Materials/CRenderMaterial.h"

namespace Orvane::Engine
{
    // A render material whose targets are CStandardMaterialTargets; its kind name is "Standard".
    class CStandardMaterial : public CRenderMaterial
    {
    public:
        CStandardMaterial(CNameTag name, C3DRenderer* renderer) : CRenderMaterial(name, renderer) {}

        CRefPtr<CMaterialTarget>& getOrCreateTarget(std::uint32_t shaderModel) override;
        CRefPtr<CRenderMaterial> clone() const override;
        CNameTag getKindName() const override { return CNameTag("Standard"); }

    protected:
        CStandardMaterial(const CStandardMaterial& source) = default;
    };
} // namespace Orvane::Engine
