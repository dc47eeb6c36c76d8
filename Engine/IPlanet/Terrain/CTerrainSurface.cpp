/*
 * Drives the quadtree of one planet face from construction to teardown. The constructor takes the
 * patch size from the node pool and sets up the scene node and the optional biome map; createRoot
 * then makes the root node, without which update selects nothing. Each update rebuilds the
 * distance tables, maps the camera onto the face and hands it to the root's passes in a fixed
 * order. The camera position the root keeps links one frame to the next, since the tables are
 * built from the altitude of the previous selection. Coordinate conversions are left to
 * TerrainFaceGeometry.
 */
#include "IPlanet/Terrain/CTerrainSurface.h"

#include "IPlanet/Materials/CCompiledPlanetLayeredMaterial.h"
#include "IPlanet/Planets/CPlanetSurface.h"
#include "IPlanet/Terrain/CTerrainNode.h"
#include "IPlanet/Terrain/CTerrainGenerator.h"
#include "IPlanet/Terrain/CTerrainManager.h"
#include "IPlanet/Terrain/CTerrainNodeManager.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/CTextureAllocator.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CBoundedNode.h"

#include <cmath>

namespace Orvane::Engine
{
    namespace
    {
        // Pixel format of biome maps: DXGI_FORMAT_R8G8B8A8_UNORM.
        constexpr std::uint32_t kBiomeMapFormat = 28;
    } // namespace

    // nodePool is dereferenced at once and must not be null. planetSurface may be null: the face
    // then gets no biome map and the default detail settings. For a radius of 1000 the edge is
    // about 1154.7, which puts the face's corners 1000 from the planet centre, on the base sphere.
    CTerrainSurface::CTerrainSurface(CPlanetSurface* planetSurface, const CString& name,
                                     CTerrainNodeManager* nodePool, std::uint32_t faceId, float radius)
        : CSceneResource(CNameTag(name), nodePool->getScene(), 0), m_planetSurface(planetSurface),
          m_nodePool(nodePool), m_faceId(faceId), m_edgeLength(radius * TerrainFaceGeometry::EdgeFactor),
          m_radius(radius)
    {
        m_size = nodePool->getSize();
        // Raises on a bad size before the scene node and the biome map are made.
        TerrainFaceGeometry::checkPatchSize(m_size);
        if (m_scene != nullptr && m_scene->getResourceManager() != nullptr)
        {
            m_node = CRefPtr<CBoundedNode>::adopt(new CBoundedNode(CNameTag(name), m_scene, 4));
            m_scene->getResourceManager()->_register(m_node.get());
            m_node->setLocalBox(SBox3DD(SVec3DD(-radius, -radius, -radius), SVec3DD(radius, radius, radius)));
        }
        const SPlanetSurfaceDesc* desc = planetSurface != nullptr ? &planetSurface->getDesc() : nullptr;
        const auto* layered =
            desc != nullptr ? dynamic_cast<const CCompiledPlanetLayeredMaterial*>(desc->m_material.get()) : nullptr;
        C3DRenderer* renderer = getRenderer();
        if (layered != nullptr && layered->m_hasBiome && desc->m_biomeMapSize > 0 && renderer != nullptr &&
            renderer->getTextureAllocator() != nullptr)
        {
            CRefPtr<CTexture> texture = renderer->getTextureAllocator()->acquireTexture(
                desc->m_biomeMapSize, desc->m_biomeMapSize, kBiomeMapFormat, false);
            // If no texture was acquired the biome map stays null, and createRoot then queues no
            // surface request.
            if (texture)
            {
                // Clamping keeps filtering at the border from blending in texels of the opposite
                // edge.
                texture->setAddressMode(TTexAddressMode::Clamp);
                texture->setFilter(TTexFilter::LinearNoMip);
                m_biomeMap = renderer->getTextureManager()->createDefaultRenderTargetView(CNameTag(), texture.get());
            }
        }
        // There is no root yet, so these first tables ignore the camera altitude.
        computeLodDistances();
    }

    CTerrainSurface::~CTerrainSurface()
    {
        // The root is reset first, while the pool, the scene node and the planet surface are still
        // reachable from this face.
        if (m_root)
        {
            m_root->reset();
            m_root = nullptr;
        }
        if (CTerrainNodeManager* pool = m_nodePool.get())
        {
            pool->releaseSurface(this);
        }
        // createRoot may have queued this surface, so its requests are cancelled before the biome
        // map goes. The generator is found through the weak pool pointer; once the pool is gone,
        // both this step and the one above are skipped.
        if (CTerrainGenerator* generator = getGenerator())
        {
            generator->cancelSurfaceRequests(this);
        }
        m_biomeMap = nullptr;
        if (m_node && m_node->getParent() != nullptr)
        {
            m_node->getParent()->removeChild(m_node.get());
        }
        m_node = nullptr;
        m_referenceFace = nullptr;
        m_planetSurface = nullptr;
    }

    // Follows pool, terrain manager and generator, and gives null as soon as one link is missing,
    // so callers must test the result.
    CTerrainGenerator* CTerrainSurface::getGenerator() const
    {
        const CTerrainNodeManager* pool = m_nodePool.get();
        const CTerrainManager* manager = pool != nullptr ? pool->getTerrainManager() : nullptr;
        return manager != nullptr ? manager->getGenerator() : nullptr;
    }

    CTexture* CTerrainSurface::getBiomeMapTexture() const
    {
        return m_biomeMap ? m_biomeMap->getTexture() : nullptr;
    }

    void CTerrainSurface::computeLodDistances()
    {
        const CPlanetSurface* surface = m_planetSurface.get();
        const SPlanetSurfaceDesc defaults;
        const SPlanetSurfaceDesc& desc = surface != nullptr ? surface->getDesc() : defaults;
        float altitude = 0.0f;
        if (m_root)
        {
            altitude = m_root->getCameraTerrainPosition().y;
        }
        // A null altitude, passed while there is no root, leaves the detail distance as the
        // descriptor gives it.
        TerrainFaceGeometry::computeLodDistances(m_tables, m_maxDepth, desc.m_detailDistance, desc.m_detailBalance,
                                                 desc.m_morphRatio, m_root ? &altitude : nullptr);
    }

    // A leaf is a node that is not split; a parent is a split node with at least one leaf child. A
    // split node whose four children are all split counts only in the total. A root with four
    // leaves logs 4 leaves, 1 parent, 5 total; splitting one of them gives 7, 2 and 9.
    void CTerrainSurface::logNodeCounts()
    {
        CArray<CTerrainNode*> nodes;
        collectNodes(nodes);
        int leaves = 0;
        int parents = 0;
        for (std::uint64_t i = 0; i < nodes.getSize(); ++i)
        {
            CTerrainNode* node = nodes[i];
            if (!node->isSplit())
            {
                ++leaves;
                continue;
            }
            for (std::uint32_t k = 0; k < 4; ++k)
            {
                if (node->getChild(k) != nullptr && !node->getChild(k)->isSplit())
                {
                    ++parents;
                    // One leaf child is enough: going on would count the same parent again.
                    break;
                }
            }
        }
        logPrint("Surface %x node counts: %d leaves, %d parents, %d total\n",
                 static_cast<unsigned int>(reinterpret_cast<std::uintptr_t>(this)), leaves, parents,
                 static_cast<int>(nodes.getSize()));
    }

    void CTerrainSurface::createRoot()
    {
        CTerrainNodeManager* pool = m_nodePool.get();
        if (pool != nullptr)
        {
            const double half = static_cast<double>(m_edgeLength) * 0.5;
            // The root has no parent and spans the whole face: 0 to 1 in normalised coordinates
            // (centre 0.5, half size 0.5) and -half to half in terrain coordinates.
            m_root = pool->createNode(this, nullptr, CTerrainNode::RootChildIndex, SVec3DD(0.5, 0.0, 0.5), 0.5,
                                      SVec3DD(0.0, 0.0, 0.0), half);
        }
        // Catches both a pool that is gone and a pool that returned no node.
        if (!m_root)
        {
            ORVANE_RAISE(CInvalidOperationException, "Invalid curved geo mip terrain root node\n");
        }
        m_root->initRoot();
        if (CPlanetSurface* surface = m_planetSurface.get())
        {
            surface->onSurfaceRootCreated(this);
        }
        CTerrainGenerator* generator = getGenerator();
        if (m_biomeMap && generator != nullptr)
        {
            generator->queueSurfaceRequest(this);
        }
    }

    // Also returns true when there is no root or the camera maps to no face, as there is then
    // nothing to wait for.
    bool CTerrainSurface::update(const SVec3DD& cameraWorld, float /*dt*/)
    {
        computeLodDistances();
        if (CTerrainGenerator* generator = getGenerator())
        {
            generator->_onTerrainSurfaceUpdated(this);
        }
        if (!m_root)
        {
            return true;
        }
        // The mapping works in the face node's frame; without a scene node the camera is taken to
        // be in that frame already.
        const SVec3DD local = m_node ? m_node->getInverseWorldMatrix().transformPoint(cameraWorld) : cameraWorld;
        SVec3DD terrain;
        // Only the unfolded cube can fail here. The tree then keeps its previous selection.
        if (!worldToTerrain(local, terrain))
        {
            return true;
        }
        const double a = static_cast<double>(m_edgeLength) * 0.5;
        double altitude = std::fabs(terrain.y);
        CPlanetSurface* surface = m_planetSurface.get();
        // Ground height is looked up only over the face's own square. Beyond it the altitude stays
        // the distance to the base sphere.
        if (std::fabs(terrain.x) <= a && std::fabs(terrain.z) <= a)
        {
            double ground = 0.0;
            const auto* layered = surface != nullptr ? dynamic_cast<const CCompiledPlanetLayeredMaterial*>(
                                                           surface->getDesc().m_material.get())
                                                     : nullptr;
            if (layered != nullptr)
            {
                SVec3DD planetLocal;
                surface->toLocal(planetLocal, cameraWorld);
                const float unit = layered->getHeight(planetLocal);
                // The material's height is a fraction of the elevation range. With a range of -100
                // to 300 and a height of 0.5 the ground is at 100, so a camera at 150 has an
                // altitude of 50.
                ground = m_elevationRange.x + (m_elevationRange.y - m_elevationRange.x) * unit;
            }
            else
            {
                ground = m_root->getHeightAt(terrain);
            }
            // The absolute value gives a camera under the ground a positive altitude too.
            altitude = std::fabs(terrain.y - ground);
        }
        const float edge = m_edgeLength;
        // x and z become fractions of the edge, and the altitude is in half edges. With an edge of
        // 2000, terrain x 500, z -1000 and altitude 100 give (0.75, 0.1, 0).
        const SVec3DF camera(static_cast<float>((terrain.x + a) / edge), static_cast<float>(altitude) / (edge * 0.5f),
                             static_cast<float>((terrain.z + a) / edge));
        if (m_root->getDataState() == TerrainDataGenerated)
        {
            m_root->buildPatch();
        }
        // The distance tables of this frame came from the last selection's altitude: a new altitude changes
        // them, and with them the next selection.
        const float tableAltitude = m_root->getCameraTerrainPosition().y;
        // tableAltitude must be read before this point, because the selection replaces the camera
        // position the root holds.
        m_root->clearSelection();
        m_root->select(camera);
        // A changed altitude counts as one pending item. If the tables used 0.5 and the camera is
        // now at 0.3, this frame returns false; with the camera still, the next frame builds its
        // tables from 0.3 and adds nothing.
        const std::uint32_t pending = m_root->update() + (camera.y != tableAltitude ? 1 : 0);
        // Takes the camera in the face node's frame, not the normalised one used for selection.
        m_root->updateVisibility(local, m_horizonCulling);
        m_root->updateIndexTables();
        if (surface != nullptr)
        {
            surface->onSurfaceUpdated(this);
        }
        return pending == 0;
    }

    void CTerrainSurface::setCullingParameters(bool horizonCulling, float angle, float occluderRadius)
    {
        // Written as a negated range test so that NaN raises as well. It runs before the
        // assignments, so a failed call leaves the old parameters in place.
        if (!(angle >= 0.0f && angle <= 1.0f))
        {
            ORVANE_RAISE(CInvalidArgumentException, "Angle should be in [0-1]\n");
        }
        m_horizonCulling = horizonCulling;
        m_angle = angle;
        m_occluderRadius = occluderRadius;
    }

    bool CTerrainSurface::boxToTerrain(const SBox3DD& box, SBox3DD& output)
    {
        return TerrainFaceGeometry::boxToTerrain(m_transformType, m_edgeLength, m_radius, box, output);
    }

    // Despite the name, the point must be in the face node's frame; update applies the inverse
    // world matrix before calling this.
    bool CTerrainSurface::worldToTerrain(const SVec3DD& point, SVec3DD& output)
    {
        return TerrainFaceGeometry::worldToTerrain(m_transformType, m_edgeLength, m_radius, point, output);
    }

    bool CTerrainSurface::terrainToWorld(const SVec3DD& terrain, SVec3DD& output)
    {
        return TerrainFaceGeometry::terrainToWorld(m_transformType, m_edgeLength, m_radius, terrain, output);
    }

    bool CTerrainSurface::toggleFlag()
    {
        m_flag = !m_flag;
        return m_flag;
    }

    // Without a root the output is left as it was, not emptied.
    void CTerrainSurface::collectNodes(CArray<CTerrainNode*>& output)
    {
        if (m_root)
        {
            m_root->collectNodes(output);
        }
    }

    void CTerrainSurface::validate()
    {
        if (m_root)
        {
            m_root->validate();
        }
    }

    void CTerrainSurface::queryBox(const SBox3DD& /*box*/, CArray<std::uint32_t> /*indices*/) {}

    std::int32_t CTerrainSurface::getUVSetId(std::uint32_t index) const
    {
        if (index >= UVSetCount)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid UVs set ID\n");
        }
        return m_uvSets[index];
    }

    // Only the slot index is checked; the id is stored as given. Slots hold -1 until they are set.
    void CTerrainSurface::setUVSetId(std::uint32_t index, std::int32_t id)
    {
        if (index >= UVSetCount)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid UVs set ID\n");
        }
        m_uvSets[index] = id;
    }
} // namespace Orvane::Engine
