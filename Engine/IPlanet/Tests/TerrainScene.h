#pragma once
// A scene on the recording renderer with a planet manager and helpers that stand in for the terrain
// generator's harvest: heights delivered to a node as the generator does, texturing marked done. Shared by
// the terrain tests and the terrain benchmark.

#include "IPlanet/Materials/CPlanetMaterialManager.h"
#include "IPlanet/Planets/CPlanetManager.h"
#include "IPlanet/Planets/CPlanetSurface.h"
#include "IPlanet/Terrain/CTerrainNode.h"
#include "IPlanet/Terrain/CTerrainSurface.h"

#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CTransformNode.h"

#include <vector>

namespace Orvane::Engine::Testing
{
    class CTerrainScene
    {
    public:
        CTerrainScene()
        {
            CNameManager::install();
            m_renderer = new CRecordingRenderer();
            m_renderer->init();
            m_scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), m_renderer, &m_entities));
            // The recording renderer has no shader language to compile the planet sky with: a stand-in of
            // that name is found instead.
            m_sky = CRefPtr<CCompiledMaterial>::adopt(
                new CCompiledMaterial(CNameTag(CPlanetMaterialManager::SkyMaterialName), m_renderer));
            m_manager = CRefPtr<CPlanetManager>::adopt(new CPlanetManager(m_scene.get(), nullptr, false));
            m_material = CRefPtr<CCompiledMaterial>::adopt(new CCompiledMaterial(CNameTag(), m_renderer));
        }

        ~CTerrainScene()
        {
            m_surfaces.clear();
            m_manager = nullptr;
            m_material = nullptr;
            m_sky = nullptr;
            m_scene = nullptr;
            m_renderer->release();
            CNameManager::uninstall();
        }

        CTerrainScene(const CTerrainScene&) = delete;
        CTerrainScene& operator=(const CTerrainScene&) = delete;

        // Small patches and heightmaps keep the faces cheap; radius 100.
        SPlanetSurfaceDesc desc() const
        {
            SPlanetSurfaceDesc d;
            d.m_material = m_material;
            d.m_patchSize = 9;
            d.m_heightmapSize = 16;
            d.m_radius = 100.0f;
            return d;
        }

        CPlanetSurface* surface(const char* name, const SPlanetSurfaceDesc& d)
        {
            m_surfaces.push_back(m_manager->createSurface(CNameTag(name), d));
            return m_surfaces.back().get();
        }

        // Flat ground delivered as the generator does: heights copied, then inherited, placed and bounded;
        // the texturing marked done.
        static void deliver(CTerrainNode* node, float height = 0.0f)
        {
            const std::uint32_t side = node->getSurface()->getSize() + 2;
            std::vector<float> heights(std::size_t{side} * side, height);
            node->copyData(2, reinterpret_cast<const std::uint8_t*>(heights.data()), 4, side * 4);
            node->prepareData(CTerrainNode::InheritParentFlag);
            node->prepareData(CTerrainNode::BaseGeometryFlag | CTerrainNode::ApplyHeightsFlag |
                              CTerrainNode::FinishFlag | 4);
            node->setTextureState(TerrainTextureDone);
        }

        // Every node of the surface (or face) waiting for its data gets it.
        template <typename TTerrain> static std::uint32_t deliverAll(TTerrain* terrain)
        {
            CArray<CTerrainNode*> nodes;
            terrain->collectNodes(nodes);
            std::uint32_t delivered = 0;
            for (std::uint64_t i = 0; i < nodes.getSize(); ++i)
            {
                if (nodes[i]->getDataState() == TerrainDataRequested)
                {
                    deliver(nodes[i]);
                    ++delivered;
                }
            }
            return delivered;
        }

        // The world point over face 2 (+Y, which the surface's frame leaves unturned) at normalised face
        // coordinates (u, v) and an altitude of w half edges above flat ground at elevation 0.
        static SVec3DD aboveFace2(CPlanetSurface* surface, double u, double w, double v)
        {
            CTerrainSurface* face = surface->getFace(2);
            const double edge = face->getEdgeLength();
            SVec3DD local;
            face->terrainToWorld(SVec3DD(u * edge - edge * 0.5, w * edge * 0.5, v * edge - edge * 0.5), local);
            return surface->getNode()->getWorldPosition() + local + SVec3DD(0.0, edge * 0.5, 0.0);
        }

        CEntityManager m_entities{1};
        CRecordingRenderer* m_renderer = nullptr;
        CRefPtr<CScene> m_scene;
        CRefPtr<CPlanetManager> m_manager;
        CRefPtr<CCompiledMaterial> m_material;
        CRefPtr<CCompiledMaterial> m_sky;
        std::vector<CRefPtr<CPlanetSurface>> m_surfaces;
    };
} // namespace Orvane::Engine::Testing
