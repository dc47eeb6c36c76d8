/*
 * Hands out targets by shader model from 2 upward, creating a missing one through the material
 * manager, and clones a material together with its targets.
 */
#include "IRenderer/3DRenderer/Materials/Types/CAmbientMaterial.h"

#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"

#include "IKernel/Debugging/CException.h"

namespace Orvane::Engine
{
    CRefPtr<CMaterialTarget>& CAmbientMaterial::getOrCreateTarget(std::uint32_t shaderModel)
    {
        if (shaderModel <= 1)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid shader model, materials do not supporter older targets anymore\n");
        }
        if (shaderModel > TargetSlotCount)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid shader model of a material target\n");
        }
        // Model n sits at index n - 1, so model 2 uses m_targets[1]. The reference is read again
        // after setTarget, which must have stored the new target in this same slot.
        CRefPtr<CMaterialTarget>& slot = m_targets[shaderModel - 1];
        if (!slot)
        {
            if (CMaterialManager* manager = _getMaterialManager())
            {
                setTarget(manager->createAmbientMaterialTarget(shaderModel).get());
            }
        }
        // Still empty without a manager or when creation gave nothing; raising keeps callers from
        // receiving an empty slot.
        if (!slot)
        {
            ORVANE_RAISE(CInvalidOperationException, "Failed to create ambient material target\n");
        }
        return slot;
    }

    CRefPtr<CRenderMaterial> CAmbientMaterial::clone() const
    {
        CRefPtr<CRenderMaterial> copy = CRefPtr<CRenderMaterial>::adopt(new CAmbientMaterial(*this));
        _cloneTargetsInto<CAmbientMaterialTarget>(*copy);
        return copy;
    }
} // namespace Orvane::Engine
