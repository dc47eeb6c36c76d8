#pragma once

#include "IPlanet/Materials/SPlanetMaterialSettings.h"

#include "IRenderer/3DRenderer/Materials/Types/CStandardMaterial.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CMaterialNode;
    class CMaterialNodeLink;

    // One graph rendered into a texture of its own size and pixel format (a DXGI format number).
    struct SPlanetProceduralInput
    {
        std::int32_t m_slot = -1;
        CNameTag m_name;
        CNameTag m_secondName;
        CRefPtr<CMaterialNodeLink> m_link;
        std::uint32_t m_value = 0;
        std::int32_t m_textureSize = 0;
        std::int32_t m_pixelFormat = 0;
    };

    // A standard surface material with up to eight procedural inputs (stars, clouds, gas giants).
    class CPlanetProceduralMaterial : public CStandardMaterial
    {
    public:
        static constexpr std::uint32_t InputCount = 8;

        CPlanetProceduralMaterial(CNameTag name, C3DRenderer* renderer);
        ~CPlanetProceduralMaterial() override;
        CPlanetProceduralMaterial(const CPlanetProceduralMaterial&) = delete;

        // Stores size, format and slot id, then replaces the slot's link; a null node leaves it unlinked.
        virtual void setProceduralInput(std::int32_t slot, std::int32_t textureSize, std::int32_t pixelFormat,
                                        CMaterialNode* node, TMaterialValueType linkType);
        virtual const CNameTag& getProceduralInputName(std::uint32_t index) const;
        virtual CMaterialNodeLink* getProceduralInputLink(std::uint32_t index) const;
        virtual std::uint32_t getProceduralInputValue(std::uint32_t index) const;
        virtual std::int32_t getProceduralInputSize(std::uint32_t index) const;
        virtual std::int32_t getProceduralInputFormat(std::uint32_t index) const;
        const SPlanetProceduralInput& getProceduralInput(std::uint32_t index) const;

        SPlanetMaterialSettings m_planetSettings = SPlanetMaterialSettings::zero();

    private:
        SPlanetProceduralInput m_inputs[InputCount];
    };
} // namespace Orvane::Engine
