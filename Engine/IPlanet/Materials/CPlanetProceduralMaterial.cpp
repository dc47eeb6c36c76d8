/*
 * Keeps eight procedural input slots on top of a standard material, each with a texture size, a
 * pixel format and a link to the graph that fills it. setProceduralInput() fills a slot, and the
 * getters read it back through getProceduralInput(), so reads and writes pass the same range
 * check. A slot owns its link, and the destructor unhooks the links that are set.
 */
#include "IPlanet/Materials/CPlanetProceduralMaterial.h"

#include "IPlanet/Materials/CPlanetLayeredMaterial.h"

#include "IRenderer/3DRenderer/Materials/CMaterialNode.h"

#include "IKernel/Debugging/CException.h"

namespace Orvane::Engine
{
    namespace
    {
        // One unsigned test covers both ends: slot -1 arrives as 4294967295 and fails like 8 does,
        // while 0 to 7 pass.
        void checkSlot(std::uint32_t index)
        {
            if (index >= CPlanetProceduralMaterial::InputCount)
            {
                ORVANE_RAISE(CInvalidArgumentException, "Invalid procedural input slot ID\n");
            }
        }
    } // namespace

    CPlanetProceduralMaterial::CPlanetProceduralMaterial(CNameTag name, C3DRenderer* renderer)
        : CStandardMaterial(name, renderer)
    {
    }

    CPlanetProceduralMaterial::~CPlanetProceduralMaterial()
    {
        // Out of the sources' lists too, so a graph goes with its last outside reference.
        for (SPlanetProceduralInput& input : m_inputs)
        {
            if (input.m_link)
            {
                // The source node is told first, while the slot's reference still keeps the link
                // alive.
                CMaterialNode::_removeFromSourceOutputs(input.m_link.get());
                input.m_link = nullptr;
            }
        }
    }

    void CPlanetProceduralMaterial::setProceduralInput(std::int32_t slot, std::int32_t textureSize, std::int32_t pixelFormat,
                                                       CMaterialNode* node, TMaterialValueType linkType)
    {
        // Checked before anything is written, so a bad slot throws and leaves the material as it
        // was.
        checkSlot(static_cast<std::uint32_t>(slot));
        SPlanetProceduralInput& input = m_inputs[slot];
        input.m_textureSize = textureSize;
        input.m_pixelFormat = pixelFormat;
        input.m_slot = slot;
        replacePlanetMaterialLink(input.m_link, node, linkType);
    }

    // The reference points into this material's own array: it must not outlive the material, and
    // it shows later changes to the slot.
    const SPlanetProceduralInput& CPlanetProceduralMaterial::getProceduralInput(std::uint32_t index) const
    {
        checkSlot(index);
        return m_inputs[index];
    }

    const CNameTag& CPlanetProceduralMaterial::getProceduralInputName(std::uint32_t index) const
    {
        return getProceduralInput(index).m_name;
    }

    // Null for a slot without a link. The slot keeps its ownership, so the caller must not release
    // the pointer.
    CMaterialNodeLink* CPlanetProceduralMaterial::getProceduralInputLink(std::uint32_t index) const
    {
        return getProceduralInput(index).m_link.get();
    }

    std::uint32_t CPlanetProceduralMaterial::getProceduralInputValue(std::uint32_t index) const
    {
        return getProceduralInput(index).m_value;
    }

    // Zero until the slot is first set, as is the format.
    std::int32_t CPlanetProceduralMaterial::getProceduralInputSize(std::uint32_t index) const
    {
        return getProceduralInput(index).m_textureSize;
    }

    std::int32_t CPlanetProceduralMaterial::getProceduralInputFormat(std::uint32_t index) const
    {
        return getProceduralInput(index).m_pixelFormat;
    }
} // namespace Orvane::Engine
