#pragma once

#include "IRenderer/3DRenderer/Materials/CRenderMaterial.h"

namespace Orvane::Engine
{
    // A render material whose targets are CParticleMaterialTargets (the standard inputs and "Spin"); its
    // kind name is "Particle". Every shader model from 1 to 6 has a slot.
    class CParticleMaterial : public CRenderMaterial
    {
    public:
        CParticleMaterial(CNameTag name, C3DRenderer* renderer) : CRenderMaterial(name, renderer) {}

        // Models 1 to 6; another throws CInvalidArgumentException.
        CRefPtr<CMaterialTarget>& getOrCreateTarget(std::uint32_t shaderModel) override;
        CRefPtr<CRenderMaterial> clone() const override;
        CNameTag getKindName() const override { return CNameTag("Particle"); }

    protected:
        CParticleMaterial(const CParticleMaterial& source) = default;
    };
} // namespace Orvane::Engine
