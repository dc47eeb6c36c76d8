#pragma once

#include "IRenderer/3DRenderer/Materials/CRenderMaterial.h"

namespace Orvane::Engine
{
    // A render material whose targets are CFluidMaterialTargets; its kind name is "Fluid".
    class CFluidMaterial : public CRenderMaterial
    {
    public:
        CFluidMaterial(CNameTag name, C3DRenderer* renderer) : CRenderMaterial(name, renderer) {}

        CRefPtr<CMaterialTarget>& getOrCreateTarget(std::uint32_t shaderModel) override;
        CRefPtr<CRenderMaterial> clone() const override;
        CNameTag getKindName() const override { return CNameTag("Fluid"); }

    protected:
        CFluidMaterial(const CFluidMaterial& source) = default;
    };
} // namespace Orvane::Engine
