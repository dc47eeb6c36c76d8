/*
 * Hands out fluid targets by shader model, model 1 included, creating a missing one on request,
 * and clones a material with its targets.
 */
#include "IRenderer/3DRenderer/Materials/Types/CFluidMaterial.h"

#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"

#include "IKernel/Debugging/CException.h"

namespace Orvane::Engine
{
    CRefPtr<CMaterialTarget>& CFluidMaterial::getOrCreateTarget(std::uint32_t shaderModel)
    {
        if (shaderModel < 1 || shaderModel > TargetSlotCount)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid shader model of a material target\n");
        }
        // Model 3, for example, uses index 2; setTarget has to fill this same slot for the new
        // target to be returned.
        CRefPtr<CMaterialTarget>& slot = m_targets[shaderModel - 1];
        if (!slot)
        {
            if (CMaterialManager* manager = _getMaterialManager())
            {
                setTarget(manager->createFluidMaterialTarget(shaderModel).get());
            }
        }
        // Can still be empty without a manager or after a failed creation, so callers must test
        // it.
        return slot;
    }

    CRefPtr<CRenderMaterial> CFluidMaterial::clone() const
    {
        CRefPtr<CRenderMaterial> copy = CRefPtr<CRenderMaterial>::adopt(new CFluidMaterial(*this));
        _cloneTargetsInto<CFluidMaterialTarget>(*copy);
        return copy;
    }
} // namespace Orvane::Engine
