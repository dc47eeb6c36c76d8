#pragma once
// A scene on the recording renderer with a planet manager (no CPU generation, no generation pipe) and helpers
// that finish a node's queued generator requests with flat heights and harvest them. Shared by the terrain
// tests and the terrain benchmark.

#include "IPlanet/Materials/CCompiledPlanetLayeredMaterial.h"
#include "IPlanet/Materials/CPlanetMaterialManager.h"
#include "IPlanet/Tests/HeightProgram.h"
#include "IPlanet/Planets/CPlanetManager.h"
#include "IPlanet/Planets/CPlanetSurface.h"
#include "IPlanet/Terrain/CTerrainGenerator.h"
#include "IPlanet/Terrain/CTerrainNode.h"
#include "IPlanet/Terrain/CTerrainSurface.h"

#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CTransformNode.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace Orvane::Engine::Testing
{
    class CTerrainScene
    {
    public:
        explicit CTerrainScene(bool useCPUGeneration = false)
        {
            CNameManager::install();
            m_renderer = new CRecordingRenderer();
            m_renderer->init();
            m_scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), m_renderer, &m_entities));
            // The recording renderer has no shader language to compile the planet sky with: a stand-in of
            // that name is found instead.
            m_sky = CRefPtr<CCompiledMaterial>::adopt(
                new CCompiledMaterial(CNameTag(CPlanetMaterialManager::SkyMaterialName), m_renderer));
            m_manager = CRefPtr<CPlanetManager>::adopt(new CPlanetManager(m_scene.get(), nullptr, useCPUGeneration));
            // Ground that generates heights (no program: zeros), so that its nodes wait for their requests.
            auto ground = CRefPtr<CCompiledPlanetLayeredMaterial>::adopt(
                new CCompiledPlanetLayeredMaterial(CNameTag(), m_renderer));
            ground->m_hasHeight = true;
            m_material = ground;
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

        // Flat ground: the node's queued height and texturing requests finish with every height at the value,
        // then the generator's harvest delivers them.
        static void deliver(CTerrainNode* node, float height = 0.0f)
        {
            CTerrainGenerator* generator = node->getSurface()->getGenerator();
            {
                std::lock_guard lock(generator->getLock());
                for (CArray<STerrainGenRequest*>* list :
                     {&generator->getHeightRequests(), &generator->getTextureRequests()})
                {
                    for (std::uint64_t i = 0; i < list->getSize(); ++i)
                    {
                        STerrainGenRequest* request = (*list)[i];
                        if (request->m_node != node || request->m_state != TerrainGenQueued)
                        {
                            continue;
                        }
                        if (request->m_data)
                        {
                            std::fill(request->m_data.get(),
                                      request->m_data.get() + std::size_t{request->m_size} * request->m_size, height);
                        }
                        request->m_state = TerrainGenDone;
                    }
                }
            }
            generator->update();
        }

        // Stands in for the generation pipe, which the recording renderer cannot run: every queued texturing
        // request is done (the harvest delivers it).
        static void finishTexturing(CTerrainGenerator* generator)
        {
            std::lock_guard lock(generator->getLock());
            CArray<STerrainGenRequest*>& requests = generator->getTextureRequests();
            for (std::uint64_t i = 0; i < requests.getSize(); ++i)
            {
                if (requests[i]->m_state == TerrainGenQueued)
                {
                    requests[i]->m_state = TerrainGenDone;
                }
            }
        }

        // Ground whose CPU heights are fractal noise of the vertex position with that many octaves (the noise
        // tables must have been made).
        static CRefPtr<CCompiledPlanetLayeredMaterial> noiseGround(C3DRenderer* renderer, double octaves)
        {
            CHeightProgram program;
            program.op(HeightPushVertexPos).value(octaves).vector(0.0, 0.0, 0.0, 0.0).value(0.5).value(2.0);
            program.op(HeightFbm);
            auto ground =
                CRefPtr<CCompiledPlanetLayeredMaterial>::adopt(new CCompiledPlanetLayeredMaterial(CNameTag(), renderer));
            ground->m_hasHeight = true;
            ground->m_heightGenerator = program.make();
            return ground;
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
