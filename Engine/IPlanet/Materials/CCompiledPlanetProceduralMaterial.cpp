/*
 * Fills one procedural texture of a terrain node by running the pass of the chosen entry as a
 * full-screen quad. The base class opens and closes the pass; in between, the patch frame and the
 * surface's additional textures are handed to the shader. Each unit bound here is recorded, so
 * that both the normal end and the error path can free it again.
 */
#include "IPlanet/Materials/CCompiledPlanetProceduralMaterial.h"

#include "IPlanet/Planets/CPlanetSurface.h"
#include "IPlanet/Terrain/CTerrainNode.h"
#include "IPlanet/Terrain/CTerrainSurface.h"

#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/CTexture.h"

#include "IKernel/Debugging/CException.h"

#include <algorithm>

namespace Orvane::Engine
{
    CCompiledPlanetProceduralMaterial::CCompiledPlanetProceduralMaterial(CNameTag name, C3DRenderer* renderer)
        : CCompiledPlanetMaterial(name, renderer)
    {
    }

    CCompiledPlanetProceduralMaterial::~CCompiledPlanetProceduralMaterial()
    {
        for (SProceduralTextureEntry& entry : m_entries)
        {
            entry.m_technique = nullptr;
        }
    }

    void CCompiledPlanetProceduralMaterial::renderTexture(CTerrainNode* node, CRenderTargetView* destination,
                                                          std::uint32_t index, const SVec3DD& mapOrigin,
                                                          const SVec3DD& mapRight, const SVec3DD& mapForward,
                                                          const SVec3DD& planetOrigin, const SVec3DD& planetRight,
                                                          const SVec3DD& planetForward, const SVec4DF& scaleOffset)
    {
        if (destination == nullptr)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid destination procedural texture\n");
        }
        // The index is unsigned, so this one comparison keeps the array access below in range.
        if (index >= EntryCount)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid source slot ID for procedural texture\n");
        }
        // An entry without a technique gives null here, and _beginPass then throws before binding
        // anything.
        CShaderTechnique* technique = m_entries[index].m_technique.get();
        _beginPass(technique, destination, 1.0f, 0.0f, 1.0f, 1.0f);
        _setFrameConstants(technique, mapOrigin, mapRight, mapForward, planetOrigin, planetRight, planetForward);
        _setConstant(technique, "scaleOffsetWorld", scaleOffset);

        // The surface's extra bindings that this pass samples.
        std::uint32_t bound[SPlanetSurfaceDesc::MaxTextureBindings];
        std::uint32_t boundCount = 0;
        // Without a node, face or planet surface the pass still draws, just with no additional
        // textures.
        CTerrainSurface* face = node != nullptr ? node->getSurface() : nullptr;
        CPlanetSurface* surface = face != nullptr ? face->getPlanetSurface() : nullptr;
        if (surface != nullptr)
        {
            const SPlanetSurfaceDesc& desc = surface->getDesc();
            // The limit keeps the loop inside both the descriptor's arrays and the local list of
            // units.
            const std::uint32_t count = std::min(desc.m_textureBindingCount, SPlanetSurfaceDesc::MaxTextureBindings);
            for (std::uint32_t b = 0; b < count; ++b)
            {
                const std::uint32_t unit = technique->findTextureUnit(desc.m_textureBindingNames[b]);
                // Tested before the skip flag, so a flagged binding raises an error only when this
                // technique really samples it.
                if (unit == CShaderTechnique::InvalidTextureUnit)
                {
                    continue;
                }
                if (desc.m_textureBindingSkip[b])
                {
                    // Nothing the pass bound may stay behind.
                    _releasePass(technique, std::span<const std::uint32_t>(bound, boundCount));
                    ORVANE_RAISE(CInvalidOperationException, "No support for texture dependency to another surface\n");
                }
                // A negative source means the node's heightmap; others are the index of a
                // procedural texture. So -1 binds the heightmap and 2 binds procedural texture 2.
                const std::int32_t source = desc.m_textureBindingSources[b];
                CTexture* texture = source < 0 ? node->getHeightmapTexture()
                                               : node->getProceduralTextureOf(static_cast<std::uint32_t>(source));
                getRenderer()->getTextureUnit(unit)->attachTexture(texture);
                // Skipped bindings leave no gap: if bindings 0 and 2 are sampled, their units land
                // in places 0 and 1 and boundCount is 2.
                bound[boundCount++] = unit;
            }
        }
        _endPass(technique, std::span<const std::uint32_t>(bound, boundCount));
    }
} // namespace Orvane::Engine
