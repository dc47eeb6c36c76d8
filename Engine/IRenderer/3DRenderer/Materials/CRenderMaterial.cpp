/*
 * Keeps a material's targets in an array indexed by shader model minus one and picks the one that
 * serves a requested model. Targets enter through setTarget, which _cloneTargetsInto also uses.
 * Both lookups return a reference, either to a slot of m_targets or to one shared empty pointer,
 * so a held reference shows later changes to its slot.
 */
#include "IRenderer/3DRenderer/Materials/CRenderMaterial.h"

#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"

#include "IKernel/Debugging/CException.h"

namespace Orvane::Engine
{
    namespace
    {
        const CRefPtr<CMaterialTarget> EmptySlot;
    }

    CRenderMaterial::CRenderMaterial(CNameTag name, C3DRenderer* renderer)
        : CNamed(name, CNameTag("RenderMaterial")), m_renderer(renderer)
    {
    }

    // Leaves the targets behind because each has a single m_material pointer and so can belong to
    // one material only.
    CRenderMaterial::CRenderMaterial(const CRenderMaterial& source)
        : CNamed(CNameTag::fromID(CNameTag::UnnamedID), CNameTag("RenderMaterial")),
          m_compiledName(source.m_compiledName), m_settings(source.m_settings), m_renderer(source.m_renderer)
    {
    }

    CRenderMaterial::~CRenderMaterial()
    {
        for (CRefPtr<CMaterialTarget>& target : m_targets)
        {
            target = nullptr;
        }
    }

    CMaterialManager* CRenderMaterial::_getMaterialManager()
    {
        return CMaterialManager::getCurrent();
    }

    void CRenderMaterial::setTarget(CMaterialTarget* target)
    {
        if (target == nullptr)
        {
            return;
        }
        // Must come before the subtraction below: model 0 would wrap to a huge unsigned index.
        if (target->m_shaderModel < 1 || target->m_shaderModel > TargetSlotCount)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid shader model of a material target\n");
        }
        m_targets[target->m_shaderModel - 1] = target;
        target->m_material = this;
    }

    const CRefPtr<CMaterialTarget>& CRenderMaterial::findTarget(std::uint32_t shaderModel) const
    {
        // Model 9 starts at slot 6, while model 0 skips the loop and gives the empty slot.
        const std::uint32_t top = shaderModel < TargetSlotCount ? shaderModel : TargetSlotCount;
        for (std::uint32_t slot = top; slot > 0; --slot)
        {
            if (m_targets[slot - 1])
            {
                return m_targets[slot - 1];
            }
        }
        return EmptySlot;
    }

    const CRefPtr<CMaterialTarget>& CRenderMaterial::findNearestTarget(std::uint32_t shaderModel) const
    {
        const CRefPtr<CMaterialTarget>& below = findTarget(shaderModel);
        if (below)
        {
            return below;
        }
        // The index is zero-based, so it starts one model above the request: for 3 it tries
        // indices 3 and 4, which hold models 4 and 5.
        for (std::uint32_t slot = shaderModel; slot <= 4; ++slot)
        {
            if (m_targets[slot])
            {
                return m_targets[slot];
            }
        }
        return EmptySlot;
    }
} // namespace Orvane::Engine
