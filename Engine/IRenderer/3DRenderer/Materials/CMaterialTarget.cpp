/*
 * Implements the end points of a material graph: a target is an indexed set of named slots, each
 * with a type, a shader variable name and at most one link from a node. Constructors and factories
 * declare the slots, callers plug nodes in by id with setInput, and the lookups by name tell what
 * is linked and under which variable. Links into slots have no destination node, so the target
 * itself must take them out of the source's output list, which _releaseSlot does for every path
 * that empties a slot.
 */
#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"

#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Materials/CMaterialNode.h"
#include "IRenderer/3DRenderer/Materials/CRenderMaterial.h"

#include "IKernel/Debugging/CException.h"

namespace Orvane::Engine
{
    namespace
    {
        // One row of a slot table. The id is not stored, since declareSlots uses the row's
        // position as the id.
        struct SSlotDeclaration
        {
            const char* name;
            const char* variable;
            TMaterialValueType type;
        };

        // Row order is part of the contract: Diffuse is id 0, Metallic 10 and Displacement 11.
        // Inserting a row shifts the ids of all rows after it, while setInput callers and the
        // fixed ids further down address slots by number.
        constexpr SSlotDeclaration StandardSlots[] = {
            {"Diffuse", "_orvane_diffuse", TMaterialValueType::Float4},
            {"Normal", "_orvane_normal", TMaterialValueType::Float4},
            {"Specular", "_orvane_specular", TMaterialValueType::Float4},
            {"SpecPower", "_orvane_specularPower", TMaterialValueType::Float},
            {"Emissive", "_orvane_emissive", TMaterialValueType::Float4},
            {"IndexOfRefraction", "_orvane_refraction", TMaterialValueType::Float4},
            {"AbsorptionCoefficient", "_orvane_absorption", TMaterialValueType::Float4},
            {"AmbientOcclusion", "_orvane_ambientOcclusion", TMaterialValueType::Float},
            {"Transparency", "_orvane_transparency", TMaterialValueType::Float},
            {"BlendType", "_orvane_blendType", TMaterialValueType::Float},
            {"Metallic", "_orvane_metallic", TMaterialValueType::Float},
            {"Displacement", "_orvane_displacement", TMaterialValueType::Float4},
        };

        // The ids differ from the standard table: Displacement is 0 here and Diffuse 1, so an id
        // is only meaningful together with the kind of target.
        constexpr SSlotDeclaration FluidSlots[] = {
            {"Displacement", "_orvane_fluidDisp", TMaterialValueType::Float4},
            {"Diffuse", "_orvane_diffuse", TMaterialValueType::Float4},
            {"Normal", "_orvane_normal", TMaterialValueType::Float4},
            {"Specular", "_orvane_specular", TMaterialValueType::Float4},
            {"SpecPower", "_orvane_specularPower", TMaterialValueType::Float},
            {"Emissive", "_orvane_emissive", TMaterialValueType::Float4},
            {"Reflection", "_orvane_reflection", TMaterialValueType::Float4},
            {"IndexOfRefraction", "_orvane_refraction", TMaterialValueType::Float4},
            {"Foam", "_orvane_foam", TMaterialValueType::Float4},
        };

        template <std::size_t N> void declareSlots(CMaterialTarget& target, const SSlotDeclaration (&slots)[N])
        {
            for (std::uint32_t i = 0; i < N; ++i)
            {
                target.declareInput(i, slots[i].name, slots[i].type, slots[i].variable);
            }
        }

        const CRefPtr<CMaterialNodeLink> NoLink;
    } // namespace

    CMaterialTarget::CMaterialTarget(std::uint32_t shaderModel) : m_shaderModel(shaderModel) {}

    CMaterialTarget::CMaterialTarget(const CMaterialTarget& source)
        : CManaged(), m_material(source.m_material), m_shaderModel(source.m_shaderModel)
    {
        setManager(source.getManager());
        for (std::uint64_t i = 0; i < source.m_inputs.getSize(); ++i)
        {
            const SMaterialTargetInput& from = source.m_inputs[i];
            SMaterialTargetInput slot;
            slot.id = from.id;
            slot.name = from.name;
            slot.variableName = from.variableName;
            slot.valueType = from.valueType;
            // The slot is stored first and without its link, because setInput checks the id
            // against the slots already present and makes a new link to the cloned node.
            m_inputs.add(std::move(slot));
            if (from.link && from.link->getSource() != nullptr)
            {
                CRefPtr<CMaterialNode> copy = from.link->getSource()->clone();
                setInput(from.id, copy.get(), from.link->getValueType());
            }
        }
    }

    CMaterialTarget::~CMaterialTarget()
    {
        for (std::uint64_t i = 0; i < m_inputs.getSize(); ++i)
        {
            _releaseSlot(m_inputs[i], true);
        }
    }

    // Empties a slot. With dismantle the source node also loses its inputs, and so does everything
    // upstream of it, which breaks the cycles that would keep those nodes alive. Without it the
    // node stays wired and can be plugged in elsewhere.
    void CMaterialTarget::_releaseSlot(SMaterialTargetInput& slot, bool dismantle)
    {
        const CRefPtr<CMaterialNodeLink> link = slot.link;
        if (!link)
        {
            return;
        }
        if (dismantle && link->getSource() != nullptr)
        {
            link->getSource()->disconnectUpstream();
        }
        // The source's output list and the link hold each other, so clearing the slot alone would
        // leave both alive.
        CMaterialNode::_removeFromSourceOutputs(link.get());
        slot.link = nullptr;
    }

    void CMaterialTarget::declareInput(std::uint32_t id, const CNameTag& name, TMaterialValueType type, const CNameTag& variable)
    {
        // Grows the list just far enough: declaring id 12 on a target with 12 slots makes 13. The
        // sum is done in 64 bits so that the highest id cannot wrap to 0.
        if (m_inputs.getSize() < static_cast<std::uint64_t>(id) + 1)
        {
            m_inputs.setSize(static_cast<std::uint64_t>(id) + 1);
        }
        SMaterialTargetInput& slot = m_inputs[id];
        // Declaring an id again replaces the slot, so a link made for the old meaning must not
        // carry over.
        _releaseSlot(slot, false);
        slot.id = id;
        slot.name = name;
        slot.valueType = type;
        slot.variableName = variable;
    }

    void CMaterialTarget::setInput(std::uint32_t id, CMaterialNode* node, TMaterialValueType linkType)
    {
        if (id >= m_inputs.getSize())
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid material target's input slot ID\n");
        }
        // The old node keeps its own inputs here. The caller needs its own reference to the new
        // node, since this may drop the last one when the same node is plugged in again.
        _releaseSlot(m_inputs[id], false);
        if (node == nullptr)
        {
            return;
        }
        CRefPtr<CMaterialNodeLink> link = CRefPtr<CMaterialNodeLink>::adopt(new CMaterialNodeLink(node, nullptr, linkType));
        link->setManager(getManager());
        m_inputs[id].link = link;
        // The node's list gets the link too, the counterpart of what _releaseSlot removes.
        node->_addOutputLink(link.get());
    }

    void CMaterialTarget::setVariableName(const CNameTag& name, const CNameTag& variable)
    {
        for (std::uint64_t i = 0; i < m_inputs.getSize(); ++i)
        {
            if (m_inputs[i].name == name)
            {
                m_inputs[i].variableName = variable;
                return;
            }
        }
        // An unknown name raises here, while getVariableName answers it with a default CNameTag
        // and getInputLink with an empty link.
        ORVANE_RAISE(CInvalidArgumentException, "Could not find a valid slot with that name\n");
    }

    std::uint32_t CMaterialTarget::getInputCount() const
    {
        return static_cast<std::uint32_t>(m_inputs.getSize());
    }

    const CNameTag& CMaterialTarget::getInputName(std::uint32_t index) const
    {
        return m_inputs[index].name;
    }

    const CRefPtr<CMaterialNodeLink>& CMaterialTarget::getInputLink(std::uint32_t index) const
    {
        return m_inputs[index].link;
    }

    TMaterialValueType CMaterialTarget::getInputValueType(std::uint32_t index) const
    {
        return m_inputs[index].valueType;
    }

    CNameTag CMaterialTarget::getVariableName(const CNameTag& name) const
    {
        for (std::uint64_t i = 0; i < m_inputs.getSize(); ++i)
        {
            if (m_inputs[i].name == name)
            {
                return m_inputs[i].variableName;
            }
        }
        return CNameTag();
    }

    CRefPtr<CMaterialNodeLink> CMaterialTarget::getInputLink(const CNameTag& name) const
    {
        for (std::uint64_t i = 0; i < m_inputs.getSize(); ++i)
        {
            if (m_inputs[i].name == name)
            {
                return m_inputs[i].link;
            }
        }
        return NoLink;
    }

    bool CMaterialTarget::isInputLinked(const CNameTag& name) const
    {
        return static_cast<bool>(getInputLink(name));
    }

    std::uint32_t CMaterialTarget::getLinkedInputCount() const
    {
        std::uint32_t count = 0;
        for (std::uint64_t i = 0; i < m_inputs.getSize(); ++i)
        {
            if (m_inputs[i].link)
            {
                ++count;
            }
        }
        return count;
    }

    bool CMaterialTarget::isUsed() const
    {
        if (getLinkedInputCount() > 0)
        {
            return true;
        }
        // Lighting model 2 makes a target count as used even with no slot linked. A target without
        // a material depends on its links alone.
        return m_material != nullptr && m_material->m_settings.m_lightingModel == 2;
    }

    // Unlinks the slots but keeps them declared, so the target can be wired again. When one node
    // feeds two slots, the first release takes its upstream apart and the second finds only the
    // link left to remove.
    void CMaterialTarget::clearInputs()
    {
        for (std::uint64_t i = 0; i < m_inputs.getSize(); ++i)
        {
            _releaseSlot(m_inputs[i], true);
        }
    }

    bool CMaterialTarget::needsLighting() const
    {
        return true;
    }

    CStandardMaterialTarget::CStandardMaterialTarget(std::uint32_t shaderModel) : CMaterialTarget(shaderModel)
    {
        declareSlots(*this, StandardSlots);
    }

    // One linked slot of the four is enough. A target with only Emissive linked answers false.
    bool CStandardMaterialTarget::needsLighting() const
    {
        return isInputLinked("Diffuse") || isInputLinked("Specular") || isInputLinked("IndexOfRefraction") ||
               isInputLinked("AbsorptionCoefficient");
    }

    void CAmbientMaterialTarget::declareAmbientInput()
    {
        // In the standard table id 10 is Metallic, so on a target that has those slots this
        // declaration replaces it, and a lookup of "Metallic" then finds nothing.
        declareInput(10, "Ambient", TMaterialValueType::Float3, "_orvane_ambient");
    }

    CRefPtr<CParticleMaterialTarget> CParticleMaterialTarget::create(CMaterialManager* manager, std::uint32_t shaderModel)
    {
        CRefPtr<CParticleMaterialTarget> target = CRefPtr<CParticleMaterialTarget>::adopt(new CParticleMaterialTarget(shaderModel));
        // Id 12 is the first one after the standard table, whose ids end at 11.
        target->declareInput(12, "Spin", TMaterialValueType::Float, "_orvane_spin");
        target->setManager(manager);
        return target;
    }

    CFluidMaterialTarget::CFluidMaterialTarget(std::uint32_t shaderModel) : CMaterialTarget(shaderModel)
    {
        // The table has just declared id 8 as Foam, and this second declaration renames it.
        // Lookups by name must use "Transparency", as "Foam" no longer matches a slot.
        declareSlots(*this, FluidSlots);
        // Slot 8 carries the transparency, or the foam colour the fluid compilers read from it.
        declareInput(8, "Transparency", TMaterialValueType::Float, "_orvane_transparency");
    }

    // Differs from the standard test in asking for Reflection instead of AbsorptionCoefficient.
    // With only Displacement linked the answer is false.
    bool CFluidMaterialTarget::needsLighting() const
    {
        return isInputLinked("Diffuse") || isInputLinked("Specular") || isInputLinked("Reflection") ||
               isInputLinked("IndexOfRefraction");
    }

    CBlendedMaterialTarget::CBlendedMaterialTarget(std::uint32_t shaderModel) : CMaterialTarget(shaderModel)
    {
        declareInput(0, "BlendedNormal", TMaterialValueType::Float4, "_orvane_blendedNormal");
        declareInput(1, "BlendedResult", TMaterialValueType::Float4, "_orvane_blendedResult");
    }
} // namespace Orvane::Engine
