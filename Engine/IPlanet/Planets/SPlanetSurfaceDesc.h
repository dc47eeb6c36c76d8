#pragma once

#include "IKernel/Maths/2D/SVec2DF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CCompiledMaterial;
    class CPlanetSurface;

    // Everything a planet surface is built from; the faces and their quadtree nodes read their settings
    // from the surface's own copy.
    struct SPlanetSurfaceDesc
    {
        static constexpr std::uint32_t MaxTextureBindings = 8;

        SPlanetSurfaceDesc();
        SPlanetSurfaceDesc(const SPlanetSurfaceDesc& other);
        SPlanetSurfaceDesc& operator=(const SPlanetSurfaceDesc& other);
        ~SPlanetSurfaceDesc();

        // A layered material gives CPU heights and GPU generation, a procedural one procedural textures.
        CRefPtr<CCompiledMaterial> m_material;
        // Kept alive with the surface.
        CArray<CRefPtr<CCompiledMaterial>> m_materials;
        // Vertices per patch side, 2^n + 1.
        std::uint32_t m_patchSize = 33;
        // Texels per side of a node's heightmap; 0: none.
        std::uint32_t m_heightmapSize = 512;
        // Quadtree levels of each face, the root being level 0.
        std::uint32_t m_maxDepthLevel = 4;
        bool m_horizonCulling = true;
        float m_cullingAngle = 0.05f;
        float m_occluderRadius = 0.0f;
        // 0 planar cube face, 1 unfolded cube.
        std::uint32_t m_transformType = 0;
        float m_detailDistance = 2.0f;
        float m_detailBalance = 2.0f;
        float m_morphRatio = 0.66f;
        float m_radius = 6360.0f;
        // A unit height h lies at min + (max - min) h.
        SVec2DF m_elevationRange{0.0f, 1.0f};
        std::int32_t m_uvSets[4] = {-1, -1, -1, -1};
        std::int32_t m_fractalLevel = -1;
        bool m_skirts = false;
        bool m_castShadows = true;
        bool m_receiveShadows = true;
        std::uint32_t m_cullingMode = 0;
        float m_cullingThreshold = 0.0f;
        std::uint32_t m_cullingMinLevel = 0;
        // Another surface of the same planet that elevation culling compares with.
        CRefPtr<CPlanetSurface> m_referenceSurface;
        bool m_refineEdgesOnCPU = false;
        std::uint32_t m_textureBindingCount = 0;
        CString m_textureBindingNames[MaxTextureBindings];
        // -1 the node's heightmap, k its procedural texture k.
        std::int32_t m_textureBindingSources[MaxTextureBindings] = {-1, -1, -1, -1, -1, -1, -1, -1};
        // Taken from the matching node of the reference surface.
        bool m_textureBindingSkip[MaxTextureBindings] = {};
        bool m_sharedPatchPool = true;
        std::uint32_t m_biomeMapSize = 512;
        bool m_heightmapMipmaps = false;
        bool m_createFaces = true;
    };
} // namespace Orvane::Engine
