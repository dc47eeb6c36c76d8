#pragma once

#include "IRenderer/3DRenderer/Materials/CMaterialNodeLink.h"
#include "IRenderer/3DRenderer/Materials/TMaterialValueType.h"

#include "IKernel/Patterns/CManaged.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CNameTag.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CMaterialManager;
    class CMaterialNode;
    class CRenderMaterial;

    // One named input slot of a target.
    struct SMaterialTargetInput
    {
        static constexpr std::uint32_t UndeclaredID = 0xFFFFFFFFu;

        std::uint32_t id = UndeclaredID;
        CNameTag name;
        // The shader variable the compiler writes the slot's value into.
        CNameTag variableName;
        // From the last node of the slot's graph; it has no destination.
        CRefPtr<CMaterialNodeLink> link;
        TMaterialValueType valueType = TMaterialValueType::None;
    };

    // The end of a material's graphs for one shader model: named slots, each fed by a sub-graph. The
    // target holds its slots' links and through them the graphs, which it dismantles when it goes.
    class CMaterialTarget : public CManaged
    {
    public:
        explicit CMaterialTarget(std::uint32_t shaderModel);
        // A copy of any kind: same slots, an independent copy of every graph, the source's manager.
        CMaterialTarget(const CMaterialTarget& source);
        ~CMaterialTarget() override;
        CMaterialTarget& operator=(const CMaterialTarget&) = delete;

        // Grows the slot list to at least id + 1 slots and declares the slot, dropping its link.
        virtual void declareInput(std::uint32_t id, const CNameTag& name, TMaterialValueType type, const CNameTag& variable);
        // Links the node's output into the slot, replacing what was there; a null node only unlinks.
        virtual void setInput(std::uint32_t id, CMaterialNode* node, TMaterialValueType linkType);
        // Gives the first slot of that name another shader variable.
        virtual void setVariableName(const CNameTag& name, const CNameTag& variable);
        virtual std::uint32_t getInputCount() const;
        virtual const CNameTag& getInputName(std::uint32_t index) const;
        virtual const CRefPtr<CMaterialNodeLink>& getInputLink(std::uint32_t index) const;
        virtual TMaterialValueType getInputValueType(std::uint32_t index) const;
        // The empty tag when no slot has the name.
        virtual CNameTag getVariableName(const CNameTag& name) const;
        // Null when no slot has the name.
        virtual CRefPtr<CMaterialNodeLink> getInputLink(const CNameTag& name) const;
        virtual std::uint32_t getLinkedInputCount() const;
        // A slot is linked, or the owning material's lighting model is 2.
        virtual bool isUsed() const;
        // Dismantles every slot's graph; the slots stay declared.
        virtual void clearInputs();
        // Whether a slot that takes part in lighting is linked.
        virtual bool needsLighting() const;

        const SMaterialTargetInput& getInput(std::uint32_t index) const { return m_inputs[index]; }
        bool isInputLinked(const CNameTag& name) const;

        CRenderMaterial* m_material = nullptr;
        std::uint32_t m_shaderModel;

    protected:
        void _releaseSlot(SMaterialTargetInput& slot, bool dismantle);

        CArray<SMaterialTargetInput> m_inputs;
    };

    // Diffuse, Normal, Specular, SpecPower, Emissive, IndexOfRefraction, AbsorptionCoefficient,
    // AmbientOcclusion, Transparency, BlendType, Metallic, Displacement.
    class CStandardMaterialTarget : public CMaterialTarget
    {
    public:
        explicit CStandardMaterialTarget(std::uint32_t shaderModel);
        explicit CStandardMaterialTarget(const CMaterialTarget& source) : CMaterialTarget(source) {}

        bool needsLighting() const override;
    };

    // The standard slots with slot 10 declared as Ambient by its factory.
    class CAmbientMaterialTarget : public CStandardMaterialTarget
    {
    public:
        explicit CAmbientMaterialTarget(std::uint32_t shaderModel) : CStandardMaterialTarget(shaderModel) {}
        explicit CAmbientMaterialTarget(const CMaterialTarget& source) : CStandardMaterialTarget(source) {}

        // Slot 10 as the factories declare it.
        void declareAmbientInput();
    };

    // The standard slots plus slot 12 "Spin", declared by create.
    class CParticleMaterialTarget : public CStandardMaterialTarget
    {
    public:
        explicit CParticleMaterialTarget(std::uint32_t shaderModel) : CStandardMaterialTarget(shaderModel) {}
        explicit CParticleMaterialTarget(const CMaterialTarget& source) : CStandardMaterialTarget(source) {}

        // Registered with the manager (none when null).
        static CRefPtr<CParticleMaterialTarget> create(CMaterialManager* manager, std::uint32_t shaderModel);
    };

    // Displacement, Diffuse, Normal, Specular, SpecPower, Emissive, Reflection, IndexOfRefraction and
    // Transparency, which the fluid compilers also read as the foam colour.
    class CFluidMaterialTarget : public CMaterialTarget
    {
    public:
        explicit CFluidMaterialTarget(std::uint32_t shaderModel);
        explicit CFluidMaterialTarget(const CMaterialTarget& source) : CMaterialTarget(source) {}

        bool needsLighting() const override;
    };

    // Slot 0 the blended normal, slot 1 the blended result.
    class CBlendedMaterialTarget : public CMaterialTarget
    {
    public:
        explicit CBlendedMaterialTarget(std::uint32_t shaderModel);
        explicit CBlendedMaterialTarget(const CMaterialTarget& source) : CMaterialTarget(source) {}

        bool needsLighting() const override { return true; }
    };
} // namespace Orvane::Engine
