#pragma once

#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/SMaterialSettings.h"

#include "IKernel/Patterns/CNamed.h"
#include "IKernel/Patterns/CRefPtr.h"

#include <cstdint>

namespace Orvane::Engine
{
    class C3DRenderer;
    class CMaterialManager;

    // The uncompiled description of a surface: one target per shader model (slot model - 1) and the
    // settings the compiler reads.
    class CRenderMaterial : public CNamed
    {
    public:
        static constexpr std::uint32_t TargetSlotCount = 6;

        CRenderMaterial(CNameTag name, C3DRenderer* renderer);
        ~CRenderMaterial() override;
        CRenderMaterial& operator=(const CRenderMaterial&) = delete;

        // The slot of the model, with a target of the kind created when it is empty and a material
        // manager exists.
        virtual CRefPtr<CMaterialTarget>& getOrCreateTarget(std::uint32_t shaderModel) = 0;
        virtual CRefPtr<CRenderMaterial> clone() const = 0;
        virtual CNameTag getKindName() const = 0;

        // Stores the target in the slot of its shader model and becomes its owner.
        void setTarget(CMaterialTarget* target);
        // The highest non-empty slot at or below the model, else a shared empty slot.
        const CRefPtr<CMaterialTarget>& findTarget(std::uint32_t shaderModel) const;
        // As findTarget; when that finds nothing, the lowest non-empty slot from the model up to slot 4.
        const CRefPtr<CMaterialTarget>& findNearestTarget(std::uint32_t shaderModel) const;
        const CRefPtr<CMaterialTarget>& getTargetSlot(std::uint32_t slot) const { return m_targets[slot]; }

        C3DRenderer* getRenderer() const { return m_renderer; }
        TMaterialRuntime getRuntime() const { return m_settings.getRuntime(); }

        CNameTag m_compiledName;
        SMaterialSettings m_settings;

    protected:
        // Unnamed, same renderer, compiled name and settings, empty slots.
        CRenderMaterial(const CRenderMaterial& source);

        // The manager targets are created through; null when there is none.
        static CMaterialManager* _getMaterialManager();
        // Fills the empty slots of a clone with copies of this material's targets, made by the factory.
        template <typename TTarget> void _cloneTargetsInto(CRenderMaterial& copy) const
        {
            for (std::uint32_t i = 0; i < TargetSlotCount; ++i)
            {
                if (m_targets[i])
                {
                    CRefPtr<CMaterialTarget> target = CRefPtr<CMaterialTarget>::adopt(new TTarget(*m_targets[i]));
                    copy.setTarget(target.get());
                }
            }
        }

        C3DRenderer* m_renderer;
        CRefPtr<CMaterialTarget> m_targets[TargetSlotCount];
    };
} // namespace Orvane::Engine
