#include "IPlanet/Planets/CTerrestrialPlanet.h"

#include "IPlanet/Materials/CCompiledPlanetLayeredMaterial.h"
#include "IPlanet/Materials/CPlanetLayeredMaterial.h"
#include "IPlanet/Materials/CPlanetMaterialCompiler.h"
#include "IPlanet/Materials/CPlanetMaterialManager.h"
#include "IPlanet/Planets/CPlanetManager.h"
#include "IPlanet/Planets/CPlanetSurface.h"
#include "IPlanet/Planets/PlanetProceduralSurfaces.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"

#include <atomic>
#include <cstdio>

namespace Orvane::Engine
{
    namespace
    {
        // Ground materials of every planet of the process are named apart; the first build is 1.
        std::atomic<std::uint32_t> s_groundCounter{0};

        constexpr std::uint32_t kGroundPatchSize = 65;
    } // namespace

    CTerrestrialPlanet::CTerrestrialPlanet(CNameTag name, const SPlanetDesc& desc, CScene* scene)
        : CStandardPlanet(name, scene, desc)
    {
    }

    CTerrestrialPlanet::~CTerrestrialPlanet()
    {
        if (m_oceanSurface)
        {
            m_oceanSurface->setReferenceSurface(nullptr);
        }
        PlanetProceduralSurfaces::releaseSurface(*this, m_groundSurface);
        _releaseOcean();
        PlanetProceduralSurfaces::releaseSurface(*this, m_cloudSurface);
        m_cloudDesc.m_material = nullptr;
        m_groundDesc.m_heightNode = nullptr;
        m_groundDesc.m_biomeNode = nullptr;
    }

    void CTerrestrialPlanet::createGround(const SPlanetGroundDesc& desc, CXMLNode& root)
    {
        auto* manager = dynamic_cast<CPlanetManager*>(getManager());
        if (manager == nullptr || manager->getMaterialManager() == nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, "A terrestrial planet needs its planet manager to build ground\n");
        }
        const bool createFaces = m_desc.m_createTerrainFaces;
        C3DRenderer* renderer = manager->getRenderer();
        const SPlanetGroundMaterialSection section = readGroundMaterialSection(root, createFaces && renderer != nullptr);

        SPlanetSurfaceDesc surface;
        surface.m_patchSize = kGroundPatchSize;
        surface.m_heightmapSize = static_cast<std::uint32_t>(desc.m_heightmapSize);
        surface.m_maxDepthLevel = static_cast<std::uint32_t>(desc.m_maxDepthLevel);
        surface.m_horizonCulling = true;
        surface.m_elevationRange = desc.m_elevationRange;
        // The planet radius is the sea level: the base sphere lies that far into the elevation range below it.
        surface.m_radius = m_desc.m_radius - (desc.m_elevationRange.y - desc.m_elevationRange.x) * desc.m_seaLevel;
        surface.m_uvSets[0] = section.m_uvLevel0;
        surface.m_uvSets[1] = section.m_uvLevel1;
        surface.m_fractalLevel = section.m_fractalLevel;
        surface.m_skirts = true;
        surface.m_biomeMapSize = static_cast<std::uint32_t>(desc.m_biomeMapSize);
        surface.m_heightmapMipmaps = desc.m_mipmaps;
        surface.m_createFaces = createFaces;
        // Sizes come from the file (a -1 is a huge unsigned size): refused before the material is made.
        CPlanetSurface::checkDesc(surface, true);

        m_groundDesc = desc;
        CRefPtr<CPlanetMaterialCompiler> compiler =
            CRefPtr<CPlanetMaterialCompiler>::adopt(new CPlanetMaterialCompiler(renderer, CNameTag("PlanetCompiler"), nullptr));
        CRefPtr<CPlanetLayeredMaterial> material = compiler->createLayeredMaterial(!createFaces || renderer == nullptr);

        SPlanetMaterialSettings& settings = material->m_settings;
        settings.m_materialSettings.m_cullMode = section.m_cullMode;
        settings.m_materialSettings.m_wireframe = section.m_wireframe ? 1 : 0;
        settings.m_noisePrecision = section.m_noisePrecision;

        char name[160];
        std::snprintf(name, sizeof(name), "_orvane_cplm_%s_ground_%u", getName().getString().getBuffer(),
                      s_groundCounter.fetch_add(1) + 1);
        material->m_materialName = CNameTag(name);

        material->setHeightNode(desc.m_heightNode ? desc.m_heightNode.get() : makeConstantFloatNode(0.0f).get());
        if (desc.m_biomeNode)
        {
            material->setBiomeNode(desc.m_biomeNode.get());
        }

        settings.m_slopePower = desc.m_slopePower;
        settings.m_fractalDetail = true;
        settings.m_fractalOctaves = 12;
        settings.m_fractalLacunarity = 2.0f;
        settings.m_seaLevel = desc.m_seaLevel;
        settings.m_fractalAltitudeStrength = desc.m_fractalAltitude;
        settings.m_fractalSlopeStrength = desc.m_fractalSlope;
        for (int i = 0; i < 3; ++i)
        {
            settings.m_blendFrequencies[i] = section.m_blendFrequencies[i];
            settings.m_blendWeights[i] = section.m_blendWeights[i];
        }
        surface.m_material = compiler->compileLayeredMaterial(*material);

        CRefPtr<CPlanetSurface> ground =
            manager->createSurface(CNameTag(CString(getName().getString().getBuffer()) + "_ground"), surface);
        if (m_groundSurface)
        {
            detachSurface(m_groundSurface.get());
        }
        m_groundSurface = ground;
        attachSurface(ground.get());
        getNode()->addChild(ground->getNode());
        if (m_oceanSurface)
        {
            m_oceanSurface->setReferenceSurface(ground.get());
        }
    }

    double CTerrestrialPlanet::getGroundRadius(const SVec3DD& point)
    {
        if (!m_groundSurface)
        {
            return static_cast<double>(m_desc.m_radius);
        }
        SVec3DD local;
        m_groundSurface->toLocal(local, point);
        return static_cast<double>(m_groundSurface->getDesc().m_radius) + static_cast<double>(m_groundSurface->getHeight(local));
    }

    double CTerrestrialPlanet::getAltitude(const SVec3DD& point)
    {
        if (getNode()->isTransformDirty())
        {
            getNode()->updateTransform();
        }
        return point.distance(getNode()->getWorldPosition()) - getGroundRadius(point);
    }
} // namespace Orvane::Engine
