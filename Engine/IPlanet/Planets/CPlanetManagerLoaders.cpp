/*
 * Builds planets, gas giants and stars from XML descriptions. Each section is read into a record
 * by a read function, and the matching builder runs only if that function returns true, so a
 * section can be left out of the result. The file loaders open the document, read the Global
 * section for the record and the position, build the object and place its node last. The FromNode
 * loaders share the same private build methods but take the record from the caller and leave the
 * node where it is.
 */
#include "IPlanet/Planets/CPlanetManager.h"

#include "IPlanet/Planets/CGasGiantPlanet.h"
#include "IPlanet/Planets/CStar.h"
#include "IPlanet/Planets/CTerrestrialPlanet.h"
#include "IPlanet/Planets/PlanetDescSections.h"

#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"

namespace Orvane::Engine
{
    namespace
    {
        // Shared by terrestrial planets and gas giants. The record starts from its defaults, and
        // the planet is not touched when the read function returns false.
        void applyAtmosphereSection(CStandardPlanet& planet, CXMLNode& root)
        {
            SPlanetAtmosphereDesc atmosphere;
            if (readAtmosphereDesc(*root.getChild("Atmosphere"), atmosphere))
            {
                planet.applyAtmosphere(atmosphere);
            }
        }

        void applyRingSection(CStandardPlanet& planet, CXMLNode& root)
        {
            SPlanetRingDesc ring;
            if (readRingDesc(*root.getChild("Ring"), ring))
            {
                // The builder gets the whole root as well as the record, as createGround does, so
                // it can look beyond its own section.
                planet.applyRing(ring, root);
            }
        }

        // The record of a description file: its Global section over the defaults, with the space.
        SPlanetDesc readFileDesc(CXMLNode& global, CPhysicsSpace* space)
        {
            SPlanetDesc desc;
            desc.m_physicsSpace = space;
            readGlobalDesc(global, desc);
            return desc;
        }
    } // namespace

    // Both terrestrial loaders end here. The file loader calls this method directly, so overriding
    // loadTerrestrialPlanetFromNode does not change how files are loaded.
    CRefPtr<CTerrestrialPlanet> CPlanetManager::_buildTerrestrialPlanet(CNameTag name, const SPlanetDesc& desc,
                                                                        CXMLNode& element, CRefPtr<CMaterialNode> heightNode,
                                                                        CRefPtr<CMaterialNode> biomeNode, bool loadRing)
    {
        CRefPtr<CTerrestrialPlanet> planet = createTerrestrialPlanet(name, desc);
        applyAtmosphereSection(*planet, element);
        {
            SPlanetGroundDesc ground;
            // The caller's graphs are put in before the section is read, so the read function sees
            // a record that already has them. The inner block ends the record's life, and with it
            // the hold on the graphs, before the ocean is built.
            ground.m_heightNode = std::move(heightNode);
            ground.m_biomeNode = std::move(biomeNode);
            if (readGroundDesc(*element.getChild("Ground"), ground))
            {
                planet->createGround(ground, element);
            }
        }
        SPlanetOceanDesc ocean;
        if (readOceanDesc(*element.getChild("Ocean"), ocean))
        {
            planet->createOcean(ocean);
        }
        // Just one Cloud section is read here, unlike the gas giant build, which takes every Cloud
        // child as a layer.
        SPlanetCloudDesc cloud;
        if (readCloudDesc(*element.getChild("Cloud"), cloud))
        {
            planet->createClouds(cloud);
        }
        // The caller can leave the ring out even when the description has one.
        if (loadRing)
        {
            applyRingSection(*planet, element);
        }
        return planet;
    }

    CRefPtr<CTerrestrialPlanet> CPlanetManager::loadTerrestrialPlanetFromNode(CNameTag name, const SPlanetDesc& desc,
                                                                              CXMLNode& element,
                                                                              CRefPtr<CMaterialNode> heightNode,
                                                                              CRefPtr<CMaterialNode> biomeNode, bool loadRing)
    {
        return _buildTerrestrialPlanet(name, desc, element, std::move(heightNode), std::move(biomeNode), loadRing);
    }

    CRefPtr<CTerrestrialPlanet> CPlanetManager::loadTerrestrialPlanet(CNameTag name, const CString& path,
                                                                      CRefPtr<CMaterialNode> heightNode,
                                                                      CRefPtr<CMaterialNode> biomeNode, CPhysicsSpace* space,
                                                                      bool loadRing)
    {
        // The document is local, so its nodes are used only until this method returns.
        CXML document(path);
        CXMLNode& root = *document.getRoot();
        CXMLNode& global = *root.getChild("Global");
        // The position is not part of the planet record. It is read separately and applied to the
        // node once the planet is built.
        const SVec3DD position = readGlobalPosition(global);
        CRefPtr<CTerrestrialPlanet> planet = _buildTerrestrialPlanet(name, readFileDesc(global, space), root,
                                                                     std::move(heightNode), std::move(biomeNode), loadRing);
        planet->getNode()->setPosition(position);
        return planet;
    }

    CRefPtr<CGasGiantPlanet> CPlanetManager::loadGasGiantFromNode(CNameTag name, const SPlanetDesc& desc, CXMLNode& element)
    {
        return _buildGasGiant(name, desc, element);
    }

    CRefPtr<CGasGiantPlanet> CPlanetManager::_buildGasGiant(CNameTag name, const SPlanetDesc& desc, CXMLNode& element)
    {
        CRefPtr<CGasGiantPlanet> planet = createGasGiant(name, desc);
        applyAtmosphereSection(*planet, element);
        applyRingSection(*planet, element);
        // A copy: the walk must not depend on what the builders do to the document.
        const CArray<CXMLNode*> children = element.getChildArray();
        for (std::uint64_t i = 0; i < children.getSize(); ++i)
        {
            CXMLNode& child = *children[i];
            // Letter case is ignored, so "cloud" and "CLOUD" are layers too. Other children are
            // passed over.
            if (!equalsNoCaseAscii(child.getName(), "Cloud"))
            {
                continue;
            }
            const CString id = child.getAttribute("LayerID", CString());
            // A missing or empty LayerID means layer 0. Children with LayerID 2, then none, call
            // for layers 2 and 0 in that order, and two clouds without an id both call for layer
            // 0.
            const std::int32_t layer = id.isEmpty() ? 0 : parseIntC(id.getBuffer());
            // Declared inside the loop so that each layer starts from the defaults and takes
            // nothing over from the one before.
            SGasGiantCloudLayerDesc desc;
            if (readGasGiantCloudLayerDesc(this, child, desc))
            {
                planet->createCloudLayer(static_cast<std::uint32_t>(layer), desc);
            }
        }
        return planet;
    }

    CRefPtr<CGasGiantPlanet> CPlanetManager::loadGasGiant(CNameTag name, const CString& path, CPhysicsSpace* space)
    {
        CXML document(path);
        CXMLNode& root = *document.getRoot();
        CXMLNode& global = *root.getChild("Global");
        const SVec3DD position = readGlobalPosition(global);
        // The position was read first, but the node can only be placed after this call, because
        // the planet does not exist until then.
        CRefPtr<CGasGiantPlanet> planet = _buildGasGiant(name, readFileDesc(global, space), root);
        planet->getNode()->setPosition(position);
        return planet;
    }

    CRefPtr<CStar> CPlanetManager::loadStar(CNameTag name, const CString& path, CPhysicsSpace* space)
    {
        CXML document(path);
        CXMLNode& root = *document.getRoot();
        CXMLNode& global = *root.getChild("Global");
        const SVec3DD position = readGlobalPosition(global);
        CRefPtr<CStar> star = createStar(name, readFileDesc(global, space));
        // createStar gives a star without a surface, so the surface is built here as a second
        // step, from the document's root.
        star->createSurface(nullptr, root);
        star->getNode()->setPosition(position);
        return star;
    }
} // namespace Orvane::Engine
