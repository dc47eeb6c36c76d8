#pragma once

#include "IRenderer/3DRenderer/Materials/CRenderMaterial.h"

namespace Orvane::Engine
{
    // A render material whose targets are CAmbientMaterialTargets; its kind name is "Standard".
    class CAmbientMaterial : public CRenderMaterial
    {
    public:
        CAmbientMaterial(CNameTag name, C3DRenderer* renderer) : CRenderMaterial(name, renderer) {}

        CRefPtr<CMaterialTarget>& getOrCreateTarget(std::uint32_t shaderModel) override;
        CRefPtr<CRenderMaterial> clone() const override;
        CNameTag getKindName() const override { return CNameTag("Standard"); }

    protected:
        CAmbientMaterial(const CAmbientMaterial& source) = default;
    };
} // namespace Orvane::Engine
