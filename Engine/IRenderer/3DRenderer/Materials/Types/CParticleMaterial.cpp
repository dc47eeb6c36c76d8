/*
 * Hands out particle targets by shader model, creating a missing one on request, and clones a
 * material with its targets.
 */
#include "IRenderer/3DRenderer/Materials/Types/CParticleMaterial.h"

#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"

#include "IKernel/Debugging/CException.h"

namespace Orvane::Engine
{
    CRefPtr<CMaterialTarget>& CParticleMaterial::getOrCreateTarget(std::uint32_t shaderModel)
    {
        if (shaderModel < 1 || shaderModel > TargetSlotCount)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid shader model of a material target\n");
        }
        CRefPtr<CMaterialTarget>& slot = m_targets[shaderModel - 1];
        if (!slot)
        {
            if (CMaterialManager* manager = _getMaterialManager())
            {
                // The target class builds itself here with the manager as an argument, whereas the
                // other material kinds ask the manager to create theirs.
                setTarget(CParticleMaterialTarget::create(manager, shaderModel).get());
            }
        }
        // Without a manager or a created target the slot is returned empty.
        return slot;
    }

    CRefPtr<CRenderMaterial> CParticleMaterial::clone() const
    {
        CRefPtr<CRenderMaterial> copy = CRefPtr<CRenderMaterial>::adopt(new CParticleMaterial(*this));
        _cloneTargetsInto<CParticleMaterialTarget>(*copy);
        return copy;
    }
} // namespace Orvane::Engine
