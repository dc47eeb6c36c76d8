#pragma once

#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Patterns/CManager.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CPool.h"
#include "ISceneGraph/Nodes/CSceneResource.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CTerrainManager;
    class CTerrainNode;
    class CTerrainSurface;

    // Makes, registers and recycles the quadtree nodes of every face of one patch size. A node whose last
    // reference goes is not deleted but kept on a free list with its sample grid and scene object, and
    // re-initialised for the next place; trim gives them back one at a time. Main thread only.
    class CTerrainNodeManager : public CSceneResource, public CManager
    {
    public:
        // CInternalErrorException unless the size is odd and 2^k + 1.
        CTerrainNodeManager(CTerrainManager* terrainManager, CScene* scene, std::uint32_t size);
        ~CTerrainNodeManager() override;
        CTerrainNodeManager(const CTerrainNodeManager&) = delete;
        CTerrainNodeManager& operator=(const CTerrainNodeManager&) = delete;

        // A recycled node when one is free, else a new one; the caller holds the only reference.
        virtual CRefPtr<CTerrainNode> createNode(CTerrainSurface* face, CTerrainNode* parent,
                                                 std::uint32_t childIndex, const SVec3DD& uvCentre,
                                                 double uvHalfSize, const SVec3DD& centre, double halfSize);
        // Deletes one free node while the free list holds more than half the live count (and that is above 2).
        virtual void trim(float dt);
        // Deletes every free node (raising onNodeDeleted for the face's own); live nodes of the face are a
        // fault, only logged.
        void releaseSurface(CTerrainSurface* face);

        std::uint32_t add(CManaged* object) override;
        // Ignores a node that no longer holds its slot (it left it on its last release and comes back recycled).
        void remove(CManaged* object) override;
        // The node goes to the free list (CInvalidOperationException while it holds a patch or a heightmap).
        void destroyObject(CManaged* object) override;

        CTerrainManager* getTerrainManager() const { return m_terrainManager; }
        std::uint32_t getSize() const { return m_size; }
        std::uint32_t getLiveCount() const { return m_liveCount; }
        const CArray<CTerrainNode*>& getFreeNodes() const { return m_freeNodes; }
        const CPool<CTerrainNode*>& getNodes() const { return m_nodes; }

    private:
        // Raises onNodeDeleted when the node still has a face, then deletes it.
        static void _deleteFreeNode(CTerrainNode* node, CTerrainSurface* onlyFor);

        CTerrainManager* m_terrainManager;
        CPool<CTerrainNode*> m_nodes;
        CArray<CTerrainNode*> m_freeNodes;
        std::uint32_t m_liveCount = 0;
        std::uint32_t m_size;
    };
} // namespace Orvane::Engine
