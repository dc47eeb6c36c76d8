/*
 * Runs the planets of one scene: creates them and their surfaces, keeps both in slot pools,
 * advances them each frame and ranks the planets for transparent drawing. The create methods
 * construct an object in the manager's scene and then call setManager to register it; rings go to
 * the scene's resource manager instead. A frame's update passes through the planets, then the
 * terrain manager, then the distance sort, which needs a camera. Teardown has a fixed order,
 * because surfaces use patch pools that belong to the terrain manager.
 */
#include "IPlanet/Planets/CPlanetManager.h"
#include "IPlanet/Planets/CTerrestrialPlanet.h"
#include "IPlanet/Planets/CGasGiantPlanet.h"
#include "IPlanet/Planets/CStar.h"

#include "IPlanet/Materials/CPlanetMaterialManager.h"
#include "IPlanet/Planets/CPlanet.h"
#include "IPlanet/Planets/CPlanetRing.h"
#include "IPlanet/Planets/CPlanetSurface.h"
#include "IPlanet/Terrain/CTerrainGeneratorPipe.h"
#include "IPlanet/Terrain/CTerrainManager.h"
#include "IPlanet/Terrain/CTerrainPatchPool.h"

#include "IKernel/Debugging/CException.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISceneGraph/Pipes/CRenderPipe.h"
#include "ISceneGraph/Pipes/ManagedPools.h"
#include "ISpace/CSpaceManager.h"

#include <algorithm>

namespace Orvane::Engine
{
    namespace
    {
        // The first object of the pool, in slot order, with that name.
        template <typename T> CRefPtr<T> findByName(const CPool<T*>& pool, CNameTag name)
        {
            // Freed slots are null and are skipped. Slots are reused, so slot order is not
            // creation order: if slot 0 is freed and refilled, the newer object there is found
            // before an older one of the same name in slot 1.
            for (unsigned int i = 0; i < pool.getSize(); ++i)
            {
                if (pool[i] != nullptr && pool[i]->getName() == name)
                {
                    return CRefPtr<T>(pool[i]);
                }
            }
            return CRefPtr<T>();
        }
    } // namespace

    CPlanetManager* CPlanetManager::s_global = nullptr;

    CPlanetManager::CPlanetManager(CScene* scene, CRenderPipe* rootPipe, bool useCPUGeneration)
        : CSceneResource(scene, 0), m_rootPipe(rootPipe), m_useCPUGeneration(useCPUGeneration)
    {
        m_materialManager = CRefPtr<CPlanetMaterialManager>::adopt(
            new CPlanetMaterialManager(m_renderer, CNameTag(MaterialManagerName)));
        m_spaceManager = CRefPtr<CSpaceManager>::adopt(new CSpaceManager(scene));
        m_terrainManager = CRefPtr<CTerrainManager>::adopt(new CTerrainManager(scene, useCPUGeneration));
        // A later manager does not replace the recorded one, and is not promoted when that one
        // goes: getGlobal then returns null until another manager is constructed.
        if (s_global == nullptr)
        {
            s_global = this;
        }
        // Without a root pipe no generator pipe is made, and getGeneratorPipe returns null.
        if (m_rootPipe)
        {
            m_generatorPipe = m_terrainManager->createGeneratorPipe(CNameTag(GeneratorPipeName));
            // Index 0 puts terrain generation ahead of the children the root pipe already has.
            m_rootPipe->insertChild(0, m_generatorPipe.get());
        }
    }

    CPlanetManager::~CPlanetManager()
    {
        if (s_global == this)
        {
            s_global = nullptr;
        }
        if (m_rootPipe && m_rootPipe->getManager() != nullptr)
        {
            m_rootPipe->removeChild(m_generatorPipe.get(), true);
        }
        // The generator pipe was created by the terrain manager, so it is let go before that
        // manager is.
        m_generatorPipe = nullptr;
        m_rootPipe = nullptr;
        // A virtual call in a destructor runs this class's own version, even if a derived class
        // overrides it. It must come before the pools are detached, since it finds the objects
        // through them.
        onDestroyAll();
        // Survivors become plain counted objects: their last release deletes them directly.
        ManagedPools::detachAll(m_planets);
        ManagedPools::detachAll(m_surfaces);
        // Released only after the surfaces have dropped their dependencies, because createSurface
        // gave them patch pools taken from this terrain manager.
        m_terrainManager = nullptr;
        m_spaceManager = nullptr;
        m_materialManager = nullptr;
    }

    // The returned id comes from one of two separate pools, so a planet and a surface can have the
    // same id. A null object fails both casts and ends in the exception.
    std::uint32_t CPlanetManager::add(CManaged* object)
    {
        if (auto* planet = dynamic_cast<CPlanet*>(object))
        {
            return m_planets.add(planet);
        }
        if (auto* surface = dynamic_cast<CPlanetSurface*>(object))
        {
            return m_surfaces.add(surface);
        }
        ORVANE_RAISE(CInvalidArgumentException, "This manager cannot handle this type of objects\n");
    }

    void CPlanetManager::remove(CManaged* object)
    {
        if (dynamic_cast<CPlanet*>(object) != nullptr)
        {
            ManagedPools::freeSlot(m_planets, object);
            return;
        }
        if (dynamic_cast<CPlanetSurface*>(object) != nullptr)
        {
            ManagedPools::freeSlot(m_surfaces, object);
            return;
        }
        ORVANE_RAISE(CInvalidArgumentException, "This manager cannot handle this type of objects\n");
    }

    void CPlanetManager::onDestroyAll()
    {
        // Surfaces come first, so their teardown runs before that of the planets they may be
        // attached to.
        ManagedPools::runHooks(m_surfaces, [](CPlanetSurface* surface) { surface->removeAllDependencies(); });
        ManagedPools::runHooks(m_planets, [](CPlanet* planet) { planet->removeAllDependencies(); });
    }

    void CPlanetManager::sortPlanetsByDistance(CCamera* camera)
    {
        if (camera == nullptr)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid camera\n");
        }
        const SVec3DD eye = camera->getWorldPosition();
        // Emptied, not freed: once grown to the planet count the sort no longer allocates.
        m_transparentOrder.clear();
        for (unsigned int i = 0; i < m_planets.getSize(); ++i)
        {
            if (CPlanet* planet = m_planets[i])
            {
                // Squared distances sort in the same order as distances and save a square root.
                // The subtraction is done in double; only the result is narrowed to float for the
                // entry.
                const double distance = eye.squaredDistance(planet->getNode()->getWorldPosition());
                m_transparentOrder.add(SPlanetTransparentIndexEntry{static_cast<float>(distance), i});
            }
        }
        // A strict order: planets at equal distances still get distinct render orders, in either order.
        SPlanetTransparentIndexEntry* first = m_transparentOrder.getData();
        std::sort(first, first + m_transparentOrder.getSize(),
                  [](const SPlanetTransparentIndexEntry& a, const SPlanetTransparentIndexEntry& b)
                  { return a.m_distance > b.m_distance; });
        const auto count = static_cast<std::int32_t>(m_transparentOrder.getSize());
        for (std::int32_t k = 0; k < count; ++k)
        {
            const std::uint32_t slot = m_transparentOrder[k].m_slot;
            // The entry holds a slot, not a pointer, so the planet is looked up again and checked
            // before use.
            CPlanet* planet = slot < m_planets.getSize() ? m_planets[slot] : nullptr;
            if (planet == nullptr)
            {
                ORVANE_RAISE(CInvalidOperationException, "Invalid sorted planet\n");
            }
            // The farthest planet gets the highest value. With planets at distances 10, 30 and 20
            // in slots 0, 1 and 2, the sorted slots are 1, 2, 0 and their render orders 2000, 1000
            // and 0.
            planet->setRenderOrder((count - 1 - k) * RenderOrderStep);
        }
    }

    CRefPtr<CPlanet> CPlanetManager::createPlanet(CNameTag name)
    {
        CRefPtr<CPlanet> planet = CRefPtr<CPlanet>::adopt(new CPlanet(name, m_scene));
        planet->setManager(this);
        return planet;
    }

    CRefPtr<CTerrestrialPlanet> CPlanetManager::createTerrestrialPlanet(CNameTag name, const SPlanetDesc& desc)
    {
        CRefPtr<CTerrestrialPlanet> planet = CRefPtr<CTerrestrialPlanet>::adopt(new CTerrestrialPlanet(name, desc, m_scene));
        planet->setManager(this);
        return planet;
    }

    CRefPtr<CStar> CPlanetManager::createStar(CNameTag name, const SPlanetDesc& desc)
    {
        CRefPtr<CStar> star = CRefPtr<CStar>::adopt(new CStar(name, m_scene, desc));
        star->setManager(this);
        return star;
    }

    CRefPtr<CGasGiantPlanet> CPlanetManager::createGasGiant(CNameTag name, const SPlanetDesc& desc)
    {
        CRefPtr<CGasGiantPlanet> planet = CRefPtr<CGasGiantPlanet>::adopt(new CGasGiantPlanet(name, desc, m_scene));
        planet->setManager(this);
        return planet;
    }

    CRefPtr<CPlanetRing> CPlanetManager::createRing(CNameTag name, double innerRadius, double outerRadius, std::int32_t maxAround,
                                                    std::int32_t maxAcross, CCompiledMaterial* material, bool renderObjects)
    {
        CRefPtr<CPlanetRing> ring = CRefPtr<CPlanetRing>::adopt(new CPlanetRing(
            m_scene, name, innerRadius, outerRadius, CPlanetRing::SSegments{maxAround, maxAcross}, material, renderObjects));
        // Needs a scene with a resource manager. The ring enters neither pool here, so the
        // manager's update and find methods do not reach it.
        m_scene->getResourceManager()->_register(ring.get());
        return ring;
    }

    CRefPtr<CPlanet> CPlanetManager::findPlanet(CNameTag name)
    {
        return findByName(m_planets, name);
    }

    CRefPtr<CPlanetSurface> CPlanetManager::createSurface(CNameTag name, const SPlanetSurfaceDesc& desc)
    {
        // The manager's own terrain manager rather than the process-wide one: a second planet manager's
        // surfaces draw with their own scene's renderer.
        CTerrainPatchPool* patchPool = nullptr;
        // Without a renderer there is nothing to draw patches with, and the surface is constructed
        // with a null patch pool.
        if (m_renderer != nullptr)
        {
            // Skirts add one row on each side, so a patch size of 33 asks for the pool of size 35.
            // Surfaces whose sums are equal ask for the same size.
            patchPool = m_terrainManager->getPatchPool(desc.m_patchSize + (desc.m_skirts ? 2 : 0));
            // The flag is only ever switched on here: a surface that does not ask for it must not
            // turn it off for one that did.
            patchPool->setDynamic(patchPool->isDynamic() || desc.m_sharedPatchPool);
        }
        CRefPtr<CPlanetSurface> surface =
            CRefPtr<CPlanetSurface>::adopt(new CPlanetSurface(m_scene, name, patchPool));
        // Registration comes before init, so the surface already has its manager while the
        // description is applied.
        surface->setManager(this);
        surface->init(desc);
        return surface;
    }

    CRefPtr<CPlanetSurface> CPlanetManager::findSurface(CNameTag name)
    {
        return findByName(m_surfaces, name);
    }

    bool CPlanetManager::update(CCamera* camera, float dt)
    {
        bool complete = true;
        for (unsigned int i = 0; i < m_planets.getSize(); ++i)
        {
            if (CPlanet* planet = m_planets[i])
            {
                // The call stands to the left of the && so that it runs even after an earlier
                // planet was incomplete. The terrain manager's call below is written the same way
                // for the same reason.
                complete = planet->update(camera, dt) && complete;
            }
        }
        complete = m_terrainManager->updateTerrain(dt) && complete;
        // Sorting comes last, so it uses the node positions as they are after the planets'
        // updates. Without a camera, the planets keep the render orders of the last sort.
        if (camera != nullptr)
        {
            sortPlanetsByDistance(camera);
        }
        return complete;
    }
} // namespace Orvane::Engine
