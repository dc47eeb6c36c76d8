#pragma once
// What the star, cloud and gas-giant builders share: procedural planet materials named with a drawn number,
// the cloud graphs' common nodes, the flat cloud surface and the planet's hold on a surface.

#include "IPlanet/Materials/SPlanetMaterialSettings.h"
#include "IPlanet/Planets/SPlanetSurfaceDesc.h"

#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CString.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"

#include <cstdint>

namespace Orvane::Engine
{
    class C3DRenderer;
    class CCompiledMaterial;
    class CPlanet;
    class CPlanetManager;
    class CPlanetMaterialCompiler;
    class CPlanetProceduralMaterial;
    class CPlanetSurface;

    namespace PlanetProceduralSurfaces
    {
        // Size and pixel format (R8G8B8A8 unorm) of the density and cloud textures of every cloud node.
        constexpr std::int32_t CloudTextureSize = 512;
        constexpr std::int32_t CloudTextureFormat = 28;
        // The builders' standard material targets: shader model 5 and the inputs they link.
        constexpr std::uint32_t TargetShaderModel = 5;
        constexpr std::uint32_t DiffuseInput = 0;
        constexpr std::uint32_t NormalInput = 1;
        constexpr std::uint32_t EmissiveInput = 4;
        constexpr std::uint32_t TransparencyInput = 8;
        constexpr std::uint32_t BlendTypeInput = 9;

        // The planet's manager, which must have a planet material manager.
        CPlanetManager& managerOf(CPlanet& planet);

        // The renderer procedural materials are compiled on; null headless, where builders make their surfaces
        // without a material instead.
        C3DRenderer* rendererOf(CPlanet& planet);

        // The settings of the cloud materials: the planet defaults, double-sided and blended unless opaque.
        SPlanetMaterialSettings cloudSettings(bool transparent);

        // One procedural material being built: a compiler "PlanetCompiler" on the renderer and a procedural
        // material of the manager whose compiled material is named prefix + planet name + infix + a drawn
        // number, with the settings (their render-material part copied into its own settings too). The graphs
        // of its procedural inputs are taken apart when the build ends: the compiled material no longer needs
        // them, and wired graphs hold themselves.
        class CProceduralBuild
        {
        public:
            CProceduralBuild(CPlanetManager& manager, C3DRenderer* renderer, const char* prefix, const CString& planetName,
                             const char* infix, const SPlanetMaterialSettings& settings);
            ~CProceduralBuild();
            CProceduralBuild(const CProceduralBuild&) = delete;
            CProceduralBuild& operator=(const CProceduralBuild&) = delete;

            CPlanetProceduralMaterial& material() const { return *m_material; }
            // The compiled material, or none when the compiler gives none.
            CRefPtr<CCompiledMaterial> compile();

        private:
            CRefPtr<CPlanetMaterialCompiler> m_compiler;
            CRefPtr<CPlanetProceduralMaterial> m_material;
        };

        // Var("planetPosWorld"): the generated texel's position on the planet.
        CMaterialNodeRef planetPosition(C3DRenderer* renderer);

        // The per-node cloud texture sampled at the patch coordinates: xyz its normal, w the density.
        CMaterialNodeRef cloudTexture(const CString& cloudName);

        // Input 0 renders the density, input 1 the cloud texture made from it by GenerateNormalMap with that
        // scale (the extent the density texture covers in height units).
        void setCloudInputs(CPlanetProceduralMaterial& material, const CMaterialNodeRef& density, float normalScale,
                            const CString& densityName);

        // A flat sphere of that radius (no heightmaps, horizon culling, uv set 19, fractal level 16, no skirts,
        // casting no shadows) drawing the material.
        SPlanetSurfaceDesc flatSphereDesc(CCompiledMaterial* material, float radius, std::uint32_t patchSize,
                                          std::uint32_t maxDepthLevel);

        // A flat sphere (maximum depth 10) of that radius drawing the material, whose nodes bind procedural textures 0 and 1 under
        // the density and cloud names.
        SPlanetSurfaceDesc cloudSurfaceDesc(CCompiledMaterial* material, float radius, std::uint32_t patchSize,
                                            const CString& densityName, const CString& cloudName, bool createFaces);

        // The planet's surface in that slot is replaced: the one held is taken out of the planet's node and
        // detached first, the new one attached and hung under the planet's node.
        void replaceSurface(CPlanet& planet, CRefPtr<CPlanetSurface>& slot, const CRefPtr<CPlanetSurface>& surface);
        // The surface held in the slot leaves the planet and the slot.
        void releaseSurface(CPlanet& planet, CRefPtr<CPlanetSurface>& slot);
    } // namespace PlanetProceduralSurfaces
} // namespace Orvane::Engine
