/*
 * Hands out quadtree nodes and takes them back for reuse instead of deleting them at once.
 * createNode prefers the free list and counts the node as live; destroyObject puts it back on that
 * list and lowers the count. m_nodes registers nodes through add and remove, m_freeNodes owns the
 * idle ones, and trim weighs the idle ones against the live count. A face has to be passed to
 * releaseSurface before it goes away, because a free node may still point at the face it last
 * served.
 */
#include "IPlanet/Terrain/CTerrainNodeManager.h"

#include "IPlanet/Planets/CPlanetSurface.h"
#include "IPlanet/Terrain/CTerrainNode.h"
#include "IPlanet/Terrain/CTerrainSurface.h"
#include "IPlanet/Terrain/TerrainFaceGeometry.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "ISceneGraph/Pipes/ManagedPools.h"

namespace Orvane::Engine
{
    CTerrainNodeManager::CTerrainNodeManager(CTerrainManager* terrainManager, CScene* scene, std::uint32_t size)
        : CSceneResource(scene, 0), m_terrainManager(terrainManager), m_size(size)
    {
        TerrainFaceGeometry::checkPatchSize(size);
    }

    CTerrainNodeManager::~CTerrainNodeManager()
    {
        // The dependencies go first, while the nodes are still registered here. The free list is
        // emptied last, so a node that lands on it during the earlier steps is deleted too.
        ManagedPools::runHooks(m_nodes, [](CTerrainNode* node) { node->removeAllDependencies(); });
        // Live nodes become plain counted objects: their last release deletes them.
        ManagedPools::detachAll(m_nodes);
        for (std::uint64_t i = 0; i < m_freeNodes.getSize(); ++i)
        {
            delete m_freeNodes[i];
        }
        m_freeNodes.clear();
    }

    CRefPtr<CTerrainNode> CTerrainNodeManager::createNode(CTerrainSurface* face, CTerrainNode* parent,
                                                          std::uint32_t childIndex, const SVec3DD& uvCentre,
                                                          double uvHalfSize, const SVec3DD& centre, double halfSize)
    {
        if (m_freeNodes.getSize() > 0)
        {
            // Re-initialised while still on the free list: a refused place leaves it there.
            CTerrainNode* node = m_freeNodes[m_freeNodes.getSize() - 1];
            node->initialise(face, parent, childIndex, uvCentre, uvHalfSize, centre, halfSize);
            m_freeNodes.removeAt(m_freeNodes.getSize() - 1);
            // Back from a count of 0: this is the caller's reference.
            node->addRef();
            ++m_liveCount;
            node->setManager(this);
            return CRefPtr<CTerrainNode>::adopt(node);
        }
        CRefPtr<CTerrainNode> node = CRefPtr<CTerrainNode>::adopt(
            new CTerrainNode(face, parent, childIndex, uvCentre, uvHalfSize, centre, halfSize));
        // Counted after the constructor has succeeded, so an exception from it leaves the live
        // count as it was. The decrement in destroyObject is the counterpart.
        ++m_liveCount;
        node->setManager(this);
        return node;
    }

    void CTerrainNodeManager::trim(float /*dt*/)
    {
        const auto freeCount = static_cast<std::uint32_t>(m_freeNodes.getSize());
        // With 10 live nodes, 5 free ones are kept and a sixth makes this call delete one. With 5
        // live nodes the integer division gives 2, so a third free node is already one too many.
        if (freeCount == 0 || freeCount <= m_liveCount / 2 || m_liveCount <= 2)
        {
            return;
        }
        CTerrainNode* node = m_freeNodes[freeCount - 1];
        m_freeNodes.removeAt(freeCount - 1);
        _deleteFreeNode(node, nullptr);
    }

    void CTerrainNodeManager::releaseSurface(CTerrainSurface* face)
    {
        for (unsigned int i = 0; i < m_nodes.getSize(); ++i)
        {
            CTerrainNode* node = m_nodes[i];
            if (node != nullptr && node->getSurface() == face)
            {
                logPrint("Shouldn't happen\n");
                ORVANE_ASSERT(node->getSurface() != face);
            }
        }
        // Every free node goes, also those last used by other faces: they would hold their grids for nothing.
        for (std::uint64_t i = 0; i < m_freeNodes.getSize(); ++i)
        {
            _deleteFreeNode(m_freeNodes[i], face);
        }
        // The array holds pointers to deleted nodes until this line, so nothing called from the
        // loop above may use the free list.
        m_freeNodes.clear();
    }

    void CTerrainNodeManager::_deleteFreeNode(CTerrainNode* node, CTerrainSurface* onlyFor)
    {
        CTerrainSurface* face = node->getSurface();
        // A null onlyFor accepts whichever face the node has. Otherwise a node of another face is
        // deleted without its face pointer being followed, just compared.
        if (face != nullptr && (onlyFor == nullptr || face == onlyFor))
        {
            if (CPlanetSurface* surface = face->getPlanetSurface())
            {
                surface->onNodeDeleted(node);
            }
        }
        delete node;
    }

    std::uint32_t CTerrainNodeManager::add(CManaged* object)
    {
        return m_nodes.add(static_cast<CTerrainNode*>(object));
    }

    void CTerrainNodeManager::remove(CManaged* object)
    {
        const std::uint32_t id = object->getManagedID();
        // The ID can be stale: its slot may since have been given to another node. Comparing the
        // pointer keeps that node registered.
        if (id >= m_nodes.getSize() || m_nodes[id] != object)
        {
            return;
        }
        ManagedPools::freeSlot(m_nodes, object);
    }

    void CTerrainNodeManager::destroyObject(CManaged* object)
    {
        auto* node = static_cast<CTerrainNode*>(object);
        // Both checks come before the list and the count change, so a refused node is neither
        // offered for reuse nor taken off the live count.
        if (node->getPatch() != nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, "Node's patch is still linked\n");
        }
        if (node->getHeightmap() != nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, "Node still has a heightmap\n");
        }
        m_freeNodes.add(node);
        --m_liveCount;
    }
} // namespace Orvane::Engine
