#pragma once

#include "IPlanet/Materials/CCompiledPlanetMaterial.h"

#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/3D/SVec4DF.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CRenderTargetView;
    class CShaderTechnique;
    class CTerrainNode;

    // One procedural input as compiled: the texture it fills per terrain node (size 0: none) and its pass.
    struct SProceduralTextureEntry
    {
        std::int32_t m_textureSize = 0;
        std::int32_t m_pixelFormat = 0;
        CRefPtr<CShaderTechnique> m_technique;
    };

    // A compiled procedural planet material: the surface's own compiled target and states, and one pass per
    // procedural input that renders the input's graph into a node's texture.
    class CCompiledPlanetProceduralMaterial : public CCompiledPlanetMaterial
    {
    public:
        static constexpr std::uint32_t EntryCount = 8;

        CCompiledPlanetProceduralMaterial(CNameTag name, C3DRenderer* renderer);
        ~CCompiledPlanetProceduralMaterial() override;

        // Renders entry `index`'s graph for the node's patch frame into the destination. The surface's extra
        // texture bindings the pass samples get the node's heightmap or procedural textures.
        virtual void renderTexture(CTerrainNode* node, CRenderTargetView* destination, std::uint32_t index,
                                   const SVec3DD& mapOrigin, const SVec3DD& mapRight, const SVec3DD& mapForward,
                                   const SVec3DD& planetOrigin, const SVec3DD& planetRight, const SVec3DD& planetForward,
                                   const SVec4DF& scaleOffset);

        const SProceduralTextureEntry& getEntry(std::uint32_t index) const { return m_entries[index]; }
        SProceduralTextureEntry& getEntry(std::uint32_t index) { return m_entries[index]; }

    private:
        SProceduralTextureEntry m_entries[EntryCount];
    };
} // namespace Orvane::Engine
