// The cloud layer of terrestrial planets: a flat sphere above the ground drawn from two per-node textures, a
// density of warped fractal noise over the planet position and the normal map made from it.

#include "IPlanet/Planets/CTerrestrialPlanet.h"

#include "IPlanet/Materials/CPlanetProceduralMaterial.h"
#include "IPlanet/Planets/CPlanetManager.h"
#include "IPlanet/Planets/CPlanetSurface.h"
#include "IPlanet/Planets/PlanetProceduralSurfaces.h"

#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"

namespace Orvane::Engine
{
    namespace
    {
        using T = TMaterialValueType;

        constexpr std::uint32_t kCloudPatchSize = 33;
        // The density texture spans one height unit: cloud normals tilt visibly.
        constexpr float kCloudNormalScale = 1.0f;
        // Every terrestrial planet's cloud nodes bind their textures under these names.
        constexpr const char* kDensityName = "_orvane_tpcl__noiseTex";
        constexpr const char* kCloudName = "_orvane_tpcl__cloudTex";

        // Fractal noise of the position with the octaves, gain and lacunarity.
        CMaterialNodeRef fbm(CMaterialNodeRef position, float octaves, float gain, float lacunarity)
        {
            return makeFbmNode(std::move(position), makeConstantFloatNode(octaves), makeConstantFloatNode(gain),
                               makeConstantFloatNode(lacunarity), nullptr);
        }

        // Clouds stretched along the latitudes, their edges warped by a finer noise.
        CMaterialNodeRef cloudDensity(C3DRenderer* renderer)
        {
            const CMaterialNodeRef planet = PlanetProceduralSurfaces::planetPosition(renderer);
            CMaterialNodeRef warp = makeMulAddNode(fbm(makeMulNode(planet, makeConstantFloatNode(16.0f), T::Float3), 16.0f, 0.6f, 2.0f),
                                                   makeConstantFloatNode(0.05f), makeConstantVectorNode(0.0f, 0.0f, 0.0f, 0.0f),
                                                   T::SameAsSource);
            CMaterialNodeRef stretched = makeMulNode(planet, makeConstantVectorNode(7.0f, 12.0f, 7.0f, 7.0f), T::Float3);
            CMaterialNodeRef shape = fbm(makeAddNode(stretched, warp, T::SameAsSource), 16.0f, 0.7f, 2.5f);
            return makePowNode(makeSaturateNode(makeSubNode(shape, makeConstantFloatNode(0.0f), T::SameAsSource)),
                               makeConstantFloatNode(0.35f));
        }
    } // namespace

    void CTerrestrialPlanet::createClouds(const SPlanetCloudDesc& desc)
    {
        using namespace PlanetProceduralSurfaces;
        CPlanetManager& manager = managerOf(*this);
        C3DRenderer* renderer = manager.getRenderer();
        m_cloudDesc = desc;

        CRefPtr<CCompiledMaterial> material = desc.m_material;
        if (!material && renderer != nullptr)
        {
            CMaterialManager* nodes = renderer->getMaterialManager();
            CProceduralBuild build(manager, renderer, "_orvane_cpggm_", getName().getString(), "_cloud_", cloudSettings(true));
            CRefPtr<CMaterialTarget> target = nodes->createStandardMaterialTarget(TargetShaderModel);
            target->setInput(DiffuseInput, makeConstantVectorNode(0.7f, 0.7f, 0.7f, 0.7f).get(), T::Float3);
            target->setInput(TransparencyInput, makeSwizzleNode(cloudTexture(kCloudName), "w").get(), T::Float);
            target->setInput(BlendTypeInput, makeConstantFloatNode(1.0f).get(), T::Float);
            target->setInput(NormalInput, cloudTexture(kCloudName).get(), T::Float3);
            build.material().setTarget(target.get());
            setCloudInputs(build.material(), cloudDensity(renderer), kCloudNormalScale, kDensityName);
            material = build.compile();
        }

        const SPlanetSurfaceDesc surface = cloudSurfaceDesc(material.get(), m_desc.m_radius + desc.m_altitude, kCloudPatchSize,
                                                            kDensityName, kCloudName, m_desc.m_createTerrainFaces);
        replaceSurface(*this, m_cloudSurface,
                       manager.createSurface(CNameTag(getName().getString() + "_cloudLayer"), surface));
    }
} // namespace Orvane::Engine
