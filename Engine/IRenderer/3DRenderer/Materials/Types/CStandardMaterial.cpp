/*
 * Hands out standard targets by shader model from 2 upward, creating a missing one through the
 * manager, and clones a material with its targets.
 */
#include "IRenderer/3DRenderer/Materials/Types/CStandardMaterial.h"

#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"

#include "IKernel/Debugging/CException.h"

namespace Orvane::Engine
{
    CRefPtr<CMaterialTarget>& CStandardMaterial::getOrCreateTarget(std::uint32_t shaderModel)
    {
        // Model 1 has a slot but is refused. Refusing 0 also keeps the unsigned shaderModel - 1
        // from wrapping to a huge index.
        if (shaderModel <= 1)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid shader model, materials do not supporter older targets anymore\n");
        }
        if (shaderModel > TargetSlotCount)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid shader model of a material target\n");
        }
        CRefPtr<CMaterialTarget>& slot = m_targets[shaderModel - 1];
        if (!slot)
        {
            if (CMaterialManager* manager = _getMaterialManager())
            {
                setTarget(manager->createStandardMaterialTarget(shaderModel).get());
            }
        }
        // An empty slot is returned when no target could be made, where CAmbientMaterial raises
        // instead.
        return slot;
    }

    CRefPtr<CRenderMaterial> CStandardMaterial::clone() const
    {
        CRefPtr<CRenderMaterial> copy = CRefPtr<CRenderMaterial>::adopt(new CStandardMaterial(*this));
        _cloneTargetsInto<CStandardMaterialTarget>(*copy);
        return copy;
    }
} // namespace Orvane::Engine
