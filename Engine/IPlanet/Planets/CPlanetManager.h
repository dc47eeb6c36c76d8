#pragma once

#include "IKernel/Patterns/CManager.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CPool.h"
#include "ISceneGraph/Nodes/CSceneResource.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CCamera;
    class CCompiledMaterial;
    class CMaterialNode;
    class CPhysicsSpace;
    class CPlanet;
    class CPlanetRing;
    class CPlanetMaterialManager;
    class CPlanetSurface;
    class CRenderPipe;
    class CSpaceManager;
    class CTerrainGeneratorPipe;
    class CTerrainManager;
    class CTerrestrialPlanet;
    class CGasGiantPlanet;
    class CStar;
    class CXMLNode;
    struct SPlanetDesc;
    struct SPlanetSurfaceDesc;

    // One planet's place in the transparent drawing order of a frame.
    struct SPlanetTransparentIndexEntry
    {
        // Squared distance from the camera, computed in double.
        float m_distance;
        // The planet's slot in the planet pool.
        std::uint32_t m_slot;
    };

    // The planet module's object for one scene: it owns the planet material manager and a space manager,
    // registers the planets and planet surfaces (a managed id is a pool slot, reused once freed), creates
    // them, advances them once a frame and gives each planet its transparent render order. The first one
    // constructed while none is recorded is the process-wide planet manager until it goes.
    // Main thread only.
    class CPlanetManager : public CSceneResource, public CManager
    {
    public:
        static constexpr const char* MaterialManagerName = "_orvane_planetMatMgr";
        // Render orders of planets one place apart in the drawing order.
        static constexpr std::int32_t RenderOrderStep = 1000;

        static constexpr const char* GeneratorPipeName = "terrainGen";

        // The root pipe may be empty; with one, the terrain generation pipe becomes its first child. The flag
        // chooses CPU terrain generation.
        CPlanetManager(CScene* scene, CRenderPipe* rootPipe, bool useCPUGeneration);
        // Strips every surface and planet of its dependencies and leaves them unmanaged.
        ~CPlanetManager() override;
        CPlanetManager(const CPlanetManager&) = delete;
        CPlanetManager& operator=(const CPlanetManager&) = delete;

        // Planets and planet surfaces only; anything else: CInvalidArgumentException.
        std::uint32_t add(CManaged* object) override;
        void remove(CManaged* object) override;
        // Runs every surface's, then every planet's dependency teardown.
        void onDestroyAll() override;

        // Gives every planet its render order: the farthest of n gets (n - 1) x 1000, the nearest 0. A null
        // camera: CInvalidArgumentException.
        virtual void sortPlanetsByDistance(CCamera* camera);
        // A plain planet in the manager's scene, registered here.
        virtual CRefPtr<CPlanet> createPlanet(CNameTag name);
        CRefPtr<CTerrestrialPlanet> createTerrestrialPlanet(CNameTag name, const SPlanetDesc& desc);
        // A star without surface (CStar::createSurface builds it), registered here.
        CRefPtr<CStar> createStar(CNameTag name, const SPlanetDesc& desc);
        // A gas giant without layers (CGasGiantPlanet::createCloudLayer builds them), registered here.
        CRefPtr<CGasGiantPlanet> createGasGiant(CNameTag name, const SPlanetDesc& desc);
        // A ring in the manager's scene, registered with the scene's resource manager; the segments are the
        // mesh's capacity (around, across).
        virtual CRefPtr<CPlanetRing> createRing(CNameTag name, double innerRadius, double outerRadius, std::int32_t maxAround,
                                                std::int32_t maxAcross, CCompiledMaterial* material, bool renderObjects);

        // Planet descriptions: a file of one planet, or an element whose owner gives the planet record and
        // places the node. The sections are applied in order (atmosphere, ground, ocean, clouds, ring); the
        // two nodes are the caller's height and biome graphs of the ground. A builder's exception leaves
        // the loader and the planet made so far goes.
        virtual CRefPtr<CTerrestrialPlanet> loadTerrestrialPlanetFromNode(CNameTag name, const SPlanetDesc& desc,
                                                                          CXMLNode& element, CRefPtr<CMaterialNode> heightNode,
                                                                          CRefPtr<CMaterialNode> biomeNode, bool loadRing);
        // The path is UTF-8 with aliases; the file's Global section gives the record and the position.
        virtual CRefPtr<CTerrestrialPlanet> loadTerrestrialPlanet(CNameTag name, const CString& path,
                                                                  CRefPtr<CMaterialNode> heightNode,
                                                                  CRefPtr<CMaterialNode> biomeNode, CPhysicsSpace* space,
                                                                  bool loadRing);
        // Atmosphere, ring, then every Cloud child in document order as the layer of its LayerID (0 when absent).
        virtual CRefPtr<CGasGiantPlanet> loadGasGiantFromNode(CNameTag name, const SPlanetDesc& desc, CXMLNode& element);
        virtual CRefPtr<CGasGiantPlanet> loadGasGiant(CNameTag name, const CString& path, CPhysicsSpace* space);
        // Global and Position, then the surface from the file's Material section.
        virtual CRefPtr<CStar> loadStar(CNameTag name, const CString& path, CPhysicsSpace* space);
        // The first planet in pool order with that name, or none.
        virtual CRefPtr<CPlanet> findPlanet(CNameTag name);
        // A surface registered here and initialised with the description (whose checks may throw).
        virtual CRefPtr<CPlanetSurface> createSurface(CNameTag name, const SPlanetSurfaceDesc& desc);
        virtual CRefPtr<CPlanetSurface> findSurface(CNameTag name);
        // Every planet's update, the terrain manager's per-frame work, then the order by distance when there is
        // a camera; true when every planet and the terrain manager are complete.
        virtual bool update(CCamera* camera, float dt);
        using CEntity::update;

        static CPlanetManager* getGlobal() { return s_global; }

        CPlanetMaterialManager* getMaterialManager() const { return m_materialManager.get(); }
        CSpaceManager* getSpaceManager() const { return m_spaceManager.get(); }
        CTerrainManager* getTerrainManager() const { return m_terrainManager.get(); }
        CRenderPipe* getRootPipe() const { return m_rootPipe.get(); }
        CTerrainGeneratorPipe* getGeneratorPipe() const { return m_generatorPipe.get(); }
        bool usesCPUGeneration() const { return m_useCPUGeneration; }
        const CPool<CPlanet*>& getPlanetPool() const { return m_planets; }
        const CPool<CPlanetSurface*>& getSurfacePool() const { return m_surfaces; }
        // Last sort's entries, farthest first.
        const CArray<SPlanetTransparentIndexEntry>& getTransparentOrder() const { return m_transparentOrder; }

        // Texture size of the planets' generated maps, set from the texture quality.
        std::uint32_t m_textureSize = 1024;

    private:
        CRefPtr<CTerrestrialPlanet> _buildTerrestrialPlanet(CNameTag name, const SPlanetDesc& desc, CXMLNode& element,
                                                            CRefPtr<CMaterialNode> heightNode,
                                                            CRefPtr<CMaterialNode> biomeNode, bool loadRing);
        CRefPtr<CGasGiantPlanet> _buildGasGiant(CNameTag name, const SPlanetDesc& desc, CXMLNode& element);

        static CPlanetManager* s_global;

        CRefPtr<CPlanetMaterialManager> m_materialManager;
        CRefPtr<CSpaceManager> m_spaceManager;
        CPool<CPlanet*> m_planets;
        CPool<CPlanetSurface*> m_surfaces;
        CRefPtr<CTerrainManager> m_terrainManager;
        CRefPtr<CRenderPipe> m_rootPipe;
        CRefPtr<CTerrainGeneratorPipe> m_generatorPipe;
        // Kept between frames so that the sort does not allocate.
        CArray<SPlanetTransparentIndexEntry> m_transparentOrder;
        bool m_useCPUGeneration;
    };
} // namespace Orvane::Engine
