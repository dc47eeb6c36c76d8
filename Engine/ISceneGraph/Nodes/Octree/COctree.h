#pragma once

#include "IKernel/Maths/3D/SBox3DF.h"
#include "IKernel/Types/CArray.h"
#include "ISceneGraph/Nodes/CHashSpace.h"
#include "ISceneGraph/Nodes/Octree/CLightTable.h"

#include <cstdint>
#include <mutex>

namespace Orvane::Engine
{
    class COctreeRoot;

    // The scene's spatial index: one or more roots, each an octree over the nodes of its type bits
    // (the default root first). Every operation runs under the octree's re-entrant lock.
    class COctree : public CHashSpace
    {
    public:
        // The light types, kept in a root of their own after addLightRoot.
        static constexpr std::uint32_t LightRootMask = AllLightsMask;

        COctree(CNameTag name, CScene* scene, std::uint32_t maxEntitiesPerLeaf, const SBox3DF& box, double minNodeSize);
        ~COctree() override;

        void insert(CBoundedNode* node) override;
        void update(CBoundedNode* node) override;
        void remove(CBoundedNode* node) override;
        void getEntitiesByType(std::int32_t typeMask, CArray<CSceneNode*>& output, std::uint32_t forceFlags,
                               std::uint32_t excludedID) override;
        void addLightRoot(std::uint32_t maxEntitiesPerLeaf, const SBox3DF& box, double minNodeSize);

        void dump(CString& output, int depth) override;
        void queryVolume(const CVolume* volume, std::uint32_t classMask, std::int32_t typeMask, bool passThrough,
                         QueryCallback callback, void* userData, std::uint32_t forceFlags,
                         std::uint32_t excludedID) override;
        void collectInVolume(const CVolume* volume, std::uint32_t classMask, std::int32_t typeMask, bool passThrough,
                             CArray<CSceneNode*>& output, std::uint32_t forceFlags, std::uint32_t excludedID) override;
        void invalidateTransformData() override;

        // The octree node's local box becomes the union of its roots' top boxes; it stays at the origin.
        void _recomputeBounds();
        // The last root whose mask holds the highest bit of the type word, or -1.
        std::int32_t _findRoot(std::uint32_t typeWord) const;

        const CArray<COctreeRoot*>& getRoots() const { return m_roots; }
        std::recursive_mutex& getLock() { return m_lock; }
        // The lights filed here; read under the lock.
        CLightTable& getLightTable() { return m_lightTable; }

    private:
        COctreeRoot& _rootFor(std::uint32_t typeWord);

        CArray<COctreeRoot*> m_roots;
        std::recursive_mutex m_lock;
        CLightTable m_lightTable{m_lock};
    };
} // namespace Orvane::Engine
