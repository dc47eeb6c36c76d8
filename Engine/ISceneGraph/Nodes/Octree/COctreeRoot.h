#pragma once

#include "IKernel/Maths/3D/SBox3DF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "ISceneGraph/Nodes/Octree/COctreeNode.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CBoundedNode;
    class CEntityManager;
    class COctree;

    // One independent octree over the nodes of a set of type bits. Its top cell grows to take in
    // nodes outside it.
    class COctreeRoot : public CSceneResource
    {
    public:
        COctreeRoot(COctree* octree, std::uint32_t resourceMask, const SBox3DF& box);
        ~COctreeRoot() override;

        void insert(CBoundedNode* node);
        // Re-files a node; the entity's frame update keeps its own name.
        void update(CBoundedNode* node);
        using CSceneResource::update;
        void remove(CBoundedNode* node);

        CEntityManager* getEntityManager() const { return m_entities; }

        COctree* m_octree;
        CRefPtr<COctreeNode> m_topNode;
        std::uint32_t m_resourceMask;
        std::uint32_t m_maxEntitiesPerLeaf = 32;
        double m_minNodeSize = 0.0001;

    private:
        // Doubles the top cell towards the volume; the old top cell becomes one octant of the new one.
        void _grow(const CVolume& volume);
        // Drops the cell records of every node still filed, so none points into a dead cell.
        void _forgetCells(COctreeNode* cell);

        CEntityManager* m_entities = nullptr;
    };
} // namespace Orvane::Engine
